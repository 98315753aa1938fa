// The converters' fast paths (runs of ASCII and of pairs taken many bytes at
// a time) against the plain algorithm, written out here byte by byte on top
// of the pair transforms, whose own tests pin them to hand-made tables. The
// texts are long enough for the fast paths to take over, and their runs
// end at every position inside a block.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

typedef DefaultEscapes FastPaths;

// ---- The plain algorithm --------------------------------------------------

bool Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool Trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool HalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool JisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool EucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Reads a text as NextByte does: 0 at the end, and never past it.
struct Bytes {
    const std::string &s;
    size_t i;
    uint8_t Next() { return i < s.size() ? static_cast<uint8_t>(s[i++]) : 0; }
};

void Put(std::string &out, unsigned b) { out += static_cast<char>(b); }

std::string PlainSjisToEuc(const std::string &text)
{
    std::string out;
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            if (Trail(t)) {
                SjisPairToJis(b, t);
                Put(out, b | 0x80);
                Put(out, t | 0x80);
            } else {
                Put(out, b);
                if (t != 0)
                    Put(out, t);
            }
        } else if (HalfKana(b)) {
            uint8_t cell = 0;
            HalfKanaToJis(b, cell);
            Put(out, b | 0x80);
            Put(out, cell | 0x80);
        } else {
            Put(out, b);
        }
    }
    return out;
}

std::string PlainSjisToJis(const std::string &text)
{
    std::string out;
    bool inRun = false;
    auto open = [&]() {
        if (!inRun)
            out += std::string("\x1B\x24") + static_cast<char>(Settings.kin);
        inRun = true;
    };
    auto close = [&]() {
        if (inRun)
            out += std::string("\x1B\x28") + static_cast<char>(Settings.kout);
        inRun = false;
    };
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            if (Trail(t)) {
                open();
                SjisPairToJis(b, t);
                Put(out, b);
                Put(out, t);
            } else {
                close();
                Put(out, b);
                if (t != 0)
                    Put(out, t);
            }
        } else if (HalfKana(b)) {
            uint8_t cell = 0;
            open();
            HalfKanaToJis(b, cell);
            Put(out, b);
            Put(out, cell);
        } else {
            close();
            Put(out, b);
        }
    }
    close();
    return out;
}

std::string PlainJisEucToSjis(const std::string &text)
{
    std::string out;
    bool kanji = false;
    auto pairOrCopy = [&](uint8_t b, uint8_t t, bool complete) {
        if (complete) {
            b &= 0x7F;
            t &= 0x7F;
            JisPairToSjis(b, t);
        }
        Put(out, b);
        if (t != 0)
            Put(out, t);
    };
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (b == 0x1B) {
            uint8_t x = in.Next();
            if (x == '$' || x == '(') {
                uint8_t y = in.Next();
                if (x == '$' && (y == '@' || y == 'B')) {
                    kanji = true;
                } else if (x == '(' && (y == 'B' || y == 'H' || y == 'J')) {
                    kanji = false;
                } else {
                    Put(out, 0x1B);
                    Put(out, x);
                    if (y != 0)
                        Put(out, y);
                }
            } else if (x == 'K') {
                kanji = true;
            } else if (x == 'H') {
                kanji = false;
            } else {
                Put(out, 0x1B);
                if (x != 0)
                    Put(out, x);
            }
        } else if (kanji && JisByte(b)) {
            uint8_t t = in.Next();
            pairOrCopy(b, t, JisByte(t));
        } else if (EucByte(b)) {
            uint8_t t = in.Next();
            pairOrCopy(b, t, EucByte(t));
        } else {
            Put(out, b);
        }
    }
    return out;
}

struct Direction {
    const Converter &converter;
    std::string (*plain)(const std::string &);
};

const Direction directions[] = {
    {sjisToEuc, PlainSjisToEuc},
    {sjisToJis, PlainSjisToJis},
    {jisEucToSjis, PlainJisEucToSjis},
};

::testing::AssertionResult AgreesWithPlain(const Direction &d, const std::string &in)
{
    std::string want = d.plain(in);
    return ConvertsTo(d.converter, in, want);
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

TEST_F(FastPaths, EveryShiftJisPairInsideRuns)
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

TEST_F(FastPaths, EveryJisAndEucPairInsideRuns)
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
                std::string text = std::string(mode) + AsciiPrefix(n) + run + rc.stopper +
                                   Run(rc.character, 20) + AsciiPrefix(40);
                ASSERT_TRUE(AgreesWithPlain(d, text)) << "run of " << length << ", prefix " << n;
            }
        }
    }
}

TEST_F(FastPaths, ShiftJisRunsEndingEverywhere)
{
    CheckRuns(directions[0], sjisRuns, sizeof sjisRuns / sizeof sjisRuns[0], "");
    CheckRuns(directions[1], sjisRuns, sizeof sjisRuns / sizeof sjisRuns[0], "");
}

TEST_F(FastPaths, JisAndEucRunsEndingEverywhere)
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

TEST_F(FastPaths, LongMixedTexts)
{
    uint32_t state = 77;
    for (int t = 0; t < 1500; ++t) {
        std::string text = MixedText(state, longMixed);
        SetEscapes(t % 2 ? '@' : 'B', t % 3 ? 'J' : 'B');
        for (const Direction &d : directions)
            ASSERT_TRUE(AgreesWithPlain(d, text)) << "text " << t;
    }
}

}  // namespace
