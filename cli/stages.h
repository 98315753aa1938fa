// What goes around a conversion when an option asks for it: UTF-16 read
// into the route's UTF-8, --mime-decode's words decoded into it, and the
// output's line ends rewritten, its UTF-8 written as UTF-16 and its runs
// beyond ASCII as encoded words on the way to the caller's sink
// (stages.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mime.h"
#include "sink.h"
#include "unicode.h"

struct CliOptions;
struct Conversion;

// Reading UTF-16 of a Utf16Form.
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
    bool mimeEncode;  // the output's words beyond ASCII written as encoded words
    MimeEncoder encoder;
};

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
