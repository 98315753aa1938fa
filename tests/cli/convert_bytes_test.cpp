// ConvertBytes in the test's own process: NUL bytes, the automatic choice,
// the cutting of long texts and a sink that fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "convert.h"
#include "random.h"

using namespace std::string_literals;

namespace {

struct Collected {
    std::string out;
    int calls;
    int failAt;  // the call that fails, counting from 1; 0 for none
};

bool Collect(void *context, const uint8_t *data, size_t size)
{
    Collected &c = *static_cast<Collected *>(context);
    ++c.calls;
    if (c.calls == c.failAt)
        return false;
    EXPECT_NE(size, 0u) << "a sink call without bytes";
    c.out.append(reinterpret_cast<const char *>(data), size);
    return true;
}

bool Append(void *context, const uint8_t *data, size_t size)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return true;
}

// Runs ConvertBytes on a copy of input laid out as it wants it, and checks
// that the copy is left as it was. Towards JIS the escapes are ESC $ kin and
// ESC ( kout, by default those of a fresh Settings record.
ConvertResult Convert(CliMode mode, const std::string &input, size_t chunkSize, Collected &c, char kin = 'B',
                      char kout = 'B')
{
    std::vector<uint8_t> bytes(input.begin(), input.end());
    bytes.push_back(0);
    const std::vector<uint8_t> before = bytes;
    ConvertResult result = ConvertBytes(mode, static_cast<uint8_t>(kin), static_cast<uint8_t>(kout), bytes.data(),
                                        input.size(), chunkSize, Collect, &c);
    EXPECT_EQ(bytes, before) << "the input was not restored";
    return result;
}

struct ConvertCase {
    const char *name;
    CliMode mode;
    char kin;
    char kout;
    std::string in;
    std::string out;
};

const ConvertCase CASES[] = {
    // Empty
    {"empty", CLI_SJIS_TO_JIS, 'B', 'B', "", ""},
    {"empty, auto", CLI_AUTO, 'B', 'B', "", ""},

    // Each mode, on the two lines of mail "Re: 会議の件" and "明日 ﾃｽﾄ"
    {"Shift_JIS to JIS", CLI_SJIS_TO_JIS, 'B', 'B',
     "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\xC3\xBD\xC4",
     "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B\x28\x42\x0D\x0A"
     "\x1B\x24\x42\x4C\x40\x46\x7C\x1B\x28\x42\x20\x1B\x24\x42\x25\x46\x25\x39\x25\x48\x1B\x28\x42"},
    {"Shift_JIS to EUC-JP", CLI_SJIS_TO_EUC, 'B', 'B',
     "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\xC3\xBD\xC4",
     "\x52\x65\x3A\x20\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\x0D\x0A\xCC\xC0\xC6\xFC\x20\xA5\xC6\xA5\xB9"
     "\xA5\xC8"},
    {"JIS to Shift_JIS", CLI_JISEUC_TO_SJIS, 'B', 'B',
     "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B\x28\x42\x0D\x0A",
     "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A"},
    {"EUC-JP to Shift_JIS", CLI_JISEUC_TO_SJIS, 'B', 'B', "\x52\x65\x3A\x20\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\x0D\x0A",
     "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A"},

    // NUL bytes: copied, and each ends a text
    {"a kanji run is closed before a NUL", CLI_SJIS_TO_JIS, 'B', 'B', "\x8A\xBF\x00\x8E\x9A"s,
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x00\x1B\x24\x42\x3B\x7A\x1B\x28\x42"s},
    {"a lead byte before a NUL keeps it", CLI_SJIS_TO_JIS, 'B', 'B', "\x61\x82\x00\x40"s, "\x61\x82\x00\x40"s},
    {"the same towards EUC-JP", CLI_SJIS_TO_EUC, 'B', 'B', "\x88\x00\x9F"s, "\x88\x00\x9F"s},
    {"NUL bytes at the start, in a row and at the end", CLI_SJIS_TO_JIS, 'B', 'B', "\x00\x8A\xBF\x00\x00"s,
     "\x00\x1B\x24\x42\x34\x41\x1B\x28\x42\x00\x00"s},
    {"nothing but NUL bytes", CLI_JISEUC_TO_SJIS, 'B', 'B', "\x00\x00\x00"s, "\x00\x00\x00"s},
    {"the JIS reader starts afresh after a NUL", CLI_JISEUC_TO_SJIS, 'B', 'B', "\x1B\x24\x42\x34\x41\x00\x34\x41"s,
     "\x8A\xBF\x00\x34\x41"s},
    {"an escape cut by a NUL is copied", CLI_JISEUC_TO_SJIS, 'B', 'B', "\x1B\x24\x00\x42\x34\x41"s,
     "\x1B\x24\x00\x42\x34\x41"s},
    {"an EUC-JP pair cut by a NUL is copied", CLI_JISEUC_TO_SJIS, 'B', 'B', "\xB4\x00\xC1"s, "\xB4\x00\xC1"s},

    // auto: one choice for the whole input
    {"auto, Shift_JIS goes to JIS", CLI_AUTO, 'B', 'B', "\x8A\xBF", "\x1B\x24\x42\x34\x41\x1B\x28\x42"},
    {"auto, JIS goes to Shift_JIS", CLI_AUTO, 'B', 'B', "\x1B\x24\x40\x34\x41\x1B\x28\x4A", "\x8A\xBF"},
    {"auto, EUC-JP holds no kanji-in and goes to JIS", CLI_AUTO, 'B', 'B', "\xB4\xC1",
     "\x1B\x24\x42\x25\x28\x25\x41\x1B\x28\x42"},
    {"auto, ESC K alone is no kanji-in", CLI_AUTO, 'B', 'B', "\x1B\x4B\x34\x41", "\x1B\x4B\x34\x41"},
    {"auto, a kanji-in after a NUL decides for the text before it", CLI_AUTO, 'B', 'B',
     "\x8A\xBF\x00\x1B\x24\x42\x34\x41\x1B\x28\x42"s, "\x8A\xBF\x00\x8A\xBF"s},
    {"auto, a kanji-in before a NUL decides for the text after it", CLI_AUTO, 'B', 'B',
     "\x1B\x24\x42\x34\x41\x00\x8A\xBF"s, "\x8A\xBF\x00\x8A\xBF"s},
    {"auto, a kanji-in cut by a NUL does not count", CLI_AUTO, 'B', 'B', "\x1B\x24\x00\x42\x8A\xBF"s,
     "\x1B\x24\x00\x42\x1B\x24\x42\x34\x41\x1B\x28\x42"s},

    // kin and kout
    {"kin @ and kout J", CLI_SJIS_TO_JIS, '@', 'J', "\x8A\xBF\x0A\xB1",
     "\x1B\x24\x40\x34\x41\x1B\x28\x4A\x0A\x1B\x24\x40\x25\x22\x1B\x28\x4A"},
    {"kout H", CLI_SJIS_TO_JIS, 'B', 'H', "\x8A\xBF", "\x1B\x24\x42\x34\x41\x1B\x28\x48"},
    {"kin and kout in auto towards JIS", CLI_AUTO, '@', 'H', "\x8A\xBF", "\x1B\x24\x40\x34\x41\x1B\x28\x48"},
    {"kin and kout change nothing towards EUC-JP", CLI_SJIS_TO_EUC, '@', 'J', "\x8A\xBF", "\xB4\xC1"},
    {"nor the escapes that the JIS reader takes", CLI_JISEUC_TO_SJIS, '@', 'J', "\x1B\x24\x42\x34\x41\x1B\x28\x42\x61",
     "\x8A\xBF\x61"},
};

// Every row at every cut: a long piece is cut after chunkSize bytes or so,
// and the smallest sizes cut these short texts wherever a cut is allowed.
TEST(ConvertBytes, ConvertsEachCaseAtEveryChunkSize)
{
    const size_t chunkSizes[] = {DEFAULT_CHUNK_SIZE, 1, 2, 3, 5};
    for (const ConvertCase &c : CASES) {
        SCOPED_TRACE(c.name);
        for (size_t chunkSize : chunkSizes) {
            SCOPED_TRACE("chunk size " + std::to_string(chunkSize));
            Collected collected = {"", 0, 0};
            EXPECT_EQ(Convert(c.mode, c.in, chunkSize, collected, c.kin, c.kout), CONVERT_DONE);
            EXPECT_EQ(collected.out, c.out);
        }
    }
}

// A long text of every kind of Shift_JIS character, bad pairs and stray
// bytes included, comes out of the cut conversion as the engine makes it of
// the whole text. The pairs whose trail is 0x40, 0x7E or 0x80 next to other
// pairs are there because a cut after such a trail would split a kanji run.
TEST(ConvertBytes, CuttingALongTextChangesNothing)
{
    const char *const fragments[] = {
        "\x8A\xBF", "\x88\x9F",     "\x81\x40",     "\x81\x7E", "\x81\x80", "\x82\xFC", "\xEA\xA4", "\xF0\x40", "\xB1",
        "\xDE",     "\xA1",         "\xDF",         "a",        "Re:",      " ",        "\r\n",     "\n",       "\t",
        "?",        "\x7F",         "\x82\x20",     "\x82\x0A", "\x82\x7F", "\x82\xFD", "\x80",     "\xA0",     "\xFD",
        "\xFF",     "\x1B\x24\x42", "\x82\x82\xA0", "\x40",     "\x7E",     "\x01",
    };
    const size_t count = sizeof fragments / sizeof fragments[0];
    std::string text;
    Random random = {12345};
    while (text.size() < 6000)
        text += fragments[RandomBelow(random, static_cast<unsigned>(count))];

    const CliMode modes[] = {CLI_SJIS_TO_JIS, CLI_SJIS_TO_EUC};
    for (CliMode mode : modes) {
        SCOPED_TRACE(mode == CLI_SJIS_TO_JIS ? "to JIS" : "to EUC-JP");
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text.c_str());
        uint8_t *whole = mode == CLI_SJIS_TO_JIS ? SjisToJis(bytes, 'B', 'B') : SjisToEuc(bytes);
        ASSERT_NE(whole, nullptr);
        const std::string expected(reinterpret_cast<char *>(whole));
        std::free(whole);
        for (size_t chunkSize = 1; chunkSize <= 64; ++chunkSize) {
            SCOPED_TRACE("chunk size " + std::to_string(chunkSize));
            Collected collected = {"", 0, 0};
            ASSERT_EQ(Convert(mode, text, chunkSize, collected), CONVERT_DONE);
            ASSERT_EQ(collected.out, expected);
            // The text is cut at all: more calls than one.
            EXPECT_GT(collected.calls, 1);
        }
    }
}

struct FailingSinkCase {
    const char *name;
    CliMode mode;
    std::string in;
    size_t chunkSize;
    int failAt;
};

const FailingSinkCase FAILING[] = {
    {"the first piece", CLI_SJIS_TO_JIS, "\x8A\xBF\x00\x8A\xBF"s, DEFAULT_CHUNK_SIZE, 1},
    {"the NUL", CLI_SJIS_TO_JIS, "\x8A\xBF\x00\x8A\xBF"s, DEFAULT_CHUNK_SIZE, 2},
    {"a NUL after an empty piece", CLI_JISEUC_TO_SJIS, "\x00\x00\x41"s, DEFAULT_CHUNK_SIZE, 2},
    {"a later chunk", CLI_SJIS_TO_EUC, "a b c d", 2, 2},
    {"auto", CLI_AUTO, "\x00\x1B\x24\x42\x34\x41"s, DEFAULT_CHUNK_SIZE, 1},
};

TEST(ConvertBytes, StopsAtTheFirstFailedWrite)
{
    for (const FailingSinkCase &c : FAILING) {
        SCOPED_TRACE(c.name);
        Collected collected = {"", 0, c.failAt};
        EXPECT_EQ(Convert(c.mode, c.in, c.chunkSize, collected), CONVERT_SINK_FAILED);
        EXPECT_EQ(collected.calls, c.failAt);
    }
}

// ---- Room that the sink lends

// A sink that lends each step room of exactly the size asked for (so that
// ASan sees a step that writes past it), refuses every refuseEvery-th
// request, and counts the pieces that come back in the room it lent.
struct Lender {
    std::string out;
    std::vector<uint8_t> lent;
    unsigned requests;
    unsigned refuseEvery;  // 0: never
    unsigned inPlace;
};

uint8_t *Lend(void *context, size_t size)
{
    Lender &l = *static_cast<Lender *>(context);
    ++l.requests;
    if (l.refuseEvery != 0 && l.requests % l.refuseEvery == 0)
        return nullptr;
    l.lent.assign(size, 0xEE);
    return l.lent.data();
}

bool TakeLent(void *context, const uint8_t *data, size_t size)
{
    Lender &l = *static_cast<Lender *>(context);
    EXPECT_NE(size, 0u) << "a sink call without bytes";
    if (!l.lent.empty() && data == l.lent.data()) {
        EXPECT_LE(size, l.lent.size());
        ++l.inPlace;
    }
    l.out.append(reinterpret_cast<const char *>(data), size);
    return true;
}

// Whatever room the sink lends or refuses, and wherever the input is cut,
// every route writes the bytes it writes into its own block.
TEST(ConvertBytes, RoomLentBySinkGivesTheSameBytes)
{
    const std::string fragments[] = {
        "\x8A\xBF", "\x88\x9F\x82\xCC", "\x81\x60", "\xB1\xDE", "a",     "Re: ", "\r\n",
        "\x87\x40", "\xED\x40",         "\xF0\x40", "\x80",     "\x00"s, "\x82", "\xFF",
    };
    const size_t count = sizeof fragments / sizeof fragments[0];
    std::string sjis;
    Random random = {777};
    while (sjis.size() < 4000)
        sjis += fragments[RandomBelow(random, static_cast<unsigned>(count))];
    const struct {
        const char *name;
        CliMode mode;  // CLI_ENCODINGS: from, to and strict say the route
        TextEncoding from, to;
        bool strict;
    } routes[] = {
        {"sjis-to-jis", CLI_SJIS_TO_JIS, ENCODING_SHIFT_JIS, ENCODING_SHIFT_JIS, false},
        {"sjis-to-euc", CLI_SJIS_TO_EUC, ENCODING_SHIFT_JIS, ENCODING_SHIFT_JIS, false},
        {"jiseuc-to-sjis", CLI_JISEUC_TO_SJIS, ENCODING_SHIFT_JIS, ENCODING_SHIFT_JIS, false},
        {"Shift_JIS to UTF-8", CLI_ENCODINGS, ENCODING_SHIFT_JIS, ENCODING_UTF8, false},
        {"UTF-8 to ISO-2022-JP", CLI_ENCODINGS, ENCODING_UTF8, ENCODING_ISO_2022_JP, false},
        {"EUC-JP to ISO-2022-JP, through UTF-8", CLI_ENCODINGS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP, false},
        {"Shift_JIS to EUC-JP, checked", CLI_ENCODINGS, ENCODING_SHIFT_JIS, ENCODING_EUC_JP, true},
    };
    for (const auto &r : routes) {
        SCOPED_TRACE(r.name);
        CliOptions options = CliOptions();
        options.mode = r.mode;
        options.kin = 'B';
        options.kout = 'B';
        options.from = r.from;
        options.to = r.to;
        options.strict = r.strict;
        // The input in the route's encoding, read leniently by the strict one.
        std::string in = sjis;
        if (r.mode == CLI_ENCODINGS && r.from != ENCODING_SHIFT_JIS) {
            CliOptions toFrom = options;
            toFrom.from = ENCODING_SHIFT_JIS;
            toFrom.to = r.from;
            toFrom.strict = false;
            UnicodeFault fault;
            in.clear();
            ConvertEncodingBytes(toFrom, reinterpret_cast<const uint8_t *>(sjis.data()), sjis.size(), sjis.size(),
                                 Append, &in, fault);
        }
        if (r.strict)
            in.erase(std::remove_if(in.begin(), in.end(), [](char b) { return b == '\x82' || b == '\xFF'; }), in.end());
        for (size_t chunkSize : {size_t {1}, size_t {2}, size_t {7}, size_t {64}, size_t {DEFAULT_CHUNK_SIZE}}) {
            for (unsigned refuseEvery : {0u, 3u}) {
                SCOPED_TRACE("chunk size " + std::to_string(chunkSize) + ", refusing every " +
                             std::to_string(refuseEvery));
                std::string own;
                Lender lender = {"", {}, 0, refuseEvery, 0};
                for (int lending = 0; lending < 2; ++lending) {
                    Conversion c;
                    ConvertResult result =
                        r.mode == CLI_ENCODINGS
                            ? StartEncodingConversion(c, r.from, r.to, options, chunkSize, lending ? TakeLent : Append,
                                                      lending ? static_cast<void *>(&lender) : &own)
                            : StartConversion(c, r.mode, 'B', 'B', chunkSize, lending ? TakeLent : Append,
                                              lending ? static_cast<void *>(&lender) : &own);
                    ASSERT_EQ(result, CONVERT_DONE);
                    if (lending)
                        c.room = Lend;
                    ASSERT_EQ(FeedConversion(c, reinterpret_cast<const uint8_t *>(in.data()), in.size()), CONVERT_DONE);
                    ASSERT_EQ(FinishConversion(c), CONVERT_DONE);
                }
                EXPECT_TRUE(lender.out == own) << lender.out.size() << " bytes, not " << own.size();
                EXPECT_GT(lender.inPlace, 0u);
            }
        }
    }
}

}  // namespace
