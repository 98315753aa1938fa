// mojika-convert: the conversion engine as a filter from bytes to bytes.
//
// main only joins three pieces that a test can call on their own: the
// argument parser, the conversion of a byte string (split at its NUL bytes,
// because the engine's texts end at the first one) and the reading and
// writing of the two streams.
#pragma once

#include <cstddef>
#include <cstdint>

enum CliMode {
    CLI_SJIS_TO_JIS,
    CLI_SJIS_TO_EUC,
    CLI_JISEUC_TO_SJIS,
    CLI_AUTO,  // JisEucToSjis when any piece holds ESC $ @ or ESC $ B, else SjisToJis
};

struct CliOptions {
    CliMode mode;
    uint8_t kin;       // '@' or 'B'; only a conversion to JIS writes it
    uint8_t kout;      // 'B', 'H' or 'J'; likewise
    const char *file;  // the FILE argument as given, or null for standard input
};

enum ParseResult {
    PARSE_RUN,    // options filled in: convert
    PARSE_HELP,   // --help was given: print UsageText, exit 0
    PARSE_ERROR,  // message holds one line without the program's name: exit 2
};

// The --help text, ending in a line break.
extern const char UsageText[];

// Reads argv[1..argc-1]. Options may stand before or after MODE and FILE;
// "--" ends them, and "-" as FILE means standard input. The first fault met,
// or --help, ends the scan. On PARSE_ERROR, message (of messageSize bytes)
// receives a NUL-terminated line without a line break. options->file points
// into argv.
ParseResult ParseArguments(int argc, char *const *argv, CliOptions &options, char *message,
                           size_t messageSize);

// Receives each piece of output as it is made; returns false when it could
// not be written, which stops the conversion.
typedef bool (*OutputSink)(void *context, const uint8_t *data, size_t size);

enum ConvertResult {
    CONVERT_DONE,
    CONVERT_NO_MEMORY,    // the engine could not allocate a result
    CONVERT_SINK_FAILED,  // the sink returned false; it knows why
};

// What a conversion of a Shift_JIS text cuts it into, in bytes; see
// ConvertBytes.
enum { DEFAULT_CHUNK_SIZE = 1 << 20 };

// Converts bytes[0..length) as mode says and hands the result to sink,
// NUL bytes included: each NUL is copied, and the text before it is
// converted as a text of its own. Settings.kin and Settings.kout must be set.
//
// bytes must hold length + 1 bytes, the last of them 0. The function writes
// terminators into it for a while, so that the engine can convert a part in
// place, and leaves it as it found it. The conversions from Shift_JIS cut
// their text into parts of chunkSize bytes or a little more, each ending
// with a character (outside a kanji run, towards JIS), so that only about
// one part's output is held at once; the result is the same as for the text
// in one piece.
ConvertResult ConvertBytes(CliMode mode, uint8_t *bytes, size_t length, size_t chunkSize,
                           OutputSink sink, void *context);

// Writes UsageText to standard output; returns the exit status, 0, or 1 when
// it could not be written.
int PrintUsage();

// Runs a parsed command: reads FILE or standard input, converts it and
// writes the result to standard output, both in binary mode. Reports any
// failure on standard error and returns the exit status, 0 or 1.
int RunConversion(const CliOptions &options);
