// A conversion from start to end: its input through the input stages (or
// straight) to its route, the route's end, then what the output stages
// still hold.
#include "conversion.h"

#include <cstdlib>

#include "convert.h"

ConvertResult FeedConversion(Conversion &c, const uint8_t *bytes, size_t length)
{
    if (c.stages.fromUtf16 != UTF16_NONE)
        return FeedUtf16(c, bytes, length);
    if (c.stages.mimeDecode)
        return FeedMime(c, bytes, length);
    return FeedRoute(c, bytes, length);
}

ConvertResult FinishConversion(Conversion &c)
{
    if (!c.stages.active) {
        ConvertResult result = FinishRoute(c);
        DropConversion(c);
        return result;
    }
    // The end of UTF-16 input goes through the route before it ends.
    ConvertResult ended = c.stages.mimeDecode ? EndMimeInput(c) : EndUtf16Input(c);
    if (ended != CONVERT_DONE && ended != CONVERT_BAD_INPUT) {
        DropConversion(c);
        return ended;
    }
    ConvertResult result = FinishRoute(c);
    DropConversion(c);
    return FinishStages(c, ended == CONVERT_BAD_INPUT && result == CONVERT_DONE ? ended : result);
}

void DropConversion(Conversion &c)
{
    std::free(c.out);
    c.out = nullptr;
    std::free(c.unicode.middle);
    c.unicode.middle = nullptr;
}

const UnicodeFault &ConversionFault(const Conversion &c) { return c.unicode.fault; }

TextEncoding GuessedInput(GuessedEncoding guess)
{
    switch (guess) {
    case GUESS_ISO_2022_JP: return ENCODING_ISO_2022_JP;
    case GUESS_EUC_JP: return ENCODING_EUC_JP;
    case GUESS_SHIFT_JIS: return ENCODING_SHIFT_JIS;
    default: return ENCODING_UTF8;  // ASCII reads the same in every one of them
    }
}

ConvertResult ConvertEncodingBytes(const CliOptions &options, const uint8_t *bytes, size_t length, size_t chunkSize,
                                   OutputSink sink, void *context, UnicodeFault &fault)
{
    Conversion c;
    ConvertResult result = StartEncodingConversion(c, *options.from, options.to, options, chunkSize, sink, context);
    if (result != CONVERT_DONE) {
        DropConversion(c);
        return result;
    }
    StartStages(c, options, options.fromUtf16);
    result = FeedConversion(c, bytes, length);
    if (result == CONVERT_DONE || result == CONVERT_BAD_INPUT) {
        ConvertResult finished = FinishConversion(c);
        if (result == CONVERT_DONE)
            result = finished;
    } else {
        DropConversion(c);
    }
    if (result == CONVERT_BAD_INPUT)
        fault = ConversionFault(c);
    return result;
}

ConvertResult ConvertBytes(CliMode mode, uint8_t kin, uint8_t kout, uint8_t *bytes, size_t length, size_t chunkSize,
                           OutputSink sink, void *context, OutputRoom room)
{
    // The automatic choice looks at the whole input, as the tray's automatic
    // command looks at the whole clipboard text: one kanji-in escape anywhere
    // makes all of it JIS/EUC. The scan reads a NUL as it reads any byte,
    // which is what scanning each text on its own gives.
    if (mode == CLI_AUTO) {
        KanjiInScan scan = KanjiInScan();
        mode = ScanForKanjiIn(scan, bytes, length) ? CLI_JISEUC_TO_SJIS : CLI_SJIS_TO_JIS;
    }
    Conversion c;
    ConvertResult result = StartConversion(c, mode, kin, kout, chunkSize, sink, context);
    if (result != CONVERT_DONE)
        return result;
    c.room = room;
    result = FeedConversion(c, bytes, length);
    if (result != CONVERT_DONE) {
        DropConversion(c);
        return result;
    }
    return FinishConversion(c);
}
