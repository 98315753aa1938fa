// The mapping tables between the Japanese encodings and Unicode, and the
// lookups that the converters to and from UTF-8 share. Not part of the
// engine's interface: unicode.h is.
//
// Two tables, both generated from glibc's charmaps by tools/mkcharmap.py
// (convert/utf8/tables/*.inc):
//   - code page 932 as Windows reads and writes it, for Shift_JIS;
//   - glibc's EUC-JP (JIS X 0208, JIS X 0212, half-width katakana), for
//     EUC-JP and ISO-2022-JP.
// Where one table has no character, the other one's is used through the
// pair arithmetic of convert.h: a JIS X 0208 pair that glibc leaves empty
// (NEC row 13, the NEC-selected rows 89-92) reads as the Shift_JIS pair it
// corresponds to, and a character that code page 932 lacks (U+301C WAVE DASH
// and its five companions) is written at its JIS X 0208 pair. So 〜 goes to
// 0x81 0x60 from either Unicode form, and the Shift_JIS, EUC-JP and JIS that
// the other converters make of each other read back as the same characters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert.h"
#include "shared/bytes.h"

namespace convert_detail {

extern const uint16_t CP932_PAIRS[60 * 192];
extern const uint16_t CP932_SINGLES[128];
extern const uint16_t CP932_IBM_EQUIVALENTS[0xFC4B - 0xFA40 + 1];
extern const uint8_t CP932_PAGE[256];
extern const uint16_t CP932_CELLS[][256];
extern const uint16_t JIS0208_CELLS[94 * 94];
extern const uint16_t JIS0212_CELLS[94 * 94];
extern const uint16_t JIS0212_CP932[94 * 94];
extern const uint8_t EUCJP_PAGE[256];
extern const uint16_t EUCJP_CELLS[][256];

// What a bad sequence is, for the --strict message.
enum {
    NO_CHARACTER = 0xFFFFFFFF,  // a decoder's step that read a bad sequence
    NO_OUTPUT = 0xFFFFFFFE,     // a step that read an escape: nothing to write
};

// The character of a Shift_JIS pair (lead and trail valid), 0 for none.
inline uint32_t Cp932Pair(uint8_t lead, uint8_t trail)
{
    unsigned row = lead <= 0x9F ? lead - 0x81u : lead - 0xE0u + 31;
    return CP932_PAIRS[row * 192 + (trail - 0x40u)];
}

// The character of a JIS X 0208 pair (both bytes 0x21-0x7E), 0 for none:
// glibc's, else code page 932's for the Shift_JIS pair at the same place.
inline uint32_t Jis0208Pair(uint8_t row, uint8_t cell)
{
    uint32_t u = JIS0208_CELLS[(row - 0x21u) * 94 + (cell - 0x21u)];
    if (u != 0)
        return u;
    JisPairToSjis(row, cell);
    return Cp932Pair(row, cell);
}

inline uint32_t Jis0212Pair(uint8_t row, uint8_t cell) { return JIS0212_CELLS[(row - 0x21u) * 94 + (cell - 0x21u)]; }

// The code page 932 code for u: a byte (< 0x100) or lead << 8 | trail; 0
// when Windows has none. U+301C and its companions, which Windows does not
// write, take the code of their JIS X 0208 pair.
// Also U+2014 (as U+2015), and the yen sign and the overline at 0x5C and
// 0x7E, their place in JIS X 0201.
uint32_t UnicodeToSjis(uint32_t u);

// U+2014 EM DASH for U+2015: Windows reads 0x815C as U+2015, glibc and the
// other tables of JIS X 0208 as U+2014, so both are written there, as the
// six wave-dash pairs are.
inline uint32_t DashTwin(uint32_t u) { return u == 0x2014 ? 0x2015 : u; }

// The Shift_JIS code 0xF040-0xF9FC of a character of the user-defined area
// (U+E000-U+E757), 0 for any other.
uint32_t UnicodeToUserDefined(uint32_t u);

inline uint32_t UnicodeToCp932(uint32_t u) { return u < 0x10000 ? CP932_CELLS[CP932_PAGE[u >> 8]][u & 0xFF] : 0; }

// glibc's EUC-JP code for u, coded as in EUCJP_CELLS (a JIS X 0208 pair with
// both high bits set, a JIS X 0212 pair with neither, 0x8E00 | b for
// half-width katakana); 0 for none.
inline uint32_t UnicodeToEucJp(uint32_t u) { return u < 0x10000 ? EUCJP_CELLS[EUCJP_PAGE[u >> 8]][u & 0xFF] : 0; }

// Whether such a code is a JIS X 0208 pair (0xA1A1-0xFEFE); the katakana
// 0x8EA1-0x8EDF have both high bits too.
inline bool IsEucPair(uint32_t code) { return code >= 0xA1A1; }

// The JIS X 0208 pair (row << 8 | cell, no high bits) for u: glibc's, else
// that of the Shift_JIS code Windows writes for u where it lies in rows
// 1-94, or of its NEC-selected copy (rows 89-92) for the IBM rows; 0 for
// none. Half-width katakana have none here.
uint32_t UnicodeToJis0208(uint32_t u);

// Writes u (no surrogate, at most U+10FFFF) as UTF-8; returns the cursor
// past it.
inline uint8_t *PutUtf8(uint8_t *out, uint32_t u)
{
    if (u < 0x80) {
        out[0] = static_cast<uint8_t>(u);
        return out + 1;
    }
    if (u < 0x800) {
        out[0] = static_cast<uint8_t>(0xC0 | (u >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        return out + 2;
    }
    if (u < 0x10000) {
        out[0] = static_cast<uint8_t>(0xE0 | (u >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (u & 0x3F));
        return out + 3;
    }
    out[0] = static_cast<uint8_t>(0xF0 | (u >> 18));
    out[1] = static_cast<uint8_t>(0x80 | ((u >> 12) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | ((u >> 6) & 0x3F));
    out[3] = static_cast<uint8_t>(0x80 | (u & 0x3F));
    return out + 4;
}

}  // namespace convert_detail
