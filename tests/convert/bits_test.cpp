// The mask arithmetic that every width of block shares (convert/blocks/bits.h),
// against a byte-by-byte walk: the worked examples of its comment, then
// random masks of both block widths, so that the 64-byte blocks' arithmetic
// is checked on processors that cannot run those blocks too.
#include <gtest/gtest.h>

#include <cstdint>

#include "blocks/bits.h"
#include "random.h"

using namespace convert_detail;

namespace {

uint64_t RandomMask(Random &r)
{
    // Dense, sparse and in between, so that long stretches of candidates
    // come up as well as lone ones.
    auto word = [&r]() {
        return static_cast<uint64_t>(NextRandom(r)) << 33 ^ static_cast<uint64_t>(NextRandom(r)) << 2 ^ NextRandom(r);
    };
    uint64_t m = word();
    switch (RandomBelow(r, 3)) {
    case 0: return m & word();
    case 1: return m | word();
    default: return m;
    }
}

// The walk that FindTrails does with arithmetic.
template <typename Mask>
PairBits<Mask> WalkTrails(Mask candidates, bool firstIsTrail)
{
    PairBits<Mask> b = {0, 0, false};
    bool trailNext = firstIsTrail;
    for (unsigned i = 0; i < WIDTH<Mask>; ++i) {
        if (trailNext) {
            b.trails = static_cast<Mask>(b.trails | Mask(1) << i);
            trailNext = false;
        } else if (candidates >> i & 1) {
            b.leads = static_cast<Mask>(b.leads | Mask(1) << i);
            trailNext = true;
        }
    }
    b.trailNext = trailNext;
    return b;
}

template <typename Mask>
Mask WalkPrefixXor(Mask x)
{
    Mask want = 0;
    bool odd = false;
    for (unsigned i = 0; i < WIDTH<Mask>; ++i) {
        odd ^= (x >> i & 1) != 0;
        want = static_cast<Mask>(want | static_cast<Mask>(odd) << i);
    }
    return want;
}

TEST(Bits, TheWorkedExamples)
{
    EXPECT_EQ(PrefixXor<uint8_t>(0x24), 0x1C);  // 00100100 -> 00011100
    EXPECT_EQ(LowBits<uint8_t>(3), 0x07);
    EXPECT_EQ(LowBits<uint32_t>(0), 0u);
    EXPECT_EQ(LowBits<uint32_t>(32), 0xFFFFFFFFu);
    EXPECT_EQ(LowBits<uint64_t>(64), ~uint64_t(0));
    PairBits<uint8_t> b = FindTrails<uint8_t>(0x6E, false);  // 01101110
    EXPECT_EQ(b.leads, 0x2A);                                // 00101010
    EXPECT_EQ(b.trails, 0x54);                               // 01010100
    EXPECT_FALSE(b.trailNext);
}

TEST(Bits, PrefixXorIsTheParityOfEveryPrefix)
{
    Random r = {64};
    for (int t = 0; t < 2000; ++t) {
        uint64_t x = RandomMask(r);
        ASSERT_EQ(PrefixXor(x), WalkPrefixXor(x)) << std::hex << x;
        uint32_t low = static_cast<uint32_t>(x);
        ASSERT_EQ(PrefixXor(low), WalkPrefixXor(low)) << std::hex << low;
    }
}

template <typename Mask>
void CheckFindTrails(Mask candidates, bool firstIsTrail)
{
    PairBits<Mask> want = WalkTrails(candidates, firstIsTrail);
    PairBits<Mask> got = FindTrails(candidates, firstIsTrail);
    ASSERT_EQ(got.leads, want.leads) << std::hex << candidates;
    ASSERT_EQ(got.trails, want.trails) << std::hex << candidates;
    ASSERT_EQ(got.trailNext, want.trailNext) << std::hex << candidates;
}

TEST(Bits, FindTrailsWalksTheBlock)
{
    Random r = {32};
    for (int t = 0; t < 4000; ++t) {
        uint64_t candidates = RandomMask(r);
        bool firstIsTrail = t % 2 != 0;
        CheckFindTrails<uint64_t>(candidates, firstIsTrail);
        CheckFindTrails<uint32_t>(static_cast<uint32_t>(candidates), firstIsTrail);
    }
    // Every candidate: the last byte of an even-length block is a trail.
    CheckFindTrails<uint64_t>(~uint64_t(0), false);
    CheckFindTrails<uint32_t>(~uint32_t(0), true);
}

}  // namespace
