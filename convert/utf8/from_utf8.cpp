// UTF-8 to Shift_JIS, EUC-JP, ISO-2022-JP and UTF-8 itself.
//
// The reader is the UTF-8 step of to_utf8.cpp; each writer puts one code
// point in its encoding or says it has no form there. The ISO-2022-JP
// writer keeps the set in force in the state: a kanji run is opened with
// ESC $ kin before the first pair and closed with ESC ( kout before any
// single byte and at the end, as the Shift_JIS to JIS converter writes it.
#include "unicode.h"

#include "blocks/path_loops.h"
#include "shared/ascii.h"
#include "utf8/unicode_stream.h"

using namespace convert_detail;

namespace {

// The output bytes of each BMP character that has a short form, looked up
// by code point: the first byte in the low half, 0 where the step decides
// (no form, or a form that is not one or two bytes, as JIS X 0212 in
// EUC-JP). Made by the writer's own Put, in a kanji run, so that the
// table cannot differ from the step.
template <class W>
bool FillBmpCodes(uint16_t *codes)
{
    for (uint32_t u = 0; u < 0x10000; ++u) {
        codes[u] = 0;
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))
            continue;  // no three-byte UTF-8
        UnicodeStream s = UnicodeStream();
        s.mode = JIS_KANJI;
        s.kin = s.kout = 'B';
        uint8_t bytes[16];
        uint8_t *o = bytes;
        if (!W::Put(s, o, u) || s.mode != JIS_KANJI)
            continue;
        if (o - bytes == 2)
            codes[u] = static_cast<uint16_t>(bytes[0] | static_cast<unsigned>(bytes[1]) << 8);
        else if (o - bytes == 1 && bytes[0] >= 0x80 && u >= 0xFF61 && u <= 0xFF9F)
            codes[u] = bytes[0];  // a Shift_JIS half-width katakana, which a block finds by its code point
    }
    return true;
}

// Filled in on first use, in place (128 KiB is too much for a stack).
template <class W>
const uint16_t *CodesOf()
{
    static uint16_t codes[0x10000];
    static const bool filled = FillBmpCodes<W>(codes);
    (void)filled;
    return codes;
}

#if CONVERT_BLOCKS32

// ---- Blocks -----------------------------------------------------------------
//
// Japanese text in UTF-8 switches between ASCII and three-byte sequences
// every few characters, and a loop that branches on each switch mispredicts
// at most of them. A block classifies 64 bytes at once (two AVX2 registers;
// with 32 the end of the walk over its leads, which mispredicts once per
// block, cost as much as the switches), checks every sequence by its
// masks, works out every lane's code point, and then walks its leads, each
// character's code from the writer's table. It takes the bytes up to the
// first character that it is not sure of (anything but ASCII and a
// three-byte sequence whose code is in the table) and leaves that one to
// the loop and the step.

// The bytes of a block, bit i for byte i.
struct Utf8Lanes {
    uint64_t high;      // 0x80 and up
    uint64_t leads;     // 0xE0-0xEF
    uint64_t conts;     // continuation bytes, 0x80-0xBF
    uint64_t doubtful;  // the other high bytes, and what the writer leaves to the step
};

// Where a block's sure bytes end, for a block whose sequences are not all
// whole: at the first byte that breaks the pattern "a lead and two
// continuations", or before the lead of a sequence that it cuts. A lead at
// 62 or 63 is cut by the block's end. So for leads at 0 and 4 (0x11) and
// continuations at 1, 2 and 5 (0x26) the block is sure of 4 bytes: the
// sequence at 4 lacks its second continuation.
inline unsigned SureBytes(const Utf8Lanes &l)
{
    uint64_t broken = ((l.leads << 1 | l.leads << 2) ^ l.conts) | l.doubtful | ((l.leads | l.leads << 1) & 1ull << 63);
    unsigned at = broken != 0 ? LowestBit(broken) : 64;
    uint64_t cut = l.leads & (LowBits<uint64_t>(at) ^ LowBits<uint64_t>(at < 2 ? 0 : at - 2));
    return cut != 0 ? LowestBit(cut) : at;
}

// The sure bytes of a block and its leads among them. Most blocks are
// whole sequences and ASCII, but for one cut at the end; that case is
// worked out without SureBytes's long chain, on which the next block
// waits.
// stopped: the block ends before a character that it is not sure of.
BLOCKS32_TARGET inline unsigned TakeOfBlock(const Utf8Lanes &l, uint64_t &leads, bool &stopped)
{
    leads = l.leads & ~(3ull << 62);
    stopped = (((l.leads << 1 | l.leads << 2) ^ l.conts) | l.doubtful) != 0;
    if (!stopped)
        return 64 - static_cast<unsigned>(l.leads >> 62 & 1) * 2 - static_cast<unsigned>(l.leads >> 63);
    unsigned take = SureBytes(l);
    leads = l.leads & LowBits<uint64_t>(take);
    return take;
}

BLOCKS32_TARGET inline Utf8Lanes ReadUtf8Lanes32(__m256i v, Mask32 extra)
{
    Mask32 high = MaskOf32(v);
    // 0x80-0xBF are the signed bytes below -64.
    Mask32 conts = MaskOf32(_mm256_cmpgt_epi8(Splat32(0xC0), v));
    Mask32 leads = MaskOf32(Equal32(_mm256_and_si256(v, Splat32(0xF0)), 0xE0));
    return {high, leads, conts, (high & ~conts & ~leads) | extra};
}

// The bytes that end a run of more than 32 bytes of ASCII, whose copy would
// not fit one store: bit i where bytes i - 32 to i are all below 0x80.
inline uint64_t LongAscii(uint64_t high)
{
    uint64_t run = ~high;  // bit i: a run of 1 ends at i
    for (unsigned length = 1; length < 32; length *= 2)
        run &= run << length;  // of twice the length
    return run & ~high << 32;
}

// The 64 bytes at p; extra0 and extra1 are the bytes of each half that the
// writer leaves to the step. The block also ends where a run of ASCII
// outgrows one copy (a byte that ends it taken as doubtful), so that every
// gap between its characters is one copy.
BLOCKS32_TARGET inline Utf8Lanes ReadUtf8Lanes(__m256i v0, __m256i v1, Mask32 extra0, Mask32 extra1, bool gapsInOneCopy)
{
    Utf8Lanes a = ReadUtf8Lanes32(v0, extra0), b = ReadUtf8Lanes32(v1, extra1);
    uint64_t high = a.high | static_cast<uint64_t>(b.high) << 32;
    uint64_t doubtful = a.doubtful | static_cast<uint64_t>(b.doubtful) << 32;
    if (gapsInOneCopy)
        doubtful |= LongAscii(high);
    return {high, a.leads | static_cast<uint64_t>(b.leads) << 32, a.conts | static_cast<uint64_t>(b.conts) << 32,
            doubtful};
}

// The code point of the three-byte sequence that each of the 32 bytes at p
// would lead, into points: lane by lane, the lead's low four bits, the
// first continuation's six and the second's six. Most lanes are no lead,
// and what they get is never used; the walk takes each character's code
// point with one load. Returns the lanes whose code point is a half-width
// katakana, U+FF61-U+FF9F. Reads 34 bytes.
BLOCKS32_TARGET inline Mask32 ThreeByteCodePoints32(const uint8_t *p, __m256i lead, uint16_t *points)
{
    __m256i first = Load32(p + 1), second = Load32(p + 2);
    // The code point's high byte: the lead's four bits and the first
    // continuation's upper four; its low byte: the first's lower two and
    // the second's six. (16-bit shifts: the masks drop what crosses bytes.)
    __m256i high = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(lead, 4), Splat32(0xF0)),
                                   _mm256_and_si256(_mm256_srli_epi16(first, 2), Splat32(0x0F)));
    __m256i low = _mm256_or_si256(_mm256_and_si256(_mm256_slli_epi16(first, 6), Splat32(0xC0)),
                                  _mm256_and_si256(second, Splat32(0x3F)));
    // Interleaved within each 128-bit half, so lanes 0-7 and 16-23, then
    // 8-15 and 24-31; the halves put back in order.
    __m256i a = _mm256_unpacklo_epi8(low, high), b = _mm256_unpackhi_epi8(low, high);
    Store32(reinterpret_cast<uint8_t *>(points), _mm256_permute2x128_si256(a, b, 0x20));
    Store32(reinterpret_cast<uint8_t *>(points + 16), _mm256_permute2x128_si256(a, b, 0x31));
    return MaskOf32(_mm256_and_si256(Equal32(high, 0xFF), InRange32(low, 0x61, 0x9F)));
}

// The bytes at ESC, SO and SI, and at 0x5C and 0x7E too when roman is set:
// what a block towards ISO-2022-JP leaves to the step.
BLOCKS32_TARGET inline Mask32 JisControls32(__m256i v, bool roman)
{
    __m256i controls = _mm256_or_si256(Equal32(v, ESC), _mm256_or_si256(Equal32(v, 0x0E), Equal32(v, 0x0F)));
    if (roman)
        controls = _mm256_or_si256(controls, _mm256_or_si256(Equal32(v, 0x5C), Equal32(v, 0x7E)));
    return MaskOf32(controls);
}

// For each mask of 8 bytes, the shuffle that gathers the bytes it keeps
// at the front, in order, and how many there are.
struct KeepShuffles {
    uint8_t order[256][8];
    uint8_t count[256];

    constexpr KeepShuffles()
        : order()
        , count()
    {
        for (unsigned k = 0; k < 256; ++k) {
            unsigned n = 0;
            for (unsigned i = 0; i < 8; ++i)
                if (k >> i & 1)
                    order[k][n++] = static_cast<uint8_t>(i);
            for (unsigned i = n; i < 8; ++i)
                order[k][i] = 0x80;
            count[k] = static_cast<uint8_t>(n);
        }
    }
};

constexpr KeepShuffles keepShuffles;

// The bytes of the 64 at from whose bits keep has, to o, one after another;
// stores 8 bytes past them.
BLOCKS32_TARGET inline void PutKept64(uint8_t *&o, const uint8_t *from, uint64_t keep)
{
    for (int group = 0; group < 8; ++group) {
        unsigned k = static_cast<unsigned>(keep >> (8 * group) & 0xFF);
        __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(from + 8 * group));
        __m128i order = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(keepShuffles.order[k]));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(o), _mm_shuffle_epi8(bytes, order));
        o += keepShuffles.count[k];
    }
}

// What a block has found in its bytes: the characters it takes, each
// one's code point (points, by lane) and the half-width katakana (kana).
struct Utf8Block {
    uint64_t leads;  // those taken
    unsigned take;
    bool stopped;  // it ends before a character that it is not sure of
    alignas(32) uint16_t points[64];
    uint64_t kana;
};

// Shift_JIS and EUC-JP: each character's code is written over its lead and
// first continuation in a copy of the block, and the bytes that are kept
// then gathered eight at a time: the lanes of ASCII, of each code and, of a
// Shift_JIS half-width katakana, its one byte.
template <class W>
BLOCKS32_TARGET inline size_t PutCodes(Utf8Block &b, __m256i v0, __m256i v1, uint8_t *&out, const uint16_t *codes)
{
    alignas(32) uint8_t copy[64];
    Store32(copy, v0);
    Store32(copy + 32, v1);
    for (uint64_t walk = b.leads; walk != 0; walk &= walk - 1) {
        size_t at = LowestBit(walk);
        uint32_t code = codes[b.points[at]];
        if (code == 0) {
            b.take = static_cast<unsigned>(at);  // no short form, overlong or a surrogate
            b.stopped = true;
            b.leads &= LowBits<uint64_t>(b.take);
            break;
        }
        uint16_t bytes = static_cast<uint16_t>(code);
        std::memcpy(copy + at, &bytes, 2);
    }
    // The table's one-byte codes are those of the half-width katakana alone.
    uint64_t ones = W::singles ? b.leads & b.kana : 0;
    PutKept64(out, copy, LowBits<uint64_t>(b.take) & ~(b.leads << 2) & ~(ones << 1));
    return b.take;
}

// ISO-2022-JP, the writer's set in s.mode: the leads are walked, and before
// each pair the ASCII since the last one is stored with one 32-byte copy (a
// block ends where a run of ASCII outgrows it); a kanji run is opened before
// a pair that follows ASCII or starts the block outside a run, and closed
// before ASCII. Both escapes are always stored and kept only where they
// belong, as a branch on them would mispredict.
BLOCKS32_TARGET inline size_t PutPairs(Utf8Block &b, UnicodeStream &s, const uint8_t *p, uint8_t *&out,
                                       const uint16_t *codes)
{
    const uint32_t open = EscapeWord('$', s.kin), close = EscapeWord('(', s.kout);
    bool inKanji = s.mode == JIS_KANJI;
    bool ran = inKanji;  // the block was in a kanji run at some point
    uint8_t *o = out;
    const uint8_t *ascii = p;  // the ASCII not yet written, from here to the next lead
    for (uint64_t walk = b.leads; walk != 0; walk &= walk - 1) {
        size_t at = LowestBit(walk);
        uint32_t code = codes[b.points[at]];
        if (code == 0) {
            b.take = static_cast<unsigned>(at);
            b.stopped = true;
            break;
        }
        size_t gap = static_cast<size_t>(p + at - ascii);
        std::memcpy(o, &close, 4);
        o += 3 * ((gap != 0) & inKanji);
        Store32(o, Load32(ascii));
        o += gap;
        std::memcpy(o, &open, 4);
        o += 3 * ((gap != 0) | !inKanji);
        uint16_t pair = static_cast<uint16_t>(code);
        std::memcpy(o, &pair, 2);
        o += 2;
        inKanji = true;
        ran = true;
        ascii = p + at + 3;
    }
    // The ASCII after the last pair, often none (the leads end before take,
    // their sequences too).
    size_t gap = static_cast<size_t>(p + b.take - ascii);
    std::memcpy(o, &close, 4);
    o += 3 * ((gap != 0) & inKanji);
    Store32(o, Load32(ascii));
    o += gap;
    if (inKanji && gap == 0)
        s.mode = JIS_KANJI;
    else if (ran)
        s.mode = s.kout == 'J' ? JIS_ROMAN : JIS_ASCII;
    out = o;
    return b.take;
}

// UTF-8 to Shift_JIS, EUC-JP or ISO-2022-JP, one block at p with 96 bytes
// readable before end (its 64, and the 32 that a copy may read beyond
// them): returns how many bytes it took, 0 when its first character is one
// it is not sure of, and steps out on over what it wrote; stopped says
// whether it ended before such a character. A block that starts with 32
// bytes of ASCII is copied with the rest of its run. Towards ISO-2022-JP,
// ESC, SO and SI are left to the step, and 0x5C and 0x7E too where JIS X
// 0201 Roman is or may come in force (their ASCII form needs ESC ( B
// there).
template <class W>
BLOCKS32_TARGET inline size_t FromUtf8Block(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&out,
                                            const uint16_t *codes, bool &stopped)
{
    stopped = false;
    __m256i v0 = Load32(p), v1 = Load32(p + 32);
    Mask32 extra0 = 0, extra1 = 0;
    if constexpr (W::jis) {
        bool roman = s.mode == JIS_ROMAN || s.kout == 'J';
        extra0 = JisControls32(v0, roman);
        extra1 = JisControls32(v1, roman);
    }
    if ((MaskOf32(v0) | extra0) == 0) {
        // ASCII, as between the paragraphs of a mail.
        if constexpr (W::jis) {
            W::CloseRun(s, out);
            if (s.mode != JIS_ASCII)
                return PutBlock32(out, v0);
            Store32(out, v0);
            size_t n = 32 + CopyAscii<ASCII_TO_SHIFTS>(p + 32, end, out + 32);
            out += n;
            return n;
        } else {
            return CopyAsciiBlock32(p, end, out, v0);
        }
    }
    Utf8Block b;
    b.take = TakeOfBlock(ReadUtf8Lanes(v0, v1, extra0, extra1, W::jis), b.leads, b.stopped);
    b.kana = ThreeByteCodePoints32(p, v0, b.points);
    b.kana |= static_cast<uint64_t>(ThreeByteCodePoints32(p + 32, v1, b.points + 32)) << 32;
    size_t n;
    if constexpr (W::jis)
        n = PutPairs(b, s, p, out, codes);
    else
        n = PutCodes<W>(b, v0, v1, out, codes);
    stopped = b.stopped;
    return n;
}
#endif  // CONVERT_BLOCKS32

// The common case of every writer: ASCII, and three-byte UTF-8 (kana,
// kanji, half-width katakana) with a one- or two-byte form in the table.
// A three-byte sequence is checked at once, and its code point looked up:
// the table says where it is overlong or a surrogate. On the paths with
// blocks, a block at each character that may start one while 96 bytes
// remain.
template <class W, ConvertPath path>
const uint8_t *FastFromUtf8(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&out)
{
    const uint16_t *codes = CodesOf<W>();
    uint8_t *o = out;    // not through the reference, which every store might alias
    bool blocks = true;  // not right after a block that stopped before the character here
    while (end - p >= 3) {
        uint8_t b = *p;
#if CONVERT_BLOCKS32
        if constexpr (path != PATH_PLAIN) {
            // A character that no block takes (another length of
            // sequence, a stray byte, one that the last block stopped
            // before) goes straight to the code below and the step, so that
            // a stretch of them does not pay for a block at each.
            if (blocks && end - p >= 96 && (0x40FF >> (b >> 4) & 1) != 0) {
                bool stopped;
                size_t n = FromUtf8Block<W>(s, p, end, o, codes, stopped);
                p += n;
                blocks = !stopped;
                if (n != 0)
                    continue;
            }
            blocks = true;
        }
#endif
        if (b < 0x80) {
            // Towards ISO-2022-JP only outside a run, and not the bytes
            // that would change the reader's set.
            if (!W::jis) {
                p = CopyAsciiBetween(p, end, o);
                continue;
            }
            if (b == ESC || b == 0x0E || b == 0x0F)
                break;  // no form: the step says so
            if (s.mode != JIS_ASCII) {
                W::Put(s, o, b);  // closes the run first
                ++p;
                continue;
            }
            size_t n = CopyAscii<ASCII_TO_SHIFTS>(p, end, o);
            if (n == 0)
                break;
            p += n;
            o += n;
            continue;
        }
        uint32_t w = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        if ((w & 0xC0C0F0) != 0x8080E0)
            break;  // not a lead 0xE0-0xEF and two continuation bytes
        uint32_t u = (w & 0x0F) << 12 | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
        uint32_t code = codes[u];  // 0 for the overlong and surrogate forms too
        if (code == 0)
            break;
        W::Open(s, o);
        o[0] = static_cast<uint8_t>(code);
        o[1] = static_cast<uint8_t>(code >> 8);
        if (!W::singles || code > 0xFF)
            o += 2;
        else
            o += 1;
        p += 3;
    }
    out = o;
    return p;
}

// What the writers of the Japanese encodings share: '?' for what has no
// form, and the common characters without a step.
template <class W>
struct JapaneseWriter {
    static const bool jis = false;
    static const bool singles = false;  // any one-byte forms in the table

    static void Open(UnicodeStream &, uint8_t *&) { }

    static void Replace(UnicodeStream &, uint8_t *&o) { *o++ = '?'; }
};

struct SjisWriter : JapaneseWriter<SjisWriter> {
    static const char NoForm[];
    static const bool singles = true;

    static bool Put(UnicodeStream &, uint8_t *&o, uint32_t u)
    {
        if (u < 0x80) {
            *o++ = static_cast<uint8_t>(u);  // NUL too, which has code 0
            return true;
        }
        uint32_t code = UnicodeToSjis(u);
        if (code == 0)
            return false;
        if (code >= 0x100)
            *o++ = static_cast<uint8_t>(code >> 8);
        *o++ = static_cast<uint8_t>(code);
        return true;
    }
};

const char SjisWriter::NoForm[] = "a character without a form in Shift_JIS";

struct EucWriter : JapaneseWriter<EucWriter> {
    static const char NoForm[];

    static bool Put(UnicodeStream &, uint8_t *&o, uint32_t u)
    {
        // glibc's EUC-JP carries the C1 controls as single bytes, all but
        // the two single shifts.
        if (u < 0x80 || (u <= 0x9F && u != 0x8E && u != 0x8F)) {
            *o++ = static_cast<uint8_t>(u);
            return true;
        }
        // glibc writes the yen sign and the overline as the ASCII bytes at
        // their place in JIS X 0201; EUC-JP has no other form for them.
        if (u == 0xA5 || u == 0x203E) {
            *o++ = u == 0xA5 ? 0x5C : 0x7E;
            return true;
        }
        // The user-defined area as eucJP-ms writes it, as SjisToEuc does.
        uint32_t user = UnicodeToUserDefined(u);
        if (user != 0) {
            uint8_t row = static_cast<uint8_t>(user >> 8), cell = static_cast<uint8_t>(user);
            SjisPairToJis(row, cell);
            if (user >= 0xF540) {
                *o++ = 0x8F;
                row = static_cast<uint8_t>(row - 10);
            }
            o[0] = static_cast<uint8_t>((row - 10) | 0x80);
            o[1] = static_cast<uint8_t>(cell | 0x80);
            o += 2;
            return true;
        }
        // A character of both sets at its JIS X 0208 pair, where Windows has
        // one (U+FF5E at 0xA1C1, not at glibc's 0x8F 0xA2B7): what every
        // EUC-JP reader reads.
        uint32_t code = UnicodeToEucJp(u);
        if (code == 0 || (code < 0x8000 && UnicodeToJis0208(u) != 0)) {
            code = UnicodeToJis0208(u);
            if (code == 0)
                return false;
            code |= 0x8080;
        }
        if (code < 0x8000) {
            *o++ = 0x8F;  // JIS X 0212
            code |= 0x8080;
        }
        o[0] = static_cast<uint8_t>(code >> 8);
        o[1] = static_cast<uint8_t>(code);
        o += 2;
        return true;
    }
};

const char EucWriter::NoForm[] = "a character without a form in EUC-JP";

struct JisWriter : JapaneseWriter<JisWriter> {
    static const char NoForm[];
    static const bool jis = true;

    static void Escape(uint8_t *&o, uint8_t second, uint8_t third)
    {
        o[0] = ESC;
        o[1] = second;
        o[2] = third;
        o += 3;
    }

    static void CloseRun(UnicodeStream &s, uint8_t *&o)
    {
        if (s.mode == JIS_KANJI) {
            Escape(o, '(', s.kout);
            s.mode = s.kout == 'J' ? JIS_ROMAN : JIS_ASCII;
        }
    }

    static void Open(UnicodeStream &s, uint8_t *&o)
    {
        if (s.mode != JIS_KANJI) {
            Escape(o, '$', s.kin);
            s.mode = JIS_KANJI;
        }
    }

    static bool PutPair(UnicodeStream &s, uint8_t *&o, uint32_t u)
    {
        // The user-defined area has none: code page 50221's rows
        // 0x7F-0x92, which SjisToJis writes, are not 7-bit.
        uint32_t pair = UnicodeToJis0208(u);
        if (pair == 0 && u >= 0xFF61 && u <= 0xFF9F) {
            uint8_t first = static_cast<uint8_t>(u - 0xFF61 + 0xA1), second = 0;
            HalfKanaToJis(first, second);
            pair = static_cast<uint32_t>(first) << 8 | second;
        }
        if (pair == 0)
            return false;
        Open(s, o);
        o[0] = static_cast<uint8_t>(pair >> 8);
        o[1] = static_cast<uint8_t>(pair);
        o += 2;
        return true;
    }

    static bool Put(UnicodeStream &s, uint8_t *&o, uint32_t u)
    {
        if (u == ESC || u == 0x0E || u == 0x0F)
            return false;  // they would change what the reader reads after them
        if (u < 0x80) {
            CloseRun(s, o);
            if (s.mode == JIS_ROMAN && (u == 0x5C || u == 0x7E)) {
                Escape(o, '(', 'B');
                s.mode = JIS_ASCII;
            }
            *o++ = static_cast<uint8_t>(u);
            return true;
        }
        if (u == 0xA5 || u == 0x203E) {
            CloseRun(s, o);
            if (s.mode != JIS_ROMAN) {
                Escape(o, '(', 'J');
                s.mode = JIS_ROMAN;
            }
            *o++ = u == 0xA5 ? 0x5C : 0x7E;
            return true;
        }
        return PutPair(s, o, u);
    }

    static void Replace(UnicodeStream &s, uint8_t *&o) { Put(s, o, '?'); }
};

const char JisWriter::NoForm[] = "a character without a form in ISO-2022-JP";

struct Utf8Copier : Utf8Output {
    // ASCII and the three-byte sequences that are neither overlong nor
    // surrogates, as they are.
    static const uint8_t *Fast(UnicodeStream &, const uint8_t *p, const uint8_t *end, uint8_t *&out)
    {
        uint8_t *o = out;
        while (p < end) {
            uint8_t b = *p;
            if (b < 0x80) {
                p = CopyAsciiBetween(p, end, o);
                continue;
            }
            if (b < 0xE1 || b > 0xEF || b == 0xED || end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                break;
            o[0] = b;
            o[1] = p[1];
            o[2] = p[2];
            o += 3;
            p += 3;
        }
        out = o;
        return p;
    }
};

// A Japanese writer with the fast loop of a path.
template <class W, ConvertPath path>
struct OnPath : W {
    static const uint8_t *Fast(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&o)
    {
        return FastFromUtf8<W, path>(s, p, end, o);
    }
};

// The chunk's loop, with the blocks of path (path_loops.h).
template <class W>
struct FromUtf8Loop {
    static const ConvertPath widestByDefault = PATH_AVX512;  // convert/README.md
    template <ConvertPath path>
    static size_t Run(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
    {
        return RunChunk<OnPath<W, path>>(s, Utf8Step, in, length, out);
    }
};

template <class W>
size_t Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<FromUtf8Loop<W>>(s, in, length, out);
}

}  // namespace

void StartFromUtf8(UnicodeStream &s, TextEncoding encoding, bool strict, uint8_t kin, uint8_t kout)
{
    s = UnicodeStream();
    s.encoding = encoding;
    s.strict = strict;
    s.kin = kin;
    s.kout = kout;
    s.mode = JIS_ASCII;
}

size_t FromUtf8Room(size_t length) { return 5 * (length + 4) + 32; }

size_t FromUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    switch (s.encoding) {
    case ENCODING_SHIFT_JIS: return Chunk<SjisWriter>(s, in, length, out);
    case ENCODING_EUC_JP: return Chunk<EucWriter>(s, in, length, out);
    case ENCODING_ISO_2022_JP: return Chunk<JisWriter>(s, in, length, out);
    default: return RunChunk<Utf8Copier>(s, Utf8Step, in, length, out);
    }
}

size_t Utf16ToSjis(const uint16_t *units, size_t count, uint8_t *out, Utf16Lost &lost)
{
    lost = Utf16Lost();
    UnicodeStream s = UnicodeStream();
    uint8_t *o = out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        // A lone surrogate has no form: UnicodeToSjis knows none.
        if (SjisWriter::Put(s, o, u))
            continue;
        if (lost.count++ == 0)
            lost.first = u;
        SjisWriter::Replace(s, o);
    }
    return static_cast<size_t>(o - out);
}

size_t FromUtf8End(UnicodeStream &s, uint8_t *out)
{
    uint8_t *o = out;
    switch (s.encoding) {
    case ENCODING_SHIFT_JIS: o = RunEnd<SjisWriter>(s, Utf8Step, o); break;
    case ENCODING_EUC_JP: o = RunEnd<EucWriter>(s, Utf8Step, o); break;
    case ENCODING_ISO_2022_JP:
        o = RunEnd<JisWriter>(s, Utf8Step, o);
        // Back to ASCII at the end, as every ISO-2022-JP text must be (also
        // after a fault stopped it); a run closed with ESC ( J is left in
        // JIS X 0201 Roman as asked.
        JisWriter::CloseRun(s, o);
        if (s.mode == JIS_ROMAN && s.kout != 'J') {
            JisWriter::Escape(o, '(', 'B');
            s.mode = JIS_ASCII;
        }
        break;
    default: o = RunEnd<Utf8Copier>(s, Utf8Step, o); break;
    }
    return static_cast<size_t>(o - out);
}
