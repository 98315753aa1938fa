// Pair arithmetic between Shift_JIS and JIS X 0208, and the JIS X 0201
// katakana table. The formulas are those written out in convert.h.
#include "convert.h"
#include "blocks.h"
#include "blocks512.h"
#include "runs.h"

namespace {

// The formulas once, as constexpr, so that the transforms below and the
// tables that the converters' fast paths use cannot disagree.
constexpr unsigned SjisRow(unsigned s1, unsigned s2)
{
    unsigned row = 2 * s1 - (s1 <= 0x9F ? 0xE0u : 0x160u);
    if (s2 < 0x9F)
        row -= 1;  // trails 0x40-0x9E are the odd row of the lead's two
    return row;
}

constexpr unsigned SjisCell(unsigned s2)
{
    if (s2 < 0x7F)
        return s2 - 0x1F;
    if (s2 < 0x9F)
        return s2 - 0x20;  // 0x7F is no trail, so the odd row skips it
    return s2 - 0x7E;
}

constexpr unsigned SjisTrail(unsigned j1, unsigned j2)
{
    if (j1 & 1)
        return j2 + (j2 < 0x60 ? 0x1Fu : 0x20u);
    return j2 + 0x7E;
}

// The sum exceeds 0xFF for every row: halve it before cutting to a byte.
constexpr unsigned SjisLead(unsigned j1)
{
    return (j1 + (j1 < 0x5F ? 0xE1u : 0x161u)) / 2;
}

}  // namespace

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

namespace {

// JIS X 0208 pairs of the full-width forms of 0xA1-0xDF, row byte first.
// Punctuation and sound marks are in row 1, the katakana in row 5.
constexpr uint8_t halfKanaPairs[63][2] = {
    {0x21, 0x23}, {0x21, 0x56}, {0x21, 0x57}, {0x21, 0x22},  // A1-A4 。「」、
    {0x21, 0x26}, {0x25, 0x72}, {0x25, 0x21}, {0x25, 0x23},  // A5-A8 ・ヲァィ
    {0x25, 0x25}, {0x25, 0x27}, {0x25, 0x29}, {0x25, 0x63},  // A9-AC ゥェォャ
    {0x25, 0x65}, {0x25, 0x67}, {0x25, 0x43}, {0x21, 0x3C},  // AD-B0 ュョッー
    {0x25, 0x22}, {0x25, 0x24}, {0x25, 0x26}, {0x25, 0x28},  // B1-B4 アイウエ
    {0x25, 0x2A}, {0x25, 0x2B}, {0x25, 0x2D}, {0x25, 0x2F},  // B5-B8 オカキク
    {0x25, 0x31}, {0x25, 0x33}, {0x25, 0x35}, {0x25, 0x37},  // B9-BC ケコサシ
    {0x25, 0x39}, {0x25, 0x3B}, {0x25, 0x3D}, {0x25, 0x3F},  // BD-C0 スセソタ
    {0x25, 0x41}, {0x25, 0x44}, {0x25, 0x46}, {0x25, 0x48},  // C1-C4 チツテト
    {0x25, 0x4A}, {0x25, 0x4B}, {0x25, 0x4C}, {0x25, 0x4D},  // C5-C8 ナニヌネ
    {0x25, 0x4E}, {0x25, 0x4F}, {0x25, 0x52}, {0x25, 0x55},  // C9-CC ノハヒフ
    {0x25, 0x58}, {0x25, 0x5B}, {0x25, 0x5E}, {0x25, 0x5F},  // CD-D0 ヘホマミ
    {0x25, 0x60}, {0x25, 0x61}, {0x25, 0x62}, {0x25, 0x64},  // D1-D4 ムメモヤ
    {0x25, 0x66}, {0x25, 0x68}, {0x25, 0x69}, {0x25, 0x6A},  // D5-D8 ユヨラリ
    {0x25, 0x6B}, {0x25, 0x6C}, {0x25, 0x6D}, {0x25, 0x6F},  // D9-DC ルレロワ
    {0x25, 0x73}, {0x21, 0x2B}, {0x21, 0x2C},                // DD-DF ン゛゜
};

}  // namespace

void HalfKanaToJis(uint8_t &first, uint8_t &second)
{
    const uint8_t *pair = halfKanaPairs[first - 0xA1];
    first = pair[0];
    second = pair[1];
}

// ---- Tables for the converters' runs of pairs -----------------------------
//
// Each entry is worked out by the functions above; see text.h for the
// layout. The row of a Shift_JIS character is split into the lead's odd row
// and one more for trails 0x9F-0xFC, which is what makes it a sum.

using convert_detail::IsSjisLead;
using convert_detail::IsSjisTrail;
using convert_detail::JisPairTables;
using convert_detail::PAIR_INVALID;
using convert_detail::SjisPairTables;

namespace {

constexpr SjisPairTables MakeSjisPairTables()
{
    SjisPairTables t = {};
    for (unsigned b = 0; b < 256; ++b) {
        t.rows[b] = IsSjisLead(static_cast<uint8_t>(b)) ? SjisRow(b, 0x40) : PAIR_INVALID;
        t.cells[b] = IsSjisTrail(static_cast<uint8_t>(b))
                         ? (SjisCell(b) << 8) + (SjisRow(0x81, b) - SjisRow(0x81, 0x40))
                         : PAIR_INVALID;
        t.halfKana[b] = b >= 0xA1 && b <= 0xDF
                            ? static_cast<unsigned>(halfKanaPairs[b - 0xA1][0] | halfKanaPairs[b - 0xA1][1] << 8)
                            : PAIR_INVALID;
    }
    return t;
}

constexpr bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }
constexpr bool IsEucByte(unsigned b) { return b >= 0xA1 && b <= 0xFE; }

constexpr JisPairTables MakeJisPairTables()
{
    JisPairTables t = {};
    for (unsigned b = 0; b < 256; ++b) {
        unsigned row = (b >= 0x80 ? 2u : 0u) + (b & 1);  // set and parity
        unsigned lead = SjisLead(b & 0x7F);
        t.firsts[0][b] = {IsEucByte(b) ? lead : PAIR_INVALID, row * 256};
        t.firsts[1][b] = {IsEucByte(b) || IsJisByte(b) ? lead : PAIR_INVALID, row * 256};
    }
    for (unsigned row = 0; row < 4; ++row) {
        bool euc = row >= 2;
        for (unsigned b = 0; b < 256; ++b) {
            bool valid = euc ? IsEucByte(b) : IsJisByte(b);
            t.trails[row * 256 + b] = valid ? SjisTrail(row & 1, b & 0x7F) << 8 : PAIR_INVALID;
        }
    }
    return t;
}

}  // namespace

namespace convert_detail {

constexpr SjisPairTables sjisPairs = MakeSjisPairTables();
constexpr JisPairTables jisPairs = MakeJisPairTables();

}  // namespace convert_detail

// ---- Whether the converters take blocks -----------------------------------

namespace convert_detail {

int blocksAllowed = 2;

#if CONVERT_BLOCKS
namespace {

constexpr SplatTable MakeSplats()
{
    SplatTable t = {};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned i = 0; i < 64; ++i)
            t.bytes[b][i] = static_cast<uint8_t>(b);
    return t;
}

}  // namespace

constexpr SplatTable splats = MakeSplats();

#if CONVERT_BLOCKS512
namespace {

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

constexpr KanaLanes kanaLanes = MakeKanaLanes();
#endif
#endif

int BlockLevel()
{
#if CONVERT_BLOCKS
    static const int level = CONVERT_BLOCKS512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                     __builtin_cpu_supports("avx512vbmi") &&
                                     __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2")
                                 ? 2
                             : __builtin_cpu_supports("avx2") ? 1
                                                              : 0;
    return level < blocksAllowed ? level : blocksAllowed;
#else
    return 0;
#endif
}

}  // namespace convert_detail
