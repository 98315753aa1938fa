// Shift_JIS, EUC-JP, ISO-2022-JP and UTF-8 itself to UTF-8.
//
// Each encoding has one step: read the character at the cursor, classify
// its first byte by range, check the bytes after it, look it up. A step
// returns how many bytes it used and the code point, NO_CHARACTER for a bad
// sequence or NO_OUTPUT for an escape; 0 bytes when the input ends inside
// the character and more may come. Where a bad sequence ends follows the
// WHATWG decoders: a byte that cannot continue the sequence is not part of
// it (it is read again), except that a pair whose second byte is in range
// but is no character uses up both bytes unless that byte is ASCII.
//
// The loops copy runs of ASCII 16 bytes at a time and take the common
// double-byte character, and ISO-2022-JP's escapes between runs, without
// a call; everything else goes through the step. A chunk that ends inside a character keeps its bytes in the state,
// and the next chunk finishes it from a small copy.
#include "unicode.h"

#include <cstring>

#include "path_loops.h"
#include "extensions.h"
#include "unicode_stream.h"

namespace {

Step SjisStep(UnicodeStream &, const uint8_t *p, const uint8_t *end, bool final)
{
    uint8_t b = p[0];
    if (b < 0x80)
        return Got(1, b);
    if (!IsSjisLead(b)) {
        uint32_t u = CP932_SINGLES[b - 0x80];
        return u != 0 ? Got(1, u) : Bad(1, "a byte that starts no Shift_JIS character");
    }
    if (end - p < 2)
        return final ? Bad(1, "a Shift_JIS lead byte at the end of the input") : Got(0, 0);
    uint8_t t = p[1];
    if (!IsSjisTrail(t))
        return Bad(1, "a Shift_JIS lead byte without a trail byte");
    uint32_t u = Cp932Pair(b, t);
    if (u == 0)
        return Bad(t < 0x80 ? 1 : 2, "a Shift_JIS pair that is no character");
    return Got(2, u);
}

bool IsEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// The character of a code page 932 code (a byte or lead << 8 | trail), 0
// for none.
uint32_t Cp932Code(uint32_t code)
{
    if (code >= 0x100)
        return Cp932Pair(static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code));
    return code >= 0x80 ? CP932_SINGLES[code - 0x80] : code;
}

// The character of the user-defined area at row 0x7F-0x92 (past row 94, as
// code page 50221 writes it) and cell j2 (0x21-0x7E).
uint32_t UserRowPair(unsigned j1, unsigned j2)
{
    unsigned lead = (j1 + 0x161) / 2;
    unsigned trail = j1 & 1 ? j2 + (j2 < 0x60 ? 0x1F : 0x20) : j2 + 0x7E;
    return Cp932Pair(static_cast<uint8_t>(lead), static_cast<uint8_t>(trail));
}

Step EucStep(UnicodeStream &, const uint8_t *p, const uint8_t *end, bool final)
{
    uint8_t b = p[0];
    if (b < 0x80)
        return Got(1, b);
    // glibc's EUC-JP carries the C1 controls as single bytes, all but the
    // two single shifts.
    if (b <= 0x9F && b != 0x8E && b != 0x8F)
        return Got(1, b);
    size_t need = b == 0x8F ? 3 : 2;
    if (b != 0x8E && b != 0x8F && !IsEucByte(b))
        return Bad(1, "a byte that starts no EUC-JP character");
    // As many of the bytes after b as have come, each checked before the
    // next is looked at.
    for (size_t i = 1; i < need; ++i) {
        if (p + i == end)
            return final ? Bad(i, "an EUC-JP character cut off by the end of the input") : Got(0, 0);
        uint8_t t = p[i];
        bool fits = b == 0x8E ? t >= 0xA1 && t <= 0xDF : IsEucByte(t);
        if (!fits)
            return Bad(t < 0x80 ? i : i + 1, "an EUC-JP character cut short");
    }
    uint32_t u;
    if (b == 0x8E) {
        u = 0xFF61 + (p[1] - 0xA1u);
    } else if (b == 0x8F) {
        // glibc's JIS X 0212, else eucJP-ms's rows of the IBM extensions and
        // the user-defined area, through code page 932.
        u = Jis0212Pair(p[1] & 0x7F, p[2] & 0x7F);
        if (u == 0)
            u = Cp932Code(convert_detail::Jis0212ToCp932(p[1] & 0x7F, p[2] & 0x7F));
    } else if (b >= 0xF5 && (b <= 0xF8 || b >= 0xFD)) {
        u = UserRowPair((b & 0x7Fu) + 10, p[1] & 0x7Fu);  // eucJP-ms's user-defined area
    } else {
        u = Jis0208Pair(b & 0x7F, p[1] & 0x7F);
    }
    return u != 0 ? Got(need, u) : Bad(need, "an EUC-JP code that is no character");
}

Step JisStep(UnicodeStream &s, const uint8_t *p, const uint8_t *end, bool final)
{
    uint8_t b = p[0];
    if (b == ESC) {
        if (end - p < 2)
            return final ? Bad(1, "an escape sequence cut off by the end of the input") : Got(0, 0);
        uint8_t c = p[1];
        if (c == 'K' || c == 'H') {
            s.mode = c == 'K' ? JIS_KANJI : JIS_ASCII;
            return Got(2, NO_OUTPUT);
        }
        if (c != '(' && c != '$')
            return Bad(1, "an unknown escape sequence");
        if (end - p < 3)
            return final ? Bad(1, "an escape sequence cut off by the end of the input") : Got(0, 0);
        uint8_t d = p[2];
        if (c == '$' && (d == '@' || d == 'B'))
            s.mode = JIS_KANJI;
        else if (c == '(' && (d == 'B' || d == 'H'))
            s.mode = JIS_ASCII;
        else if (c == '(' && d == 'J')
            s.mode = JIS_ROMAN;
        else if (c == '(' && d == 'I')
            s.mode = JIS_KANA;
        else
            return Bad(1, "an unknown escape sequence");
        return Got(3, NO_OUTPUT);
    }
    if (s.mode == JIS_KANJI && b >= 0x7F && b <= 0x92 && end - p >= 2 && p[1] >= 0x21 && p[1] <= 0x7E) {
        // The user-defined area past row 94, as code page 50221 writes it.
        uint32_t u = UserRowPair(b, p[1]);
        return u != 0 ? Got(2, u) : Bad(2, "a kanji pair that is no character");
    }
    if (s.mode == JIS_KANJI && b >= 0x7F && b <= 0x92 && end - p < 2 && !final)
        return Got(0, 0);
    if (b >= 0x80)
        return Bad(1, "a byte above 0x7F in ISO-2022-JP");
    if (b == 0x0E || b == 0x0F)
        return Bad(1, "a shift byte in ISO-2022-JP");
    if (b == 0) {
        // A NUL ends a text, and the next starts in ASCII, as for the
        // engine's JIS reader. A line feed does not end a run: glibc, nkf
        // and Python read on in the set that stands.
        if (s.mode != JIS_ROMAN)
            s.mode = JIS_ASCII;
        return Got(1, b);
    }
    if (b < 0x21 || b == 0x7F)
        return Got(1, b);  // controls and space mean themselves in every set
    switch (s.mode) {
    case JIS_ROMAN: return Got(1, b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b);
    case JIS_KANA:
        if (b > 0x5F)
            return Bad(1, "a byte that is no half-width katakana");
        return Got(1, 0xFF61 + (b - 0x21u));
    case JIS_KANJI: {
        if (end - p < 2)
            return final ? Bad(1, "a kanji pair cut off by the end of the input") : Got(0, 0);
        uint8_t t = p[1];
        if (t < 0x21 || t > 0x7E)
            return Bad(1, "a kanji pair cut short");
        uint32_t u = Jis0208Pair(b, t);
        return u != 0 ? Got(2, u) : Bad(2, "a kanji pair that is no character");
    }
    default: return Got(1, b);
    }
}

// The common characters as UTF-8 ready to store: the bytes in the low
// three bytes (first byte lowest), the length in the top one, 0 for none.
// Stored four bytes at a time; the rooms leave space for the one too many.
//
// A pair is looked up by its two bytes as they lie in memory (first | second
// << 8), in a table of every two bytes: one load and no check of either
// byte, every pair that is no character (or a lead that is ASCII or a
// single byte) holding 0, which sends it on to the rest of the loop or the
// step. Both tables are filled in on first use.
const size_t EVERY_PAIR = 0x10000;

uint32_t Pack(uint32_t u)
{
    if (u == 0)
        return 0;
    uint8_t bytes[4] = {0, 0, 0, 0};
    size_t n = static_cast<size_t>(PutUtf8(bytes, u) - bytes);
    return static_cast<uint32_t>(n) << 24 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[1]) << 8 | bytes[0];
}

bool FillSjisPairs(uint32_t *t)
{
    for (unsigned i = 0; i < EVERY_PAIR; ++i) {
        uint8_t lead = static_cast<uint8_t>(i), trail = static_cast<uint8_t>(i >> 8);
        t[i] = IsSjisLead(lead) && IsSjisTrail(trail) ? Pack(Cp932Pair(lead, trail)) : 0;
    }
    return true;
}

// EUC-JP's pairs; ISO-2022-JP's are the same with the high bits cleared.
bool FillEucPairs(uint32_t *t)
{
    for (unsigned i = 0; i < EVERY_PAIR; ++i) {
        unsigned row = i & 0xFF, cell = i >> 8;
        bool pair = row >= 0xA1 && row <= 0xFE && cell >= 0xA1 && cell <= 0xFE;
        t[i] = pair ? Pack(Jis0208Pair(static_cast<uint8_t>(row & 0x7F), static_cast<uint8_t>(cell & 0x7F))) : 0;
    }
    return true;
}

const uint32_t *SjisPairs()
{
    static uint32_t table[EVERY_PAIR];
    static const bool filled = FillSjisPairs(table);
    (void)filled;
    return table;
}

const uint32_t *EucPairs()
{
    static uint32_t table[EVERY_PAIR];
    static const bool filled = FillEucPairs(table);
    (void)filled;
    return table;
}

// The single bytes that are a character alone: ASCII (but NUL, which the
// step reads) and, in Shift_JIS, half-width katakana and Windows' others;
// 0 for the rest.
struct SingleBytes {
    uint32_t utf8[256];
    explicit SingleBytes(bool sjis)
    {
        for (unsigned b = 0; b < 256; ++b)
            utf8[b] = b < 0x80                                       ? Pack(b)
                      : !sjis || IsSjisLead(static_cast<uint8_t>(b)) ? 0
                                                                     : Pack(CP932_SINGLES[b - 0x80]);
    }
};

const uint32_t *SjisSingles()
{
    static const SingleBytes singles(true);
    return singles.utf8;
}

const uint32_t *AsciiSingles()
{
    static const SingleBytes singles(false);
    return singles.utf8;
}

inline uint32_t PairAt(const uint32_t *table, const uint8_t *p)
{
    return table[p[0] | static_cast<unsigned>(p[1]) << 8];
}

inline void Store(uint8_t *&o, uint32_t packed)
{
    std::memcpy(o, &packed, 4);
    o += packed >> 24;
}

// A pair's entry of a three-byte character, the usual kana and kanji, is
// this or more (its length in the top byte); 0, a pair the loops leave,
// and the two-byte characters are less.
const uint32_t THREE_BYTES = 3u << 24;

// Stores a three-byte character and steps on by a constant: were the step
// taken from the entry, every store's address would wait for the load
// before it, and the loads after it for that store (twice as slow here).
inline void StoreThree(uint8_t *&o, uint32_t packed)
{
    std::memcpy(o, &packed, 4);
    o += 3;
}

const uint8_t *FastAscii(const uint8_t *p, const uint8_t *end, uint8_t *&o, bool controls)
{
    size_t n = CopyAscii(p, static_cast<size_t>(end - p), o, controls);
    o += n;
    return p + n;
}

#if CONVERT_BLOCKS64
using convert_detail::Equal64;
using convert_detail::FindTrails;
using convert_detail::InRange64;
using convert_detail::Load64;
using convert_detail::LowBitsBzhi;
using convert_detail::LowestBit;
using convert_detail::PairBits;
using convert_detail::Popcount;
using convert_detail::Store64;

// ---- 64-byte blocks (PATH_AVX512) -------------------------------------------
//
// Prose switches between pairs and ASCII about every 17 bytes, and the loop
// below mispredicts at most switches. A block takes 64 bytes without a
// branch on them: it finds its leads and trails by masks (bits.h), looks up
// the pairs by gathers from the loop's own table (the lead bytes and trail
// bytes of its pairs compressed together first, so that 32 pairs at most
// take two gathers of 16), and then gives every byte of the block a 4-byte
// slot: an ASCII byte itself, a lead its pair's UTF-8, a half-width
// katakana its UTF-8 (worked out, not looked up), a trail nothing. Each
// quarter's 16 slots are then packed by one byte compress, their lengths a
// mask of 4 bits a slot: 0001 for ASCII, 0111 for three bytes, 0000 for a
// trail. So for "a", a pair, "b" (starts 1011, three bytes at 0010) the
// mask is 0001 0000 0111 0001 from the last slot down: a deposit of the
// starts into the lowest bit of each slot, and of the long ones into the
// second, doubled into the third.
//
// It takes ASCII, pairs whose entry is a three-byte character and
// half-width katakana, and stops before the first character of anything
// else (a bad pair, a two-byte character, a byte that the step reads
// alone), which the loop and the step then take: so every mapping is the
// table's and the step's, never the block's own.

// The UTF-8 of the half-width katakana whose Shift_JIS bytes (0xA1-0xDF)
// are in the dword lanes of b: U+FF61-U+FF9F, EF BD A1-BF for 0xA1-0xBF and
// EF BE 80-9F for 0xC0-0xDF, the first byte lowest. So 0xB1 (U+FF71) is
// 0xB1BDEF and 0xC0 (U+FF80) 0x80BEEF.
BLOCKS64_TARGET inline __m512i KanaUtf8(__m512i b)
{
    // The masked forms here and below: GCC 12 takes the others' undefined
    // registers for uninitialised ones.
    __mmask16 upper = _mm512_cmpge_epu32_mask(b, _mm512_set1_epi32(0xC0));
    __m512i second = _mm512_mask_blend_epi32(upper, _mm512_set1_epi32(0xBDEF), _mm512_set1_epi32(0xBEEF));
    __m512i third = _mm512_mask_sub_epi32(b, upper, b, _mm512_set1_epi32(0x40));
    return _mm512_or_si512(second, _mm512_maskz_slli_epi32(0xFFFF, third, 16));
}

// For each quarter q of a block, the byte permutation that puts byte 16q + k
// in the low byte of dword lane k (the other bytes are masked to 0).
struct QuarterIndices {
    alignas(64) uint8_t bytes[4][64];

    constexpr QuarterIndices()
        : bytes()
    {
        for (unsigned q = 0; q < 4; ++q)
            for (unsigned i = 0; i < 64; ++i)
                bytes[q][i] = static_cast<uint8_t>(16 * q + i / 4);
    }
};

constexpr QuarterIndices quarterIndices;

// Bytes 16q to 16q + 15 of v, one a dword lane: one byte permute.
BLOCKS64_TARGET inline __m512i QuarterAsDwords(__m512i v, int q)
{
    return _mm512_maskz_permutexvar_epi8(0x1111111111111111ull, Load64(quarterIndices.bytes[q]), v);
}

// What a block has found in its 64 bytes, before its pairs are looked up
// (a first byte that is the last block's trail counts as a trail).
struct Utf8BlockBits {
    uint64_t starts;  // where a character starts
    uint64_t pairs;   // leads of pairs, looked up in the table
    uint64_t kana;    // half-width katakana, by the byte that kanaFrom holds for them
    uint64_t bad;     // characters the block leaves to the loop and the step
    bool trailNext;   // the last byte is a lead, its trail the next block's first
};

// Shift_JIS: leads 0x81-0x9F and 0xE0-0xFC with a trail 0x40-0xFC but 0x7F,
// half-width katakana 0xA1-0xDF; ASCII; any other high byte is bad.
BLOCKS64_TARGET inline Utf8BlockBits ReadSjisUtf8Block(__m512i v, __m512i next, uint64_t high, bool trailFirst)
{
    uint64_t leadBytes = InRange64(v, 0x81, 0x9F) | InRange64(v, 0xE0, 0xFC);
    PairBits<uint64_t> b = FindTrails(leadBytes, trailFirst);
    uint64_t singles = ~(b.leads | b.trails);
    uint64_t kana = InRange64(v, 0xA1, 0xDF) & singles;
    uint64_t trailOk = InRange64(next, 0x40, 0xFC) & ~Equal64(next, 0x7F);
    return {singles | b.leads, b.leads, kana, (b.leads & ~trailOk) | (high & singles & ~kana), b.trailNext};
}

// EUC-JP: pairs of 0xA1-0xFE, half-width katakana 0x8E 0xA1-0xDF (their
// second byte gives the character); ASCII; anything else high is bad (the
// C1 controls and JIS X 0212 go to the step).
BLOCKS64_TARGET inline Utf8BlockBits ReadEucUtf8Block(__m512i v, __m512i next, uint64_t high, bool trailFirst)
{
    uint64_t ss2 = Equal64(v, 0x8E);
    PairBits<uint64_t> b = FindTrails(InRange64(v, 0xA1, 0xFE) | ss2, trailFirst);
    uint64_t singles = ~(b.leads | b.trails);
    uint64_t pairs = b.leads & ~ss2, kana = b.leads & ss2;
    uint64_t good = (pairs & InRange64(next, 0xA1, 0xFE)) | (kana & InRange64(next, 0xA1, 0xDF));
    return {singles | b.leads, pairs, kana, (b.leads & ~good) | (high & singles), b.trailNext};
}

// For pairs 16h to 16h + 15 of a block, their leads compressed in one
// register and their trails in another, the byte permutation that makes
// each dword lane k their index into the table, lead | trail << 8 (the
// upper bytes are masked to 0).
struct PairIndices {
    alignas(64) uint8_t bytes[2][64];

    constexpr PairIndices()
        : bytes()
    {
        for (unsigned h = 0; h < 2; ++h) {
            for (unsigned k = 0; k < 16; ++k) {
                bytes[h][4 * k] = static_cast<uint8_t>(16 * h + k);
                bytes[h][4 * k + 1] = static_cast<uint8_t>(64 + 16 * h + k);
            }
        }
    }
};

constexpr PairIndices pairIndices;

// One block at p, 65 bytes readable, whose first byte is the trail of a
// pair that the block before converted when trailFirst says so: returns how
// many bytes it took (64, fewer when it stopped before a character that it
// leaves, 0 when that is the first) and steps out on over what it wrote, up
// to 208 bytes. stopped: it ended before such a character; declined: it
// took nothing, its bytes being the loop's (few switches). A lead in the
// last byte is converted with the 65th, and trailFirst set so that the next
// block takes that byte as a trail: so where the next block starts never
// waits for this block's arithmetic.
template <TextEncoding E>
BLOCKS64_TARGET inline size_t ToUtf8Block64(const uint8_t *p, uint8_t *&out, const uint32_t *table, bool &trailFirst,
                                            bool &stopped, bool &declined)
{
    __m512i v = Load64(p);
    uint64_t high = _mm512_movepi8_mask(v);
    stopped = false;
    declined = false;
    if (high == 0 && !trailFirst) {
        Store64(out, v);
        out += 64;
        return 64;
    }
    __m512i next = Load64(p + 1);
    Utf8BlockBits b = E == ENCODING_SHIFT_JIS ? ReadSjisUtf8Block(v, next, high, trailFirst)
                                              : ReadEucUtf8Block(v, next, high, trailFirst);
    // A block of nothing but pairs is left to the loop, which takes a run of
    // them faster than a block's lookups (kanji alone: convert/README.md).
    if ((b.starts & ~b.pairs) == 0) {
        declined = true;
        return 0;
    }
    __m512i kanaFrom = E == ENCODING_SHIFT_JIS ? v : next;
    // A branch, not a select: where the next block starts must not wait for
    // this one's masks, and most blocks are taken whole.
    unsigned take = 64;
    uint64_t within = ~uint64_t(0);
    if (__builtin_expect(b.bad != 0, 0)) {
        take = LowestBit(b.bad);
        within = LowBitsBzhi(take);
    }
    uint64_t pairs = b.pairs & within;
    unsigned count = Popcount(pairs);
    // The pairs' indices into the table: their leads and trails compressed
    // side by side, then made dword lanes.
    __m512i leads = _mm512_maskz_compress_epi8(pairs, v), trails = _mm512_maskz_compress_epi8(pairs, next);
    const __m512i zero = _mm512_setzero_si512();
    const uint64_t indexBytes = 0x3333333333333333ull;
    __m512i index0 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[0]), trails);
    __m512i entries0 = _mm512_mask_i32gather_epi32(zero, 0xFFFF, index0, table, 4), entries1 = zero;
    if (count > 16) {
        __m512i index1 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[1]), trails);
        entries1 = _mm512_mask_i32gather_epi32(zero, 0xFFFF, index1, table, 4);
    }
    // Only three-byte characters; the first pair that is not one stops the
    // block before it.
    const __m512i three = _mm512_set1_epi32(3);
    uint32_t threes =
        _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, entries0, 24), three) |
        static_cast<uint32_t>(_mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, entries1, 24), three)) << 16;
    uint32_t ours = static_cast<uint32_t>(LowBitsBzhi(count));
    if ((threes & ours) != ours) {
        uint64_t lead = _pdep_u64(uint64_t(1) << LowestBit(~threes & ours), pairs);
        take = LowestBit(lead);
        within = LowBitsBzhi(take);
        pairs &= within;
        b.bad = lead;
    }
    stopped = b.bad != 0;
    trailFirst = !stopped && b.trailNext;
    if (take == 0)
        return 0;
    uint64_t starts = b.starts & within, longs = (pairs | b.kana) & within;
    const __m512i lanes = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
    uint8_t *o = out;
    unsigned before = 0;  // pairs in the quarters before this one
    for (int q = 0; q < 4; ++q) {
        __mmask16 kana = static_cast<__mmask16>(b.kana >> 16 * q), atPairs = static_cast<__mmask16>(pairs >> 16 * q);
        __m512i slots = _mm512_mask_blend_epi32(kana, QuarterAsDwords(v, q), KanaUtf8(QuarterAsDwords(kanaFrom, q)));
        // This quarter's entries, from the one after the pairs before it
        // (lane indices wrap at 32, past the last entry).
        __m512i from = _mm512_add_epi32(lanes, _mm512_set1_epi32(static_cast<int>(before)));
        slots = _mm512_mask_expand_epi32(slots, atPairs, _mm512_permutex2var_epi32(entries0, from, entries1));
        uint64_t second = _pdep_u64(longs >> 16 * q & 0xFFFF, 0x2222222222222222ull);
        uint64_t keep = _pdep_u64(starts >> 16 * q & 0xFFFF, 0x1111111111111111ull) | second | second << 1;
        Store64(o, _mm512_maskz_compress_epi8(keep, slots));
        o += Popcount(keep);
        before += Popcount(atPairs);
    }
    out = o;
    return take;
}
#endif  // CONVERT_BLOCKS64

// Hiragana and kanji in pairs, the ASCII between them, and the single
// bytes that have a character alone (singles: 0 for the others), while p is
// before until (at most end - 1, where no pair can start); false when it
// stopped before a character for the step. The loop compares p with a bound
// rather than working out what is left: its few instructions a pair are
// what bounds it.
inline bool LoopPairs(const uint32_t *pairs, const uint32_t *singles, const uint8_t *&at, const uint8_t *until,
                      const uint8_t *end, uint8_t *&out)
{
    uint8_t *o = out;  // not through the reference, which every store might alias
    const uint8_t *p = at;
    bool going = true;
    while (p < until) {
        uint32_t v = PairAt(pairs, p);
        if (v >= THREE_BYTES) {
            StoreThree(o, v);
            p += 2;
            continue;
        }
        if (v != 0) {
            Store(o, v);  // Greek, Cyrillic and a few signs: two bytes
            p += 2;
            continue;
        }
        if (*p < 0x80) {
            p = CopyAsciiBetween(p, end, o);
            continue;
        }
        v = singles[*p];
        if (v == 0) {
            going = false;  // a lead, the single shifts, anything bad: the step
            break;
        }
        Store(o, v);
        ++p;
    }
    at = p;
    out = o;
    return going;
}

// LoopPairs for the AVX-512 path, built as the other paths build it: built
// into that path's loop, with its target's instructions, it ran 6 % slower
// on kanji alone (convert/README.md).
__attribute__((noinline)) bool LoopPairsAsBuilt(const uint32_t *pairs, const uint32_t *singles, const uint8_t *&at,
                                                const uint8_t *until, const uint8_t *end, uint8_t *&out)
{
    return LoopPairs(pairs, singles, at, until, end, out);
}

// The common characters of Shift_JIS or EUC-JP. On PATH_AVX512 blocks
// while 65 bytes remain, the loop taking the character where one stopped
// and 256 bytes or more after one that left its bytes to the loop.
template <TextEncoding E, ConvertPath path>
const uint8_t *FastPairs(const uint32_t *pairs, const uint32_t *singles, const uint8_t *p, const uint8_t *end,
                         uint8_t *&out)
{
    uint8_t *o = out;
    const uint8_t *pairsEnd = end - 1;  // where no pair can start (p < end here)
#if CONVERT_BLOCKS64
    if constexpr (path == PATH_AVX512) {
        bool trailFirst = false;  // the byte at p is the trail of a pair that a block converted
        size_t stretch = 256;     // the loop's bytes after a block that left its own to it
        while (end - p >= 65) {
            bool stopped, declined;
            p += ToUtf8Block64<E>(p, o, pairs, trailFirst, stopped, declined);
            if (!stopped && !declined) {
                stretch = 256;
                continue;
            }
            p += trailFirst;
            trailFirst = false;
            // Twice as far after each block in a row that leaves its bytes
            // to the loop, so that a text of kanji alone pays for few.
            size_t n = declined ? stretch : 1;
            stretch = declined && stretch < 16384 ? 2 * stretch : stretch;
            const uint8_t *until = static_cast<size_t>(pairsEnd - p) > n ? p + n : pairsEnd;
            if (!LoopPairsAsBuilt(pairs, singles, p, until, end, o)) {
                out = o;
                return p;
            }
        }
        p += trailFirst;  // a block's last pair ended where the rest starts
    }
#endif
    bool going = path == PATH_AVX512 ? LoopPairsAsBuilt(pairs, singles, p, pairsEnd, end, o)
                                     : LoopPairs(pairs, singles, p, pairsEnd, end, o);
    if (!going) {
        out = o;
        return p;
    }
    if (p < end && singles[*p] != 0) {
        Store(o, singles[*p]);
        ++p;
    }
    out = o;
    return p;
}

// ASCII and kanji runs, and the escapes and line feeds between them, which
// only change the set in force (as the step reads them).
const uint8_t *FastJis(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&out)
{
    const uint32_t *pairs = EucPairs();
    const uint8_t *pairsEnd = end - 1;  // where no pair can start (p < end here)
    uint8_t *o = out;
    for (;;) {
        if (s.mode == JIS_ASCII) {
            p = FastAscii(p, end, o, true);
        } else if (s.mode == JIS_KANJI) {
            while (p < pairsEnd) {
                unsigned two = p[0] | static_cast<unsigned>(p[1]) << 8;
                if ((two & 0x8080) != 0)
                    break;  // high bytes are no part of ISO-2022-JP
                uint32_t v = pairs[two | 0x8080];
                if (v >= THREE_BYTES)
                    StoreThree(o, v);
                else if (v != 0)
                    Store(o, v);
                else
                    break;
                p += 2;
            }
            if (p < end && *p == 0x0A) {
                *o++ = *p++;  // a line feed keeps the run, as the step reads it
                continue;
            }
        } else {
            break;
        }
        if (end - p < 3 || p[0] != ESC)
            break;
        if (p[1] == '$' && (p[2] == 'B' || p[2] == '@'))
            s.mode = JIS_KANJI;
        else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'H'))
            s.mode = JIS_ASCII;
        else
            break;
        p += 3;
    }
    out = o;
    return p;
}

#if CONVERT_BLOCKS64
#include "avx512_jis_to_utf8.h"
#endif

// UTF-8 output: the common characters of each input without a step, with
// the blocks of path.
template <ConvertPath path>
struct Utf8Writer : Utf8Output {
    static const uint8_t *Fast(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&o)
    {
        switch (s.encoding) {
        case ENCODING_SHIFT_JIS: return FastPairs<ENCODING_SHIFT_JIS, path>(SjisPairs(), SjisSingles(), p, end, o);
        case ENCODING_EUC_JP: return FastPairs<ENCODING_EUC_JP, path>(EucPairs(), AsciiSingles(), p, end, o);
        case ENCODING_ISO_2022_JP:
#if CONVERT_BLOCKS64
            if constexpr (path == PATH_AVX512)
                return FastJisBlocks64(s, p, end, o);
#endif
            return FastJis(s, p, end, o);
        default: return FastAscii(p, end, o, false);
        }
    }
};

}  // namespace

Step Utf8Step(UnicodeStream &, const uint8_t *p, const uint8_t *end, bool final)
{
    uint8_t b = p[0];
    if (b < 0x80)
        return Got(1, b);
    size_t need;
    uint8_t lower = 0x80, upper = 0xBF;
    uint32_t u;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 2;
        u = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3;
        u = b & 0x0F;
        if (b == 0xE0)
            lower = 0xA0;
        if (b == 0xED)
            upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4;
        u = b & 0x07;
        if (b == 0xF0)
            lower = 0x90;
        if (b == 0xF4)
            upper = 0x8F;
    } else if (b < 0xC0) {
        return Bad(1, "a UTF-8 continuation byte without a lead byte");
    } else {
        return Bad(1, b < 0xC2 ? "an overlong UTF-8 form" : "a byte that is never in UTF-8");
    }
    for (size_t i = 1; i < need; ++i) {
        if (p + i == end)
            return final ? Bad(i, "a UTF-8 sequence cut off by the end of the input") : Got(0, 0);
        uint8_t c = p[i];
        if (c < lower || c > upper) {
            if (i == 1 && c >= 0x80 && c <= 0xBF) {
                if (b == 0xED)
                    return Bad(1, "a UTF-16 surrogate in UTF-8");
                if (b == 0xF4)
                    return Bad(1, "a UTF-8 sequence beyond U+10FFFF");
                return Bad(1, "an overlong UTF-8 form");
            }
            return Bad(i, "a UTF-8 sequence cut short");
        }
        u = u << 6 | (c & 0x3F);
        lower = 0x80;
        upper = 0xBF;
    }
    return Got(need, u);
}

StepFunction StepFor(TextEncoding e)
{
    switch (e) {
    case ENCODING_SHIFT_JIS: return SjisStep;
    case ENCODING_EUC_JP: return EucStep;
    case ENCODING_ISO_2022_JP: return JisStep;
    default: return Utf8Step;
    }
}

void StartToUtf8(UnicodeStream &s, TextEncoding encoding, bool strict)
{
    s = UnicodeStream();
    s.encoding = encoding;
    s.strict = strict;
    s.started = encoding != ENCODING_UTF8;  // only UTF-8 has a mark to skip
}

size_t ToUtf8Room(size_t length) { return 3 * (length + 4) + 16; }

// The chunk's loop, with the blocks of path (path_loops.h).
struct ToUtf8Loop {
    // From Shift_JIS and EUC-JP the 64-byte blocks win on prose and the
    // manual pages and are even on kanji alone, where they leave every block
    // to the same loop; that evenness moves with where the buffers lie
    // (convert/README.md).
    static const ConvertPath widestByDefault = PATH_AVX512;
    template <ConvertPath path>
    static size_t Run(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
    {
        return RunChunk<Utf8Writer<path>>(s, StepFor(s.encoding), in, length, out);
    }
};

// From ISO-2022-JP the 64-byte blocks win on prose and ASCII but lose 5-6 %
// on kanji alone, which they leave to the same FastJis (convert/README.md).
struct JisToUtf8Loop : ToUtf8Loop {
    static const ConvertPath widestByDefault = PATH_AVX2;
};

size_t ToUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    if (s.encoding == ENCODING_ISO_2022_JP)
        return convert_detail::RunOnActivePath<JisToUtf8Loop>(s, in, length, out);
    return convert_detail::RunOnActivePath<ToUtf8Loop>(s, in, length, out);
}

size_t ToUtf8End(UnicodeStream &s, uint8_t *out)
{
    return static_cast<size_t>(RunEnd<Utf8Writer<PATH_PLAIN>>(s, StepFor(s.encoding), out) - out);
}
