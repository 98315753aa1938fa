// The command line of mojika-convert.
//
// Options are taken wherever they stand, before or after MODE and FILE, the
// way most filters take them, so that an option added at the end of a
// command line from history still counts. "--" ends them for a FILE whose
// name starts with a dash.
#include "options.h"

#include <cstdio>
#include <cstring>

// The README shows this text whole, and a test holds the two to each other:
// a change goes into both.
const char UsageText[] = "Usage: mojika-convert [--kin=@|B] [--kout=B|H|J] [OPTION]... MODE [FILE]...\n"
                         "       mojika-convert [--from=ENC] --to=ENC [--kin=@|B] [--kout=B|H|J]\n"
                         "                      [--strict] [--bom] [OPTION]... [FILE]...\n"
                         "       mojika-convert --guess [FILE]...\n"
                         "Converts Japanese text between Shift_JIS, 7-bit JIS, EUC-JP, UTF-8 and UTF-16.\n"
                         "Reads each FILE in turn, or standard input when FILE is absent or -, and\n"
                         "writes the converted bytes to standard output.\n"
                         "\n"
                         "MODE:\n"
                         "  sjis-to-jis     Shift_JIS to JIS\n"
                         "  sjis-to-euc     Shift_JIS to EUC-JP\n"
                         "  jiseuc-to-sjis  JIS, EUC-JP or a mixture of both to Shift_JIS\n"
                         "  auto            JIS/EUC to Shift_JIS when the input holds a kanji-in\n"
                         "                  escape (ESC $ @ or ESC $ B), otherwise Shift_JIS to JIS\n"
                         "\n"
                         "Options, before or after MODE and FILE (-- ends them):\n"
                         "  --kin=@|B       final byte of the kanji-in escape ESC $ @ or ESC $ B\n"
                         "                  (default B)\n"
                         "  --kout=B|H|J    final byte of the kanji-out escape ESC ( B, ESC ( H or\n"
                         "                  ESC ( J (default B)\n"
                         "                  Both are accepted in every MODE and matter only where\n"
                         "                  the text is converted to JIS; the value may also follow\n"
                         "                  as the next argument (--kin @).\n"
                         "  -o FILE         write the output to FILE instead of standard output\n"
                         "  --in-place      convert each FILE into itself (also --overwrite): into a\n"
                         "                  new file beside it, which takes its place only when the\n"
                         "                  whole conversion succeeded\n"
                         "  --eol=lf|crlf|cr\n"
                         "                  end every line of the output (CR LF, LF or CR) so\n"
                         "  --list          show every name of every encoding and exit\n"
                         "  --help          show this text and exit\n"
                         "  --version       show the version and exit\n"
                         "\n"
                         "A NUL byte is copied, and the text before it ends there as at the end of\n"
                         "the input. The input is converted as it is read, in memory that stays the\n"
                         "same whatever its size.\n"
                         "\n"
                         "Encodings, instead of MODE (ENC in any case):\n"
                         "  --from=ENC      the input's encoding; guessed as --guess does when absent\n"
                         "  --to=ENC        the output's encoding\n"
                         "                  shift_jis (sjis, cp932, windows-31j), iso-2022-jp (jis),\n"
                         "                  euc-jp (euc), utf-8 (utf8), utf-16le, utf-16be, utf-16\n"
                         "                  (a byte-order mark says its order; written little-endian\n"
                         "                  after one); --list shows the other names\n"
                         "  --strict        stop at the first bad sequence or character without a form\n"
                         "                  in ENC, with status 1 and its byte offset; otherwise each\n"
                         "                  becomes U+FFFD in UTF-8 and ? in the others\n"
                         "  --bom           start UTF-8, UTF-16LE or UTF-16BE output with a byte-order\n"
                         "                  mark (one at the start of UTF-8 or UTF-16 input is skipped)\n"
                         "  --fallback=replace|skip|html\n"
                         "                  without --strict, what a bad sequence or a character\n"
                         "                  without a form becomes: U+FFFD or ? (replace, the\n"
                         "                  default), nothing (skip), or for a character without a\n"
                         "                  form &#NNNN; with its code point (html)\n"
                         "  --mime-decode   read the encoded words of mail headers (=?ISO-2022-JP?B?...?=,\n"
                         "                  B or Q, any Japanese charset) as their text; the text\n"
                         "                  around them is read as UTF-8\n"
                         "  --mime-encode   write each word of the output that holds a character beyond\n"
                         "                  ASCII as an encoded word of its charset (=?UTF-8?B?...?=),\n"
                         "                  folding lines at 76 characters as nkf -M does\n"
                         "  --guess         print the input's encoding: ASCII, UTF-8, ISO-2022-JP,\n"
                         "                  EUC-JP, Shift_JIS, UTF-16LE, UTF-16BE, or unknown (status\n"
                         "                  1) for input that reads as Japanese in none of them; each\n"
                         "                  FILE's after its name when there are several\n"
                         "                  Without --from, unknown stops the conversion (status 1).\n"
                         "Between Shift_JIS and JIS or EUC-JP the bytes are those of the MODE words.\n"
                         "\n"
                         "nkf's options are taken too, alone or joined as nkf joins them (-Sw): -j -s\n"
                         "-e -w -w8 -w16[B|L][0] (output), -J -S -E -W -W16[B|L] (input; without an\n"
                         "output, UTF-8), -g, -Lu -Lw -Lm, -m, -M, -O, --fb-skip, --fb-html and\n"
                         "--overwrite.\n"
                         "\n"
                         "Exit status: 0 on success, 1 when a FILE cannot be read or the output cannot\n"
                         "be written (or --strict stopped, or the guess was unknown), 2 for a usage\n"
                         "error.\n";

namespace {

// One MODE word and the mode it selects. MODE_NAMES is the only place the words are spelled for
// the parser: IsModeWord, ExpandNkfOptions and ParseExpanded all search it, so a new row is
// recognized by all three, while UsageText and the "unknown MODE" message have to be extended by
// hand.
struct ModeName {
    const char *name;
    CliMode mode;
};

// Compared with strcmp, so unlike the encoding names these words must be typed in lower case.
const ModeName MODE_NAMES[] = {
    {"sjis-to-jis", CLI_SJIS_TO_JIS},
    {"sjis-to-euc", CLI_SJIS_TO_EUC},
    {"jiseuc-to-sjis", CLI_JISEUC_TO_SJIS},
    {"auto", CLI_AUTO},
};

// The value of option name in argv[i]: after "=" in "--name=value", or the
// next argument after a bare "--name", which i then steps over. Null when
// argv[i] is not this option; sets *missing when the value is absent.
const char *OptionValue(const char *name, int argc, char *const *argv, int &i, bool &missing)
{
    // The order of the tests matters: the prefix must match before arg[n] may be looked at, since
    // only then is arg known to have at least n characters. For "--kin=@", n is 5, arg[5] is '='
    // and the value is "@".
    size_t n = std::strlen(name);
    const char *arg = argv[i];
    if (std::strncmp(arg, name, n) != 0)
        return nullptr;
    // The value may be an empty string here, as in "--kin=". That is not null, so the caller takes
    // the option as met and has to judge the empty value itself.
    if (arg[n] == '=')
        return arg + n + 1;
    if (arg[n] != 0)
        return nullptr;  // a longer option that only starts the same, such as --kind
    // The result is null here as it is for an option that does not match; only missing tells the
    // two apart. The index is left alone, so argv[i] is still the option to name in the error
    // message.
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    // The next word is taken whatever it looks like, even with a leading dash: "--kin --strict"
    // gives "--strict" as the value, which the check of the value then refuses. Advancing i keeps
    // the caller's loop from reading the value again as a word of its own.
    return argv[++i];
}

// One accepted name of an encoding. Several rows may share an encoding; the pair of encoding and
// utf16 is what tells one output form from another, so code that compares encodings has to compare
// both fields.
struct EncodingName {
    const char *name;
    TextEncoding encoding;
    uint8_t utf16;  // a Utf16Form; ENCODING_UTF8 stands for UTF-16 then
};

// Each encoding's own name first, then the other names scripts and mail
// headers use for it; --list prints them in this order. The Microsoft
// variants (cp51932, eucJP-ms) are read and written as euc-jp is: the
// README's table says what that means for the characters they differ in.
const EncodingName ENCODING_NAMES[] = {
    {"shift_jis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"sjis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"shift-jis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"shiftjis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"cp932", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"ms932", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"windows-31j", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"windows-932", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"ms_kanji", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"csshiftjis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"x-sjis", ENCODING_SHIFT_JIS, UTF16_NONE},
    {"iso-2022-jp", ENCODING_ISO_2022_JP, UTF16_NONE},
    {"jis", ENCODING_ISO_2022_JP, UTF16_NONE},
    {"iso2022jp", ENCODING_ISO_2022_JP, UTF16_NONE},
    {"csiso2022jp", ENCODING_ISO_2022_JP, UTF16_NONE},
    {"euc-jp", ENCODING_EUC_JP, UTF16_NONE},
    {"euc", ENCODING_EUC_JP, UTF16_NONE},
    {"eucjp", ENCODING_EUC_JP, UTF16_NONE},
    {"euc-jp-ms", ENCODING_EUC_JP, UTF16_NONE},
    {"eucjp-ms", ENCODING_EUC_JP, UTF16_NONE},
    {"cp51932", ENCODING_EUC_JP, UTF16_NONE},
    {"ujis", ENCODING_EUC_JP, UTF16_NONE},
    {"x-euc-jp", ENCODING_EUC_JP, UTF16_NONE},
    {"cseucpkdfmtjapanese", ENCODING_EUC_JP, UTF16_NONE},
    {"utf-8", ENCODING_UTF8, UTF16_NONE},
    {"utf8", ENCODING_UTF8, UTF16_NONE},
    {"utf-16le", ENCODING_UTF8, UTF16_LE},
    {"utf16le", ENCODING_UTF8, UTF16_LE},
    {"utf-16be", ENCODING_UTF8, UTF16_BE},
    {"utf16be", ENCODING_UTF8, UTF16_BE},
    {"utf-16", ENCODING_UTF8, UTF16_BOM},
    {"utf16", ENCODING_UTF8, UTF16_BOM},
};

// Equality with ASCII letters of a folded to lower case. Only a is folded, so b must already be in
// lower case: a table entry with a capital in it could not be matched by any input. "UTF-8"
// against "utf-8" folds 'U', 'T' and 'F' and compares the rest as it is.
bool SameIgnoringCase(const char *a, const char *b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b)
            return false;
    }
    // The loop stops at the end of the shorter string, so the words are equal only if both ended
    // together. "utf" against "utf-8" arrives here with 0 and '-' and is refused, which keeps a
    // mere prefix from matching.
    return *a == *b;
}

// Looks value up among ENCODING_NAMES and fills both results from the same row: "CP932" gives
// ENCODING_SHIFT_JIS with UTF16_NONE, "utf-16" gives ENCODING_UTF8 with UTF16_BOM. When no row
// matches, neither result is written, so a caller must not read them after false.
bool FindEncoding(const char *value, TextEncoding &encoding, uint8_t &utf16)
{
    for (const EncodingName &e : ENCODING_NAMES) {
        if (SameIgnoringCase(value, e.name)) {
            encoding = e.encoding;
            utf16 = e.utf16;
            return true;
        }
    }
    return false;
}

// The form of the word value (in any case) among names[0..count).
bool FindWord(const char *value, const char *const *names, const uint8_t *forms, size_t count, uint8_t &form)
{
    // The two arrays run in parallel: names[i] belongs to forms[i], and count must not exceed the
    // length of either. The names must be in lower case for SameIgnoringCase, and form keeps its
    // earlier value when nothing matches.
    for (size_t i = 0; i < count; ++i) {
        if (SameIgnoringCase(value, names[i])) {
            form = forms[i];
            return true;
        }
    }
    return false;
}

// Translates the value of --eol. The literal 3 passed to FindWord is the length of both arrays, so
// a further line ending needs an entry in each of them and a larger count.
bool FindEol(const char *value, uint8_t &eol)
{
    static const char *const NAMES[] = {"lf", "crlf", "cr"};
    static const uint8_t FORMS[] = {EOL_LF, EOL_CRLF, EOL_CR};
    return FindWord(value, NAMES, FORMS, 3, eol);
}

// Translates the value of --fallback, and also the tail of nkf's --fb-skip and --fb-html, which
// ParseExpanded cuts down to "skip" and "html" so that both spellings end in this table.
bool FindFallback(const char *value, uint8_t &fallback)
{
    static const char *const NAMES[] = {"replace", "skip", "html"};
    static const uint8_t FORMS[] = {FALLBACK_REPLACE, FALLBACK_SKIP, FALLBACK_HTML};
    return FindWord(value, NAMES, FORMS, 3, fallback);
}

// Whether the command line uses --from, --to or --guess (before any "--"),
// so that its first word is FILE and not MODE.
bool UsesEncodings(int argc, char *const *argv)
{
    // Scans the words after nkf's options have been expanded, so "-s" counts too: by now it reads
    // "--to=shift_jis".
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        // The character after the name must be the end or '=', which accepts "--to" with a
        // separate value and "--to=utf-8" but not a longer word such as "--top". The lengths 4 and
        // 6 are those of "--to" and "--from" and have to follow the strings if these change.
        if (std::strcmp(arg, "--guess") == 0 || (std::strncmp(arg, "--to", 4) == 0 && (arg[4] == 0 || arg[4] == '=')) ||
            (std::strncmp(arg, "--from", 6) == 0 && (arg[6] == 0 || arg[6] == '=')))
            return true;
    }
    return false;
}

// Used only when encodings are given by option: there a MODE word is refused instead of being
// opened as a file, because it is more likely a mixture of the two forms of the command line.
bool IsModeWord(const char *arg)
{
    for (const ModeName &m : MODE_NAMES)
        if (std::strcmp(arg, m.name) == 0)
            return true;
    return false;
}

// Whether an option met a second time (earlier its first value, null when
// it is met the first time) says something else: which of the two was meant
// cannot be known, and taking the last would hide a mistake in a long
// command line.
bool GivenTwice(const char *option, const char *earlier, const char *value, bool same, char *message,
                size_t messageSize)
{
    // The caller decides what "same" means, by comparing parsed values and not spellings. So
    // "--to=sjis --to=cp932" passes, both being Shift_JIS, while "--kin=@ --kin=B" is refused. On
    // true the message is already written and the caller only has to return PARSE_ERROR.
    if (earlier == nullptr || same)
        return false;
    // The precision of 40 in each %.40s keeps one very long value from pushing the other out of
    // the message.
    std::snprintf(message, messageSize, "%s given twice, as '%.40s' and as '%.40s'", option, earlier, value);
    return true;
}

// The one byte of value when it is a single character among allowed.
bool OneOf(const char *value, const char *allowed, uint8_t &byte)
{
    // The empty value must be refused first: value[1] would lie beyond its terminator, and strchr
    // finds the terminator of allowed when asked for a 0, so "" would otherwise count as an
    // allowed character. byte is left alone on failure.
    if (value[0] == 0 || value[1] != 0 || std::strchr(allowed, value[0]) == nullptr)
        return false;
    byte = static_cast<uint8_t>(value[0]);
    return true;
}

// ---- nkf's options ----------------------------------------------------------
//
// So that a script written for nkf runs here, its common short options are
// read as the long options that do the same, before anything else looks at
// the command line. They may be joined as nkf joins them (-Sw, -sLu); a word
// that is not wholly made of them stays as it was (and is refused as
// unknown). The README's table of them is the one place that says what
// differs from nkf.

struct NkfOption {
    // Matched with regard to case, since "s" and "S" select output and input.
    const char *nkf;  // after the dash
    // One or two words to put in its place, with nullptr filling an unused second slot. Each is a
    // complete argument with its value after '=', so it does not depend on the word that follows
    // it.
    const char *ours[2];
};

// The order of the rows does not matter, although some names begin others (w, w8, w80), because
// NkfPrefix compares them all and keeps the longest. The replacements must be words ParseExpanded
// understands; -O stands for itself here so that it can be joined with others, as in "-sO".
const NkfOption NKF_OPTIONS[] = {
    {"j", {"--to=iso-2022-jp", nullptr}},   {"s", {"--to=shift_jis", nullptr}},
    {"e", {"--to=euc-jp", nullptr}},        {"w", {"--to=utf-8", nullptr}},
    {"w80", {"--to=utf-8", nullptr}},       {"w8", {"--to=utf-8", "--bom"}},
    {"w16", {"--to=utf-16be", "--bom"}},    {"w16B", {"--to=utf-16be", "--bom"}},
    {"w16B0", {"--to=utf-16be", nullptr}},  {"w16L", {"--to=utf-16le", "--bom"}},
    {"w16L0", {"--to=utf-16le", nullptr}},  {"J", {"--from=iso-2022-jp", nullptr}},
    {"S", {"--from=shift_jis", nullptr}},   {"E", {"--from=euc-jp", nullptr}},
    {"W", {"--from=utf-8", nullptr}},       {"W8", {"--from=utf-8", nullptr}},
    {"W16", {"--from=utf-16", nullptr}},    {"W16B", {"--from=utf-16", nullptr}},
    {"W16L", {"--from=utf-16le", nullptr}}, {"g", {"--guess", nullptr}},
    {"Lu", {"--eol=lf", nullptr}},          {"Lw", {"--eol=crlf", nullptr}},
    {"Lm", {"--eol=cr", nullptr}},          {"O", {"-O", nullptr}},
    {"m", {"--mime-decode", nullptr}},      {"M", {"--mime-encode", nullptr}},
};

// The longest of NKF_OPTIONS that text starts with, or null.
const NkfOption *NkfPrefix(const char *text)
{
    // Longest match is what makes joined options readable. "w80" begins with "w", "w8" and "w80";
    // taking "w8" would leave "0", which is no option, and the whole word would be refused. In
    // "Sw" only "S" matches, and the caller goes on with "w".
    const NkfOption *best = nullptr;
    size_t bestLength = 0;
    for (const NkfOption &o : NKF_OPTIONS) {
        size_t n = std::strlen(o.nkf);
        // Starting from a bestLength of 0 and asking for a strictly longer match means a result
        // has at least one character, so callers that step forward by its length always make
        // progress.
        if (n > bestLength && std::strncmp(text, o.nkf, n) == 0) {
            best = &o;
            bestLength = n;
        }
    }
    return best;
}

// argv[1..argc) with each word of nkf's options replaced by ours, and argv[0]
// first. nkf writes UTF-8 unless told otherwise: its input options without
// an output option (and without a MODE word) get --to=utf-8 after them.
void ExpandNkfOptions(int argc, char *const *argv, std::vector<char *> &words)
{
    // The words are pointers to the caller's strings or to the literals in NKF_OPTIONS; no text is
    // copied. With argc of 0 the vector starts empty instead of reading argv[0].
    words.assign(argv, argv + (argc > 0 ? 1 : 0));
    // Four facts gathered over the whole command line, because whether --to=utf-8 has to be added
    // is known only at its end: "-S" may be followed by "--to=euc-jp" several words later.
    bool ended = false, nkf = false, to = false, modeWord = false;
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        // Stays true once set, so words after "--" are copied unchanged and a file named "-s" can
        // be given there.
        ended = ended || std::strcmp(arg, "--") == 0;
        // A word is a candidate only with one dash and something after it. This leaves out "-",
        // which means standard input, and all long options.
        bool cluster = !ended && arg[0] == '-' && arg[1] != '-' && arg[1] != 0;
        // A dry run over the word before anything is pushed: it must split into nkf's options down
        // to its last character. Otherwise a word like "-sx" would leave "--to=shift_jis" behind
        // although "x" means nothing, and the error would not name the word the user typed.
        for (const char *p = arg + 1; cluster && *p != 0;) {
            const NkfOption *o = NkfPrefix(p);
            cluster = o != nullptr;
            p += o != nullptr ? std::strlen(o->nkf) : 0;
        }
        if (!cluster) {
            // Comparing just four characters covers "--to=utf-8" as well as "--to" with its value
            // in the next word. --guess counts as an output choice too, since it prints a name and
            // converts nothing.
            to = to || std::strncmp(arg, "--to", 4) == 0 || std::strcmp(arg, "--guess") == 0;
            for (const ModeName &m : MODE_NAMES)
                modeWord = modeWord || std::strcmp(arg, m.name) == 0;
            words.push_back(arg);
            continue;
        }
        nkf = true;
        // The second walk over the same word. o needs no check for null here, as the walk above
        // has shown that every step finds an option. "-Sw" pushes "--from=shift_jis" and then
        // "--to=utf-8".
        for (const char *p = arg + 1; *p != 0;) {
            const NkfOption *o = NkfPrefix(p);
            for (const char *ours : o->ours) {
                if (ours != nullptr) {
                    to = to || std::strncmp(ours, "--to", 4) == 0 || std::strcmp(ours, "--guess") == 0;
                    words.push_back(const_cast<char *>(ours));  // only read, as argv is
                }
            }
            p += std::strlen(o->nkf);
        }
    }
    // The word goes directly behind argv[0], ahead of any "--" that would turn it into a file
    // name. nkf is true only when some argv[i] with i of 1 or more was read, so words[0] exists
    // and begin() + 1 is valid. "-S a.txt" becomes "--to=utf-8 --from=shift_jis a.txt".
    if (nkf && !to && !modeWord)
        words.insert(words.begin() + 1, const_cast<char *>("--to=utf-8"));
}

// Declared ahead of its body because ParseArguments, which has to stand outside the unnamed
// namespace, calls it first.
ParseResult ParseExpanded(int argc, char *const *argv, CliOptions &options, char *message, size_t messageSize);

}  // namespace

// Parses in two steps: nkf's short options are rewritten as long ones, then ParseExpanded reads
// the result as if it had been typed that way. Messages can therefore name a long option where the
// user typed a short one.
ParseResult ParseArguments(int argc, char *const *argv, CliOptions &options, char *message, size_t messageSize)
{
    // The vector ends with this call, but the names stored in options point to the strings
    // themselves, in the caller's argv or in literals. argv's strings must therefore live as long
    // as options is used.
    std::vector<char *> words;
    ExpandNkfOptions(argc, argv, words);
    return ParseExpanded(static_cast<int>(words.size()), words.data(), options, message, messageSize);
}

namespace {

// Reads the words once from left to right, filling options, and then checks the combinations,
// which cannot be judged until all words are seen. An error stops at the first fault and leaves
// its text in message; options may be partly filled by then and should be used only after
// PARSE_RUN.
ParseResult ParseExpanded(int argc, char *const *argv, CliOptions &options, char *message, size_t messageSize)
{
    // What holds when an option is absent. The list of files is cleared as well, so that a
    // CliOptions used before does not carry old names into this run.
    options.mode = CLI_AUTO;
    options.kin = 'B';
    options.kout = 'B';
    options.file = nullptr;
    options.from = FROM_GUESS;
    options.to = ENCODING_UTF8;
    options.strict = false;
    options.bom = false;
    options.fromUtf16 = UTF16_NONE;
    options.toUtf16 = UTF16_NONE;
    options.eol = EOL_KEEP;
    options.files.clear();
    options.output = nullptr;
    options.inPlace = false;
    options.mimeDecode = false;
    options.mimeEncode = false;
    options.fallback = FALLBACK_REPLACE;
    // Needs a messageSize of at least 1. The results other than PARSE_ERROR leave the message
    // empty.
    message[0] = 0;

    // Settled before the loop, because the first plain word may come before the option that
    // decides its meaning: in "a.txt --to=utf-8" the word a.txt is a FILE, which is not yet known
    // when it is reached.
    bool encodings = UsesEncodings(argc, argv);
    bool lastFileIsOutput = false;
    // Kept apart from options.to and options.from, whose starting values alone cannot say whether
    // the user gave the option: --to=utf-8 stores what is already there.
    bool toGiven = false, fromGiven = false;
    // The first value of each option that takes one, null until it is met.
    const char *kinValue = nullptr, *koutValue = nullptr, *fromValue = nullptr, *toValue = nullptr, *eolValue = nullptr,
               *fallbackValue = nullptr;
    // Counts MODE as well as the files, so 0 means that the next plain word is MODE.
    int positionals = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        // A lone "-" fails the second test and goes on as a file name. After "--" the whole block
        // is skipped, whatever the word begins with.
        if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            // These three return at once, so they win over faults later in the line and over
            // missing files, but not over a fault in a word before them.
            if (std::strcmp(arg, "--help") == 0)
                return PARSE_HELP;
            if (std::strcmp(arg, "--version") == 0)
                return PARSE_VERSION;
            if (std::strcmp(arg, "--list") == 0)
                return PARSE_LIST;
            // Reset for each word. Once an option is found without its value, every later test is
            // skipped by its !missing, so the word falls through to the message at the end of the
            // block instead of being tried as other options.
            bool missing = false;
            const char *value;
            if ((value = OptionValue("--kin", argc, argv, i, missing)) != nullptr) {
                // Saved before OneOf overwrites it, so that the new value can be compared with the
                // one before. On the first --kin this is only the default, which does no harm:
                // kinValue is still null and GivenTwice then returns false.
                uint8_t earlier = options.kin;
                if (!OneOf(value, "@B", options.kin)) {
                    std::snprintf(message, messageSize, "--kin takes @ or B, not '%.40s'", value);
                    return PARSE_ERROR;
                }
                if (GivenTwice("--kin", kinValue, value, options.kin == earlier, message, messageSize))
                    return PARSE_ERROR;
                kinValue = value;
                continue;
            }
            if (!missing && (value = OptionValue("--kout", argc, argv, i, missing)) != nullptr) {
                uint8_t earlier = options.kout;
                if (!OneOf(value, "BHJ", options.kout)) {
                    std::snprintf(message, messageSize, "--kout takes B, H or J, not '%.40s'", value);
                    return PARSE_ERROR;
                }
                if (GivenTwice("--kout", koutValue, value, options.kout == earlier, message, messageSize))
                    return PARSE_ERROR;
                koutValue = value;
                continue;
            }
            // --from and --to share the lookup and its error message; the two flags only remember
            // which of them matched.
            bool isFrom = false, isTo = false;
            if (!missing && (value = OptionValue("--from", argc, argv, i, missing)) != nullptr)
                isFrom = fromGiven = true;
            else if (!missing && (value = OptionValue("--to", argc, argv, i, missing)) != nullptr)
                isTo = toGiven = true;
            if (isFrom || isTo) {
                // Held in locals until GivenTwice has compared them with the stored pair. They
                // have no value until FindEncoding succeeds, and its failure returns before they
                // are read.
                TextEncoding e;
                uint8_t utf16;
                if (!FindEncoding(value, e, utf16)) {
                    std::snprintf(message, messageSize,
                                  "unknown encoding '%.40s'; use shift_jis, iso-2022-jp, euc-jp, "
                                  "utf-8 or utf-16 (--list shows every name)",
                                  value);
                    return PARSE_ERROR;
                }
                if (isTo) {
                    // Both parts are compared because UTF-8 and the UTF-16 forms share
                    // ENCODING_UTF8: "--to=utf-8 --to=utf-16le" differs only in utf16 and has to
                    // be refused.
                    if (GivenTwice("--to", toValue, value, e == options.to && utf16 == options.toUtf16, message,
                                   messageSize))
                        return PARSE_ERROR;
                    options.to = e;
                    options.toUtf16 = utf16;
                    toValue = value;
                } else {
                    if (GivenTwice("--from", fromValue, value, e == options.from && utf16 == options.fromUtf16, message,
                                   messageSize))
                        return PARSE_ERROR;
                    options.from = e;
                    options.fromUtf16 = utf16;
                    fromValue = value;
                }
                continue;
            }
            if (!missing && (value = OptionValue("--eol", argc, argv, i, missing)) != nullptr) {
                uint8_t earlier = options.eol;
                if (!FindEol(value, options.eol)) {
                    std::snprintf(message, messageSize, "--eol takes lf, crlf or cr, not '%.40s'", value);
                    return PARSE_ERROR;
                }
                if (GivenTwice("--eol", eolValue, value, options.eol == earlier, message, messageSize))
                    return PARSE_ERROR;
                eolValue = value;
                continue;
            }
            if (!missing && (value = OptionValue("-o", argc, argv, i, missing)) != nullptr) {
                // options.output serves as the earlier value itself, being null until -o is met.
                // File names are compared as text, so "a" and "./a" count as different.
                if (GivenTwice("-o", options.output, value,
                               options.output != nullptr && std::strcmp(options.output, value) == 0, message,
                               messageSize))
                    return PARSE_ERROR;
                options.output = value;
                continue;
            }
            if (!missing && std::strcmp(arg, "-O") == 0) {
                // Only noted here: which FILE is the last is not known until the loop is over.
                lastFileIsOutput = true;
                continue;
            }
            // nkf's --fb-skip and --fb-html are the same fallbacks.
            if (!missing && (std::strcmp(arg, "--fb-skip") == 0 || std::strcmp(arg, "--fb-html") == 0))
                value = arg + 5;
            else if (!missing)
                value = OptionValue("--fallback", argc, argv, i, missing);
            // value is null when neither an nkf spelling nor --fallback matched, and the word then
            // goes on to the plain switches. For "--fb-skip" it points past the five characters
            // "--fb-" at "skip". Repeating "--fallback=skip" in either spelling is accepted.
            if (!missing && value != nullptr) {
                uint8_t earlier = options.fallback;
                if (!FindFallback(value, options.fallback)) {
                    std::snprintf(message, messageSize, "--fallback takes replace, skip or html, not '%.40s'", value);
                    return PARSE_ERROR;
                }
                if (GivenTwice("--fallback", fallbackValue, value, options.fallback == earlier, message, messageSize))
                    return PARSE_ERROR;
                fallbackValue = value;
                continue;
            }
            if (!missing && std::strcmp(arg, "--mime-encode") == 0) {
                options.mimeEncode = true;
                continue;
            }
            if (!missing && std::strcmp(arg, "--mime-decode") == 0) {
                options.mimeDecode = true;
                continue;
            }
            if (!missing && (std::strcmp(arg, "--in-place") == 0 || std::strcmp(arg, "--overwrite") == 0)) {
                options.inPlace = true;
                continue;
            }
            if (!missing && std::strcmp(arg, "--strict") == 0) {
                options.strict = true;
                continue;
            }
            if (!missing && std::strcmp(arg, "--bom") == 0) {
                options.bom = true;
                continue;
            }
            if (!missing && std::strcmp(arg, "--guess") == 0) {
                options.mode = CLI_GUESS;
                continue;
            }
            // Reached by a word no test has taken. missing separates a known option at the end of
            // the line, such as "--to" alone, from an unknown one.
            if (missing)
                std::snprintf(message, messageSize, "%s needs a value", arg);
            else
                std::snprintf(message, messageSize, "unknown option '%.60s'; try 'mojika-convert --help'", arg);
            return PARSE_ERROR;
        }

        // "--" lifts this refusal, so "--to=utf-8 -- auto" converts a file named auto.
        if (encodings && !optionsEnded && IsModeWord(arg)) {
            std::snprintf(message, messageSize,
                          "MODE '%s' does not go with --from, --to or --guess; use one or the other "
                          "(a FILE of that name after --)",
                          arg);
            return PARSE_ERROR;
        }
        // Counts a MODE that was not given, so that the test below sends the word to the file
        // list.
        if (encodings && positionals == 0)
            positionals = 1;  // no MODE: the first word is a FILE
        // This depends on the count and not on "--": in the MODE form, the first plain word is
        // MODE even after "--", as in "-- auto a.txt".
        if (positionals == 0) {
            bool known = false;
            for (const ModeName &m : MODE_NAMES) {
                if (std::strcmp(arg, m.name) == 0) {
                    options.mode = m.mode;
                    known = true;
                }
            }
            if (!known) {
                std::snprintf(message, messageSize,
                              "unknown MODE '%.60s'; use sjis-to-jis, sjis-to-euc, "
                              "jiseuc-to-sjis or auto",
                              arg);
                return PARSE_ERROR;
            }
        } else {
            // "-" stays in the list, standard input at its place among the files.
            options.files.push_back(arg);
        }
        ++positionals;
    }
    // Runs before the checks below, which thus see the final output and file list. An explicit -o
    // wins: -O then changes nothing and the last FILE remains an input.
    if (lastFileIsOutput && options.output == nullptr && !options.files.empty()) {
        // nkf's -O: the last FILE is the output, and with one FILE alone
        // nkf.out is.
        if (options.files.size() >= 2) {
            // With "-s -O a b" the output becomes b and a is the only file left to read. The name
            // must be taken before pop_back removes it from the list.
            options.output = options.files.back();
            options.files.pop_back();
        } else {
            options.output = "nkf.out";
        }
    }
    // The first input alone, null when it is standard input. With no files it keeps the null it
    // was given at the start, which means the same.
    if (!options.files.empty())
        options.file = std::strcmp(options.files[0], "-") == 0 ? nullptr : options.files[0];
    // The first fault of the chain is the one reported. An empty name, as from "-o=", is caught
    // here and not in the loop.
    const char *fileFault = nullptr;
    if (options.inPlace && options.files.empty())
        fileFault = "--in-place needs FILE";
    else if (options.inPlace && options.output != nullptr)
        fileFault = "--in-place takes no -o";
    else if (options.inPlace && options.mode == CLI_GUESS)
        fileFault = "--in-place takes no --guess";
    else if (options.output != nullptr && options.output[0] == 0)
        fileFault = "-o needs a FILE name";
    // "-" may stand anywhere in the list, so each name is looked at. This message replaces one
    // found above, for example when -o was given too.
    if (options.inPlace) {
        for (const char *f : options.files) {
            if (std::strcmp(f, "-") == 0)
                fileFault = "--in-place cannot convert standard input into itself";
        }
    }
    if (fileFault != nullptr) {
        std::snprintf(message, messageSize, "%s", fileFault);
        return PARSE_ERROR;
    }
    // Combinations for the encoding form. The order counts: after the first two tests, a line that
    // is not --guess is known to have --to, and the later tests and messages build on that.
    if (encodings) {
        const char *fault = nullptr;
        if (options.mode == CLI_GUESS && (toGiven || fromGiven))
            fault = "--guess takes no --from or --to";
        else if (options.mode != CLI_GUESS && !toGiven)
            fault = "--from needs --to";
        else if (options.bom && (options.mode == CLI_GUESS || options.to != ENCODING_UTF8))
            fault = "--bom needs --to=utf-8 or a UTF-16";
        else if (options.strict && options.mode == CLI_GUESS)
            fault = "--strict needs --to";
        else if (fallbackValue != nullptr && options.mode == CLI_GUESS)
            fault = "--fallback needs --to";
        else if (fallbackValue != nullptr && options.strict)
            fault = "--fallback does not go with --strict, which stops instead";
        else if (options.mimeEncode && (options.mode == CLI_GUESS || options.toUtf16 != UTF16_NONE))
            fault = "--mime-encode needs --to of shift_jis, iso-2022-jp, euc-jp or utf-8";
        else if (options.mimeDecode && options.mode == CLI_GUESS)
            fault = "--mime-decode needs --to";
        else if (options.mimeDecode && (options.from != ENCODING_UTF8 || options.fromUtf16 != UTF16_NONE) &&
                 options.from != FROM_GUESS)
            fault = "--mime-decode reads the text around the encoded words as UTF-8: give no --from";
        // Nothing in options has been adjusted up to here; the mode and the input encoding are
        // settled only for a line that passed every test.
        if (fault != nullptr) {
            std::snprintf(message, messageSize, "%s", fault);
            return PARSE_ERROR;
        }
        // Replaces the CLI_AUTO set at the start, as this form has no MODE word that could have
        // changed it.
        if (options.mode != CLI_GUESS)
            options.mode = CLI_ENCODINGS;
        // The words decoded are UTF-8, and so is what comes between them
        // (a mail header is ASCII): nothing is left to guess.
        if (options.mimeDecode)
            options.from = ENCODING_UTF8;
        return PARSE_RUN;
    }
    // These options have a meaning only in the encoding form. --eol, -o, --in-place, --kin and
    // --kout are not listed and go with MODE too. If several were given, the message names the
    // first in the order strict, bom, mime-decode, mime-encode, fallback.
    if (options.strict || options.bom || options.mimeDecode || fallbackValue != nullptr || options.mimeEncode) {
        std::snprintf(message, messageSize, "%s needs --to",
                      options.strict       ? "--strict"
                      : options.bom        ? "--bom"
                      : options.mimeDecode ? "--mime-decode"
                      : options.mimeEncode ? "--mime-encode"
                                           : "--fallback");
        return PARSE_ERROR;
    }
    // Only MODE is required: with MODE but no FILE the result is PARSE_RUN with an empty file
    // list.
    if (positionals == 0) {
        std::snprintf(message, messageSize, "no MODE given; try 'mojika-convert --help'");
        return PARSE_ERROR;
    }
    return PARSE_RUN;
}

}  // namespace

// The same lookup for callers outside this file, which cannot reach FindEncoding in the unnamed
// namespace. It accepts exactly the names --from and --to accept, in any case, and leaves both
// results unwritten when it returns false.
bool EncodingNamed(const char *name, TextEncoding &encoding, uint8_t &utf16)
{
    return FindEncoding(name, encoding, utf16);
}

// The text --list shows: one line for each encoding, its own name first and the others after it.
// The caller gets a pointer to a static buffer, which stays valid and must not be freed.
const char *EncodingList()
{
    // Built once from the table, so that the names the parser takes and the
    // names --list shows cannot drift apart.
    static char list[1024];
    // The first character doubles as the mark that the list is built, since the text begins with a
    // name and is not empty afterwards.
    if (list[0] != 0)
        return list;
    size_t used = 0;
    for (size_t i = 0; i < sizeof ENCODING_NAMES / sizeof ENCODING_NAMES[0]; ++i) {
        const EncodingName &e = ENCODING_NAMES[i];
        // A line begins where the encoding or the UTF-16 form differs from the row above. Rows of
        // one encoding therefore have to stand together in the table; a name added further down
        // would start a second line for it.
        bool first = i == 0 || e.encoding != ENCODING_NAMES[i - 1].encoding || e.utf16 != ENCODING_NAMES[i - 1].utf16;
        const char *before = first ? (i == 0 ? "" : "\n") : " ";
        // Both formats take the same two strings. The first name is padded to 12 columns so that
        // the others line up: "shift_jis" gets three spaces, and the next name brings its own
        // separating one.
        int n = std::snprintf(list + used, sizeof list - used, first ? "%s%-12s" : "%s%s", before, e.name);
        // snprintf returns the length the text needed, not what fitted, so used is a valid offset
        // only while the whole list fits in the buffer. A table that outgrows 1024 bytes needs a
        // larger buffer.
        used += static_cast<size_t>(n);
    }
    std::snprintf(list + used, sizeof list - used, "\n");
    return list;
}
