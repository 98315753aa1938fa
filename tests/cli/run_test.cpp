// mojika-convert from the outside: started as a process, fed on standard
// input or through FILE, judged by its exit status and its two streams. The
// same tests run natively and, cross-built, under Wine, where they also show
// that the streams are binary: no CR LF translation, no end at 0x1A.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files.h"
#include "spawn.h"
#include "version.h"

using namespace std::string_literals;

namespace {

// The two lines of mail "Re: 会議の件" and "明日 ﾃｽﾄ", each with CR LF.
const std::string MAIL_SJIS =
    "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\xC3\xBD\xC4\x0D\x0A";
const std::string MAIL_JIS =
    "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B\x28\x42\x0D\x0A"
    "\x1B\x24\x42\x4C\x40\x46\x7C\x1B\x28\x42\x20\x1B\x24\x42\x25\x46\x25\x39\x25\x48\x1B\x28\x42"
    "\x0D\x0A";
const std::string MAIL_EUC =
    "\x52\x65\x3A\x20\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\x0D\x0A\xCC\xC0\xC6\xFC\x20\xA5\xC6\xA5\xB9"
    "\xA5\xC8\x0D\x0A";
// What comes back from JIS or EUC-JP: the katakana full-width.
const std::string MAIL_SJIS_FULL_WIDTH =
    "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\x83\x65\x83\x58"
    "\x83\x67\x0D\x0A";

// A path in the temporary directory that no other test run uses.
std::string TempPath(const std::string &name) { return UniqueTempPath("mojika-cli", name); }

// The one line of a failure: the program's name first, one line break last.
void ExpectOneLineMessage(const std::string &err)
{
    EXPECT_EQ(err.rfind("mojika-convert: ", 0), 0u) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_EQ(err.find(LINE_END), err.size() - LINE_END.size()) << err;
}

std::string Repeat(const std::string &unit, size_t times)
{
    std::string all;
    all.reserve(unit.size() * times);
    for (size_t i = 0; i < times; ++i)
        all += unit;
    return all;
}

struct RunCase {
    const char *name;
    std::vector<std::string> args;
    std::string in;
    std::string out;
};

const RunCase CONVERSIONS[] = {
    // Each mode
    {"sjis-to-jis", {"sjis-to-jis"}, MAIL_SJIS, MAIL_JIS},
    {"sjis-to-euc", {"sjis-to-euc"}, MAIL_SJIS, MAIL_EUC},
    {"jiseuc-to-sjis on JIS", {"jiseuc-to-sjis"}, MAIL_JIS, MAIL_SJIS_FULL_WIDTH},
    {"jiseuc-to-sjis on EUC-JP", {"jiseuc-to-sjis"}, MAIL_EUC, MAIL_SJIS_FULL_WIDTH},
    {"auto on Shift_JIS", {"auto"}, MAIL_SJIS, MAIL_JIS},
    {"auto on JIS", {"auto"}, MAIL_JIS, MAIL_SJIS_FULL_WIDTH},
    {"empty input", {"sjis-to-jis"}, "", ""},

    // NUL bytes
    {"a kanji run is closed before a NUL, and nothing is dropped",
     {"sjis-to-jis"},
     "\x8A\xBF\x00\x82\x00\x40\x00"s,
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x00\x82\x00\x40\x00"s},
    {"the JIS reader starts afresh after a NUL",
     {"jiseuc-to-sjis"},
     "\x1B\x24\x42\x34\x41\x00\x34\x41"s,
     "\x8A\xBF\x00\x34\x41"s},
    {"auto, a kanji-in after a NUL counts for the whole input",
     {"auto"},
     "\x8A\xBF\x00\x1B\x24\x42\x34\x41\x1B\x28\x42"s,
     "\x8A\xBF\x00\x8A\xBF"s},
    {"auto, a kanji-in cut by a NUL does not count",
     {"auto"},
     "\x1B\x24\x00\x42\x8A\xBF"s,
     "\x1B\x24\x00\x42\x1B\x24\x42\x34\x41\x1B\x28\x42"s},

    // --kin and --kout
    {"--kin=@ --kout=J",
     {"--kin=@", "--kout=J", "sjis-to-jis"},
     "\x8A\xBF\x0A",
     "\x1B\x24\x40\x34\x41\x1B\x28\x4A\x0A"},
    {"--kout=H after MODE", {"sjis-to-jis", "--kout=H"}, "\x8A\xBF", "\x1B\x24\x42\x34\x41\x1B\x28\x48"},
    {"--kin with its value apart", {"--kin", "@", "auto"}, "\x8A\xBF", "\x1B\x24\x40\x34\x41\x1B\x28\x42"},
    {"--kin and --kout change nothing towards EUC-JP", {"--kin=@", "--kout=J", "sjis-to-euc"}, "\x8A\xBF", "\xB4\xC1"},
    {"nor the escapes that the JIS reader takes",
     {"--kin=@", "--kout=J", "auto"},
     "\x1B\x24\x42\x34\x41\x1B\x28\x42",
     "\x8A\xBF"},

    // Binary streams
    {"LF, CR LF, 0x1A and NUL pass sjis-to-jis",
     {"sjis-to-jis"},
     "a\nb\r\n\x1A\x00\x63\r\r\n"s,
     "a\nb\r\n\x1A\x00\x63\r\r\n"s},
    {"the same through sjis-to-euc", {"sjis-to-euc"}, "a\nb\r\n\x1A\x00\x63\r\r\n"s, "a\nb\r\n\x1A\x00\x63\r\r\n"s},
    {"the same through jiseuc-to-sjis",
     {"jiseuc-to-sjis"},
     "a\nb\r\n\x1A\x00\x63\r\r\n"s,
     "a\nb\r\n\x1A\x00\x63\r\r\n"s},
    {"the same through auto", {"auto"}, "a\nb\r\n\x1A\x00\x63\r\r\n"s, "a\nb\r\n\x1A\x00\x63\r\r\n"s},
    {"0x1A first, kanji after it",
     {"sjis-to-jis"},
     "\x1A\x8A\xBF\n\x1A"s,
     "\x1A\x1B\x24\x42\x34\x41\x1B\x28\x42\n\x1A"s},
    {"kanji between line breaks back from JIS",
     {"jiseuc-to-sjis"},
     "\n\x1B\x24\x42\x34\x41\n\x34\x41\r\n\x1B\x28\x42\x1A"s,
     "\n\x8A\xBF\n\x8A\xBF\r\n\x1A"s},
};

void ExpectConversionsOfStandardInput()
{
    for (const RunCase &c : CONVERSIONS) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter(c.args, c.in);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

TEST(Run, ConvertsStandardInput) { ExpectConversionsOfStandardInput(); }

// MOJIKA_PATH for the run of the converter alone: on the way out of the
// test, whatever it asserted.
struct PathVariable {
    explicit PathVariable(const char *value) { Set(value); }
    ~PathVariable() { Set(""); }
    static void Set(const char *value)
    {
#ifdef _WIN32
        _putenv_s("MOJIKA_PATH", value);
#else
        if (*value != '\0')
            setenv("MOJIKA_PATH", value, 1);
        else
            unsetenv("MOJIKA_PATH");
#endif
    }
};

// Every path gives the same bytes, wherever the processor lets it run; an
// empty value leaves the default limit, and a path the processor lacks runs
// the best it has. A name that is no path is a usage error that names the
// variable.
TEST(Run, MojikaPathLimitsTheProcessorPath)
{
    const char *const paths[] = {"plain", "avx2", "avx512", ""};
    for (const char *path : paths) {
        SCOPED_TRACE(std::string("MOJIKA_PATH=") + path);
        PathVariable variable(path);
        ExpectConversionsOfStandardInput();
    }
    const char *const wrong[] = {"AVX2", "sse2", "fast"};
    for (const char *path : wrong) {
        SCOPED_TRACE(std::string("MOJIKA_PATH=") + path);
        PathVariable variable(path);
        ProgramRun run = RunConverter({"sjis-to-jis"}, MAIL_SJIS);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ExpectOneLineMessage(run.err);
        EXPECT_NE(run.err.find("MOJIKA_PATH"), std::string::npos) << run.err;
    }
}

TEST(Run, ConvertsFile)
{
    const std::string path = TempPath("input");
    for (const RunCase &c : CONVERSIONS) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.in);
        std::vector<std::string> args = c.args;
        args.push_back(path);
        // Something on standard input that would show if it were read.
        ProgramRun run = RunConverter(args, "stdin");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
    std::remove(path.c_str());
}

TEST(Run, ADashOrNoFileIsStandardInput)
{
    const std::vector<std::string> lines[] = {
        {"sjis-to-jis", "-"},
        {"--", "sjis-to-jis", "-"},
        {"sjis-to-jis", "--", "-"},
    };
    for (const std::vector<std::string> &args : lines) {
        ProgramRun run = RunConverter(args, MAIL_SJIS);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, MAIL_JIS);
    }
}

// Longer than the piece that a conversion from Shift_JIS holds at once.
struct LongCase {
    const char *name;
    const char *mode;
    bool viaFile;
    std::string head, unit, tail;  // the input: head, then unit a number of times, then tail
    std::string outHead, outUnit, outTail;
    size_t times;
};

const LongCase LONG_CASES[] = {
    // 24-byte lines, so that 1 MiB falls inside the kanji run 明日.
    {"lines of mail to JIS", "sjis-to-jis", true, "", MAIL_SJIS, "", "", MAIL_JIS, "", 100000},
    {"lines of mail to EUC-JP", "sjis-to-euc", false, "", MAIL_SJIS, "", "", MAIL_EUC, "", 100000},
    {"one kanji run with no place to cut", "sjis-to-jis", false, "\x20", "\x8A\xBF", "\x20", "\x20\x1B\x24\x42",
     "\x34\x41", "\x1B\x28\x42\x20", 1200000},
    {"JIS with a kanji run across every line", "jiseuc-to-sjis", true, "\x1B\x24\x42", "\x34\x41\x0D\x0A",
     "\x1B\x28\x42", "", "\x8A\xBF\x0D\x0A", "", 700000},
    // The automatic choice must see all of a long input before it converts
    // any: through a pipe more of it than is kept in memory, from a file
    // read a second time.
    {"auto, a kanji-in after megabytes, through a pipe", "auto", false, "", "\x34\x41\x0D\x0A", "\x1B\x24\x42\x34\x41",
     "", "\x34\x41\x0D\x0A", "\x8A\xBF", 1500000},
    {"auto, a kanji-in after megabytes, from a file", "auto", true, "", "\x34\x41\x0D\x0A", "\x1B\x24\x42\x34\x41", "",
     "\x34\x41\x0D\x0A", "\x8A\xBF", 1500000},
    {"auto, no kanji-in in megabytes, through a pipe", "auto", false, "", "\x8A\xBF\x0D\x0A", "", "",
     "\x1B\x24\x42\x34\x41\x1B\x28\x42\x0D\x0A", "", 1500000},
    {"auto, a kanji-in at the start of megabytes, through a pipe", "auto", false, "\x1B\x24\x40", "\x34\x41\x0D\x0A",
     "", "", "\x8A\xBF\x0D\x0A", "", 1500000},
};

TEST(Run, ConvertsLongInputAsOnePiece)
{
    const std::string path = TempPath("long");
    for (const LongCase &c : LONG_CASES) {
        SCOPED_TRACE(c.name);
        const std::string in = c.head + Repeat(c.unit, c.times) + c.tail;
        ProgramRun run;
        if (c.viaFile) {
            WriteBytes(path, in);
            run = RunConverter({c.mode, path}, "");
        } else {
            run = RunConverter({c.mode}, in);
        }
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        // Compared in one piece: a mismatch should not print megabytes.
        EXPECT_TRUE(run.out == c.outHead + Repeat(c.outUnit, c.times) + c.outTail)
            << "output of " << run.out.size() << " bytes differs";
    }
    std::remove(path.c_str());
}

TEST(Run, UsageErrorsExitWithTwoAndOneLine)
{
    const RunCase errors[] = {
        {"no MODE", {}, "", ""},
        {"no MODE, only an option", {"--kin=@"}, "", ""},
        {"a wrong MODE", {"sjis-to-utf8"}, "", ""},
        {"an unknown option", {"--verbose", "auto"}, "", ""},
        {"--kin other than @ or B", {"--kin=C", "sjis-to-jis"}, "", ""},
        {"--kout other than B, H or J", {"sjis-to-jis", "--kout=A"}, "", ""},
        {"--kout without its value", {"sjis-to-jis", "--kout"}, "", ""},
        {"--in-place without FILE", {"auto", "--in-place"}, "", ""},
    };
    for (const RunCase &c : errors) {
        SCOPED_TRACE(c.name);
        ProgramRun run = RunConverter(c.args, MAIL_SJIS);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        ExpectOneLineMessage(run.err);
    }
}

TEST(Run, AMissingFileNamesItAndTheReason)
{
    const std::string path = TempPath("missing");
    ProgramRun run = RunConverter({"auto", path}, MAIL_SJIS);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mojika-convert: " + path + ": " + std::strerror(ENOENT) + LINE_END);
}

TEST(Run, ADirectoryIsNoFileToRead)
{
    std::string dir = testing::TempDir();
    dir.erase(dir.size() - 1);  // without its trailing separator
    ProgramRun run = RunConverter({"sjis-to-jis", dir}, MAIL_SJIS);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    ExpectOneLineMessage(run.err);
    EXPECT_NE(run.err.find(": " + dir + ": "), std::string::npos) << run.err;
}

TEST(Run, HelpGoesToStandardOutput)
{
    const std::vector<std::string> lines[] = {{"--help"}, {"auto", "--help"}};
    for (const std::vector<std::string> &args : lines) {
        ProgramRun run = RunConverter(args, "");
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(
            run.out.rfind("Usage: mojika-convert [--kin=@|B] [--kout=B|H|J] [OPTION]... MODE [FILE]..." + LINE_END, 0),
            0u)
            << run.out;
        for (const char *mode : {"sjis-to-jis", "sjis-to-euc", "jiseuc-to-sjis", "auto"})
            EXPECT_NE(run.out.find(mode), std::string::npos) << mode;
        // The options may stand after MODE; the text says so.
        EXPECT_NE(run.out.find("before or after MODE"), std::string::npos);
    }
}

// The version as the build names it, the same line on every platform.
TEST(Run, VersionGoesToStandardOutput)
{
    ProgramRun run = RunConverter({"--version"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, std::string("mojika-convert (MOJIKA) ") + MOJIKA_VERSION + LINE_END);
}

#ifndef _WIN32
TEST(Run, AFileWithoutReadPermissionNamesIt)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = TempPath("unreadable");
    WriteBytes(path, MAIL_SJIS);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    ProgramRun run = RunConverter({"auto", path}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mojika-convert: " + path + ": " + std::strerror(EACCES) + LINE_END);
    std::remove(path.c_str());
}

// Small output fails only when it is flushed at the end, large output while
// it is written: both must fail the run.
TEST(Run, AFullDeviceFailsTheRun)
{
    const std::string sizes[] = {MAIL_SJIS, Repeat(MAIL_SJIS, 200000)};
    for (const std::string &in : sizes) {
        SCOPED_TRACE(std::to_string(in.size()) + " bytes");
        ProgramRun run = RunConverter({"sjis-to-jis"}, in, "/dev/full");
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mojika-convert: standard output: "s + std::strerror(ENOSPC) + LINE_END);
    }
    ProgramRun help = RunConverter({"--help"}, "", "/dev/full");
    EXPECT_EQ(help.status, 1);
    ExpectOneLineMessage(help.err);
}
#endif

}  // namespace
