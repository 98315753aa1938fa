// Bit masks over the bytes of a block, the logic of the blocks that does not
// depend on their width. Not part of the engine's interface.
//
// Bit i of a mask stands for byte i of a block: a 32-byte block
// (blocks_avx2.h) has uint32_t masks, a 64-byte block (blocks_avx512.h)
// uint64_t ones, and everything here is a template over the mask's type.
// Everywhere in the engine a "32" or "64" in a name is the width of a block
// in bytes, never of a mask in bits.
//
// Worked example, on one byte of mask written highest bit first:
//
//   PrefixXor(00100100)                          == 00011100
//   LowBits<uint8_t>(3)                          == 00000111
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

// The number of bytes, and so of bits, that a mask type covers.
template <typename Mask>
constexpr unsigned WIDTH = 8 * sizeof(Mask);

// The low count bits (count 0 to the mask's width). A mask narrower than 64
// bits is cut from a 64-bit one, whose shift needs no test.
template <typename Mask>
inline Mask LowBits(unsigned count)
{
    if constexpr (WIDTH<Mask> < 64)
        return static_cast<Mask>((uint64_t(1) << count) - 1);
    else
        return count >= 64 ? ~Mask(0) : (Mask(1) << count) - 1;
}

inline unsigned Popcount(uint64_t x) { return static_cast<unsigned>(__builtin_popcountll(x)); }

inline unsigned LowestBit(uint64_t x) { return static_cast<unsigned>(__builtin_ctzll(x)); }

// Bit i set when an odd number of bits 0..i of x are: the parity of every
// prefix. The escapes of a JIS block switch the mode one after another, so
// the mode of each byte is the parity of the escapes up to it.
template <typename Mask>
inline Mask PrefixXor(Mask x)
{
    for (unsigned shift = 1; shift < WIDTH<Mask>; shift *= 2)
        x = static_cast<Mask>(x ^ x << shift);
    return x;
}

// Where the leads and trails stand in a block, given the candidates. A
// candidate that is not itself taken as a trail takes the next byte as its
// trail, whatever that is; so in a stretch of candidates from a boundary the
// first, third, fifth... are leads, and only each stretch's parity matters.
// An addition tells the stretches apart, its carry running through each one
// (the trick that JSON parsers use for runs of backslashes). firstIsTrail:
// byte 0 is the trail of a lead before the block, and starts nothing.
template <typename Mask>
struct PairBits {
    Mask leads;
    Mask trails;     // within the block
    bool trailNext;  // the last byte is a lead, its trail beyond the block
};

template <typename Mask>
inline PairBits<Mask> FindTrails(Mask candidates, bool firstIsTrail)
{
    // Worked in 64 bits whatever the block: a 32-byte block's carry out of
    // its last stretch then lands in bit 32, which the cut to Mask drops.
    const uint64_t even = 0x5555555555555555ull;
    const uint64_t carried = firstIsTrail ? 1 : 0;
    uint64_t c = candidates & ~carried;
    uint64_t follows = c << 1 | carried;
    uint64_t startsOdd = c & ~even & ~follows;
    uint64_t startedEven = startsOdd + c;  // a stretch from an odd bit carries out of it
    uint64_t trails = (even ^ (startedEven << 1)) & follows;
    PairBits<Mask> b;
    b.leads = static_cast<Mask>(c & ~trails);
    b.trails = static_cast<Mask>(trails);
    b.trailNext = (b.leads >> (WIDTH<Mask> - 1) & 1) != 0;
    return b;
}

}  // namespace convert_detail
