// --from and --to: the conversions between any two of Shift_JIS,
// ISO-2022-JP, EUC-JP and UTF-8.
//
// Between Shift_JIS and the other two Japanese encodings the engine's own
// converters run, so that --from=shift_jis --to=euc-jp writes what
// sjis-to-euc writes; with --strict their input is read a second time by
// the stream to UTF-8, only to find where the first bad sequence is, and
// the converter is fed what comes before it. Every other pair goes to
// UTF-8, from it, or through it (EUC-JP to ISO-2022-JP, and an encoding to
// itself, which checks the text and writes each character in the form the
// encoding prefers).
//
// Going through UTF-8, a character without a form in the output is found
// in the middle of the way, where its offset is one in the UTF-8 between.
// The input's offset is found again by reading the chunk once more, a byte
// at a time, from the state it started in: the character begins where the
// reading last stood between characters before that UTF-8 offset.
#include "cli.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t BOM[] = {0xEF, 0xBB, 0xBF};

bool IsJapanese(TextEncoding e) { return e != ENCODING_UTF8; }

ConvertResult Hand(Conversion &c, const uint8_t *data, size_t size)
{
    if (size == 0 || c.sink(c.context, data, size))
        return CONVERT_DONE;
    return CONVERT_SINK_FAILED;
}

ConvertResult HandBom(Conversion &c)
{
    if (!c.unicode.bom)
        return CONVERT_DONE;
    c.unicode.bom = false;
    return Hand(c, BOM, sizeof BOM);
}

// The input offset of the first byte of the character whose UTF-8 starts
// at offset target of the stream between, for a chunk piece[0..length)
// that the first stream read from the state before (and whose UTF-8
// started at offset middleBefore).
uint64_t InputOffset(UnicodeStream before, const uint8_t *piece, size_t length, uint64_t middleBefore, uint64_t target,
                     uint8_t *scratch)
{
    uint64_t start = before.consumed - before.count;
    uint64_t produced = middleBefore;
    for (size_t i = 0; i < length; ++i) {
        produced += ToUtf8Chunk(before, piece + i, 1, scratch);
        if (produced > target)
            break;
        if (before.count == 0)
            start = before.consumed;  // between characters after byte i
    }
    return start;
}

ConvertResult Stop(Conversion &c, const UnicodeFault &fault)
{
    c.unicode.fault = fault;
    c.unicode.failed = true;
    return CONVERT_BAD_INPUT;
}

// What handing a piece on gave, unless it went through and the stream that
// read the piece met a fault: then the conversion stops there.
ConvertResult StopAtFault(Conversion &c, ConvertResult handed, const UnicodeStream &s)
{
    return handed == CONVERT_DONE && s.failed ? Stop(c, s.fault) : handed;
}

// The first total bytes of withheld[0..w) followed by bytes, to the engine.
ConvertResult FeedJoined(Conversion &c, const uint8_t *withheld, size_t w, const uint8_t *bytes, size_t total)
{
    if (total <= w)
        return FeedEngine(c, withheld, total);
    ConvertResult result = FeedEngine(c, withheld, w);
    return result != CONVERT_DONE ? result : FeedEngine(c, bytes, total - w);
}

// One piece of at most chunkSize bytes.
ConvertResult FeedPiece(Conversion &c, const uint8_t *bytes, size_t length)
{
    UnicodeRoute &r = c.unicode;
    switch (r.kind) {
    case ROUTE_CHECKED: {
        // The engine gets only what the check has read to its end: the
        // bytes of a character still open (held by the check) wait for the
        // next piece, and are never written when they turn out bad.
        uint8_t withheld[sizeof r.first.held];
        size_t w = r.first.count;
        std::memcpy(withheld, r.first.held, w);
        uint64_t start = r.first.consumed - w;  // input offset of withheld[0]
        ToUtf8Chunk(r.first, bytes, length, r.middle);
        uint64_t settled = r.first.failed ? r.first.fault.offset : r.first.consumed - r.first.count;
        return StopAtFault(c, FeedJoined(c, withheld, w, bytes, static_cast<size_t>(settled - start)), r.first);
    }
    case ROUTE_TO_UTF8: {
        ConvertResult result = HandBom(c);
        if (result != CONVERT_DONE)
            return result;
        uint8_t *out = OutputSpace(c);
        return StopAtFault(c, Hand(c, out, ToUtf8Chunk(r.first, bytes, length, out)), r.first);
    }
    case ROUTE_FROM_UTF8: {
        // No byte-order mark: this route never writes UTF-8.
        uint8_t *out = OutputSpace(c);
        return StopAtFault(c, Hand(c, out, FromUtf8Chunk(r.second, bytes, length, out)), r.second);
    }
    default: {
        UnicodeStream before = r.first;
        uint64_t middleBefore = r.second.consumed;
        size_t m = ToUtf8Chunk(r.first, bytes, length, r.middle);
        uint8_t *out = OutputSpace(c);
        ConvertResult result = Hand(c, out, FromUtf8Chunk(r.second, r.middle, m, out));
        if (result != CONVERT_DONE)
            return result;
        if (r.second.failed) {
            UnicodeFault fault = r.second.fault;
            fault.offset = InputOffset(before, bytes, length, middleBefore, fault.offset, r.middle);
            return Stop(c, fault);
        }
        return StopAtFault(c, CONVERT_DONE, r.first);
    }
    }
}

}  // namespace

ConvertResult StartEncodingConversion(Conversion &c, TextEncoding from, TextEncoding to, const CliOptions &options,
                                      size_t chunkSize, OutputSink sink, void *context)
{
    // Another fallback than '?' needs the character that had no form, which
    // only the way through Unicode knows.
    bool engine = IsJapanese(from) && IsJapanese(to) && from != to &&
                  (from == ENCODING_SHIFT_JIS || to == ENCODING_SHIFT_JIS) && options.fallback == FALLBACK_REPLACE;
    if (engine) {
        CliMode mode = to == ENCODING_EUC_JP        ? CLI_SJIS_TO_EUC
                       : to == ENCODING_ISO_2022_JP ? CLI_SJIS_TO_JIS
                                                    : CLI_JISEUC_TO_SJIS;
        ConvertResult result = StartConversion(c, mode, options.kin, options.kout, chunkSize, sink, context);
        if (result != CONVERT_DONE || !options.strict)
            return result;
        c.unicode.kind = ROUTE_CHECKED;
        StartToUtf8(c.unicode.first, from, true);
        c.unicode.middle = static_cast<uint8_t *>(std::malloc(ToUtf8Room(c.chunkSize)));
        return c.unicode.middle != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
    }

    c = Conversion();
    c.mode = CLI_ENCODINGS;
    c.chunkSize = chunkSize != 0 ? chunkSize : 1;
    c.sink = sink;
    c.context = context;
    UnicodeRoute &r = c.unicode;
    r.bom = options.bom && to == ENCODING_UTF8;
    StartToUtf8(r.first, from, options.strict);
    StartFromUtf8(r.second, to, options.strict, options.kin, options.kout);
    r.first.fallback = options.fallback;
    r.second.fallback = options.fallback;
    if (to == ENCODING_UTF8) {
        r.kind = ROUTE_TO_UTF8;  // UTF-8 to itself too: checked and copied
        c.outSize = ToUtf8Room(c.chunkSize);
    } else if (from == ENCODING_UTF8) {
        r.kind = ROUTE_FROM_UTF8;
        c.outSize = FromUtf8Room(c.chunkSize);
    } else {
        r.kind = ROUTE_THROUGH_UTF8;
        c.outSize = FromUtf8Room(ToUtf8Room(c.chunkSize));
        r.middle = static_cast<uint8_t *>(std::malloc(ToUtf8Room(c.chunkSize)));
        if (r.middle == nullptr)
            return CONVERT_NO_MEMORY;
    }
    c.out = static_cast<uint8_t *>(std::malloc(c.outSize));
    return c.out != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
}

ConvertResult FeedUnicodeRoute(Conversion &c, const uint8_t *bytes, size_t length)
{
    if (c.unicode.failed)
        return CONVERT_BAD_INPUT;
    while (length > 0) {
        size_t n = length < c.chunkSize ? length : c.chunkSize;
        ConvertResult result = FeedPiece(c, bytes, n);
        if (result != CONVERT_DONE)
            return result;
        bytes += n;
        length -= n;
    }
    return CONVERT_DONE;
}

ConvertResult FinishUnicodeRoute(Conversion &c)
{
    UnicodeRoute &r = c.unicode;
    ConvertResult result = CONVERT_DONE;
    if (r.kind == ROUTE_CHECKED) {
        // The engine closes its text (a kanji run among it) either way.
        if (!r.failed)
            ToUtf8End(r.first, r.middle);
        r.kind = ROUTE_NONE;
        result = FinishConversion(c);
        if (result == CONVERT_DONE && (r.failed || r.first.failed))
            result = Stop(c, r.first.fault);
        return result;
    }
    if (!r.failed) {
        result = HandBom(c);
        uint8_t *out = OutputSpace(c);
        size_t n = 0;
        if (r.kind == ROUTE_TO_UTF8) {
            n = ToUtf8End(r.first, out);
        } else if (r.kind == ROUTE_FROM_UTF8) {
            n = FromUtf8End(r.second, out);
        } else {
            size_t m = ToUtf8End(r.first, r.middle);
            n = FromUtf8Chunk(r.second, r.middle, m, out);
            n += FromUtf8End(r.second, out + n);
        }
        if (result == CONVERT_DONE)
            result = Hand(c, out, n);
        if (result == CONVERT_DONE && r.first.failed)
            result = Stop(c, r.first.fault);
        else if (result == CONVERT_DONE && r.second.failed)
            result = Stop(c, r.second.fault);
    } else if (r.kind == ROUTE_FROM_UTF8 || r.kind == ROUTE_THROUGH_UTF8) {
        // What was written before the fault still ends as ISO-2022-JP must.
        uint8_t *out = OutputSpace(c);
        ConvertResult closed = Hand(c, out, FromUtf8End(r.second, out));
        result = closed != CONVERT_DONE ? closed : CONVERT_BAD_INPUT;
    } else {
        result = CONVERT_BAD_INPUT;
    }
    DropConversion(c);
    return result;
}

const UnicodeFault &ConversionFault(const Conversion &c) { return c.unicode.fault; }

void ReportFault(const char *name, const UnicodeFault &fault)
{
    if (fault.noForm)
        WriteMessage("mojika-convert: %s: byte %" PRIu64 ": U+%04" PRIX32 ", %s\n", name, fault.offset, fault.value,
                     fault.what);
    else
        WriteMessage("mojika-convert: %s: byte %" PRIu64 " (0x%02" PRIX32 "): %s\n", name, fault.offset, fault.value,
                     fault.what);
}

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
    ConvertResult result = StartEncodingConversion(c, static_cast<TextEncoding>(options.from), options.to, options,
                                                   chunkSize, sink, context);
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
