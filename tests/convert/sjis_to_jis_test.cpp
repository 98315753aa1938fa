// Shift_JIS to 7-bit JIS. Cases are written for ESC $ B and ESC ( B; the
// escapes' other final bytes have a table of their own.
#include <gtest/gtest.h>

#include <string>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

// Below 0x40, so no row's cut-off lead takes them for a trail.
const char *const belowTrails = "\x30\x31\x32\x3A\x3B\x3F";

const ConversionCase runCases[] = {
    {"empty text: no escape", "", ""},
    {"single bytes only: no escape", "\x61\x62\x63", "\x61\x62\x63"},
    {"one run for two kanji, closed at the end of the text", "\x8A\xBF\x8E\x9A",
     "\x1B\x24\x42\x34\x41\x3B\x7A\x1B\x28\x42"},
    {"single bytes around a run", "\x61\x8A\xBF\x62", "\x61\x1B\x24\x42\x34\x41\x1B\x28\x42\x62"},
    {"a line break closes the run; the next line opens a new one", "\x8A\xBF\x0D\x0A\x8E\x9A",
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x0D\x0A\x1B\x24\x42\x3B\x7A\x1B\x28\x42"},
    {"a space closes the run", "\x8A\xBF\x20\x8E\x9A",
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x20\x1B\x24\x42\x3B\x7A\x1B\x28\x42"},
    {"kanji and half-width katakana share one run", "\x8A\xBF\xB1\x8E\x9A",
     "\x1B\x24\x42\x34\x41\x25\x22\x3B\x7A\x1B\x28\x42"},
    {"a half-width voiced sound mark stays a character of its own", "\xB6\xDE",
     "\x1B\x24\x42\x25\x2B\x21\x2B\x1B\x28\x42"},
    {"0xDF and 0xA1 are half-width katakana", "\xDF\xA1", "\x1B\x24\x42\x21\x2C\x21\x23\x1B\x28\x42"},
    {"the ideographic space is a double-byte character", "\x81\x40", "\x1B\x24\x42\x21\x21\x1B\x28\x42"},
    {"0xFC is a valid trail", "\x82\xFC", "\x1B\x24\x42\x24\x7E\x1B\x28\x42"},
    {"JIS text passes unchanged", "\x1B\x24\x42\x34\x41\x1B\x28\x42", "\x1B\x24\x42\x34\x41\x1B\x28\x42"},
    {"a lead outside JIS X 0208 yields a row byte above 0x7E", "\xF0\x40", "\x1B\x24\x42\x7F\x21\x1B\x28\x42"},
    {"the highest lead and trail", "\xFC\xFC", "\x1B\x24\x42\x98\x7E\x1B\x28\x42"},
    // The user-defined area keeps rows 0x7F-0x92, as code page 50221 writes
    // it; the IBM codes go to their equivalents, as code page 50220 and nkf
    // write them (the bytes from nkf).
    {"the last user-defined code", "\xF9\xFC", "\x1B\x24\x42\x92\x7E\x1B\x28\x42"},
    {"the first IBM code at its NEC-selected copy", "\xFA\x40", "\x1B\x24\x42\x7C\x71\x1B\x28\x42"},
    {"an IBM Roman numeral at NEC row 13", "\xFA\x4A", "\x1B\x24\x42\x2D\x35\x1B\x28\x42"},
    {"the IBM not sign at JIS X 0208's", "\xFA\x54", "\x1B\x24\x42\x22\x4C\x1B\x28\x42"},
    {"an IBM kanji in the run of a JIS X 0208 one", "\xFB\xFC\x8B\xB4", "\x1B\x24\x42\x7C\x62\x36\x36\x1B\x28\x42"},
    {"the last IBM code", "\xFC\x4B", "\x1B\x24\x42\x7C\x6E\x1B\x28\x42"},
    {"an unassigned code past them keeps the arithmetic's row", "\xFC\x4C", "\x1B\x24\x42\x97\x2D\x1B\x28\x42"},
};

// Every single byte closes an open run before it is written.
const ConversionCase closingCases[] = {
    {"0x01", "\x8A\xBF\x01", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x01"},
    {"ESC", "\x8A\xBF\x1B", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x1B"},
    {"0x7F", "\x8A\xBF\x7F", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x7F"},
    {"0x80", "\x8A\xBF\x80", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x80"},
    {"0xA0", "\x8A\xBF\xA0", "\x1B\x24\x42\x34\x41\x1B\x28\x42\xA0"},
    {"0xFD", "\x8A\xBF\xFD", "\x1B\x24\x42\x34\x41\x1B\x28\x42\xFD"},
    {"0xFF", "\x8A\xBF\xFF", "\x1B\x24\x42\x34\x41\x1B\x28\x42\xFF"},
    {"these single bytes open no run", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
};

const ConversionCase rangeCases[] = {
    // The lead ranges, with trail 0x40.
    {"0x80 just below the lower leads is a single byte", "\x80\x40", "\x80\x40"},
    {"last cell under the lower leads", "\x9F\xFC", "\x1B\x24\x42\x5E\x7E\x1B\x28\x42"},
    {"0xA0 just above the lower leads is a single byte", "\xA0\x40", "\xA0\x40"},
    {"0xDF just below the upper leads is half-width katakana", "\xDF\x40", "\x1B\x24\x42\x21\x2C\x1B\x28\x42\x40"},
    {"first lead of the upper range", "\xE0\x40", "\x1B\x24\x42\x5F\x21\x1B\x28\x42"},
    {"last lead of the upper range", "\xFC\x40", "\x1B\x24\x42\x7C\x63\x1B\x28\x42"},
    {"0xFD just above the upper leads is a single byte", "\xFD\x40", "\xFD\x40"},

    // The trail ranges, under lead 0x88.
    {"0x3F lies below the trail range", "\x88\x3F", "\x88\x3F"},
    {"first trail", "\x88\x40", "\x1B\x24\x42\x2F\x21\x1B\x28\x42"},
    {"last trail before 0x7F", "\x88\x7E", "\x1B\x24\x42\x2F\x5F\x1B\x28\x42"},
    {"0x7F is no trail", "\x88\x7F", "\x88\x7F"},
    {"first trail after 0x7F", "\x88\x80", "\x1B\x24\x42\x2F\x60\x1B\x28\x42"},
    {"last trail of the odd row", "\x88\x9E", "\x1B\x24\x42\x2F\x7E\x1B\x28\x42"},
    {"first trail of the even row", "\x88\x9F", "\x1B\x24\x42\x30\x21\x1B\x28\x42"},
    {"last trail", "\x88\xFC", "\x1B\x24\x42\x30\x7E\x1B\x28\x42"},
    {"0xFD lies above the trail range", "\x88\xFD", "\x88\xFD"},

    // The half-width range.
    {"first half-width katakana", "\xA1", "\x1B\x24\x42\x21\x23\x1B\x28\x42"},
    {"last half-width katakana", "\xDF", "\x1B\x24\x42\x21\x2C\x1B\x28\x42"},
};

// A lead with an invalid trail takes both bytes, copied as they are, and reading goes on behind
// them. Such a pair acts like a single byte: it closes an open run first and opens none. In 0x8A
// 0xBF 0x82 0x7F 0x61 the closing escape therefore stands before 0x82, and the 0x61 needs no
// further one.
const ConversionCase malformedCases[] = {
    {"0x81 is a valid trail; the last lead byte meets the terminator", "\x81\x81\x81",
     "\x1B\x24\x42\x21\x61\x1B\x28\x42\x81"},
    {"a lead byte at the end is copied and opens no run", "\x61\x82", "\x61\x82"},
    {"the same inside a run: the run is closed first", "\x8A\xBF\x82", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x82"},
    {"an invalid trail is copied with its lead byte", "\x8A\xBF\x82\x0A", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x82\x0A"},
    {"0x7F is an invalid trail", "\x82\x7F", "\x82\x7F"},
    {"0xFD is an invalid trail", "\x82\xFD", "\x82\xFD"},
    {"the ESC after a lead byte is used up as its trail", "\x82\x1B\x24\x42", "\x82\x1B\x24\x42"},
    {"a bad pair then ASCII", "\x82\x20\x41", "\x82\x20\x41"},
    {"a bad pair inside a run then ASCII", "\x8A\xBF\x82\x7F\x61", "\x1B\x24\x42\x34\x41\x1B\x28\x42\x82\x7F\x61"},
    {"a bad pair between two kanji splits the run", "\x8A\xBF\x82\xFD\x8E\x9A",
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x82\xFD\x1B\x24\x42\x3B\x7A\x1B\x28\x42"},
    {"the invalid trail is used up; the next character converts", "\x81\x0A\x82\xA0",
     "\x81\x0A\x1B\x24\x42\x24\x22\x1B\x28\x42"},
    {"a lone upper lead", "\xE0", "\xE0"},
};

TEST(SjisToJisTest, Runs) { CheckCases(sjisToJis, runCases, belowTrails); }
TEST(SjisToJisTest, EverySingleByteClosesARun) { CheckCases(sjisToJis, closingCases, belowTrails); }
TEST(SjisToJisTest, RangeEdges) { CheckCases(sjisToJis, rangeCases, belowTrails); }
TEST(SjisToJisTest, MalformedAndCutOff) { CheckCases(sjisToJis, malformedCases, belowTrails); }

// The escapes take the final bytes they are given.
TEST(SjisToJisTest, EscapeBytesAreTheOnesGiven)
{
    const struct {
        uint8_t kin, kout;
        ConversionCase conversion;
    } cases[] = {
        {'@', 'J', {"kin @, kout J", "\x8A\xBF", "\x1B\x24\x40\x34\x41\x1B\x28\x4A"}},
        {'B',
         'H',
         {"kout H; kanji and katakana in one run", "\x8A\xBF\xB1", "\x1B\x24\x42\x34\x41\x25\x22\x1B\x28\x48"}},
        {'@', 'B', {"kin @, kout B", "\x61\x8A\xBF\xB1\x62", "\x61\x1B\x24\x40\x34\x41\x25\x22\x1B\x28\x42\x62"}},
        {'@', 'H', {"kin @, kout H", "\x61\x8A\xBF\xB1\x62", "\x61\x1B\x24\x40\x34\x41\x25\x22\x1B\x28\x48\x62"}},
        {'@',
         'J',
         {"kin @, kout J, two runs", "\x61\x8A\xBF\x0A\xB1\x62",
          "\x61\x1B\x24\x40\x34\x41\x1B\x28\x4A\x0A\x1B\x24\x40\x25\x22\x1B\x28\x4A\x62"}},
        {'B', 'B', {"kin B, kout B", "\x61\x8A\xBF\xB1\x62", "\x61\x1B\x24\x42\x34\x41\x25\x22\x1B\x28\x42\x62"}},
        {'B', 'H', {"kin B, kout H", "\x61\x8A\xBF\xB1\x62", "\x61\x1B\x24\x42\x34\x41\x25\x22\x1B\x28\x48\x62"}},
        {'B', 'J', {"kin B, kout J", "\x61\x8A\xBF\xB1\x62", "\x61\x1B\x24\x42\x34\x41\x25\x22\x1B\x28\x4A\x62"}},
        {'@', 'J', {"no run, no escape whatever the settings", "\x61\x62", "\x61\x62"}},
    };
    for (const auto &r : cases) {
        CheckCases(WithEscapes(sjisToJis, r.kin, r.kout), &r.conversion, 1, belowTrails);
    }
}

// Each half-width katakana of the hand-written table in a run of its own.
TEST(SjisToJisTest, EveryHalfWidthKatakanaBecomesFullWidth)
{
    std::string all, allOut = "\x1B\x24\x42";
    for (const HalfKana &kana : halfKanaTable) {
        std::string in(1, static_cast<char>(kana.half));
        std::string pair = {static_cast<char>(kana.row), static_cast<char>(kana.cell)};
        EXPECT_TRUE(ConvertsTo(sjisToJis, in, "\x1B\x24\x42" + pair + "\x1B\x28\x42"));
        all += in;
        allOut += pair;
    }
    // All 63 in one text make one run.
    EXPECT_TRUE(ConvertsTo(sjisToJis, all, allOut + "\x1B\x28\x42"));
}

// Capacity 2L + 1024. Half-width katakana alternating with single bytes cost
// 9 bytes out for 2 in, so past 408 bytes of input the result can outgrow it.

std::string Alternating(int pairs, std::string &out)
{
    // out is appended to, not replaced, so a caller can put its own prefix there first. That
    // prefix must match the one it puts before the returned input.
    std::string in;
    for (int i = 0; i < pairs; ++i) {
        in += "\xB1\x61";
        // Three bytes open the run, two hold the katakana, three close it and one is the 0x61 that
        // forced the closing.
        out += "\x1B\x24\x42\x25\x22\x1B\x28\x42\x61";
    }
    return in;
}

TEST(SjisToJisCapacity, AlternatingKatakanaThatFit)
{
    // 408 bytes in, 1836 out against 1840.
    std::string out;
    std::string in = Alternating(204, out);
    EXPECT_TRUE(ConvertsTo(sjisToJis, in, out));
}

TEST(SjisToJisCapacity, AlternatingKatakanaThatOutgrow)
{
    // 409 bytes in, 1844 out and the terminator against 1842.
    std::string out;
    std::string in = Alternating(204, out) + "\xB1";
    out += "\x1B\x24\x42\x25\x22\x1B\x28\x42";
    ASSERT_EQ(out.size(), 1844u);
    EXPECT_TRUE(ConvertsTo(sjisToJis, in, out));
}

TEST(SjisToJisCapacity, ResultAsLongAsTheCapacity)
{
    // 411 bytes in, 1846 out: exactly 2L + 1024, no room for the terminator.
    std::string out = "\x61\x61";
    std::string in = "\x61\x61" + Alternating(204, out) + "\xB1";
    out += "\x1B\x24\x42\x25\x22\x1B\x28\x42";
    ASSERT_EQ(out.size(), 2 * in.size() + 1024);
    EXPECT_TRUE(ConvertsTo(sjisToJis, in, out));
}

TEST(SjisToJisCapacity, ResultOneShortOfTheCapacity)
{
    // 412 bytes in, 1847 out: the terminator is the buffer's last byte.
    std::string out = "\x61\x61\x61";
    std::string in = "\x61\x61\x61" + Alternating(204, out) + "\xB1";
    out += "\x1B\x24\x42\x25\x22\x1B\x28\x42";
    ASSERT_EQ(out.size() + 1, 2 * in.size() + 1024);
    EXPECT_TRUE(ConvertsTo(sjisToJis, in, out));
}

TEST(SjisToJisCapacity, SeveralMegabytes)
{
    // 2 MiB in, 9 MiB out against a capacity of 4 MiB + 1024, with the
    // escapes other than the default.
    std::string in, out;
    for (int i = 0; i < (1 << 20); ++i) {
        in += "\xB1\x61";
        out += "\x1B\x24\x40\x25\x22\x1B\x28\x4A\x61";
    }
    EXPECT_TRUE(ConvertsTo(WithEscapes(sjisToJis, '@', 'J'), in, out));
}

}  // namespace
