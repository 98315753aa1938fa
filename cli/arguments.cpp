// The command line of mojika-convert.
//
// Options are taken wherever they stand, before or after MODE and FILE, the
// way most filters take them, so that an option added at the end of a
// command line from history still counts. "--" ends them for a FILE whose
// name starts with a dash.
#include "cli.h"

#include <cstdio>
#include <cstring>

// The README shows this text whole, and a test holds the two to each other:
// a change goes into both.
const char UsageText[] = "Usage: mojika-convert [--kin=@|B] [--kout=B|H|J] MODE [FILE]\n"
                         "       mojika-convert [--from=ENC] --to=ENC [--kin=@|B] [--kout=B|H|J]\n"
                         "                      [--strict] [--bom] [FILE]\n"
                         "       mojika-convert --guess [FILE]\n"
                         "Converts Japanese text between Shift_JIS, 7-bit JIS, EUC-JP and UTF-8. Reads\n"
                         "FILE, or standard input when FILE is absent or -, and writes the converted\n"
                         "bytes to standard output.\n"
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
                         "                  euc-jp (euc), utf-8 (utf8)\n"
                         "  --strict        stop at the first bad sequence or character without a form\n"
                         "                  in ENC, with status 1 and its byte offset; otherwise each\n"
                         "                  becomes U+FFFD in UTF-8 and ? in the others\n"
                         "  --bom           start UTF-8 output with a byte-order mark (one at the start\n"
                         "                  of UTF-8 input is always skipped)\n"
                         "  --guess         print the input's encoding: ASCII, UTF-8, ISO-2022-JP,\n"
                         "                  EUC-JP or Shift_JIS\n"
                         "Between Shift_JIS and JIS or EUC-JP the bytes are those of the MODE words.\n"
                         "\n"
                         "Exit status: 0 on success, 1 when FILE cannot be read or the output cannot\n"
                         "be written (or --strict stopped), 2 for a usage error.\n";

namespace {

struct ModeName {
    const char *name;
    CliMode mode;
};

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
    size_t n = std::strlen(name);
    const char *arg = argv[i];
    if (std::strncmp(arg, name, n) != 0)
        return nullptr;
    if (arg[n] == '=')
        return arg + n + 1;
    if (arg[n] != 0)
        return nullptr;  // a longer option that only starts the same, such as --kind
    if (i + 1 >= argc) {
        missing = true;
        return nullptr;
    }
    return argv[++i];
}

struct EncodingName {
    const char *name;
    TextEncoding encoding;
};

const EncodingName ENCODING_NAMES[] = {
    {"shift_jis", ENCODING_SHIFT_JIS},
    {"sjis", ENCODING_SHIFT_JIS},
    {"cp932", ENCODING_SHIFT_JIS},
    {"windows-31j", ENCODING_SHIFT_JIS},
    {"iso-2022-jp", ENCODING_ISO_2022_JP},
    {"jis", ENCODING_ISO_2022_JP},
    {"euc-jp", ENCODING_EUC_JP},
    {"euc", ENCODING_EUC_JP},
    {"utf-8", ENCODING_UTF8},
    {"utf8", ENCODING_UTF8},
};

bool SameIgnoringCase(const char *a, const char *b)
{
    for (; *a != 0 && *b != 0; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (x != *b)
            return false;
    }
    return *a == *b;
}

bool FindEncoding(const char *value, TextEncoding &encoding)
{
    for (const EncodingName &e : ENCODING_NAMES) {
        if (SameIgnoringCase(value, e.name)) {
            encoding = e.encoding;
            return true;
        }
    }
    return false;
}

// Whether the command line uses --from, --to or --guess (before any "--"),
// so that its first word is FILE and not MODE.
bool UsesEncodings(int argc, char *const *argv)
{
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        if (std::strcmp(arg, "--guess") == 0 || (std::strncmp(arg, "--to", 4) == 0 && (arg[4] == 0 || arg[4] == '=')) ||
            (std::strncmp(arg, "--from", 6) == 0 && (arg[6] == 0 || arg[6] == '=')))
            return true;
    }
    return false;
}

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
    if (earlier == nullptr || same)
        return false;
    std::snprintf(message, messageSize, "%s given twice, as '%.40s' and as '%.40s'", option, earlier, value);
    return true;
}

// The one byte of value when it is a single character among allowed.
bool OneOf(const char *value, const char *allowed, uint8_t &byte)
{
    if (value[0] == 0 || value[1] != 0 || std::strchr(allowed, value[0]) == nullptr)
        return false;
    byte = static_cast<uint8_t>(value[0]);
    return true;
}

}  // namespace

ParseResult ParseArguments(int argc, char *const *argv, CliOptions &options, char *message, size_t messageSize)
{
    options.mode = CLI_AUTO;
    options.kin = 'B';
    options.kout = 'B';
    options.file = nullptr;
    options.from = FROM_GUESS;
    options.to = ENCODING_UTF8;
    options.strict = false;
    options.bom = false;
    message[0] = 0;

    bool encodings = UsesEncodings(argc, argv);
    bool toGiven = false, fromGiven = false;
    // The first value of each option that takes one, null until it is met.
    const char *kinValue = nullptr, *koutValue = nullptr, *fromValue = nullptr, *toValue = nullptr;
    int positionals = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (!optionsEnded && arg[0] == '-' && arg[1] != 0) {
            if (std::strcmp(arg, "--") == 0) {
                optionsEnded = true;
                continue;
            }
            if (std::strcmp(arg, "--help") == 0)
                return PARSE_HELP;
            if (std::strcmp(arg, "--version") == 0)
                return PARSE_VERSION;
            bool missing = false;
            const char *value;
            if ((value = OptionValue("--kin", argc, argv, i, missing)) != nullptr) {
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
            bool isFrom = false, isTo = false;
            if (!missing && (value = OptionValue("--from", argc, argv, i, missing)) != nullptr)
                isFrom = fromGiven = true;
            else if (!missing && (value = OptionValue("--to", argc, argv, i, missing)) != nullptr)
                isTo = toGiven = true;
            if (isFrom || isTo) {
                TextEncoding e;
                if (!FindEncoding(value, e)) {
                    std::snprintf(message, messageSize,
                                  "unknown encoding '%.40s'; use shift_jis, iso-2022-jp, euc-jp "
                                  "or utf-8",
                                  value);
                    return PARSE_ERROR;
                }
                if (isTo) {
                    if (GivenTwice("--to", toValue, value, e == options.to, message, messageSize))
                        return PARSE_ERROR;
                    options.to = e;
                    toValue = value;
                } else {
                    if (GivenTwice("--from", fromValue, value, e == options.from, message, messageSize))
                        return PARSE_ERROR;
                    options.from = e;
                    fromValue = value;
                }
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
            if (missing)
                std::snprintf(message, messageSize, "%s needs a value", arg);
            else
                std::snprintf(message, messageSize, "unknown option '%.60s'; try 'mojika-convert --help'", arg);
            return PARSE_ERROR;
        }

        if (encodings && !optionsEnded && IsModeWord(arg)) {
            std::snprintf(message, messageSize,
                          "MODE '%s' does not go with --from, --to or --guess; use one or the other "
                          "(a FILE of that name after --)",
                          arg);
            return PARSE_ERROR;
        }
        if (encodings && positionals == 0) {
            options.file = std::strcmp(arg, "-") == 0 ? nullptr : arg;
            positionals = 2;
            continue;
        }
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
        } else if (positionals == 1) {
            options.file = std::strcmp(arg, "-") == 0 ? nullptr : arg;
        } else {
            std::snprintf(message, messageSize, "too many arguments: '%.60s' after FILE", arg);
            return PARSE_ERROR;
        }
        ++positionals;
    }
    if (encodings) {
        const char *fault = nullptr;
        if (options.mode == CLI_GUESS && (toGiven || fromGiven))
            fault = "--guess takes no --from or --to";
        else if (options.mode != CLI_GUESS && !toGiven)
            fault = "--from needs --to";
        else if (options.bom && (options.mode == CLI_GUESS || options.to != ENCODING_UTF8))
            fault = "--bom needs --to=utf-8";
        else if (options.strict && options.mode == CLI_GUESS)
            fault = "--strict needs --to";
        if (fault != nullptr) {
            std::snprintf(message, messageSize, "%s", fault);
            return PARSE_ERROR;
        }
        if (options.mode != CLI_GUESS)
            options.mode = CLI_ENCODINGS;
        return PARSE_RUN;
    }
    if (options.strict || options.bom) {
        std::snprintf(message, messageSize, "%s needs --to", options.strict ? "--strict" : "--bom");
        return PARSE_ERROR;
    }
    if (positionals == 0) {
        std::snprintf(message, messageSize, "no MODE given; try 'mojika-convert --help'");
        return PARSE_ERROR;
    }
    return PARSE_RUN;
}
