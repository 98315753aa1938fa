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

#include "blocks/path_blocks.h"
#include "blocks/path_loops.h"
#include "shared/ascii.h"
#include "shared/extensions.h"
#include "utf8/unicode_stream.h"

using namespace convert_detail;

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

// The code points of the pairs whose entry is a three-byte character, by
// the same index, 0 for every other pair: the 64-byte blocks look them up
// 16 bits at a time and work out the UTF-8 in lanes. Made from the pairs'
// entries, so that the blocks and the loop map every pair alike.
struct PairPoints {
    uint16_t points[EVERY_PAIR];
    explicit PairPoints(const uint32_t *pairs)
    {
        for (unsigned i = 0; i < EVERY_PAIR; ++i) {
            uint32_t v = pairs[i];
            points[i] =
                v >> 24 != 3 ? 0 : static_cast<uint16_t>((v & 0x0F) << 12 | (v >> 8 & 0x3F) << 6 | (v >> 16 & 0x3F));
        }
    }
};

const uint16_t *SjisPoints()
{
    static const PairPoints points(SjisPairs());
    return points.points;
}

const uint16_t *EucPoints()
{
    static const PairPoints points(EucPairs());
    return points.points;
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
    size_t n = controls ? CopyAscii<ASCII_TO_SHIFTS>(p, end, o) : CopyAscii<ASCII_ANY>(p, end, o);
    o += n;
    return p + n;
}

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
    if constexpr (PathBlocks<path>::toUtf8) {
        const uint16_t *points = E == ENCODING_SHIFT_JIS ? SjisPoints() : EucPoints();
        bool trailFirst = false;  // the byte at p is the trail of a pair that a block converted
        size_t stretch = 256;     // the loop's bytes after a block that left its own to it
        while (end - p >= 65) {
            bool stopped, declined;
            p += PathBlocks<path>::template ToUtf8<E>(p, o, points, trailFirst, stopped, declined);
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
    bool going = PathBlocks<path>::toUtf8 ? LoopPairsAsBuilt(pairs, singles, p, pairsEnd, end, o)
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
// FastJis as the AVX2 path builds it: built into the loop below, with its
// target, kanji alone ran 5-8 % slower, and built as the plain path builds
// it 5 % slower too (convert/README.md).
__attribute__((noinline)) BLOCKS32_LOOP const uint8_t *FastJisAsBuilt(UnicodeStream &s, const uint8_t *p,
                                                                      const uint8_t *end, uint8_t *&out)
{
    return FastJis(s, p, end, out);
}

// FastJis with blocks while 66 bytes remain in ASCII or kanji mode. Where a
// block stops, FastJis takes at least the next 16 bytes (so that it sees
// whatever it can take at the stop whole) and the blocks start again where
// it ends; after a block of pairs alone that it leaves (one of them no
// three-byte character: Greek, an empty cell), twice as far each time in a
// row, so that a run of such pairs pays for few blocks. Between hand-backs
// the mode lives in the carry alone: the stream's mode, which every store
// of output might alias, is read and written only around FastJis.
BLOCKS64_LOOP inline const uint8_t *FastJisBlocks64(UnicodeStream &s, const uint8_t *p, const uint8_t *end,
                                                    uint8_t *&out)
{
    if (s.mode != JIS_ASCII && s.mode != JIS_KANJI)
        return FastJisAsBuilt(s, p, end, out);
    const uint32_t *pairs = EucPairs();
    uint8_t *o = out;  // not through the reference, which every store might alias
    JisBlockCarry carry = {s.mode == JIS_KANJI, false, 0};
    size_t stretch = 256;
    while (end - p >= 66) {
        bool stopped, declined;
        p += end - p >= 194 ? JisToUtf8Blocks192(p, end, o, pairs, carry, stopped, declined)
                            : PathBlocks<PATH_AVX512>::JisToUtf8(p, o, pairs, carry, stopped, declined);
        if (__builtin_expect(!stopped && !declined, 1)) {
            stretch = 256;
            continue;
        }
        s.mode = carry.kanji ? JIS_KANJI : JIS_ASCII;
        size_t n = declined ? stretch : 16;
        stretch = declined && stretch < 16384 ? 2 * stretch : stretch;
        const uint8_t *until = static_cast<size_t>(end - p) > n ? p + n : end;
        uint8_t *t = o;
        const uint8_t *q = FastJisAsBuilt(s, p, until, t);
        o = t;
        if (q == p || (s.mode != JIS_ASCII && s.mode != JIS_KANJI)) {
            out = o;
            return q;  // for the step
        }
        p = q;
        carry = {s.mode == JIS_KANJI, false, 0};
    }
    s.mode = carry.kanji ? JIS_KANJI : JIS_ASCII;
    p += (carry.trailFirst ? 1 : 0) + carry.escapeTail;
    out = o;
    return p == end ? p : FastJisAsBuilt(s, p, end, out);
}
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
            if constexpr (PathBlocks<path>::toUtf8)
                return FastJisBlocks64(s, p, end, o);
#endif
            return FastJis(s, p, end, o);
        default: return FastAscii(p, end, o, false);
        }
    }
};

}  // namespace

Step convert_detail::Utf8Step(UnicodeStream &, const uint8_t *p, const uint8_t *end, bool final)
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

StepFunction convert_detail::StepFor(TextEncoding e)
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

// The chunk's loop, with the blocks of path (blocks/path_blocks.h); built
// once per path by blocks/path_loops.h.
struct ToUtf8Loop {
    // From all three encodings the 64-byte blocks win on prose and the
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

size_t ToUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<ToUtf8Loop>(s, in, length, out);
}

size_t ToUtf8End(UnicodeStream &s, uint8_t *out)
{
    return static_cast<size_t>(RunEnd<Utf8Writer<PATH_PLAIN>>(s, StepFor(s.encoding), out) - out);
}
