// SjisToJis on arbitrary bytes, under every kin and kout the tray's settings allow
// (chosen by the fuzz input's first byte; the rest is the text).
//
// The result is checked three ways:
// - as it comes: a zero-filled buffer of at least 2L + 1024 bytes, and no
//   more than the 4.5 bytes per input byte (plus the closing escape) that
//   alternating single bytes and half-width katakana cost;
// - with every ESC of the input turned into SUB (0x1A), which the converter
//   classes the same way, so that every ESC in the output is one of the
//   converter's own: the escapes then alternate kin, kout, kin..., each run
//   holds JIS X 0208 pairs only and at least one, the text never ends inside
//   a run, and the runs, pairs and length agree with a walk of our own over
//   the input;
// - mapped into the class of texts that round-trip: JisEucToSjis must give
//   the text back, and LacksJisKanjiIn must see a kanji-in escape exactly
//   when the text holds a double-byte character.
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

const uint8_t SUB = 0x1A;

// The escapes of the input at hand, and the converter with them, in the
// shape that CheckEveryPath takes.
uint8_t kin = 'B';
uint8_t kout = 'B';
uint8_t *ToJis(const uint8_t *text) { return SjisToJis(text, kin, kout); }

// What the converter should make of a text, counted without converting it:
// double-byte characters with a valid trail, half-width katakana, and the
// maximal runs of the two together. A lead with an invalid trail is two
// single bytes (one at the end of the text) and so ends a run.
struct Shape {
    size_t doubleByte;
    size_t halfKana;
    size_t runs;
};

Shape ShapeOf(const uint8_t *text)
{
    Shape shape = {0, 0, 0};
    bool inRun = false;
    size_t i = 0;
    while (text[i] != 0) {
        const uint8_t b = text[i++];
        bool convertible = false;
        if (IsLead(b)) {
            const uint8_t t = text[i];
            if (t != 0)
                ++i;
            if (IsValidTrail(t)) {
                ++shape.doubleByte;
                convertible = true;
            }
        } else if (IsHalfKana(b)) {
            ++shape.halfKana;
            convertible = true;
        }
        if (convertible && !inRun)
            ++shape.runs;
        inRun = convertible;
    }
    return shape;
}

uint8_t *CopyText(const uint8_t *text, size_t length)
{
    uint8_t *copy = static_cast<uint8_t *>(std::malloc(length + 1));
    if (copy == nullptr)
        std::abort();
    std::memcpy(copy, text, length + 1);
    return copy;
}

void CheckAsItComes(const uint8_t *text, size_t length)
{
    uint8_t *out = ToJis(text);
    const size_t written = CheckedLength(out, 2 * length + 1024, text, length);
    // Worst case: k half-width katakana alternating with k - 1 single bytes
    // (L = 2k - 1) open k runs: 2k + (k - 1) + 6k bytes, that is 4.5L + 3.5.
    if (2 * written > 9 * length + 7)
        Fail("SjisToJis output is longer than 4.5 bytes per input byte allow", text, length, out);
    CheckEveryPath(ToJis, "SjisToJis", text, length, reference::SjisToJis(AsString(text, length), kin, kout));
    std::free(out);
}

void CheckRuns(const uint8_t *text, size_t length)
{
    uint8_t *clean = CopyText(text, length);
    for (size_t i = 0; i < length; ++i) {
        if (clean[i] == ESC)
            clean[i] = SUB;
    }
    uint8_t *out = ToJis(clean);
    const size_t written = CheckedLength(out, 2 * length + 1024, clean, length);

    size_t runs = 0;
    size_t pairs = 0;
    size_t pairsInRun = 0;
    bool inRun = false;
    size_t i = 0;
    while (i < written) {
        const uint8_t b = out[i];
        if (b == ESC) {
            if (i + 2 >= written)
                Fail("SjisToJis output ends inside an escape", clean, length, out);
            const uint8_t x = out[i + 1];
            const uint8_t y = out[i + 2];
            if (!inRun) {
                if (x != 0x24 || y != kin)
                    Fail("an escape outside a run is not ESC $ kin", clean, length, out);
                inRun = true;
                pairsInRun = 0;
                ++runs;
            } else {
                if (x != 0x28 || y != kout)
                    Fail("an escape inside a run is not ESC ( kout", clean, length, out);
                if (pairsInRun == 0)
                    Fail("SjisToJis wrote an empty kanji run", clean, length, out);
                inRun = false;
            }
            i += 3;
        } else if (inRun) {
            if (i + 1 >= written)
                Fail("SjisToJis output ends in the middle of a pair", clean, length, out);
            const uint8_t cell = out[i + 1];
            // Leads 0xF0-0xFC give row bytes up to 0x98; cells stay in
            // 0x21-0x7E. No line break, space or control byte is in a run.
            if (b < 0x21 || b > 0x98 || cell < 0x21 || cell > 0x7E)
                Fail("a kanji run holds a byte that is no JIS X 0208 pair", clean, length, out);
            ++pairs;
            ++pairsInRun;
            i += 2;
        } else {
            ++i;
        }
    }
    if (inRun)
        Fail("SjisToJis output ends inside a kanji run", clean, length, out);

    const Shape shape = ShapeOf(clean);
    if (runs != shape.runs)
        Fail("SjisToJis opened a different number of kanji runs", clean, length, out);
    if (pairs != shape.doubleByte + shape.halfKana)
        Fail("SjisToJis wrote a different number of pairs", clean, length, out);
    // Single bytes are copied, pairs keep two bytes, each half-width
    // katakana gains one, each run gains six escape bytes.
    if (written != length + shape.halfKana + 6 * runs)
        Fail("SjisToJis output is not L + K + 6 bytes per run", clean, length, out);
    std::free(out);
    std::free(clean);
}

void CheckRoundTrip(const uint8_t *text, size_t length)
{
    uint8_t *sjis = CopyText(text, length);
    MapIntoRoundTripClass(sjis, length);

    uint8_t *jis = ToJis(sjis);
    const size_t jisLength = CheckedLength(jis, 2 * length + 1024, sjis, length);
    const int expectedLacks = ShapeOf(sjis).doubleByte == 0 ? 1 : 0;
    if (LacksJisKanjiIn(jis) != expectedLacks)
        Fail("LacksJisKanjiIn disagrees with the kanji runs SjisToJis wrote", sjis, length, jis);
    uint8_t *back = JisEucToSjis(jis);
    const size_t backLength = CheckedLength(back, jisLength + 1024, jis, jisLength);
    if (backLength != length || std::memcmp(back, sjis, length) != 0)
        Fail("SjisToJis then JisEucToSjis did not give the text back", sjis, length, back);
    std::free(back);
    std::free(jis);
    std::free(sjis);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    static const uint8_t kins[] = {'@', 'B'};
    static const uint8_t kouts[] = {'B', 'H', 'J'};
    kin = kins[data[0] & 1];
    kout = kouts[(data[0] >> 1) % 3];
    ForEachText(data + 1, size - 1, [](const uint8_t *text, size_t length) {
        CheckAsItComes(text, length);
        CheckRuns(text, length);
        CheckRoundTrip(text, length);
    });
    return 0;
}
