// Arbitrary bytes: whatever the text, every converter returns a buffer that
// holds its result, a terminator and zero bytes up to the documented
// capacity, and the result stays within the worst case stated for it. Under
// AddressSanitizer a write past the buffer fails here too.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

// Stretches of bytes drawn from one class at a time, either at random or in
// the class's order over and over: so katakana alternating with single bytes,
// the costliest text for JIS, come up as often as stray leads, bad trails
// and escapes.
const char *const pools[] = {
    "\xB1\x61",                                  // katakana and ASCII
    "\xA1\xB1\xDF\x20\x0A",                      // katakana and line breaks
    "\x81\x9F\xE0\xFC\x88",                      // leads
    "\x40\x7E\x7F\x80\x9F\xFC\xFD",              // trails and the bytes beside them
    "\x1B\x24\x28\x40\x42\x48\x4A\x4B\x21\x7E",  // escapes and JIS bytes
    "\xA1\xFE\xA0\xFF\x8E\x8F",                  // EUC-JP bytes and single shifts
};

std::string ArbitraryText(Random &state)
{
    auto next = [&state]() { return NextRandom(state); };
    std::string text;
    size_t length = next() % 2100;  // across the sizes where the buffers start to grow
    while (text.size() < length) {
        const char *pool = pools[next() % (sizeof pools / sizeof pools[0])];
        std::string bytes = pool;
        size_t run = 1 + next() % 64;
        bool inOrder = next() % 2 != 0;
        for (size_t i = 0; i < run; ++i)
            text += bytes[(inOrder ? i : next()) % bytes.size()];
    }
    return text;
}

TEST(ArbitraryBytes, EveryConverterStaysInsideItsBuffer)
{
    Random state = {2024};
    for (int t = 0; t < 400; ++t) {
        std::string in = ArbitraryText(state);
        std::string out;
        const Converter toJis = WithEscapes(sjisToJis, t % 2 ? '@' : 'B', t % 3 ? 'J' : 'B');

        ASSERT_TRUE(Convert(sjisToEuc, in, out));
        // One byte in gives at most two out.
        ASSERT_LE(out.size(), 2 * in.size()) << Hex(in);

        ASSERT_TRUE(Convert(toJis, in, out));
        // Katakana alternating with single bytes cost 4.5 bytes each, and
        // the run at the end of the text its closing escape.
        ASSERT_LE(2 * out.size(), 9 * in.size() + 7) << Hex(in);

        ASSERT_TRUE(Convert(jisEucToSjis, in, out));
        // No byte in gives more than one out.
        ASSERT_LE(out.size(), in.size()) << Hex(in);
    }
}

}  // namespace
