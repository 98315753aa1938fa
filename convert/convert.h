// The conversion engine: Shift_JIS (code page 932), 7-bit JIS and EUC-JP.
//
// Texts are NUL-terminated byte strings, compared as unsigned bytes. Every
// converter returns a new zero-filled buffer allocated with malloc: the caller
// owns it and frees it with free(). A null pointer means the allocation
// failed. No input is refused: bytes that form no character are copied.
//
// Nothing here uses a platform service or a code-page table of the platform,
// nor reads any state of its callers: the escapes that SjisToJis writes are
// its arguments. Which processor path converts: paths.h.
// The same conversions fed a chunk at a time, for input too large to hold:
// stream.h; the converters below are built on them.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Pair transforms ------------------------------------------------------
//
// A Shift_JIS double-byte character is a lead s1 in 0x81-0x9F or 0xE0-0xFC
// and a trail s2 in 0x40-0x7E or 0x80-0xFC. Each lead covers two rows of
// JIS X 0208: trails 0x40-0x9E (skipping 0x7F) are the 94 cells of the odd
// row, trails 0x9F-0xFC those of the even row after it. A JIS X 0208 pair is
// a row byte j1 and a cell byte j2, each the number (1-94) plus 0x20.
//
//   j1 = 2*s1 - (s1 <= 0x9F ? 0xE0 : 0x160) - (s2 < 0x9F ? 1 : 0)
//   j2 = s2 - (s2 < 0x7F ? 0x1F : s2 < 0x9F ? 0x20 : 0x7E)
//
//   s1 = (j1 + (j1 < 0x5F ? 0xE1 : 0x161)) / 2      (the sum is wider than a byte)
//   s2 = j1 odd ? j2 + (j2 < 0x60 ? 0x1F : 0x20) : j2 + 0x7E
//
// Worked pair: 0x88 0x9F (亜) <-> 0x30 0x21; 0x81 0x40 (the ideographic
// space) <-> 0x21 0x21. Leads 0xF0-0xFC lie beyond JIS X 0208; the same
// arithmetic takes them to row bytes 0x7F-0x98. The converters write the
// user-defined area 0xF040-0xF9FC and the IBM extensions 0xFA40-0xFC4B as
// the peers do (direct/sjis_to_jis.cpp, direct/sjis_to_euc.cpp) and read them back
// (direct/jiseuc_to_sjis.cpp).
//
// Each transform overwrites both bytes in place and has a precondition that
// the caller tests first; nothing is promised outside it.

// Precondition: first is a lead byte, second a valid trail.
void SjisPairToJis(uint8_t &first, uint8_t &second);
// Precondition: both bytes in 0x21-0x7E.
void JisPairToSjis(uint8_t &first, uint8_t &second);
// Precondition: first in 0xA1-0xDF (JIS X 0201 katakana). Sets first to the
// row byte and second to the cell byte of the full-width character; the
// earlier value of second plays no part. Sound marks 0xDE and 0xDF map to the
// full-width marks on their own: no voiced katakana is ever composed.
void HalfKanaToJis(uint8_t &first, uint8_t &second);

// ---- Cursors --------------------------------------------------------------

// Returns the byte at the cursor and steps past it, except at the
// terminator: there it returns 0 and stays, so a character cut off by the end
// reads 0 for every missing byte.
inline uint8_t NextByte(const uint8_t *&cursor)
{
    uint8_t b = *cursor;
    if (b != 0)
        ++cursor;
    return b;
}

// Stores one byte and steps on; writes no terminator. The converters size
// their buffers so that this never passes the end.
inline void PutByte(uint8_t *&cursor, uint8_t value) { *cursor++ = value; }

// ---- Converters -----------------------------------------------------------

// Shift_JIS to EUC-JP. Capacity L + 1024 bytes for an input of L bytes, or
// L + K + U + 1 when that is more (K half-width katakana, each of which
// becomes a two-byte character, and U user-defined codes 0xF540-0xF9FC,
// which become three bytes). The output is exactly L + K + U bytes.
// Returned buffer is malloc'd and zero-filled; caller must free.
uint8_t *SjisToEuc(const uint8_t *text);

// Shift_JIS to JIS, kanji runs opened with ESC $ kin and closed with
// ESC ( kout ('@' or 'B', and 'B', 'H' or 'J'). Capacity 2L + 1024
// bytes, or the exact output length plus one when that is more: a text
// alternating single bytes and half-width katakana needs up to 4.5 bytes
// per input byte.
// Returned buffer is malloc'd and zero-filled; caller must free.
uint8_t *SjisToJis(const uint8_t *text, uint8_t kin, uint8_t kout);

// JIS, EUC-JP or a mixture of both to Shift_JIS. Capacity L + 1024 bytes;
// the output is never longer than the input.
// Returned buffer is malloc'd and zero-filled; caller must free.
uint8_t *JisEucToSjis(const uint8_t *text);

// 0 when the text holds a JIS kanji-in escape (ESC $ @ or ESC $ B), 1 when it
// holds neither. ESC K is not counted.
int LacksJisKanjiIn(const uint8_t *text);
