// The command line of mojika-convert, parsed in the test's own process.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "options.h"

namespace {

// What one call of the parser left behind. The file and the message are copies, so they can be
// read at any time; the names inside the options are still pointers into the arguments that were
// passed to Parse.
struct Parsed {
    ParseResult result;
    CliOptions options;
    std::string file;  // "(stdin)" for standard input
    std::string message;
};

// Builds an argv as main would get it, runs ParseArguments on it and copies out what the tests
// compare. The pointers in argv lead to the caller's strings, not to copies, so a caller that
// reads options.files or options.output later must keep its vector alive; argv itself may go when
// this returns.
Parsed Parse(const std::vector<std::string> &args)
{
    // An array and not a literal, because argv holds plain char pointers and a string literal does
    // not convert to one.
    static char program[] = "mojika-convert";
    std::vector<char *> argv = {program};
    // The parser only reads its arguments.
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    // The closing null that main's argv has too. It is not counted: for {"auto", "-"} the vector
    // holds four entries and the parser is told three.
    argv.push_back(nullptr);
    Parsed parsed;
    // The buffer is copied after the call whatever the result was, so the parser has to leave a
    // terminated string in it on success as well as on an error.
    char message[256];
    parsed.result =
        ParseArguments(static_cast<int>(argv.size() - 1), argv.data(), parsed.options, message, sizeof message);
    parsed.message = message;
    // The file is filled in for PARSE_RUN alone and stays empty for help, version and errors. A
    // null options.file means standard input; the word "(stdin)" lets the tables state that case
    // as a plain string.
    if (parsed.result == PARSE_RUN)
        parsed.file = parsed.options.file != nullptr ? parsed.options.file : "(stdin)";
    return parsed;
}

// One command line that must parse, with what it must give. The mode, the two escape letters and
// the file are compared in each case, so a case that does not set one of them states its default.
struct AcceptedCase {
    const char *name;
    std::vector<std::string> args;
    CliMode mode;
    // 'B' where the arguments give no --kin; the same holds for kout and --kout. The letters are
    // kept as char for the table and cast to uint8_t for the comparison.
    char kin;
    char kout;
    const char *file;  // "(stdin)" for standard input
};

// Grouped by what varies: the MODE word, the FILE, where the options stand, and "--". A lone "-"
// is expected as "(stdin)", the same as no FILE, while after "--" even "--kin=@" is a file name
// and leaves kin at 'B'.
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

// Runs the table above. A line that does not parse ends the whole test at the ASSERT, with the
// parser's own message shown, because the options of a refused line say nothing; a wrong option is
// only noted, and the remaining cases still run.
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

// Several FILEs, -o and --in-place, in every route.
TEST(ParseArguments, TakesSeveralFilesAndAnOutput)
{
    // The names point into the arguments, which must outlive them.
    const std::vector<std::string> args = {"auto", "a.txt", "-", "b.txt", "-o", "out.txt"};
    // The word after -o is its value and not a FILE, so seven arguments give three files and one
    // output. The first file is also options.file. Among several files "-" stays in the list as it
    // was written.
    Parsed p = Parse(args);
    ASSERT_EQ(p.result, PARSE_RUN) << p.message;
    EXPECT_EQ(p.file, "a.txt");
    ASSERT_EQ(p.options.files.size(), 3u);
    EXPECT_STREQ(p.options.files[1], "-");
    EXPECT_STREQ(p.options.files[2], "b.txt");
    EXPECT_STREQ(p.options.output, "out.txt");
    EXPECT_FALSE(p.options.inPlace);

    // From here the arguments are temporaries that are gone after the statement. Only the number
    // of files, the flags and the copied p.file are read from them, never a name in options.files.
    p = Parse({"--to=utf-8", "a.txt", "b.txt", "--in-place"});
    ASSERT_EQ(p.result, PARSE_RUN) << p.message;
    EXPECT_EQ(p.options.files.size(), 2u);
    EXPECT_TRUE(p.options.inPlace);
    // --overwrite is a second spelling of --in-place and sets the same flag.
    EXPECT_TRUE(Parse({"--overwrite", "--to=utf-8", "a"}).options.inPlace);

    p = Parse({"--guess", "a", "b"});
    ASSERT_EQ(p.result, PARSE_RUN) << p.message;
    EXPECT_EQ(p.options.files.size(), 2u);
    // Without a FILE the list is empty and options.file is null; no "-" is put in to stand for
    // standard input.
    p = Parse({"--to=sjis"});
    EXPECT_TRUE(p.options.files.empty());
    EXPECT_EQ(p.file, "(stdin)");
}

// Every name --list shows is taken by --from and --to, in any case, and
// says the encoding that its line starts with.
TEST(ParseArguments, EveryListedNameIsTaken)
{
    std::string list = EncodingList();
    // The loop below relies on this. Were the last line without its newline, find would return
    // npos, and npos + 1 is 0: the loop would start again at the first line and never end.
    ASSERT_EQ(list.back(), '\n');
    size_t lines = 0;
    for (size_t start = 0; start < list.size();) {
        size_t end = list.find('\n', start);
        std::string line = list.substr(start, end - start);
        start = end + 1;
        ++lines;
        std::vector<std::string> names;
        // Splits the line at spaces. A run of spaces yields no empty name, since a name is taken
        // only when the space lies beyond the current position: "a  b" gives "a" at 0, nothing at
        // 2 and "b" at 3.
        for (size_t at = 0; at < line.size();) {
            size_t space = line.find(' ', at);
            if (space == std::string::npos)
                space = line.size();
            if (space > at)
                names.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        // The first name is used just below, so a line without names has to stop the test here.
        ASSERT_FALSE(names.empty()) << line;
        // The first name, spelled as the list prints it, goes to --to and sets the measure for the
        // other names of its line.
        Parsed own = Parse({"--to=" + names[0]});
        ASSERT_EQ(own.result, PARSE_RUN) << own.message;
        // By value, so that the capitals made below do not reach names[0], which --to still needs
        // as it was printed.
        for (std::string name : names) {
            SCOPED_TRACE(name);
            // ASCII letters only, worked out by hand so that no locale has a say. Digits, hyphens
            // and underscores stay as they are.
            for (char &ch : name)
                ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
            Parsed p = Parse({"--from=" + name, "--to=" + names[0]});
            ASSERT_EQ(p.result, PARSE_RUN) << p.message;
            EXPECT_EQ(p.options.from, own.options.to);
            // The encoding alone would not tell the UTF-16 names from utf-8: UTF-16 is carried as
            // ENCODING_UTF8 with this second field set, as the -w16 case further down shows.
            EXPECT_EQ(p.options.fromUtf16, own.options.toUtf16);
        }
    }
    // A line added to or dropped from the list must change this number too.
    EXPECT_EQ(lines, 7u);  // shift_jis, iso-2022-jp, euc-jp, utf-8 and the three UTF-16
    // The common names scripts use, among them.
    const char *const common[] = {"Shift-JIS",   "shiftjis",  "MS932",    "windows-932", "eucjp",
                                  "eucJP",       "euc-jp-ms", "eucJP-ms", "cp51932",     "iso2022jp",
                                  "csISO2022JP", "UTF-16LE",  "utf-16be", "UTF-16"};
    // Written in mixed case and given as the next argument, where the loop above used capitals and
    // the form with "=".
    for (const char *name : common) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Parse({"--from", name, "--to=utf-8"}).result, PARSE_RUN);
    }
    EXPECT_EQ(Parse({"--to=latin1"}).result, PARSE_ERROR);
}

// nkf's options, alone and joined, as the long options they stand for.
TEST(ParseArguments, TakesNkfOptions)
{
    // The whole state that nkf's letters can set. In the cases below a capital such as -S or -J
    // names the input and a small letter the output. In -w16L0 the L turns the big-endian default
    // into little-endian and the 0 drops the byte order mark. In -sLw the w belongs to the L and
    // asks for CRLF; read as -w it would be a second output beside -s.
    const struct {
        const char *name;
        std::vector<std::string> args;
        CliMode mode;
        InputEncoding from;
        TextEncoding to;
        uint8_t fromUtf16, toUtf16;
        bool bom;
        uint8_t eol;
    } cases[] = {
        {"-s", {"-s"}, CLI_ENCODINGS, FROM_GUESS, ENCODING_SHIFT_JIS, UTF16_NONE, UTF16_NONE, false, EOL_KEEP},
        {"-j -E",
         {"-j", "-E"},
         CLI_ENCODINGS,
         ENCODING_EUC_JP,
         ENCODING_ISO_2022_JP,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_KEEP},
        {"-Sw", {"-Sw"}, CLI_ENCODINGS, ENCODING_SHIFT_JIS, ENCODING_UTF8, UTF16_NONE, UTF16_NONE, false, EOL_KEEP},
        {"-w8", {"-w8"}, CLI_ENCODINGS, FROM_GUESS, ENCODING_UTF8, UTF16_NONE, UTF16_NONE, true, EOL_KEEP},
        {"-w16", {"-w16"}, CLI_ENCODINGS, FROM_GUESS, ENCODING_UTF8, UTF16_NONE, UTF16_BE, true, EOL_KEEP},
        {"-w16L0", {"-w16L0"}, CLI_ENCODINGS, FROM_GUESS, ENCODING_UTF8, UTF16_NONE, UTF16_LE, false, EOL_KEEP},
        {"-W16 -e",
         {"-W16", "-e"},
         CLI_ENCODINGS,
         ENCODING_UTF8,
         ENCODING_EUC_JP,
         UTF16_BOM,
         UTF16_NONE,
         false,
         EOL_KEEP},
        {"an input alone writes UTF-8",
         {"-J"},
         CLI_ENCODINGS,
         ENCODING_ISO_2022_JP,
         ENCODING_UTF8,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_KEEP},
        {"-sLw", {"-sLw"}, CLI_ENCODINGS, FROM_GUESS, ENCODING_SHIFT_JIS, UTF16_NONE, UTF16_NONE, false, EOL_CRLF},
        {"-Lu alone writes UTF-8",
         {"-Lu"},
         CLI_ENCODINGS,
         FROM_GUESS,
         ENCODING_UTF8,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_LF},
        {"-Lm with a MODE",
         {"-Lm", "sjis-to-euc"},
         CLI_SJIS_TO_EUC,
         FROM_GUESS,
         ENCODING_UTF8,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_CR},
        {"-g", {"-g"}, CLI_GUESS, FROM_GUESS, ENCODING_UTF8, UTF16_NONE, UTF16_NONE, false, EOL_KEEP},
        // Given twice as the same value, in either spelling: nothing to choose between
        {"-w and --to=utf-8",
         {"-w", "--to=utf-8"},
         CLI_ENCODINGS,
         FROM_GUESS,
         ENCODING_UTF8,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_KEEP},
        {"-Sw and --from=sjis",
         {"-Sw", "--from=sjis"},
         CLI_ENCODINGS,
         ENCODING_SHIFT_JIS,
         ENCODING_UTF8,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_KEEP},
        {"-Lu and --eol=LF",
         {"-eLu", "--eol=LF"},
         CLI_ENCODINGS,
         FROM_GUESS,
         ENCODING_EUC_JP,
         UTF16_NONE,
         UTF16_NONE,
         false,
         EOL_LF},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.args);
        ASSERT_EQ(p.result, PARSE_RUN) << p.message;
        EXPECT_EQ(p.options.mode, c.mode);
        EXPECT_EQ(p.options.from, c.from);
        // With a MODE word or -g there is no --to route, so the encoding in those rows is a filler
        // and is not compared.
        if (c.mode == CLI_ENCODINGS) {
            EXPECT_EQ(p.options.to, c.to);
        }
        EXPECT_EQ(p.options.fromUtf16, c.fromUtf16);
        EXPECT_EQ(p.options.toUtf16, c.toUtf16);
        EXPECT_EQ(p.options.bom, c.bom);
        EXPECT_EQ(p.options.eol, c.eol);
    }
    // -O: the last FILE is the output, or nkf.out after one FILE alone.
    const std::vector<std::string> args = {"-O", "-s", "a", "b"};
    // The arguments have a name here because the output is read as a pointer after the call. Of
    // the two files "b" becomes the output, which leaves one in the list.
    Parsed p = Parse(args);
    ASSERT_EQ(p.result, PARSE_RUN) << p.message;
    EXPECT_EQ(p.options.files.size(), 1u);
    EXPECT_STREQ(p.options.output, "b");
    // The temporary arguments live until the end of this statement, so the output can be compared
    // within it.
    EXPECT_STREQ(Parse({"-e", "-O", "a"}).options.output, "nkf.out");
    // A word not wholly of nkf's options, or after --, is not one.
    EXPECT_EQ(Parse({"-sx"}).result, PARSE_ERROR);
    p = Parse({"--to=sjis", "--", "-s"});
    ASSERT_EQ(p.result, PARSE_RUN) << p.message;
    EXPECT_EQ(p.file, "-s");
}

// The words decoded are UTF-8, and so the input is: nothing to guess.
TEST(ParseArguments, MimeDecodeReadsUtf8)
{
    // UTF-8 is expected as the input whether nothing names it, -W does or --from=utf-8 does.
    // Naming another input beside -m is refused, which the table of refused lines covers.
    for (const std::vector<std::string> &args :
         {std::vector<std::string> {"-m"}, std::vector<std::string> {"--mime-decode", "--to=sjis"},
          std::vector<std::string> {"-mW", "-s"}, std::vector<std::string> {"--to=jis", "--from=utf-8", "-m"}}) {
        SCOPED_TRACE(args[0]);
        Parsed p = Parse(args);
        ASSERT_EQ(p.result, PARSE_RUN) << p.message;
        EXPECT_TRUE(p.options.mimeDecode);
        EXPECT_EQ(p.options.mode, CLI_ENCODINGS);
        EXPECT_EQ(p.options.from, ENCODING_UTF8);
    }
    EXPECT_FALSE(Parse({"--to=sjis"}).options.mimeDecode);
}

// The parser must stop at --version: the unknown words, the surplus FILE and even --help behind it
// change nothing. What stands ahead of it in these lines is well formed.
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
    // The option is matched as a whole word and not by its beginning, so one letter more makes it
    // unknown.
    EXPECT_EQ(Parse({"--versions", "auto"}).result, PARSE_ERROR);
}

// The same rule for --help: "bogus-mode" would be refused as a MODE, but it comes after and is not
// looked at.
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

// One command line that must be refused, with a piece of the message it must give. The piece is
// searched for, not compared whole, so the wording around it may change without touching the
// table.
struct RefusedCase {
    const char *name;
    std::vector<std::string> args;
    const char *mentions;  // what the message must name
};

// Values are expected in their quotes, so that 'B' or the empty '' cannot be met by a chance
// letter elsewhere in the message. For an option given twice both values are named in the order
// given, and nkf's letters appear under the long option: -s with -e is reported as --to,
// 'shift_jis' and 'euc-jp'. A MODE word beside --to is refused in either order, even after a FILE.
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
    {"--eol twice", {"--eol=lf", "auto", "--eol", "crlf"}, "--eol given twice, as 'lf' and as 'crlf'"},
    {"-o twice", {"--to=utf-8", "-o", "a", "-o=b"}, "-o given twice, as 'a' and as 'b'"},
    {"--to twice, two UTF-16s", {"--to=utf-16le", "--to=utf-16be"}, "--to given twice"},
    // --fallback on the --to routes, without --strict
    {"--fallback of another name",
     {"--fallback=drop", "--to=sjis"},
     "--fallback takes replace, skip or html, not 'drop'"},
    {"--fallback with a MODE", {"--fallback=skip", "sjis-to-jis"}, "--fallback needs --to"},
    {"--fallback with --guess", {"--guess", "--fallback=html"}, "--fallback needs --to"},
    {"--fallback with --strict", {"--fallback=html", "--strict", "--to=sjis"}, "--fallback does not go with --strict"},
    {"--fallback twice",
     {"--fallback=skip", "--to=sjis", "--fallback", "html"},
     "--fallback given twice, as 'skip' and as 'html'"},
    {"nkf's --fb-skip and --fb-html",
     {"-s", "--fb-skip", "--fb-html"},
     "--fallback given twice, as 'skip' and as 'html'"},
    {"nkf's --fb-html and --fallback=replace", {"--fb-html", "-e", "--fallback=replace"}, "--fallback given twice"},
    {"--mime-encode with a MODE", {"--mime-encode", "sjis-to-jis"}, "--mime-encode needs --to"},
    {"--mime-encode to UTF-16", {"--mime-encode", "--to=utf-16le"}, "--mime-encode needs --to of shift_jis"},
    {"--mime-encode with --guess", {"-g", "-M"}, "--mime-encode needs --to of shift_jis"},
    // --mime-decode reads UTF-8 around the words, on the --to routes
    {"--mime-decode with a MODE", {"--mime-decode", "sjis-to-jis"}, "--mime-decode needs --to"},
    {"--mime-decode with --guess", {"--guess", "--mime-decode"}, "--mime-decode needs --to"},
    {"--mime-decode with --from", {"-m", "--from=sjis", "--to=euc"}, "give no --from"},
    {"nkf's -m with -S", {"-mS"}, "give no --from"},
    // nkf's options stand for ours, and are held to the same rules
    {"nkf's -s and -e: two outputs", {"-s", "-e"}, "--to given twice, as 'shift_jis' and as 'euc-jp'"},
    {"nkf's -S beside --from=euc", {"-S", "--from=euc", "a"}, "--from given twice"},
    {"nkf's -Lu and -Lw", {"-sLu", "-Lw"}, "--eol given twice"},
    {"nkf's -j and a MODE", {"-j", "sjis-to-jis"}, "MODE 'sjis-to-jis'"},
    {"nkf's -g and a MODE", {"auto", "-g"}, "MODE 'auto'"},
    // Files
    {"--in-place without FILE", {"--in-place", "--to=utf-8"}, "--in-place needs FILE"},
    {"--in-place with -o", {"--in-place", "-o", "x", "--to=utf-8", "a"}, "--in-place takes no -o"},
    {"--in-place on standard input", {"--overwrite", "--to=utf-8", "a", "-"}, "standard input"},
    {"--in-place with --guess", {"--in-place", "--guess", "a"}, "--guess"},
    {"-o without a value", {"--to=utf-8", "-o"}, "-o"},
    {"-o empty", {"--to=utf-8", "-o="}, "-o needs a FILE name"},
    // Line ends
    {"--eol of another name", {"--eol=dos", "auto"}, "'dos'"},
};

TEST(ParseArguments, RefusesWithOneLineNamingTheFault)
{
    for (const RefusedCase &c : REFUSED) {
        SCOPED_TRACE(c.name);
        Parsed p = Parse(c.args);
        // Stops at the first line that is wrongly accepted, since there is then no refusal whose
        // message could be checked.
        ASSERT_EQ(p.result, PARSE_ERROR);
        EXPECT_NE(p.message.find(c.mentions), std::string::npos) << p.message;
        // The message has to be a single line without a newline of its own.
        EXPECT_EQ(p.message.find('\n'), std::string::npos) << p.message;
    }
}

}  // namespace
