// LacksJisKanjiIn on arbitrary bytes, against a plain scan written here by
// index: ESC, then $, then @ or B. The byte after an ESC is used up whatever
// it is, and so is the byte after ESC $, just as JisEucToSjis reads them:
// ESC ESC $ B holds no kanji-in escape.
#include "convert.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

int PlainScan(const uint8_t *text)
{
    size_t i = 0;
    while (text[i] != 0) {
        if (text[i++] != ESC)
            continue;
        if (text[i] == 0)
            return 1;
        if (text[i++] != 0x24)
            continue;
        if (text[i] == 0)
            return 1;
        const uint8_t y = text[i++];
        if (y == 0x40 || y == 0x42)
            return 0;
    }
    return 1;
}

void CheckText(const uint8_t *text, size_t length)
{
    const int result = LacksJisKanjiIn(text);
    if (result != 0 && result != 1)
        Fail("LacksJisKanjiIn returned neither 0 nor 1", text, length);
    if (result != PlainScan(text))
        Fail("LacksJisKanjiIn disagrees with the plain scan", text, length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ForEachText(data, size, CheckText);
    return 0;
}
