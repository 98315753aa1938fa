// The Japanese encodings to and from UTF-8, as streams, and the guess of an
// input's encoding.
//
// Mappings (the tables: utf8/charmap.h):
//   - Shift_JIS is code page 932 as Windows reads and writes it: JIS X 0208,
//     NEC row 13, the NEC-selected and the IBM extensions, the user-defined
//     area 0xF040-0xF9FC as U+E000-U+E757, 0x80 as U+0080. Where Windows
//     reads two codes as one character it writes the one it prefers, so
//     those codes do not come back as they were.
//   - EUC-JP and ISO-2022-JP read and write every character as glibc's
//     EUC-JP and ISO-2022-JP do (0xA1 0xC1 is U+301C WAVE DASH). Beyond
//     that: JIS X 0208 pairs glibc leaves empty read as the Shift_JIS pair
//     at their place (NEC row 13, the NEC-selected rows 89-92), which is
//     what the engine's other converters write for them; a character that
//     glibc writes as JIS X 0212, or cannot write, but that code page 932
//     places in rows 1-94 is written at that pair (U+FF5E at 0xA1 0xC1, the
//     IBM kanji at their NEC-selected pair), while glibc's 0x8F 0xA2 0xB7 is
//     still read. The user-defined area is eucJP-ms's in EUC-JP (rows 85-94,
//     then 0x8F rows 85-94), whose rows 89-92 read as the NEC-selected kanji
//     that share their bytes; in ISO-2022-JP it is read in rows 0x7F-0x92
//     of a kanji run but has no form, the output staying 7-bit.
//   - ISO-2022-JP also reads ESC ( I (half-width katakana), and ESC K,
//     ESC H and ESC ( H as the engine's JIS reader does (kanji in, kanji
//     out, kanji out); ESC ( J is JIS X 0201 Roman (0x5C is U+00A5, 0x7E
//     U+203E). Half-width katakana are written as full-width ones, as the
//     Shift_JIS to JIS converter writes them.
//   - Towards every encoding, U+301C and its five companions, and U+2014
//     and U+2015, are written at their JIS X 0208 pair (0x81 0x60 for
//     U+301C), so that EUC-JP through UTF-8 to Shift_JIS gives what the
//     direct conversion gives; U+00A5 and U+203E are 0x5C and 0x7E in
//     Shift_JIS and EUC-JP, as Windows' best fit and glibc write them.
//
// Bad input and characters without a form: by default each bad sequence
// becomes one U+FFFD in UTF-8 output, and each bad sequence or character
// without a form one '?' in Japanese output; a sequence ends where the
// WHATWG Encoding Standard's decoders end it (a lead byte followed by a
// byte that cannot be its trail is bad alone, and the byte is read again).
// In strict mode the first one stops the stream: what came before it is
// written, the state says where it was and what was wrong, and every later
// call writes nothing.
//
// A NUL byte is U+0000 in every encoding; in ISO-2022-JP it also ends a
// kanji run, on either side. A line feed or another control byte inside a
// kanji run stands for itself and the run goes on, as glibc, nkf and
// Python read it; the writer closes its run before a line feed all the same.
//
// Using a stream: Start...(), then ...Chunk for each piece of the input
// (any length, 0 included) and ...End once. out needs ...Room(length)
// bytes; the bytes past what a call returns are scratch.
#pragma once

#include <cstddef>
#include <cstdint>

enum TextEncoding {
    ENCODING_SHIFT_JIS,
    ENCODING_ISO_2022_JP,
    ENCODING_EUC_JP,
    ENCODING_UTF8,
};

// The first bad sequence or character without a form, in strict mode.
struct UnicodeFault {
    uint64_t offset;   // of its first byte in the whole input, from 0
    const char *what;  // a phrase without a capital or full stop
    uint32_t value;    // the byte (bad input) or code point (no form)
    bool noForm;       // a character without a form, not bad input
    uint32_t length;   // bad input: the bytes the bad sequence takes up
};

// What becomes of a bad sequence or a character without a form when the
// stream is not strict.
enum UnicodeFallback {
    FALLBACK_REPLACE,  // U+FFFD in UTF-8, '?' in the others
    FALLBACK_SKIP,     // nothing
    FALLBACK_HTML,     // a character without a form as &#NNNN; (its code point in decimal); bad input replaced
};

struct UnicodeStream {
    TextEncoding encoding;  // the input's towards UTF-8, the output's from it
    bool strict;
    uint8_t fallback;   // a UnicodeFallback, FALLBACK_REPLACE once started; the caller may change it then
    bool failed;        // strict, and a fault stopped the stream
    bool started;       // past the input's first character (BOM check)
    uint8_t mode;       // ISO-2022-JP: the set in force (reading or writing)
    uint8_t kin, kout;  // ISO-2022-JP output: ESC $ kin opens a run, ESC ( kout closes it
    uint8_t held[4];    // a sequence the last chunk ended inside of
    uint8_t count;
    uint64_t consumed;  // input bytes before the current chunk
    uint64_t faults;    // bad sequences and characters without a form so far
    UnicodeFault fault;
};

// Reading encoding, writing UTF-8. A UTF-8 input is checked and copied,
// less a byte-order mark at its start.
void StartToUtf8(UnicodeStream &s, TextEncoding encoding, bool strict);
// 3 bytes out per byte in at most (a half-width katakana), and the held
// bytes; constant, so that a caller can size a buffer on the stack by it.
constexpr size_t ToUtf8Room(size_t length) { return 3 * (length + 4) + 16; }
size_t ToUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out);
size_t ToUtf8End(UnicodeStream &s, uint8_t *out);

// Reading UTF-8 (a byte-order mark at its start skipped), writing encoding;
// kin ('@' or 'B') and kout ('B', 'H' or 'J') matter only for ISO-2022-JP.
void StartFromUtf8(UnicodeStream &s, TextEncoding encoding, bool strict, uint8_t kin, uint8_t kout);
// 5 bytes out per byte in at most (U+07FF without a form as &#2047; after a
// kanji run's ESC ( B: 10 bytes for 2), and the held bytes and the closing
// escape.
size_t FromUtf8Room(size_t length);
size_t FromUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out);
size_t FromUtf8End(UnicodeStream &s, uint8_t *out);

// UTF-16 text (a clipboard's Unicode text: units[0..count), no terminator
// needed) to Shift_JIS as --to=shift_jis writes it, into out, which must
// have room for 2 * count bytes. A character without a form, a lone
// surrogate among them, becomes one '?', a surrogate pair being one
// character; lost counts them and first is the first of them (a code point,
// or the lone surrogate). Returns the bytes written.
struct Utf16Lost {
    size_t count;
    uint32_t first;
};
size_t Utf16ToSjis(const uint16_t *units, size_t count, uint8_t *out, Utf16Lost &lost);

// ---- The guess -------------------------------------------------------------
//
// Escapes and 7-bit bytes: ISO-2022-JP; 7-bit bytes alone: ASCII. Beyond
// that, Shift_JIS and EUC-JP each read the input: the reading with fewer
// bad sequences wins, and between two as good the one whose characters look
// more like Japanese text (kana, then the kanji of JIS level 1, then
// half-width katakana, against level 2, the extensions and the user-defined
// area), a tie going to Shift_JIS; the readings stop after 64 KiB of bytes
// beyond ASCII. Valid UTF-8 wins over both unless the
// winner is valid too and its characters look more Japanese than UTF-8's
// (a short EUC-JP text can be valid UTF-8 by chance).

enum GuessedEncoding {
    GUESS_ASCII,
    GUESS_UTF8,
    GUESS_ISO_2022_JP,
    GUESS_EUC_JP,
    GUESS_SHIFT_JIS,
    GUESS_UNKNOWN,  // none of them: see EndGuess
};

struct GuessReading {
    UnicodeStream stream;
    int64_t score;
    uint32_t previous;        // the last two characters read, for the sound marks
    uint32_t beforePrevious;  // and runs of kanji
    uint64_t wide;            // characters beyond ASCII
    uint64_t kana;            // hiragana and full-width katakana among them
};

struct EncodingGuess {
    GuessReading readings[3];  // UTF-8, Shift_JIS, EUC-JP
    bool highBytes;            // any byte >= 0x80
    uint64_t wideBytes;        // bytes >= 0x80 that the readings have read
    bool escapes;              // an ISO-2022-JP escape (ESC $ @, ESC $ B, ESC ( J, ESC ( I)
    uint8_t afterEsc;          // 0, or how many bytes of an escape the last chunk ended in
    uint8_t escFirst;
};

void StartGuess(EncodingGuess &g);
void GuessChunk(EncodingGuess &g, const uint8_t *in, size_t length);
// GUESS_UNKNOWN when the input is plausibly Japanese in none of the
// encodings: the winning reading has a bad sequence for every 16 characters
// beyond ASCII or more (Latin-1 text, binary), its characters score nothing
// or less (controls, the user-defined area), or it has 32 or more such
// characters and not one kana among them (Chinese and Korean text, which
// EUC-JP and Shift_JIS read as kanji and half-width katakana). A shorter
// text of kanji alone, or of half-width katakana alone, is still taken.
GuessedEncoding EndGuess(EncodingGuess &g);

// Whether the guess has read enough to answer: 64 KiB of bytes beyond
// ASCII. What comes after them is not read by the three readings (nor is a
// character they stop inside counted as cut short), and a caller may stop
// feeding and call EndGuess. (A text of 7-bit bytes is
// only settled at its end: an escape or a byte beyond ASCII may still come.)
bool GuessSettled(const EncodingGuess &g);

// "ASCII", "UTF-8", "ISO-2022-JP", "EUC-JP", "Shift_JIS" or "unknown".
const char *GuessName(GuessedEncoding guess);
