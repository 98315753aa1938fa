// There and back: Shift_JIS made of ASCII other than ESC and of double-byte
// characters inside JIS X 0208 (leads 0x81-0x9F and 0xE0-0xEF) comes back
// byte for byte through JIS, whatever kin and kout are, and through EUC-JP
// but for rows 85-88 and 93-94 (leads 0xEB, 0xEC and 0xEF, where code page
// 932 has no character), whose EUC-JP rows are the user-defined area's. The
// codes past row 94 come back as the peers' tables say.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

const uint8_t kins[] = {'@', 'B'};
const uint8_t kouts[] = {'B', 'H', 'J'};

// Every double-byte character whose lead maps inside JIS X 0208; for EUC-JP
// without the rows whose EUC-JP pairs are the user-defined area's.
std::vector<std::string> AllDoubleByteCharacters(bool forEuc = false)
{
    std::vector<std::string> all;
    for (unsigned s1 = 0x81; s1 <= 0xEF; ++s1) {
        if (s1 >= 0xA0 && s1 <= 0xDF)
            continue;
        if (forEuc && (s1 == 0xEB || s1 == 0xEC || s1 == 0xEF))
            continue;
        for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (s2 != 0x7F)
                all.push_back({static_cast<char>(s1), static_cast<char>(s2)});
        }
    }
    return all;
}

// ASCII that the JIS reader copies: 0x01-0x7F without ESC.
char AsciiByte(unsigned i)
{
    unsigned b = 1 + i % 126;
    return static_cast<char>(b >= 0x1B ? b + 1 : b);
}

::testing::AssertionResult ComesBack(const Converter &there, const std::string &sjis)
{
    std::string middle, back;
    ::testing::AssertionResult converted = Convert(there, sjis, middle);
    if (!converted)
        return converted;
    converted = Convert(jisEucToSjis, middle, back);
    if (!converted)
        return converted;
    if (back != sjis)
        return ::testing::AssertionFailure()
               << Hex(sjis) << " through " << there.name << " as " << Hex(middle) << " came back as " << Hex(back);
    return ::testing::AssertionSuccess();
}

TEST(RoundTrip, EveryDoubleByteCharacterThroughJis)
{
    std::vector<std::string> all = AllDoubleByteCharacters();
    ASSERT_EQ(all.size(), 47u * 188u);
    for (uint8_t kin : kins) {
        for (uint8_t kout : kouts) {
            const Converter toJis = WithEscapes(sjisToJis, kin, kout);
            SCOPED_TRACE(std::string("kin ") + static_cast<char>(kin) + ", kout " + static_cast<char>(kout));
            for (const std::string &c : all)
                ASSERT_TRUE(ComesBack(toJis, c));
        }
    }
}

TEST(RoundTrip, EveryDoubleByteCharacterThroughEuc)
{
    std::vector<std::string> all = AllDoubleByteCharacters(true);
    ASSERT_EQ(all.size(), 44u * 188u);
    for (const std::string &c : all)
        ASSERT_TRUE(ComesBack(sjisToEuc, c));
}

// All characters and all of ASCII in one text, with runs of every length
// from 1 to 5 characters between single bytes of every value.
std::string EverythingInOneText(bool forEuc)
{
    std::string text;
    unsigned runLength = 1, inRun = 0, single = 0;
    for (const std::string &c : AllDoubleByteCharacters(forEuc)) {
        text += c;
        if (++inRun == runLength) {
            text += AsciiByte(single++);
            inRun = 0;
            runLength = runLength % 5 + 1;
        }
    }
    return text;
}

TEST(RoundTrip, EverythingInOneText)
{
    std::string text = EverythingInOneText(false);
    for (uint8_t kin : kins) {
        for (uint8_t kout : kouts) {
            EXPECT_TRUE(ComesBack(WithEscapes(sjisToJis, kin, kout), text)) << "kin " << kin << ", kout " << kout;
        }
    }
    EXPECT_TRUE(ComesBack(sjisToEuc, EverythingInOneText(true)));
}

// Short mixed texts, the kind a mail holds: a fixed sequence of random
// choices so that a failure repeats.
TEST(RoundTrip, MixedTexts)
{
    std::vector<std::string> all = AllDoubleByteCharacters(true);
    Random state = {12345};
    auto next = [&state]() { return NextRandom(state); };
    for (int t = 0; t < 600; ++t) {
        std::string text;
        unsigned length = next() % 40;
        for (unsigned i = 0; i < length; ++i) {
            if (next() % 2)
                text += all[next() % all.size()];
            else
                text += AsciiByte(next());
        }
        ASSERT_TRUE(ComesBack(WithEscapes(sjisToJis, kins[t % 2], kouts[t % 3]), text));
        ASSERT_TRUE(ComesBack(sjisToEuc, text));
    }
}

// Half-width katakana come back full-width.
TEST(RoundTrip, HalfWidthKatakanaComeBackFullWidth)
{
    std::string jis;
    ASSERT_TRUE(Convert(sjisToJis, "\xC3\xBD\xC4", jis));
    EXPECT_EQ(Hex(jis), Hex("\x1B\x24\x42\x25\x46\x25\x39\x25\x48\x1B\x28\x42"));
    EXPECT_TRUE(ConvertsTo(jisEucToSjis, jis, "\x83\x65\x83\x58\x83\x67"));
}

}  // namespace
