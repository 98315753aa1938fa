// The 64-byte blocks from UTF-8 to Shift_JIS, EUC-JP and ISO-2022-JP on
// PATH_AVX512: one AVX-512 register. utf8/from_utf8.cpp's loop calls them
// through PathBlocks with its own table of codes; not part of the engine's
// interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/blocks_avx512.h"
#include "blocks/from_utf8_avx2.h"
#include "shared/ascii.h"
#include "utf8/unicode_stream.h"

namespace convert_detail {

#if CONVERT_BLOCKS64

// ---- 64-byte blocks (PATH_AVX512) -------------------------------------------
//
// The AVX2 block (from_utf8_avx2.h) finds its characters by masks too, but
// then walks its leads one by one, a lookup in the table and a store into a
// copy of the block for each, and reads the copy back, which waits for those
// stores to retire (and the next blocks with it). Here nothing is walked and
// nothing read back: every lane's code point is worked out at once (the
// lead's four bits, the first continuation's six, the second's six), the
// code points of the leads that the block takes are compressed to the front
// (21 at most), their codes looked up (always 21 lookups, put together in
// registers), each code's first and second byte are expanded back over the
// lead and its first continuation, and one byte compress drops the second
// continuations (and, for a Shift_JIS half-width katakana, whose code is one
// byte, the first too). So for "a", 亜 (E4 BA 9C, Shift_JIS 88 9F), "b" the
// lanes 61 E4 BA 9C 62 become 61 88 9F 9C 62, and the keep mask 11011 gives
// 61 88 9F 62.
//
// What the block takes and leaves is the AVX2 block's (TakeOfBlock): ASCII
// and three-byte sequences whose code is in the table; it stops before the
// first character of anything else (another length of sequence, a stray
// byte, a code point with no short form), which the loop and the step take.
// So every mapping is the table's and the step's.

// The byte permute of a block's code points, 16 bits a lane: the low bytes
// compressed in one register and the high bytes compressed in another side
// by side, lane k code point k.
struct CodeLanes {
    alignas(64) uint8_t points[64];

    constexpr CodeLanes()
        : points()
    {
        for (unsigned i = 0; i < 64; ++i)
            points[i] = static_cast<uint8_t>(i % 2 == 0 ? i / 2 : 64 + i / 2);
    }
};

constexpr CodeLanes codeLanes;

// A block takes 21 three-byte characters at most.
const unsigned MOST_POINTS = 21;

// What a block found in its bytes, and the codes of the characters it
// takes: the same for every writer.
struct FoundCodes64 {
    __m512i got;     // the codes, 16 bits a lane, in the order of the leads taken
    uint64_t taken;  // the leads taken
    uint64_t none;   // the lanes of got whose code is 0, among those of taken
    uint64_t kana;   // the lanes that lead a half-width katakana (Shift_JIS only)
    uint64_t high;   // the bytes from 0x80 on
    unsigned take;   // the bytes taken, as the masks alone say
};

// The characters of the block v at p (96 bytes readable) and their codes;
// high: its bytes from 0x80 on; doubtful: those that the writer leaves to
// the step besides. singles: the table holds one-byte codes (kana).
template <bool singles>
BLOCKS64_TARGET inline FoundCodes64 FindCodes64(__m512i v, const uint8_t *p, uint64_t high, uint64_t doubtful,
                                                const uint16_t *codes, bool &stopped)
{
    FoundCodes64 f;
    f.high = high;
    // 0x80-0xBF are the signed bytes below -64.
    uint64_t conts = _mm512_cmplt_epi8_mask(v, Splat64(0xC0));
    uint64_t leads = _mm512_cmpeq_epi8_mask(_mm512_and_si512(v, Splat64(0xF0)), Splat64(0xE0));
    f.take = TakeOfBlock({high, leads, conts, (high & ~conts & ~leads) | doubtful}, f.taken, stopped);

    // Every lane's code point, its high byte and its low byte (16-bit
    // shifts: the masks drop what crosses bytes), those of the leads taken
    // compressed to the front.
    __m512i first = Load64(p + 1), second = Load64(p + 2);
    __m512i pointHigh = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v, 4), Splat64(0xF0)),
                                        _mm512_and_si512(_mm512_srli_epi16(first, 2), Splat64(0x0F)));
    __m512i pointLow = _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(first, 6), Splat64(0xC0)),
                                       _mm512_and_si512(second, Splat64(0x3F)));
    __m512i highs = _mm512_maskz_compress_epi8(f.taken, pointHigh);
    __m512i lows = _mm512_maskz_compress_epi8(f.taken, pointLow);
    uint64_t counted = LowBitsBzhi(Popcount(f.taken));

    // The codes looked up one by one, always for as many leads as a block
    // can hold (21; those past the leads look up code point 0, whose code is
    // 0), each load inserted straight into its lane of one of three 128-bit
    // registers, and the registers put together: gathers ran a fifth slower
    // here (convert/README.md), a loop bound by the count of leads
    // mispredicts its end, and a register loaded from the lookups' own
    // stores waits for them to retire, so the next blocks cannot start.
    // Inserting each code took a third fewer instructions than joining four
    // in a 64-bit register first, and ran 15-20 % faster. (Zero-extended and
    // masked forms: GCC 12 takes the others' undefined registers for
    // uninitialised ones.)
    alignas(64) uint16_t points[32];
    Store64(reinterpret_cast<uint8_t *>(points), _mm512_permutex2var_epi8(lows, Load64(codeLanes.points), highs));
    __m128i eights[3];
    for (unsigned r = 0; r < 3; ++r) {
        const uint16_t *at = points + 8 * r;
        __m128i x = _mm_cvtsi32_si128(codes[at[0]]);
        x = _mm_insert_epi16(x, codes[at[1]], 1);
        x = _mm_insert_epi16(x, codes[at[2]], 2);
        x = _mm_insert_epi16(x, codes[at[3]], 3);
        x = _mm_insert_epi16(x, codes[at[4]], 4);
        if (8 * r + 5 < MOST_POINTS) {
            x = _mm_insert_epi16(x, codes[at[5]], 5);
            x = _mm_insert_epi16(x, codes[at[6]], 6);
            x = _mm_insert_epi16(x, codes[at[7]], 7);
        }
        eights[r] = x;
    }
    static_assert(MOST_POINTS == 8 + 8 + 5, "the codes fill two registers of eight and five lanes of a third");
    __m256i sixteen = _mm256_inserti128_si256(_mm256_zextsi128_si256(eights[0]), eights[1], 1);
    f.got =
        _mm512_or_si512(_mm512_maskz_broadcast_i64x4(0x0F, sixteen), _mm512_maskz_broadcast_i32x4(0x0F00, eights[2]));
    f.none = _mm512_testn_epi16_mask(f.got, f.got) & counted;
    f.kana = singles ? _mm512_cmpeq_epi8_mask(pointHigh, Splat64(0xFF)) & InRange64(pointLow, 0x61, 0x9F) : 0;
    return f;
}

// Writes what a block took with put(take) and returns take: up to its
// first code of 0 (no short form, overlong, a surrogate), which ends the
// block before that character. Rare, and a branch: the next block's place
// then waits on the masks alone, not on the lookups.
template <class Put>
BLOCKS64_TARGET inline size_t PutFound64(const FoundCodes64 &f, bool &stopped, Put put)
{
    if (__builtin_expect(f.none != 0, 0)) {
        unsigned take = LowestBit(_pdep_u64(uint64_t(1) << LowestBit(f.none), f.taken));
        stopped = true;
        put(take);  // the leads from take on are not kept
        return take;
    }
    put(f.take);
    return f.take;
}

// The block's bytes v with each code of got (16 bits a lane, in the order
// of the leads taken) over its lead and first continuation.
BLOCKS64_TARGET inline __m512i WithCodes64(__m512i v, __m512i got, uint64_t taken)
{
    // A code's first byte is its low one.
    __m512i bytes = _mm512_mask_expand_epi8(v, taken, LowBytes(got));
    return _mm512_mask_expand_epi8(bytes, taken << 1, HighBytes(got));
}

// The lanes of a block's first take bytes that go out, its codes written
// in: the second continuations dropped, and the first too where a code is
// one byte (kana: the Shift_JIS half-width katakana).
BLOCKS64_TARGET inline uint64_t KeptLanes64(uint64_t taken, unsigned take, uint64_t kana)
{
    return LowBitsBzhi(take) & ~(taken << 2) & ~((kana & taken) << 1);
}

// UTF-8 to Shift_JIS or EUC-JP, one block at p with 96 bytes readable
// before end, as FromUtf8Block (the same contract: returns how many bytes
// it took, 0 when its first character is one it is not sure of; out steps
// over what it wrote, and stores up to 64 bytes past it; stopped says
// whether it ended before such a character).
template <class W>
BLOCKS64_TARGET inline size_t FromUtf8Block64(const uint8_t *p, const uint8_t *end, uint8_t *&out,
                                              const uint16_t *codes, bool &stopped)
{
    static_assert(!W::jis, "towards ISO-2022-JP, Utf8ToJisBlock64 writes the escapes");
    __m512i v = Load64(p);
    uint64_t high = _mm512_movepi8_mask(v);
    if (high == 0) {
        // ASCII, as between the paragraphs of a mail.
        stopped = false;
        Store64(out, v);
        size_t n = 64 + CopyAscii<ASCII_ANY, true>(p + 64, end, out + 64);
        out += n;
        return n;
    }
    FoundCodes64 f = FindCodes64<W::singles>(v, p, high, 0, codes, stopped);
    return PutFound64(f, stopped, [&](unsigned take) BLOCKS64_TARGET {
        uint64_t keep = KeptLanes64(f.taken, take, f.kana);
        Store64(out, _mm512_maskz_compress_epi8(keep, WithCodes64(v, f.got, f.taken)));
        out += Popcount(keep);
    });
}

// ---- Towards ISO-2022-JP ----------------------------------------------------
//
// The same characters and codes, and then the writer's escapes in between:
// a kanji run opens (ESC $ kin) before a pair that follows ASCII or starts
// the block outside a run, and closes (ESC ( kout) before ASCII that follows
// a pair, exactly as JisWriter's Open and CloseRun do one character at a
// time. Besides what the other writers leave, the block leaves ESC, SO and
// SI to the step (JisWriter has no form for them), and 0x5C and 0x7E where
// JIS X 0201 Roman is or may come in force (kout 'J'), whose ASCII form
// needs ESC ( B there.
//
// Where every output byte goes is worked out from the masks alone: the
// bytes that go out (ASCII and the pairs' bytes) packed in input order, the
// codes' bytes expanded into the pairs' (got holds them in the order the
// pairs' bytes go out), and then each packed byte spread over four lanes,
// the escape that would come before it in the three lanes in front (ESC $
// kin before a pair's byte, ESC ( kout before ASCII), 16 packed bytes to a
// register; one compress a register keeps the byte, and the escape where the
// byte switches (PutWithEscapes's four bit places, as bytes). So for "a",
// 亜 (E4 BA 9C, JIS 30 21) from ASCII, the packed bytes 61 30 21 switch at
// 1, and go out as 61 1B 24 42 30 21.
//
// The writer's set in force (s.mode, kin and kout) stays in registers while
// the blocks run one after another: read from the stream after each block,
// it waited for the block's stores, any of which might have been to it.

// The writer's set between blocks, and its escapes, held by the loop of
// blocks.
struct JisRun {
    uint8_t mode, kin, kout;
    __m512i opens, closes;  // ESC $ kin and ESC ( kout in every four lanes
};

// The writer's set after a block's packed bytes (count of them, bit i of
// pairBytes set where byte i is a pair's), from inKanji before them.
// Selected, not branched on: whether a block of prose ends in a run is as
// good as random (JIS_KANJI has every bit of the others set, so an OR puts
// it in).
inline void SetJisMode(JisRun &run, uint64_t pairBytes, unsigned count, bool inKanji)
{
    static_assert(JIS_ASCII == 0 && JIS_ROMAN == 1 && JIS_KANJI == 3, "the sets as bits");
    unsigned closed = run.kout == 'J' ? JIS_ROMAN : JIS_ASCII;
    unsigned ran = 0u - static_cast<unsigned>(inKanji || pairBytes != 0);  // all ones where a run closed
    unsigned ends = 0u - static_cast<unsigned>(pairBytes >> (count - 1) & 1);
    run.mode = static_cast<uint8_t>(((run.mode ^ ((run.mode ^ closed) & ran)) | (JIS_KANJI & ends)));
}

// Output lanes of a quarter of the packed bytes: lane 4i + 3 takes packed
// byte 16q + i, the lanes before it an escape's three bytes; kinds says
// which class keeps each lane (a byte that goes out, an escape where its
// byte switches).
struct QuarterLanes {
    alignas(64) uint8_t spread[4][64];
    alignas(64) uint8_t kinds[64];

    constexpr QuarterLanes()
        : spread()
        , kinds()
    {
        for (unsigned q = 0; q < 4; ++q)
            for (unsigned i = 0; i < 64; ++i)
                spread[q][i] = static_cast<uint8_t>(16 * q + i / 4);
        for (unsigned i = 0; i < 64; ++i)
            kinds[i] = i % 4 == 3 ? 0x80 : 0x40;
    }
};

constexpr QuarterLanes quarterLanes;

// Puts the block's first take bytes (at least one) out with their escapes,
// its codes in f, v its bytes; the writer's set in run before and after.
// Stores up to 256 bytes past out (the four registers of a text that
// switches at every character), so no text needs the AVX2 block.
//
// Always four registers, whatever the count: a loop bound by it would
// mispredict its end, and the places of the bit-place design (a PEXT and
// joins per 16 bytes, blends, a second register by a branch) cost more than
// the compresses (convert/README.md).
BLOCKS64_TARGET inline void PutRuns64(JisRun &run, __m512i v, const FoundCodes64 &f, unsigned take, uint8_t *&out)
{
    const uint64_t keep = KeptLanes64(f.taken, take, 0);
    const unsigned count = Popcount(keep);
    const uint64_t pairBytes = _pext_u64(f.taken | f.taken << 1, keep);  // bit i: packed byte i is a pair's
    const bool inKanji = run.mode == JIS_KANJI;
    const uint64_t switches = (pairBytes ^ (pairBytes << 1 | (inKanji ? 1 : 0))) & LowBitsBzhi(count);
    // The ASCII and the pairs' first and second bytes, packed in input
    // order, the codes in the pairs' bytes.
    const __m512i bytes = _mm512_mask_expand_epi8(_mm512_maskz_compress_epi8(keep, v), pairBytes, f.got);
    if (switches == 0) {
        // Kanji alone, or ASCII alone, in the run that stands.
        Store64(out, bytes);
        out += count;
        SetJisMode(run, pairBytes, count, inKanji);
        return;
    }
    // Each packed byte's classes, spread over its four lanes with it (0x80
    // where it goes out, 0x40 where it switches, 0x20 where it is a pair's),
    // so that one test a kind gives a register's masks: made by PDEP, two
    // multiplies and moves into mask registers, the same masks left prose at
    // 3.1 GB/s, and at 3.9 this way.
    __m512i classes = _mm512_maskz_mov_epi8(LowBitsBzhi(count), Splat64(0x80));
    classes = _mm512_mask_mov_epi8(classes, switches, _mm512_or_si512(classes, Splat64(0x40)));
    classes = _mm512_mask_mov_epi8(classes, pairBytes, _mm512_or_si512(classes, Splat64(0x20)));
    const __m512i kinds = Load64(quarterLanes.kinds);
    uint8_t *o = out;
    for (unsigned q = 0; q < 4; ++q) {
        const __m512i spread = Load64(quarterLanes.spread[q]);
        __m512i c = _mm512_maskz_permutexvar_epi8(~uint64_t(0), spread, classes);
        uint64_t kept = _mm512_test_epi8_mask(c, kinds);
        __m512i lanes = _mm512_mask_blend_epi8(_mm512_test_epi8_mask(c, Splat64(0x20)), run.closes, run.opens);
        lanes = _mm512_mask_permutexvar_epi8(lanes, 0x8888888888888888ull, spread, bytes);
        Store64(o, _mm512_maskz_compress_epi8(kept, lanes));
        o += Popcount(kept);
    }
    out = o;
    SetJisMode(run, pairBytes, count, inKanji);
}

// UTF-8 to ISO-2022-JP, one block, the writer's set in run, as
// FromUtf8Block64; stores up to 256 bytes past out.
template <class W>
BLOCKS64_TARGET inline size_t Utf8ToJisBlock64(JisRun &run, const uint8_t *p, const uint8_t *end, uint8_t *&out,
                                               const uint16_t *codes, bool &stopped)
{
    static_assert(W::jis && !W::singles, "the codes towards ISO-2022-JP are all pairs");
    // ESC, SO and SI, and in Roman or where it may come in 0x5C and 0x7E.
    const bool roman = run.mode == JIS_ROMAN || run.kout == 'J';
    auto controlsOf = [roman](__m512i w) BLOCKS64_TARGET {
        uint64_t c = InRange64(w, SO, SI) | Equal64(w, ESC);
        return roman ? c | Equal64(w, 0x5C) | Equal64(w, 0x7E) : c;
    };
    __m512i v = Load64(p);
    uint64_t high = _mm512_movepi8_mask(v);
    uint64_t controls = controlsOf(v);
    if ((high | controls) == 0) {
        // ASCII: the run closed first, and the rest of a long run copied 64
        // bytes at a time (CopyAscii's 16 ran from 30 to 40 GB/s with the
        // code around it).
        stopped = false;
        if (run.mode == JIS_KANJI) {
            W::Escape(out, '(', run.kout);
            run.mode = run.kout == 'J' ? JIS_ROMAN : JIS_ASCII;
        }
        Store64(out, v);
        size_t n = 64;
        while (static_cast<size_t>(end - p) - n >= 64) {
            __m512i w = Load64(p + n);
            if ((_mm512_movepi8_mask(w) | controlsOf(w)) != 0)
                break;
            Store64(out + n, w);
            n += 64;
        }
        out += n;
        return n;
    }
    FoundCodes64 f = FindCodes64<false>(v, p, high, controls, codes, stopped);
    return PutFound64(f, stopped, [&](unsigned take) BLOCKS64_TARGET {
        if (take != 0)
            PutRuns64(run, v, f, take, out);
    });
}

// Blocks towards ISO-2022-JP one after another, from p (96 bytes readable),
// while each takes its whole text and the next may start one; returns the
// bytes taken, as one block does, and stopped as the last block says. The
// set stays in run, out of the stream, until the last.
template <class W>
BLOCKS64_TARGET inline size_t Utf8ToJisBlocks64(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&out,
                                                const uint16_t *codes, bool &stopped)
{
    JisRun run = {s.mode, s.kin, s.kout, _mm512_set1_epi32(ESC | 0x24 << 8 | s.kin << 16),
                  _mm512_set1_epi32(ESC | 0x28 << 8 | s.kout << 16)};
    uint8_t *o = out;
    const uint8_t *q = p;
    for (;;) {
        size_t n = Utf8ToJisBlock64<W>(run, q, end, o, codes, stopped);
        q += n;
        if (n == 0 || stopped || end - q < 96 || !MayStartFromUtf8Block(*q))
            break;
    }
    s.mode = run.mode;
    out = o;
    return static_cast<size_t>(q - p);
}

#endif  // CONVERT_BLOCKS64

}  // namespace convert_detail
