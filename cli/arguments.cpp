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
const char UsageText[] =
    "Usage: mojika-convert [--kin=@|B] [--kout=B|H|J] MODE [FILE]\n"
    "Converts Japanese text between Shift_JIS, 7-bit JIS and EUC-JP. Reads FILE,\n"
    "or standard input when FILE is absent or -, and writes the converted bytes\n"
    "to standard output.\n"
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
    "Exit status: 0 on success, 1 when FILE cannot be read or the output cannot\n"
    "be written, 2 for a usage error.\n";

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

// The one byte of value when it is a single character among allowed.
bool OneOf(const char *value, const char *allowed, uint8_t &byte)
{
    if (value[0] == 0 || value[1] != 0 || std::strchr(allowed, value[0]) == nullptr)
        return false;
    byte = static_cast<uint8_t>(value[0]);
    return true;
}

}  // namespace

ParseResult ParseArguments(int argc, char *const *argv, CliOptions &options, char *message,
                           size_t messageSize)
{
    options.mode = CLI_AUTO;
    options.kin = 'B';
    options.kout = 'B';
    options.file = nullptr;
    message[0] = 0;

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
                if (!OneOf(value, "@B", options.kin)) {
                    std::snprintf(message, messageSize, "--kin takes @ or B, not '%.40s'", value);
                    return PARSE_ERROR;
                }
                continue;
            }
            if (!missing && (value = OptionValue("--kout", argc, argv, i, missing)) != nullptr) {
                if (!OneOf(value, "BHJ", options.kout)) {
                    std::snprintf(message, messageSize, "--kout takes B, H or J, not '%.40s'",
                                  value);
                    return PARSE_ERROR;
                }
                continue;
            }
            if (missing)
                std::snprintf(message, messageSize, "%s needs a value", arg);
            else
                std::snprintf(message, messageSize,
                              "unknown option '%.60s'; try 'mojika-convert --help'", arg);
            return PARSE_ERROR;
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
    if (positionals == 0) {
        std::snprintf(message, messageSize, "no MODE given; try 'mojika-convert --help'");
        return PARSE_ERROR;
    }
    return PARSE_RUN;
}
