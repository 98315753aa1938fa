// mojika-convert: the conversion engine as a filter from bytes to bytes.
//
// main only joins three pieces that a test can call on their own: the
// argument parser, the conversion of bytes fed a piece at a time (a NUL
// ending each text, as the engine's texts end at the first one) and the
// reading and writing of the two streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "stream.h"
#include "unicode.h"

enum CliMode {
    CLI_SJIS_TO_JIS,
    CLI_SJIS_TO_EUC,
    CLI_JISEUC_TO_SJIS,
    CLI_AUTO,       // JisEucToSjis when any piece holds ESC $ @ or ESC $ B, else SjisToJis
    CLI_ENCODINGS,  // --to (and --from): encodings.cpp
    CLI_GUESS,      // --guess: print the input's encoding
};

// --from when it is absent: the input's encoding is guessed.
enum { FROM_GUESS = -1 };

// The forms of UTF-16, which reach the engine's streams as UTF-8 (utf16.cpp).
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
    uint8_t kin;       // '@' or 'B'; only a conversion to JIS writes it
    uint8_t kout;      // 'B', 'H' or 'J'; likewise
    const char *file;  // the FILE argument as given, or null for standard input
    int from;          // CLI_ENCODINGS: a TextEncoding, or FROM_GUESS
    TextEncoding to;   // CLI_ENCODINGS
    bool strict;       // stop at the first bad sequence or character without a form
    bool bom;          // write a byte-order mark (UTF-8 output)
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
    bool mimeEncode;     // --mime-encode: the output's runs beyond ASCII as encoded words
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

// Receives each piece of output as it is made; returns false when it could
// not be written, which stops the conversion.
typedef bool (*OutputSink)(void *context, const uint8_t *data, size_t size);

// Lends a conversion room for size bytes of output in the sink's own
// memory, so that the converter writes there and the sink, handed a piece
// that starts where it lent, keeps it without a copy. Returns null when it
// has no such room; the conversion then writes into a block of its own.
typedef uint8_t *(*OutputRoom)(void *context, size_t size);

enum ConvertResult {
    CONVERT_DONE,
    CONVERT_NO_MEMORY,    // the engine could not allocate a result
    CONVERT_SINK_FAILED,  // the sink returned false; it knows why
    CONVERT_BAD_INPUT,    // strict, and ConversionFault says where and what
};

// How many bytes of input a conversion hands the engine at a time; its
// output block is the engine's room for that many (up to five times as
// much towards JIS). Small enough to stay in the processor's caches.
enum { DEFAULT_CHUNK_SIZE = 128 * 1024 };

// A conversion fed its input a piece at a time, on the engine's streams
// (stream.h): the result is the same wherever the pieces are cut, and the
// memory it holds is one output block, whatever the input's size. Each NUL
// byte is copied and ends the text before it: a kanji run is closed before
// it, the JIS/EUC reader starts afresh after it.
//
// The sink gets the output of each chunk of a text, the end of each text
// and each run of NULs in calls of their own, and never an empty one.
// The --from/--to conversions that the engine's converters do not make on
// their own (encodings.cpp): to UTF-8, from UTF-8, or through it; or an
// engine converter behind a check of its input, which finds the bad
// sequences that --strict stops at and that otherwise become "?".
enum UnicodeRouteKind {
    ROUTE_NONE,  // an engine converter alone
    ROUTE_CHECKED,
    ROUTE_TO_UTF8,
    ROUTE_FROM_UTF8,
    ROUTE_THROUGH_UTF8,
};

struct UnicodeRoute {
    UnicodeRouteKind kind;
    UnicodeStream first;   // reads the input (to UTF-8)
    UnicodeStream second;  // writes the output (from UTF-8)
    bool bom;              // a byte-order mark still to be written
    uint8_t *middle;       // owned: the first stream's output block
    UnicodeFault fault;    // where a strict conversion stopped, in input offsets
    bool failed;
    bool strict;  // ROUTE_CHECKED: stop at a bad sequence, rather than write "?"
};

// --mime-decode's reader of encoded words (mime.cpp). A word is held
// whole until it is known; mailers cut theirs at 75 characters, a few go
// further.
enum { WORD_MAX = 256, WORD_CHARSET_MAX = 40, WORD_SPACE_MAX = 64 };
struct MimeDecoder {
    uint8_t held[WORD_MAX];  // a possible word, from its "="
    size_t count;
    uint8_t marks;                  // the "?" held
    bool afterWord;                 // the last text out was a word: white space is held
    uint8_t space[WORD_SPACE_MAX];  // the white space after it
    size_t spaceCount;
};

void StartMimeDecoder(MimeDecoder &d);
// The most that MimeDecodeChunk writes for length bytes in.
size_t MimeDecodeRoom(size_t length);
size_t MimeDecodeChunk(MimeDecoder &d, const uint8_t *in, size_t length, uint8_t *out);
// What is still held, as it was; MimeDecodeRoom(0) at most.
size_t MimeDecodeEnd(MimeDecoder &d, uint8_t *out);

// --mime-encode's writer of encoded words (mime.cpp), handing on to sink.
// An encoded word is written whole once it ends, WORD_RAW_MAX bytes of it
// at most (a line of 76 holds fewer); an ASCII word, with the white space
// before it, is held until it is known whether it goes into one.
enum { WORD_RAW_MAX = 64, WORD_HELD_MAX = 76 };
struct MimeEncoder {
    TextEncoding encoding;  // the output's
    uint8_t kanjiIn[3], kanjiOut[3];
    OutputSink sink;
    void *context;
    int column;    // of the output line, the next byte's
    bool cutLine;  // a word was cut onto this line: nkf counts its columns one more, and so do the cuts
    uint8_t held[WORD_HELD_MAX];
    size_t heldCount;
    bool longWord;              // an ASCII word too long to hold: written as it comes, to its end
    bool open;                  // a word has begun: at its first byte its "=?charset?B?" is written
    bool begun;                 // ... and has been
    uint8_t raw[WORD_RAW_MAX];  // the word's bytes, ISO-2022-JP with its escapes
    size_t rawCount;
    int characters;        // in the word
    bool rawKanji;         // ISO-2022-JP: raw ends inside a kanji run
    uint8_t character[4];  // the character being read, and its length
    uint8_t characterCount, characterLength;
    uint8_t escapeBytes[3];  // ISO-2022-JP: an escape being read
    uint8_t escape;
    bool kanji;  // ISO-2022-JP: the input is inside a kanji run
};

void StartMimeEncoder(MimeEncoder &e, TextEncoding encoding, uint8_t kin, uint8_t kout, OutputSink sink, void *context);
// False when the sink refused.
bool MimeEncodeChunk(MimeEncoder &e, const uint8_t *in, size_t length);
bool MimeEncodeEnd(MimeEncoder &e);

// Reading UTF-16 of a Utf16Form (stages.cpp).
struct Utf16Reader {
    bool bigEndian;
    bool byMark;   // the first unit may be a byte-order mark, which also says the order
    bool started;  // past the first unit
    bool odd;      // the last piece ended inside a unit, at oddByte
    uint8_t oddByte;
    uint32_t high;  // a high surrogate waiting for its low one, or 0
    uint64_t highAt;
    uint64_t consumed;
    bool strict;
    bool failed;
    UnicodeFault fault;
};

// What goes around a conversion when an option asks for it: UTF-16 read
// into the route's UTF-8, and the output's line ends rewritten and its
// UTF-8 written as UTF-16 on the way to the caller's sink (stages.cpp).
struct ConversionStages {
    bool active;  // any stage: the conversion then writes into its own block only
    uint8_t fromUtf16, toUtf16, eol;
    Utf16Reader reader;
    uint64_t utf8Fed;  // UTF-8 that the reader has handed the route
    bool mapped;       // the fault's offset is one in the UTF-16 input already
    OutputSink sink;   // the caller's
    void *context;
    bool markPending;  // UTF-16's byte-order mark still to be written
    bool crPending;    // the output's last byte was a CR, its line end not yet written
    uint8_t held[4];   // a UTF-8 character cut at the end of the last piece
    uint8_t count;
    bool mimeDecode;  // the input's encoded words decoded into the route's UTF-8
    MimeDecoder mime;
    bool mimeEncode;  // the output's runs beyond ASCII written as encoded words
    MimeEncoder encoder;
};

struct Conversion {
    CliMode mode;  // the direction, never CLI_AUTO
    size_t chunkSize;
    OutputSink sink;
    OutputRoom room;  // null unless the caller sets it after the start
    void *context;
    uint8_t *out;    // the output block, owned; freed by FinishConversion or DropConversion
    size_t outSize;  // its size: the most that one step writes
    SjisToEucState toEuc;
    SjisToJisState toJis;
    JisEucToSjisState toSjis;
    UnicodeRoute unicode;
    ConversionStages stages;
};

// Sets c up for mode (not CLI_AUTO), a conversion to JIS writing ESC $ kin
// and ESC ( kout, and allocates its output block; CONVERT_NO_MEMORY when
// that fails. chunkSize 0 is taken as 1.
ConvertResult StartConversion(Conversion &c, CliMode mode, uint8_t kin, uint8_t kout, size_t chunkSize, OutputSink sink,
                              void *context);

// Converts bytes[0..length) and hands the result to the sink.
ConvertResult FeedConversion(Conversion &c, const uint8_t *bytes, size_t length);

// Ends the last text, hands what it gives to the sink and frees the block.
ConvertResult FinishConversion(Conversion &c);

// Frees the block of a conversion that is given up (after a failure).
void DropConversion(Conversion &c);

// Where the next step of c writes its output, outSize bytes: room the sink
// lends, or else c's own block.
uint8_t *OutputSpace(Conversion &c);

// ---- --from and --to (encodings.cpp) ----------------------------------------
//
// Between Shift_JIS and EUC-JP or ISO-2022-JP, the engine's converters, so
// the bytes are those of the MODE words (and the settings' kin and kout are
// read as they read them); everything else through the streams of
// unicode.h, which take kin and kout from the options. Unlike the MODE
// words, a NUL does not end a text: it is a character like any other.

// Sets c up to convert from one encoding to another as the options say;
// CONVERT_NO_MEMORY when a block cannot be had.
ConvertResult StartEncodingConversion(Conversion &c, TextEncoding from, TextEncoding to, const CliOptions &options,
                                      size_t chunkSize, OutputSink sink, void *context);
// The parts of FeedConversion and FinishConversion for such a conversion.
ConvertResult FeedUnicodeRoute(Conversion &c, const uint8_t *bytes, size_t length);
ConvertResult FinishUnicodeRoute(Conversion &c);
// FeedConversion for the engine's converters alone.
ConvertResult FeedEngine(Conversion &c, const uint8_t *bytes, size_t length);

// Where and why a strict conversion stopped (after CONVERT_BAD_INPUT).
const UnicodeFault &ConversionFault(const Conversion &c);

// Writes the --strict message for fault in input name to standard error.
void ReportFault(const char *name, const UnicodeFault &fault);

// The encoding to read an input as, after a guess of it.
TextEncoding GuessedInput(GuessedEncoding guess);

// The whole of bytes[0..length) converted as the options say (from given,
// not FROM_GUESS) by a conversion of chunkSize; fault is filled in on
// CONVERT_BAD_INPUT.
ConvertResult ConvertEncodingBytes(const CliOptions &options, const uint8_t *bytes, size_t length, size_t chunkSize,
                                   OutputSink sink, void *context, UnicodeFault &fault);

// Converts bytes[0..length) as mode says and hands the result to sink, as a
// Conversion of chunkSize does (with room lent by room, when it is given).
// CLI_AUTO chooses JisEucToSjis when any text in the bytes holds ESC $ @ or
// ESC $ B, else SjisToJis, with the escapes kin and kout. bytes must hold
// length + 1 bytes, the last of them 0 (as a read of the whole input leaves
// them); they are only read.
ConvertResult ConvertBytes(CliMode mode, uint8_t kin, uint8_t kout, uint8_t *bytes, size_t length, size_t chunkSize,
                           OutputSink sink, void *context, OutputRoom room = nullptr);

// ---- Stages around a conversion (stages.cpp) --------------------------------

// Joins the stages that the options ask for to c, just started: UTF-16
// input of the form fromUtf16 (the options', or a guessed one), UTF-16
// output and --eol. Asked for none, c stays as it was.
void StartStages(Conversion &c, const CliOptions &options, uint8_t fromUtf16);
// FeedConversion and the start of FinishConversion for UTF-16 input.
ConvertResult FeedUtf16(Conversion &c, const uint8_t *bytes, size_t length);
ConvertResult EndUtf16Input(Conversion &c);
// The same for --mime-decode.
ConvertResult FeedMime(Conversion &c, const uint8_t *bytes, size_t length);
ConvertResult EndMimeInput(Conversion &c);
// The end of FinishConversion: what the output stages still hold, after
// the route's result.
ConvertResult FinishStages(Conversion &c, ConvertResult result);
void StartUtf16Reader(Utf16Reader &r, uint8_t form, bool strict);

// UTF16_LE or UTF16_BE when the start of an input is UTF-16, by its
// byte-order mark (marked is set then) or by the zero bytes of its ASCII;
// UTF16_NONE otherwise.
uint8_t DetectUtf16(const uint8_t *bytes, size_t length, bool &marked);

// ---- Names and messages (system_names.cpp) ----------------------------------
//
// A name is as the command line gave it, UTF-8 on Windows (main makes it
// so); these take it to the system's calls.

FILE *OpenInputFile(const char *path);
// Writes one message to standard error, formatted as printf formats: on a
// Windows console as UTF-16, elsewhere on Windows in the ANSI code page.
void WriteMessage(const char *format, ...);
#ifdef _WIN32
// The UTF-16 command line as UTF-8 arguments, the program's name first.
bool Utf8CommandLine(std::vector<std::string> &args);
// Opened for writing, created when absent, not emptied (the caller does
// that once it knows the file is none of its inputs); _O_EXCL when
// exclusive. A descriptor or -1 with errno set.
int OpenOutputFile(const char *path, bool exclusive);
int StatPath(const char *path, struct _stat64 *st);
bool ReplaceFileByName(const char *from, const char *to);
int RemoveFileByName(const char *path);
#endif

// Writes UsageText to standard output; returns the exit status, 0, or 1 when
// it could not be written.
int PrintUsage();

// Writes text to standard output, as PrintUsage does.
int PrintText(const char *text);

// Runs a parsed command: reads FILE or standard input, converts it and
// writes the result to standard output, both in binary mode. Reports any
// failure on standard error and returns the exit status, 0 or 1.
int RunConversion(const CliOptions &options);
