// Bytes through the engine's streams, a chunk at a time.
//
// A NUL byte ends a text: the stream is ended there (which closes a kanji
// run and lets the JIS/EUC reader start afresh) and the NUL copied in a call
// of its own, so that the sink sees each text's output apart from the NULs
// around it. Nothing of the input is dropped, and only one chunk's output
// is held at a time.
#include "cli.h"

#include <cstdlib>
#include <cstring>

#include "convert.h"

namespace {

size_t Room(CliMode mode, size_t length)
{
    return mode == CLI_SJIS_TO_JIS   ? SjisToJisRoom(length)
           : mode == CLI_SJIS_TO_EUC ? SjisToEucRoom(length)
                                     : JisEucToSjisRoom(length);
}

// One chunk of a text (length 0 for its end) through the direction's
// stream, and its output to the sink.
ConvertResult Emit(Conversion &c, const uint8_t *bytes, size_t length, bool end)
{
    uint8_t *out = OutputSpace(c);
    size_t size;
    switch (c.mode) {
    case CLI_SJIS_TO_JIS: size = end ? SjisToJisEnd(c.toJis, out) : SjisToJisChunk(c.toJis, bytes, length, out); break;
    case CLI_SJIS_TO_EUC: size = end ? SjisToEucEnd(c.toEuc, out) : SjisToEucChunk(c.toEuc, bytes, length, out); break;
    default: size = end ? JisEucToSjisEnd(c.toSjis, out) : JisEucToSjisChunk(c.toSjis, bytes, length, out); break;
    }
    if (size == 0 || c.sink(c.context, out, size))
        return CONVERT_DONE;
    return CONVERT_SINK_FAILED;
}

// A text's bytes up to (not including) a NUL or the end of what was fed.
ConvertResult FeedText(Conversion &c, const uint8_t *bytes, size_t length)
{
    while (length > 0) {
        size_t n = length < c.chunkSize ? length : c.chunkSize;
        ConvertResult result = Emit(c, bytes, n, false);
        if (result != CONVERT_DONE)
            return result;
        bytes += n;
        length -= n;
    }
    return CONVERT_DONE;
}

// The end of the run of NUL bytes that starts at p.
const uint8_t *PastNuls(const uint8_t *p, const uint8_t *stop)
{
    while (stop - p >= 32) {
        uint64_t words[4];
        std::memcpy(words, p, sizeof words);
        if ((words[0] | words[1] | words[2] | words[3]) != 0)
            break;
        p += 32;
    }
    while (p < stop && *p == 0)
        ++p;
    return p;
}

}  // namespace

ConvertResult StartConversion(Conversion &c, CliMode mode, uint8_t kin, uint8_t kout, size_t chunkSize, OutputSink sink,
                              void *context)
{
    c = Conversion();
    c.mode = mode;
    c.toJis = StartSjisToJis(kin, kout);
    c.chunkSize = chunkSize != 0 ? chunkSize : 1;
    c.sink = sink;
    c.context = context;
    c.outSize = Room(mode, c.chunkSize);
    c.out = static_cast<uint8_t *>(std::malloc(c.outSize));
    return c.out != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
}

// The block of the conversion's own stays allocated beside lent room, but
// untouched: its pages cost nothing until it is written.
uint8_t *OutputSpace(Conversion &c)
{
    uint8_t *lent = c.room != nullptr && !c.stages.active ? c.room(c.context, c.outSize) : nullptr;
    return lent != nullptr ? lent : c.out;
}

ConvertResult FeedConversion(Conversion &c, const uint8_t *bytes, size_t length)
{
    if (c.stages.fromUtf16 != UTF16_NONE)
        return FeedUtf16(c, bytes, length);
    if (c.stages.mimeDecode)
        return FeedMime(c, bytes, length);
    if (c.unicode.kind != ROUTE_NONE)
        return FeedUnicodeRoute(c, bytes, length);
    return FeedEngine(c, bytes, length);
}

ConvertResult FeedEngine(Conversion &c, const uint8_t *bytes, size_t length)
{
    if (length == 0)
        return CONVERT_DONE;  // bytes may be null then
    const uint8_t *stop = bytes + length;
    for (;;) {
        const void *found = std::memchr(bytes, 0, static_cast<size_t>(stop - bytes));
        const uint8_t *nul = found != nullptr ? static_cast<const uint8_t *>(found) : stop;
        ConvertResult result = FeedText(c, bytes, static_cast<size_t>(nul - bytes));
        if (result != CONVERT_DONE || nul == stop)
            return result;
        result = Emit(c, nullptr, 0, true);
        if (result != CONVERT_DONE)
            return result;
        // The texts between the NULs of a run are empty and end without a
        // byte: the run goes to the sink whole, from the input itself, so
        // that a file of zeros costs what copying it costs, not a text's end
        // for each byte.
        const uint8_t *after = PastNuls(nul, stop);
        if (!c.sink(c.context, nul, static_cast<size_t>(after - nul)))
            return CONVERT_SINK_FAILED;
        bytes = after;
    }
}

namespace {

ConvertResult FinishRoute(Conversion &c)
{
    if (c.unicode.kind != ROUTE_NONE)
        return FinishUnicodeRoute(c);
    ConvertResult result = Emit(c, nullptr, 0, true);
    DropConversion(c);
    return result;
}

}  // namespace

ConvertResult FinishConversion(Conversion &c)
{
    if (!c.stages.active)
        return FinishRoute(c);
    // The end of UTF-16 input goes through the route before it ends.
    ConvertResult ended = c.stages.mimeDecode ? EndMimeInput(c) : EndUtf16Input(c);
    if (ended != CONVERT_DONE && ended != CONVERT_BAD_INPUT) {
        DropConversion(c);
        return ended;
    }
    ConvertResult result = FinishRoute(c);
    return FinishStages(c, ended == CONVERT_BAD_INPUT && result == CONVERT_DONE ? ended : result);
}

void DropConversion(Conversion &c)
{
    std::free(c.out);
    c.out = nullptr;
    std::free(c.unicode.middle);
    c.unicode.middle = nullptr;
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
