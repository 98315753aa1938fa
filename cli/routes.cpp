// The routes of a conversion, in one table: the engine's converters, and
// beside them the routes of --from and --to between any two of Shift_JIS,
// ISO-2022-JP, EUC-JP and UTF-8.
//
// The engine's route is the MODE words': a NUL byte ends a text there. The
// stream is ended at it (which closes a kanji run and lets the JIS/EUC
// reader start afresh) and the NUL copied in a call of its own, so that
// the sink sees each text's output apart from the NULs around it. Nothing
// of the input is dropped, and only one chunk's output is held at a time.
//
// Between Shift_JIS and the other two Japanese encodings the engine's own
// converters run, so that --from=shift_jis --to=euc-jp writes what
// sjis-to-euc writes for every character; their input is read a second
// time by the stream to UTF-8, only to find the bad sequences, and the
// converter is fed what lies between them: each becomes one "?", as on
// every other route, or with --strict the first stops the run. The single
// bytes that code page 932 reads and the output has no form for count as
// bad too: 0x80, 0xA0 and 0xFD-0xFF towards ISO-2022-JP, which is 7-bit,
// and all but 0x80 (a C1 control there) towards EUC-JP; and towards
// ISO-2022-JP the user-defined area, whose rows 0x7F-0x92 (code page
// 50221's, which sjis-to-jis writes) are not 7-bit either. Every other pair goes to
// UTF-8, from it, or through it (EUC-JP to ISO-2022-JP, and an encoding to
// itself, which checks the text and writes each character in the form the
// encoding prefers).
//
// Going through UTF-8, a character without a form in the output is found
// in the middle of the way, where its offset is one in the UTF-8 between.
// The input's offset is found again by reading the chunk once more, a byte
// at a time, from the state it started in: the character begins where the
// reading last stood between characters before that UTF-8 offset.
#include "conversion.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "convert.h"

namespace {

// ---- The engine's converters ------------------------------------------------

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
    return InPieces(bytes, length, c.chunkSize,
                    [&c](const uint8_t *piece, size_t n) { return Emit(c, piece, n, false); });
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

ConvertResult FinishEngine(Conversion &c) { return Emit(c, nullptr, 0, true); }

// ---- What the routes of --from and --to share -------------------------------

const uint8_t BOM[] = {0xEF, 0xBB, 0xBF};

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

// The input cut into pieces of at most chunkSize bytes for the route's
// piece, until a strict conversion has stopped.
template <ConvertResult (*piece)(Conversion &, const uint8_t *, size_t)>
ConvertResult FeedPieces(Conversion &c, const uint8_t *bytes, size_t length)
{
    if (c.unicode.failed)
        return CONVERT_BAD_INPUT;
    return InPieces(bytes, length, c.chunkSize, [&c](const uint8_t *part, size_t n) { return piece(c, part, n); });
}

// ---- An engine converter behind a check -------------------------------------

// The "?" for a bad sequence on the checked route: into the engine towards
// JIS and EUC-JP (which copies it, closing a kanji run first), straight out
// towards Shift_JIS (the JIS/EUC reader could take it for half a pair).
ConvertResult PutReplacement(Conversion &c)
{
    static const uint8_t QUESTION = '?';
    return c.mode == CLI_JISEUC_TO_SJIS ? Hand(c, &QUESTION, 1) : FeedEngine(c, &QUESTION, 1);
}

// Where in data[0..n), Shift_JIS that starts at a character, the first
// character stands that the output has no form for; n when none. Its
// length in length.
size_t FirstWithoutForm(const Conversion &c, const uint8_t *data, size_t n, uint32_t &length)
{
    length = 1;
    if (c.mode == CLI_JISEUC_TO_SJIS)
        return n;
    const bool jis = c.mode == CLI_SJIS_TO_JIS;
    for (size_t i = 0; i < n; ++i) {
        uint8_t b = data[i];
        if (b < 0x80)
            continue;
        if ((b == 0x80 && jis) || b == 0xA0 || b >= 0xFD)
            return i;
        if (jis && b >= 0xF0 && b <= 0xF9 && i + 1 < n && data[i + 1] >= 0x40 && data[i + 1] <= 0xFC &&
            data[i + 1] != 0x7F) {
            length = 2;
            return i;
        }
        // A lead and its trail, which the check has read as one; 0x80 is a
        // byte of its own, towards EUC-JP one that is copied.
        if (b != 0x80 && (b <= 0x9F || b >= 0xE0))
            ++i;
    }
    return n;
}

// The check's fault in data (which starts at input offset base): the
// engine gets what lies before it from fed on, then "?"; with --strict the
// run stops there instead. fed moves past the bad sequence.
ConvertResult FeedUpToBad(Conversion &c, const uint8_t *data, uint64_t base, uint64_t &fed)
{
    UnicodeRoute &r = c.unicode;
    uint64_t fault = r.first.fault.offset;
    ConvertResult result = FeedEngine(c, data + (fed - base), static_cast<size_t>(fault - fed));
    if (result != CONVERT_DONE)
        return result;
    if (r.strict)
        return Stop(c, r.first.fault);
    fed = fault + r.first.fault.length;
    return PutReplacement(c);
}

// data[0..n), input offsets base on, through the check and on to the
// engine: the bytes between bad sequences as they are, each bad sequence
// as "?". The check keeps the bytes of a character still open, which the
// engine does not get: they come again with the next piece, or the end.
ConvertResult FeedChecked(Conversion &c, const uint8_t *data, size_t n, uint64_t base)
{
    UnicodeRoute &r = c.unicode;
    uint64_t fed = base;
    for (;;) {
        size_t at = static_cast<size_t>(fed - base);
        // The check reads up to the first byte without a form, so that
        // each is found in one pass.
        uint32_t length = 1;
        size_t limit = at + FirstWithoutForm(c, data + at, n - at, length);
        r.first.consumed = fed;
        r.first.count = 0;
        ToUtf8Chunk(r.first, data + at, limit - at, r.middle);
        if (!r.first.failed && limit < n) {
            r.first.fault = {base + limit,
                             length == 1 ? "a byte that the output has no form for"
                                         : "a user-defined character, which 7-bit JIS has no form for",
                             data[limit], false, length};
        } else if (!r.first.failed) {
            uint64_t settled = r.first.consumed - r.first.count;
            return FeedEngine(c, data + at, static_cast<size_t>(settled - fed));
        }
        r.first.failed = false;
        ConvertResult result = FeedUpToBad(c, data, base, fed);
        if (result != CONVERT_DONE)
            return result;
    }
}

// One piece: a character that the last piece ended inside of is read
// again from its first byte, with this piece behind it.
ConvertResult FeedCheckedPiece(Conversion &c, const uint8_t *bytes, size_t length)
{
    UnicodeRoute &r = c.unicode;
    if (r.first.count == 0)
        return FeedChecked(c, bytes, length, r.first.consumed);
    size_t w = r.first.count;
    uint64_t start = r.first.consumed - w;
    std::vector<uint8_t> joined(r.first.held, r.first.held + w);
    joined.insert(joined.end(), bytes, bytes + length);
    return FeedChecked(c, joined.data(), joined.size(), start);
}

// What the check still holds is a character cut off by the end: bad, and
// the bytes after its first read again as the end. The engine closes its
// text (a kanji run among it) either way.
ConvertResult FinishChecked(Conversion &c)
{
    UnicodeRoute &r = c.unicode;
    ConvertResult result = CONVERT_DONE;
    while (!r.failed && r.first.count > 0) {
        uint8_t held[sizeof r.first.held];
        size_t w = r.first.count;
        std::memcpy(held, r.first.held, w);
        uint64_t base = r.first.consumed - w, fed = base;
        ToUtf8End(r.first, r.middle);
        if (!r.first.failed) {
            result = FeedEngine(c, held, w);
            break;
        }
        r.first.failed = false;
        result = FeedUpToBad(c, held, base, fed);
        if (result != CONVERT_DONE)
            break;
        size_t rest = static_cast<size_t>(base + w - fed);
        std::memcpy(r.first.held, held + (w - rest), rest);
        r.first.count = static_cast<uint8_t>(rest);
        r.first.consumed = base + w;
    }
    ConvertResult finished = FinishEngine(c);
    if (result == CONVERT_DONE)
        result = finished;
    if (result == CONVERT_DONE && r.failed)
        result = CONVERT_BAD_INPUT;
    return result;
}

// ---- To UTF-8, from it, or through it ---------------------------------------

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

ConvertResult FeedToUtf8(Conversion &c, const uint8_t *bytes, size_t length)
{
    ConvertResult result = HandBom(c);
    if (result != CONVERT_DONE)
        return result;
    uint8_t *out = OutputSpace(c);
    return StopAtFault(c, Hand(c, out, ToUtf8Chunk(c.unicode.first, bytes, length, out)), c.unicode.first);
}

// No byte-order mark: this route never writes UTF-8.
ConvertResult FeedFromUtf8(Conversion &c, const uint8_t *bytes, size_t length)
{
    uint8_t *out = OutputSpace(c);
    return StopAtFault(c, Hand(c, out, FromUtf8Chunk(c.unicode.second, bytes, length, out)), c.unicode.second);
}

ConvertResult FeedThroughUtf8(Conversion &c, const uint8_t *bytes, size_t length)
{
    UnicodeRoute &r = c.unicode;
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

// The three share their end: what the streams still hold, or after a
// strict stop, the close of the output that ISO-2022-JP needs.
ConvertResult FinishUtf8(Conversion &c)
{
    UnicodeRoute &r = c.unicode;
    if (r.failed) {
        if (c.route == ROUTE_TO_UTF8)
            return CONVERT_BAD_INPUT;
        // What was written before the fault still ends as ISO-2022-JP must.
        uint8_t *out = OutputSpace(c);
        ConvertResult closed = Hand(c, out, FromUtf8End(r.second, out));
        return closed != CONVERT_DONE ? closed : CONVERT_BAD_INPUT;
    }
    ConvertResult result = HandBom(c);
    uint8_t *out = OutputSpace(c);
    size_t n = 0;
    if (c.route == ROUTE_TO_UTF8) {
        n = ToUtf8End(r.first, out);
    } else if (c.route == ROUTE_FROM_UTF8) {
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
    return result;
}

// ---- The table --------------------------------------------------------------

struct Route {
    RouteKind kind;
    ConvertResult (*feed)(Conversion &c, const uint8_t *bytes, size_t length);
    ConvertResult (*finish)(Conversion &c);
};

constexpr Route ROUTES[] = {
    {ROUTE_ENGINE, FeedEngine, FinishEngine},
    {ROUTE_CHECKED, FeedPieces<FeedCheckedPiece>, FinishChecked},
    {ROUTE_TO_UTF8, FeedPieces<FeedToUtf8>, FinishUtf8},
    {ROUTE_FROM_UTF8, FeedPieces<FeedFromUtf8>, FinishUtf8},
    {ROUTE_THROUGH_UTF8, FeedPieces<FeedThroughUtf8>, FinishUtf8},
};

// The table is indexed by its kind: each row in the place of its own.
constexpr bool InOrder()
{
    for (size_t i = 0; i < sizeof ROUTES / sizeof ROUTES[0]; ++i)
        if (ROUTES[i].kind != static_cast<RouteKind>(i))
            return false;
    return sizeof ROUTES / sizeof ROUTES[0] == ROUTE_THROUGH_UTF8 + 1;
}
static_assert(InOrder(), "a row for each RouteKind, in the order of the enum");

// The route from one encoding to another. Between Shift_JIS and the other
// two Japanese encodings the engine converts, unless another fallback than
// '?' is asked for: that needs the character that had no form, which only
// the way through Unicode knows.
RouteKind ChooseRoute(TextEncoding from, TextEncoding to, const CliOptions &options)
{
    bool japanese = from != ENCODING_UTF8 && to != ENCODING_UTF8;
    if (japanese && from != to && (from == ENCODING_SHIFT_JIS || to == ENCODING_SHIFT_JIS) &&
        options.fallback == FALLBACK_REPLACE)
        return ROUTE_CHECKED;
    if (to == ENCODING_UTF8)
        return ROUTE_TO_UTF8;  // UTF-8 to itself too: checked and copied
    return from == ENCODING_UTF8 ? ROUTE_FROM_UTF8 : ROUTE_THROUGH_UTF8;
}

}  // namespace

ConvertResult StartConversion(Conversion &c, CliMode mode, uint8_t kin, uint8_t kout, size_t chunkSize, OutputSink sink,
                              void *context)
{
    c = Conversion();
    c.route = ROUTE_ENGINE;
    c.mode = mode;
    c.toJis = StartSjisToJis(kin, kout);
    c.chunkSize = chunkSize != 0 ? chunkSize : 1;
    c.sink = sink;
    c.context = context;
    c.outSize = Room(mode, c.chunkSize);
    c.out = static_cast<uint8_t *>(std::malloc(c.outSize));
    return c.out != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
}

ConvertResult StartEncodingConversion(Conversion &c, TextEncoding from, TextEncoding to, const CliOptions &options,
                                      size_t chunkSize, OutputSink sink, void *context)
{
    RouteKind route = ChooseRoute(from, to, options);
    if (route == ROUTE_CHECKED) {
        CliMode mode = to == ENCODING_EUC_JP        ? CLI_SJIS_TO_EUC
                       : to == ENCODING_ISO_2022_JP ? CLI_SJIS_TO_JIS
                                                    : CLI_JISEUC_TO_SJIS;
        ConvertResult result = StartConversion(c, mode, options.kin, options.kout, chunkSize, sink, context);
        if (result != CONVERT_DONE)
            return result;
        c.route = ROUTE_CHECKED;
        c.unicode.strict = options.strict;
        StartToUtf8(c.unicode.first, from, true);
        c.unicode.middle = static_cast<uint8_t *>(std::malloc(ToUtf8Room(c.chunkSize)));
        return c.unicode.middle != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
    }

    c = Conversion();
    c.route = route;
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
    if (route == ROUTE_TO_UTF8) {
        c.outSize = ToUtf8Room(c.chunkSize);
    } else if (route == ROUTE_FROM_UTF8) {
        c.outSize = FromUtf8Room(c.chunkSize);
    } else {
        c.outSize = FromUtf8Room(ToUtf8Room(c.chunkSize));
        r.middle = static_cast<uint8_t *>(std::malloc(ToUtf8Room(c.chunkSize)));
        if (r.middle == nullptr)
            return CONVERT_NO_MEMORY;
    }
    c.out = static_cast<uint8_t *>(std::malloc(c.outSize));
    return c.out != nullptr ? CONVERT_DONE : CONVERT_NO_MEMORY;
}

ConvertResult FeedRoute(Conversion &c, const uint8_t *bytes, size_t length)
{
    return ROUTES[c.route].feed(c, bytes, length);
}

ConvertResult FinishRoute(Conversion &c) { return ROUTES[c.route].finish(c); }

// The block of the conversion's own stays allocated beside lent room, but
// untouched: its pages cost nothing until it is written.
uint8_t *OutputSpace(Conversion &c)
{
    uint8_t *lent = c.room != nullptr && !c.stages.active ? c.room(c.context, c.outSize) : nullptr;
    return lent != nullptr ? lent : c.out;
}
