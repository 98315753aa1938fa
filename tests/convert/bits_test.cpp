// The mask arithmetic that every width of block shares (convert/bits.h),
// against a byte-by-byte walk: the worked examples of its comment, then
// random masks at both widths, so that the 64-byte blocks' arithmetic is
// checked on processors that cannot run those blocks too.
#include <gtest/gtest.h>

#include <cstdint>

#include "bits.h"
#include "random.h"

using namespace convert_detail;

namespace {

Mask RandomMask(Random &r)
{
    // Dense, sparse and in between, so that long stretches of candidates
    // come up as well as lone ones.
    Mask m = static_cast<Mask>(NextRandom(r)) << 33 ^ static_cast<Mask>(NextRandom(r)) << 2 ^ NextRandom(r);
    switch (RandomBelow(r, 3)) {
    case 0:
        return m & (static_cast<Mask>(NextRandom(r)) << 32 | NextRandom(r));
    case 1:
        return m | (static_cast<Mask>(NextRandom(r)) << 32 | NextRandom(r));
    default:
        return m;
    }
}

// The walk that FindTrails does with arithmetic.
PairBits WalkTrails(Mask candidates, bool firstIsTrail, unsigned width)
{
    PairBits b = {0, 0, false};
    bool trailNext = firstIsTrail;
    for (unsigned i = 0; i < width; ++i) {
        if (trailNext) {
            b.trails |= Mask(1) << i;
            trailNext = false;
        } else if (candidates >> i & 1) {
            b.leads |= Mask(1) << i;
            trailNext = true;
        }
    }
    b.trailNext = trailNext;
    return b;
}

TEST(Bits, TheWorkedExamples)
{
    EXPECT_EQ(PrefixXor(0x24), 0x1Cu);  // 00100100 -> 00011100
    EXPECT_EQ(LowBits(3), 0x07u);
    EXPECT_EQ(LowBits(0), 0u);
    EXPECT_EQ(LowBits(64), ~Mask(0));
    PairBits b = FindTrails<32>(0x6E, false);  // 01101110
    EXPECT_EQ(b.leads, 0x2Au);                 // 00101010
    EXPECT_EQ(b.trails, 0x54u);                // 01010100
    EXPECT_FALSE(b.trailNext);
}

TEST(Bits, PrefixXorIsTheParityOfEveryPrefix)
{
    Random r = {64};
    for (int t = 0; t < 2000; ++t) {
        Mask x = RandomMask(r);
        Mask want = 0;
        bool odd = false;
        for (unsigned i = 0; i < 64; ++i) {
            odd ^= (x >> i & 1) != 0;
            want |= static_cast<Mask>(odd) << i;
        }
        ASSERT_EQ(PrefixXor(x), want) << std::hex << x;
    }
}

TEST(Bits, FindTrailsWalksTheBlock)
{
    Random r = {32};
    for (int t = 0; t < 4000; ++t) {
        Mask candidates = RandomMask(r);
        bool firstIsTrail = t % 2 != 0;
        PairBits want64 = WalkTrails(candidates, firstIsTrail, 64);
        PairBits got64 = FindTrails<64>(candidates, firstIsTrail);
        ASSERT_EQ(got64.leads, want64.leads) << std::hex << candidates;
        ASSERT_EQ(got64.trails, want64.trails) << std::hex << candidates;
        ASSERT_EQ(got64.trailNext, want64.trailNext) << std::hex << candidates;
        // A 32-byte block's masks hold only its 32 bits.
        Mask low = candidates & LowBits(32);
        PairBits want32 = WalkTrails(low, firstIsTrail, 32);
        PairBits got32 = FindTrails<32>(low, firstIsTrail);
        ASSERT_EQ(got32.leads, want32.leads) << std::hex << low;
        ASSERT_EQ(got32.trails, want32.trails) << std::hex << low;
        ASSERT_EQ(got32.trailNext, want32.trailNext) << std::hex << low;
    }
}

}  // namespace
