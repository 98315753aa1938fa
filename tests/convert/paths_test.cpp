// The processor paths (paths.h): the limit by value and by name, which path
// runs, and on each path that this processor runs, one text of every
// direction against the reference. A path that this build or processor
// cannot run is skipped with a message, so that a run on a machine without
// AVX-512 says so instead of passing silently; the other engine tests then
// run every path but those.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "check.h"
#include "convert.h"
#include "paths.h"
#include "reference.h"

using namespace convert_test;

namespace {

class EachPath : public ::testing::TestWithParam<ConvertPath> {
protected:
    void TearDown() override { LimitPath(PATH_AVX512); }
};

std::string Converted(uint8_t *out)
{
    std::string result(reinterpret_cast<char *>(out));
    std::free(out);
    return result;
}

TEST_P(EachPath, RunsWhereTheProcessorHasIt)
{
    const ConvertPath path = GetParam();
    if (!PathBuilt(path))
        GTEST_SKIP() << "this build has no " << PathName(path) << " path: it is not tested here";
    if (!PathRuns(path))
        GTEST_SKIP() << "this processor cannot run the " << PathName(path) << " path: it is not tested here";
    LimitPath(path);
    EXPECT_EQ(ActivePath(), path);
    // Long enough for every width of block, with katakana, escapes and
    // ASCII between the kanji.
    std::string sjis;
    for (int i = 0; i < 40; ++i)
        sjis += "Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\xC3\xBD\xC4\x0D\x0A";
    EXPECT_EQ(Hex(Converted(SjisToEuc(Text(sjis)))), Hex(reference::SjisToEuc(sjis)));
    EXPECT_EQ(Hex(Converted(SjisToJis(Text(sjis), '@', 'J'))), Hex(reference::SjisToJis(sjis, '@', 'J')));
    std::string jis = reference::SjisToJis(sjis, 'B', 'B');
    std::string euc = reference::SjisToEuc(sjis);
    EXPECT_EQ(Hex(Converted(JisEucToSjis(Text(jis)))), Hex(reference::JisEucToSjis(jis)));
    EXPECT_EQ(Hex(Converted(JisEucToSjis(Text(euc)))), Hex(reference::JisEucToSjis(euc)));
}

std::string NameOfPath(const ::testing::TestParamInfo<ConvertPath> &param) { return PathName(param.param); }

INSTANTIATE_TEST_SUITE_P(Paths, EachPath, ::testing::Values(PATH_PLAIN, PATH_AVX2, PATH_AVX512), NameOfPath);

TEST(Paths, ThePlainPathRunsEverywhere)
{
    EXPECT_TRUE(PathBuilt(PATH_PLAIN));
    EXPECT_TRUE(PathRuns(PATH_PLAIN));
}

// The best path that this processor runs, by PathRuns alone.
ConvertPath BestThatRuns()
{
    ConvertPath best = PATH_PLAIN;
    for (int p = 0; p < PATH_COUNT; ++p) {
        if (PathRuns(static_cast<ConvertPath>(p)))
            best = static_cast<ConvertPath>(p);
    }
    return best;
}

TEST(Paths, ALimitAboveTheProcessorRunsTheBestItHas)
{
    LimitPath(PATH_AVX512);
    ConvertPath best = BestThatRuns();
    EXPECT_EQ(ActivePath(), best);
    for (int p = 0; p < PATH_COUNT; ++p) {
        LimitPath(static_cast<ConvertPath>(p));
        EXPECT_LE(ActivePath(), static_cast<ConvertPath>(p));
        EXPECT_TRUE(PathRuns(ActivePath()));
    }
    LimitPath(PATH_AVX512);
}

// Until a limit is set each direction stops at its own default; a limit,
// even the widest, then holds for every direction alike.
TEST(Paths, EachDirectionTakesItsDefaultUntilALimitIsSet)
{
    const ConvertPath best = BestThatRuns();
    struct DefaultCase {
        const char *name;
        bool limitSet;
        ConvertPath widestByDefault;
        ConvertPath expected;
    };
    const DefaultCase cases[] = {
        {"no limit, default plain", false, PATH_PLAIN, PATH_PLAIN},
        {"no limit, default avx2", false, PATH_AVX2, best < PATH_AVX2 ? best : PATH_AVX2},
        {"no limit, default avx512", false, PATH_AVX512, best},
        {"lifted, default plain", true, PATH_PLAIN, best},
        {"lifted, default avx2", true, PATH_AVX2, best},
    };
    for (const DefaultCase &c : cases) {
        SCOPED_TRACE(c.name);
        DefaultPaths();
        if (c.limitSet)
            LimitPath(PATH_AVX512);
        EXPECT_EQ(DirectionPath(c.widestByDefault), c.expected);
        EXPECT_EQ(ActivePath(), best);
    }
    LimitPath(PATH_AVX512);
}

TEST(Paths, LimitedByName)
{
    struct NameCase {
        const char *name;
        bool known;
        ConvertPath limit;
    };
    const NameCase cases[] = {
        {"plain", true, PATH_PLAIN},
        {"avx2", true, PATH_AVX2},
        {"avx512", true, PATH_AVX512},
        // Unknown names leave the limit as it was (plain, from the row before).
        {"", false, PATH_PLAIN},
        {"AVX2", false, PATH_PLAIN},
        {"avx", false, PATH_PLAIN},
        {"avx2 ", false, PATH_PLAIN},
        {"sse2", false, PATH_PLAIN},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.known)
            LimitPath(PATH_PLAIN);
        EXPECT_EQ(LimitPathByName(c.name), c.known);
        EXPECT_LE(ActivePath(), c.limit);
        if (c.known) {
            EXPECT_STREQ(PathName(c.limit), c.name);
        }
    }
    LimitPath(PATH_AVX512);
}

}  // namespace
