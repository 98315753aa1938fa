// UTF-16 on either side of a conversion and --eol: in the test's own process
// fed in pieces of every small size (a surrogate pair, a code unit or a
// CR LF cut anywhere), and through the program itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conversion.h"
#include "files.h"
#include "spawn.h"

using namespace std::string_literals;

namespace {

// The sink handed to both start functions, with the address of the caller's string as context. It
// only ever adds to that string, so what it holds at the end is the output of all sink calls in
// order. It returns true on every call, so nothing here tests a sink that refuses its data.
bool Append(void *context, const uint8_t *data, size_t size)
{
    // An expectation and not an assertion: an empty call fails the test, but the conversion runs
    // on and its output is still compared.
    EXPECT_NE(size, 0u) << "a sink call without bytes";
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return true;
}

// Reads the options with ParseArguments, from an argument vector laid out like that of main:
// program name first, null pointer last. A refused argument fails the current test here, with the
// parser's message, and the false result lets the caller stop before it converts with incomplete
// options.
bool ParseOptions(const std::vector<std::string> &args, CliOptions &options)
{
    // An array rather than a literal, since argv needs pointers to writable char; static, so that
    // a pointer to it stays valid after the return.
    static char program[] = "mojika-convert";
    std::vector<char *> argv = {program};
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));  // only read
    argv.push_back(nullptr);
    char message[256];
    // The count leaves out the closing null: two arguments make a vector of four entries and a
    // count of 3.
    ParseResult result =
        ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), options, message, sizeof message);
    EXPECT_EQ(result, PARSE_RUN) << message;
    return result == PARSE_RUN;
}

// The conversion the options ask for, its input fed piece bytes at a time
// (the whole at once for 0) to a conversion of chunkSize.
ConvertResult ConvertInPieces(const CliOptions &options, const std::string &in, size_t piece, size_t chunkSize,
                              std::string &out, UnicodeFault &fault)
{
    Conversion c;
    // A case with --from and --to names two encodings, while a MODE such as sjis-to-euc carries
    // the pair in options.mode. The first branch dereferences options.from, so the parse must have
    // set it whenever the mode is CLI_ENCODINGS.
    ConvertResult result = options.mode == CLI_ENCODINGS
                               ? StartEncodingConversion(c, *options.from, options.to, options, chunkSize, Append, &out)
                               : StartConversion(c, options.mode, options.kin, options.kout, chunkSize, Append, &out);
    EXPECT_EQ(result, CONVERT_DONE);
    // The stages go on after the conversion has started and before its first byte is fed, so that
    // no input can get past them.
    StartStages(c, options, options.fromUtf16);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(in.data());
    // For an empty input with piece 0 the step is 0 as well, which cannot loop for ever: the loop
    // below is not entered at all. Such a case still has to give its byte-order mark when UTF-16
    // with a mark is asked for.
    size_t step = piece != 0 ? piece : in.size();
    result = CONVERT_DONE;
    // The last piece is cut to what is left: 7 bytes in pieces of 3 are fed as 3, 3 and 1. The
    // first result other than CONVERT_DONE ends the feeding.
    for (size_t at = 0; at < in.size() && result == CONVERT_DONE; at += step)
        result = FeedConversion(c, bytes + at, in.size() - at < step ? in.size() - at : step);
    // Called after a failed feed too, but its result counts only when every feed succeeded, so the
    // first failure is the one returned. Some faults can show only here: an odd byte at the end of
    // UTF-16 might have been completed by a further piece.
    ConvertResult finished = FinishConversion(c);
    if (result == CONVERT_DONE)
        result = finished;
    // In every other case the caller's fault is left untouched and must not be read.
    if (result == CONVERT_BAD_INPUT)
        fault = ConversionFault(c);
    return result;
}

// One row of the table that both the in-process test and the test of the whole program go through,
// so a new row is checked both ways.
struct StageCase {
    const char *name;
    std::vector<std::string> args;
    // Bytes, not text: a row with a NUL in its input or output needs the s suffix, because a plain
    // literal would end at the first zero byte.
    std::string in;
    std::string out;
};

// 会 is U+4F1A: 0x89 0xEF in Shift_JIS, 0xB2 0xF1 in EUC-JP, 0x32 0x71 in JIS.
// U+1F600 is the pair D83D DE00.
const StageCase STAGES[] = {
    // UTF-16 in, to each encoding
    {"utf-16le to shift_jis", {"--from=utf-16le", "--to=sjis"}, "R\0:\0\x1A\x4F\r\0\n\0"s, "R:\x89\xEF\r\n"},
    {"utf-16be to euc-jp", {"--from=UTF-16BE", "--to=euc-jp"}, "\0R\x4F\x1A"s, "R\xB2\xF1"},
    {"utf-16le to iso-2022-jp, kin and kout",
     {"--from=utf16le", "--to=jis", "--kin=@", "--kout=J"},
     "\x1A\x4F"
     "a\0"s,
     "\x1B$@\x32\x71\x1B(Ja"},
    {"utf-16le to utf-8, a pair", {"--from=utf-16le", "--to=utf-8"}, "a\0\x3D\xD8\x00\xDE"s, "a\xF0\x9F\x98\x80"},
    {"utf-16be to utf-16le",
     {"--from=utf-16be", "--to=utf-16le"},
     "\x4F\x1A\xD8\x3D\xDE\x00"s,
     "\x1A\x4F\x3D\xD8\x00\xDE"s},
    {"a NUL", {"--from=utf-16le", "--to=sjis"}, "a\0\0\0b\0"s, "a\0b"s},
    // The byte-order mark of utf-16
    {"utf-16, little-endian mark", {"--from=utf-16", "--to=sjis"}, "\xFF\xFE\x1A\x4F"s, "\x89\xEF"},
    {"utf-16, big-endian mark", {"--from=utf-16", "--to=sjis"}, "\xFE\xFF\x4F\x1A"s, "\x89\xEF"},
    {"utf-16 without a mark is big-endian", {"--from=utf-16", "--to=sjis"}, "\x4F\x1A"s, "\x89\xEF"},
    {"a mark in utf-16le is no character", {"--from=utf-16le", "--to=sjis"}, "\xFF\xFE\x1A\x4F"s, "\x89\xEF"},
    // Bad UTF-16
    {"a high surrogate alone",
     {"--from=utf-16le", "--to=utf-8"},
     "\x3D\xD8"
     "a\0"s,
     "\xEF\xBF\xBD"
     "a"},
    {"a low surrogate alone",
     {"--from=utf-16be", "--to=utf-8"},
     "\xDE\x00\0a"s,
     "\xEF\xBF\xBD"
     "a"},
    {"a high surrogate at the end", {"--from=utf-16le", "--to=sjis"}, "a\0\x3D\xD8"s, "a?"},
    {"an odd byte at the end", {"--from=utf-16le", "--to=utf-8"}, "a\0b"s, "a\xEF\xBF\xBD"},
    // UTF-16 out
    {"shift_jis to utf-16le", {"--from=sjis", "--to=utf-16le"}, "a\x89\xEF", "a\0\x1A\x4F"s},
    {"iso-2022-jp to utf-16be", {"--from=jis", "--to=utf-16be"}, "\x1B$B\x32\x71\x1B(Ba", "\x4F\x1A\0a"s},
    {"euc-jp to utf-16, with its mark", {"--from=euc", "--to=utf-16"}, "\xB2\xF1", "\xFF\xFE\x1A\x4F"s},
    {"utf-8 to utf-16be, a pair", {"--from=utf-8", "--to=utf-16be"}, "\xF0\x9F\x98\x80", "\xD8\x3D\xDE\x00"s},
    {"an empty utf-16 has its mark", {"--from=utf-8", "--to=utf-16"}, "", "\xFF\xFE"},
    {"--bom on utf-16le",
     {"--from=utf-8", "--to=utf-16le", "--bom"},
     "a",
     "\xFF\xFE"
     "a\0"s},
    {"bad shift_jis to utf-16le", {"--from=sjis", "--to=utf-16le"}, "\x81", "\xFD\xFF"},
    // Line ends
    {"to CR LF, a MODE", {"--eol=crlf", "sjis-to-euc"}, "a\nb\r\nc\rd\r", "a\r\nb\r\nc\r\nd\r\n"},
    {"to LF", {"--eol=lf", "--from=sjis", "--to=utf-8"}, "a\r\n\r\nb\rc", "a\n\nb\nc"},
    {"to CR", {"--eol=CR", "--from=utf-8", "--to=sjis"}, "a\r\nb\n", "a\rb\r"},
    {"CR CR LF is two", {"--eol=lf", "--from=sjis", "--to=sjis"}, "\r\r\n", "\n\n"},
    {"a kanji run closed before the line end", {"--eol=crlf", "sjis-to-jis"}, "\x89\xEF\n", "\x1B$B\x32\x71\x1B(B\r\n"},
    {"to LF in utf-16", {"--eol=lf", "--from=utf-16le", "--to=utf-16be"}, "a\0\r\0\n\0"s, "\0a\0\n"s},
    {"no line end", {"--eol=crlf", "--from=utf-8", "--to=utf-8"}, "abc", "abc"},
    // The engine behind its check ends its text before the output stages end
    {"a cut character after a CR, to jis",
     {"--eol=crlf", "--from=sjis", "--to=jis"},
     "\x89\xEF\r\x81",
     "\x1B$B\x32\x71\x1B(B\r\n?"},
    {"a CR last, to euc-jp", {"--eol=crlf", "--from=sjis", "--to=euc"}, "\x89\xEF\r", "\xB2\xF1\r\n"},
    {"a CR last, from jis", {"--eol=lf", "--from=jis", "--to=sjis"}, "\x1B$B\x32\x71\r", "\x89\xEF\n"},
    // Encoded words (と is U+3068: 0x82 0xC6 in Shift_JIS, 0x24 0x48 in JIS)
    {"a folded subject to shift_jis",
     {"--mime-decode", "--to=sjis"},
     "Subject: =?ISO-2022-JP?B?GyRCJEgbKEI=?=\r\n =?utf-8?q?=E3=81=A8?=\r\n",
     "Subject: \x82\xC6\x82\xC6\r\n"},
    {"nkf's -m to iso-2022-jp", {"-mj"}, "=?shift_jis?B?gsY=?= x", "\x1B$B$H\x1B(B x"},
    {"words into utf-16le with CR LF",
     {"-m", "--to=utf-16le", "--eol=crlf"},
     "=?euc-jp?b?pMg=?=\n"s,
     "\x68\x30\r\0\n\0"s},
    {"no word stays as it was", {"-m", "--to=euc"}, "=?koi8-r?B?QQ==?=", "=?koi8-r?B?QQ==?="},
    // The output's runs as encoded words
    {"nkf's -M to iso-2022-jp",
     {"-W", "-j", "-M"},
     "S: \xE4\xBC\x9A\xE8\xAD\xB0\n",
     "S: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\n"},
    {"--mime-encode after --eol",
     {"--from=sjis", "--to=utf-8", "--mime-encode", "--eol=crlf"},
     "S: \x89\xEF\n",
     "S: =?UTF-8?B?5Lya?=\r\n"},
    {"a run that ends the input, to jis",
     {"--from=sjis", "--to=jis", "--mime-encode"},
     "S: \x89\xEF",
     "S: =?ISO-2022-JP?B?GyRCMnEbKEI=?="},
};

// Runs every row 15 times, with five piece sizes and three chunk sizes, and expects the same
// output each time. Rows with malformed input must also end in CONVERT_DONE, since without
// --strict a replacement is written: a lone surrogate becomes EF BF BD in UTF-8.
TEST(Stages, GiveTheSameBytesWhereverTheInputIsCut)
{
    for (const StageCase &c : STAGES) {
        SCOPED_TRACE(c.name);
        CliOptions options = CliOptions();
        // A failed assertion leaves the whole test, so the rows after a refused one are not run.
        ASSERT_TRUE(ParseOptions(c.args, options));
        // Each size cuts elsewhere. For the bytes 61 00 3D D8 00 DE, pieces of 2 part the two
        // surrogates, and pieces of 3 cut through the high surrogate between 3D and D8.
        for (size_t piece : {size_t {0}, size_t {1}, size_t {2}, size_t {3}, size_t {5}}) {
            for (size_t chunkSize : {size_t {1}, size_t {3}, size_t {DEFAULT_CHUNK_SIZE}}) {
                SCOPED_TRACE("pieces of " + std::to_string(piece) + ", chunks of " + std::to_string(chunkSize));
                // Fresh for each combination, because Append adds to whatever is there.
                std::string out;
                UnicodeFault fault;
                EXPECT_EQ(ConvertInPieces(options, c.in, piece, chunkSize, out, fault), CONVERT_DONE);
                EXPECT_EQ(out, c.out);
            }
        }
    }
}

TEST(Stages, ConvertStandardInputAndFilesInTheProgram)
{
    // One path serves all rows in turn and is removed once, after the last.
    const std::string path = UniqueTempPath("mojika-stages", "input");
    for (const StageCase &c : STAGES) {
        SCOPED_TRACE(c.name);
        ExpectConverted(c.args, c.in, c.out, path);
    }
    std::remove(path.c_str());
}

// A strict conversion from UTF-16 says where its fault is in the UTF-16,
// also past the pieces the input is read in.
TEST(Stages, StrictFaultsInUtf16HaveTheirUtf16Offset)
{
    std::string longA;
    // The suffix keeps the zero byte: 5000 rounds give 10000 bytes, so the character added after
    // them stands at byte 10000. Without it each round would add a single byte.
    for (int i = 0; i < 5000; ++i)
        longA += "a\0"s;
    const struct {
        const char *name;
        std::vector<std::string> args;
        // The message must begin with "byte N", as the offset expected in-process is read out of
        // it. The output is what was converted before the fault.
        std::string in, out, message;
    } cases[] = {
        {"no form",
         {"--from=utf-16le", "--to=sjis", "--strict"},
         "a\0\xAC\x20"s,
         "a",
         "byte 2: U+20AC, a character without a form in Shift_JIS"},
        {"no form, after a pair",
         {"--from=utf-16le", "--to=sjis", "--strict"},
         "\x3D\xD8\x00\xDE"s,
         "",
         "byte 0: U+1F600, a character without a form in Shift_JIS"},
        {"no form, far in",
         {"--from=utf-16le", "--to=euc", "--strict"},
         longA + "\xAC\x20",
         std::string(5000, 'a'),
         "byte 10000: U+20AC, a character without a form in EUC-JP"},
        {"a high surrogate alone",
         {"--from=utf-16be", "--to=utf-8", "--strict"},
         "\0a\xD8\x00\0b"s,
         "a",
         "byte 2 (0xD800): a UTF-16 high surrogate without a low one"},
        {"an odd byte",
         {"--from=utf-16be", "--to=utf-8", "--strict"},
         "\0a\0"s,
         "a",
         "byte 2 (0x00): a UTF-16 text that ends inside a code unit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter(c.args, c.in);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "mojika-convert: standard input: " + c.message + LINE_END);
        CliOptions options = CliOptions();
        ASSERT_TRUE(ParseOptions(c.args, options));
        // The long case has 10002 bytes, which 4096 cuts into 4096, 4096 and 1810. Its fault lies
        // in the third piece, so the offset has to count from the start of the input and not of
        // the piece.
        for (size_t piece : {size_t {1}, size_t {3}, size_t {4096}}) {
            SCOPED_TRACE(piece);
            std::string out;
            // Given a value here, unlike in the first test, because the offset is read even when
            // the expectation on the result has failed.
            UnicodeFault fault = UnicodeFault();
            EXPECT_EQ(ConvertInPieces(options, c.in, piece, 7, out, fault), CONVERT_BAD_INPUT);
            // Compared after FinishConversion has run, so finishing a failed conversion must not
            // add anything behind the text before the fault.
            EXPECT_EQ(out, c.out);
            // Skips the five characters of "byte " and lets stoull stop at the first non-digit:
            // "byte 2 (0xD800)" gives 2.
            EXPECT_EQ(fault.offset, std::stoull(c.message.substr(5)));  // "byte N..."
        }
    }
}

// The guess knows UTF-16 by its mark, or by the zero bytes of its ASCII,
// and a conversion without --from reads it so.
TEST(Stages, TheGuessKnowsUtf16)
{
    const struct {
        const char *name;
        std::string in;
        const char *guess;
    } cases[] = {
        {"a little-endian mark", "\xFF\xFE\x1A\x4F"s, "UTF-16LE"},
        {"a big-endian mark", "\xFE\xFF\x4F\x1A"s, "UTF-16BE"},
        {"little-endian ASCII", "R\0e\0:\0 \0\x1A\x4F\r\0\n\0"s, "UTF-16LE"},
        {"big-endian ASCII", "\0R\0e\0:\0 \x4F\x1A\0\r\0\n"s, "UTF-16BE"},
        {"a NUL among Shift_JIS is no UTF-16", "\x89\xEF\0\x89\xEF\x89\xEF"s, "Shift_JIS"},
        {"NULs alone", "\0\0\0\0"s, "ASCII"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter({"--guess"}, c.in);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(c.guess) + "\n");
    }
    // The mark FE FF sets the byte order and leaves nothing in the output: 4F 1A becomes 89 EF,
    // and 00 0A a line feed.
    EXPECT_EQ(RunConverter({"--to=sjis"}, "\xFE\xFF\x4F\x1A\0\n"s).out, "\x89\xEF\n");
    // Without a mark, the zero after the "a" shows little-endian, so 1A 4F is read as U+4F1A and
    // comes out as B2 F1.
    EXPECT_EQ(RunConverter({"--to=euc"}, "a\0\x1A\x4F"s).out, "a\xB2\xF1");
}

}  // namespace
