// Shift_JIS to 7-bit JIS.
//
// Each maximal run of double-byte characters and half-width katakana is
// written as JIS X 0208 pairs between one kanji-in escape (ESC $ kin) and one
// kanji-out escape (ESC ( kout). Every single byte, line breaks and spaces
// included, closes an open run before it is written, and so does the end of
// the text: a result never ends inside a run. Half-width katakana share the
// run of the kanji around them; there is no separate katakana escape.
//
// Capacity: 2L + 1024. Each entry into a run costs three escape bytes and
// each exit three more, so alternating single bytes and half-width katakana
// needs up to 4.5 bytes per input byte: 204 times B1 61 then B1 (409 bytes)
// already needs 1,845 bytes against 1,842. Only texts of more than 408 bytes
// can outgrow 2L + 1024; those are measured first and get the exact length
// plus one when that is more.
#include "convert.h"
#include "text.h"

#include "settings.h"

using namespace convert_detail;

namespace {

// The writer's one piece of state: whether the output stands inside a kanji
// run. Every path that writes a single byte or ends the text goes through
// CloseKanjiRun first, so no path can leave a run open.
template <typename Out>
struct JisWriter {
    Out &out;
    bool inKanji;
};

template <typename Out>
void OpenKanjiRun(JisWriter<Out> &w)
{
    if (w.inKanji)
        return;
    PutByte(w.out, 0x1B);
    PutByte(w.out, 0x24);
    PutByte(w.out, Settings.kin);
    w.inKanji = true;
}

template <typename Out>
void CloseKanjiRun(JisWriter<Out> &w)
{
    if (!w.inKanji)
        return;
    PutByte(w.out, 0x1B);
    PutByte(w.out, 0x28);
    PutByte(w.out, Settings.kout);
    w.inKanji = false;
}

template <typename Out>
void ConvertSjisToJis(const uint8_t *in, Out &out)
{
    JisWriter<Out> w = {out, false};
    for (;;) {
        uint8_t b = NextByte(in);
        if (b == 0)
            break;
        if (IsSjisLead(b)) {
            uint8_t t = NextByte(in);
            if (IsSjisTrail(t)) {
                OpenKanjiRun(w);
                SjisPairToJis(b, t);
                PutByte(out, b);
                PutByte(out, t);
            } else {
                CloseKanjiRun(w);
                PutByte(out, b);
                if (t != 0)
                    PutByte(out, t);
            }
        } else if (IsHalfKana(b)) {
            uint8_t cell;
            OpenKanjiRun(w);
            HalfKanaToJis(b, cell);
            PutByte(out, b);
            PutByte(out, cell);
        } else {
            CloseKanjiRun(w);
            PutByte(out, b);
        }
    }
    CloseKanjiRun(w);
}

}  // namespace

uint8_t *SjisToJis(const uint8_t *text)
{
    size_t length = TextLength(text);
    // The measuring pass counts up to 4.5 bytes per input byte; refuse, like
    // a failed allocation, a text whose count could wrap (only a 32-bit build
    // can be handed one that long).
    if (Capacity(length, 5, 1024) == 0)
        return nullptr;
    size_t capacity = Capacity(length, 2, 1024);
    if (length > 408) {
        ByteCount count = {0};
        ConvertSjisToJis(text, count);
        if (count.n >= capacity)
            capacity = count.n + 1;
    }
    uint8_t *result = NewText(capacity);
    if (result == nullptr)
        return nullptr;
    uint8_t *out = result;
    ConvertSjisToJis(text, out);
    return result;
}
