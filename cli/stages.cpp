// What goes around a conversion: UTF-16 read into the UTF-8 that the
// engine's streams speak, and on the way out the line ends rewritten and
// UTF-8 written as UTF-16.
//
// Both sides work on small pieces in blocks on the stack, so a conversion
// with a stage holds no more memory than one without; the stages are only
// joined in when an option asks for them, and the routes without one run
// as they did.
//
// A strict conversion from UTF-16 reports the offset of its fault in the
// UTF-16 input: the stream between stops at an offset in the UTF-8 it was
// fed, and the piece of UTF-16 that made it is read again, a byte at a
// time, from the state it started in, until the UTF-8 made passes that
// offset (as routes.cpp finds an input offset through UTF-8).
#include "conversion.h"

#include <cstring>

namespace {

// The UTF-16 read at a time: a block of UTF-8 from it stays on the stack.
const size_t UTF16_PIECE = 4096;
// The most UTF-8 that a piece makes: three bytes per code unit, and a
// U+FFFD for a cut one at the end.
const size_t UTF16_PIECE_ROOM = 3 * (UTF16_PIECE / 2) + 8;

// The encoded text decoded at a time, and the most it makes.
const size_t MIME_PIECE = 4096;
const size_t MIME_PIECE_ROOM = 3 * (MIME_PIECE + WORD_MAX + WORD_SPACE_MAX) + 16;
const size_t MIME_END_ROOM = WORD_MAX + WORD_SPACE_MAX;

// The output handed on at a time; line ends may double it, UTF-16 double
// that again.
const size_t OUT_PIECE = 4096;
const size_t EOL_ROOM = 2 * OUT_PIECE + 2;
const size_t UTF16_OUT_ROOM = 2 * EOL_ROOM + 8;

const uint8_t REPLACEMENT[] = {0xEF, 0xBF, 0xBD};

uint8_t *PutUtf8(uint8_t *o, uint32_t u)
{
    if (u < 0x80) {
        *o++ = static_cast<uint8_t>(u);
    } else if (u < 0x800) {
        *o++ = static_cast<uint8_t>(0xC0 | u >> 6);
        *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        *o++ = static_cast<uint8_t>(0xE0 | u >> 12);
        *o++ = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
    } else {
        *o++ = static_cast<uint8_t>(0xF0 | u >> 18);
        *o++ = static_cast<uint8_t>(0x80 | (u >> 12 & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (u >> 6 & 0x3F));
        *o++ = static_cast<uint8_t>(0x80 | (u & 0x3F));
    }
    return o;
}

const char LONE_HIGH[] = "a UTF-16 high surrogate without a low one";
const char LONE_LOW[] = "a UTF-16 low surrogate without a high one";
const char ODD_END[] = "a UTF-16 text that ends inside a code unit";

// A bad unit: U+FFFD, or in strict mode the fault that stops the reader.
uint8_t *BadUnit(Utf16Reader &r, uint8_t *o, uint64_t offset, uint32_t unit, const char *what)
{
    if (r.strict) {
        r.failed = true;
        // A unit takes two bytes; the odd byte at the end, one.
        r.fault = {offset, what, unit, false, what == ODD_END ? 1u : 2u};
        return o;
    }
    std::memcpy(o, REPLACEMENT, sizeof REPLACEMENT);
    return o + sizeof REPLACEMENT;
}

// Reads in[0..length) (the stream's bytes from r.consumed on) into out,
// which takes UTF16_PIECE_ROOM for a piece of UTF16_PIECE.
size_t ReadUtf16(Utf16Reader &r, const uint8_t *in, size_t length, uint8_t *out)
{
    uint8_t *o = out;
    size_t i = 0;
    while (!r.failed) {
        uint8_t b0, b1;
        uint64_t at;  // the unit's first byte in the stream
        if (r.odd) {
            if (i >= length)
                break;
            b0 = r.oddByte;
            b1 = in[i++];
            r.odd = false;
            at = r.consumed - 1;
        } else {
            if (length - i < 2) {
                if (i < length) {
                    r.oddByte = in[i++];
                    r.odd = true;
                }
                break;
            }
            b0 = in[i];
            b1 = in[i + 1];
            at = r.consumed + i;
            i += 2;
        }
        uint32_t unit = r.bigEndian ? (uint32_t {b0} << 8 | b1) : (uint32_t {b1} << 8 | b0);
        if (!r.started) {
            r.started = true;
            if (r.byMark && unit == 0xFFFE) {
                r.bigEndian = !r.bigEndian;
                continue;
            }
            if (r.byMark && unit == 0xFEFF)
                continue;
        }
        if (r.high != 0) {
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                o = PutUtf8(o, 0x10000 + ((r.high - 0xD800) << 10) + (unit - 0xDC00));
                r.high = 0;
                continue;
            }
            o = BadUnit(r, o, r.highAt, r.high, LONE_HIGH);
            r.high = 0;
            if (r.failed)
                break;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            r.high = unit;
            r.highAt = at;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            o = BadUnit(r, o, at, unit, LONE_LOW);
        } else {
            o = PutUtf8(o, unit);
        }
    }
    r.consumed += i;
    return static_cast<size_t>(o - out);
}

size_t EndUtf16(Utf16Reader &r, uint8_t *out)
{
    uint8_t *o = out;
    if (!r.failed && r.high != 0)
        o = BadUnit(r, o, r.highAt, r.high, LONE_HIGH);
    if (!r.failed && r.odd)
        o = BadUnit(r, o, r.consumed - 1, r.oddByte, ODD_END);
    r.high = 0;
    r.odd = false;
    return static_cast<size_t>(o - out);
}

// The UTF-16 offset of the character whose UTF-8 starts at target, for a
// piece that the reader read from the state before, its UTF-8 starting at
// made.
uint64_t Utf16Offset(Utf16Reader before, const uint8_t *piece, size_t length, uint64_t made, uint64_t target)
{
    uint8_t scratch[16];
    // A character that the piece before began.
    uint64_t start = before.high != 0 ? before.highAt : before.odd ? before.consumed - 1 : before.consumed;
    for (size_t i = 0; i < length; ++i) {
        made += ReadUtf16(before, piece + i, 1, scratch);
        if (made > target)
            break;
        if (!before.odd && before.high == 0)
            start = before.consumed;
    }
    return start;
}

ConvertResult StopAt(Conversion &c, const UnicodeFault &fault)
{
    c.unicode.fault = fault;
    c.unicode.failed = true;
    return CONVERT_BAD_INPUT;
}

// UTF-8 read by the UTF-16 reader to the route, and a fault of the route
// moved to the offset in the UTF-16 it came from.
ConvertResult FeedRead(Conversion &c, const Utf16Reader &before, const uint8_t *piece, size_t length,
                       const uint8_t *utf8, size_t made)
{
    ConversionStages &s = c.stages;
    ConvertResult result = FeedRoute(c, utf8, made);
    if (result == CONVERT_BAD_INPUT && !s.mapped) {
        s.mapped = true;
        c.unicode.fault.offset = Utf16Offset(before, piece, length, s.utf8Fed, c.unicode.fault.offset);
    }
    s.utf8Fed += made;
    if (result == CONVERT_DONE && s.reader.failed) {
        s.mapped = true;
        return StopAt(c, s.reader.fault);
    }
    return result;
}

// What each EolForm writes for a line end.
const char *const LINE_ENDS[] = {"", "\n", "\r\n", "\r"};

// Line ends of in[0..length) as the option says into out (2 * length + 2).
size_t RewriteEol(ConversionStages &s, const uint8_t *in, size_t length, uint8_t *out)
{
    const char *end = LINE_ENDS[s.eol];
    size_t endLength = std::strlen(end);
    uint8_t *o = out;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = in[i];
        if (s.crPending) {
            // A CR waits for the next byte, also in the next call: CR LF is
            // one line end wherever the output was cut.
            s.crPending = false;
            std::memcpy(o, end, endLength);
            o += endLength;
            if (b == '\n')
                continue;
        }
        if (b == '\r') {
            s.crPending = true;
        } else if (b == '\n') {
            std::memcpy(o, end, endLength);
            o += endLength;
        } else {
            *o++ = b;
        }
    }
    return static_cast<size_t>(o - out);
}

// Valid UTF-8 (every route towards UTF-8 writes only that) as UTF-16 into
// out (2 * length + 8); a character cut at the end waits in s.held.
size_t WriteUtf16(ConversionStages &s, const uint8_t *in, size_t length, uint8_t *out)
{
    uint8_t *o = out;
    bool big = s.toUtf16 == UTF16_BE;
    auto put = [&o, big](uint32_t unit) {
        o[big ? 0 : 1] = static_cast<uint8_t>(unit >> 8);
        o[big ? 1 : 0] = static_cast<uint8_t>(unit);
        o += 2;
    };
    size_t i = 0;
    while (i < length) {
        uint8_t b = s.count > 0 ? s.held[0] : in[i];
        size_t need = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        if (s.count + (length - i) < need) {
            std::memcpy(s.held + s.count, in + i, length - i);
            s.count = static_cast<uint8_t>(s.count + (length - i));
            break;
        }
        uint8_t c[4];
        std::memcpy(c, s.held, s.count);
        size_t taken = need - s.count;
        std::memcpy(c + s.count, in + i, taken);
        i += taken;
        s.count = 0;
        uint32_t u = need == 1   ? c[0]
                     : need == 2 ? (c[0] & 0x1Fu) << 6 | (c[1] & 0x3Fu)
                     : need == 3 ? (c[0] & 0x0Fu) << 12 | (c[1] & 0x3Fu) << 6 | (c[2] & 0x3Fu)
                                 : (c[0] & 0x07u) << 18 | (c[1] & 0x3Fu) << 12 | (c[2] & 0x3Fu) << 6 | (c[3] & 0x3Fu);
        if (u >= 0x10000) {
            put(0xD800 + ((u - 0x10000) >> 10));
            put(0xDC00 + ((u - 0x10000) & 0x3FF));
        } else {
            put(u);
        }
    }
    return static_cast<size_t>(o - out);
}

bool HandOn(ConversionStages &s, const uint8_t *data, size_t size)
{
    if (s.mimeEncode)
        return MimeEncodeChunk(s.encoder, data, size);
    return size == 0 || s.sink(s.context, data, size);
}

bool HandMark(ConversionStages &s)
{
    static const uint8_t LE[] = {0xFF, 0xFE}, BE[] = {0xFE, 0xFF};
    if (!s.markPending)
        return true;
    s.markPending = false;
    return HandOn(s, s.toUtf16 == UTF16_BE ? BE : LE, 2);
}

// Takes the place of the conversion's sink.
bool StagedSink(void *context, const uint8_t *data, size_t size)
{
    ConversionStages &s = *static_cast<ConversionStages *>(context);
    if (!HandMark(s))
        return false;
    uint8_t eol[EOL_ROOM];
    uint8_t utf16[UTF16_OUT_ROOM];
    while (size > 0) {
        size_t n = size < OUT_PIECE ? size : OUT_PIECE;
        const uint8_t *piece = data;
        size_t length = n;
        if (s.eol != EOL_KEEP) {
            length = RewriteEol(s, piece, length, eol);
            piece = eol;
        }
        if (s.toUtf16 != UTF16_NONE) {
            length = WriteUtf16(s, piece, length, utf16);
            piece = utf16;
        }
        if (!HandOn(s, piece, length))
            return false;
        data += n;
        size -= n;
    }
    return true;
}

}  // namespace

void StartUtf16Reader(Utf16Reader &r, uint8_t form, bool strict)
{
    r = Utf16Reader();
    // Without a mark, utf-16 is big-endian, as RFC 2781, iconv and nkf read it.
    r.bigEndian = form == UTF16_BE || form == UTF16_BOM;
    r.byMark = form == UTF16_BOM;
    r.strict = strict;
}

void StartStages(Conversion &c, const CliOptions &options, uint8_t fromUtf16)
{
    ConversionStages &s = c.stages;
    s = ConversionStages();
    s.fromUtf16 = fromUtf16;
    s.toUtf16 = options.toUtf16;
    s.eol = options.eol;
    s.mimeDecode = options.mimeDecode;
    s.mimeEncode = options.mimeEncode;
    s.active =
        s.fromUtf16 != UTF16_NONE || s.toUtf16 != UTF16_NONE || s.eol != EOL_KEEP || s.mimeDecode || s.mimeEncode;
    StartMimeDecoder(s.mime);
    if (!s.active)
        return;
    StartUtf16Reader(s.reader, fromUtf16, options.strict);
    if (s.toUtf16 != UTF16_NONE) {
        // The mark is UTF-16's own, written before any output; --bom asks
        // for it on the forms that have none of their own.
        s.markPending = s.toUtf16 == UTF16_BOM || options.bom;
        c.unicode.bom = false;
    }
    s.sink = c.sink;
    s.context = c.context;
    if (s.mimeEncode)
        StartMimeEncoder(s.encoder, options.to, options.kin, options.kout, s.sink, s.context);
    c.sink = StagedSink;
    c.context = &s;
}

ConvertResult FeedUtf16(Conversion &c, const uint8_t *bytes, size_t length)
{
    ConversionStages &s = c.stages;
    if (c.unicode.failed)
        return CONVERT_BAD_INPUT;
    return InPieces(bytes, length, UTF16_PIECE, [&c, &s](const uint8_t *piece, size_t n) {
        uint8_t utf8[UTF16_PIECE_ROOM];
        Utf16Reader before = s.reader;
        size_t made = ReadUtf16(s.reader, piece, n, utf8);
        return FeedRead(c, before, piece, n, utf8, made);
    });
}

ConvertResult EndUtf16Input(Conversion &c)
{
    ConversionStages &s = c.stages;
    if (s.fromUtf16 == UTF16_NONE || c.unicode.failed)
        return CONVERT_DONE;
    uint8_t utf8[16];
    Utf16Reader before = s.reader;
    size_t made = EndUtf16(s.reader, utf8);
    return FeedRead(c, before, nullptr, 0, utf8, made);
}

// The decoded text goes to the route a piece at a time; a strict fault's
// offset is one in the decoded text, which is the text the route reads.
ConvertResult FeedMime(Conversion &c, const uint8_t *bytes, size_t length)
{
    ConversionStages &s = c.stages;
    if (c.unicode.failed)
        return CONVERT_BAD_INPUT;
    return InPieces(bytes, length, MIME_PIECE, [&c, &s](const uint8_t *piece, size_t n) {
        uint8_t utf8[MIME_PIECE_ROOM];
        size_t made = MimeDecodeChunk(s.mime, piece, n, utf8);
        return FeedRoute(c, utf8, made);
    });
}

ConvertResult EndMimeInput(Conversion &c)
{
    ConversionStages &s = c.stages;
    if (!s.mimeDecode || c.unicode.failed)
        return CONVERT_DONE;
    uint8_t held[MIME_END_ROOM];
    size_t made = MimeDecodeEnd(s.mime, held);
    return FeedRoute(c, held, made);
}

ConvertResult FinishStages(Conversion &c, ConvertResult result)
{
    ConversionStages &s = c.stages;
    if (result == CONVERT_BAD_INPUT && s.fromUtf16 != UTF16_NONE && !s.mapped) {
        // A fault at the route's end lies at the end of the UTF-16 input.
        s.mapped = true;
        c.unicode.fault.offset = s.reader.consumed;
    }
    if (result != CONVERT_DONE && result != CONVERT_BAD_INPUT)
        return result;
    uint8_t end[4];
    size_t n = 0;
    if (s.eol != EOL_KEEP && s.crPending) {
        s.crPending = false;
        n = std::strlen(LINE_ENDS[s.eol]);
        std::memcpy(end, LINE_ENDS[s.eol], n);
    }
    // The mark of an empty output, and a CR that was last.
    uint8_t utf16[8];
    const uint8_t *piece = end;
    if (s.toUtf16 != UTF16_NONE && n > 0) {
        n = WriteUtf16(s, end, n, utf16);
        piece = utf16;
    }
    if (!HandMark(s) || !HandOn(s, piece, n) || (s.mimeEncode && !MimeEncodeEnd(s.encoder)))
        return CONVERT_SINK_FAILED;
    return result;
}

uint8_t DetectUtf16(const uint8_t *bytes, size_t length, bool &marked)
{
    marked = false;
    if (length >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        marked = true;
        return UTF16_LE;
    }
    if (length >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
        marked = true;
        return UTF16_BE;
    }
    // Without a mark, the zero bytes of the ASCII among it (line ends at
    // least) on one side of the units. Japanese text in the other encodings
    // has no zero byte but NUL, so a few NULs among it never look like this.
    size_t units = (length < 4096 ? length : 4096) / 2;
    size_t zeroHigh[2] = {0, 0};  // units whose second (little-endian) or first byte alone is zero
    for (size_t i = 0; i < units; ++i) {
        uint8_t b0 = bytes[2 * i], b1 = bytes[2 * i + 1];
        if (b1 == 0 && b0 != 0)
            ++zeroHigh[0];
        else if (b0 == 0 && b1 != 0)
            ++zeroHigh[1];
    }
    for (int big = 0; big < 2; ++big) {
        if (units >= 2 && zeroHigh[big] * 2 >= units && zeroHigh[big ^ 1] == 0)
            return big != 0 ? UTF16_BE : UTF16_LE;
    }
    return UTF16_NONE;
}
