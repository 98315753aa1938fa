// A conversion fed its input a piece at a time, on the engine's streams
// (stream.h, unicode.h): the result is the same wherever the pieces are
// cut, and the memory it holds is one output block, whatever the input's
// size.
//
// Each conversion runs one route (routes.cpp): the engine's converters
// alone, as the MODE words convert, or one of the routes of --from and
// --to. The stages that options ask for (stages.h) go around the route.
#pragma once

#include <cstddef>
#include <cstdint>

#include "options.h"
#include "sink.h"
#include "stages.h"
#include "stream.h"
#include "unicode.h"

// How many bytes of input a conversion hands the engine at a time; its
// output block is the engine's room for that many (up to five times as
// much towards JIS). Small enough to stay in the processor's caches.
enum { DEFAULT_CHUNK_SIZE = 128 * 1024 };

enum RouteKind {
    // The engine's converters alone. Each NUL byte is copied and ends the
    // text before it: a kanji run is closed before it, the JIS/EUC reader
    // starts afresh after it. The sink gets the output of each chunk of a
    // text, the end of each text and each run of NULs in calls of their
    // own, and never an empty one.
    ROUTE_ENGINE,
    // The rest are --from and --to's, on which a NUL is a character like
    // any other. An engine converter behind a check of its input, which
    // finds the bad sequences that --strict stops at and that otherwise
    // become "?":
    ROUTE_CHECKED,
    // Through the streams of unicode.h:
    ROUTE_TO_UTF8,
    ROUTE_FROM_UTF8,
    ROUTE_THROUGH_UTF8,
};

// The state of the routes beside the engine's converters.
struct UnicodeRoute {
    UnicodeStream first;   // reads the input (to UTF-8)
    UnicodeStream second;  // writes the output (from UTF-8)
    bool bom;              // a byte-order mark still to be written
    uint8_t *middle;       // owned: the first stream's output block
    UnicodeFault fault;    // where a strict conversion stopped, in input offsets
    bool failed;
    bool strict;  // ROUTE_CHECKED: stop at a bad sequence, rather than write "?"
};

struct Conversion {
    RouteKind route;
    CliMode mode;  // the engine's direction, never CLI_AUTO; CLI_ENCODINGS on the routes without it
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

// ---- Starting one (routes.cpp) ----------------------------------------------

// Sets c up for the engine's converter of mode (not CLI_AUTO), a conversion
// to JIS writing ESC $ kin and ESC ( kout, and allocates its output block;
// CONVERT_NO_MEMORY when that fails. chunkSize 0 is taken as 1.
ConvertResult StartConversion(Conversion &c, CliMode mode, uint8_t kin, uint8_t kout, size_t chunkSize, OutputSink sink,
                              void *context);

// Sets c up to convert from one encoding to another as the options say
// (their kin and kout among it); CONVERT_NO_MEMORY when a block cannot be
// had, and c is then dropped by the caller.
ConvertResult StartEncodingConversion(Conversion &c, TextEncoding from, TextEncoding to, const CliOptions &options,
                                      size_t chunkSize, OutputSink sink, void *context);

// The route alone, without the stages: what the input stages feed.
ConvertResult FeedRoute(Conversion &c, const uint8_t *bytes, size_t length);
// The end of the route's input: what it still holds goes to the sink.
ConvertResult FinishRoute(Conversion &c);

// Where the next step of c writes its output, outSize bytes: room the sink
// lends, or else c's own block.
uint8_t *OutputSpace(Conversion &c);

// ---- Feeding and ending it (conversion.cpp) ---------------------------------

// Converts bytes[0..length) and hands the result to the sink.
ConvertResult FeedConversion(Conversion &c, const uint8_t *bytes, size_t length);

// Ends the last text, hands what it gives to the sink and frees the block.
ConvertResult FinishConversion(Conversion &c);

// Frees the block of a conversion that is given up (after a failure).
void DropConversion(Conversion &c);

// Where and why a strict conversion stopped (after CONVERT_BAD_INPUT).
const UnicodeFault &ConversionFault(const Conversion &c);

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
