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
