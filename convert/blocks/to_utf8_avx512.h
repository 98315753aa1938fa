// The 64-byte blocks from Shift_JIS and EUC-JP to UTF-8 (PATH_AVX512).
// utf8/to_utf8.cpp's loop calls them with its own pair table; not part of
// the engine's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/bits.h"
#include "blocks/blocks_avx512.h"
#include "unicode.h"

namespace convert_detail {

#if CONVERT_BLOCKS64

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

}  // namespace convert_detail
