// The 64-byte blocks from Shift_JIS, EUC-JP and ISO-2022-JP to UTF-8
// (PATH_AVX512).
// utf8/to_utf8.cpp's loop calls them with its own tables; not part of the
// engine's interface.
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
// its pairs' code points (LookUpPoints), and then gives every byte of the
// block a 3-byte slot: an ASCII byte itself, a lead its pair's UTF-8 worked
// out from the code point, a half-width katakana its UTF-8 (worked out,
// not looked up), a trail nothing. The 192 bytes of slots, three
// registers, are each packed by one byte compress, their lengths a mask of
// 3 bits a slot: 001 for ASCII, 111 for three bytes, 000 for a trail. Most
// blocks need only 2-byte slots, a lead's third byte in its trail's slot
// and a Shift_JIS half-width katakana's first in the slot before it; only a
// block from Shift_JIS with two such katakana in a row takes the 3-byte
// ones.
// ISO-2022-JP's block below finds its characters its own way, looks its
// pairs up by gathers (GatherPairs), and shares the rest: the kana rows
// and the 2-byte slots.
//
// It takes ASCII, pairs whose entry is a three-byte character and
// half-width katakana, and stops before the first character of anything
// else (a bad pair, a two-byte character, a byte that the step reads
// alone), which the loop and the step then take: so every mapping is the
// table's and the step's, never the block's own.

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
    // Bit 5 flipped, 0x81-0x9F and 0xE0-0xFC are one range, 0xA1-0xDC.
    uint64_t leadBytes = InRange64(_mm512_xor_si512(v, Splat64(0x20)), 0xA1, 0xDC);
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

// The code points of a block's pairs, for the blocks from Shift_JIS and
// EUC-JP. The places of the leads are compressed to the front and moved to
// 64-bit registers; each pair, lead | trail << 8 as it lies at its place in
// the input, is looked up in points (a three-byte character's code point, 0
// for every other pair) by an ordinary load into a 16-bit lane of a vector
// (vpinsrw from memory), four to a register, and the registers are joined
// into one: lane k the code point of pair k.
// Always 12 lookups, 4 more for a block of more and 16 more for one of more
// than 16, those past the last pair at byte 63 (readable, and never
// written): a gather of 16 took about 20 cycles here, from the 256 KB table
// or from 16 KB of it alike, and a count of lookups that follows the pairs
// mispredicts its end. With the kana rows worked out, few blocks of prose
// look up more than 12, and the four loads they save are worth more than
// the branch's rare miss (convert/README.md).
struct PointLanes {
    alignas(64) uint8_t places[64];  // 0 to 63

    constexpr PointLanes()
        : places()
    {
        for (unsigned i = 0; i < 64; ++i)
            places[i] = static_cast<uint8_t>(i);
    }
};

constexpr PointLanes pointLanes;

// The code points of the pairs whose places in p are the bytes of at, put
// into the 16-bit lanes first to first + n - 1 of got, each straight from
// the table: one instruction a lookup, where a load, a shift and an OR in a
// general register, and the moves of those registers into a vector, made
// three (convert/README.md).
template <int first, int n>
BLOCKS64_TARGET inline __m128i InsertPoints(__m128i got, const uint16_t *points, const uint8_t *p, uint64_t at)
{
    if constexpr (n > 0) {
        uint16_t pair;
        std::memcpy(&pair, p + (at & 0xFF), 2);
        got = _mm_insert_epi16(got, points[pair], first);
        got = InsertPoints<first + 1, n - 1>(got, points, p, at >> 8);
    }
    return got;
}

// (Masked forms: GCC 12 takes the others' undefined registers for
// uninitialised ones.)
BLOCKS64_TARGET inline __m512i LookUpPoints(const uint8_t *p, uint64_t pairs, const uint16_t *points)
{
    __m512i at = _mm512_mask_compress_epi8(Splat64(63), pairs, Load64(pointLanes.places));
    __m128i at0 = _mm512_maskz_extracti32x4_epi32(0xF, at, 0);
    unsigned count = Popcount(pairs);
    // Four to a register, so that no chain of inserts is longer than four.
    const __m128i zero = _mm_setzero_si128();
    uint64_t at0to7 = static_cast<uint64_t>(_mm_cvtsi128_si64(at0));
    __m128i got0 = _mm_unpacklo_epi64(InsertPoints<0, 4>(zero, points, p, at0to7),
                                      InsertPoints<0, 4>(zero, points, p, at0to7 >> 32));
    uint64_t at8 = static_cast<uint64_t>(_mm_extract_epi64(at0, 1));  // the places of pairs 8-15
    __m128i got12 = count > 12 ? InsertPoints<0, 4>(zero, points, p, at8 >> 32) : zero;
    __m128i got1 = _mm_unpacklo_epi64(InsertPoints<0, 4>(zero, points, p, at8), got12);
    __m512i got = _mm512_maskz_broadcast_i64x4(0x0F, _mm256_inserti128_si256(_mm256_zextsi128_si256(got0), got1, 1));
    if (count > 16) {
        __m128i at1 = _mm512_maskz_extracti32x4_epi32(0xF, at, 1);
        __m128i got2 = InsertPoints<0, 8>(zero, points, p, static_cast<uint64_t>(_mm_cvtsi128_si64(at1)));
        __m128i got3 = InsertPoints<0, 8>(zero, points, p, static_cast<uint64_t>(_mm_extract_epi64(at1, 1)));
        __m256i upperHalf = _mm256_inserti128_si256(_mm256_zextsi128_si256(got2), got3, 1);
        got = _mm512_or_si512(got, _mm512_maskz_broadcast_i64x4(0xF0, upperHalf));
    }
    return got;
}

// Where byte i's three output bytes lie when every byte of a block has a
// 3-byte slot (192 bytes, three registers): register r's byte j is slot
// byte 64r + j, that of byte (64r + j) / 3. from[r][j] takes it from the
// first bytes (below 64) or the second ones (64 up), thirds[r] marks the
// third bytes, taken from the third ones.
struct SlotLanes {
    alignas(64) uint8_t from[3][64];
    uint64_t thirds[3];

    constexpr SlotLanes()
        : from()
        , thirds()
    {
        for (unsigned r = 0; r < 3; ++r) {
            for (unsigned j = 0; j < 64; ++j) {
                unsigned s = 64 * r + j;
                from[r][j] = static_cast<uint8_t>(s / 3 + (s % 3 == 1 ? 64 : 0));
                if (s % 3 == 2)
                    thirds[r] |= uint64_t(1) << j;
            }
        }
    }
};

constexpr SlotLanes slotLanes;

// For pairs 16h to 16h + 15 of a block, their leads compressed in one
// register and their trails in another, the byte permutation that makes
// each dword lane k their index into the table, lead | trail << 8
// (the upper bytes are masked to 0).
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

// ISO-2022-JP's blocks look their pairs up in the loop's table of packed
// UTF-8 (high ORed in: 0x8080 makes its 7-bit pairs the EUC-JP table's), by
// gathers of 16: with the others' loads of code points, or a gather of
// them, it ran a quarter slower (convert/README.md). leads and trails hold
// the pairs' bytes compressed, count of them; a second gather only past 16
// unless both is set (three blocks of prose together look up about 22).
struct PairEntries {
    __m512i first, second;  // pairs 0-15 and 16-31
};
BLOCKS64_TARGET inline PairEntries GatherPairs(__m512i leads, __m512i trails, unsigned count, const uint32_t *table,
                                               int high, bool both)
{
    const __m512i zero = _mm512_setzero_si512(), highBits = _mm512_set1_epi32(high);
    const uint64_t indexBytes = 0x3333333333333333ull;
    __m512i index0 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[0]), trails);
    PairEntries e;
    e.first = _mm512_mask_i32gather_epi32(zero, 0xFFFF, _mm512_or_si512(index0, highBits), table, 4);
    e.second = zero;
    if (both || count > 16) {
        __m512i index1 = _mm512_maskz_permutex2var_epi8(indexBytes, leads, Load64(pairIndices.bytes[1]), trails);
        e.second = _mm512_mask_i32gather_epi32(zero, 0xFFFF, _mm512_or_si512(index1, highBits), table, 4);
    }
    return e;
}

// Which of the first count entries of e are three-byte characters, bit k
// for entry k, the only ones the blocks write.
BLOCKS64_TARGET inline uint32_t EntriesOfThreeBytes(const PairEntries &e, unsigned count)
{
    const __m512i three = _mm512_set1_epi32(3);
    uint32_t threes =
        _mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, e.first, 24), three) |
        static_cast<uint32_t>(_mm512_cmpeq_epi32_mask(_mm512_maskz_srli_epi32(0xFFFF, e.second, 24), three)) << 16;
    return threes | ~static_cast<uint32_t>(LowBitsBzhi(count));
}

// Hiragana and katakana, U+3041-U+3093 and U+30A1-U+30F6, half the pairs
// of prose: their code points from their trails, not looked up. leads:
// where a pair of the two rows may start (the caller keeps its own pairs);
// lows: the code point's low byte there (its high byte is 0x30).
struct KanaRows {
    uint64_t leads;
    __m512i lows;
};

// ISO-2022-JP's 7-bit pairs are read as EUC-JP's with their high bits set,
// as its table is.
template <TextEncoding E>
BLOCKS64_TARGET inline KanaRows FindKanaRows(__m512i v, __m512i next)
{
    if constexpr (E == ENCODING_SHIFT_JIS) {
        // 82 9F-F1 and 83 40-96 (83 7F is no pair).
        uint64_t hiragana = Equal64(v, 0x82) & InRange64(next, 0x9F, 0xF1);
        uint64_t katakana = Equal64(v, 0x83) & InRange64(next, 0x40, 0x96);
        uint64_t past7F = _mm512_cmpge_epu8_mask(next, Splat64(0x80));
        __m512i add = _mm512_mask_blend_epi8(katakana, Splat64(0x41 - 0x9F), Splat64(0xA1 - 0x40));
        add = _mm512_mask_blend_epi8(katakana & past7F, add, Splat64(0xA1 - 0x41));
        return {hiragana | katakana, _mm512_add_epi8(next, add)};
    } else {
        // A4 A1-F3 and A5 A1-F6 (the trails below A1 are no pairs); in
        // ISO-2022-JP 24 21-73 and 25 21-76.
        constexpr int seven = E == ENCODING_ISO_2022_JP ? 0x80 : 0;
        uint64_t hiragana = Equal64(v, 0xA4 - seven) & _mm512_cmple_epu8_mask(next, Splat64(0xF3 - seven));
        uint64_t katakana = Equal64(v, 0xA5 - seven) & _mm512_cmple_epu8_mask(next, Splat64(0xF6 - seven));
        if constexpr (seven != 0)
            next = _mm512_or_si512(next, Splat64(0x80));
        return {hiragana | katakana, _mm512_mask_sub_epi8(next, hiragana, next, Splat64(0xA1 - 0x41))};
    }
}

// The lead of the first looked-up pair (of looked, pair k in lane k of got)
// whose code point is 0, no three-byte character, which the block stops
// before; 0 when there is none.
BLOCKS64_TARGET inline uint64_t FirstUnwritten(__m512i got, uint64_t looked)
{
    uint32_t none = _mm512_testn_epi16_mask(got, got) & static_cast<uint32_t>(LowBitsBzhi(Popcount(looked)));
    return none == 0 ? 0 : _pdep_u64(uint64_t(1) << LowestBit(none), looked);
}

// The three bytes of UTF-8 of each character at its first byte: at a bit of
// looked or rows a pair's (its code point in got, pair k of looked in lane
// k, or from rowLows for the kana rows), at a bit of kana a half-width
// katakana's, made from kanaFrom's byte there; the first of the others the
// byte of v (ASCII, a control).
struct CharacterBytes {
    __m512i first, second, third;
};

// The three bytes of UTF-8 of the code points whose high and low bytes are
// in the byte lanes of high and low: 1110hhhh 10hhhhll 10llllll (16-bit
// shifts: the masks drop what crosses bytes). With high 0x30, the kana rows:
// U+3042, low 0x42, is E3 81 82.
BLOCKS64_TARGET inline CharacterBytes Utf8OfPoints(__m512i high, __m512i low)
{
    CharacterBytes c;
    c.first = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi16(high, 4), Splat64(0x0F)), Splat64(0xE0));
    c.second =
        _mm512_ternarylogic_epi32(_mm512_and_si512(_mm512_slli_epi16(high, 2), Splat64(0x3C)),
                                  _mm512_and_si512(_mm512_srli_epi16(low, 6), Splat64(0x03)), Splat64(0x80), 0xFE);
    c.third = _mm512_ternarylogic_epi32(low, Splat64(0x3F), Splat64(0x80), 0xEA);
    return c;
}

// Half-width katakana, U+FF61-U+FF9F from 0xA1-0xDF: EF BD A1-BF, then EF BE
// 80-9F, the last byte the byte itself less its bit 6. EUC-JP's are pairs,
// 8E and the byte, laid out as the others. Shift_JIS's are one byte for
// three, laid out for the 2-byte slots: the katakana's slot holds its last
// two bytes and the slot before, which ASCII or a trail leaves half free,
// its EF in its second byte (so only for a katakana that follows no other
// and is not the block's first byte; KanaWhole lays out the rare block that
// has one that does).
template <TextEncoding E>
BLOCKS64_TARGET inline CharacterBytes BytesOfCharacters(__m512i v, __m512i kanaFrom, uint64_t kana, uint64_t looked,
                                                        uint64_t rows, __m512i rowLows, __m512i got)
{
    // Each pair's code point, its high byte and its low byte over its lead;
    // the kana rows' where the expands leave their lanes (and in the lanes
    // of no pair, which the blends below and the packers ignore).
    __m512i high = _mm512_mask_expand_epi8(Splat64(0x30), looked, HighBytes(got));
    __m512i low = _mm512_mask_expand_epi8(rowLows, looked, LowBytes(got));
    CharacterBytes c = Utf8OfPoints(high, low);
    uint64_t upper = _mm512_cmpge_epu8_mask(kanaFrom, Splat64(0xC0));
    __m512i kanaSecond = _mm512_mask_blend_epi8(upper, Splat64(0xBD), Splat64(0xBE));
    __m512i kanaThird = _mm512_and_si512(kanaFrom, Splat64(0xBF));
    if constexpr (E == ENCODING_SHIFT_JIS) {
        c.first = _mm512_mask_blend_epi8(looked | rows, _mm512_mask_blend_epi8(kana, v, kanaSecond), c.first);
        c.second = _mm512_mask_blend_epi8(kana >> 1, c.second, Splat64(0xEF));
        c.second = _mm512_mask_blend_epi8(kana, c.second, kanaThird);
    } else {
        c.first = _mm512_mask_blend_epi8(looked | rows, _mm512_mask_blend_epi8(kana, v, Splat64(0xEF)), c.first);
        c.second = _mm512_mask_blend_epi8(kana, c.second, kanaSecond);
        c.third = _mm512_mask_blend_epi8(kana, c.third, kanaThird);
    }
    return c;
}

// Shift_JIS's half-width katakana laid out whole, for the 3-byte slots: its
// three bytes at its own byte. The EF that BytesOfCharacters put in the
// second byte of the byte before is in a byte that these slots do not keep
// (ASCII's, a trail's), or was overwritten there (another katakana's).
BLOCKS64_TARGET inline void KanaWhole(CharacterBytes &c, uint64_t kana)
{
    c.third = _mm512_mask_mov_epi8(c.third, kana, c.second);
    c.second = _mm512_mask_mov_epi8(c.second, kana, c.first);
    c.first = _mm512_mask_mov_epi8(c.first, kana, Splat64(0xEF));
}

// Writes a block's characters (c) from three slots a byte: starts marks
// where each begins, longs the three-byte ones (pairs and half-width
// katakana), whose slots are kept whole, only the first of the others. Each
// of the three registers of slots is packed by one byte compress, the mask
// of what it keeps deposited from starts and longs (so for "a", a pair,
// "b", starts 1011 and longs 0010, the slots keep 001 000 111 001 from the
// last down).
BLOCKS64_TARGET inline void PackUtf8Slots(const CharacterBytes &c, uint64_t starts, uint64_t longs, uint8_t *&out)
{
    // Slot byte 3i is bit 3i of the keep masks, the first register holding
    // bytes 0-21 (the last only its first slot byte), the second 21-42, the
    // third 42-63.
    const uint64_t at0 = 0x9249249249249249ull, at1 = at0 << 1, at2 = at0 << 2;
    uint64_t keep[3] = {
        _pdep_u64(starts, at0) | _pdep_u64(longs, at1) | _pdep_u64(longs, at2),
        _pdep_u64(starts >> 22, at2) | _pdep_u64(longs >> 21, at0) | _pdep_u64(longs >> 21, at1),
        _pdep_u64(starts >> 43, at1) | _pdep_u64(longs >> 43, at2) | _pdep_u64(longs >> 42, at0),
    };
    uint8_t *o = out;
    for (int r = 0; r < 3; ++r) {
        __m512i from = Load64(slotLanes.from[r]);
        __m512i slots = _mm512_mask_permutexvar_epi8(
            _mm512_maskz_permutex2var_epi8(~uint64_t(0), c.first, from, c.second), slotLanes.thirds[r], from, c.third);
        Store64(o, _mm512_maskz_compress_epi8(keep[r], slots));
        o += Popcount(keep[r]);
    }
    out = o;
}

// The byte permutations of PackUtf8PairSlots.
struct PairSlotLanes {
    alignas(64) uint8_t from[2][64];  // byte j of register r: byte 32r + j / 2, its first or (odd j) second
    alignas(64) uint8_t before[64];   // each byte's from the one before

    constexpr PairSlotLanes()
        : from()
        , before()
    {
        for (unsigned r = 0; r < 2; ++r)
            for (unsigned j = 0; j < 64; ++j)
                from[r][j] = static_cast<uint8_t>(32 * r + j / 2 + (j % 2 == 1 ? 64 : 0));
        for (unsigned i = 0; i < 64; ++i)
            before[i] = static_cast<uint8_t>(i == 0 ? 0 : i - 1);
    }
};

constexpr PairSlotLanes pairSlotLanes;

// PackUtf8Slots for a block whose every character is one byte of ASCII or
// two bytes that make three of UTF-8 (every block from EUC-JP, and those
// from Shift_JIS whose half-width katakana each follow another character): 2-byte
// slots do, a lead's holding the first two bytes of its UTF-8,
// its trail's the third, ASCII's itself; 128 bytes, two compresses instead
// of three. The third byte of a lead in the last byte, whose trail is the
// next block's first, is stored after them. seconds: more slots whose second
// byte is kept (Shift_JIS's half-width katakana and the slots before them,
// BytesOfCharacters).
BLOCKS64_TARGET inline void PackUtf8PairSlots(const CharacterBytes &c, uint64_t starts, uint64_t longs, uint8_t *&out,
                                              uint64_t seconds = 0)
{
    // A trail's slot holds its lead's third byte.
    uint64_t trails = longs << 1;
    __m512i first = _mm512_mask_permutexvar_epi8(c.first, trails, Load64(pairSlotLanes.before), c.third);
    uint64_t kept = starts | trails;
    const uint64_t even = 0x5555555555555555ull, odd = even << 1;
    uint64_t keep[2] = {
        _pdep_u64(kept, even) | _pdep_u64(longs | seconds, odd),
        _pdep_u64(kept >> 32, even) | _pdep_u64((longs | seconds) >> 32, odd),
    };
    uint8_t *o = out;
    for (int r = 0; r < 2; ++r) {
        __m512i slots = _mm512_maskz_permutex2var_epi8(~uint64_t(0), first, Load64(pairSlotLanes.from[r]), c.second);
        Store64(o, _mm512_maskz_compress_epi8(keep[r], slots));
        o += Popcount(keep[r]);
    }
    // The last lead's third byte, stored always and kept when there is one.
    *o = static_cast<uint8_t>(_mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, c.third, 3), 15));
    o += longs >> 63;
    out = o;
}

// One block at p, 65 bytes readable, whose first byte is the trail of a
// pair that the block before converted when trailFirst says so: returns how
// many bytes it took (64, fewer when it stopped before a character that it
// leaves, 0 when that is the first) and steps out on over what it wrote, up
// to 192 bytes. stopped: it ended before such a character; declined: it
// took nothing, its bytes being the loop's (few switches). A lead in the
// last byte is converted with the 65th, and trailFirst set so that the next
// block takes that byte as a trail: so where the next block starts never
// waits for this block's arithmetic. points: the code point of each pair
// (lead | trail << 8) whose character is three bytes of UTF-8, 0 for the
// others.
template <TextEncoding E>
BLOCKS64_TARGET inline size_t ToUtf8Block64(const uint8_t *p, uint8_t *&out, const uint16_t *points, bool &trailFirst,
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
    KanaRows k = FindKanaRows<E>(v, next);
    uint64_t rows = k.leads & pairs;
    uint64_t looked = pairs & ~rows;
    // Only three-byte characters; the first pair that is not one stops the
    // block before it.
    __m512i got = LookUpPoints(p, looked, points);
    if (uint64_t lead = FirstUnwritten(got, looked)) {
        b.bad = lead;
        take = LowestBit(b.bad);
        within = LowBitsBzhi(take);
        pairs &= within;
        rows &= within;
        looked &= within;
    }
    stopped = b.bad != 0;
    trailFirst = !stopped && b.trailNext;
    if (take == 0)
        return 0;
    uint64_t kana = b.kana & within;
    CharacterBytes c = BytesOfCharacters<E>(v, kanaFrom, kana, looked, rows, k.lows, got);
    if constexpr (E == ENCODING_SHIFT_JIS) {
        // A branch: a katakana after another, or first in the block, is rare
        // (convert/README.md).
        if (__builtin_expect((kana & (kana << 1 | 1)) != 0, 0)) {
            KanaWhole(c, kana);
            PackUtf8Slots(c, b.starts & within, pairs | kana, out);
        } else {
            PackUtf8PairSlots(c, b.starts & within, pairs, out, kana | kana >> 1);
        }
    } else {
        PackUtf8PairSlots(c, b.starts & within, pairs | kana, out);
    }
    return take;
}
// ---- ISO-2022-JP ------------------------------------------------------------
//
// Prose in ISO-2022-JP is kanji runs of 7-bit pairs and ASCII between them,
// an escape at every switch, about one every 17 bytes; the loop mispredicts
// at most of them. A block takes 64 bytes and every escape in them without
// a branch on the bytes:
//
//   - the escapes that the loop knows (ESC $ B, ESC $ @, ESC ( B, ESC ( H)
//     found by three compares at p, p + 1 and p + 2, so that one starting
//     in the last two bytes is seen whole;
//   - the mode of every byte from the escapes up to it and the mode the
//     block starts in, each kanji span drawn by one subtraction: so
//     "ESC $ B" then "ESC ( B" then "ESC $ B" reads kanji, ASCII, kanji.
//     That holds while the escapes alternate; an escape into the mode
//     already in force (which the step reads as no change) stops the block
//     before it;
//   - in kanji mode the bytes 0x21-0x7E are the candidates for pairs
//     (FindTrails: the first after an escape or a control is a lead); the
//     hiragana and katakana among them, over half the pairs of prose, worked
//     out from their cells, the others looked up in the EUC-JP table with
//     their high bits set, as the loop does;
//   - all of it packed in 2-byte slots (PackUtf8PairSlots): an ASCII-mode
//     byte or a control in a kanji run itself, a pair's UTF-8 over its
//     lead's slot and its trail's, the escapes' bytes nothing.
//
// A block of pairs alone (kanji-only text) skips the slots: its pairs'
// entries are loaded and stored one by one (JisPairsAlone). Three blocks
// of prose in a row share two gathers (JisToUtf8Blocks192).
//
// It stops before anything else, for the loop and the step: a byte above
// 0x7F, SO, SI, an escape it does not know, NUL or 0x7F in a kanji run
// (a NUL ends the run; 0x7F may start a user-defined pair), a lead without
// a trail in 0x21-0x7E, a pair that is no three-byte character. So every
// mapping stays the table's and the step's.

// How a block left the stream: the mode in force after it, and the first
// bytes of the next block that it has taken already: the trail of a lead in
// its last byte, or the last one or two bytes of an escape that starts in
// its last two. They are kept apart because only the trail depends on the
// block's masks; an escape is known from its bytes alone, so the next
// block's pairs never wait for the escapes of this one.
struct JisBlockCarry {
    bool kanji;
    bool trailFirst;
    unsigned escapeTail;
};

// The bytes of the characters of a JIS block (as BytesOfCharacters): the
// kana rows' from their low bytes, the looked-up pairs' from their entries
// in e (from entry first on), byte k of each entry expanded over its lead;
// the first of the others the byte of v.
struct JisPlanes {
    alignas(64) uint8_t bytes[3][64];  // byte k of the entries 0-15 and 16-31 of PairEntries

    constexpr JisPlanes()
        : bytes()
    {
        for (unsigned k = 0; k < 3; ++k)
            for (unsigned j = 0; j < 32; ++j)
                bytes[k][j] = static_cast<uint8_t>(j < 16 ? 4 * j + k : 64 + 4 * (j - 16) + k);
    }
};

constexpr JisPlanes jisPlanes;

BLOCKS64_TARGET inline CharacterBytes JisBytesOfCharacters(__m512i v, uint64_t looked, uint64_t rows, __m512i rowLows,
                                                           const PairEntries &e, unsigned first)
{
    // (A constant the compiler can fold, where Splat64's is a load.)
    CharacterBytes c = Utf8OfPoints(_mm512_set1_epi8(0x30), rowLows);
    c.first = _mm512_mask_mov_epi8(v, rows, c.first);
    // Entry j's bytes lie at 4j + k of the two registers, whichever half.
    const __m512i from = _mm512_set1_epi8(static_cast<char>(4 * first));
    __m512i *planes[3] = {&c.first, &c.second, &c.third};
#pragma GCC unroll 3
    for (int k = 0; k < 3; ++k) {
        __m512i at = _mm512_add_epi8(Load64(jisPlanes.bytes[k]), from);
        *planes[k] = _mm512_mask_expand_epi8(*planes[k], looked, _mm512_permutex2var_epi8(e.first, at, e.second));
    }
    return c;
}

// A block of pairs alone, as kanji-only text is: count pairs from q (31 or
// 32, all 0x21-0x7E, as the block found them), each entry by an ordinary
// load and stored as it comes, four bytes stepping three, and one test of
// all the entries at the end; false, out unchanged, when one of them is no
// three-byte character. FastJis's loop tests each pair's bytes and entry
// on the way and ran kanji alone 10 % slower than on the AVX2 path, by
// where the link put it; these loads run it about 30 % faster than that
// loop (convert/README.md).
BLOCKS64_TARGET inline bool JisPairsAlone(const uint8_t *q, unsigned count, const uint32_t *table, uint8_t *&out)
{
    const uint32_t *entries = table + 0x8080;  // 7-bit bytes: ORing in 0x8080 is adding it
    uint8_t *o = out;
    // One register for q, so that each load is at a constant offset from
    // it: else GCC keeps 32 indices from p and spills them.
    __asm__("" : "+r"(q));
    uint32_t all = ~0u;
#pragma GCC unroll 32
    for (unsigned i = 0; i < 32; ++i) {
        uint16_t two;
        std::memcpy(&two, q + 2 * i, 2);  // the 32nd in the 66 readable bytes even from q = p + 2
        uint32_t v = entries[two];
        std::memcpy(o + 3 * i, &v, 4);
        all &= i < count ? v : ~0u;
    }
    if (all >> 24 != 3)
        return false;
    out = o + 3 * count;
    return true;
}

// What a block has found in its 64 bytes, before its pairs are looked up:
// the carry it was read after, and the one it leaves when it is taken
// whole, which depends on its bytes alone, not on the entries; so the
// block after it can be read before its lookups (JisToUtf8Blocks192).
enum JisBlockKind {
    JIS_BLOCK_ASCII,  // ASCII alone, stored as it came
    JIS_BLOCK_PAIRS,  // pairs alone (JisPairsAlone)
    JIS_BLOCK_MIXED,  // anything else, packed in 2-byte slots
};

struct JisBlockRead {
    __m512i v, rowLows;
    __m512i leads, trails;  // of the looked-up pairs, compressed
    uint64_t kanjiBits, singles, pairs, rows, looked;
    unsigned take;   // 64, or where the first byte that it leaves is
    unsigned count;  // looked-up pairs
    JisBlockKind kind;
    JisBlockCarry before, after;
};

// The bytes that ASCII mode does not take as they come: high bytes, ESC,
// SO and SI (less the escapes known).
BLOCKS64_TARGET inline uint64_t JisStrayBytes(__m512i v, uint64_t esc, uint64_t high)
{
    return high | esc | InRange64(v, SO, SI);
}

// The block at p, 66 bytes readable, after carry.
BLOCKS64_TARGET inline void ReadJisBlock64(const uint8_t *p, const JisBlockCarry &carry, JisBlockRead &r)
{
    __m512i v = Load64(p);
    uint64_t esc = Equal64(v, ESC), high = _mm512_movepi8_mask(v);
    uint64_t stray = JisStrayBytes(v, esc, high);
    r.v = v;
    r.before = carry;
    r.after = carry;
    r.take = 64;
    if (stray == 0 && !carry.kanji && carry.escapeTail == 0) {
        r.kind = JIS_BLOCK_ASCII;
        return;
    }
    __m512i next = Load64(p + 1), next2 = Load64(p + 2);
    uint64_t toKanji = esc & Equal64(next, '$') & (Equal64(next2, 'B') | Equal64(next2, '@'));
    uint64_t toAscii = esc & Equal64(next, '(') & (Equal64(next2, 'B') | Equal64(next2, 'H'));
    uint64_t escapes = toKanji | toAscii;
    uint64_t inEscape = escapes | escapes << 1 | escapes << 2 | LowBitsBzhi(carry.escapeTail);
    // The mode of each byte: while the escapes alternate, each kanji span
    // runs from an escape into kanji up to the next one out, which a
    // subtraction draws (ESC ( B at bit 9 less ESC $ B at bit 2 is bits
    // 2-8; one more is subtracted when the block starts in kanji, for bits
    // 0 up to the first escape out). A borrow runs only upwards, so the
    // bits below the first escape that does not alternate are right, and
    // that escape itself reads as the wrong mode: bad below, so the block
    // stops before it.
    uint64_t kanjiBits = toAscii - toKanji - (carry.kanji ? 1 : 0);
    uint64_t inKanji = kanjiBits & ~inEscape;
    // The pairs, found whatever the mode and then kept in kanji mode alone:
    // a stretch of bytes 0x21-0x7E outside the escapes has one mode all
    // through, since only an escape changes it. So the block before's mode
    // is not waited for; as one compare masked by inKanji (what the
    // compiler makes of a range ANDed with it) the candidates waited for it.
    uint64_t del = Equal64(v, 0x7F);
    uint64_t graphic = ~(high | del | _mm512_cmple_epu8_mask(v, Splat64(' ')));
    PairBits<uint64_t> b = FindTrails(graphic & ~inEscape, carry.trailFirst);
    b.leads &= kanjiBits;
    b.trails &= kanjiBits;
    uint64_t singles = ~(inEscape | b.leads | b.trails);
    uint64_t kanjiStray = Equal64(v, 0) | del;
    uint64_t bad = (singles & (stray | (inKanji & kanjiStray))) | (escapes & (kanjiBits ^ toKanji)) |
                   (b.leads & ~InRange64(next, 0x21, 0x7E));
    r.after.trailFirst = (b.leads >> 63) != 0;
    // Pairs alone, as in kanji-only text.
    // (Marked unlikely, GCC moved the prose path and lost 3-5 % on prose.)
    if (bad == 0 && escapes == 0 && singles == 0) {
        r.kind = JIS_BLOCK_PAIRS;
        r.after.escapeTail = 0;
        return;
    }
    r.kind = JIS_BLOCK_MIXED;
    r.after.kanji = (kanjiBits >> 63) != 0;
    r.after.escapeTail = static_cast<unsigned>(escapes >> 62 & 1) + 2 * static_cast<unsigned>(escapes >> 63);
    uint64_t within = ~uint64_t(0);
    if (__builtin_expect(bad != 0, 0)) {
        r.take = LowestBit(bad);
        within = LowBitsBzhi(r.take);
    }
    uint64_t pairs = b.leads & within;
    KanaRows k = FindKanaRows<ENCODING_ISO_2022_JP>(v, next);
    r.rowLows = k.lows;
    r.kanjiBits = kanjiBits;
    r.singles = singles;
    r.pairs = pairs;
    r.rows = k.leads & pairs;
    r.looked = pairs & ~r.rows;
    r.count = Popcount(r.looked);
    r.leads = _mm512_maskz_compress_epi8(r.looked, v);
    r.trails = _mm512_maskz_compress_epi8(r.looked, next);
}

// The block that r read at p, written, its looked-up pairs' entries in e
// from entry first on, threes marking those of three-byte characters
// (EntriesOfThreeBytes): returns how many bytes it took (64, fewer when it
// stopped before a character that it leaves; the bytes that the carry says
// were taken when it declined, its bytes being pairs alone of which one is
// no three-byte character), steps out on over what it wrote, up to 160
// bytes, and sets carry to how it left the stream.
BLOCKS64_TARGET inline size_t WriteJisBlock64(const JisBlockRead &r, const PairEntries &e, unsigned first,
                                              uint32_t threes, const uint8_t *p, uint8_t *&out, const uint32_t *table,
                                              JisBlockCarry &carry, bool &stopped, bool &declined)
{
    stopped = false;
    declined = false;
    carry = r.after;
    if (r.kind == JIS_BLOCK_ASCII) {
        Store64(out, r.v);
        out += 64;
        return 64;
    }
    if (r.kind == JIS_BLOCK_PAIRS) {
        // From the first byte after what the carry took (31 pairs after an
        // escape's last two bytes, else 32).
        unsigned skip = (r.before.trailFirst ? 1 : 0) + r.before.escapeTail;
        if (JisPairsAlone(p + skip, skip == 2 ? 31 : 32, table, out))
            return 64;
        carry = r.before;
        declined = true;
        return skip;
    }
    unsigned take = r.take;
    uint64_t within = LowBitsBzhi(take);
    uint64_t pairs = r.pairs, looked = r.looked, rows = r.rows;
    stopped = take < 64;
    if (~threes != 0) {
        uint64_t lead = _pdep_u64(uint64_t(1) << LowestBit(~threes), looked);
        take = LowestBit(lead);
        within = LowBitsBzhi(take);
        pairs &= within;
        looked &= within;
        rows &= within;
        stopped = true;
    }
    if (stopped) {
        // The mode at the character it stopped before: that of the byte
        // before it, whose escape, if any, has been read whole.
        carry.kanji = take == 0 ? r.before.kanji : (r.kanjiBits >> (take - 1) & 1) != 0;
        carry.trailFirst = false;
        carry.escapeTail = 0;
    }
    if (take == 0)
        return 0;
    CharacterBytes c = JisBytesOfCharacters(r.v, looked, rows, r.rowLows, e, first);
    PackUtf8PairSlots(c, (r.singles & within) | pairs, pairs, out);
    return take;
}

// The block that r read at p, looked up by its own gathers and written (as
// WriteJisBlock64).
BLOCKS64_TARGET inline size_t WriteJisBlockAlone(const JisBlockRead &r, const uint8_t *p, uint8_t *&out,
                                                 const uint32_t *table, JisBlockCarry &carry, bool &stopped,
                                                 bool &declined)
{
    PairEntries e = {_mm512_setzero_si512(), _mm512_setzero_si512()};
    uint32_t threes = ~0u;
    if (r.kind == JIS_BLOCK_MIXED) {
        e = GatherPairs(r.leads, r.trails, r.count, table, 0x8080, false);
        threes = EntriesOfThreeBytes(e, r.count);
    }
    return WriteJisBlock64(r, e, 0, threes, p, out, table, carry, stopped, declined);
}

// One block at p, 66 bytes readable (as WriteJisBlock64).
BLOCKS64_TARGET inline size_t JisToUtf8Block64(const uint8_t *p, uint8_t *&out, const uint32_t *table,
                                               JisBlockCarry &carry, bool &stopped, bool &declined)
{
    JisBlockRead r;
    ReadJisBlock64(p, carry, r);
    return WriteJisBlockAlone(r, p, out, table, carry, stopped, declined);
}

// Three blocks at p, 194 bytes readable before end, whose looked-up pairs share two
// gathers when each is taken whole and they look up 32 or fewer: a gather
// costs about 20 cycles of the 70 a block of prose takes, and prose looks
// up about 7.5 pairs a block. Otherwise, or when one of the entries is no
// three-byte character, the first one or two blocks are written alone (the
// rest read again by the next call): returns what they took, as
// WriteJisBlock64.
BLOCKS64_TARGET inline size_t JisToUtf8Blocks192(const uint8_t *p, const uint8_t *end, uint8_t *&out,
                                                 const uint32_t *table, JisBlockCarry &carry, bool &stopped,
                                                 bool &declined)
{
    JisBlockRead r0, r1, r2;
    ReadJisBlock64(p, carry, r0);
    if (r0.kind == JIS_BLOCK_ASCII) {
        // ASCII text: its blocks one after another in this loop alone, which
        // keeps the carry in registers (through the loop of blocks, ASCII
        // ran 8 % slower).
        stopped = false;
        declined = false;
        const uint8_t *q = p;
        __m512i v = r0.v;
        do {
            Store64(out, v);
            out += 64;
            q += 64;
            if (end - q < 66)
                break;
            v = Load64(q);
        } while (JisStrayBytes(v, Equal64(v, ESC), _mm512_movepi8_mask(v)) == 0);
        return static_cast<size_t>(q - p);
    }
    if (r0.kind != JIS_BLOCK_MIXED || r0.take != 64)
        return WriteJisBlockAlone(r0, p, out, table, carry, stopped, declined);
    ReadJisBlock64(p + 64, r0.after, r1);
    if (r1.kind != JIS_BLOCK_MIXED || r1.take != 64)
        return WriteJisBlockAlone(r0, p, out, table, carry, stopped, declined);
    ReadJisBlock64(p + 128, r1.after, r2);
    unsigned upTo1 = r0.count, upTo2 = upTo1 + r1.count, count = upTo2 + r2.count;
    if (r2.kind != JIS_BLOCK_MIXED || r2.take != 64 || count > 32) {
        size_t n = WriteJisBlockAlone(r0, p, out, table, carry, stopped, declined);
        if (stopped || declined)
            return n;
        return n + WriteJisBlockAlone(r1, p + 64, out, table, carry, stopped, declined);
    }
    // The three blocks' pairs one after another: the second's moved up by
    // the first's count, the third's by both.
    const __m512i places = Load64(pointLanes.places);
    __m512i at1 = _mm512_sub_epi8(places, _mm512_set1_epi8(static_cast<char>(upTo1)));
    __m512i at2 = _mm512_sub_epi8(places, _mm512_set1_epi8(static_cast<char>(upTo2)));
    uint64_t from1 = ~LowBitsBzhi(upTo1), from2 = ~LowBitsBzhi(upTo2);
    __m512i leads = _mm512_mask_permutexvar_epi8(r0.leads, from1, at1, r1.leads);
    __m512i trails = _mm512_mask_permutexvar_epi8(r0.trails, from1, at1, r1.trails);
    leads = _mm512_mask_permutexvar_epi8(leads, from2, at2, r2.leads);
    trails = _mm512_mask_permutexvar_epi8(trails, from2, at2, r2.trails);
    PairEntries e = GatherPairs(leads, trails, count, table, 0x8080, true);
    if (EntriesOfThreeBytes(e, count) != ~0u)
        return WriteJisBlockAlone(r0, p, out, table, carry, stopped, declined);
    WriteJisBlock64(r0, e, 0, ~0u, p, out, table, carry, stopped, declined);
    WriteJisBlock64(r1, e, upTo1, ~0u, p + 64, out, table, carry, stopped, declined);
    WriteJisBlock64(r2, e, upTo2, ~0u, p + 128, out, table, carry, stopped, declined);
    return 192;
}
#endif  // CONVERT_BLOCKS64

}  // namespace convert_detail
