// The blocks from UTF-8 to Shift_JIS, EUC-JP and ISO-2022-JP on PATH_AVX2:
// 64 bytes in two AVX2 registers. utf8/from_utf8.cpp's loop calls them; not
// part of the engine's interface. PATH_AVX512's blocks (from_utf8_avx512.h)
// take what these take (TakeOfBlock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/blocks_avx2.h"
#include "shared/ascii.h"
#include "utf8/unicode_stream.h"

namespace convert_detail {

// Whether a block of either path may start at a character whose first byte
// is b: ASCII or the lead of three bytes, what the blocks take. The loop
// asks before each block and the loop of blocks towards ISO-2022-JP before
// the next, so that a stretch of what no block takes pays for none.
inline bool MayStartFromUtf8Block(uint8_t b) { return (0x40FF >> (b >> 4) & 1) != 0; }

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

}  // namespace convert_detail
