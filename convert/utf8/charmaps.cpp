// The generated tables, and the lookups that join them.
#include "utf8/charmap.h"
#include "shared/extensions.h"

#include <cstring>

namespace convert_detail {

#include "utf8/tables/cp932.inc"
#include "utf8/tables/eucjp.inc"

uint32_t UnicodeToSjis(uint32_t u)
{
    // The yen sign and the overline at their place in JIS X 0201, as
    // Windows' best fit and glibc write them.
    if (u == 0xA5 || u == 0x203E)
        return u == 0xA5 ? 0x5C : 0x7E;
    u = DashTwin(u);
    uint32_t code = UnicodeToCp932(u);
    if (code != 0)
        return code;
    uint32_t euc = UnicodeToEucJp(u);
    if (!IsEucPair(euc))
        return 0;  // no JIS X 0208 pair: nothing in code page 932 either
    uint8_t first = static_cast<uint8_t>((euc >> 8) & 0x7F);
    uint8_t second = static_cast<uint8_t>(euc & 0x7F);
    JisPairToSjis(first, second);
    return static_cast<uint32_t>(first) << 8 | second;
}

uint32_t UnicodeToJis0208(uint32_t u)
{
    u = DashTwin(u);
    uint32_t euc = UnicodeToEucJp(u);
    if (IsEucPair(euc))
        return euc & 0x7F7F;
    uint32_t code = UnicodeToCp932(u);
    if (code >= 0xFA40 && code <= 0xFC4B)
        code = CP932_IBM_EQUIVALENTS[code - 0xFA40];
    // Leads 0xF0 and up lie past row 94: the user-defined area has no JIS
    // X 0208 pair.
    if (code < 0x100 || (code >> 8) >= 0xF0)
        return 0;
    uint8_t first = static_cast<uint8_t>(code >> 8);
    uint8_t second = static_cast<uint8_t>(code);
    SjisPairToJis(first, second);
    return static_cast<uint32_t>(first) << 8 | second;
}

uint32_t UnicodeToUserDefined(uint32_t u)
{
    uint32_t code = UnicodeToCp932(u);
    return code >= 0xF040 && code <= 0xF9FC ? code : 0;
}

uint32_t IbmCodeToJis(uint8_t lead, uint8_t trail)
{
    uint32_t code = CP932_IBM_EQUIVALENTS[(static_cast<unsigned>(lead) << 8 | trail) - 0xFA40u];
    uint8_t first = static_cast<uint8_t>(code >> 8);
    uint8_t second = static_cast<uint8_t>(code);
    SjisPairToJis(first, second);
    return static_cast<uint32_t>(first) << 8 | second;
}

uint32_t Jis0212ToCp932(uint8_t row, uint8_t cell) { return JIS0212_CP932[(row - 0x21u) * 94 + (cell - 0x21u)]; }

}  // namespace convert_detail
