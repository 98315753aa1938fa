// JIS, EUC-JP or both to Shift_JIS, and the kanji-in detector.
#include <gtest/gtest.h>

#include <string>

#include "check.h"
#include "convert.h"

using namespace convert_test;

namespace {

// Cases that end in single-byte mode also take digits and letters behind them:
// after a cut-off escape or EUC-JP first byte they are copied as its second
// byte, and they start no escape of their own.
const char *const lettersAfter = "\x30\x31\x61\x62\x7A";

// The text starts in single-byte mode, and each row must also end there, because the letters put
// behind it are expected back unchanged. An escape that is recognised yields no output of its own.
// In a run, 34 41 becomes 8A BF: 0x34 is 0x13 above 0x21, half of that is 9, so the lead is 0x81 +
// 9; an even first byte gives the trail 0x41 + 0x7E. Outside a run the same two bytes stay 34 41.
const ConversionCase modeCases[] = {
    {"empty text", "", ""},
    {"ASCII is copied", "\x61\x62\x63", "\x61\x62\x63"},
    {"a JIS kanji run; both escapes dropped", "\x1B\x24\x42\x34\x41\x3B\x7A\x1B\x28\x42", "\x8A\xBF\x8E\x9A"},
    {"EUC-JP pairs", "\xB4\xC1\xBB\xFA", "\x8A\xBF\x8E\x9A"},
    {"an EUC-JP pair inside a JIS kanji run", "\x1B\x24\x42\x34\x41\xB4\xC1\x1B\x28\x42", "\x8A\xBF\x8A\xBF"},
    {"ESC $ @ and ESC ( J", "\x1B\x24\x40\x34\x41\x1B\x28\x4A\x61", "\x8A\xBF\x61"},
    {"ESC ( H ends a run", "\x1B\x24\x42\x34\x41\x1B\x28\x48\x1B\x24\x42\x3B\x7A\x1B\x28\x42", "\x8A\xBF\x8E\x9A"},
    {"ESC ( J ends a run", "\x1B\x24\x42\x34\x41\x1B\x28\x4A\x34\x41", "\x8A\xBF\x34\x41"},
    {"ESC K and ESC H", "\x1B\x4B\x34\x41\x1B\x48\x61", "\x8A\xBF\x61"},
    {"ESC H ends a run opened by ESC $ @", "\x1B\x24\x40\x34\x41\x1B\x48\x34\x41", "\x8A\xBF\x34\x41"},
    {"ESC ( B ends a run opened by ESC K", "\x1B\x4B\x34\x41\x1B\x28\x42\x34\x41", "\x8A\xBF\x34\x41"},
    {"kanji mode lasts across a line break", "\x1B\x24\x42\x34\x41\x0A\x3B\x7A\x1B\x28\x42", "\x8A\xBF\x0A\x8E\x9A"},
    {"a space in kanji mode is copied", "\x1B\x24\x42\x20\x21\x21\x1B\x28\x42", "\x20\x81\x40"},
    {"kanji-out escapes in single-byte mode are dropped", "\x1B\x28\x42\x1B\x28\x48\x1B\x28\x4A\x1B\x48\x61", "\x61"},
};

const ConversionCase escapeCases[] = {
    {"another ESC $ sequence is copied", "\x1B\x24\x41\x78", "\x1B\x24\x41\x78"},
    {"ESC $ ( is copied; D is read as an ordinary byte", "\x1B\x24\x28\x44", "\x1B\x24\x28\x44"},
    {"ESC & is copied, @ as an ordinary byte", "\x1B\x26\x40\x1B\x24\x42\x34\x41\x1B\x28\x42", "\x1B\x26\x40\x8A\xBF"},
    {"ESC and a byte outside the table", "\x1B\x78", "\x1B\x78"},
    {"ESC at the end", "\x1B", "\x1B"},
    {"ESC $ at the end", "\x1B\x24", "\x1B\x24"},
    {"ESC ( at the end", "\x1B\x28", "\x1B\x28"},
    {"the second ESC is used up by the first; no kanji mode", "\x1B\x1B\x24\x42\x34\x41", "\x1B\x1B\x24\x42\x34\x41"},
    {"the ESC after ESC $ is used up as its third byte", "\x1B\x24\x1B\x24\x42\x34\x41",
     "\x1B\x24\x1B\x24\x42\x34\x41"},
    {"the ESC after ESC ( is used up as its third byte", "\x1B\x28\x1B\x24\x42\x34\x41",
     "\x1B\x28\x1B\x24\x42\x34\x41"},

    // Final bytes next to the known ones open no run...
    {"ESC $ ? opens no run", "\x1B\x24\x3F\x34\x41", "\x1B\x24\x3F\x34\x41"},
    {"ESC $ C opens no run", "\x1B\x24\x43\x34\x41", "\x1B\x24\x43\x34\x41"},
    {"ESC J opens no run", "\x1B\x4A\x34\x41", "\x1B\x4A\x34\x41"},
    {"ESC L opens no run", "\x1B\x4C\x34\x41", "\x1B\x4C\x34\x41"},
    {"ESC ( $ B is no kanji-in", "\x1B\x28\x24\x42\x34\x41", "\x1B\x28\x24\x42\x34\x41"},
    // ...and close none.
    {"ESC ( A inside a run", "\x1B\x24\x42\x1B\x28\x41\x34\x41\x1B\x28\x42", "\x1B\x28\x41\x8A\xBF"},
    {"ESC ( C inside a run", "\x1B\x24\x42\x1B\x28\x43\x34\x41\x1B\x28\x42", "\x1B\x28\x43\x8A\xBF"},
    {"ESC ( G inside a run", "\x1B\x24\x42\x1B\x28\x47\x34\x41\x1B\x28\x42", "\x1B\x28\x47\x8A\xBF"},
    {"ESC ( I inside a run ends it: katakana", "\x1B\x24\x42\x1B\x28\x49\x34\x41\x1B\x28\x42", "\xB4\xC1"},
    {"ESC ( K inside a run", "\x1B\x24\x42\x1B\x28\x4B\x34\x41\x1B\x28\x42", "\x1B\x28\x4B\x8A\xBF"},
    {"ESC G inside a run", "\x1B\x24\x42\x1B\x47\x34\x41\x1B\x28\x42", "\x1B\x47\x8A\xBF"},
    {"ESC I inside a run", "\x1B\x24\x42\x1B\x49\x34\x41\x1B\x28\x42", "\x1B\x49\x8A\xBF"},
    {"ESC $ A inside a run", "\x1B\x24\x42\x1B\x24\x41\x34\x41\x1B\x28\x42", "\x1B\x24\x41\x8A\xBF"},
    {"ESC x inside a run", "\x1B\x24\x42\x1B\x78\x34\x41\x1B\x28\x42", "\x1B\x78\x8A\xBF"},
};

// The rows probe both ends of the range 0x21-0x7E for each byte of a pair. With the even first
// byte 0x30 the trail is the second byte + 0x7E, so 21 gives 9F and 7E gives FC. A bad second byte
// is used up together with its first byte, not read again: 7F 0A is copied whole, and the 21 21
// after it is still in step and gives 81 40.
const ConversionCase jisPairCases[] = {
    {"0x20 just below the JIS bytes is copied", "\x1B\x24\x42\x20\x1B\x28\x42", "\x20"},
    {"first JIS pair", "\x1B\x24\x42\x21\x21\x1B\x28\x42", "\x81\x40"},
    {"0x7F just above the JIS bytes is copied before a bad second", "\x1B\x24\x42\x7F\x0A\x21\x21\x1B\x28\x42",
     "\x7F\x0A\x81\x40"},
    {"a second byte of 0x20 is bad: both copied", "\x1B\x24\x42\x30\x20\x1B\x28\x42", "\x30\x20"},
    {"first second byte", "\x1B\x24\x42\x30\x21\x1B\x28\x42", "\x88\x9F"},
    {"last second byte", "\x1B\x24\x42\x30\x7E\x1B\x28\x42", "\x88\xFC"},
    {"a second byte of 0x7F is bad: both copied", "\x1B\x24\x42\x30\x7F\x1B\x28\x42", "\x30\x7F"},
    {"a bad pair then ASCII in single-byte mode", "\x1B\x24\x42\x34\x0A\x1B\x28\x42\x61", "\x34\x0A\x61"},
    {"0x80 and 0xA0 in kanji mode are copied", "\x1B\x24\x42\x80\xA0\x1B\x28\x42", "\x80\xA0"},
    {"ASCII outside a run is not a pair", "\x30\x21\x1B\x24\x42\x30\x21\x1B\x28\x42\x30\x21",
     "\x30\x21\x88\x9F\x30\x21"},
};

// An EUC-JP pair is the JIS pair with 0x80 added to both bytes, so B0 A1 is read as 30 21 and
// gives 88 9F in either mode. A first byte takes whatever follows it, even an ESC, and both are
// copied if that is no second byte. The Shift_JIS rows at the end record what such input turns
// into: in 82 A2 B1 the 82 is copied, then A2 B1 is read as 22 31 and gives 81 AF.
const ConversionCase eucPairCases[] = {
    {"0xA0 just below the EUC-JP bytes is copied", "\xA0\xA1\xA1", "\xA0\x81\x40"},
    {"first EUC-JP pair", "\xA1\xA1", "\x81\x40"},
    {"last EUC-JP pair of JIS X 0208's rows", "\xF4\xFE", "\xEA\xFC"},
    {"0xFF just above the EUC-JP bytes is copied", "\xFF\xA1\xA1", "\xFF\x81\x40"},
    {"a second byte of 0xA0 is bad: both copied", "\xB0\xA0", "\xB0\xA0"},
    {"first second byte", "\xB0\xA1", "\x88\x9F"},
    {"last second byte", "\xB0\xFE", "\x88\xFC"},
    {"a second byte of 0xFF is bad: both copied", "\xB0\xFF", "\xB0\xFF"},
    {"an EUC-JP first byte with a bad second byte", "\xB4\x61", "\xB4\x61"},
    {"a bad EUC-JP pair then ASCII", "\xB4\x0A\x61", "\xB4\x0A\x61"},
    {"an EUC-JP first byte at the end", "\xB4", "\xB4"},
    {"the ESC after an EUC-JP first byte is used up", "\xB4\x1B\x24\x42\x34\x41", "\xB4\x1B\x24\x42\x34\x41"},
    {"0xA0 and 0xFF are copied; FE FE is a pair", "\xA0\xFF\xFE\xFE", "\xA0\xFF\xF4\xFC"},
    {"a single shift inside a JIS run", "\x1B\x24\x42\x8E\xB1\x34\x41\x1B\x28\x42", "\xB1\x8A\xBF"},

    // Shift_JIS is not told apart.
    {"Shift_JIS with no two bytes of 0xA1-0xFE in a row passes unchanged", "\x8A\xBF\x8E\x9A", "\x8A\xBF\x8E\x9A"},
    {"a Shift_JIS trail and the half-width katakana after it make an EUC-JP pair", "\x82\xA2\xB1", "\x82\x81\xAF"},
    {"two Shift_JIS half-width katakana make an EUC-JP pair", "\xB1\xB2", "\x89\x51"},
};

// Past JIS X 0208: EUC-JP's rows 85-94 and its single shifts, and the rows
// 0x7F-0x92 of a kanji run, as eucJP-ms, code page 51932 and code page
// 50221 read them (the bytes from nkf).
const ConversionCase beyondCases[] = {
    // The user-defined area in EUC-JP: rows 85-88 and 93-94, ten rows on.
    {"first EUC-JP user-defined code", "\xF5\xA1", "\xF0\x40"},
    {"last of row 88", "\xF8\xFE", "\xF1\xFC"},
    {"rows 89-92 are the NEC-selected kanji", "\xF9\xA1\xFC\xE2", "\xED\x40\xEE\xE0"},
    {"first of row 93", "\xFD\xA1", "\xF4\x40"},
    {"last EUC-JP pair", "\xFE\xFE", "\xF4\xFC"},
    {"a user-defined row with a bad second byte is copied", "\xF5\x61", "\xF5\x61"},

    // 0x8E: half-width katakana.
    {"0x8E with the first katakana", "\x8E\xA1", "\xA1"},
    {"0x8E with the last katakana", "\x8E\xDF", "\xDF"},
    {"0x8E with 0xA0 is copied", "\x8E\xA0", "\x8E\xA0"},
    {"0x8E with 0xE0: the byte after is read afresh", "\x8E\xE0\xA1", "\x8E\xE0\x9F"},
    {"0x8E before ASCII", "\x8E\x61", "\x8E\x61"},
    {"0x8E at the end", "\x8E", "\x8E"},
    {"0x8E twice, then a katakana", "\x8E\x8E\xB1", "\x8E\xB1"},

    // 0x8F: JIS X 0212, to code page 932.
    {"a character of both sets: ~ at 81 60", "\x8F\xA2\xB7", "\x81\x60"},
    {"a kanji of the IBM rows at its IBM code", "\x8F\xB0\xA9", "\xFA\x68"},
    {"first of eucJP-ms's IBM rows", "\x8F\xF3\xF3", "\xFA\x40"},
    {"last of eucJP-ms's IBM rows", "\x8F\xF4\xFE", "\xFC\x4B"},
    {"first user-defined code behind 0x8F", "\x8F\xF5\xA1", "\xF5\x40"},
    {"last user-defined code behind 0x8F", "\x8F\xFE\xFE", "\xF9\xFC"},
    {"a JIS X 0212 kanji that code page 932 lacks is one ?", "\x8F\xB0\xA1", "\x3F"},
    {"0x8F with ASCII: copied, the ASCII read afresh", "\x8F\x61", "\x8F\x61"},
    {"0x8F with one good byte and a bad one", "\x8F\xB0\x61", "\x8F\xB0\x61"},
    {"0x8F then an EUC-JP pair's bytes after a bad one", "\x8F\xA0\xB0\xA1", "\x8F\xA0\x88\x9F"},
    {"0x8F at the end", "\x8F", "\x8F"},
    {"0x8F and one byte at the end", "\x8F\xB0", "\x8F\xB0"},

    // The user-defined rows of a JIS kanji run.
    {"first user-defined row in a run", "\x1B\x24\x42\x7F\x21\x1B\x28\x42", "\xF0\x40"},
    {"last user-defined row in a run", "\x1B\x24\x42\x92\x7E\x1B\x28\x42", "\xF9\xFC"},
    {"row 0x8E in a run is a user-defined row", "\x1B\x24\x42\x8E\x21\x1B\x28\x42", "\xF7\x9F"},
    {"0x93 in a run is copied", "\x1B\x24\x42\x93\x21\x21\x1B\x28\x42", "\x93\x81\x40"},
    {"0x7F outside a run is copied", "\x7F\x21", "\x7F\x21"},

    // ESC ( I: JIS X 0201 katakana until the next escape.
    {"first and last katakana", "\x1B\x28\x49\x21\x5F\x1B\x28\x42", "\xA1\xDF"},
    {"0x20 and 0x60 around them are copied", "\x1B\x28\x49\x20\x60\x31\x1B\x28\x42", "\x20\x60\xB1"},
    {"a line break does not end the run", "\x1B\x28\x49\x31\x0A\x32\x1B\x28\x42", "\xB1\x0A\xB2"},
    {"a kanji-in escape ends it", "\x1B\x28\x49\x31\x1B\x24\x42\x34\x41\x1B\x28\x42", "\xB1\x8A\xBF"},
    {"ESC ( J ends it", "\x1B\x28\x49\x31\x1B\x28\x4A\x31", "\xB1\x31"},
    {"an EUC-JP pair inside it", "\x1B\x28\x49\xB4\xC1\x1B\x28\x42", "\x8A\xBF"},
    {"an unknown escape inside it is copied", "\x1B\x28\x49\x1B\x78\x31\x1B\x28\x42", "\x1B\x78\xB1"},
};

// These end in kanji mode: letters behind them would be read as pairs.
const ConversionCase kanjiEndCases[] = {
    {"a repeated kanji-in escape; no kanji-out at the end", "\x1B\x24\x42\x1B\x24\x42\x34\x41", "\x8A\xBF"},
    {"a repeated ESC K", "\x1B\x4B\x1B\x4B\x34\x41", "\x8A\xBF"},
    {"0x7F in kanji mode is copied", "\x1B\x24\x42\x21\x21\x7F", "\x81\x40\x7F"},
    {"the highest JIS pair", "\x1B\x24\x42\x7E\x7E", "\xEF\xFC"},
    {"a first byte cut off by the end is copied", "\x1B\x24\x42\x21", "\x21"},
    {"a bad second byte: both copied", "\x1B\x24\x42\x34\x7F", "\x34\x7F"},
    {"an odd byte takes the ESC as its second byte; ( and B then make a pair", "\x1B\x24\x42\x34\x1B\x28\x42",
     "\x34\x1B\x84\xC0"},
    {"ESC cut off in kanji mode", "\x1B\x24\x42\x34\x41\x1B", "\x8A\xBF\x1B"},
    {"ESC $ cut off in kanji mode", "\x1B\x24\x42\x1B\x24", "\x1B\x24"},
    {"ESC ( cut off in kanji mode", "\x1B\x24\x42\x1B\x28", "\x1B\x28"},
    {"an EUC-JP first byte cut off in kanji mode", "\x1B\x24\x42\xB4", "\xB4"},
};

// The array overload of CheckCases takes the row count from the table's type, so a new row is
// checked without any other change.
TEST(JisEucToSjis, Modes) { CheckCases(jisEucToSjis, modeCases, lettersAfter); }
// Rows cut off after ESC $ or ESC ( rely on the suffix starting with 0x30, which is no known final
// byte: 1B 24 30 is copied as an unknown escape and 31 61 62 7A follow as ASCII.
TEST(JisEucToSjis, Escapes) { CheckCases(jisEucToSjis, escapeCases, lettersAfter); }
// The ASCII prefixes are read before the run opens, so one of odd length moves the pairs to odd
// offsets without putting their bytes out of step.
TEST(JisEucToSjis, JisPairs) { CheckCases(jisEucToSjis, jisPairCases, lettersAfter); }
TEST(JisEucToSjis, EucPairs) { CheckCases(jisEucToSjis, eucPairCases, lettersAfter); }
// 0x8E has two readings, told apart by the byte after it. In a kanji run 8E 21 is a pair of a
// user-defined row and gives F7 9F, while 8E B1 is half-width katakana in either mode. The
// user-defined rows of EUC-JP lie ten rows lower than those of a run: F5 A1 is 75 21, ten rows on
// is 7F 21, and both give F0 40.
TEST(JisEucToSjis, BeyondJisX0208) { CheckCases(jisEucToSjis, beyondCases, lettersAfter); }
// No letters may follow here: with kanji mode still on, 30 31 would be read as a pair and give 88
// AF instead of being copied. The space and line breaks of neutralSuffix still can, since they are
// copied even as the bad second byte of a cut-off pair.
TEST(JisEucToSjis, EndingInKanjiMode) { CheckCases(jisEucToSjis, kanjiEndCases, nullptr); }

// No input byte yields more than one output byte, so L + 1024 always holds
// the result: a long text stays in its buffer without growing it.
TEST(JisEucToSjis, LongTextsFitTheirBuffer)
{
    // The run is opened once and not closed, so the expected text is just these three escape bytes
    // shorter than the input.
    std::string jis = "\x1B\x24\x42", jisOut;
    std::string euc, eucOut;
    // 524,288 rounds of three bytes make 1,572,864 bytes of text in each string, far more than the
    // 1024 spare bytes could hide if the capacity were reckoned wrongly.
    for (int i = 0; i < (1 << 19); ++i) {
        // The line break is copied and leaves kanji mode on, so the next 34 41 is again a pair. It
        // also cuts the run of pairs every three bytes.
        jis += "\x34\x41\x0A";
        jisOut += "\x8A\xBF\x0A";
        // Here the output is exactly as long as the input, the tightest fit that the capacity L +
        // 1024 has to hold.
        euc += "\xB4\xC1\x61";
        eucOut += "\x8A\xBF\x61";
    }
    // Nothing here limits the engine to one path after another, as OnEveryPath does for the
    // tables. Both checks are EXPECT, so the EUC-JP text is still tried when the JIS one fails.
    EXPECT_TRUE(ConvertsTo(jisEucToSjis, jis, jisOut));
    EXPECT_TRUE(ConvertsTo(jisEucToSjis, euc, eucOut));
}

struct DetectorCase {
    const char *name;
    const char *in;
    // The sense is inverted, as the function's name has it: 0 when the text holds ESC $ @ or ESC $
    // B, 1 when it holds neither.
    int result;
};

// Escapes are used up as the converter uses them, so the position of an ESC decides. In 1B 1B 24
// 42 the second ESC belongs to the first and the result is 1; with one ESC more, the third starts
// a whole escape and the result is 0. ESC K opens a run in the converter but is not counted here,
// so 1 does not mean that the text has no JIS pairs.
const DetectorCase detectorCases[] = {
    {"ESC $ B", "\x1B\x24\x42", 0},
    {"ESC $ @ anywhere in the text", "\x61\x62\x63\x1B\x24\x40\x78", 0},
    {"ESC $ @ at the end", "\x1B\x24\x40", 0},
    {"a whole JIS text", "\x1B\x24\x42\x34\x41\x1B\x28\x42", 0},
    {"a kanji-out before a kanji-in", "\x1B\x28\x42\x1B\x24\x42", 0},
    {"the ESC used up by another still leaves a later escape", "\x1B\x1B\x1B\x24\x42", 0},
    {"after ESC $ ESC, a whole escape still counts", "\x1B\x24\x1B\x1B\x24\x40", 0},
    {"empty text", "", 1},
    {"no ESC", "\x24\x42", 1},
    {"EUC-JP text", "\xB4\xC1", 1},
    {"Shift_JIS text", "\x8A\xBF\x8E\x9A", 1},
    {"ESC K is not counted", "\x1B\x4B", 1},
    {"ESC K before JIS pairs is not counted either", "\x1B\x4B\x34\x41\x1B\x48", 1},
    {"a kanji-out escape alone", "\x1B\x28\x42", 1},
    {"another ESC $ sequence", "\x1B\x24\x41", 1},
    {"ESC $ ? lies just below @", "\x1B\x24\x3F", 1},
    {"ESC $ C lies just above B", "\x1B\x24\x43", 1},
    {"ESC $ ( B is not counted", "\x1B\x24\x28\x42", 1},
    {"ESC ( $ B is not counted", "\x1B\x28\x24\x42", 1},
    {"ESC $ split by a line break", "\x1B\x24\x0A\x42", 1},
    {"ESC at the end", "\x1B", 1},
    {"ESC $ cut off by the end", "\x1B\x24", 1},
    {"the second ESC is used up as the byte after the first", "\x1B\x1B\x24\x42", 1},
    {"the ESC after ESC $ is used up as its third byte", "\x1B\x24\x1B\x24\x42", 1},
};

// Each row as it stands and behind every ASCII prefix of up to 31 bytes, with
// and without a suffix.
TEST(LacksJisKanjiIn, Table)
{
    // A suffix must not complete an escape that a row leaves cut off. One starting with @ or B
    // would turn the row ending in ESC $ from 1 to 0.
    const char *suffixes[] = {"", neutralSuffix, lettersAfter};
    for (const DetectorCase &c : detectorCases) {
        SCOPED_TRACE(c.name);
        bool ok = true;
        // The prefix holds no ESC, so it cannot change the result; it only moves the escape to
        // each offset from 0 to 31.
        for (size_t n = 0; n < 32 && ok; ++n) {
            for (const char *suffix : suffixes) {
                std::string in = AsciiPrefix(n) + c.in + suffix;
                // Text returns a pointer into the string's own buffer, so the joined text needs a
                // named variable that outlives the call.
                int result = LacksJisKanjiIn(Text(in));
                if (result != c.result) {
                    ADD_FAILURE() << "LacksJisKanjiIn of " << Hex(in) << " gave " << result << ", want " << c.result;
                    // The break leaves only the loop over suffixes; the flag then ends the one
                    // over prefixes. A row thus reports one failure at most, and the next row is
                    // still checked.
                    ok = false;
                    break;
                }
            }
        }
    }
}

}  // namespace
