// The pair transforms, the half-width katakana table and the two cursors.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "check.h"
#include "convert.h"

using convert_test::halfKanaTable;

namespace {

// Holds one row of the tables that check SjisPairToJis and JisPairToSjis: two bytes in, the two
// expected out, and a name for the failure trace. The tables pin chosen boundaries by hand; the
// loops after them cover whole domains, first by counting cells and then by sending each pair
// through both transforms. The half-width katakana and the cursors NextByte and PutByte are
// checked separately, the cursors on small arrays whose spare bytes reveal a step too far.
struct PairCase {
    const char *name;
    uint8_t in1, in2;
    uint8_t out1, out2;
};

// Both bytes go into one string so that a failed comparison shows the whole pair in hex. The
// parameters are unsigned because a uint8_t would print as a character in a gtest message.
std::string PairHex(unsigned a, unsigned b)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02X %02X", a, b);
    return text;
}

// Lead and trail in, row and cell out.
const PairCase sjisPairCases[] = {
    {"first cell of the first row", 0x81, 0x40, 0x21, 0x21},
    {"last trail before 0x7F", 0x81, 0x7E, 0x21, 0x5F},
    {"first trail after 0x7F, still in the odd row", 0x81, 0x80, 0x21, 0x60},
    {"last cell of the odd row", 0x81, 0x9E, 0x21, 0x7E},
    {"first cell of the even row", 0x81, 0x9F, 0x22, 0x21},
    {"last cell of the even row", 0x81, 0xFC, 0x22, 0x7E},
    {"hiragana a", 0x82, 0xA0, 0x24, 0x22},
    {"a half-width katakana byte as a trail", 0x81, 0xB1, 0x22, 0x33},
    {"the first kanji of level 1", 0x88, 0x9F, 0x30, 0x21},
    {"kan", 0x8A, 0xBF, 0x34, 0x41},
    {"ji", 0x8E, 0x9A, 0x3B, 0x7A},
    {"last lead of the lower range, odd row", 0x9F, 0x40, 0x5D, 0x21},
    {"last lead of the lower range, end of the odd row", 0x9F, 0x9E, 0x5D, 0x7E},
    {"last lead of the lower range, even row", 0x9F, 0x9F, 0x5E, 0x21},
    {"last cell under the lower lead range", 0x9F, 0xFC, 0x5E, 0x7E},
    {"first cell under the upper lead range", 0xE0, 0x40, 0x5F, 0x21},
    {"trail 0x80 stays in the odd row under an upper lead", 0xE0, 0x80, 0x5F, 0x60},
    {"end of the odd row under an upper lead", 0xE0, 0x9E, 0x5F, 0x7E},
    {"even row begins at trail 0x9F under an upper lead", 0xE0, 0x9F, 0x60, 0x21},
    {"a kanji of level 2", 0xEA, 0xA4, 0x74, 0x26},
    {"first cell of the last lead inside JIS X 0208", 0xEF, 0x40, 0x7D, 0x21},
    {"last cell of the last row", 0xEF, 0xFC, 0x7E, 0x7E},
    {"a lead beyond JIS X 0208 gives a row byte above 0x7E", 0xF0, 0x40, 0x7F, 0x21},
    {"even row of the first lead beyond JIS X 0208", 0xF0, 0x9F, 0x80, 0x21},
    {"the highest lead, odd row", 0xFC, 0x40, 0x97, 0x21},
    {"the highest lead and trail", 0xFC, 0xFC, 0x98, 0x7E},
};

// ConversionCase and cell in, lead and trail out.
const PairCase jisPairCases[] = {
    {"first cell", 0x21, 0x21, 0x81, 0x40},
    {"last odd-row cell below 0x60", 0x21, 0x5F, 0x81, 0x7E},
    {"the trail skips 0x7F", 0x21, 0x60, 0x81, 0x80},
    {"last cell of an odd row", 0x21, 0x7E, 0x81, 0x9E},
    {"first cell of an even row", 0x22, 0x21, 0x81, 0x9F},
    {"last cell of an even row", 0x22, 0x7E, 0x81, 0xFC},
    {"hiragana a", 0x24, 0x22, 0x82, 0xA0},
    {"the first kanji of level 1", 0x30, 0x21, 0x88, 0x9F},
    {"last cell of an even row of a lower lead", 0x30, 0x7E, 0x88, 0xFC},
    {"odd row of the last lower lead", 0x5D, 0x21, 0x9F, 0x40},
    {"even row of the last lower lead", 0x5E, 0x21, 0x9F, 0x9F},
    {"last row under the lower lead range", 0x5E, 0x7E, 0x9F, 0xFC},
    {"first row under the upper lead range", 0x5F, 0x21, 0xE0, 0x40},
    {"odd row of an upper lead", 0x5F, 0x60, 0xE0, 0x80},
    {"even row of an upper lead", 0x60, 0x21, 0xE0, 0x9F},
    {"a kanji of level 2", 0x74, 0x26, 0xEA, 0xA4},
    {"odd row of the last lead", 0x7D, 0x21, 0xEF, 0x40},
    {"even row of the last lead", 0x7E, 0x21, 0xEF, 0x9F},
    {"the last row and cell", 0x7E, 0x7E, 0xEF, 0xFC},
};

// The transforms overwrite their arguments, so each row is copied into first and second, and the
// table still holds the input for the message. EXPECT rather than ASSERT lets the remaining rows
// run after a failure.
void CheckPairCases(void (*transform)(uint8_t &, uint8_t &), const PairCase *cases, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const PairCase &c = cases[i];
        SCOPED_TRACE(c.name);
        uint8_t first = c.in1;
        uint8_t second = c.in2;
        transform(first, second);
        EXPECT_EQ(PairHex(first, second), PairHex(c.out1, c.out2)) << "from " << PairHex(c.in1, c.in2);
    }
}

TEST(SjisPairToJis, Table)
{
    CheckPairCases(SjisPairToJis, sjisPairCases, sizeof sjisPairCases / sizeof sjisPairCases[0]);
}

TEST(JisPairToSjis, Table)
{
    CheckPairCases(JisPairToSjis, jisPairCases, sizeof jisPairCases / sizeof jisPairCases[0]);
}

// The domain of SjisPairToJis in order: leads 0x81-0x9F then 0xE0-0xFC,
// trails 0x40-0x7E then 0x80-0xFC.
bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// The gap at 0x7F leaves 63 trails below it and 125 above, which makes the 188 characters per lead
// counted on below.
bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Shift_JIS lays the 94 x 94 set out in JIS order: the k-th double-byte
// character (188 per lead) is cell k % 94 of row k / 94. Counting through the
// whole domain, leads 0xF0-0xFC included, pins every result without the
// arithmetic under test.
TEST(SjisPairToJis, WalksTheRowsInOrder)
{
    // k counts valid pairs only, so it must advance once per pair converted and stay put for
    // skipped leads and trails.
    unsigned k = 0;
    for (unsigned s1 = 0x81; s1 <= 0xFC; ++s1) {
        if (!IsLead(s1))
            continue;
        for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (!IsTrail(s2))
                continue;
            uint8_t row = static_cast<uint8_t>(s1);
            uint8_t cell = static_cast<uint8_t>(s2);
            SjisPairToJis(row, cell);
            // For example, 0x81 0x9F comes after 63 trails up to 0x7E and 31 from 0x80 to 0x9E, so
            // k is 94 and the expected pair is row 0x22, cell 0x21. The last pair, k = 11279,
            // gives 0x98 0x7E. ASSERT stops at the first mismatch instead of reporting thousands.
            ASSERT_EQ(PairHex(row, cell), PairHex(0x21 + k / 94, 0x21 + k % 94)) << "from " << PairHex(s1, s2);
            ++k;
        }
    }
    // Guards the loops themselves: if IsLead or IsTrail let through too few or too many bytes, the
    // count would differ from 11280.
    EXPECT_EQ(k, 60u * 188u);  // 31 + 29 leads
}

TEST(SjisPairToJis, JisPairToSjisUndoesItOverTheWholeDomain)
{
    // Leads 0xF0-0xFC are included, so JisPairToSjis also gets row bytes 0x7F-0x98 here, which its
    // own table stops short of. 0xF0 0x40, for instance, becomes 0x7F 0x21 and must return as 0xF0
    // 0x40.
    for (unsigned s1 = 0x81; s1 <= 0xFC; ++s1) {
        if (!IsLead(s1))
            continue;
        for (unsigned s2 = 0x40; s2 <= 0xFC; ++s2) {
            if (!IsTrail(s2))
                continue;
            uint8_t first = static_cast<uint8_t>(s1);
            uint8_t second = static_cast<uint8_t>(s2);
            SjisPairToJis(first, second);
            JisPairToSjis(first, second);
            ASSERT_EQ(PairHex(first, second), PairHex(s1, s2));
        }
    }
}

TEST(JisPairToSjis, SjisPairToJisUndoesItForAll94x94)
{
    // The opposite order of the test above, limited to the 94 rows and 94 cells that JIS bytes
    // 0x21-0x7E can name.
    for (unsigned j1 = 0x21; j1 <= 0x7E; ++j1) {
        for (unsigned j2 = 0x21; j2 <= 0x7E; ++j2) {
            uint8_t first = static_cast<uint8_t>(j1);
            uint8_t second = static_cast<uint8_t>(j2);
            JisPairToSjis(first, second);
            // The intermediate pair is checked before it is converted back, since two transforms
            // could undo each other and still pass through bytes that are not Shift_JIS. Two rows
            // share a lead, so 94 rows need 47 leads: 31 in the lower range and 16 in the upper,
            // ending at 0xEF.
            ASSERT_TRUE((first >= 0x81 && first <= 0x9F) || (first >= 0xE0 && first <= 0xEF))
                << PairHex(j1, j2) << " gave lead " << PairHex(first, second);
            ASSERT_TRUE(IsTrail(second)) << PairHex(j1, j2) << " gave trail " << PairHex(first, second);
            SjisPairToJis(first, second);
            ASSERT_EQ(PairHex(first, second), PairHex(j1, j2));
        }
    }
}

// Whatever the second byte held before, it comes back as the cell byte: the
// converters pass an uninitialised byte there.
TEST(HalfKanaToJis, AllSixtyThreeWriteBothBytes)
{
    // First a guard on the hand-written table: no line skipped or doubled.
    for (unsigned i = 0; i < 63; ++i)
        ASSERT_EQ(halfKanaTable[i].half, 0xA1 + i);

    // Values for the stale second byte: both extremes, the ends of the cell range (0x21, 0x7E),
    // the ends of the half-width range (0xA1, 0xDF) and others between. A result that depended on
    // the old byte would differ for some of them.
    const uint8_t earlier[] = {0x00, 0x21, 0x2C, 0x7E, 0x80, 0xA1, 0xDF, 0xFF};
    for (const auto &entry : halfKanaTable) {
        for (uint8_t before : earlier) {
            uint8_t first = entry.half;
            uint8_t second = before;
            HalfKanaToJis(first, second);
            EXPECT_EQ(PairHex(first, second), PairHex(entry.row, entry.cell))
                << "half-width " << PairHex(entry.half, before);
        }
    }
}

// The cursors.

TEST(NextByte, StaysOnTheTerminatorOfAnEmptyText)
{
    // The 0x41 lies beyond the terminator, so a cursor that stepped over the zero would return it
    // on the next call.
    const uint8_t text[] = {0x00, 0x41};
    const uint8_t *cursor = text;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(NextByte(cursor), 0);
        EXPECT_EQ(cursor, text);
    }
}

TEST(NextByte, ReadsEachByteThenRestsOnTheTerminator)
{
    // The byte after the terminator is there to be not read.
    const uint8_t text[] = {0x41, 0xFF, 0x00, 0x42};
    const uint8_t *cursor = text;
    EXPECT_EQ(NextByte(cursor), 0x41);
    EXPECT_EQ(cursor, text + 1);
    // 0xFF must come back as an ordinary byte, neither taken for an end marker nor sign-extended
    // to -1.
    EXPECT_EQ(NextByte(cursor), 0xFF);
    EXPECT_EQ(cursor, text + 2);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(NextByte(cursor), 0);
        EXPECT_EQ(cursor, text + 2);
    }
}

TEST(PutByte, StoresOneByteAndNoTerminator)
{
    // The 0xEE filler differs from both stored bytes and from zero, so a terminator written after
    // them would show up in buffer[2].
    uint8_t buffer[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint8_t *cursor = buffer;
    PutByte(cursor, 0x8A);
    PutByte(cursor, 0xBF);
    EXPECT_EQ(cursor, buffer + 2);
    EXPECT_EQ(buffer[0], 0x8A);
    EXPECT_EQ(buffer[1], 0xBF);
    EXPECT_EQ(buffer[2], 0xEE);
    EXPECT_EQ(buffer[3], 0xEE);
}

}  // namespace
