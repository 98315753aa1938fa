// mojika-convert's command line: what it asks for, and its parser
// (arguments.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "unicode.h"

enum CliMode {
    CLI_SJIS_TO_JIS,
    CLI_SJIS_TO_EUC,
    CLI_JISEUC_TO_SJIS,
    CLI_AUTO,       // JisEucToSjis when any piece holds ESC $ @ or ESC $ B, else SjisToJis
    CLI_ENCODINGS,  // --to (and --from): the routes of routes.cpp
    CLI_GUESS,      // --guess: print the input's encoding
};

// --from: the encoding given, or none, when the input's is guessed.
typedef std::optional<TextEncoding> InputEncoding;
const InputEncoding FROM_GUESS = std::nullopt;

// The forms of UTF-16, which reach the engine's streams as UTF-8 (stages.cpp).
enum Utf16Form {
    UTF16_NONE,
    UTF16_LE,
    UTF16_BE,
    UTF16_BOM,  // read by its byte-order mark (big-endian without one), written little-endian after one
};

// --eol: what a line end (CR LF, LF or CR) becomes in the output.
enum EolForm {
    EOL_KEEP,
    EOL_LF,
    EOL_CRLF,
    EOL_CR,
};

struct CliOptions {
    CliMode mode;
    uint8_t kin;         // '@' or 'B'; only a conversion to JIS writes it
    uint8_t kout;        // 'B', 'H' or 'J'; likewise
    const char *file;    // the FILE argument as given, or null for standard input
    InputEncoding from;  // CLI_ENCODINGS
    TextEncoding to;     // CLI_ENCODINGS
    bool strict;         // stop at the first bad sequence or character without a form
    bool bom;            // write a byte-order mark (UTF-8 output)
    // The input and the output as UTF-16 (a Utf16Form); from and to then
    // say ENCODING_UTF8, the form the streams between speak.
    uint8_t fromUtf16;
    uint8_t toUtf16;
    uint8_t eol;  // an EolForm
    // Every FILE argument in order (file is the first, or null); empty for
    // standard input alone. Each points into argv.
    std::vector<const char *> files;
    const char *output;  // -o FILE, or null for standard output
    bool inPlace;        // --in-place: each FILE converted into itself
    bool mimeDecode;     // --mime-decode: encoded words read as their text
    bool mimeEncode;     // --mime-encode: the output's words beyond ASCII as encoded words
    uint8_t fallback;    // --fallback: a UnicodeFallback
};

enum ParseResult {
    PARSE_RUN,      // options filled in: convert
    PARSE_HELP,     // --help was given: print UsageText, exit 0
    PARSE_VERSION,  // --version was given: print the version line, exit 0
    PARSE_LIST,     // --list was given: print EncodingList, exit 0
    PARSE_ERROR,    // message holds one line without the program's name: exit 2
};

// The encoding (and UTF-16 form) of one of --list's names, in any case.
bool EncodingNamed(const char *name, TextEncoding &encoding, uint8_t &utf16);

// The --help text, ending in a line break.
extern const char UsageText[];

// The encodings' names as --list prints them: a line for each, its own name
// first and the other names it is known by after it. A static buffer.
const char *EncodingList();

// Reads argv[1..argc-1]. Options may stand before or after MODE and FILE;
// "--" ends them, and "-" as FILE means standard input. The first fault met,
// or --help, ends the scan. On PARSE_ERROR, message (of messageSize bytes)
// receives a NUL-terminated line without a line break. options->file points
// into argv.
ParseResult ParseArguments(int argc, char *const *argv, CliOptions &options, char *message, size_t messageSize);
