// The one random-number generator of the tests, the fuzz targets' helpers
// and the benchmarks' corpora: a 64-bit linear congruential generator,
// written out so that a seed gives the same bytes with every compiler and
// standard library (their distributions differ), and a failure repeats.
#pragma once

#include <cstdint>

struct Random {
    uint64_t state;  // any seed
};

// The next number, 0 to 2^31 - 1: the generator's upper bits, which are the
// random ones.
inline uint32_t NextRandom(Random &r)
{
    r.state = r.state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(r.state >> 33);
}

// 0 to bound - 1 (bound 1 or more).
inline unsigned RandomBelow(Random &r, unsigned bound) { return NextRandom(r) % bound; }
