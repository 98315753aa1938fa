// The codes that lie beyond JIS X 0208's arithmetic, for the converters
// between Shift_JIS, JIS and EUC-JP: the IBM extensions and JIS X 0212 as
// the peers write and read them. Their data are the generated tables of
// utf8/charmaps.cpp. Not part of the engine's interface.
#pragma once

#include <cstdint>

namespace convert_detail {

// Whether lead and trail (a valid pair) are one of the 388 IBM extension
// codes 0xFA40-0xFC4B.
inline bool IsIbmCode(uint8_t lead, uint8_t trail) { return lead >= 0xFA && (lead < 0xFC || trail <= 0x4B); }

// The JIS X 0208 pair (row << 8 | cell) that Windows' code pages 50220 and
// 51932 and nkf write for an IBM code: that of the code Windows writes for
// its character in rows 1-84 (the row-2 and row-13 signs and numerals),
// else of its NEC-selected copy in rows 89-92. Precondition: IsIbmCode.
uint32_t IbmCodeToJis(uint8_t lead, uint8_t trail);

// The code page 932 code (a byte, or lead << 8 | trail) of a JIS X 0212
// pair (both bytes 0x21-0x7E) as eucJP-ms reads it, its IBM rows
// 0x73-0x74 and user-defined rows 0x75-0x7E included; 0 where Windows has
// none.
uint32_t Jis0212ToCp932(uint8_t row, uint8_t cell);

}  // namespace convert_detail
