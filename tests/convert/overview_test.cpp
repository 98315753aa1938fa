// The typical event from end to end: two lines of mail copied in an editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "convert.h"

namespace {

std::string Converted(uint8_t *out)
{
    EXPECT_NE(out, nullptr);
    std::string result(reinterpret_cast<char *>(out));
    std::free(out);
    return result;
}

const uint8_t *Text(const std::string &in) { return reinterpret_cast<const uint8_t *>(in.c_str()); }

TEST(TypicalMail, ShiftJisToJisAndBack)
{
    const std::string sjis = "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\xC3\xBD\xC4";
    const std::string jis =
        "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B\x28\x42\x0D\x0A"
        "\x1B\x24\x42\x4C\x40\x46\x7C\x1B\x28\x42\x20\x1B\x24\x42\x25\x46\x25\x39\x25\x48\x1B\x28\x42";
    EXPECT_EQ(Converted(SjisToJis(Text(sjis), 'B', 'B')), jis);
    EXPECT_EQ(LacksJisKanjiIn(Text(jis)), 0);
    // The half-width katakana come back full-width.
    EXPECT_EQ(Converted(JisEucToSjis(Text(jis))),
              "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20"
              "\x83\x65\x83\x58\x83\x67");
}

}  // namespace
