// The 32-byte blocks, on processors with AVX2 (PATH_AVX2, paths.h): loading
// the lanes, converting them and writing the result; what they take and
// refuse is blocks.h's. Not part of the engine's interface.
//
// The functions here are compiled for AVX2 whatever the build's target. Each
// direction's chunk loop is built once per path (path_loops.h), and the one
// with these runs only where ActivePath() allows AVX2; so the engine still
// runs on any x86 processor. Blocks store whole 32-byte pieces, within
// OVERRUN (shared/chunks.h) past what they write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "blocks/blocks.h"
#include "shared/ascii.h"
#include "shared/tables.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CONVERT_BLOCKS32 1
#include <immintrin.h>
// A function built for AVX2, to be called only where ActivePath() is
// PATH_AVX2 or better.
#define BLOCKS32_TARGET __attribute__((target("avx2")))
// A converter's loop built for AVX2, its helpers inlined into it so that they
// are built for AVX2 too.
#define BLOCKS32_LOOP __attribute__((target("avx2"), flatten))
#else
#define CONVERT_BLOCKS32 0
#endif

#if CONVERT_BLOCKS32

namespace convert_detail {

// ---- Lanes ----------------------------------------------------------------
//
// A block is one AVX2 register; its masks are 32 bits, bit i for byte i.
typedef uint32_t Mask32;

BLOCKS32_TARGET inline __m256i Splat32(int b)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(splats.bytes[b & 0xFF]));
}

BLOCKS32_TARGET inline __m256i Load32(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

BLOCKS32_TARGET inline void Store32(uint8_t *p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v); }

// Bit i set where lane i's high bit is.
BLOCKS32_TARGET inline Mask32 MaskOf32(__m256i lanes) { return static_cast<Mask32>(_mm256_movemask_epi8(lanes)); }

// 0xFF in the lanes whose byte, unsigned, lies in lo..hi.
BLOCKS32_TARGET inline __m256i InRange32(__m256i v, int lo, int hi)
{
    __m256i offset = _mm256_sub_epi8(v, Splat32(lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, Splat32(hi - lo)), offset);
}

BLOCKS32_TARGET inline __m256i Equal32(__m256i v, int b) { return _mm256_cmpeq_epi8(v, Splat32(b)); }

// 0xFF in the lanes whose byte, unsigned, is b or more.
BLOCKS32_TARGET inline __m256i AtLeast32(__m256i v, int b)
{
    return _mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat32(b)), v);
}

// A mask back to lanes: 0xFF in lane i where bit i is set.
BLOCKS32_TARGET inline __m256i Lanes32(Mask32 bits)
{
    // Each lane gets the mask byte that holds its bit, then tests the bit.
    __m256i x = _mm256_set1_epi32(static_cast<int>(bits));
    const __m256i whichByte = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,  //
                                               2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    x = _mm256_shuffle_epi8(x, whichByte);
    return _mm256_cmpeq_epi8(_mm256_and_si256(x, bit), bit);
}

// Lane i gets byte i + 1 of the block, the last lane 0.
BLOCKS32_TARGET inline __m256i NextBytes32(__m256i v)
{
    __m256i upperThenZero = _mm256_permute2x128_si256(v, v, 0x81);
    return _mm256_alignr_epi8(upperThenZero, v, 1);
}

// Lane i gets byte i - 1 of the block, the first lane 0.
BLOCKS32_TARGET inline __m256i PreviousBytes32(__m256i v)
{
    __m256i zeroThenLower = _mm256_permute2x128_si256(v, v, 0x08);
    return _mm256_alignr_epi8(v, zeroThenLower, 15);
}

// Lanes of a where mask is set, of b elsewhere.
BLOCKS32_TARGET inline __m256i Select32(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// ---- Writing a block in pieces --------------------------------------------
//
// A block's converted bytes go to a scratch copy, from which each piece
// between two events is written with one 32-byte store, the next piece or
// event overwriting what it wrote too much. The upper half of the scratch is
// cleared so that those extra bytes are never undefined.
struct Scratch32 {
    alignas(32) uint8_t bytes[64];
};

BLOCKS32_TARGET inline void PrepareScratch(Scratch32 &s, __m256i converted)
{
    Store32(s.bytes, converted);
    Store32(s.bytes + 32, _mm256_setzero_si256());
}

// Writes the converted bytes from..to (to - from <= 32) and steps on.
BLOCKS32_TARGET inline void PutPiece(uint8_t *&out, const Scratch32 &s, unsigned from, unsigned to)
{
    Store32(out, Load32(s.bytes + from));
    out += to - from;
}

// A whole block of converted bytes, its length unchanged: returns 32.
BLOCKS32_TARGET inline size_t PutBlock32(uint8_t *&out, __m256i converted)
{
    Store32(out, converted);
    out += 32;
    return 32;
}

// A block of ASCII, converted (that is, as it was), and the rest of its run:
// long runs of it go as fast as CopyAscii takes them. Returns how many bytes
// it wrote to out, which it steps on.
BLOCKS32_TARGET inline size_t CopyAsciiBlock32(const uint8_t *in, const uint8_t *end, uint8_t *&out, __m256i converted)
{
    Store32(out, converted);
    size_t n = 32 + CopyAscii<ASCII_ANY, true>(in + 32, end, out + 32);
    out += n;
    return n;
}

// ---- Shift_JIS ------------------------------------------------------------

// Reads the 32 bytes at in (and the byte after them, the trail when the
// last is a lead) and gives them converted: each pair as SjisPairToJis gives
// it, with 0x80 ORed into both bytes when toEuc is set, and every other byte
// as it is (a half-width katakana's lane too: its pair is the caller's
// event). trailFirst says that the first byte is a trail, and is left saying
// whether the next block's is. Refuses (false, trailFirst untouched) what
// ReadSjisLanes refuses. Reads 33 bytes.
template <bool toEuc>
BLOCKS32_TARGET inline bool ReadSjisBlock32(const uint8_t *in, bool &trailFirst, __m256i &converted,
                                            SjisBlockBits<Mask32> &bits)
{
    __m256i v = Load32(in);
    Mask32 highBytes = MaskOf32(v);
    if (highBytes == 0 && !trailFirst) {
        // ASCII only, as between the paragraphs of a mail.
        converted = v;
        bits = {0, 0, 0, false};
        return true;
    }
    SjisLaneBits<Mask32> lanes;
    lanes.high = highBytes;
    // The lead ranges 0x81-0x9F and 0xE0-0xEF meet once bit 5 is flipped;
    // leads past row 94 (0xF0-0xFC) are left to the plain step.
    lanes.leadBytes = MaskOf32(InRange32(_mm256_xor_si256(v, Splat32(0x20)), 0xA1, 0xCF));
    lanes.trailBytes = MaskOf32(_mm256_andnot_si256(Equal32(v, 0x7F), InRange32(v, 0x40, 0xFC)));
    lanes.kanaBytes = MaskOf32(InRange32(v, 0xA1, 0xDF));
    if (!ReadSjisLanes(lanes, trailFirst, in[32], bits))
        return false;

    __m256i leadLanes = Lanes32(bits.leads);
    __m256i trailLanes = Lanes32(bits.trails);
    __m256i trail = Load32(in + 1);  // in a lead's lane, its trail
    // Row: 2 * s1 - 0xE0, or - 0x160 from lead 0xE0 on, less one for a trail
    // of the odd row. Modulo 256 that is 2 * s1 + 0x20, + 0x80 from lead 0xE0
    // on (which an EUC-JP byte's high bit hides), - 1.
    __m256i row = _mm256_add_epi8(_mm256_add_epi8(v, v), Splat32(0x20));
    if (!toEuc)
        row = _mm256_add_epi8(row, _mm256_and_si256(AtLeast32(v, 0xE0), Splat32(0x80)));
    row = _mm256_add_epi8(row, _mm256_cmpeq_epi8(_mm256_min_epu8(trail, Splat32(0x9E)), trail));  // -1 below 0x9F
    // Cell: s2 - 0x1F, one less from 0x80 on (0x7F is no trail), and 0x5E
    // less again from 0x9F on, the even row. In a trail's lane s2 is its
    // own byte.
    __m256i from80 = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);  // -1
    __m256i from9F = _mm256_and_si256(AtLeast32(v, 0x9F), Splat32(0x5E));
    __m256i cell = _mm256_sub_epi8(_mm256_add_epi8(_mm256_sub_epi8(v, Splat32(0x1F)), from80), from9F);
    __m256i pairByte = Select32(leadLanes, row, cell);
    if (toEuc)
        pairByte = _mm256_or_si256(pairByte, Splat32(0x80));
    converted = Select32(_mm256_or_si256(leadLanes, trailLanes), pairByte, v);
    trailFirst = bits.trailNext;
    return true;
}

// Shift_JIS to EUC-JP, one block at in, before end: returns how many bytes
// it converted into out, which it steps on, or 0 when it refuses the block
// (and writes nothing). That is 32, or more when the block is ASCII: the rest
// of such a run is copied with it. trailFirst as for ReadSjisBlock32.
BLOCKS32_TARGET inline size_t SjisToEucBlock32(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &trailFirst)
{
    __m256i converted;
    SjisBlockBits<Mask32> bits;
    if (!ReadSjisBlock32<true>(in, trailFirst, converted, bits))
        return 0;
    Mask32 pairs = bits.leads | bits.trails;
    if (pairs == 0 && bits.kana == 0 && !trailFirst)
        return CopyAsciiBlock32(in, end, out, converted);
    if (bits.kana == 0)
        return PutBlock32(out, converted);
    // Each half-width katakana takes two bytes where it had one.
    Scratch32 s;
    PrepareScratch(s, converted);
    uint8_t *o = out;
    unsigned from = 0;
    for (Mask32 events = bits.kana; events != 0; events &= events - 1) {
        unsigned at = LowestBit(events);
        PutPiece(o, s, from, at);
        PutPair(o, sjisPairs.halfKana[in[at]] | 0x8080);
        from = at + 1;
    }
    PutPiece(o, s, from, 32);
    out = o;
    return 32;
}

// The piece before a switch at byte at, and then its escape, kept when keep
// is 1; the next escape is the other kind.
BLOCKS32_TARGET inline void PutSwitch(uint8_t *&out, const Scratch32 &s, unsigned &from, unsigned at, uint32_t &escape,
                                      uint32_t toggle, uint32_t keep)
{
    PutPiece(out, s, from, at);
    std::memcpy(out, &escape, 4);
    out += 3 * keep;
    escape ^= toggle & (0u - keep);
    from = at;
}

// An escape as the 3 low bytes of a little-endian word, written 4 bytes at
// once.
inline uint32_t EscapeWord(uint8_t second, uint8_t third)
{
    return ESC | static_cast<uint32_t>(second) << 8 | static_cast<uint32_t>(third) << 16;
}

// Shift_JIS to JIS, one block at in, before end, the writer's state in
// inKanji: returns how many bytes it converted into out, which it steps on,
// or 0 when it refuses the block (and writes nothing). That is 32, or more
// when the block is ASCII: the rest of such a run is copied with it (after
// the kanji-out escape when a run stood). trailFirst as for ReadSjisBlock32;
// open and close are the kanji-in and kanji-out escapes as EscapeWord gives
// them.
BLOCKS32_TARGET inline size_t SjisToJisBlock32(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &inKanji,
                                               bool &trailFirst, uint32_t open, uint32_t close)
{
    __m256i converted;
    SjisBlockBits<Mask32> bits;
    if (!ReadSjisBlock32<false>(in, trailFirst, converted, bits))
        return 0;
    Mask32 run = bits.leads | bits.trails | bits.kana;
    if (run == 0 && !trailFirst) {
        // ASCII only. After a run, its kanji-out escape is written here and
        // not left to the switches below: this one case, whose switches
        // the compiler knows, made it build them twice over shared stores,
        // and so work out every slot before the first store and keep them
        // on the stack, in every block.
        if (inKanji) {
            std::memcpy(out, &close, 4);
            out += 3;
            inKanji = false;
        }
        return CopyAsciiBlock32(in, end, out, converted);
    }
    Mask32 switches = RunSwitches(run, 32, inKanji);
    Mask32 events = switches | bits.kana;
    uint32_t escape = inKanji ? close : open;
    inKanji = EndsInRun(run, 32);
    if (events == 0)
        return PutBlock32(out, converted);
    Scratch32 s;
    PrepareScratch(s, converted);
    uint8_t *o = out;
    unsigned from = 0;
    const uint32_t toggle = open ^ close;
    if (bits.kana == 0) {
        // Only switches, as in most blocks: an escape before each piece.
        // The first four take no branch, which would mispredict as their
        // number changes from block to block: past the last switch a slot
        // writes an empty piece and an escape that it does not keep.
        const uint64_t none = uint64_t(1) << 32;
        for (int slot = 0; slot < 4; ++slot) {
            unsigned at = LowestBit(events | none);
            PutSwitch(o, s, from, at, escape, toggle, events != 0 ? 1u : 0u);
            events &= events - 1;
        }
        for (; events != 0; events &= events - 1)
            PutSwitch(o, s, from, LowestBit(events), escape, toggle, 1);
    } else {
        for (; events != 0; events &= events - 1) {
            unsigned at = LowestBit(events);
            // Without branches, which would mispredict: the escape and the
            // pair are always stored and kept only where they belong; what
            // is not kept is overwritten by the next store.
            unsigned isKana = static_cast<unsigned>(bits.kana >> at & 1);
            PutSwitch(o, s, from, at, escape, toggle, static_cast<uint32_t>(switches >> at & 1));
            uint16_t pair = static_cast<uint16_t>(sjisPairs.halfKana[in[at]]);
            std::memcpy(o, &pair, 2);
            o += 2 * isKana;
            from = at + isKana;
        }
    }
    PutPiece(o, s, from, 32);
    out = o;
    return 32;
}

// ---- JIS and EUC-JP -------------------------------------------------------

// JIS or EUC-JP to Shift_JIS, one block at in, before end, the reader's mode
// in kanjiMode: returns how many bytes it converted into out, which it steps
// on, or 0 when it refuses the block. What it takes is what ReadJisEucLanes
// takes; a block of ASCII in single-byte mode is copied with the rest of its
// run. Reads 32 bytes.
BLOCKS32_TARGET inline size_t JisEucToSjisBlock32(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &kanjiMode)
{
    __m256i v = Load32(in);
    Mask32 highBytes = MaskOf32(v);
    JisEucLaneBits<Mask32> lanes;
    lanes.escapes = MaskOf32(Equal32(v, ESC));
    if (!kanjiMode && (highBytes | lanes.escapes) == 0) {
        // ASCII only, in single-byte mode (a NUL among it changes nothing):
        // copied with the rest of its run.
        Store32(out, v);
        out += 32;
        size_t n = CopyAscii<ASCII_TO_ESC, true>(in + 32, end, out);
        out += n;
        return 32 + n;
    }
    lanes.nuls = MaskOf32(Equal32(v, 0));
    lanes.kanjiIns = lanes.kanjiOuts = 0;
    if (lanes.escapes != 0) {
        // Within the block: an escape that its end cuts matches nothing.
        __m256i second = NextBytes32(v);
        __m256i third = NextBytes32(second);
        FindKnownEscapes<Mask32>(lanes, {MaskOf32(Equal32(second, 0x24)), MaskOf32(Equal32(second, 0x28)),
                                         MaskOf32(Equal32(third, 0x40)), MaskOf32(Equal32(third, 0x42)),
                                         MaskOf32(Equal32(third, 0x48)), MaskOf32(Equal32(third, 0x4A))});
    }
    lanes.jis = MaskOf32(InRange32(v, 0x21, 0x7E));
    lanes.euc = MaskOf32(InRange32(v, 0xA1, 0xFE));
    lanes.shifts = MaskOf32(InRange32(v, 0x7F, 0xA0));
    lanes.farRows = MaskOf32(InRange32(v, 0xF5, 0xFE));
    JisEucBlockBits<Mask32> bits;
    if (!ReadJisEucPairsAlone(lanes, kanjiMode, bits) && !ReadJisEucLanes(lanes, kanjiMode, bits))
        return 0;

    __m256i j = _mm256_and_si256(v, Splat32(0x7F));
    __m256i leadLanes = Lanes32(bits.leads);
    // Lead: (j1 + 0xE1) / 2, or (j1 + 0x161) / 2 from row 0x5F on; that is
    // (j1 + 1) / 2 + 0x70, or + 0xB0.
    __m256i upperRow = _mm256_and_si256(_mm256_cmpgt_epi8(j, Splat32(0x5E)), Splat32(0x40));
    __m256i lead =
        _mm256_add_epi8(_mm256_avg_epu8(j, _mm256_setzero_si256()), _mm256_add_epi8(Splat32(0x70), upperRow));
    // Trail: for an odd row j2 + 0x1F, one more from cell 0x60 on (which
    // skips 0x7F); for an even row j2 + 0x7E. The row is in the lane before.
    __m256i oddRow = _mm256_cmpeq_epi8(_mm256_and_si256(PreviousBytes32(j), Splat32(1)), Splat32(1));
    __m256i fromCell60 = _mm256_cmpgt_epi8(j, Splat32(0x5F));  // -1
    __m256i oddTrail = _mm256_sub_epi8(_mm256_add_epi8(j, Splat32(0x1F)), fromCell60);
    __m256i trail = Select32(oddRow, oddTrail, _mm256_add_epi8(j, Splat32(0x7E)));
    __m256i pairLanes = Lanes32(bits.leads | bits.seconds);
    __m256i converted = Select32(pairLanes, Select32(leadLanes, lead, trail), v);
    kanjiMode = bits.kanjiMode;
    if (bits.escapes == 0) {
        Store32(out, converted);
        out += bits.count;
        return bits.count;
    }
    // Each escape's three bytes are dropped.
    Scratch32 s;
    PrepareScratch(s, converted);
    uint8_t *o = out;
    unsigned from = 0;
    for (Mask32 events = bits.escapes; events != 0; events &= events - 1) {
        unsigned at = LowestBit(events);
        PutPiece(o, s, from, at);
        from = at + 3;
    }
    PutPiece(o, s, from, bits.count);
    out = o;
    return bits.count;
}

}  // namespace convert_detail

#endif  // CONVERT_BLOCKS32
