// The byte classes that every converter reads by, and the control bytes of
// 7-bit JIS, once for both families. Not part of the engine's interface.
#pragma once

#include <cstdint>

namespace convert_detail {

// Shift_JIS, by the byte that starts a character and the one that follows
// a lead. Code page 932's leads run to 0xFC; which of them a converter
// takes as JIS X 0208 (below 0xF0) is its own business.
constexpr bool IsSjisLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
constexpr bool IsSjisTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
constexpr bool IsHalfKana(unsigned b) { return b >= 0xA1 && b <= 0xDF; }

// A byte of a JIS X 0208 pair as 7-bit JIS writes it, and as EUC-JP does.
constexpr bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }
constexpr bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

// ESC starts every escape sequence; SO and SI are ISO-2022-JP's shifts,
// which no converter here writes and the routes through UTF-8 refuse to
// pass on as text.
const uint8_t ESC = 0x1B;
const uint8_t SO = 0x0E;
const uint8_t SI = 0x0F;

}  // namespace convert_detail
