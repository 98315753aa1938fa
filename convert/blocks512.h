// Sixty-four bytes at a time, on processors with AVX-512 (BW, VBMI, VBMI2):
// the same blocks as blocks.h, twice as wide, with no loop over events.
//
// AVX-512 compares give bit masks directly and blend by them, and it can
// expand a register into the lanes a mask names and compress it out of them.
// So a block's pieces need no writing one by one: where its output grows (a
// half-width katakana's second byte, an escape) or shrinks (an escape
// dropped), the lanes that the converted bytes go to are worked out with
// bit deposits (PDEP and PEXT) and filled in one instruction. What a block
// takes and what it refuses is exactly what the 32-byte blocks take and
// refuse; see blocks.h for the arithmetic. Not part of the engine's
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks.h"
#include "runs.h"
#include "settings.h"
#include "text.h"

// 64-bit builds only: the bit deposits work on 64-bit registers.
#if CONVERT_BLOCKS && defined(__x86_64__)
#define CONVERT_BLOCKS512 1

#define BLOCKS512_FEATURES "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
// Functions built for AVX-512, to be called only where BlockLevel() is 2.
#define BLOCKS512_TARGET __attribute__((target(BLOCKS512_FEATURES)))
#define BLOCKS512_LOOP __attribute__((target(BLOCKS512_FEATURES), flatten))

namespace convert_detail {

// The full-width pair of each half-width katakana 0xA1-0xDF, by byte - 0xA1:
// the row bytes and the cell bytes as two lanes' tables (pairs.cpp).
struct KanaLanes {
    alignas(64) uint8_t rows[64];
    alignas(64) uint8_t cells[64];
};
extern const KanaLanes kanaLanes;

BLOCKS512_TARGET inline __m512i Load64(const uint8_t *p) { return _mm512_loadu_si512(p); }

BLOCKS512_TARGET inline void Store64(uint8_t *p, __m512i v) { _mm512_storeu_si512(p, v); }

// From memory, as Splat in blocks.h and for the same reason.
BLOCKS512_TARGET inline __m512i Splat64(int b) { return _mm512_load_si512(splats.bytes[b & 0xFF]); }

// Bit i set where byte i, unsigned, lies in lo..hi.
BLOCKS512_TARGET inline uint64_t InRange64(__m512i v, int lo, int hi)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Splat64(lo)), Splat64(hi - lo + 1));
}

BLOCKS512_TARGET inline uint64_t Equal64(__m512i v, int b) { return _mm512_cmpeq_epi8_mask(v, Splat64(b)); }

// The low count bits (count <= 64), without a branch: a branch on the
// lengths of pieces would mispredict.
BLOCKS512_TARGET inline uint64_t LowBits64(unsigned count) { return _bzhi_u64(~uint64_t(0), count); }

// Lanes 32-63 of v in lanes 0-31.
BLOCKS512_TARGET inline __m512i UpperHalf(__m512i v) { return _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0xEE); }

// The bytes of v from lane n on, moved down to lane 0 (n <= 64).
BLOCKS512_TARGET inline __m512i DropLanes(__m512i v, unsigned n)
{
    return _mm512_maskz_compress_epi8(~LowBits64(n), v);
}

inline unsigned Popcount(uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

// As TrailBits for 64 bytes: the trails, and in leads the leads. A lead in
// the last byte has its trail beyond the block.
inline uint64_t Trails64(uint64_t candidates, bool firstIsTrail, uint64_t &leads)
{
    const uint64_t even = 0x5555555555555555ull;
    const uint64_t carried = firstIsTrail ? 1 : 0;
    uint64_t c = candidates & ~carried;
    uint64_t follows = c << 1 | carried;
    uint64_t startsOdd = c & ~even & ~follows;
    uint64_t startedEven = startsOdd + c;  // a carry out of bit 63 would only reach beyond the block
    uint64_t trails = (even ^ (startedEven << 1)) & follows;
    leads = c & ~trails;
    return trails;
}

inline uint64_t PrefixParity64(uint64_t x)
{
    for (unsigned shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

// ---- Growing: a byte after each half-width katakana -----------------------

// A block of 64 converted bytes with a byte to go in after some of them,
// spread over two registers: first the 64 bytes of output, then the rest.
struct Grown {
    __m512i first, second;
    uint64_t kept[2];  // which lanes hold a converted byte (the others an added one)
    unsigned length;   // 64 + the added bytes
};

// Puts after each lane of converted that after names the next of the bytes
// added (in order, from lane 0).
BLOCKS512_TARGET inline Grown Grow(__m512i converted, uint64_t after, __m512i added)
{
    // Half by half, each of the 32 bytes as two bit places, the second kept
    // only where a byte follows: PEXT then packs the kept places, giving
    // which output lane holds a converted byte and which an added one.
    Grown g;
    uint64_t kept[2], more[2];
    unsigned lengths[2];
    for (int h = 0; h < 2; ++h) {
        uint32_t half = static_cast<uint32_t>(after >> (32 * h));
        uint64_t seconds = _pdep_u64(half, 0xAAAAAAAAAAAAAAAAull);
        uint64_t places = seconds | 0x5555555555555555ull;
        kept[h] = _pext_u64(0x5555555555555555ull, places);
        more[h] = _pext_u64(seconds, places);
        lengths[h] = 32 + Popcount(half);
    }
    // Joined: the second half's places start at lengths[0] (32-64); a
    // shift by 64 is split in two.
    unsigned at = lengths[0];
    uint64_t kept0 = kept[0] | kept[1] << (at - 1) << 1;
    uint64_t more0 = more[0] | more[1] << (at - 1) << 1;
    uint64_t kept1 = kept[1] >> (64 - at);
    uint64_t more1 = more[1] >> (64 - at);
    __m512i packed = _mm512_maskz_compress_epi8(after, added);
    g.first = _mm512_mask_expand_epi8(_mm512_maskz_expand_epi8(kept0, converted), more0, packed);
    g.second = _mm512_mask_expand_epi8(_mm512_maskz_expand_epi8(kept1, DropLanes(converted, Popcount(kept0))),
                                       more1, DropLanes(packed, Popcount(more0)));
    g.kept[0] = kept0;
    g.kept[1] = kept1;
    g.length = lengths[0] + lengths[1];
    return g;
}

// ---- Shift_JIS ------------------------------------------------------------

// Half-width katakana, HalfKanaToJis's table looked up lane by lane: the
// first byte of each pair into the kana lanes of firsts, the second into
// the same lanes of seconds.
BLOCKS512_TARGET inline void LookUpKana(__m512i v, uint64_t kana, __m512i &firsts, __m512i &seconds)
{
    __m512i index = _mm512_sub_epi8(v, Splat64(0xA1));
    firsts = _mm512_mask_permutexvar_epi8(firsts, kana, index, Load64(kanaLanes.rows));
    seconds = _mm512_maskz_permutexvar_epi8(~uint64_t(0), index, Load64(kanaLanes.cells));
}

// As ReadSjisBlock (blocks.h), for 64 bytes; reads 65. Towards EUC-JP the
// half-width katakana lanes hold their pair's first byte and kanaCells the
// second; towards JIS they are left to the caller (LookUpKana).
template <bool toEuc>
BLOCKS512_TARGET inline bool ReadSjis64(const uint8_t *in, bool &trailFirst, __m512i &converted,
                                        __m512i &kanaCells, uint64_t &pairs, uint64_t &kana)
{
    __m512i v = Load64(in);
    uint64_t highBytes = _mm512_movepi8_mask(v);
    if (highBytes == 0 && !trailFirst) {
        converted = v;
        kanaCells = _mm512_setzero_si512();
        pairs = kana = 0;
        return true;
    }
    uint64_t leads;
    uint64_t trails = Trails64(InRange64(_mm512_xor_si512(v, Splat64(0x20)), 0xA1, 0xDC), trailFirst, leads);
    bool trailNext = (leads >> 63) != 0;
    uint64_t validTrails = InRange64(v, 0x40, 0xFC) & ~Equal64(v, 0x7F);
    uint64_t singles = ~(leads | trails);
    kana = InRange64(v, 0xA1, 0xDF) & singles;
    // The last lead's trail, beyond the block, must be good too. Tested
    // without a branch of its own: whether the last byte is a lead is as
    // good as random.
    bool badBeyond = trailNext & (sjisPairs.cells[in[64]] > 0xFFFF);
    if ((trails & ~validTrails) != 0 || (singles & highBytes & ~kana) != 0 || badBeyond)
        return false;

    __m512i trail = Load64(in + 1);
    __m512i row = _mm512_add_epi8(_mm512_add_epi8(v, v), Splat64(0x20));
    if (!toEuc)
        row = _mm512_mask_add_epi8(row, _mm512_cmpge_epu8_mask(v, Splat64(0xE0)), row, Splat64(0x80));
    row = _mm512_mask_sub_epi8(row, _mm512_cmplt_epu8_mask(trail, Splat64(0x9F)), row, Splat64(1));
    __m512i cell = _mm512_sub_epi8(v, Splat64(0x1F));
    cell = _mm512_mask_sub_epi8(cell, highBytes, cell, Splat64(1));
    cell = _mm512_mask_sub_epi8(cell, _mm512_cmpge_epu8_mask(v, Splat64(0x9F)), cell, Splat64(0x5E));
    __m512i pairByte = _mm512_mask_blend_epi8(leads, cell, row);
    if (toEuc) {
        // Towards EUC-JP a block's bytes go out the same way (Grow) with
        // katakana or without, so the katakana are looked up in every block:
        // a test would cost more than it saves.
        LookUpKana(v, kana, pairByte, kanaCells);
        pairByte = _mm512_or_si512(pairByte, Splat64(0x80));
        kanaCells = _mm512_or_si512(kanaCells, Splat64(0x80));
    } else {
        // Towards JIS the caller looks them up when it has read the block.
        kanaCells = _mm512_setzero_si512();
    }
    converted = _mm512_mask_blend_epi8(leads | trails | kana, v, pairByte);
    pairs = leads | trails;
    trailFirst = trailNext;
    return true;
}

// As SjisToEucBlock, for 64 bytes; reads 65.
BLOCKS512_TARGET inline size_t SjisToEuc64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &trailFirst)
{
    __m512i converted, cells;
    uint64_t pairs, kana;
    if (!ReadSjis64<true>(in, trailFirst, converted, cells, pairs, kana))
        return 0;
    if (pairs == 0 && kana == 0 && !trailFirst) {
        Store64(out, converted);
        size_t n = 64 + CopyAscii<false>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    Grown g = Grow(converted, kana, cells);
    Store64(out, g.first);
    Store64(out + 64, g.second);
    out += g.length;
    return 64;
}

// The escapes one after another, kanji-in and kanji-out in turn, from
// either, with some over: 64 bytes can be read from any of the first six.
struct EscapeRows {
    alignas(64) uint8_t opening[128];
    alignas(64) uint8_t closing[128];
};

// Read when a chunk starts, as the escapes are read when they are written.
inline EscapeRows MakeEscapeRows()
{
    const uint8_t both[6] = {ESC, 0x24, Settings.kin, ESC, 0x28, Settings.kout};
    EscapeRows rows;
    for (unsigned i = 0; i < 128; ++i) {
        rows.opening[i] = both[i % 6];
        rows.closing[i] = both[(i + 3) % 6];
    }
    return rows;
}

// Writes count (1-32) converted bytes, the first lanes of bytes, with what
// goes in before each: the kanji-in or kanji-out escape where byte i switches
// between a run and single bytes (bit i of inRun set for a byte inside a
// run), or the second byte of a half-width katakana just before it (bit i of
// cellBefore, the next of cells), never both (the caller sees to it). Steps
// out on; inKanji is the writer's state before and after. Escapes
// alternate, so a row of them from the first switch's kind fills the lanes
// left over.
BLOCKS512_TARGET inline void PutWithEscapes(uint8_t *&out, __m512i bytes, __m512i cells, uint32_t inRun,
                                            uint32_t cellBefore, unsigned count, bool &inKanji,
                                            const EscapeRows &rows)
{
    const uint32_t within = static_cast<uint32_t>(LowBits64(count));
    inRun &= within;
    cellBefore &= within;
    uint32_t switches = (inRun ^ (inRun << 1 | (inKanji ? 1u : 0u))) & within;
    const uint8_t *row = inKanji ? rows.closing : rows.opening;  // the first switch leaves the state that stands
    inKanji = (inRun >> (count - 1) & 1) != 0;
    // Each byte as four bit places, the byte in the last: the three before
    // it kept where it switches, the one just before it where a second byte
    // goes in. PEXT packs the kept places into which lanes hold what, 16
    // bytes to a word. The bytes past count come last, written past the end.
    const uint64_t byteFirst = 0x8888888888888888ull;
    uint64_t kept[2], added[2];
    for (int h = 0; h < 2; ++h) {
        uint64_t cellPlaces = _pdep_u64(cellBefore >> (16 * h) & 0xFFFF, 0x4444444444444444ull);
        uint64_t places =
            byteFirst | cellPlaces | _pdep_u64(switches >> (16 * h) & 0xFFFF, 0x1111111111111111ull) * 7;
        kept[h] = _pext_u64(byteFirst, places);
        added[h] = _pext_u64(cellPlaces, places);
    }
    unsigned low = 16 + 3 * Popcount(switches & 0xFFFF) + Popcount(cellBefore & 0xFFFF);  // 16-64
    unsigned length = 32 + 3 * Popcount(switches) + Popcount(cellBefore);
    uint64_t bytesAt = kept[0] | kept[1] << (low - 1) << 1;
    uint64_t cellsAt = added[0] | added[1] << (low - 1) << 1;
    __m512i lanes = _mm512_maskz_expand_epi8(bytesAt, bytes);
    lanes = _mm512_mask_expand_epi8(lanes, cellsAt, cells);
    lanes = _mm512_mask_expand_epi8(lanes, ~(bytesAt | cellsAt), Load64(row));
    Store64(out, lanes);
    if (length > 64) {
        unsigned bytesBefore = Popcount(bytesAt), cellsBefore = Popcount(cellsAt);
        uint64_t bytesRest = kept[1] >> (64 - low);
        uint64_t cellsRest = added[1] >> (64 - low);
        lanes = _mm512_maskz_expand_epi8(bytesRest, DropLanes(bytes, bytesBefore));
        lanes = _mm512_mask_expand_epi8(lanes, cellsRest, DropLanes(cells, cellsBefore));
        lanes = _mm512_mask_expand_epi8(lanes, ~(bytesRest | cellsRest),
                                        Load64(row + (64 - bytesBefore - cellsBefore) % 6));
        Store64(out + 64, lanes);
    }
    out += length - (32 - count);
}

// As SjisToJisBlock, for 64 bytes; reads 65. Without a branch on whether
// the block holds half-width katakana (four blocks in ten do, at random,
// and such a branch cost more than the work it saved).
BLOCKS512_TARGET inline size_t SjisToJis64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &inKanji,
                                           bool &trailFirst, const EscapeRows &rows)
{
    __m512i converted, cells;
    uint64_t pairs, kana;
    if (!ReadSjis64<false>(in, trailFirst, converted, cells, pairs, kana))
        return 0;
    if (pairs == 0 && kana == 0 && !trailFirst && !inKanji) {
        Store64(out, converted);
        size_t n = 64 + CopyAscii<false>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    uint64_t run = pairs | kana;
    uint64_t switches = run ^ (run << 1 | (inKanji ? 1u : 0u));
    LookUpKana(Load64(in), kana, converted, cells);
    if ((kana << 1 & switches) == 0) {
        // Each half-width katakana's second byte goes in before the byte
        // after it, or after the block.
        uint64_t cellBefore = kana << 1;
        PutWithEscapes(out, converted, _mm512_maskz_compress_epi8(kana & 0x7FFFFFFFull, cells),
                       static_cast<uint32_t>(run), static_cast<uint32_t>(cellBefore), 32, inKanji, rows);
        PutWithEscapes(out, UpperHalf(converted), _mm512_maskz_compress_epi8(kana & 0x7FFFFFFF80000000ull, cells),
                       static_cast<uint32_t>(run >> 32), static_cast<uint32_t>(cellBefore >> 32), 32, inKanji,
                       rows);
        // The second byte of a katakana in the last lane.
        *out = static_cast<uint8_t>(_mm_extract_epi8(_mm512_maskz_extracti32x4_epi32(0xF, cells, 3), 15));
        out += kana >> 63;
        return 64;
    }
    // A katakana followed by a single byte, whose escape would have to go in
    // just where the katakana's second byte does (few Japanese texts have
    // them; a text that alternates the two is all of them): first the
    // second bytes go in, then over what that gives the escapes. The run
    // bits of the grown bytes: a converted byte's own, and every added byte
    // is inside a run.
    Grown g = Grow(converted, kana, cells);
    unsigned firstKept = Popcount(g.kept[0]);  // 32 or more
    uint64_t firstRun = _pdep_u64(run, g.kept[0]) | ~g.kept[0];
    uint64_t secondRun = _pdep_u64(run >> (firstKept - 1) >> 1, g.kept[1]) | ~g.kept[1];
    const __m512i none = _mm512_setzero_si512();
    PutWithEscapes(out, g.first, none, static_cast<uint32_t>(firstRun), 0, 32, inKanji, rows);
    PutWithEscapes(out, UpperHalf(g.first), none, static_cast<uint32_t>(firstRun >> 32), 0, 32, inKanji, rows);
    for (unsigned lane = 0; lane < g.length - 64; lane += 32) {
        unsigned count = g.length - 64 - lane < 32 ? g.length - 64 - lane : 32;
        PutWithEscapes(out, DropLanes(g.second, lane), none, static_cast<uint32_t>(secondRun >> lane), 0, count,
                       inKanji, rows);
    }
    return 64;
}

// ---- JIS and EUC-JP -------------------------------------------------------

// As JisEucToSjisBlock, for 64 bytes; reads 66.
BLOCKS512_TARGET inline size_t JisEucToSjis64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &kanjiMode)
{
    __m512i v = Load64(in);
    uint64_t highBytes = _mm512_movepi8_mask(v);
    uint64_t escapes = Equal64(v, ESC);
    if (!kanjiMode && (highBytes | escapes) == 0) {
        Store64(out, v);
        size_t n = 64 + CopyAscii<true>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    uint64_t stops = _mm512_testn_epi8_mask(v, v);  // NUL
    uint64_t kanjiIns = 0, kanjiOuts = 0;
    if (escapes != 0) {
        __m512i second = Load64(in + 1);
        __m512i third = Load64(in + 2);
        uint64_t thirdB = Equal64(third, 0x42);
        kanjiIns = escapes & Equal64(second, 0x24) & (Equal64(third, 0x40) | thirdB);
        kanjiOuts = escapes & Equal64(second, 0x28) & (thirdB | Equal64(third, 0x48) | Equal64(third, 0x4A));
        // An escape that runs past the block stops it too.
        uint64_t whole = (kanjiIns | kanjiOuts) & ~(uint64_t(3) << 62);
        stops |= escapes & ~whole;
        kanjiIns &= whole;
        kanjiOuts &= whole;
    }
    unsigned count = stops != 0 ? static_cast<unsigned>(__builtin_ctzll(stops)) : 64;
    uint64_t known = (kanjiIns | kanjiOuts) & LowBits64(count);
    kanjiIns &= known;
    kanjiOuts &= known;
    uint64_t escapeBytes = known | known << 1 | known << 2;
    uint64_t mode = PrefixParity64(known) ^ (kanjiMode ? ~uint64_t(0) : 0);
    if ((kanjiIns & ~mode) != 0 || (kanjiOuts & mode) != 0)
        return 0;
    uint64_t jis = InRange64(v, 0x21, 0x7E);
    uint64_t euc = InRange64(v, 0xA1, 0xFE);
    uint64_t leads;
    uint64_t seconds = Trails64(((jis & mode) | euc) & ~escapeBytes & LowBits64(count), false, leads);
    if (count == 0)
        return 0;
    count -= static_cast<unsigned>(leads >> (count - 1) & 1);  // its second is the stop, or beyond the block
    if (count == 0)
        return 0;
    seconds &= LowBits64(count);
    leads &= LowBits64(count);
    if ((seconds & ~((jis & jis << 1) | (euc & euc << 1))) != 0)
        return 0;

    __m512i j = _mm512_and_si512(v, Splat64(0x7F));
    __m512i lead = _mm512_add_epi8(_mm512_avg_epu8(j, _mm512_setzero_si512()), Splat64(0x70));
    lead = _mm512_mask_add_epi8(lead, _mm512_cmpgt_epu8_mask(j, Splat64(0x5E)), lead, Splat64(0x40));
    uint64_t oddRow = _mm512_test_epi8_mask(j, Splat64(1)) << 1;  // at the second byte, its row's parity
    __m512i oddTrail = _mm512_add_epi8(j, Splat64(0x1F));
    oddTrail = _mm512_mask_add_epi8(oddTrail, _mm512_cmpgt_epu8_mask(j, Splat64(0x5F)), oddTrail, Splat64(1));
    __m512i trail = _mm512_mask_blend_epi8(oddRow, _mm512_add_epi8(j, Splat64(0x7E)), oddTrail);
    __m512i converted = _mm512_mask_blend_epi8(seconds, v, trail);
    converted = _mm512_mask_blend_epi8(leads, converted, lead);
    kanjiMode = (mode >> (count - 1) & 1) != 0;
    // The escapes' bytes are dropped.
    uint64_t kept = LowBits64(count) & ~escapeBytes;
    Store64(out, _mm512_maskz_compress_epi8(kept, converted));
    out += Popcount(kept);
    return count;
}

}  // namespace convert_detail

#else
#define CONVERT_BLOCKS512 0
#endif  // CONVERT_BLOCKS && __x86_64__

namespace convert_detail {

// ---- Choosing a loop ------------------------------------------------------
//
// A direction's chunk loop is Loop::Run<blocks>, written once for every
// level of blocks; these build it for AVX2 and for AVX-512 and run the
// widest that BlockLevel() allows.

#if CONVERT_BLOCKS
template <typename Loop, typename State>
BLOCKS_LOOP size_t RunWithAvx2(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return Loop::template Run<1>(state, in, length, out);
}
#endif

#if CONVERT_BLOCKS512
template <typename Loop, typename State>
BLOCKS512_LOOP size_t RunWithAvx512(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return Loop::template Run<2>(state, in, length, out);
}
#endif

template <typename Loop, typename State>
inline size_t RunWidest(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
#if CONVERT_BLOCKS
    switch (BlockLevel()) {
#if CONVERT_BLOCKS512
    case 2:
        return RunWithAvx512<Loop>(state, in, length, out);
#endif
    case 1:
        return RunWithAvx2<Loop>(state, in, length, out);
    }
#endif
    return Loop::template Run<0>(state, in, length, out);
}

}  // namespace convert_detail
