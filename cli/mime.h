// MIME encoded words (=?ISO-2022-JP?B?...?=): --mime-decode's reader and
// --mime-encode's writer (mime.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "sink.h"
#include "unicode.h"

// A word is held whole until it is known; mailers cut theirs at 75
// characters, a few go further.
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

// The writer hands its output on to sink.
enum { WORD_RUN_MAX = 96 };
struct MimeEncoder {
    TextEncoding encoding;  // the output's
    uint8_t kanjiIn[3], kanjiOut[3];
    OutputSink sink;
    void *context;
    int column;                 // of the output line, the next byte's
    uint8_t run[WORD_RUN_MAX];  // characters beyond ASCII and the spaces between them
    size_t runCount;
    size_t spaces;           // after the run, joined to it when another comes
    uint8_t escapeBytes[3];  // ISO-2022-JP: an escape being read
    uint8_t escape;
    bool kanji;      // ISO-2022-JP: inside a kanji run
    uint8_t trail;   // bytes of the run's last character still to come
    bool afterWord;  // the last output was a word
};

void StartMimeEncoder(MimeEncoder &e, TextEncoding encoding, uint8_t kin, uint8_t kout, OutputSink sink, void *context);
// False when the sink refused.
bool MimeEncodeChunk(MimeEncoder &e, const uint8_t *in, size_t length);
bool MimeEncodeEnd(MimeEncoder &e);
