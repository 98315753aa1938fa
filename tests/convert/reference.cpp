// The reference converters (reference.h), a transcription of the algorithm
// with their own byte classes, so that they never judge the engine by the
// engine's own helpers.
#include "reference.h"

#include "convert.h"

namespace reference {

namespace {

// Converts whole texts byte by byte to give the results that the engine is compared with. Each
// converter pulls bytes through Bytes until it gets 0, sorts them with the predicates here,
// changes pairs with the transforms from convert.h and appends through Put. Only the JIS
// directions carry state from one character to the next: whether an output run is open, or whether
// the input is in kanji mode.
bool Lead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool Trail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }
bool HalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool JisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
bool EucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Reads a text as NextByte does: 0 at the end, and never past it.
struct Bytes {
    const std::string &s;
    size_t i;
    // At the end the index stays put, so a lead that asks for a missing trail gets 0, and the loop
    // that reads next gets 0 again and stops.
    uint8_t Next() { return i < s.size() ? static_cast<uint8_t>(s[i++]) : 0; }
};

void Put(std::string &out, unsigned b) { out += static_cast<char>(b); }

}  // namespace

std::string SjisToEuc(const std::string &text)
{
    std::string out;
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            if (Trail(t)) {
                SjisPairToJis(b, t);
                // ORing leaves a high bit that is already set: 0xF0 0x9F gives row 0x80, which
                // stays 0x80, where adding would wrap to 0.
                Put(out, b | 0x80);
                Put(out, t | 0x80);
            } else {
                Put(out, b);
                // A zero here means that the text ended after the lead, so there is no second byte
                // to copy.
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
    auto open = [&]() {
        if (!inRun)
            out += std::string("\x1B\x24") + static_cast<char>(kin);
        inRun = true;
    };
    // Does nothing outside a run, so it can be called before every single byte and once more at
    // the end, where it closes a run that reaches the end of the text.
    auto close = [&]() {
        if (inRun)
            out += std::string("\x1B\x28") + static_cast<char>(kout);
        inRun = false;
    };
    Bytes in = {text, 0};
    for (uint8_t b; (b = in.Next()) != 0;) {
        if (Lead(b)) {
            uint8_t t = in.Next();
            if (Trail(t)) {
                open();
                SjisPairToJis(b, t);
                Put(out, b);
                Put(out, t);
            } else {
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
    close();
    return out;
}

std::string JisEucToSjis(const std::string &text)
{
    std::string out;
    bool kanji = false;
    // Clearing the high bits lets JIS and EUC-JP share one path: 34 41 and B4 C1 both reach
    // JisPairToSjis as 34 41 and give 8A BF. An incomplete pair is copied with its bits untouched.
    auto pairOrCopy = [&](uint8_t b, uint8_t t, bool complete) {
        if (complete) {
            b &= 0x7F;
            t &= 0x7F;
            JisPairToSjis(b, t);
        }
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
                } else if (x == '(' && (y == 'B' || y == 'H' || y == 'J')) {
                    kanji = false;
                } else {
                    Put(out, 0x1B);
                    Put(out, x);
                    if (y != 0)
                        Put(out, y);
                }
            } else if (x == 'K') {
                kanji = true;
            } else if (x == 'H') {
                kanji = false;
            } else {
                Put(out, 0x1B);
                if (x != 0)
                    Put(out, x);
            }
        } else if (kanji && JisByte(b)) {
            // The second byte is used up even when it does not fit, so an ESC in this place is
            // copied and switches no mode.
            uint8_t t = in.Next();
            pairOrCopy(b, t, JisByte(t));
        } else if (EucByte(b)) {
            // EUC-JP pairs are read in either mode, as their bytes never overlap the JIS range.
            uint8_t t = in.Next();
            pairOrCopy(b, t, EucByte(t));
        } else {
            Put(out, b);
        }
    }
    return out;
}

}  // namespace reference
