// The command line of mojika-convert, parsed in the test's own process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

namespace {

struct Parsed {
    ParseResult result;
    CliOptions options;
    std::string file;  // "(stdin)" for standard input
    std::string message;
};

Parsed Parse(const std::vector<std::string> &args)
{
    static char program[] = "mojika-convert";
    std::vector<char *> argv = {program};
    // The parser only reads its arguments.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    Parsed parsed;
    char message[256];
    parsed.result =
        ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), parsed.options, message, sizeof message);
    parsed.message = message;
    if (parsed.result == PARSE_RUN)
        parsed.file = parsed.options.file != nullptr ? parsed.options.file : "(stdin)";
    return parsed;
}

struct AcceptedCase {
    const char *name;
    std::vector<std::string> args;
    CliMode mode;
    char kin;
    char kout;
    const char *file;  // "(stdin)" for standard input
};

const AcceptedCase ACCEPTED[] = {
    // Modes
    {"sjis-to-jis", {"sjis-to-jis"}, CLI_SJIS_TO_JIS, 'B', 'B', "(stdin)"},
    {"sjis-to-euc", {"sjis-to-euc"}, CLI_SJIS_TO_EUC, 'B', 'B', "(stdin)"},
    {"jiseuc-to-sjis", {"jiseuc-to-sjis"}, CLI_JISEUC_TO_SJIS, 'B', 'B', "(stdin)"},
    {"auto", {"auto"}, CLI_AUTO, 'B', 'B', "(stdin)"},
    // FILE
    {"a file", {"auto", "mail.txt"}, CLI_AUTO, 'B', 'B', "mail.txt"},
    {"a dash is standard input", {"auto", "-"}, CLI_AUTO, 'B', 'B', "(stdin)"},
    // Options anywhere
    {"options before MODE", {"--kin=@", "--kout=J", "sjis-to-jis"}, CLI_SJIS_TO_JIS, '@', 'J', "(stdin)"},
    {"options between MODE and FILE", {"sjis-to-jis", "--kout=H", "a.txt"}, CLI_SJIS_TO_JIS, 'B', 'H', "a.txt"},
    {"options after FILE", {"sjis-to-jis", "a.txt", "--kin=@"}, CLI_SJIS_TO_JIS, '@', 'B', "a.txt"},
    {"value as the next argument", {"--kin", "@", "--kout", "J", "auto"}, CLI_AUTO, '@', 'J', "(stdin)"},
    {"an option given twice the same", {"--kout=J", "auto", "--kout", "J"}, CLI_AUTO, 'B', 'J', "(stdin)"},
    {"accepted where they change nothing",
     {"--kin=@", "--kout=J", "jiseuc-to-sjis"},
     CLI_JISEUC_TO_SJIS,
     '@',
     'J',
     "(stdin)"},
    {"every kin and kout", {"--kin=B", "--kout=B", "sjis-to-euc"}, CLI_SJIS_TO_EUC, 'B', 'B', "(stdin)"},
    // "--" ends the options
    {"a FILE that looks like an option", {"auto", "--", "--kin=@"}, CLI_AUTO, 'B', 'B', "--kin=@"},
    {"-- before MODE", {"--", "auto", "-"}, CLI_AUTO, 'B', 'B', "(stdin)"},
    {"options before --", {"--kout=H", "--", "sjis-to-jis", "-x"}, CLI_SJIS_TO_JIS, 'B', 'H', "-x"},
};

TEST(ParseArguments, AcceptsEveryFormOfTheCommandLine)
{
    for (const AcceptedCase &c : ACCEPTED) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.args);
        ASSERT_EQ(p.result, PARSE_RUN) << p.message;
        EXPECT_EQ(p.options.mode, c.mode);
        EXPECT_EQ(p.options.kin, static_cast<uint8_t>(c.kin));
        EXPECT_EQ(p.options.kout, static_cast<uint8_t>(c.kout));
        EXPECT_EQ(p.file, c.file);
    }
}

TEST(ParseArguments, VersionWinsOverWhatFollows)
{
    const std::vector<std::string> lines[] = {
        {"--version"},
        {"auto", "--version", "bogus", "more"},
        {"--kin=@", "--version", "--help"},
    };
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(Parse(args).result, PARSE_VERSION);
    }
    // Only the option itself: a FILE of that name after --, or a longer word.
    EXPECT_EQ(Parse({"auto", "--", "--version"}).result, PARSE_RUN);
    EXPECT_EQ(Parse({"--versions", "auto"}).result, PARSE_ERROR);
}

TEST(ParseArguments, HelpWinsOverWhatFollows)
{
    const std::vector<std::string> lines[] = {
        {"--help"},
        {"auto", "--help"},
        {"--kin=@", "--help", "bogus-mode", "a", "b"},
    };
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args.back());
        EXPECT_EQ(Parse(args).result, PARSE_HELP);
    }
}

struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    const char *mentions;  // what the message must name
};

const RefusedCase REFUSED[] = {
    // MODE
    {"no arguments", {}, "MODE"},
    {"options but no MODE", {"--kin=@"}, "MODE"},
    {"only --", {"--"}, "MODE"},
    {"unknown MODE", {"sjis-to-utf8"}, "'sjis-to-utf8'"},
    {"MODE in capitals", {"AUTO"}, "'AUTO'"},
    {"--help after -- is a MODE", {"--", "--help"}, "'--help'"},
    // Options
    {"unknown option", {"--verbose", "auto"}, "'--verbose'"},
    {"a short option", {"-x", "auto"}, "'-x'"},
    {"an option that starts like --kin", {"--kind=B", "auto"}, "'--kind=B'"},
    {"--help with a value", {"--help=1", "auto"}, "'--help=1'"},
    // Values
    {"--kin not @ or B", {"--kin=C", "auto"}, "'C'"},
    {"--kin in lower case", {"--kin=b", "auto"}, "'b'"},
    {"--kin of two bytes", {"--kin=BB", "auto"}, "'BB'"},
    {"--kin empty", {"--kin=", "auto"}, "''"},
    {"--kout not B, H or J", {"--kout=A", "auto"}, "'A'"},
    {"--kout @", {"--kout=@", "auto"}, "'@'"},
    {"--kin without a value", {"auto", "--kin"}, "--kin"},
    {"--kout without a value", {"auto", "--kout"}, "--kout"},
    // Too many
    {"two FILEs", {"auto", "a.txt", "b.txt"}, "'b.txt'"},
    // Twice with two values: neither is taken for the other
    {"--kin twice", {"--kin=@", "auto", "--kin=B"}, "--kin given twice, as '@' and as 'B'"},
    {"--kout twice", {"--kout", "H", "--kout=J", "auto"}, "--kout given twice, as 'H' and as 'J'"},
    {"--to twice", {"--to=utf-8", "--to", "euc-jp"}, "--to given twice, as 'utf-8' and as 'euc-jp'"},
    {"--from twice", {"--from=sjis", "--from=euc", "--to=utf-8"}, "--from given twice, as 'sjis' and as 'euc'"},
    // A MODE word beside the encodings' options: which was meant is unknown
    {"MODE then --to", {"sjis-to-jis", "--to=utf-8"}, "MODE 'sjis-to-jis' does not go with --from, --to or --guess"},
    {"--to then MODE and FILE", {"--to=utf-8", "auto", "a.txt"}, "MODE 'auto'"},
    {"--to, FILE, then MODE", {"--to=utf-8", "a.txt", "auto"}, "MODE 'auto'"},
    {"--from and MODE", {"jiseuc-to-sjis", "--from=euc"}, "MODE 'jiseuc-to-sjis'"},
    {"--guess and MODE", {"--guess", "sjis-to-euc"}, "MODE 'sjis-to-euc'"},
};

TEST(ParseArguments, RefusesWithOneLineNamingTheFault)
{
    for (const RefusedCase &c : REFUSED) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.args);
        ASSERT_EQ(p.result, PARSE_ERROR);
        EXPECT_NE(p.message.find(c.mentions), std::string::npos) << p.message;
        EXPECT_EQ(p.message.find('\n'), std::string::npos) << p.message;
    }
}

}  // namespace
