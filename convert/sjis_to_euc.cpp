// Shift_JIS to EUC-JP.
//
// A lead byte with a valid trail becomes its JIS X 0208 pair with the high bit
// of both bytes set; a half-width katakana byte becomes the full-width
// character (never EUC-JP's single-shift form 0x8E xx); every other byte is
// copied. A lead with an invalid trail is copied together with that trail,
// which is used up. Setting the high bit is an OR: leads 0xF0-0xFC give row
// bytes 0x7F-0x98, which come out as 0xFF and 0x80-0x98.
//
// Capacity: L + 1024. The output is exactly L + K bytes for K half-width
// katakana, so from K = 1024 on the result and its terminator need more; such
// a text gets L + K + 1 bytes instead.
#include "convert.h"
#include "text.h"

using namespace convert_detail;

namespace {

template <typename Out>
void ConvertSjisToEuc(const uint8_t *in, Out &out)
{
    for (;;) {
        uint8_t b = NextByte(in);
        if (b == 0)
            return;
        if (IsSjisLead(b)) {
            uint8_t t = NextByte(in);
            if (IsSjisTrail(t)) {
                SjisPairToJis(b, t);
                PutByte(out, b | 0x80);
                PutByte(out, t | 0x80);
            } else {
                PutByte(out, b);
                if (t != 0)
                    PutByte(out, t);
            }
        } else if (IsHalfKana(b)) {
            uint8_t cell;
            HalfKanaToJis(b, cell);
            PutByte(out, b | 0x80);
            PutByte(out, cell | 0x80);
        } else {
            PutByte(out, b);
        }
    }
}

}  // namespace

uint8_t *SjisToEuc(const uint8_t *text)
{
    size_t length = TextLength(text);
    // The measuring pass counts up to 2 bytes per input byte; refuse, like a
    // failed allocation, a text whose count could wrap.
    if (Capacity(length, 2, 1024) == 0)
        return nullptr;
    size_t capacity = Capacity(length, 1, 1024);
    // Fewer than 1024 input bytes hold fewer than 1024 half-width katakana,
    // so only longer texts can outgrow L + 1024 and need measuring.
    if (length >= 1024) {
        ByteCount count = {0};
        ConvertSjisToEuc(text, count);
        if (count.n >= capacity)
            capacity = count.n + 1;
    }
    uint8_t *result = NewText(capacity);
    if (result == nullptr)
        return nullptr;
    uint8_t *out = result;
    ConvertSjisToEuc(text, out);
    return result;
}
