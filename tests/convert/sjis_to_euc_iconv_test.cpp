// SjisToEuc against the C library's own tables: for every JIS X 0208
// character, glibc's iconv from SHIFT_JIS to EUC-JP must give the same two
// bytes. Native builds only; mingw has no iconv.
//
// glibc's "SHIFT_JIS" (alias "SJIS") is the plain JIS X 0208 mapping: over
// leads 0x81-0x9F and 0xE0-0xEF it maps exactly the 6879 characters of the
// set and agrees with the arithmetic on every one of them, so nothing is
// left out here. "CP932" is not used: it adds the vendor characters (NEC
// row 13 under lead 0x87, the NEC-selected IBM kanji under 0xED and 0xEE)
// and reads some of row 1 as other code points (0x8160 as U+FF5E, which
// EUC-JP can only write in JIS X 0212; 0x8161 as U+2225, which it cannot
// write at all), so in the range compared here some 290 characters
// legitimately differ.
//
// Single bytes are not compared: glibc's SHIFT_JIS reads 0x5C and 0x7E as
// the yen sign and the overline, and writes half-width katakana with the
// single shift 0x8E, which this converter deliberately never does.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

// The EUC-JP form of one Shift_JIS character, or false when glibc does not
// map it (an empty cell of the 94 x 94 set).
bool IconvSjisToEuc(iconv_t cd, const std::string &sjis, std::string &euc)
{
    char in[2] = {sjis[0], sjis[1]};
    char out[8];
    char *inp = in;
    char *outp = out;
    size_t inLeft = sizeof in;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1))
        return false;
    iconv(cd, nullptr, nullptr, &outp, &outLeft);
    euc.assign(out, static_cast<size_t>(outp - out));
    return true;
}

TEST(SjisToEucAgainstIconv, EveryJisX0208Character)
{
    iconv_t cd = iconv_open("EUC-JP", "SHIFT_JIS");
    ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1)) << "no SHIFT_JIS to EUC-JP in this C library";

    std::string allSjis, allEuc;
    unsigned mapped = 0;
    for (unsigned s1 = 0x81; s1 <= 0xEF; ++s1) {
        if (s1 >= 0xA0 && s1 <= 0xDF)
            continue;
        for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (s2 == 0x7F)
                continue;
            std::string sjis = {static_cast<char>(s1), static_cast<char>(s2)};
            std::string euc;
            if (!IconvSjisToEuc(cd, sjis, euc))
                continue;
            ++mapped;
            EXPECT_TRUE(ConvertsTo(sjisToEuc, sjis, euc));
            allSjis += sjis;
            allEuc += euc;
        }
    }
    iconv_close(cd);

    EXPECT_EQ(mapped, 6879u);  // the size of JIS X 0208:1990
    EXPECT_TRUE(ConvertsTo(sjisToEuc, allSjis, allEuc));
}

}  // namespace
