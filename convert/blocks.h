// Thirty-two bytes at a time: the converters' fast path for mixed text, on
// processors with AVX2.
//
// Japanese prose switches between kanji and ASCII every few dozen bytes, and
// a loop that takes each switch as a branch mispredicts at most of them. A
// block instead classifies 32 bytes at once, finds its leads and trails by
// arithmetic on bit masks, converts every pair lane by lane with the pair
// transforms' formulas, and then writes the result in pieces: between them
// go the events that change the length (a half-width katakana that becomes a
// pair, an escape written or dropped).
//
// A block is refused whole when it holds anything else: a lead with a bad
// trail, a stray byte, an escape that the reader does not know, an escape
// that repeats the mode. Those are left to the runs (runs.h) and the plain
// step, which are exact for everything, so a block only ever takes text
// whose every byte it is sure of.
//
// Blocks start at a character boundary and read 32 bytes (a Shift_JIS block
// one more: a last lead's trail). They store whole 32-byte pieces, within
// OVERRUN (text.h) past what they write.
//
// The functions here are compiled for AVX2 whatever the build's target. A
// converter's loop is compiled twice, with and without them, and the one
// with them runs only where UseBlocks() says the processor has AVX2; so the
// engine still runs on any x86 processor. Not part of the engine's
// interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runs.h"
#include "text.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define CONVERT_BLOCKS 1
#include <immintrin.h>
// A function built for AVX2, to be called only where BlockLevel() is 1 or more.
#define BLOCKS_TARGET __attribute__((target("avx2")))
// A converter's loop built for AVX2, its helpers inlined into it so that they
// are built for AVX2 too.
#define BLOCKS_LOOP __attribute__((target("avx2"), flatten))
#else
#define CONVERT_BLOCKS 0
#endif

namespace convert_detail {

// Which blocks the converters take: 2 for 64 bytes with AVX-512
// (blocks512.h), 1 for 32 bytes with AVX2, 0 for none; the widest that the
// processor has, up to blocksAllowed. The tests lower blocksAllowed to check
// every loop on the same processor; nothing else touches it.
extern int blocksAllowed;
int BlockLevel();

#if CONVERT_BLOCKS

// ---- Lanes and bits -------------------------------------------------------
//
// A block is one AVX2 register; a mask of it is 32 bits, bit i for byte i.

// Every byte value repeated across a block, in memory. Left to itself the
// compiler builds each such constant in registers from an immediate, three
// instructions at every use inside a loop that has no register left to keep
// them in; from memory they cost nothing, folded into the instruction that
// uses them.
struct SplatTable {
    alignas(64) uint8_t bytes[256][64];  // wide enough for AVX-512 (blocks512.h)
};
extern const SplatTable splats;

BLOCKS_TARGET inline __m256i Splat(int b)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(splats.bytes[b & 0xFF]));
}

BLOCKS_TARGET inline __m256i LoadBlock(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

BLOCKS_TARGET inline void StoreBlock(uint8_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

BLOCKS_TARGET inline uint32_t Bits(__m256i lanes) { return static_cast<uint32_t>(_mm256_movemask_epi8(lanes)); }

// 0xFF in the lanes whose byte, unsigned, lies in lo..hi.
BLOCKS_TARGET inline __m256i InRange(__m256i v, int lo, int hi)
{
    __m256i offset = _mm256_sub_epi8(v, Splat(lo));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, Splat(hi - lo)), offset);
}

BLOCKS_TARGET inline __m256i Equal(__m256i v, int b) { return _mm256_cmpeq_epi8(v, Splat(b)); }

// 0xFF in the lanes whose byte, unsigned, is b or more.
BLOCKS_TARGET inline __m256i AtLeast(__m256i v, int b) { return _mm256_cmpeq_epi8(_mm256_max_epu8(v, Splat(b)), v); }

// Bits back to lanes: 0xFF in lane i where bit i is set.
BLOCKS_TARGET inline __m256i Lanes(uint32_t bits)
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
BLOCKS_TARGET inline __m256i NextBytes(__m256i v)
{
    __m256i upperThenZero = _mm256_permute2x128_si256(v, v, 0x81);
    return _mm256_alignr_epi8(upperThenZero, v, 1);
}

// Lane i gets byte i - 1 of the block, the first lane 0.
BLOCKS_TARGET inline __m256i PreviousBytes(__m256i v)
{
    __m256i zeroThenLower = _mm256_permute2x128_si256(v, v, 0x08);
    return _mm256_alignr_epi8(v, zeroThenLower, 15);
}

// Lanes of a where mask is set, of b elsewhere.
BLOCKS_TARGET inline __m256i Select(__m256i mask, __m256i a, __m256i b) { return _mm256_blendv_epi8(b, a, mask); }

// The bits of the first count bytes.
inline uint32_t FirstBits(unsigned count) { return count >= 32 ? ~0u : (1u << count) - 1; }

// Where the trails stand, given the bytes that start a pair when a character
// begins at them. Such a byte that is not itself taken as a trail takes the
// next byte as its trail, whatever that is; so in a stretch of candidates
// from a boundary the first, third, fifth... are leads, and only each
// stretch's parity matters. An addition tells the stretches apart, its carry
// running through each one (the trick that JSON parsers use for runs of
// backslashes). Bit i + 1 is set when byte i is a lead: bit 32 says that the
// last byte is a lead whose trail lies beyond the block.
inline uint64_t TrailBits(uint32_t candidates, bool firstIsTrail)
{
    // When the first byte is the trail of a lead before the block, it starts
    // nothing, and its successor follows a trail.
    const uint64_t even = 0x5555555555555555ull;
    const uint64_t carried = firstIsTrail ? 1 : 0;
    uint64_t c = candidates & ~carried;
    uint64_t follows = c << 1 | carried;
    uint64_t startsOdd = c & ~even & ~follows;
    uint64_t startedEven = startsOdd + c;  // a stretch from an odd bit carries out of it
    return (even ^ (startedEven << 1)) & follows;
}

// Bit i set when an odd number of bits 0..i of x are.
inline uint32_t PrefixParity(uint32_t x)
{
    x ^= x << 1;
    x ^= x << 2;
    x ^= x << 4;
    x ^= x << 8;
    x ^= x << 16;
    return x;
}

// ---- Writing a block in pieces --------------------------------------------
//
// A block's converted bytes go to a scratch copy, from which each piece
// between two events is written with one 32-byte store, the next piece or
// event overwriting what it wrote too much. The upper half of the scratch is
// cleared so that those extra bytes are never undefined.
struct Scratch {
    alignas(32) uint8_t bytes[64];
};

BLOCKS_TARGET inline void PrepareScratch(Scratch &s, __m256i converted)
{
    StoreBlock(s.bytes, converted);
    StoreBlock(s.bytes + 32, _mm256_setzero_si256());
}

// Writes the converted bytes from..to (to - from <= 32) and steps on.
BLOCKS_TARGET inline void PutPiece(uint8_t *&out, const Scratch &s, unsigned from, unsigned to)
{
    StoreBlock(out, LoadBlock(s.bytes + from));
    out += to - from;
}

inline unsigned LowestBit(uint32_t bits) { return static_cast<unsigned>(__builtin_ctz(bits)); }

// A block of ASCII, converted (that is, as it was), and the rest of its run:
// long runs of it go as fast as CopyAscii takes them. Returns how many bytes
// it wrote to out, which it steps on.
BLOCKS_TARGET inline size_t CopyAsciiBlock(const uint8_t *in, const uint8_t *end, uint8_t *&out, __m256i converted)
{
    StoreBlock(out, converted);
    size_t n = 32 + CopyAscii<false>(in + 32, end, out + 32);
    out += n;
    return n;
}

// ---- Shift_JIS ------------------------------------------------------------
//
// Shift_JIS blocks always take 32 bytes: a lead in the last byte is
// converted with its trail, the first byte of the next block, which that
// block then takes as a trail (trailFirst). So where the next block starts
// never waits for this block's arithmetic; a loop that leaves the blocks
// steps back over that lead (LeaveSjisBlocks).

// Where a loop leaves the Shift_JIS blocks (for a refused block, or for its
// last few bytes) it must stand at a character boundary: a lead whose trail
// the next block was to take is stepped back over, its output (the last byte
// written) taken back, and read again by what follows.
inline void LeaveSjisBlocks(const uint8_t *&at, uint8_t *&out, bool &trailFirst)
{
    if (trailFirst) {
        --at;
        --out;
        trailFirst = false;
    }
}

// What a Shift_JIS block holds.
struct SjisBlockBits {
    uint32_t pairs;  // leads and trails
    uint32_t kana;   // half-width katakana
};

// Reads the 32 bytes at in (and the byte after them, the trail when the
// last is a lead) and gives them converted: each pair as SjisPairToJis gives it, with
// 0x80 ORed into both bytes when toEuc is set, and every other byte as it is
// (a half-width katakana's lane too: its pair is the caller's event).
// trailFirst says that the first byte is a trail, and is left saying whether
// the next block's is. Refuses (false, trailFirst untouched) a block with a
// lead whose trail is bad, or with a byte that starts no character (0x80,
// 0xA0, 0xFD-0xFF). Reads 33 bytes.
template <bool toEuc>
BLOCKS_TARGET inline bool ReadSjisBlock(const uint8_t *in, bool &trailFirst, __m256i &converted,
                                        SjisBlockBits &bits)
{
    __m256i v = LoadBlock(in);
    uint32_t highBytes = Bits(v);
    if (highBytes == 0 && !trailFirst) {
        // ASCII only, as between the paragraphs of a mail.
        converted = v;
        bits = {0, 0};
        return true;
    }
    // The lead ranges 0x81-0x9F and 0xE0-0xFC meet once bit 5 is flipped.
    uint32_t leads = Bits(InRange(_mm256_xor_si256(v, Splat(0x20)), 0xA1, 0xDC));
    uint64_t trailBits = TrailBits(leads, trailFirst);
    uint32_t trails = static_cast<uint32_t>(trailBits);
    bool trailNext = (trailBits >> 32) != 0;
    leads = static_cast<uint32_t>(trailBits >> 1);
    uint32_t validTrails = Bits(_mm256_andnot_si256(Equal(v, 0x7F), InRange(v, 0x40, 0xFC)));
    uint32_t singles = ~(leads | trails);
    uint32_t kana = Bits(InRange(v, 0xA1, 0xDF)) & singles;
    // The last lead's trail, beyond the block, must be good too. Tested
    // without a branch of its own: whether the last byte is a lead is as
    // good as random.
    bool badBeyond = trailNext & (sjisPairs.cells[in[32]] > 0xFFFF);
    if ((trails & ~validTrails) != 0 || (singles & highBytes & ~kana) != 0 || badBeyond)
        return false;

    __m256i leadLanes = Lanes(leads);
    __m256i trailLanes = Lanes(trails);
    __m256i trail = LoadBlock(in + 1);  // in a lead's lane, its trail
    // Row: 2 * s1 - 0xE0, or - 0x160 from lead 0xE0 on, less one for a trail
    // of the odd row. Modulo 256 that is 2 * s1 + 0x20, + 0x80 from lead 0xE0
    // on (which an EUC-JP byte's high bit hides), - 1.
    __m256i row = _mm256_add_epi8(_mm256_add_epi8(v, v), Splat(0x20));
    if (!toEuc)
        row = _mm256_add_epi8(row, _mm256_and_si256(AtLeast(v, 0xE0), Splat(0x80)));
    row = _mm256_add_epi8(row, _mm256_cmpeq_epi8(_mm256_min_epu8(trail, Splat(0x9E)), trail));  // -1 below 0x9F
    // Cell: s2 - 0x1F, one less from 0x80 on (0x7F is no trail), and 0x5E
    // less again from 0x9F on, the even row. In a trail's lane s2 is its
    // own byte.
    __m256i from80 = _mm256_cmpgt_epi8(_mm256_setzero_si256(), v);  // -1
    __m256i from9F = _mm256_and_si256(AtLeast(v, 0x9F), Splat(0x5E));
    __m256i cell = _mm256_sub_epi8(_mm256_add_epi8(_mm256_sub_epi8(v, Splat(0x1F)), from80), from9F);
    __m256i pairByte = Select(leadLanes, row, cell);
    if (toEuc)
        pairByte = _mm256_or_si256(pairByte, Splat(0x80));
    converted = Select(_mm256_or_si256(leadLanes, trailLanes), pairByte, v);
    bits = {leads | trails, kana};
    trailFirst = trailNext;
    return true;
}

// Shift_JIS to EUC-JP, one block at in, before end: returns how many bytes
// it converted into out, which it steps on, or 0 when it refuses the block
// (and writes nothing). That is 32, or more when the block is ASCII: the rest
// of such a run is copied with it. trailFirst as for ReadSjisBlock.
BLOCKS_TARGET inline size_t SjisToEucBlock(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &trailFirst)
{
    __m256i converted;
    SjisBlockBits bits;
    if (!ReadSjisBlock<true>(in, trailFirst, converted, bits))
        return 0;
    if (bits.pairs == 0 && bits.kana == 0 && !trailFirst)
        return CopyAsciiBlock(in, end, out, converted);
    if (bits.kana == 0) {
        StoreBlock(out, converted);
        out += 32;
        return 32;
    }
    // Each half-width katakana takes two bytes where it had one.
    Scratch s;
    PrepareScratch(s, converted);
    uint8_t *o = out;
    unsigned from = 0;
    for (uint32_t events = bits.kana; events != 0; events &= events - 1) {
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
BLOCKS_TARGET inline void PutSwitch(uint8_t *&out, const Scratch &s, unsigned &from, unsigned at, uint32_t &escape,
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
// when the block is ASCII outside a run: the rest of such a run is copied
// with it. trailFirst as for ReadSjisBlock; open and close are the kanji-in
// and kanji-out escapes as EscapeWord gives them.
BLOCKS_TARGET inline size_t SjisToJisBlock(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &inKanji,
                                           bool &trailFirst, uint32_t open, uint32_t close)
{
    __m256i converted;
    SjisBlockBits bits;
    if (!ReadSjisBlock<false>(in, trailFirst, converted, bits))
        return 0;
    if (bits.pairs == 0 && bits.kana == 0 && !trailFirst && !inKanji)
        return CopyAsciiBlock(in, end, out, converted);
    // A run opens before each byte of a run that follows a single byte, and
    // closes before each single byte that follows a run.
    uint32_t run = bits.pairs | bits.kana;
    uint32_t switches = run ^ (run << 1 | (inKanji ? 1u : 0u));
    uint32_t events = switches | bits.kana;
    // Switches alternate: the first one closes a run if the block starts
    // inside one.
    uint32_t escape = inKanji ? close : open;
    inKanji = (run >> 31) != 0;
    if (events == 0) {
        StoreBlock(out, converted);
        out += 32;
        return 32;
    }
    Scratch s;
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
            unsigned at = static_cast<unsigned>(__builtin_ctzll(events | none));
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
            unsigned isKana = bits.kana >> at & 1;
            PutSwitch(o, s, from, at, escape, toggle, switches >> at & 1);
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

// JIS or EUC-JP to Shift_JIS, one block at in, the reader's mode in
// kanjiMode: returns how many bytes it converted into out, which it steps
// on, or 0 when it refuses the block. The three-byte escapes ESC $ @,
// ESC $ B, ESC ( B, ESC ( H and ESC ( J are taken in the block: they are
// dropped and set the mode for the bytes after them. The block ends before
// any other escape, before a NUL, and before a first byte whose second lies
// beyond that end; it is refused where a pair's bytes come from different
// sets or an escape repeats the mode that stands.
BLOCKS_TARGET inline size_t JisEucToSjisBlock(const uint8_t *in, const uint8_t *end, uint8_t *&out, bool &kanjiMode)
{
    __m256i v = LoadBlock(in);
    uint32_t highBytes = Bits(v);
    uint32_t escapes = Bits(Equal(v, ESC));
    if (!kanjiMode && (highBytes | escapes) == 0) {
        // ASCII only, in single-byte mode (a NUL among it changes nothing):
        // copied with the rest of its run.
        StoreBlock(out, v);
        out += 32;
        size_t n = CopyAscii<true>(in + 32, end, out);
        out += n;
        return 32 + n;
    }
    uint32_t stops = Bits(Equal(v, 0));
    uint32_t kanjiIns = 0, kanjiOuts = 0;
    if (escapes != 0) {
        __m256i second = NextBytes(v);
        __m256i third = NextBytes(second);
        uint32_t thirdB = Bits(Equal(third, 0x42));
        kanjiIns = escapes & Bits(Equal(second, 0x24)) & (Bits(Equal(third, 0x40)) | thirdB);
        kanjiOuts = escapes & Bits(Equal(second, 0x28)) & (thirdB | Bits(Equal(third, 0x48)) | Bits(Equal(third, 0x4A)));
        stops |= escapes & ~(kanjiIns | kanjiOuts);  // and an escape cut by the block's end
    }
    unsigned count = stops != 0 ? LowestBit(stops) : 32;
    // The escapes before the first stop end before it: none of their bytes
    // is ESC or NUL.
    uint32_t known = (kanjiIns | kanjiOuts) & FirstBits(count);
    kanjiIns &= known;
    kanjiOuts &= known;
    uint32_t escapeBytes = known | known << 1 | known << 2;
    // Each escape switches the mode, as long as they alternate; the mode of
    // byte i is then the parity of the escapes up to it, from kanjiMode.
    uint32_t mode = PrefixParity(known) ^ (kanjiMode ? ~0u : 0u);
    if ((kanjiIns & ~mode) != 0 || (kanjiOuts & mode) != 0)
        return 0;
    uint32_t jis = Bits(InRange(v, 0x21, 0x7E));
    uint32_t euc = Bits(InRange(v, 0xA1, 0xFE));
    uint32_t firsts = ((jis & mode) | euc) & ~escapeBytes & FirstBits(count);
    uint64_t trailBits = TrailBits(firsts, false);
    count -= static_cast<unsigned>(trailBits >> count & 1);  // its second is the stop, or beyond the block
    if (count == 0)
        return 0;
    uint32_t seconds = static_cast<uint32_t>(trailBits) & FirstBits(count);
    uint32_t leads = static_cast<uint32_t>(trailBits >> 1) & FirstBits(count);
    if ((seconds & ~((jis & jis << 1) | (euc & euc << 1))) != 0)
        return 0;  // a pair's two bytes from different sets, or not a pair's

    __m256i j = _mm256_and_si256(v, Splat(0x7F));
    __m256i leadLanes = Lanes(leads);
    // Lead: (j1 + 0xE1) / 2, or (j1 + 0x161) / 2 from row 0x5F on; that is
    // (j1 + 1) / 2 + 0x70, or + 0xB0.
    __m256i upperRow = _mm256_and_si256(_mm256_cmpgt_epi8(j, Splat(0x5E)), Splat(0x40));
    __m256i lead = _mm256_add_epi8(_mm256_avg_epu8(j, _mm256_setzero_si256()), _mm256_add_epi8(Splat(0x70), upperRow));
    // Trail: for an odd row j2 + 0x1F, one more from cell 0x60 on (which
    // skips 0x7F); for an even row j2 + 0x7E. The row is in the lane before.
    __m256i oddRow = _mm256_cmpeq_epi8(_mm256_and_si256(PreviousBytes(j), Splat(1)), Splat(1));
    __m256i fromCell60 = _mm256_cmpgt_epi8(j, Splat(0x5F));  // -1
    __m256i oddTrail = _mm256_sub_epi8(_mm256_add_epi8(j, Splat(0x1F)), fromCell60);
    __m256i trail = Select(oddRow, oddTrail, _mm256_add_epi8(j, Splat(0x7E)));
    __m256i pairLanes = Lanes(leads | seconds);
    __m256i converted = Select(pairLanes, Select(leadLanes, lead, trail), v);
    kanjiMode = (mode >> (count - 1) & 1) != 0;
    if (known == 0) {
        StoreBlock(out, converted);
        out += count;
        return count;
    }
    // Each escape's three bytes are dropped.
    Scratch s;
    PrepareScratch(s, converted);
    uint8_t *o = out;
    unsigned from = 0;
    for (uint32_t events = known; events != 0; events &= events - 1) {
        unsigned at = LowestBit(events);
        PutPiece(o, s, from, at);
        from = at + 3;
    }
    PutPiece(o, s, from, count);
    out = o;
    return count;
}

#endif  // CONVERT_BLOCKS

}  // namespace convert_detail
