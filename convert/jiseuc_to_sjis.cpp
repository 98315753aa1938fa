// JIS, EUC-JP or a mixture of both to Shift_JIS, and the kanji-in detector.
//
// One reader serves both encodings: JIS pairs (0x21-0x7E) count only in
// kanji mode, between escapes; EUC-JP pairs (0xA1-0xFE) convert in either
// mode. Kanji mode is entered by ESC $ @, ESC $ B and ESC K and left by
// ESC ( B, ESC ( H, ESC ( J and ESC H, whatever the settings say; these seven
// are dropped. Any other escape is copied with the byte or two the reader
// took for it, and the bytes after are read afresh. The EUC-JP single shifts
// 0x8E and 0x8F are ordinary bytes below 0xA1 and are copied: what follows
// them is read by the same rules (we do not handle JIS X 0201 or 0212 here).
// Line breaks do not change the mode; the end of the text needs none.
//
// Capacity: L + 1024. Every input byte yields at most one output byte, so the
// result always fits.
#include "convert.h"
#include "text.h"

using namespace convert_detail;

namespace {

const uint8_t ESC = 0x1B;

inline bool IsJisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
inline bool IsEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

enum ReaderMode { SINGLE_BYTE_MODE, KANJI_MODE };

// Reads what follows an ESC and either changes the mode or copies the
// sequence as far as it was read.
void ReadEscape(const uint8_t *&in, uint8_t *&out, ReaderMode &mode)
{
    uint8_t x = NextByte(in);
    if (x == 0x24 || x == 0x28) {  // ESC $ and ESC (
        uint8_t y = NextByte(in);
        if (x == 0x24 && (y == 0x40 || y == 0x42)) {
            mode = KANJI_MODE;
            return;
        }
        if (x == 0x28 && (y == 0x42 || y == 0x48 || y == 0x4A)) {
            mode = SINGLE_BYTE_MODE;
            return;
        }
        PutByte(out, ESC);
        PutByte(out, x);
        if (y != 0)
            PutByte(out, y);
        return;
    }
    if (x == 0x4B) {  // ESC K
        mode = KANJI_MODE;
        return;
    }
    if (x == 0x48) {  // ESC H
        mode = SINGLE_BYTE_MODE;
        return;
    }
    PutByte(out, ESC);
    if (x != 0)
        PutByte(out, x);
}

// Writes the Shift_JIS form of a JIS X 0208 pair when t completes one, else
// copies both bytes; t is used up either way, even when it is ESC.
void PutPairOrCopy(uint8_t *&out, uint8_t b, uint8_t t, bool complete)
{
    if (complete) {
        JisPairToSjis(b, t);
        PutByte(out, b);
        PutByte(out, t);
    } else {
        PutByte(out, b);
        if (t != 0)
            PutByte(out, t);
    }
}

}  // namespace

uint8_t *JisEucToSjis(const uint8_t *text)
{
    size_t capacity = Capacity(TextLength(text), 1, 1024);
    uint8_t *result = capacity == 0 ? nullptr : NewText(capacity);
    if (result == nullptr)
        return nullptr;

    const uint8_t *in = text;
    uint8_t *out = result;
    ReaderMode mode = SINGLE_BYTE_MODE;
    for (;;) {
        uint8_t b = NextByte(in);
        if (b == 0)
            break;
        if (b == ESC) {
            ReadEscape(in, out, mode);
        } else if (mode == KANJI_MODE && IsJisByte(b)) {
            uint8_t t = NextByte(in);
            PutPairOrCopy(out, b, t, IsJisByte(t));
        } else if (IsEucByte(b)) {
            uint8_t t = NextByte(in);
            bool complete = IsEucByte(t);
            PutPairOrCopy(out, complete ? b & 0x7F : b, complete ? t & 0x7F : t, complete);
        } else {
            PutByte(out, b);
        }
    }
    return result;
}

int LacksJisKanjiIn(const uint8_t *text)
{
    const uint8_t *in = text;
    for (;;) {
        uint8_t b = NextByte(in);
        if (b == 0)
            return 1;
        if (b != ESC)
            continue;
        // The byte after ESC, and the one after ESC $, are used up even when
        // they are ESC themselves, as the converter reads them.
        if (NextByte(in) != 0x24)
            continue;
        uint8_t y = NextByte(in);
        if (y == 0x40 || y == 0x42)
            return 0;
    }
}
