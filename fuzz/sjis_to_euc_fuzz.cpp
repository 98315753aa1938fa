// SjisToEuc on arbitrary bytes. Besides surviving ASan and UBSan it must
// give a buffer of at least L + 1024 zero-filled bytes behind the text, a
// text of exactly L + K + U bytes (K half-width katakana and U user-defined
// codes 0xF540-0xF9FC, which gain 0x8F, counted here by a walk of our own),
// and, for text that stays inside JIS X 0208 and holds no ESC,
// a result that JisEucToSjis turns back into the same bytes.
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

// Half-width katakana bytes that start a character, and leads 0xF5-0xF9
// with a valid trail. A lead's next byte is its trail, valid or not, and is
// not counted even when it lies in 0xA1-0xDF; only the terminator is not
// taken as a trail.
size_t CountGrowing(const uint8_t *text)
{
    size_t count = 0;
    size_t i = 0;
    while (text[i] != 0) {
        const uint8_t b = text[i++];
        if (IsLead(b)) {
            const uint8_t t = text[i];
            if (b >= 0xF5 && b <= 0xF9 && t >= 0x40 && t <= 0xFC && t != 0x7F)
                ++count;
            if (t != 0)
                ++i;
        } else if (IsHalfKana(b)) {
            ++count;
        }
    }
    return count;
}

void CheckText(const uint8_t *text, size_t length)
{
    uint8_t *out = SjisToEuc(text);
    const size_t written = CheckedLength(out, length + 1024, text, length);
    if (written != length + CountGrowing(text))
        Fail("SjisToEuc output is not L + K + U bytes", text, length, out);
    CheckEveryPath(SjisToEuc, "SjisToEuc", text, length, reference::SjisToEuc(AsString(text, length)));
    std::free(out);
}

void CheckRoundTrip(const uint8_t *text, size_t length)
{
    uint8_t *sjis = static_cast<uint8_t *>(std::malloc(length + 1));
    if (sjis == nullptr)
        std::abort();
    std::memcpy(sjis, text, length + 1);
    MapIntoRoundTripClass(sjis, length, true);

    uint8_t *euc = SjisToEuc(sjis);
    CheckedLength(euc, length + 1024, sjis, length);
    uint8_t *back = JisEucToSjis(euc);
    const size_t eucLength = std::strlen(reinterpret_cast<char *>(euc));
    const size_t backLength = CheckedLength(back, eucLength + 1024, euc, eucLength);
    if (backLength != length || std::memcmp(back, sjis, length) != 0)
        Fail("SjisToEuc then JisEucToSjis did not give the text back", sjis, length, back);
    std::free(back);
    std::free(euc);
    std::free(sjis);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ForEachText(data, size, [](const uint8_t *text, size_t length) {
        CheckText(text, length);
        CheckRoundTrip(text, length);
    });
    return 0;
}
