// mojika-convert --from/--to and --guess from the outside, natively and
// under Wine.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>
#include <vector>

#include "conversion.h"
#include "files.h"
#include "random.h"
#include "spawn.h"

using namespace std::string_literals;

namespace {

// "Re: 会議の件" and "明日 ﾃｽﾄ 〜" in each encoding, with CR LF.
const std::string SJIS = "Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\r\n\x96\xBE\x93\xFA \xC3\xBD\xC4 \x81\x60\r\n";
const std::string UTF8 = "Re: \xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\r\n"
                         "\xE6\x98\x8E\xE6\x97\xA5 \xEF\xBE\x83\xEF\xBD\xBD\xEF\xBE\x84 \xEF\xBD\x9E\r\n";
const std::string EUC = "Re: \xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\r\n\xCC\xC0\xC6\xFC \x8E\xC3\x8E\xBD\x8E\xC4 "
                        "\x8F\xA2\xB7\r\n";
// Written from UTF-8, U+FF5E is at its JIS X 0208 pair, which every EUC-JP
// reader reads.
const std::string EUC_WRITTEN = EUC.substr(0, EUC.size() - 5) + "\xA1\xC1\r\n";
// From EUC-JP: 〜 is U+301C there.
const std::string UTF8_FROM_EUC_OR_JIS =
    "Re: \xE4\xBC\x9A\xE8\xAD\xB0\xE3\x81\xAE\xE4\xBB\xB6\r\n"
    "\xE6\x98\x8E\xE6\x97\xA5 \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 \xE3\x80\x9C\r\n";
const std::string JIS = "Re: \x1B$B\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B(B\r\n"
                        "\x1B$B\x4C\x40\x46\x7C\x1B(B \x1B$B\x25\x46\x25\x39\x25\x48\x1B(B "
                        "\x1B$B\x21\x41\x1B(B\r\n";

struct Case {
    const char *name;
    std::vector<std::string> args;
    std::string in;
    std::string out;
};

const Case CONVERSIONS[] = {
    // Each encoding to and from UTF-8
    {"shift_jis to utf-8", {"--from=shift_jis", "--to=utf-8"}, SJIS, UTF8},
    {"utf-8 to shift_jis", {"--from=utf-8", "--to=shift_jis"}, UTF8, SJIS},
    {"euc-jp to utf-8", {"--from=euc-jp", "--to=utf-8"}, EUC, UTF8},
    {"utf-8 to euc-jp", {"--from=utf-8", "--to=euc-jp"}, UTF8, EUC_WRITTEN},
    {"iso-2022-jp to utf-8", {"--from=iso-2022-jp", "--to=utf-8"}, JIS, UTF8_FROM_EUC_OR_JIS},
    {"utf-8 to iso-2022-jp", {"--from=utf-8", "--to=iso-2022-jp"}, UTF8, JIS},
    {"utf-8 to iso-2022-jp, kin and kout",
     {"--from=utf-8", "--to=jis", "--kin=@", "--kout=J"},
     "\xE4\xBA\x9C"
     "a",
     "\x1B$@\x30\x21\x1B(Ja"},
    // Names in any case, and their other names
    {"names in capitals", {"--from=SJIS", "--to=UTF8"}, SJIS, UTF8},
    {"values as the next argument", {"--from", "CP932", "--to", "Utf-8"}, SJIS, UTF8},
    {"windows-31j", {"--from=Windows-31J", "--to=utf-8"}, SJIS, UTF8},
    {"euc and jis", {"--from=EUC", "--to=JIS"}, EUC.substr(0, 14), JIS.substr(0, 20)},
    // Without --from, the guess
    {"shift_jis guessed", {"--to=utf-8"}, SJIS, UTF8},
    {"euc-jp guessed", {"--to=utf-8"}, EUC, UTF8},
    {"iso-2022-jp guessed", {"--to=utf-8"}, JIS, UTF8_FROM_EUC_OR_JIS},
    {"utf-8 guessed", {"--to=sjis"}, UTF8, SJIS},
    {"ascii guessed", {"--to=euc"}, "plain\n", "plain\n"},
    // Byte-order marks, NUL, bad input
    {"--bom",
     {"--from=sjis", "--to=utf-8", "--bom"},
     "a",
     "\xEF\xBB\xBF"
     "a"},
    {"--bom on empty input", {"--from=sjis", "--to=utf-8", "--bom"}, "", "\xEF\xBB\xBF"},
    {"a mark on input skipped", {"--to=sjis"}, "\xEF\xBB\xBF\xE4\xBA\x9C", "\x88\x9F"},
    {"NUL copied",
     {"--from=utf-8", "--to=jis"},
     "\xE4\xBA\x9C\0\xE4\xBA\x9C"s,
     "\x1B$B\x30\x21\x1B(B\0\x1B$B\x30\x21\x1B(B"s},
    {"bad Shift_JIS", {"--from=sjis", "--to=utf-8"}, "a\x81 \x85\x9F", "a\xEF\xBF\xBD \xEF\xBF\xBD"},
    {"no form in Shift_JIS",
     {"--from=utf-8", "--to=sjis"},
     "\xE2\x82\xAC"
     "1",
     "?1"},
    {"no form in ISO-2022-JP, from EUC-JP", {"--from=euc", "--to=jis"}, "\x8F\xB0\xA1", "?"},
    {"utf-8 to itself, checked", {"--from=utf-8", "--to=utf-8"}, "a\xFF", "a\xEF\xBF\xBD"},
    // --fallback: € has no form in Shift_JIS, 丂 (EUC-JP's JIS X 0212
    // 0x8F 0xB0 0xA1, U+4E02) none in Shift_JIS or ISO-2022-JP
    {"--fallback=replace is the default",
     {"--from=utf-8", "--to=sjis", "--fallback=replace"},
     "\xE2\x82\xAC"
     "1",
     "?1"},
    {"--fallback=skip",
     {"--from=utf-8", "--to=sjis", "--fallback=skip"},
     "\xE2\x82\xAC"
     "1",
     "1"},
    {"--fallback=html",
     {"--from=utf-8", "--to=sjis", "--fallback=HTML"},
     "\xE2\x82\xAC"
     "1",
     "&#8364;1"},
    {"--fallback=skip drops bad input too", {"--from=sjis", "--to=utf-8", "--fallback=skip"}, "a\x81 \x85\x9F", "a "},
    {"--fallback=html replaces bad input", {"--from=sjis", "--to=euc", "--fallback=html"}, "a\x81 ", "a? "},
    {"--fallback=html, euc-jp to shift_jis",
     {"--from=euc", "--to=sjis", "--fallback=html"},
     "\xB2\xF1\x8F\xB0\xA1",
     "\x89\xEF&#19970;"},
    {"--fallback=html, euc-jp to iso-2022-jp",
     {"--from=euc", "--to=jis", "--fallback=html"},
     "\xB2\xF1\x8F\xB0\xA1",
     "\x1B$B\x32\x71\x1B(B&#19970;"},
    {"--fallback=skip, guessed", {"--to=jis", "--fallback=skip"}, "\xE4\xBC\x9A\xE2\x82\xAC", "\x1B$B\x32\x71\x1B(B"},
    {"shift_jis to itself, Windows' preferred copy", {"--from=sjis", "--to=sjis"}, "\xED\x40", "\xFA\x5C"},
};

TEST(Encodings, ConvertStandardInputAndFiles)
{
    const std::string path = UniqueTempPath("mojika-enc", "input");
    for (const Case &c : CONVERSIONS) {
        SCOPED_TRACE(c.name);
        ExpectConverted(c.args, c.in, c.out, path);
    }
    std::remove(path.c_str());
}

// Between Shift_JIS and the other two Japanese encodings, --from/--to
// writes what the MODE words write, bad bytes and NULs included.
TEST(Encodings, ShiftJisPairsAreTheModeWords)
{
    const struct {
        std::vector<std::string> encodings, mode;
        std::string text;
    } pairs[] = {
        {{"--from=sjis", "--to=euc-jp"}, {"sjis-to-euc"}, SJIS},
        {{"--from=sjis", "--to=iso-2022-jp"}, {"sjis-to-jis"}, SJIS},
        {{"--from=sjis", "--to=jis", "--kin=@", "--kout=H"}, {"--kin=@", "--kout=H", "sjis-to-jis"}, SJIS},
        {{"--from=euc-jp", "--to=sjis"}, {"jiseuc-to-sjis"}, EUC},
        {{"--from=iso-2022-jp", "--to=sjis"}, {"jiseuc-to-sjis"}, JIS},
        // Past row 94: the IBM kanji 髙, the user-defined area.
        {{"--from=sjis", "--to=euc-jp"}, {"sjis-to-euc"}, "\xFB\xFC\x8B\xB4\xF0\x40\xF9\xFC"},
        {{"--from=sjis", "--to=jis"}, {"sjis-to-jis"}, "\xFB\xFC\x8B\xB4\xFA\x40"},
        {{"--from=euc-jp", "--to=sjis"}, {"jiseuc-to-sjis"}, "\xFC\xE2\xB6\xB6\xF5\xA1\x8F\xFE\xFE\x8E\xB1"},
        {{"--from=jis", "--to=sjis"}, {"jiseuc-to-sjis"}, "\x1B$B\x7C\x62\x36\x36\x7F\x21\x1B(I\x31\x1B(B"},
    };
    for (const auto &p : pairs) {
        SCOPED_TRACE(p.encodings[0] + " " + p.encodings[1]);
        for (const char *strict : {"", "--strict"}) {
            std::vector<std::string> arguments = p.encodings;
            if (*strict != 0)
                arguments.push_back(strict);
            ProgramRun a = RunConverter(arguments, p.text);
            ProgramRun b = RunConverter(p.mode, p.text);
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(a.out, b.out);
        }
    }
}

// What the MODE words copy as it comes, --from and --to write as "?", one
// for each bad sequence or character without a form, as every other pair
// of encodings does; --strict stops at the first, with its offset.
TEST(Encodings, BadSequencesBetweenTheJapaneseEncodingsAreQuestionMarks)
{
    const struct {
        std::vector<std::string> encodings;
        std::string in, out;
        const char *strictMessage;  // what --strict says
    } cases[] = {
        {{"--from=sjis", "--to=euc-jp"},
         "a\x81\x20"
         "b",
         "a? b",
         "byte 1 (0x81): a Shift_JIS lead byte without a trail byte"},
        {{"--from=sjis", "--to=euc-jp"},
         "\x88\x9F\x85\x40",
         "\xB0\xA1?@",
         "byte 2 (0x85): a Shift_JIS pair that is no character"},
        {{"--from=sjis", "--to=euc-jp"},
         "\xA0\x80\x88\x9F",
         "?\x80\xB0\xA1",
         "byte 0 (0xA0): a byte that the output has no form for"},
        // 0x80 is a byte of its own, in EUC-JP a control: the byte after it
        // is checked as any other.
        {{"--from=sjis", "--to=euc-jp"},
         "\x80\xFF\x80\xA0",
         "\x80?\x80?",
         "byte 1 (0xFF): a byte that the output has no form for"},
        {{"--from=sjis", "--to=jis"},
         "\xA0\x88\x9F",
         "?\x1B$B\x30\x21\x1B(B",
         "byte 0 (0xA0): a byte that the output has no form for"},
        {{"--from=sjis", "--to=jis"},
         "\x88\x9F\x80\xFF",
         "\x1B$B\x30\x21\x1B(B??",
         "byte 2 (0x80): a byte that the output has no form for"},
        {{"--from=sjis", "--to=jis"},
         "\x88\x9F\xFC\xFC",
         "\x1B$B\x30\x21\x1B(B?",
         "byte 2 (0xFC): a Shift_JIS pair that is no character"},
        {{"--from=sjis", "--to=jis"},
         "\x88\x9F\x82",
         "\x1B$B\x30\x21\x1B(B?",
         "byte 2 (0x82): a Shift_JIS lead byte at the end of the input"},
        {{"--from=sjis", "--to=jis"},
         "\xF0\x40"
         "a",
         "?a",
         "byte 0 (0xF0): a user-defined character, which 7-bit JIS has no form for"},
        {{"--from=euc-jp", "--to=sjis"},
         "\xB0\xA1\x8F",
         "\x88\x9F?",
         "byte 2 (0x8F): an EUC-JP character cut off by the end of the input"},
        {{"--from=euc-jp", "--to=sjis"}, "\xB0\x61", "?a", "byte 0 (0xB0): an EUC-JP character cut short"},
        {{"--from=jis", "--to=sjis"},
         "\x1B$B\x30\x21\x80\x1B(B",
         "\x88\x9F?",
         "byte 5 (0x80): a byte above 0x7F in ISO-2022-JP"},
        {{"--from=jis", "--to=sjis"}, "\xB0\xA1", "??", "byte 0 (0xB0): a byte above 0x7F in ISO-2022-JP"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encodings[0] + " " + c.encodings[1]);
        ProgramRun run = RunConverter(c.encodings, c.in);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        std::vector<std::string> strict = c.encodings;
        strict.push_back("--strict");
        run = RunConverter(strict, c.in);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("mojika-convert: standard input: ") + c.strictMessage + LINE_END);
    }
}

TEST(Encodings, GuessPrintsOneName)
{
    const struct {
        std::string in;
        const char *name;
    } cases[] = {
        {"", "ASCII"},
        {"plain text\n", "ASCII"},
        {JIS, "ISO-2022-JP"},
        {UTF8, "UTF-8"},
        {EUC, "EUC-JP"},
        {SJIS, "Shift_JIS"},
        {"\xB6\xBF\xB3\xBC\xC3\xDD", "Shift_JIS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter({"--guess"}, c.in);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(c.name) + "\n");
        EXPECT_EQ(run.err, "");
    }
}

// Input that is plausibly Japanese in none of the encodings: --guess says
// so with status 1, and a conversion that had to guess writes nothing.
TEST(Encodings, AnInputOfNoJapaneseIsSaidAndNotConverted)
{
    const std::string texts[] = {
        "caf\xE9 au lait, tr\xE8s bien\n",
        // EUC-KR "한국어 텍스트입니다. 이것은 인코딩 추측을 시험하기 위한 긴 문장입니다. 두 번째 문장도 있습니다."
        "\xC7\xD1\xB1\xB9\xBE\xEE \xC5\xD8\xBD\xBA\xC6\xAE\xC0\xD4\xB4\xCF\xB4\xD9. \xC0\xCC\xB0\xCD\xC0\xBA \xC0\xCE"
        "\xC4\xDA\xB5\xF9 \xC3\xDF\xC3\xF8\xC0\xBB \xBD\xC3\xC7\xE8\xC7\xCF\xB1\xE2 \xC0\xA7\xC7\xD1 \xB1\xE4 \xB9\xAE"
        "\xC0\xE5\xC0\xD4\xB4\xCF\xB4\xD9."
        " \xB5\xCE \xB9\xF8\xC2\xB0 \xB9\xAE\xC0\xE5\xB5\xB5 \xC0\xD6\xBD\xC0\xB4\xCF\xB4\xD9.",
        "\x00\x01\x85\x9F\xFF\xFE\xFD\x80\x81"s,
    };
    for (const std::string &text : texts) {
        SCOPED_TRACE(text);
        ProgramRun run = RunConverter({"--guess"}, text);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "unknown\n");
        EXPECT_EQ(run.err, "");
        run = RunConverter({"--to=utf-8"}, text);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mojika-convert: standard input: the encoding could not be guessed: it reads as no "
                           "Japanese in any of them; give --from" +
                               LINE_END);
        // Told, it converts.
        EXPECT_EQ(RunConverter({"--from=sjis", "--to=utf-8"}, text).status, 0);
    }
}

// --strict: status 1, the output up to the first fault, and one line with
// its offset in the input.
TEST(Encodings, StrictStopsAtTheFirstFault)
{
    const struct {
        const char *name;
        std::vector<std::string> args;
        std::string in, out, message;
    } cases[] = {
        {"a lead at the end",
         {"--from=sjis", "--to=utf-8", "--strict"},
         "ab\x88\x9F\x81",
         "ab\xE4\xBA\x9C",
         "byte 4 (0x81): a Shift_JIS lead byte at the end of the input"},
        {"overlong UTF-8",
         {"--from=utf-8", "--to=euc", "--strict"},
         "a\xC0\xAF",
         "a",
         "byte 1 (0xC0): an overlong UTF-8 form"},
        {"no form",
         {"--to=sjis", "--strict"},
         "\xE4\xBA\x9C\xE2\x82\xAC",
         "\x88\x9F",
         "byte 3: U+20AC, a character without a form in Shift_JIS"},
        {"no form, through UTF-8",
         {"--from=euc", "--to=jis", "--strict"},
         "\xB0\xA1\xB0\xA1\x8F\xB0\xA1",
         "\x1B$B\x30\x21\x30\x21\x1B(B",
         "byte 4: U+4E02, a character without a form in ISO-2022-JP"},
        {"an engine pair",
         {"--from=sjis", "--to=euc", "--strict"},
         "\x88\x9F\x85\x40",
         "\xB0\xA1",
         "byte 2 (0x85): a Shift_JIS pair that is no character"},
        {"an engine pair to JIS: 0xA0 has no form in 7-bit JIS",
         {"--from=sjis", "--to=jis", "--strict"},
         "\x88\x9F\xA0\x81",
         "\x1B$B\x30\x21\x1B(B",
         "byte 2 (0xA0): a byte that the output has no form for"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter(c.args, c.in);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "mojika-convert: standard input: " + c.message + LINE_END);
        // Without --strict the same input converts.
        std::vector<std::string> lenient(c.args.begin(), c.args.end() - 1);
        EXPECT_EQ(RunConverter(lenient, c.in).status, 0);
    }
}

TEST(Encodings, UsageErrorsExitWithTwo)
{
    const struct {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--to=latin1"},
         "unknown encoding 'latin1'; use shift_jis, iso-2022-jp, euc-jp, utf-8 or utf-16 (--list shows every name)"},
        {{"--from=sjis"}, "--from needs --to"},
        {{"--guess", "--to=utf-8"}, "--guess takes no --from or --to"},
        {{"--to=sjis", "--bom"}, "--bom needs --to=utf-8 or a UTF-16"},
        {{"--strict", "sjis-to-jis"}, "--strict needs --to"},
        {{"--to"}, "--to needs a value"},
        // A MODE word read as FILE, or an option given twice, would do
        // something other than what was asked.
        {{"sjis-to-jis", "--to=utf-8"},
         "MODE 'sjis-to-jis' does not go with --from, --to or --guess; use one or the other (a FILE of that name "
         "after --)"},
        {{"--to=utf-8", "auto", "a"},
         "MODE 'auto' does not go with --from, --to or --guess; use one or the other "
         "(a FILE of that name after --)"},
        {{"--to=utf-8", "--from=sjis", "--to=euc"}, "--to given twice, as 'utf-8' and as 'euc'"},
        {{"--kout=H", "sjis-to-jis", "--kout=J"}, "--kout given twice, as 'H' and as 'J'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        ProgramRun run = RunConverter(c.args, "");
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "mojika-convert: "s + c.message + LINE_END);
    }
}

// A guess must see the whole input: megabytes of ASCII through a pipe, more
// than is kept in memory, and then Shift_JIS.
TEST(Encodings, AGuessAfterMegabytesThroughAPipe)
{
    std::string ascii(6 << 20, 'a');
    ProgramRun run = RunConverter({"--to=utf-8"}, ascii + "\x88\x9F");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.size(), ascii.size() + 3);
    EXPECT_EQ(run.out.substr(ascii.size()), "\xE4\xBA\x9C");
}

// Settled after its first 64 KiB beyond ASCII, the guess converts what it
// kept and then the rest of the pipe.
TEST(Encodings, AGuessSettledEarlyConvertsAllOfAPipe)
{
    // 亜あ: a text without kana is guessed as no Japanese at all.
    std::string sjis, utf8;
    for (int i = 0; i < 1 << 19; ++i) {
        sjis += "\x88\x9F\x82\xA0";
        utf8 += "\xE4\xBA\x9C\xE3\x81\x82";
    }
    ProgramRun run = RunConverter({"--to=utf-8"}, sjis + "a");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == utf8 + "a") << run.out.size();
    run = RunConverter({"--guess"}, sjis);
    EXPECT_EQ(run.out, "Shift_JIS\n");
}

// ---- Long texts: every block and chunk boundary of the process

bool Append(void *context, const uint8_t *data, size_t size)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return true;
}

// text converted in the test's own process, in one piece: what the program
// must write, however it cuts its input into reads and its output into
// writes.
std::string ConvertedWhole(const char *from, const char *to, const std::string &text, bool strict = false)
{
    std::vector<std::string> words = {std::string("--from=") + from, std::string("--to=") + to};
    if (strict)
        words.push_back("--strict");
    std::vector<char *> argv = {const_cast<char *>("mojika-convert")};
    for (std::string &word : words)
        argv.push_back(&word[0]);
    CliOptions options;
    char message[256];
    EXPECT_EQ(ParseArguments(static_cast<int>(argv.size()), argv.data(), options, message, sizeof message), PARSE_RUN);
    std::string out;
    UnicodeFault fault;
    ConvertEncodingBytes(options, reinterpret_cast<const uint8_t *>(text.data()), text.size(), text.size() + 1, Append,
                         &out, fault);
    return out;
}

// Megabytes of Shift_JIS of every kind, in pieces of uneven length, so that
// the program's reads (of a file ahead of the conversion, or of a pipe) and
// its output blocks end inside characters, kanji runs and escapes.
std::string LongShiftJis(size_t size)
{
    const char *const fragments[] = {
        "\x8A\xBF", "\x88\x9F\x82\xCC",
        "\x81\x60", "\x81\x40",
        "\xB1\xDE", "\xC3\xBD\xC4",
        "a",        "Re: ",
        "\r\n",     "\x87\x40",
        "\xED\x40", "\xFA\x5C",
        "\xF0\x40", "\x80",
        "\xA0",     "0123456789abcdef0123456789",
    };
    const size_t count = sizeof fragments / sizeof fragments[0];
    std::string text;
    Random random = {20261220};
    while (text.size() < size)
        text += fragments[RandomBelow(random, static_cast<unsigned>(count))];
    return text;
}

TEST(Encodings, LongTextsComeOutWholeOnEveryRoute)
{
    const std::string sjis = LongShiftJis(3 << 20);
    const std::string utf8 = ConvertedWhole("sjis", "utf-8", sjis);
    const std::string euc = ConvertedWhole("utf-8", "euc-jp", utf8);
    const std::string jis = ConvertedWhole("utf-8", "jis", utf8);
    // Each input encoding is also guessed once, from a file (read twice)
    // and from a pipe (kept while it is looked at).
    const struct {
        const char *from, *to;
        const std::string &in;
        bool guessedToo;
    } routes[] = {
        {"sjis", "utf-8", sjis, true},    {"utf-8", "sjis", utf8, true},   {"euc-jp", "utf-8", euc, true},
        {"utf-8", "euc-jp", utf8, false}, {"jis", "utf-8", jis, true},     {"utf-8", "jis", utf8, false},
        {"euc-jp", "jis", euc, false},    {"sjis", "euc-jp", sjis, false}, {"jis", "sjis", jis, false},
        {"utf-8", "utf-8", utf8, false},
    };
    const std::string path = UniqueTempPath("mojika-enc", "long");
    for (const auto &r : routes) {
        SCOPED_TRACE(std::string(r.from) + " to " + r.to);
        const std::string expected = ConvertedWhole(r.from, r.to, r.in);
        WriteBytes(path, r.in);
        const std::vector<std::string> named = {std::string("--from=") + r.from, std::string("--to=") + r.to};
        const std::vector<std::string> guessed = {std::string("--to=") + r.to};
        for (const std::vector<std::string> *args : {&named, &guessed}) {
            if (args == &guessed && !r.guessedToo)
                continue;
            ProgramRun piped = RunConverter(*args, r.in);
            std::vector<std::string> withFile = *args;
            withFile.push_back(path);
            ProgramRun fromFile = RunConverter(withFile, "");
            for (const ProgramRun *run : {&piped, &fromFile}) {
                SCOPED_TRACE((args == &named ? "named, " : "guessed, ") +
                             std::string(run == &piped ? "through a pipe" : "from a file"));
                EXPECT_EQ(run->status, 0);
                EXPECT_EQ(run->err, "");
                // Compared in one piece: a mismatch should not print megabytes.
                EXPECT_TRUE(run->out == expected)
                    << "output of " << run->out.size() << " bytes, not " << expected.size();
            }
        }
    }
    std::remove(path.c_str());
}

// A strict conversion stopped megabytes into its input, many blocks after
// the first: the output up to the fault is all written, the offset is the
// fault's in the whole input.
TEST(Encodings, StrictStopsMegabytesIntoALongText)
{
    std::string sjis = LongShiftJis(3 << 20);
    // Without 0xA0, which EUC-JP has no form for: the fault is to be the one
    // put in below.
    sjis.erase(std::remove(sjis.begin(), sjis.end(), '\xA0'), sjis.end());
    const size_t at = sjis.find("\r\n", (5 << 20) / 2) + 2;  // between characters
    const std::string before = sjis.substr(0, at);
    sjis.insert(at, "\x85\x40");
    const std::string path = UniqueTempPath("mojika-enc", "strict");
    WriteBytes(path, sjis);
    char offset[64];
    std::snprintf(offset, sizeof offset, "byte %" PRIu64 " (0x85): ", static_cast<uint64_t>(at));
    for (const char *to : {"utf-8", "euc-jp"}) {
        SCOPED_TRACE(to);
        const std::string expected = ConvertedWhole("sjis", to, before);
        for (bool viaFile : {false, true}) {
            SCOPED_TRACE(viaFile ? "from a file" : "through a pipe");
            std::vector<std::string> args = {"--from=sjis", std::string("--to=") + to, "--strict"};
            if (viaFile)
                args.push_back(path);
            ProgramRun run = RunConverter(args, viaFile ? "" : sjis);
            EXPECT_EQ(run.status, 1);
            EXPECT_TRUE(run.out == expected) << "output of " << run.out.size() << " bytes, not " << expected.size();
            EXPECT_EQ(
                run.err.rfind("mojika-convert: " + (viaFile ? path : std::string("standard input")) + ": " + offset, 0),
                0u)
                << run.err;
        }
    }
    std::remove(path.c_str());
}

#ifndef _WIN32
// A full device fails a long conversion part way, whichever thread meets
// it: the run ends with status 1 and the system's reason.
TEST(Encodings, AFullDeviceFailsALongConversion)
{
    const std::string sjis = LongShiftJis(3 << 20);
    const std::string path = UniqueTempPath("mojika-enc", "full");
    WriteBytes(path, sjis);
    const std::vector<std::string> lines[] = {
        {"--from=sjis", "--to=utf-8", path}, {"--to=utf-8", path}, {"--from=sjis", "--to=utf-8"}};
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args.size() == 3 ? args[0] + " " + args[1] : args[0]);
        ProgramRun run = RunConverter(args, args.back() == path ? "" : sjis, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mojika-convert: standard output: "s + std::strerror(ENOSPC) + LINE_END);
    }
    std::remove(path.c_str());
}
#endif

}  // namespace
