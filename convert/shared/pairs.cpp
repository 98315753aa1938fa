// Pair arithmetic between Shift_JIS and JIS X 0208, and the JIS X 0201
// katakana table: the transforms of convert.h on the formulas of pairs.h.
#include "convert.h"
#include "shared/pairs.h"

using namespace convert_detail;

void SjisPairToJis(uint8_t &first, uint8_t &second)
{
    unsigned s1 = first;
    unsigned s2 = second;
    first = static_cast<uint8_t>(SjisRow(s1, s2));
    second = static_cast<uint8_t>(SjisCell(s2));
}

void JisPairToSjis(uint8_t &first, uint8_t &second)
{
    unsigned j1 = first;
    unsigned j2 = second;
    first = static_cast<uint8_t>(SjisLead(j1));
    second = static_cast<uint8_t>(SjisTrail(j1, j2));
}

void HalfKanaToJis(uint8_t &first, uint8_t &second)
{
    const uint8_t *pair = halfKanaPairs[first - 0xA1];
    first = pair[0];
    second = pair[1];
}
