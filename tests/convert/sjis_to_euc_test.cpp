// Shift_JIS to EUC-JP.
#include <gtest/gtest.h>

#include <string>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

// Digits and punctuation below 0x40: after a cut-off lead they are a bad
// trail, so every row below takes them as plain bytes.
const char *const belowTrails = "\x30\x31\x32\x3A\x3B\x3F";

const ConversionCase singleByteCases[] = {
    {"empty text", "", ""},
    {"ASCII letters", "\x61\x62\x63", "\x61\x62\x63"},
    {"first and last ASCII byte", "\x01\x7F", "\x01\x7F"},
    {"0x80, 0xA0 and 0xFD-0xFF are single bytes", "\x80\xA0\xFD\xFE\xFF", "\x80\xA0\xFD\xFE\xFF"},
    {"0xA0 that starts a character", "\xA0", "\xA0"},
    {"JIS text passes unchanged", "\x1B\x24\x42\x34\x41\x1B\x28\x42", "\x1B\x24\x42\x34\x41\x1B\x28\x42"},
};

const ConversionCase doubleByteCases[] = {
    {"a kanji", "\x88\x9F", "\xB0\xA1"},
    {"two kanji", "\x8A\xBF\x8E\x9A", "\xB4\xC1\xBB\xFA"},
    {"the ideographic space is a double-byte character", "\x81\x40", "\xA1\xA1"},
    {"0xFC is a valid trail", "\x82\xFC", "\xA4\xFE"},
    {"0x81 is a valid trail; the next byte starts a new character", "\x81\x81\x40", "\xA1\xE1\x40"},
    {"under an upper lead a trail of 0x80-0x9E belongs to the odd row", "\xE0\x80", "\xDF\xE0"},
    {"a kanji of level 2", "\xEA\xA4", "\xF4\xA6"},
    {"0xA0 is a valid trail; the half-width byte after the pair stands alone", "\x82\xA0\xB1", "\xA4\xA2\xA5\xA2"},
    {"a half-width katakana byte as a trail belongs to the pair", "\x81\xB1", "\xA2\xB3"},
    {"line breaks pass unchanged", "\x88\x9F\x0D\x0A\xB1", "\xB0\xA1\x0D\x0A\xA5\xA2"},

    // The lead ranges, with trail 0x40.
    {"0x80 just below the lower leads is a single byte", "\x80\x40", "\x80\x40"},
    {"last lead of the lower range", "\x9F\x40", "\xDD\xA1"},
    {"last cell under the lower leads", "\x9F\xFC", "\xDE\xFE"},
    {"0xA0 just above the lower leads is a single byte", "\xA0\x40", "\xA0\x40"},
    {"0xDF just below the upper leads is half-width katakana", "\xDF\x40", "\xA1\xAC\x40"},
    {"first lead of the upper range", "\xE0\x40", "\xDF\xA1"},
    {"last lead of the upper range", "\xFC\x40", "\xFC\xE3"},
    {"0xFD just above the upper leads is a single byte", "\xFD\x40", "\xFD\x40"},

    // The trail ranges, under lead 0x88.
    {"0x3F lies below the trail range", "\x88\x3F", "\x88\x3F"},
    {"first trail", "\x88\x40", "\xAF\xA1"},
    {"last trail before 0x7F", "\x88\x7E", "\xAF\xDF"},
    {"0x7F is no trail", "\x88\x7F", "\x88\x7F"},
    {"first trail after 0x7F", "\x88\x80", "\xAF\xE0"},
    {"last trail of the odd row", "\x88\x9E", "\xAF\xFE"},
    {"first trail of the even row", "\x88\x9F", "\xB0\xA1"},
    {"last trail", "\x88\xFC", "\xB0\xFE"},
    {"0xFD lies above the trail range", "\x88\xFD", "\x88\xFD"},

    // Beyond JIS X 0208, as eucJP-ms, code page 51932 and nkf write it
    // (the bytes from nkf): the user-defined area in rows 85-94 and behind
    // 0x8F, the IBM codes at their equivalents.
    {"first user-defined code", "\xF0\x40", "\xF5\xA1"},
    {"the user-defined row after it", "\xF0\x9F", "\xF6\xA1"},
    {"a user-defined code in rows 89-92", "\xF2\x40", "\xF9\xA1"},
    {"last user-defined code in two bytes", "\xF4\xFC", "\xFE\xFE"},
    {"first user-defined code behind 0x8F", "\xF5\x40", "\x8F\xF5\xA1"},
    {"last user-defined code", "\xF9\xFC", "\x8F\xFE\xFE"},
    {"the first IBM code at its NEC-selected copy", "\xFA\x40", "\xFC\xF1"},
    {"an IBM Roman numeral at NEC row 13", "\xFA\x4A", "\xAD\xB5"},
    {"the IBM not sign at JIS X 0208's", "\xFA\x54", "\xA2\xCC"},
    {"the IBM because sign at JIS X 0208's", "\xFA\x5B", "\xA2\xE8"},
    {"the IBM parenthesised kabu at NEC row 13", "\xFA\x58", "\xAD\xEA"},
    {"an IBM kanji and a JIS X 0208 one", "\xFB\xFC\x8B\xB4", "\xFC\xE2\xB6\xB6"},
    {"the last IBM code", "\xFC\x4B", "\xFC\xEE"},
    {"the NEC-selected copy itself", "\xEE\xE0", "\xFC\xE2"},
    {"an unassigned code past the IBM ones keeps the arithmetic's bytes", "\xFC\x4C", "\x97\xAD"},
    {"the highest lead and trail", "\xFC\xFC", "\x98\xFE"},
};

const ConversionCase malformedCases[] = {
    {"an invalid trail is copied with its lead byte", "\x81\x20", "\x81\x20"},
    {"0x3F is an invalid trail", "\x81\x3F", "\x81\x3F"},
    {"0x7F is an invalid trail", "\x81\x7F", "\x81\x7F"},
    {"0xFD is an invalid trail", "\x81\xFD", "\x81\xFD"},
    {"a bad pair then ASCII: the ASCII stays", "\x81\x20\x41", "\x81\x20\x41"},
    {"0x7F then ASCII", "\x82\x7F\x61", "\x82\x7F\x61"},
    {"0xFD then ASCII", "\x82\xFD\x61", "\x82\xFD\x61"},
    {"an upper lead with a bad trail then ASCII", "\xE0\x3F\x41", "\xE0\x3F\x41"},
    {"the invalid trail is used up; the next character converts", "\x81\x0A\x82\xA0", "\x81\x0A\xA4\xA2"},
    {"a bad pair then a pair", "\x81\xFD\x81\x40", "\x81\xFD\xA1\xA1"},
    {"the ESC after a lead byte is used up as its trail", "\x81\x1B\x24\x42", "\x81\x1B\x24\x42"},
    {"a bad trail then half-width katakana", "\x81\x0A\xB1", "\x81\x0A\xA5\xA2"},

    // Cut off by the end of the text.
    {"a lead byte at the end is copied", "\x41\x81", "\x41\x81"},
    {"a lone upper lead", "\xE0", "\xE0"},
    {"a lone highest lead", "\xFC", "\xFC"},
    {"a pair then a lead at the end", "\x88\x9F\x88", "\xB0\xA1\x88"},
};

const ConversionCase halfKanaCases[] = {
    {"first half-width katakana", "\xA1", "\xA1\xA3"},
    {"last half-width katakana", "\xDF", "\xA1\xAC"},
    {"half-width a becomes full-width a", "\xB1", "\xA5\xA2"},
    {"a voiced sound mark stays a character of its own", "\xB6\xDE", "\xA5\xAB\xA1\xAB"},
    {"half-width punctuation becomes full-width", "\xA1\xA2\xA3\xA4\xA5", "\xA1\xA3\xA1\xD6\xA1\xD7\xA1\xA2\xA1\xA6"},
    {"0xE0 just above the katakana is a lead", "\xE0\xA1", "\xE0\xA3"},

    // EUC-JP text is not told apart: it is read as Shift_JIS.
    {"EUC-JP read as two half-width katakana", "\xB0\xA1", "\xA1\xBC\xA1\xA3"},
    {"0x8E is a lead byte here, not a single shift", "\x8E\xA1", "\xBC\xA3"},
};

TEST(SjisToEuc, SingleBytes) { CheckCases(sjisToEuc, singleByteCases, belowTrails); }
TEST(SjisToEuc, DoubleBytes) { CheckCases(sjisToEuc, doubleByteCases, belowTrails); }
TEST(SjisToEuc, MalformedAndCutOff) { CheckCases(sjisToEuc, malformedCases, belowTrails); }
TEST(SjisToEuc, HalfWidthKatakana) { CheckCases(sjisToEuc, halfKanaCases, belowTrails); }

// Every entry of the hand-written table, alone and all in one text: never the
// single-shift form 0x8E xx.
TEST(SjisToEuc, EveryHalfWidthKatakanaBecomesFullWidth)
{
    std::string all, allOut;
    for (const HalfKana &kana : halfKanaTable) {
        std::string in(1, static_cast<char>(kana.half));
        std::string out = {static_cast<char>(kana.row | 0x80), static_cast<char>(kana.cell | 0x80)};
        EXPECT_TRUE(ConvertsTo(sjisToEuc, in, out));
        all += in;
        allOut += out;
    }
    EXPECT_TRUE(ConvertsTo(sjisToEuc, all, allOut));
}

// Capacity L + 1024 holds L + K bytes and the terminator for up to 1023
// half-width katakana; from 1024 on the result needs a larger buffer.

TEST(SjisToEucCapacity, TheMostHalfWidthKatakanaThatFit)
{
    std::string out;
    for (int i = 0; i < 1023; ++i)
        out += "\xA5\xA2";
    // 2046 bytes in a capacity of 2047: the last byte is the terminator.
    EXPECT_TRUE(ConvertsTo(sjisToEuc, std::string(1023, '\xB1'), out));
}

TEST(SjisToEucCapacity, OneHalfWidthKatakanaTooMany)
{
    std::string out;
    for (int i = 0; i < 1024; ++i)
        out += "\xA5\xA2";
    // 2048 bytes and a terminator against a capacity of 2048.
    EXPECT_TRUE(ConvertsTo(sjisToEuc, std::string(1024, '\xB1'), out));
}

TEST(SjisToEucCapacity, LongTextThatStillFits)
{
    // Long enough to be measured, one byte short of needing more: L + 1023
    // bytes out, the terminator the buffer's last byte.
    std::string in = std::string(2000, 'a') + std::string(1023, '\xB1');
    std::string out(2000, 'a');
    for (int i = 0; i < 1023; ++i)
        out += "\xA5\xA2";
    EXPECT_TRUE(ConvertsTo(sjisToEuc, in, out));
}

TEST(SjisToEucCapacity, KatakanaAfterLongAsciiStillGrow)
{
    std::string in = std::string(1000, 'a') + std::string(1024, '\xB1');
    std::string out(1000, 'a');
    for (int i = 0; i < 1024; ++i)
        out += "\xA5\xA2";
    EXPECT_TRUE(ConvertsTo(sjisToEuc, in, out));
}

TEST(SjisToEucCapacity, SeveralMegabytes)
{
    // 2 MiB in, 3 MiB out against a capacity of 2 MiB + 1024.
    std::string in, out;
    for (int i = 0; i < (1 << 20); ++i) {
        in += "\xB1\x61";
        out += "\xA5\xA2\x61";
    }
    EXPECT_TRUE(ConvertsTo(sjisToEuc, in, out));
}

}  // namespace
