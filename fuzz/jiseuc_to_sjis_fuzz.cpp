// JisEucToSjis on arbitrary bytes. Besides surviving ASan and UBSan it must
// give a buffer of at least L + 1024 zero-filled bytes behind the text and a
// text never longer than its input. Without an ESC the mode never leaves
// single bytes, so every byte makes exactly one but for EUC-JP's single
// shifts: without them too the length is then L, and a text with no byte
// of 0xA1-0xFE either (no EUC-JP pair, half-width katakana or JIS X 0212
// character can start) comes out unchanged.
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

void CheckText(const uint8_t *text, size_t length)
{
    bool hasEsc = false;
    bool hasEucByte = false;
    for (size_t i = 0; i < length; ++i) {
        hasEsc = hasEsc || text[i] == ESC || text[i] == 0x8E || text[i] == 0x8F;
        hasEucByte = hasEucByte || (text[i] >= 0xA1 && text[i] <= 0xFE);
    }

    uint8_t *out = JisEucToSjis(text);
    const size_t written = CheckedLength(out, length + 1024, text, length);
    if (written > length)
        Fail("JisEucToSjis output is longer than its input", text, length, out);
    if (!hasEsc && written != length)
        Fail("JisEucToSjis changed the length of a text without ESC and single shifts", text, length, out);
    if (!hasEsc && !hasEucByte && std::memcmp(out, text, length) != 0)
        Fail("JisEucToSjis changed a text with neither ESC nor EUC-JP bytes", text, length, out);
    CheckEveryPath(JisEucToSjis, "JisEucToSjis", text, length, reference::JisEucToSjis(AsString(text, length)));
    std::free(out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ForEachText(data, size, CheckText);
    return 0;
}
