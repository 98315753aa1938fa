// The reference converters (reference.h), a transcription of the algorithm
// with their own byte classes, so that they never judge the engine by the
// engine's own helpers.
#include "reference.h"

#include "convert.h"
#include "utf8/charmap.h"

namespace reference {

using namespace convert_detail;

namespace {

// 0x80, 0xA0 and 0xFD-0xFF are neither leads nor half-width katakana, so both Shift_JIS readers
// copy them as single bytes.
bool Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
// 0 fails this test as well, so a lead cut off by the end of the text takes the same branch as one
// with a bad trail.
bool Trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool HalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool JisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool EucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Reads a text as NextByte does: 0 at the end, and never past it.
struct Bytes {
    // Held by reference: the string must outlive the reader.
    const std::string &s;
    size_t i;
    // At the end i stays put, so a missing trail reads as 0 and the loop's next call reads 0
    // again.
    uint8_t Next() { return i < s.size() ? static_cast<uint8_t>(s[i++]) : 0; }
};

void Put(std::string &out, unsigned b) { out += static_cast<char>(b); }

// The JIS X 0208 pair of an IBM code 0xFA40-0xFC4B (its equivalent in the
// generated table, through the pair arithmetic), or 0 for another code.
unsigned IbmPair(uint8_t lead, uint8_t trail)
{
    unsigned code = static_cast<unsigned>(lead) << 8 | trail;
    if (code < 0xFA40 || code > 0xFC4B)
        return 0;
    // The table holds a Shift_JIS code, so row and cell are a lead and a trail until SjisPairToJis
    // rewrites them in place. 0xFA54 ends as 0x22 0x4C, which SjisToEuc writes as A2 CC.
    uint8_t row = static_cast<uint8_t>(CP932_IBM_EQUIVALENTS[code - 0xFA40] >> 8);
    uint8_t cell = static_cast<uint8_t>(CP932_IBM_EQUIVALENTS[code - 0xFA40]);
    SjisPairToJis(row, cell);
    return static_cast<unsigned>(row) << 8 | cell;
}

}  // namespace

std::string SjisToEuc(const std::string &text)
{
    std::string out;
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            // The IBM lookup comes before the arithmetic, which also accepts these leads but gives
            // other bytes. Trail is tested first because IbmPair checks only the range of the
            // whole code.
            unsigned ibm = Trail(t) ? IbmPair(b, t) : 0;
            if (ibm != 0) {
                Put(out, (ibm >> 8) | 0x80);
                Put(out, (ibm & 0xFF) | 0x80);
            } else if (Trail(t)) {
                // SjisPairToJis overwrites b with the row, and the choice of area below needs the
                // original lead.
                uint8_t lead = b;
                SjisPairToJis(b, t);
                // The arithmetic puts these leads past row byte 0x7E. F0 40 gives 0x7F 0x21, and
                // less 10 that is 0x75, written F5 A1. F5 40 gives 0x89, and less 20 that is 0x75
                // again, so 0x8F in front tells the two areas apart.
                if (lead >= 0xF0 && lead <= 0xF4) {
                    b = static_cast<uint8_t>(b - 10);
                } else if (lead >= 0xF5 && lead <= 0xF9) {
                    Put(out, 0x8F);
                    b = static_cast<uint8_t>(b - 20);
                }
                Put(out, b | 0x80);
                Put(out, t | 0x80);
            } else {
                // The bad trail is used up with its lead and not read again as the start of a
                // character: 81 0A 82 A0 gives 81 0A A4 A2.
                Put(out, b);
                if (t != 0)
                    Put(out, t);
            }
        } else if (HalfKana(b)) {
            uint8_t cell = 0;
            HalfKanaToJis(b, cell);
            Put(out, b | 0x80);
            Put(out, cell | 0x80);
        } else {
            Put(out, b);
        }
    }
    return out;
}

std::string SjisToJis(const std::string &text, uint8_t kin, uint8_t kout)
{
    std::string out;
    bool inRun = false;
    // Writes the escape only when no run is open, so neighbouring kanji and katakana share one
    // pair of escapes.
    auto open = [&]() {
        if (!inRun)
            out += std::string("\x1B\x24") + static_cast<char>(kin);
        inRun = true;
    };
    auto close = [&]() {
        if (inRun)
            out += std::string("\x1B\x28") + static_cast<char>(kout);
        inRun = false;
    };
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            unsigned ibm = Trail(t) ? IbmPair(b, t) : 0;
            if (ibm != 0) {
                open();
                Put(out, ibm >> 8);
                Put(out, ibm & 0xFF);
            } else if (Trail(t)) {
                open();
                // User-defined rows are not folded as in SjisToEuc: F0 40 is written 0x7F 0x21, a
                // row byte that JisEucToSjis accepts in kanji mode.
                SjisPairToJis(b, t);
                Put(out, b);
                Put(out, t);
            } else {
                // The run must end before bytes that are copied, or a reader would take them as
                // half of a pair.
                close();
                Put(out, b);
                if (t != 0)
                    Put(out, t);
            }
        } else if (HalfKana(b)) {
            uint8_t cell = 0;
            open();
            HalfKanaToJis(b, cell);
            Put(out, b);
            Put(out, cell);
        } else {
            close();
            Put(out, b);
        }
    }
    // A text that ends in a run still returns to single bytes; without an open run this adds
    // nothing.
    close();
    return out;
}

std::string JisEucToSjis(const std::string &text)
{
    std::string out;
    // At most one of the two flags is set; both clear means single bytes. Only escapes change
    // them, so a line break leaves the mode as it is.
    bool kanji = false;
    bool kana = false;
    // Two rows share a lead: the odd row takes trails 0x40-0x9E, stepping over 0x7F, and the even
    // row 0x9F-0xFC. Row 0x30, cell 0x21 gives (0x30 + 0xE1) / 2 = 0x88 and 0x9F. From row 0x5F
    // on, the larger offset skips leads 0xA0-0xDF.
    auto pair = [&](unsigned row, unsigned cell) {
        Put(out, (row + (row < 0x5F ? 0xE1 : 0x161)) / 2);
        Put(out, row & 1 ? cell + (cell < 0x60 ? 0x1F : 0x20) : cell + 0x7E);
    };
    auto copy = [&](uint8_t b, uint8_t t) {
        Put(out, b);
        if (t != 0)
            Put(out, t);
    };
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (b == 0x1B) {
            uint8_t x = in.Next();
            if (x == '$' || x == '(') {
                uint8_t y = in.Next();
                if (x == '$' && (y == '@' || y == 'B')) {
                    kanji = true;
                    kana = false;
                } else if (x == '(' && (y == 'B' || y == 'H' || y == 'J' || y == 'I')) {
                    kanji = false;
                    kana = y == 'I';
                } else {
                    // An unknown sequence is copied as read and leaves the mode alone.
                    Put(out, 0x1B);
                    Put(out, x);
                    if (y != 0)
                        Put(out, y);
                }
            } else if (x == 'K' || x == 'H') {
                kanji = x == 'K';
                kana = false;
            } else {
                Put(out, 0x1B);
                if (x != 0)
                    Put(out, x);
            }
            continue;
        }
        size_t after = in.i;
        // Row bytes 0x7F-0x92 are the user-defined area: 0x7F 0x21 gives F0 40, and 0x92 0x7E
        // gives F9 FC.
        if (kanji && (JisByte(b) || (b >= 0x7F && b <= 0x92))) {
            uint8_t t = in.Next();
            if (JisByte(t)) {
                pair(b, t);
                continue;
            }
            if (JisByte(b)) {
                copy(b, t);
                continue;
            }
            in.i = after;  // the byte after is read afresh
            // 0x8E and 0x8F without a valid cell go on to the single-shift branches below; the
            // others stand alone.
            if (b != 0x8E && b != 0x8F) {
                Put(out, b);
                continue;
            }
        }
        // Seven-bit half-width katakana: 0x31 becomes 0xB1.
        if (kana && b >= 0x21 && b <= 0x5F) {
            Put(out, b + 0x80);
        } else if (EucByte(b)) {
            uint8_t t = in.Next();
            if (!EucByte(t))
                copy(b, t);
            else if ((b >= 0xF5 && b <= 0xF8) || b >= 0xFD)
                pair((b & 0x7F) + 10, t & 0x7F);  // the user-defined area
            else
                pair(b & 0x7F, t & 0x7F);
        } else if (b == 0x8E) {
            uint8_t t = in.Next();
            if (t >= 0xA1 && t <= 0xDF) {
                Put(out, t);
            } else {
                Put(out, b);
                in.i = after;
            }
        } else if (b == 0x8F) {
            uint8_t r = in.Next();
            uint8_t c = EucByte(r) ? in.Next() : 0;
            if (EucByte(r) && EucByte(c)) {
                // 94 cells to a row, counted from A1 A1 at index 0 to FE FE at 8835. An entry of 0
                // means no character and gives a question mark; one up to 0xFF is written as a
                // single byte.
                unsigned code = JIS0212_CP932[((r & 0x7F) - 0x21) * 94 + ((c & 0x7F) - 0x21)];
                if (code == 0)
                    Put(out, '?');
                if (code > 0xFF)
                    Put(out, code >> 8);
                if (code != 0)
                    Put(out, code & 0xFF);
            } else {
                Put(out, b);
                // Steps back over both bytes read, so only the 0x8F is copied and what follows is
                // read by the usual rules.
                in.i = after;
            }
        } else {
            Put(out, b);
        }
    }
    return out;
}

}  // namespace reference
