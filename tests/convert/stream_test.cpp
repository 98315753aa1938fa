// The converters as streams: fed in chunks cut anywhere, they give what the
// buffer functions give for the whole input, a NUL ending one text and
// starting the next. A chunk's output never needs more than its Room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "stream.h"

using namespace convert_test;

namespace {

// One direction as a stream, and the buffer function it must agree with.
struct StreamDirection {
    Converter converter;
    size_t (*room)(size_t length);
    // Feeds the chunks to a fresh state and ends it; every call gets an
    // output block of exactly room(length) bytes on the heap, so that under
    // AddressSanitizer a write past it fails here.
    // Towards JIS with the converter's escapes.
    std::string (*run)(const std::vector<std::string> &chunks, size_t (*room)(size_t), const Converter &converter);
};

// A fresh state; towards JIS with the escapes of the buffer function it is
// compared with.
template <typename State>
State Started(const Converter &)
{
    return State();
}

template <>
SjisToJisState Started<SjisToJisState>(const Converter &converter)
{
    return StartSjisToJis(converter.kin, converter.kout);
}

template <typename State, size_t (*Chunk)(State &, const uint8_t *, size_t, uint8_t *),
          size_t (*End)(State &, uint8_t *)>
std::string RunStream(const std::vector<std::string> &chunks, size_t (*room)(size_t), const Converter &converter)
{
    State state = Started<State>(converter);
    std::string result;
    for (size_t i = 0; i <= chunks.size(); ++i) {
        size_t length = i < chunks.size() ? chunks[i].size() : 0;
        size_t size = room(length);
        uint8_t *out = static_cast<uint8_t *>(std::malloc(size));
        // The chunk in a block of its own too, with no terminator behind it:
        // a read past it fails as well.
        uint8_t *in = static_cast<uint8_t *>(std::malloc(length > 0 ? length : 1));
        if (length > 0)
            std::memcpy(in, chunks[i].data(), length);
        size_t n = i < chunks.size() ? Chunk(state, in, length, out) : End(state, out);
        EXPECT_LE(n, size);
        result.append(reinterpret_cast<char *>(out), n);
        std::free(in);
        std::free(out);
    }
    // Ended, the state is back at its start.
    State fresh = Started<State>(converter);
    EXPECT_EQ(std::memcmp(&state, &fresh, sizeof state), 0);
    return result;
}

const StreamDirection streamDirections[] = {
    {sjisToEuc, SjisToEucRoom, RunStream<SjisToEucState, SjisToEucChunk, SjisToEucEnd>},
    {sjisToJis, SjisToJisRoom, RunStream<SjisToJisState, SjisToJisChunk, SjisToJisEnd>},
    {jisEucToSjis, JisEucToSjisRoom, RunStream<JisEucToSjisState, JisEucToSjisChunk, JisEucToSjisEnd>},
};

// What the stream means: each text between NULs converted on its own by the
// buffer function, the NULs kept.
std::string WholeTexts(const Converter &converter, const std::string &bytes)
{
    std::string result;
    size_t start = 0;
    for (;;) {
        size_t nul = bytes.find('\0', start);
        std::string text = bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
        std::string out;
        EXPECT_TRUE(Convert(converter, text, out));
        result += out;
        if (nul == std::string::npos)
            return result;
        result += '\0';
        start = nul + 1;
    }
}

std::vector<std::string> SplitAt(const std::string &bytes, const std::vector<size_t> &cuts)
{
    std::vector<std::string> chunks;
    size_t from = 0;
    for (size_t cut : cuts) {
        chunks.push_back(bytes.substr(from, cut - from));
        from = cut;
    }
    chunks.push_back(bytes.substr(from));
    return chunks;
}

// ---- Named cases at every cut ------------------------------------------------

// Inputs whose characters, escapes and runs are what a cut can fall into.
// Each is converted cut once at every point, and in chunks of one byte.
struct Case {
    const char *name;
    std::string bytes;
};

const Case cases[] = {
    // Shift_JIS
    {"a double-byte character", "\x88\x9F"},
    {"kanji run between ASCII", "ab\x8A\xBF\x8E\x9A"
                                "cd"},
    {"half-width katakana and kanji", "\xB1\x8A\xBF\xB6\xDE"
                                      "a\xDF"},
    {"a lead at the end", "a\x82"},
    {"a lead and a bad trail", "\x81\x7F\x82\x0A"},
    {"a lead before NUL", std::string("\x8A\xBF\x82\0\xBF", 5)},
    {"NUL inside a kanji run", std::string("\x8A\xBF\0\x8E\x9A", 5)},
    {"NULs in a row", std::string("\xB1\0\0\0\xB1", 5)},
    {"NUL first and last", std::string("\0\x88\x9F\0", 4)},
    // JIS and EUC-JP
    {"a JIS kanji run", "\x1B\x24\x42\x34\x41\x3B\x7A\x1B\x28\x42"},
    {"kanji mode across a line", "\x1B\x24\x42\x34\x41\x0A\x3B\x7A\x1B\x28\x42"},
    {"every escape that changes the mode", "\x1B\x24\x40\x21\x21\x1B\x28\x4A"
                                           "a\x1B\x4B\x21\x21\x1B\x48"
                                           "b\x1B\x24\x42\x21\x21\x1B\x28\x48"},
    {"escapes that do not", "\x1B\x24\x41\x1B\x28\x49\x1B\x26\x40\x1B\x78\x1B\x1B\x24\x42"},
    {"cut-off escapes at the end", "a\x1B\x24"},
    {"ESC before NUL", std::string("\x1B\0\x24\x42\x21\x21", 6)},
    {"ESC $ before NUL", std::string("\x1B\x24\0\x42\x21\x21", 6)},
    {"kanji mode ended by NUL", std::string("\x1B\x24\x42\x34\x41\0\x34\x41", 8)},
    {"a JIS first byte before NUL", std::string("\x1B\x24\x42\x34\0\x41", 6)},
    {"an EUC-JP first byte before NUL", std::string("\xB4\0\xC1", 3)},
    {"EUC-JP pairs", "\xB4\xC1\xBB\xFA"
                     "a\x8E\xB1\x8F\xB0\xA1"},
    {"EUC-JP inside a JIS run", "\x1B\x24\x42\x34\x41\xB4\xC1\x1B\x28\x42"},
    {"an odd byte takes the ESC", "\x1B\x24\x42\x34\x1B\x28\x42"},
};

TEST(Stream, EveryCutOfEveryCase)
{
    OnEveryPath([&]() {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            for (const StreamDirection &d : streamDirections) {
                SCOPED_TRACE(d.converter.name);
                std::string whole = WholeTexts(d.converter, c.bytes);
                EXPECT_EQ(Hex(d.run({c.bytes}, d.room, d.converter)), Hex(whole));
                for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
                    EXPECT_EQ(Hex(d.run(SplitAt(c.bytes, {cut}), d.room, d.converter)), Hex(whole)) << "cut at " << cut;
                std::vector<size_t> everyByte;
                for (size_t i = 1; i < c.bytes.size(); ++i)
                    everyByte.push_back(i);
                EXPECT_EQ(Hex(d.run(SplitAt(c.bytes, everyByte), d.room, d.converter)), Hex(whole))
                    << "one byte a chunk";
            }
        }
    });
}

TEST(Stream, EmptyChunksChangeNothing)
{
    const std::string bytes = "a\x8A\xBF\x1B\x24\x42\x34";
    for (const StreamDirection &d : streamDirections) {
        SCOPED_TRACE(d.converter.name);
        EXPECT_EQ(d.run({}, d.room, d.converter), "");
        EXPECT_EQ(Hex(d.run({"", "a\x8A", "", "", "\xBF\x1B\x24", "", "\x42\x34", ""}, d.room, d.converter)),
                  Hex(WholeTexts(d.converter, bytes)));
    }
}

// ---- Mixed texts at every cut ----------------------------------------------

// Short texts with NUL bytes inside: every cut of each is tried.
const MixedTextShape shortMixed = {0, 120, 50, 8, true};

TEST(Stream, MixedTextsAtEveryCut)
{
    Random state = {5};
    for (int t = 0; t < 300; ++t) {
        std::string text = MixedText(state, shortMixed);
        for (StreamDirection d : streamDirections) {
            d.converter = WithEscapes(d.converter, t % 2 ? '@' : 'B', t % 3 ? 'H' : 'B');
            // The whole text without blocks, the chunks on the best path
            // the processor has (paths.h): each loop is checked against the
            // other at every place where a chunk can cut a block short.
            LimitPath(PATH_PLAIN);
            std::string whole = WholeTexts(d.converter, text);
            LimitPath(PATH_AVX512);
            for (size_t cut = 0; cut <= text.size(); ++cut) {
                ASSERT_EQ(Hex(d.run(SplitAt(text, {cut}), d.room, d.converter)), Hex(whole))
                    << d.converter.name << " of " << Hex(text) << " cut at " << cut;
            }
            // And three cuts at once, close together: chunks of a byte or two.
            if (text.size() >= 3) {
                size_t a = NextRandom(state) % (text.size() - 2);
                ASSERT_EQ(Hex(d.run(SplitAt(text, {a, a + 1, a + 3}), d.room, d.converter)), Hex(whole))
                    << d.converter.name << " of " << Hex(text) << " cut at " << a << ", " << a + 1 << ", " << a + 3;
            }
        }
    }
}

// A text that outgrows its buffer's documented capacity comes out the same
// in chunks: half-width katakana between single bytes, 4.5 bytes each in JIS.
TEST(Stream, TheCostliestTextInChunks)
{
    std::string text;
    for (int i = 0; i < 1000; ++i)
        text += "\xB1\x61";
    for (const StreamDirection &d : streamDirections) {
        std::string whole = WholeTexts(d.converter, text);
        for (size_t cut = 0; cut + 5 <= text.size(); cut += 37)
            ASSERT_EQ(d.run(SplitAt(text, {cut, cut + (cut % 5)}), d.room, d.converter), whole) << d.converter.name;
    }
}

// ---- The kanji-in detector --------------------------------------------------

// true when any text between the NULs holds a kanji-in escape.
bool AnyTextHasKanjiIn(const std::string &bytes)
{
    size_t start = 0;
    for (;;) {
        size_t nul = bytes.find('\0', start);
        std::string text = bytes.substr(start, nul == std::string::npos ? std::string::npos : nul - start);
        if (LacksJisKanjiIn(Text(text)) == 0)
            return true;
        if (nul == std::string::npos)
            return false;
        start = nul + 1;
    }
}

bool ScanChunks(const std::vector<std::string> &chunks)
{
    KanjiInScan scan = KanjiInScan();
    bool found = false;
    for (const std::string &chunk : chunks)
        found = ScanForKanjiIn(scan, Text(chunk), chunk.size());
    return found;
}

TEST(KanjiInStream, EveryCut)
{
    const Case detectorCases[] = {
        {"ESC $ B", "\x1B\x24\x42"},
        {"ESC $ @ after text", "abc\x1B\x24\x40x"},
        {"ESC K is not counted", "\x1B\x4B"},
        {"ESC ESC $ B", "\x1B\x1B\x24\x42"},
        {"ESC $ ESC $ B", "\x1B\x24\x1B\x24\x42"},
        {"ESC NUL $ B", std::string("\x1B\0\x24\x42", 4)},
        {"ESC $ NUL B", std::string("\x1B\x24\0\x42", 4)},
        {"ESC $ B in the second text", std::string("ab\0\x1B\x24\x42", 6)},
        {"EUC-JP", "\xB4\xC1"},
    };
    for (const Case &c : detectorCases) {
        SCOPED_TRACE(c.name);
        bool whole = AnyTextHasKanjiIn(c.bytes);
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut)
            EXPECT_EQ(ScanChunks(SplitAt(c.bytes, {cut})), whole) << "cut at " << cut;
    }
    Random state = {11};
    for (int t = 0; t < 300; ++t) {
        std::string text = MixedText(state, shortMixed);
        bool whole = AnyTextHasKanjiIn(text);
        for (size_t cut = 0; cut <= text.size(); ++cut)
            ASSERT_EQ(ScanChunks(SplitAt(text, {cut})), whole) << Hex(text) << " cut at " << cut;
    }
}

}  // namespace
