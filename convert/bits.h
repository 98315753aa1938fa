// Bit masks over the bytes of a block, the logic of the blocks that does not
// depend on their width. Not part of the engine's interface.
//
// A mask is a uint64_t whatever the block: bit i stands for byte i, so a
// 32-byte block (blocks_avx2.h) uses the low 32 bits and a 64-byte block
// (blocks_avx512.h) all of them. Everywhere in the engine a "32" or "64" in
// a name is the width of a block in bytes, never of a mask in bits.
//
// Worked example, on one byte of mask written highest bit first:
//
//   PrefixXor(00100100)                          == 00011100
//   LowBits(3)                                   == 00000111
//   FindTrails(candidates = 01101110, no carry)  leads 00101010, trails 01010100
//
// In the last one the candidates are the bytes that start a pair when a
// character begins at them (Shift_JIS leads, or JIS and EUC-JP first bytes).
// Reading from bit 0: bit 0 is no candidate; bit 1 is one, a lead, so bit 2
// is its trail although it is a candidate too; bit 3 is a lead, and bit 4,
// no candidate, its trail; bit 5 a lead with its trail at bit 6.
#pragma once

#include <cstdint>

namespace convert_detail {

typedef uint64_t Mask;

// The low count bits (count 0-64).
inline Mask LowBits(unsigned count)
{
    return count >= 64 ? ~Mask(0) : (Mask(1) << count) - 1;
}

inline unsigned Popcount(Mask x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

inline unsigned LowestBit(Mask x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// Bit i set when an odd number of bits 0..i of x are: the parity of every
// prefix. The escapes of a JIS block switch the mode one after another, so
// the mode of each byte is the parity of the escapes up to it.
inline Mask PrefixXor(Mask x)
{
    for (unsigned shift = 1; shift < 64; shift *= 2)
        x ^= x << shift;
    return x;
}

// Where the leads and trails stand in a block of width bytes (32 or 64),
// given the candidates. A candidate that is not itself taken as a trail takes
// the next byte as its trail, whatever that is; so in a stretch of candidates
// from a boundary the first, third, fifth... are leads, and only each
// stretch's parity matters. An addition tells the stretches apart, its carry
// running through each one (the trick that JSON parsers use for runs of
// backslashes). firstIsTrail: byte 0 is the trail of a lead before the
// block, and starts nothing.
struct PairBits {
    Mask leads;
    Mask trails;     // within the block
    bool trailNext;  // the last byte is a lead, its trail beyond the block
};

template <unsigned width>
inline PairBits FindTrails(Mask candidates, bool firstIsTrail)
{
    static_assert(width == 32 || width == 64, "a block is 32 or 64 bytes");
    const Mask even = 0x5555555555555555ull;
    const Mask carried = firstIsTrail ? 1 : 0;
    Mask c = candidates & ~carried;
    Mask follows = c << 1 | carried;
    Mask startsOdd = c & ~even & ~follows;
    Mask startedEven = startsOdd + c;  // a stretch from an odd bit carries out of it
    Mask trails = (even ^ (startedEven << 1)) & follows;
    PairBits b;
    b.leads = c & ~trails;
    b.trails = trails & LowBits(width);
    b.trailNext = (b.leads >> (width - 1) & 1) != 0;
    return b;
}

}  // namespace convert_detail
