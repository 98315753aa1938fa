// The converters' fast paths (runs of ASCII and of pairs taken many bytes at
// a time, and the blocks of every processor path) against the reference
// converters (reference.h). The texts are long enough for the fast paths to
// take over, and their runs end at every position inside a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"
#include "paths.h"
#include "random.h"
#include "reference.h"

using namespace convert_test;

namespace {

// ---- The reference ---------------------------------------------------------

bool Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::string PlainSjisToEuc(const std::string &text, uint8_t, uint8_t) { return reference::SjisToEuc(text); }

std::string PlainJisEucToSjis(const std::string &text, uint8_t, uint8_t) { return reference::JisEucToSjis(text); }

// A converter and the reference it must agree with, with the same escapes.
struct Direction {
    Converter converter;
    std::string (*plain)(const std::string &, uint8_t kin, uint8_t kout);
};

const Direction directions[] = {
    {sjisToEuc, PlainSjisToEuc},
    {sjisToJis, reference::SjisToJis},
    {jisEucToSjis, PlainJisEucToSjis},
};

// The three directions, writing ESC $ kin and ESC ( kout towards JIS.
std::vector<Direction> DirectionsWith(uint8_t kin, uint8_t kout)
{
    std::vector<Direction> with;
    for (const Direction &d : directions)
        with.push_back({WithEscapes(d.converter, kin, kout), d.plain});
    return with;
}

// Each text goes through the converters on every path that this processor
// runs (the paths test says which it cannot), so that every loop is held to
// the reference.
::testing::AssertionResult AgreesWithPlain(const Direction &d, const std::string &in)
{
    std::string want = d.plain(in, d.converter.kin, d.converter.kout);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    ForEachPath([&](ConvertPath path) {
        if (result)
            result = ConvertsTo(d.converter, in, want);
        if (!result)
            result << "\n  (on the path " << PathName(path) << ")";
        return static_cast<bool>(result);
    });
    return result;
}

// ---- Every pair inside a run ----------------------------------------------

// A run of 40 characters: long enough that each pair is converted by the
// block path at each even position of a block, and by the scalar tail.
std::string Run(const std::string &character, size_t count)
{
    std::string run;
    for (size_t i = 0; i < count; ++i)
        run += character;
    return run;
}

TEST(FastPaths, EveryShiftJisPairInsideRuns)
{
    for (unsigned s1 = 0x81; s1 <= 0xFC; ++s1) {
        if (!Lead(static_cast<uint8_t>(s1)))
            continue;
        std::string text;
        for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (s2 != 0x7F)
                text += {static_cast<char>(s1), static_cast<char>(s2)};
        }
        // All 188 trails of one lead in one run, and again after one byte
        // more so that every pair also stands at an odd offset.
        ASSERT_TRUE(AgreesWithPlain(directions[0], text));
        ASSERT_TRUE(AgreesWithPlain(directions[1], text));
        ASSERT_TRUE(AgreesWithPlain(directions[0], "a" + text));
        ASSERT_TRUE(AgreesWithPlain(directions[1], "a" + text));
    }
}

TEST(FastPaths, EveryJisAndEucPairInsideRuns)
{
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        std::string jis, euc;
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            jis += {static_cast<char>(j1), static_cast<char>(j2)};
            euc += {static_cast<char>(j1 | 0x80), static_cast<char>(j2 | 0x80)};
        }
        const Direction &d = directions[2];
        ASSERT_TRUE(AgreesWithPlain(d, "\x1B\x24\x42" + jis + "\x1B\x28\x42"));
        ASSERT_TRUE(AgreesWithPlain(d, euc));
        ASSERT_TRUE(AgreesWithPlain(d, "a" + euc));
        ASSERT_TRUE(AgreesWithPlain(d, "\x1B\x24\x42" + euc));
    }
}

// ---- Runs that end at every position ---------------------------------------

// What ends a run, for each direction, and what the run is made of. Each
// stopper is tried after runs of 0 to 40 characters, behind 0 to 33 ASCII
// bytes, with a long tail of the same run after it.
struct RunCase {
    const char *name;
    const char *character;  // repeated to make the run
    const char *stopper;    // what ends it
};

const RunCase sjisRuns[] = {
    // Double-byte runs
    {"kanji then ASCII", "\x88\x9F", "a"},
    {"kanji then a block's width of ASCII", "\x88\x9F", "Subject: 0123456789 abcdefghijklm"},
    {"kanji then half-width katakana", "\x88\x9F", "\xB1"},
    {"kanji then a bad trail", "\x88\x9F", "\x81\x7F"},
    {"kanji then a lead and a control byte", "\x88\x9F", "\x82\x0A"},
    {"kanji then 0x80", "\x88\x9F", "\x80"},
    {"kanji then 0xA0", "\x88\x9F", "\xA0"},
    {"kanji then 0xFD", "\x88\x9F", "\xFD"},
    {"upper leads then ESC", "\xEA\xA4", "\x1B"},
    {"leads beyond JIS X 0208", "\xF0\x40", "\x20"},
    {"highest lead and trail", "\xFC\xFC", "\x0D\x0A"},
    {"trail 0x9E, the last of the odd row", "\x81\x9E", "\xDF"},
    {"trail 0x9F, the first of the even row", "\x81\x9F", "\x7F"},
    {"trail 0x80 after 0x7F is skipped", "\xE0\x80", "\x81\x3F"},
    {"kanji whose trails are leads too", "\x88\x88", "\x88"},
    // Half-width katakana inside and between runs
    {"katakana then ASCII", "\xB1", "z"},
    {"katakana and kanji", "\xB6\x8A\xBF", "\x81\xFD"},
    {"sound marks", "\xDE\xDF", "\xFE"},
    // ASCII runs
    {"ASCII then a lead", "abc", "\x88\x9F"},
    {"ASCII then katakana", "xyz", "\xA1"},
    {"ASCII then a stray byte", "0123456789", "\xFF"},
};

const RunCase jisRuns[] = {
    // JIS pairs in kanji mode
    {"JIS pairs then kanji-out", "\x30\x21", "\x1B\x28\x42"},
    {"JIS pairs then ESC ( J", "\x7E\x7E", "\x1B\x28\x4A"},
    {"JIS pairs then ESC ( H", "\x5F\x60", "\x1B\x28\x48"},
    {"JIS pairs then ESC H", "\x21\x21", "\x1B\x48"},
    {"JIS pairs then a line break", "\x34\x41", "\x0D\x0A"},
    {"JIS pairs then a bad second byte", "\x34\x41", "\x34\x7F"},
    {"JIS pairs then EUC-JP", "\x5E\x7E", "\xB4\xC1"},
    {"JIS pairs then a mixed pair", "\x22\x21", "\x34\xC1"},
    {"JIS pairs then an unknown escape", "\x60\x21", "\x1B\x24\x41"},
    {"JIS pairs then a cut escape", "\x21\x5F", "\x1B\x28"},
    // EUC-JP pairs, in whichever mode the row leaves
    {"EUC-JP pairs then ASCII", "\xB0\xA1", "a"},
    {"EUC-JP pairs then a bad second byte", "\xFE\xFE", "\xB4\x61"},
    {"EUC-JP pairs whose second bytes are past row 84", "\xB0\xFE", "\xF5\xA1"},
    {"EUC-JP pairs then one past row 84", "\xB0\xA1", "\xF5\xA1"},
    {"EUC-JP pairs then 0xFF", "\xA1\xA1", "\xFF"},
    {"EUC-JP pairs then a single shift", "\xDF\xE0", "\x8E\xB1"},
    {"EUC-JP pairs then kanji-in", "\xB4\xC1", "\x1B\x24\x42"},
    // ASCII in single-byte mode
    {"ASCII then ESC", "Re: ", "\x1B\x24\x40"},
    {"ASCII then EUC-JP", "ab", "\xB4\xC1"},
    {"ASCII then ESC K", "x", "\x1B\x4B"},
};

void CheckRuns(const Direction &d, const RunCase *cases, size_t count, const char *mode)
{
    for (size_t c = 0; c < count; ++c) {
        const RunCase &rc = cases[c];
        SCOPED_TRACE(rc.name);
        for (size_t length = 0; length <= 40; ++length) {
            std::string run = Run(rc.character, length);
            for (size_t n = 0; n < 34; n += (length < 20 ? 1 : 11)) {
                std::string text =
                    std::string(mode) + AsciiPrefix(n) + run + rc.stopper + Run(rc.character, 20) + AsciiPrefix(40);
                ASSERT_TRUE(AgreesWithPlain(d, text)) << "run of " << length << ", prefix " << n;
            }
        }
    }
}

TEST(FastPaths, ShiftJisRunsEndingEverywhere)
{
    CheckRuns(directions[0], sjisRuns, sizeof sjisRuns / sizeof sjisRuns[0], "");
    CheckRuns(directions[1], sjisRuns, sizeof sjisRuns / sizeof sjisRuns[0], "");
}

TEST(FastPaths, JisAndEucRunsEndingEverywhere)
{
    // Each run once in kanji mode (a prefix of ASCII is then read as JIS
    // pairs, as it would be) and once in single-byte mode.
    CheckRuns(directions[2], jisRuns, sizeof jisRuns / sizeof jisRuns[0], "\x1B\x24\x42");
    CheckRuns(directions[2], jisRuns, sizeof jisRuns / sizeof jisRuns[0], "");
}

// ---- Long mixed texts ------------------------------------------------------

// Long texts, some stretches of 80 bytes, so that blocks of every kind
// begin and end everywhere.
const MixedTextShape longMixed = {100, 300, 80, 12, false};

TEST(FastPaths, LongMixedTexts)
{
    Random state = {77};
    for (int t = 0; t < 1500; ++t) {
        std::string text = MixedText(state, longMixed);
        for (const Direction &d : DirectionsWith(t % 2 ? '@' : 'B', t % 3 ? 'J' : 'B'))
            ASSERT_TRUE(AgreesWithPlain(d, text)) << "text " << t;
    }
}

// ---- Japanese-like texts ---------------------------------------------------
//
// Mostly what the 32-byte blocks take (pairs with trails from every class,
// half-width katakana, ASCII words and line breaks), and now and then a byte
// that makes a block refuse: a bad trail, a stray byte, an escape the JIS
// reader does not know or one that repeats the mode. The faults land
// anywhere, often just after a pair that a block's end cut in two, whose lead
// the loop must then read again.

const uint8_t leads[] = {0x81, 0x82, 0x88, 0x9F, 0xE0, 0xEA, 0xF0, 0xFC};
const uint8_t trails[] = {0x40, 0x7E, 0x80, 0x81, 0x9E, 0x9F, 0xA0, 0xA1, 0xDF, 0xE0, 0xFC};
const char *const words[] = {" ", "OK", "\r\n", "Re: ", "2026", "a", "\x1B"};

// Shift_JIS; faults from 0 (none) to about one in 100 characters at 10.
std::string JapaneseLike(Random &r, size_t length, unsigned faults)
{
    static const char *const badOnes[] = {"\x81\x7F", "\x88\x20", "\xE0\xFD", "\x80",
                                          "\xA0",     "\xFD",     "\xFF",     "\x9F\x0A"};
    std::string text;
    while (text.size() < length) {
        unsigned pick = RandomBelow(r, 1000);
        if (pick < 10 * faults) {
            text += badOnes[RandomBelow(r, 8)];
        } else if (pick < 600) {
            text += static_cast<char>(leads[RandomBelow(r, 8)]);
            unsigned t = RandomBelow(r, 12);
            text += static_cast<char>(t < 11 ? trails[t] : 0x40 + RandomBelow(r, 0xBD));
            if (static_cast<uint8_t>(text.back()) == 0x7F)
                text.back() = 0x7E;
        } else if (pick < 640) {
            text += static_cast<char>(0xA1 + RandomBelow(r, 63));
        } else {
            text += words[RandomBelow(r, 7)];
        }
    }
    return text;
}

// JIS or EUC-JP made from such a text, with faults of the reader's own.
std::string Damaged(Random &r, std::string text, unsigned faults)
{
    static const char *const badOnes[] = {"\x1B\x24\x42", "\x1B\x28\x4A", "\x1B\x4B", "\x1B\x48",
                                          "\x1B\x24\x41", "\x1B\x28",     "\x8E\xB1", "\xB0\x21",
                                          "\x30\xA1",     "\xA0",         "\xFF",     "\x1B"};
    for (unsigned i = 0; i < faults * text.size() / 100; ++i)
        text.insert(RandomBelow(r, static_cast<unsigned>(text.size()) + 1), badOnes[RandomBelow(r, 12)]);
    return text;
}

TEST(FastPaths, JapaneseLikeTexts)
{
    Random r = {2026};
    for (int t = 0; t < 600; ++t) {
        size_t length = 32 + RandomBelow(r, 400);
        unsigned faults = t % 4 == 0 ? 0 : RandomBelow(r, 11);
        static const uint8_t kouts[] = {'B', 'J', 'H'};
        const uint8_t kin = t % 2 ? '@' : 'B';
        const uint8_t kout = kouts[t % 3];
        std::string sjis = JapaneseLike(r, length, faults);
        ASSERT_TRUE(AgreesWithPlain(directions[0], sjis)) << "text " << t;
        ASSERT_TRUE(AgreesWithPlain(DirectionsWith(kin, kout)[1], sjis)) << "text " << t;
        std::string jis = reference::SjisToJis(sjis, kin, kout);
        std::string euc = reference::SjisToEuc(sjis);
        ASSERT_TRUE(AgreesWithPlain(directions[2], jis)) << "text " << t;
        ASSERT_TRUE(AgreesWithPlain(directions[2], euc)) << "text " << t;
        ASSERT_TRUE(AgreesWithPlain(directions[2], Damaged(r, jis, faults))) << "text " << t;
        ASSERT_TRUE(AgreesWithPlain(directions[2], Damaged(r, euc, faults))) << "text " << t;
    }
}

}  // namespace
