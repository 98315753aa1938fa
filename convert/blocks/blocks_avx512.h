// The 64-byte blocks, on processors with AVX-512 BW, VBMI and VBMI2 and with
// BMI2 (PATH_AVX512, paths.h): loading the lanes, converting them and
// writing the result; what they take and refuse is blocks.h's, exactly what
// the 32-byte blocks take and refuse. Not part of the engine's interface.
//
// AVX-512 compares give bit masks directly and blend by them, and it can
// expand a register into the lanes a mask names and compress it out of them.
// So a block's pieces need no writing one by one: where its output grows (a
// half-width katakana's second byte, an escape) or shrinks (an escape
// dropped), the lanes that the converted bytes go to are worked out with
// bit deposits (PDEP and PEXT) and filled in one instruction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/blocks.h"
#include "blocks/blocks_avx2.h"
#include "shared/ascii.h"
#include "shared/tables.h"

// 64-bit builds only: the bit deposits work on 64-bit registers.
#if CONVERT_BLOCKS32 && defined(__x86_64__)
#define CONVERT_BLOCKS64 1

#define BLOCKS64_FEATURES "avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt"
// Functions built for AVX-512, to be called only where ActivePath() is
// PATH_AVX512.
#define BLOCKS64_TARGET __attribute__((target(BLOCKS64_FEATURES)))
#define BLOCKS64_LOOP __attribute__((target(BLOCKS64_FEATURES), flatten))

namespace convert_detail {

// A block is one AVX-512 register; its masks are 64 bits, bit i for byte i.
typedef uint64_t Mask64;

BLOCKS64_TARGET inline __m512i Load64(const uint8_t *p) { return _mm512_loadu_si512(p); }

BLOCKS64_TARGET inline void Store64(uint8_t *p, __m512i v) { _mm512_storeu_si512(p, v); }

// From memory, as Splat32 and for the same reason (shared/tables.h).
BLOCKS64_TARGET inline __m512i Splat64(int b) { return _mm512_load_si512(splats.bytes[b & 0xFF]); }

// The low and the high bytes of the 32 16-bit lanes of v, each to the
// front: byte k is lane k's (the upper half repeats the lower), for the
// blocks to and from UTF-8, whose code points and codes are 16-bit lanes.
struct WordBytes {
    alignas(64) uint8_t lows[64];
    alignas(64) uint8_t highs[64];

    constexpr WordBytes()
        : lows()
        , highs()
    {
        for (unsigned i = 0; i < 64; ++i) {
            lows[i] = static_cast<uint8_t>(2 * (i % 32));
            highs[i] = static_cast<uint8_t>(2 * (i % 32) + 1);
        }
    }
};

constexpr WordBytes wordBytes;

// (Masked: GCC 12 takes the unmasked form's undefined register for an
// uninitialised one.)
BLOCKS64_TARGET inline __m512i LowBytes(__m512i v)
{
    return _mm512_maskz_permutexvar_epi8(~uint64_t(0), Load64(wordBytes.lows), v);
}

BLOCKS64_TARGET inline __m512i HighBytes(__m512i v)
{
    return _mm512_maskz_permutexvar_epi8(~uint64_t(0), Load64(wordBytes.highs), v);
}

// Bit i set where byte i, unsigned, lies in lo..hi.
BLOCKS64_TARGET inline uint64_t InRange64(__m512i v, int lo, int hi)
{
    return _mm512_cmplt_epu8_mask(_mm512_sub_epi8(v, Splat64(lo)), Splat64(hi - lo + 1));
}

BLOCKS64_TARGET inline uint64_t Equal64(__m512i v, int b) { return _mm512_cmpeq_epi8_mask(v, Splat64(b)); }

// LowBits without a branch: a branch on the lengths of pieces would
// mispredict.
BLOCKS64_TARGET inline Mask64 LowBitsBzhi(unsigned count) { return _bzhi_u64(~uint64_t(0), count); }

// Lanes 32-63 of v in lanes 0-31.
BLOCKS64_TARGET inline __m512i UpperHalf(__m512i v) { return _mm512_maskz_shuffle_i64x2(0xFF, v, v, 0xEE); }

// The bytes of v from lane n on, moved down to lane 0 (n <= 64).
BLOCKS64_TARGET inline __m512i DropLanes(__m512i v, unsigned n)
{
    return _mm512_maskz_compress_epi8(~LowBitsBzhi(n), v);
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
BLOCKS64_TARGET inline Grown Grow(__m512i converted, uint64_t after, __m512i added)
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
    g.second = _mm512_mask_expand_epi8(_mm512_maskz_expand_epi8(kept1, DropLanes(converted, Popcount(kept0))), more1,
                                       DropLanes(packed, Popcount(more0)));
    g.kept[0] = kept0;
    g.kept[1] = kept1;
    g.length = lengths[0] + lengths[1];
    return g;
}

// ---- Shift_JIS ------------------------------------------------------------

// Half-width katakana, HalfKanaToJis's table looked up lane by lane: the
// first byte of each pair into the kana lanes of firsts, the second into
// the same lanes of seconds.
BLOCKS64_TARGET inline void LookUpKana(__m512i v, uint64_t kana, __m512i &firsts, __m512i &seconds)
{
    __m512i index = _mm512_sub_epi8(v, Splat64(0xA1));
    firsts = _mm512_mask_permutexvar_epi8(firsts, kana, index, Load64(kanaLanes.rows));
    seconds = _mm512_maskz_permutexvar_epi8(~uint64_t(0), index, Load64(kanaLanes.cells));
}

// As ReadSjisBlock32, for 64 bytes; reads 65. Towards EUC-JP the
// half-width katakana lanes hold their pair's first byte and kanaCells the
// second; towards JIS they are left to the caller (LookUpKana).
template <bool toEuc>
BLOCKS64_TARGET inline bool ReadSjisBlock64(const uint8_t *in, bool &trailFirst, __m512i &converted, __m512i &kanaCells,
                                            SjisBlockBits<Mask64> &bits)
{
    __m512i v = Load64(in);
    Mask64 highBytes = _mm512_movepi8_mask(v);
    if (highBytes == 0 && !trailFirst) {
        converted = v;
        kanaCells = _mm512_setzero_si512();
        bits = {0, 0, 0, false};
        return true;
    }
    SjisLaneBits<Mask64> lanes;
    lanes.high = highBytes;
    lanes.leadBytes = InRange64(_mm512_xor_si512(v, Splat64(0x20)), 0xA1, 0xCF);
    lanes.trailBytes = InRange64(v, 0x40, 0xFC) & ~Equal64(v, 0x7F);
    lanes.kanaBytes = InRange64(v, 0xA1, 0xDF);
    if (!ReadSjisLanes(lanes, trailFirst, in[64], bits))
        return false;
    const Mask64 leads = bits.leads, kana = bits.kana;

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
    converted = _mm512_mask_blend_epi8(leads | bits.trails | kana, v, pairByte);
    trailFirst = bits.trailNext;
    return true;
}

// As SjisToEucBlock32, for 64 bytes; reads 65.
BLOCKS64_TARGET inline size_t SjisToEucBlock64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &trailFirst)
{
    __m512i converted, cells;
    SjisBlockBits<Mask64> bits;
    if (!ReadSjisBlock64<true>(in, trailFirst, converted, cells, bits))
        return 0;
    if ((bits.leads | bits.trails | bits.kana) == 0 && !trailFirst) {
        Store64(out, converted);
        size_t n = 64 + CopyAscii<ASCII_ANY, true>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    if (__builtin_expect(IsPairsAlone(bits), 0)) {
        // Kanji-only text: nothing grows. Unexpected, so that the code for
        // prose stays as it was laid out: without the hint this test cost
        // prose 28-33 %, though it is false in 399 of its 400 blocks.
        Store64(out, converted);
        out += 64;
        return 64;
    }
    Grown g = Grow(converted, bits.kana, cells);
    Store64(out, g.first);
    Store64(out + 64, g.second);
    out += g.length;
    return 64;
}

// The escapes one after another, kanji-in and kanji-out in turn, from
// either, with some over: 64 bytes can be read from any of the first six.
struct EscapeCycles {
    alignas(64) uint8_t opening[128];
    alignas(64) uint8_t closing[128];
};

// Which of the two escapes' six bytes each byte of the cycles is.
struct EscapeCycleLanes {
    alignas(64) uint8_t lanes[256];

    constexpr EscapeCycleLanes()
        : lanes()
    {
        for (unsigned i = 0; i < 128; ++i) {
            lanes[i] = static_cast<uint8_t>(i % 6);
            lanes[128 + i] = static_cast<uint8_t>((i + 3) % 6);
        }
    }
};

constexpr EscapeCycleLanes escapeCycleLanes;

// Made when a chunk starts, from the escapes of the stream's state, by
// permutes: byte by byte the cycles took a tenth of the time of a chunk of
// ASCII towards JIS (convert/README.md).
BLOCKS64_TARGET inline EscapeCycles MakeEscapeCycles(uint8_t kin, uint8_t kout)
{
    const __m512i both = _mm512_zextsi128_si512(_mm_setr_epi8(ESC, 0x24, static_cast<char>(kin), ESC, 0x28,
                                                              static_cast<char>(kout), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EscapeCycles cycles;
    for (unsigned i = 0; i < 4; ++i) {
        // (Masked, as LowBytes.)
        __m512i lanes = _mm512_maskz_permutexvar_epi8(~uint64_t(0), Load64(escapeCycleLanes.lanes + 64 * i), both);
        Store64(i < 2 ? cycles.opening + 64 * i : cycles.closing + 64 * (i - 2), lanes);
    }
    return cycles;
}

// Writes count (1-32) converted bytes, the first lanes of bytes, with what
// goes in before each: the kanji-in or kanji-out escape where byte i switches
// between a run and single bytes (bit i of inRun set for a byte inside a
// run), or the second byte of a half-width katakana just before it (bit i of
// cellBefore, the next of cells), never both (the caller sees to it). Steps
// out on; inKanji is the writer's state before and after. Escapes
// alternate, so a cycle of them from the first switch's kind fills the lanes
// left over.
BLOCKS64_TARGET inline void PutWithEscapes(uint8_t *&out, __m512i bytes, __m512i cells, uint32_t inRun,
                                           uint32_t cellBefore, unsigned count, bool &inKanji,
                                           const EscapeCycles &cycles)
{
    const uint32_t within = static_cast<uint32_t>(LowBitsBzhi(count));
    inRun &= within;
    cellBefore &= within;
    uint32_t switches = RunSwitches(inRun, count, inKanji);
    const uint8_t *cycle = inKanji ? cycles.closing : cycles.opening;  // the first switch leaves the state that stands
    inKanji = EndsInRun(inRun, count);
    // Each byte as four bit places, the byte in the last: the three before
    // it kept where it switches, the one just before it where a second byte
    // goes in. PEXT packs the kept places into which lanes hold what, 16
    // bytes to a word. The bytes past count come last, written past the end.
    const uint64_t byteFirst = 0x8888888888888888ull;
    uint64_t kept[2], added[2];
    for (int h = 0; h < 2; ++h) {
        uint64_t cellPlaces = _pdep_u64(cellBefore >> (16 * h) & 0xFFFF, 0x4444444444444444ull);
        uint64_t places = byteFirst | cellPlaces | _pdep_u64(switches >> (16 * h) & 0xFFFF, 0x1111111111111111ull) * 7;
        kept[h] = _pext_u64(byteFirst, places);
        added[h] = _pext_u64(cellPlaces, places);
    }
    unsigned low = 16 + 3 * Popcount(switches & 0xFFFF) + Popcount(cellBefore & 0xFFFF);  // 16-64
    unsigned length = 32 + 3 * Popcount(switches) + Popcount(cellBefore);
    uint64_t bytesAt = kept[0] | kept[1] << (low - 1) << 1;
    uint64_t cellsAt = added[0] | added[1] << (low - 1) << 1;
    __m512i lanes = _mm512_maskz_expand_epi8(bytesAt, bytes);
    lanes = _mm512_mask_expand_epi8(lanes, cellsAt, cells);
    lanes = _mm512_mask_expand_epi8(lanes, ~(bytesAt | cellsAt), Load64(cycle));
    Store64(out, lanes);
    if (length > 64) {
        unsigned bytesBefore = Popcount(bytesAt), cellsBefore = Popcount(cellsAt);
        uint64_t bytesRest = kept[1] >> (64 - low);
        uint64_t cellsRest = added[1] >> (64 - low);
        lanes = _mm512_maskz_expand_epi8(bytesRest, DropLanes(bytes, bytesBefore));
        lanes = _mm512_mask_expand_epi8(lanes, cellsRest, DropLanes(cells, cellsBefore));
        lanes = _mm512_mask_expand_epi8(lanes, ~(bytesRest | cellsRest),
                                        Load64(cycle + (64 - bytesBefore - cellsBefore) % 6));
        Store64(out + 64, lanes);
    }
    out += length - (32 - count);
}

// As SjisToJisBlock32, for 64 bytes; reads 65. Without a branch on whether
// the block holds half-width katakana (four blocks in ten do, at random,
// and such a branch cost more than the work it saved).
BLOCKS64_TARGET inline size_t SjisToJisBlock64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &inKanji,
                                               bool &trailFirst, const EscapeCycles &cycles)
{
    __m512i converted, cells;
    SjisBlockBits<Mask64> bits;
    if (!ReadSjisBlock64<false>(in, trailFirst, converted, cells, bits))
        return 0;
    const Mask64 kana = bits.kana;
    if ((bits.leads | bits.trails | kana) == 0 && !trailFirst && !inKanji) {
        Store64(out, converted);
        size_t n = 64 + CopyAscii<ASCII_ANY, true>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    if (inKanji && IsPairsAlone(bits)) {
        // Kanji-only text, inside its run: no escape, nothing grows.
        Store64(out, converted);
        out += 64;
        return 64;
    }
    Mask64 run = bits.leads | bits.trails | kana;
    Mask64 switches = RunSwitches(run, 64, inKanji);
    LookUpKana(Load64(in), kana, converted, cells);
    if ((kana << 1 & switches) == 0) {
        // Each half-width katakana's second byte goes in before the byte
        // after it, or after the block.
        uint64_t cellBefore = kana << 1;
        PutWithEscapes(out, converted, _mm512_maskz_compress_epi8(kana & 0x7FFFFFFFull, cells),
                       static_cast<uint32_t>(run), static_cast<uint32_t>(cellBefore), 32, inKanji, cycles);
        PutWithEscapes(out, UpperHalf(converted), _mm512_maskz_compress_epi8(kana & 0x7FFFFFFF80000000ull, cells),
                       static_cast<uint32_t>(run >> 32), static_cast<uint32_t>(cellBefore >> 32), 32, inKanji, cycles);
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
    PutWithEscapes(out, g.first, none, static_cast<uint32_t>(firstRun), 0, 32, inKanji, cycles);
    PutWithEscapes(out, UpperHalf(g.first), none, static_cast<uint32_t>(firstRun >> 32), 0, 32, inKanji, cycles);
    for (unsigned lane = 0; lane < g.length - 64; lane += 32) {
        unsigned count = g.length - 64 - lane < 32 ? g.length - 64 - lane : 32;
        PutWithEscapes(out, DropLanes(g.second, lane), none, static_cast<uint32_t>(secondRun >> lane), 0, count,
                       inKanji, cycles);
    }
    return 64;
}

// ---- JIS and EUC-JP -------------------------------------------------------

// As JisEucToSjisBlock32, for 64 bytes; reads 66, so that an escape in the
// last two bytes is seen whole (and stops the block).
BLOCKS64_TARGET inline size_t JisEucToSjisBlock64(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &kanjiMode)
{
    __m512i v = Load64(in);
    Mask64 highBytes = _mm512_movepi8_mask(v);
    JisEucLaneBits<Mask64> lanes;
    lanes.escapes = Equal64(v, ESC);
    if (!kanjiMode && (highBytes | lanes.escapes) == 0) {
        Store64(out, v);
        size_t n = 64 + CopyAscii<ASCII_TO_ESC, true>(in + 64, end, out + 64);
        out += n;
        return n;
    }
    lanes.nuls = _mm512_testn_epi8_mask(v, v);
    lanes.kanjiIns = lanes.kanjiOuts = 0;
    if (lanes.escapes != 0) {
        __m512i second = Load64(in + 1);
        __m512i third = Load64(in + 2);
        FindKnownEscapes<Mask64>(lanes, {Equal64(second, 0x24), Equal64(second, 0x28), Equal64(third, 0x40),
                                         Equal64(third, 0x42), Equal64(third, 0x48), Equal64(third, 0x4A)});
    }
    lanes.jis = InRange64(v, 0x21, 0x7E);
    lanes.euc = InRange64(v, 0xA1, 0xFE);
    lanes.shifts = InRange64(v, 0x7F, 0xA0);
    lanes.farRows = InRange64(v, 0xF5, 0xFE);
    JisEucBlockBits<Mask64> bits;
    if (!ReadJisEucPairsAlone(lanes, kanjiMode, bits) && !ReadJisEucLanes(lanes, kanjiMode, bits))
        return 0;

    __m512i j = _mm512_and_si512(v, Splat64(0x7F));
    __m512i lead = _mm512_add_epi8(_mm512_avg_epu8(j, _mm512_setzero_si512()), Splat64(0x70));
    lead = _mm512_mask_add_epi8(lead, _mm512_cmpgt_epu8_mask(j, Splat64(0x5E)), lead, Splat64(0x40));
    uint64_t oddRow = _mm512_test_epi8_mask(j, Splat64(1)) << 1;  // at the second byte, its row's parity
    __m512i oddTrail = _mm512_add_epi8(j, Splat64(0x1F));
    oddTrail = _mm512_mask_add_epi8(oddTrail, _mm512_cmpgt_epu8_mask(j, Splat64(0x5F)), oddTrail, Splat64(1));
    __m512i trail = _mm512_mask_blend_epi8(oddRow, _mm512_add_epi8(j, Splat64(0x7E)), oddTrail);
    __m512i converted = _mm512_mask_blend_epi8(bits.seconds, v, trail);
    converted = _mm512_mask_blend_epi8(bits.leads, converted, lead);
    kanjiMode = bits.kanjiMode;
    // The escapes' bytes are dropped.
    Mask64 kept = LowBitsBzhi(bits.count) & ~bits.escapeBytes;
    Store64(out, _mm512_maskz_compress_epi8(kept, converted));
    out += Popcount(kept);
    return bits.count;
}

}  // namespace convert_detail

#else
#define CONVERT_BLOCKS64 0
#endif  // CONVERT_BLOCKS32 && __x86_64__
