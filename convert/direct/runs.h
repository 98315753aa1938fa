// The converters' fast paths: runs of pairs (and of ASCII, shared/ascii.h),
// the bulk of any Japanese text, converted many bytes at a time. Each one converts
// exactly what the plain step would, and stops at the first byte that it is
// not sure of, leaving it to the plain step. Not part of the engine's
// interface.
//
// They may store whole blocks of 16 or 32 bytes, within OVERRUN (shared/chunks.h) past
// what they convert; they never read past the end of their chunk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/ascii.h"
#include "shared/chunks.h"
#include "shared/tables.h"

namespace convert_detail {

#if defined(__SSE2__)

// ---- Sixteen bytes at a time ----------------------------------------------
//
// JisToSjisBlock16 looks at the 16 bytes at in as 8 pairs, converts them all into
// the 16 bytes at out and returns how many bytes, from the first, were pairs
// that it may convert (a multiple of 2; 16 when all were). In a 16-bit lane
// the pair's first byte is the low byte (x86 is little-endian), and the
// arithmetic is JisPairToSjis's formulas, lane by lane. (Shift_JIS runs are
// too short, and too often broken by half-width katakana, for such blocks to
// pay: ConvertRunFromSjis stays with its tables.)

inline __m128i Splat16(int v) { return _mm_set1_epi16(static_cast<short>(v)); }

// Bytes of leading complete pairs, from a mask with bit 2i set where pair i
// is one.
inline unsigned LeadingPairs(unsigned pairMask)
{
    unsigned missing = ~pairMask & 0x5555u;
    return missing == 0 ? 16 : static_cast<unsigned>(__builtin_ctz(missing)) & ~1u;
}

// kanjiMode: JIS pairs count as well as EUC-JP pairs.
inline unsigned JisToSjisBlock16(const uint8_t *in, uint8_t *out, bool kanjiMode)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in));
    // Precondition, byte by byte: 0x21-0x7E once the high bit is cleared;
    // then pair by pair: both bytes from one set, and in single-byte mode
    // that set is EUC-JP.
    __m128i j = _mm_and_si128(v, _mm_set1_epi8(0x7F));
    __m128i offset = _mm_sub_epi8(j, _mm_set1_epi8(0x21));
    __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(0x5D)), offset);
    unsigned ranged = static_cast<unsigned>(_mm_movemask_epi8(inRange));
    // Bit 2i: the first byte's high bit; bit 2i + 1: whether the second's
    // differs from it.
    unsigned sets = static_cast<unsigned>(_mm_movemask_epi8(_mm_xor_si128(v, _mm_slli_epi16(v, 8))));
    // EUC-JP's rows 85-94 (first bytes 0xF5-0xFE) are the plain step's.
    unsigned farRows = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(static_cast<char>(0xF5))), v)));
    unsigned ok = ranged & (ranged >> 1) & ~(sets >> 1) & ~farRows;
    if (!kanjiMode)
        ok &= sets;
    // Lead: (j1 + 0xE1) / 2, or (j1 + 0x161) / 2 from row 0x5F on.
    __m128i j1 = _mm_and_si128(j, Splat16(0xFF));
    __m128i j2 = _mm_srli_epi16(j, 8);
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(j1, Splat16(0x5E)), Splat16(0x80));
    __m128i lead = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(j1, Splat16(0xE1)), upper), 1);
    // Trail: j2 + 0x7E for an even row; for an odd one j2 + 0x1F, one more
    // from cell 0x60 on, which skips 0x7F.
    __m128i odd = _mm_srai_epi16(_mm_slli_epi16(j1, 15), 15);
    __m128i fromCell60 = _mm_cmpgt_epi16(j2, Splat16(0x5F));
    __m128i oddShift = _mm_and_si128(odd, _mm_sub_epi16(Splat16(0x1F - 0x7E), fromCell60));
    __m128i trail = _mm_add_epi16(_mm_add_epi16(j2, Splat16(0x7E)), oddShift);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(lead, _mm_slli_epi16(trail, 8)));
    return LeadingPairs(ok);
}

#endif  // __SSE2__

// ---- Runs -----------------------------------------------------------------

// Converts the run of double-byte characters with valid trails and
// half-width katakana at [at, end), as SjisPairToJis and HalfKanaToJis would,
// each pair ORed with highBits (0x8080 for EUC-JP, 0 for JIS). Returns where
// the run ends: at a byte below 0x80, a bad trail, a stray byte or a lead
// whose trail is beyond end, all of which the caller's plain step reads.
// Works on copies of the cursors, which the compiler keeps in registers.
inline const uint8_t *ConvertRunFromSjis(const uint8_t *at, const uint8_t *end, uint8_t *&out, uint32_t highBits)
{
    const SjisPairTables &t = sjisPairs;
    uint8_t *o = out;
    for (;;) {
        while (end - at >= 2) {
            uint32_t pair = t.rows[at[0]] + t.cells[at[1]];
            if (pair > 0xFFFF)
                break;
            PutPair(o, pair | highBits);
            at += 2;
        }
        if (at == end)
            break;
        uint32_t kana = t.halfKana[at[0]];
        if (kana > 0xFFFF)
            break;
        PutPair(o, kana | highBits);
        at += 1;
    }
    out = o;
    return at;
}

// Converts the run of pairs at [at, end) that the JIS/EUC reader converts in
// its mode, as JisPairToSjis would. Returns where the run ends: at anything
// that is not such a pair.
inline const uint8_t *ConvertRunToSjis(bool kanjiMode, const uint8_t *at, const uint8_t *end, uint8_t *&out)
{
    const JisFirstByte *firsts = jisPairs.firsts[kanjiMode];
    const uint32_t *trails = jisPairs.trails;
    uint8_t *o = out;
    while (end - at >= 2) {
        const JisFirstByte &first = firsts[at[0]];
        uint32_t pair = first.lead + trails[first.quarter + at[1]];
        if (pair > 0xFFFF)
            break;
        PutPair(o, pair);
        at += 2;
#if defined(__SSE2__)
        // After one pair, the rest of the run 16 bytes at a time.
        while (end - at >= 16) {
            unsigned n = JisToSjisBlock16(at, o, kanjiMode);
            at += n;
            o += n;
            if (n < 16)
                break;
        }
#endif
    }
    out = o;
    return at;
}

}  // namespace convert_detail
