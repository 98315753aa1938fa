// The fast paths' tables (tables.h), each entry worked out by the formulas
// of pairs.h. The row of a Shift_JIS character is split into the lead's odd
// row and one more for trails 0x9F-0xFC, which is what makes it a sum.
#include "shared/tables.h"

#include "shared/chunks.h"
#include "shared/pairs.h"

namespace convert_detail {

namespace {

constexpr SjisPairTables MakeSjisPairTables()
{
    SjisPairTables t = {};
    for (unsigned b = 0; b < 256; ++b) {
        // Leads 0xF0-0xFC lie past row 94, where each direction has rules
        // of its own: the plain step's.
        t.rows[b] = IsSjisLead(b) && b < 0xF0 ? SjisRow(b, 0x40) : PAIR_INVALID;
        t.cells[b] = IsSjisTrail(b) ? (SjisCell(b) << 8) + (SjisRow(0x81, b) - SjisRow(0x81, 0x40)) : PAIR_INVALID;
        t.halfKana[b] = IsHalfKana(b)
                            ? static_cast<unsigned>(halfKanaPairs[b - 0xA1][0] | halfKanaPairs[b - 0xA1][1] << 8)
                            : PAIR_INVALID;
    }
    return t;
}

constexpr JisPairTables MakeJisPairTables()
{
    JisPairTables t = {};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned quarter = (b >= 0x80 ? 2u : 0u) + (b & 1);  // set and parity
        unsigned lead = SjisLead(b & 0x7F);
        // EUC-JP's rows 85-94 (0xF5-0xFE) are the plain step's: the
        // user-defined area, and the NEC-selected rows between.
        bool euc = IsEucByte(b) && b < 0xF5;
        t.firsts[0][b] = {euc ? lead : PAIR_INVALID, quarter * 256};
        t.firsts[1][b] = {euc || IsJisByte(b) ? lead : PAIR_INVALID, quarter * 256};
    }
    for (unsigned quarter = 0; quarter < 4; ++quarter) {
        bool euc = quarter >= 2;
        for (unsigned b = 0; b < 256; ++b) {
            bool valid = euc ? IsEucByte(b) : IsJisByte(b);
            t.trails[quarter * 256 + b] = valid ? SjisTrail(quarter & 1, b & 0x7F) << 8 : PAIR_INVALID;
        }
    }
    return t;
}

constexpr SplatTable MakeSplats()
{
    SplatTable t = {};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 64; ++i)
            t.bytes[b][i] = static_cast<uint8_t>(b);
    return t;
}

constexpr KanaLanes MakeKanaLanes()
{
    KanaLanes t = {};
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
        t.rows[b - 0xA1] = halfKanaPairs[b - 0xA1][0];
        t.cells[b - 0xA1] = halfKanaPairs[b - 0xA1][1];
    }
    return t;
}

}  // namespace

constexpr SjisPairTables sjisPairs = MakeSjisPairTables();
constexpr JisPairTables jisPairs = MakeJisPairTables();
constexpr SplatTable splats = MakeSplats();
constexpr KanaLanes kanaLanes = MakeKanaLanes();

}  // namespace convert_detail
