// The codes past JIS X 0208's row 94, every one of them, both ways and on
// every path: the user-defined area and the IBM extensions as nkf, glibc's
// iconv and Windows' code pages 50220, 50221 and 51932 write and read them
// (beyond_row94.inc, made with those tools).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "paths.h"

using namespace convert_test;

namespace {

struct BeyondRow94 {
    uint16_t sjis;
    uint16_t jis;          // the pair inside a kanji run
    uint32_t euc;          // two or three bytes
    uint32_t eucJpMs;      // an IBM code as eucJP-ms writes it, or 0
    uint16_t eucJpMsBack;  // and the code page 932 code it reads as
};

const BeyondRow94 beyondRow94[] = {
#include "beyond_row94.inc"
};

std::string Bytes(uint32_t code)
{
    std::string s;
    for (int shift = 16; shift >= 0; shift -= 8)
        if (code >> shift != 0)
            s += static_cast<char>((code >> shift) & 0xFF);
    return s;
}

// The Shift_JIS code of a JIS pair, row 0x21-0x92, by the formulas of the
// pair arithmetic written out once more.
uint16_t SjisOf(uint16_t jis)
{
    unsigned j1 = jis >> 8, j2 = jis & 0xFF;
    unsigned lead = (j1 + (j1 < 0x5F ? 0xE1 : 0x161)) / 2;
    unsigned trail = j1 & 1 ? j2 + (j2 < 0x60 ? 0x1F : 0x20) : j2 + 0x7E;
    return static_cast<uint16_t>(lead << 8 | trail);
}

// Each code between 32 bytes of JIS X 0208 kanji (which the blocks take)
// and a letter, so that it meets the blocks at every offset.
const std::string kanji = "\x88\x9F\x8A\xBF\x82\xA0\xEA\xA4\x81\x40\x88\x9F\x8A\xBF\x82\xA0"
                          "\xEA\xA4\x81\x40\x88\x9F\x8A\xBF\x82\xA0\xEA\xA4\x81\x40\x88\x9F";
const std::string kanjiJis = "\x30\x21\x34\x41\x24\x22\x74\x26\x21\x21\x30\x21\x34\x41\x24\x22"
                             "\x74\x26\x21\x21\x30\x21\x34\x41\x24\x22\x74\x26\x21\x21\x30\x21";

struct Texts {
    std::string sjis, jis, euc, backFromJis, backFromEuc;
};

Texts AllCodes()
{
    Texts t;
    for (const BeyondRow94 &r : beyondRow94) {
        std::string code = Bytes(r.sjis);
        std::string lead = kanji.substr(0, 2 * (r.sjis % 16));
        std::string leadJis = kanjiJis.substr(0, 2 * (r.sjis % 16));
        std::string leadEuc = leadJis;
        for (char &c : leadEuc)
            c = static_cast<char>(c | 0x80);
        t.sjis += lead + code + "a";
        t.jis += "\x1B\x24\x42" + leadJis + Bytes(r.jis) + "\x1B\x28\x42" + "a";
        t.euc += leadEuc + Bytes(r.euc) + "a";
        // The user-defined area comes back as it went; an IBM code as the
        // code its pair stands at, the same character in code page 932
        // (checked when the table was made). EUC-JP's rows 89-92 are the
        // NEC-selected kanji, so the user-defined 0xF240-0xF3FC come back
        // as those.
        std::string back = r.sjis >= 0xFA40 ? Bytes(SjisOf(r.jis)) : code;
        std::string backEuc = (r.euc >> 8) >= 0xF9 && (r.euc >> 8) <= 0xFC ? Bytes(SjisOf(r.euc & 0x7F7F)) : back;
        t.backFromJis += lead + back + "a";
        t.backFromEuc += lead + backEuc + "a";
    }
    return t;
}

TEST(BeyondRow94, TheTableIsWhole)
{
    // 10 + 10 rows of user-defined codes and the 388 IBM ones.
    ASSERT_EQ(sizeof beyondRow94 / sizeof beyondRow94[0], 20u * 94u + 388u);
    EXPECT_EQ(beyondRow94[0].sjis, 0xF040);
    EXPECT_EQ(beyondRow94[20 * 94 - 1].sjis, 0xF9FC);
    EXPECT_EQ(beyondRow94[20 * 94 + 387].sjis, 0xFC4B);
}

TEST(BeyondRow94, EveryCodeBothWaysOnEveryPath)
{
    const Texts t = AllCodes();
    ForEachPath([&](ConvertPath path) {
        SCOPED_TRACE(PathName(path));
        EXPECT_TRUE(ConvertsTo(sjisToJis, t.sjis, t.jis));
        EXPECT_TRUE(ConvertsTo(sjisToEuc, t.sjis, t.euc));
        EXPECT_TRUE(ConvertsTo(jisEucToSjis, t.jis, t.backFromJis));
        EXPECT_TRUE(ConvertsTo(jisEucToSjis, t.euc, t.backFromEuc));
        return !::testing::Test::HasFailure();
    });
}

// Each code on its own, where a failure names it.
TEST(BeyondRow94, EachCodeAlone)
{
    for (const BeyondRow94 &r : beyondRow94) {
        std::string code = Bytes(r.sjis);
        SCOPED_TRACE(Hex(code));
        std::string back = r.sjis >= 0xFA40 ? Bytes(SjisOf(r.jis)) : code;
        ASSERT_TRUE(ConvertsTo(sjisToJis, code, "\x1B\x24\x42" + Bytes(r.jis) + "\x1B\x28\x42"));
        ASSERT_TRUE(ConvertsTo(sjisToEuc, code, Bytes(r.euc)));
        ASSERT_TRUE(ConvertsTo(jisEucToSjis, "\x1B\x24\x42" + Bytes(r.jis), back));
        // The IBM codes also as eucJP-ms writes them: two bytes, or JIS X
        // 0212 behind 0x8F, read as glibc reads them.
        if (r.eucJpMs != 0) {
            ASSERT_TRUE(ConvertsTo(jisEucToSjis, Bytes(r.eucJpMs), Bytes(r.eucJpMsBack)));
        }
    }
}

}  // namespace
