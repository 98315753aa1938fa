// The lookup tables of the fast paths, built once at compile time in
// tables.cpp from the formulas of pairs.h, so that a pair converts with two
// lookups and an addition instead of chains of comparisons. Not part of the
// engine's interface.
#pragma once

#include <cstdint>
#include <cstring>

namespace convert_detail {

// An entry of PAIR_INVALID marks a byte outside the transform's
// precondition: the sum of two entries exceeds 0xFFFF exactly when either
// byte is outside, so one comparison tests both.
const uint32_t PAIR_INVALID = 0x10000;

// Stores the pair row | cell << 8 (or lead | trail << 8) as its two bytes,
// the first byte first.
inline void PutPair(uint8_t *&out, uint32_t pair)
{
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    uint16_t bytes = static_cast<uint16_t>(pair);  // one store, low byte first
    std::memcpy(out, &bytes, 2);
#else
    out[0] = static_cast<uint8_t>(pair);
    out[1] = static_cast<uint8_t>(pair >> 8);
#endif
    out += 2;
}

// rows[s1]: the row byte of the odd row of lead s1 (none for 0xF0-0xFC). cells[s2]: the cell byte
// of trail s2 shifted up by 8, plus 1 when s2 stands in the even row.
// rows[s1] + cells[s2] is then row | cell << 8. halfKana[b]: HalfKanaToJis's
// row | cell << 8 for a half-width katakana byte b.
struct SjisPairTables {
    uint32_t rows[256];
    uint32_t cells[256];
    uint32_t halfKana[256];
};
extern const SjisPairTables sjisPairs;

// firsts[mode][b]: for the first byte b of a pair in the JIS/EUC reader's
// mode (0 single-byte, 1 kanji), the Shift_JIS lead, valid for EUC-JP first
// bytes in both modes and for JIS first bytes in kanji mode only; and which
// of the four quarters of trails to look the second byte up in: the first
// byte's set (JIS or EUC-JP, which the second byte must share) and its row's
// parity, which decides the trail. trails[quarter + t] is the trail of
// second byte t shifted up by 8, so lead + trail is lead | trail << 8.
struct JisFirstByte {
    uint32_t lead;
    uint32_t quarter;
};
struct JisPairTables {
    JisFirstByte firsts[2][256];
    uint32_t trails[4 * 256];
};
extern const JisPairTables jisPairs;

// Every byte value repeated across 64 bytes, in memory, for the blocks.
// Left to itself the compiler builds each such constant in registers from an
// immediate, three instructions at every use inside a loop that has no
// register left to keep them in; from memory they cost nothing, folded into
// the instruction that uses them.
struct SplatTable {
    alignas(64) uint8_t bytes[256][64];
};
extern const SplatTable splats;

// The full-width pair of each half-width katakana 0xA1-0xDF, by byte - 0xA1:
// the row bytes and the cell bytes as two 64-byte lanes' tables, for the
// 64-byte blocks to look up lane by lane.
struct KanaLanes {
    alignas(64) uint8_t rows[64];
    alignas(64) uint8_t cells[64];
};
extern const KanaLanes kanaLanes;

}  // namespace convert_detail
