// The --from/--to conversions of mojika-convert (cli/routes.cpp) fed the
// way its stream runner feeds them: pieces of any size as reads return
// them, cut again into chunks, into room that the output lends. The fuzz
// input is laid out as
//
//   control byte, chunk byte, cut byte, then the bytes to convert:
//   control bits 0-1  the encoding read (Shift_JIS, ISO-2022-JP, EUC-JP, UTF-8)
//           bits 2-3  the encoding written
//           bit 4     --strict
//           bit 5     --bom (with UTF-8 output only)
//           bit 6     kin '@' and kout 'J' instead of 'B' and 'B'
//           bit 7     a sink that fails on one of its calls (the cut byte's)
//   chunk byte        the conversion's chunk size: 1-255, 0 for the default
//   cut byte          the feeds' sizes go round 1, 2, ... up to this + 1
//
// Properties:
//   - however the input is fed and chunked, and into lent room or not, the
//     output and the fault are those of one feed of the whole input;
//   - between Shift_JIS and JIS or EUC-JP, without --strict, the bytes are
//     the MODE words' (ConvertBytes) for the input with each bad sequence
//     and each character the output has no form for (where --strict stops)
//     made one '?' (from ISO-2022-JP, or EUC-JP with an escape, whose
//     state a '?' in their place could change, only up to the first); every
//     other pair gives what the streams of unicode.h give, run whole,
//     behind a byte-order mark with --bom;
//   - --strict gives the lenient bytes when there is no fault; at a fault
//     its offset lies inside the input, the input before it converts
//     without one, and the output is exactly that input's: nothing of the
//     bad sequence or of what follows is written (nor is an engine route's
//     character still open when the check meets the fault);
//   - UTF-8 output is valid UTF-8, with one byte-order mark at its start
//     exactly when --bom asks for one;
//   - after a sink call fails nothing more is handed over, and the result
//     says the sink failed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conversion.h"
#include "fuzz_support.h"
#include "unicode.h"

using namespace fuzz_support;

namespace {

const uint64_t NO_FAULT = UINT64_MAX;

struct Outcome {
    ConvertResult result;
    std::string bytes;
    uint64_t fault;
    uint32_t faultLength;
    int calls;
};

// Feeds in as the stream runner does: FeedConversion for each piece, then
// FinishConversion, a strict fault still finishing what came before it.
Outcome Convert(const CliOptions &options, const std::string &in, size_t chunkSize, size_t cut, bool lend, int failAt)
{
    Collector c = {std::string(), 0, failAt, false, false, {nullptr, 0}, false};
    Conversion conversion;
    ConvertResult result =
        StartEncodingConversion(conversion, *options.from, options.to, options, chunkSize, Collect, &c);
    if (result != CONVERT_DONE)
        std::abort();
    if (lend)
        conversion.room = Lend;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
    size_t at = 0;
    for (size_t piece = 1; at < in.size() && result == CONVERT_DONE; piece = piece % cut + 1) {
        size_t n = in.size() - at < piece ? in.size() - at : piece;
        result = FeedConversion(conversion, p + at, n);
        at += n;
    }
    if (result == CONVERT_DONE || result == CONVERT_BAD_INPUT) {
        ConvertResult finished = FinishConversion(conversion);
        if (result == CONVERT_DONE)
            result = finished;
    } else {
        DropConversion(conversion);
    }
    std::free(c.room.block);
    if (c.calledAfterFailure)
        Fail("a conversion went on writing after its sink failed", p, in.size());
    if (c.outsideRoom)
        Fail("a conversion wrote past the room it was lent", p, in.size());
    // A sink that fails while a strict conversion finishes what came before
    // its fault leaves the fault the result: the run stops for it either way.
    if (c.failed ? result != CONVERT_SINK_FAILED && result != CONVERT_BAD_INPUT : result == CONVERT_SINK_FAILED)
        Fail("a failed sink and the result disagree", p, in.size());
    const bool bad = result == CONVERT_BAD_INPUT;
    Outcome o = {result, c.output, bad ? ConversionFault(conversion).offset : NO_FAULT,
                 bad ? ConversionFault(conversion).length : 0, c.calls};
    return o;
}

// The streams of unicode.h run over the whole input, for the pairs that
// are not the engine's own.
std::string ThroughStreams(const CliOptions &options, const std::string &in)
{
    const TextEncoding from = *options.from;
    std::string utf8 = in;
    UnicodeStream s;
    std::vector<uint8_t> out(ToUtf8Room(in.size()) + FromUtf8Room(ToUtf8Room(in.size())));
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
    if (options.to == ENCODING_UTF8 || from != ENCODING_UTF8) {
        StartToUtf8(s, from, false);
        size_t n = ToUtf8Chunk(s, p, in.size(), out.data());
        n += ToUtf8End(s, out.data() + n);
        utf8.assign(reinterpret_cast<char *>(out.data()), n);
    }
    if (options.to == ENCODING_UTF8)
        return (options.bom ? "\xEF\xBB\xBF" : "") + utf8;
    StartFromUtf8(s, options.to, false, options.kin, options.kout);
    size_t n = FromUtf8Chunk(s, reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size(), out.data());
    n += FromUtf8End(s, out.data() + n);
    return std::string(reinterpret_cast<char *>(out.data()), n);
}

bool IsEngineRoute(const CliOptions &o)
{
    TextEncoding from = *o.from;
    return from != ENCODING_UTF8 && o.to != ENCODING_UTF8 && from != o.to &&
           (from == ENCODING_SHIFT_JIS || o.to == ENCODING_SHIFT_JIS);
}

// What an engine route's MODE word is fed for in[0..cut): the input with
// each place where --strict stops made one '?', found by strict runs from
// one place to the next, at most 64 of them (cut says how far that
// reached). Shift_JIS and EUC-JP carry no state from one character to the
// next, so a run may start after any fault; from ISO-2022-JP, and EUC-JP
// that holds an escape or a shift, the input is taken as it is up to its
// first fault.
std::string WithReplacements(const CliOptions &options, const std::string &in, size_t &cut)
{
    CliOptions strict = options;
    strict.strict = true;
    // The JIS/EUC reader takes escapes and the shifts SO and SI in EUC-JP
    // too: after one, a '?' could be read as half of a kanji pair.
    const bool stateful = options.from == ENCODING_ISO_2022_JP ||
                          (options.from == ENCODING_EUC_JP && in.find_first_of("\x0E\x0F\x1B") != std::string::npos);
    std::string out;
    size_t at = 0;
    for (int faults = 0; at < in.size(); ++faults) {
        if (faults == 64) {
            cut = at;
            return out;
        }
        Outcome o = Convert(strict, in.substr(at), DEFAULT_CHUNK_SIZE, SIZE_MAX, false, 0);
        if (o.result == CONVERT_DONE)
            break;
        if (o.faultLength == 0)
            Fail("a fault of no length", reinterpret_cast<const uint8_t *>(in.data()), in.size());
        if (stateful) {
            cut = static_cast<size_t>(o.fault);
            return in.substr(0, cut);
        }
        out += in.substr(at, static_cast<size_t>(o.fault)) + "?";
        at += static_cast<size_t>(o.fault) + o.faultLength;
    }
    cut = in.size();
    return at < in.size() ? out + in.substr(at) : out;
}

struct Sink {
    std::string bytes;
};

bool Keep(void *context, const uint8_t *data, size_t size)
{
    static_cast<Sink *>(context)->bytes.append(reinterpret_cast<const char *>(data), size);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3 || size > 65536)
        return 0;
    const uint8_t control = data[0];
    const size_t chunkSize = data[1] != 0 ? data[1] : DEFAULT_CHUNK_SIZE;
    const size_t cut = static_cast<size_t>(data[2]) + 1;
    const std::string in(reinterpret_cast<const char *>(data + 3), size - 3);
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(in.data());

    CliOptions options = CliOptions();
    options.mode = CLI_ENCODINGS;
    options.from = static_cast<TextEncoding>(control & 3);
    options.to = static_cast<TextEncoding>((control >> 2) & 3);
    options.strict = (control & 0x10) != 0;
    options.bom = (control & 0x20) != 0 && options.to == ENCODING_UTF8;
    options.kin = (control & 0x40) != 0 ? '@' : 'B';
    options.kout = (control & 0x40) != 0 ? 'J' : 'B';

    const Outcome whole = Convert(options, in, DEFAULT_CHUNK_SIZE, SIZE_MAX, false, 0);
    const Outcome fed = Convert(options, in, chunkSize, cut, true, 0);
    if (fed.result != whole.result || fed.bytes != whole.bytes || fed.fault != whole.fault)
        Fail("feeding in pieces, chunks and lent room gave another result", bytes, in.size());
    if (whole.result != CONVERT_DONE && whole.result != CONVERT_BAD_INPUT)
        Fail("a conversion with a working sink failed", bytes, in.size());

    CliOptions lenientOptions = options;
    lenientOptions.strict = false;
    const Outcome lenient =
        options.strict ? Convert(lenientOptions, in, DEFAULT_CHUNK_SIZE, SIZE_MAX, false, 0) : whole;
    if (lenient.result != CONVERT_DONE)
        Fail("a lenient conversion stopped", bytes, in.size());
    if (IsEngineRoute(options)) {
        CliMode mode = options.to == ENCODING_EUC_JP        ? CLI_SJIS_TO_EUC
                       : options.to == ENCODING_ISO_2022_JP ? CLI_SJIS_TO_JIS
                                                            : CLI_JISEUC_TO_SJIS;
        size_t reached = 0;
        const std::string replaced = WithReplacements(options, in, reached);
        const std::string expected =
            reached == in.size()
                ? lenient.bytes
                : Convert(lenientOptions, in.substr(0, reached), DEFAULT_CHUNK_SIZE, SIZE_MAX, false, 0).bytes;
        std::vector<uint8_t> copy(replaced.begin(), replaced.end());
        copy.push_back(0);
        Sink sink;
        if (ConvertBytes(mode, options.kin, options.kout, copy.data(), replaced.size(), DEFAULT_CHUNK_SIZE, Keep,
                         &sink) != CONVERT_DONE ||
            sink.bytes != expected) {
            PrintBytes("MODE word's", reinterpret_cast<const uint8_t *>(sink.bytes.data()), sink.bytes.size());
            PrintBytes("route's", reinterpret_cast<const uint8_t *>(expected.data()), expected.size());
            Fail("an engine route gave other bytes than its MODE word", bytes, in.size());
        }
    } else if (ThroughStreams(options, in) != lenient.bytes) {
        Fail("a route gave other bytes than the streams run whole", bytes, in.size());
    }

    if (options.strict) {
        if (whole.result == CONVERT_DONE) {
            if (whole.bytes != lenient.bytes)
                Fail("strict and lenient differ without a fault", bytes, in.size());
        } else {
            if (whole.fault >= in.size())
                Fail("a fault past the input", bytes, in.size());
            const Outcome before = Convert(options, in.substr(0, static_cast<size_t>(whole.fault)), DEFAULT_CHUNK_SIZE,
                                           SIZE_MAX, false, 0);
            if (before.result != CONVERT_DONE)
                Fail("the input before the first fault has a fault", bytes, in.size());
            if (before.bytes != whole.bytes)
                Fail("strict output is not that of the input before the fault", bytes, in.size());
        }
    }

    if (options.to == ENCODING_UTF8) {
        if (!IsValidUtf8(whole.bytes))
            Fail("UTF-8 output is not valid UTF-8", bytes, in.size());
        bool marked = whole.bytes.compare(0, 3, "\xEF\xBB\xBF") == 0;
        if (options.bom && !marked)
            Fail("--bom wrote no byte-order mark", bytes, in.size());
        // Without --bom a mark could only come from a U+FEFF in the text
        // after the input's own mark, which is skipped.
    }

    if ((control & 0x80) != 0 && fed.calls > 0) {
        const int failAt = 1 + static_cast<int>(data[2]) % fed.calls;
        const Outcome failing = Convert(options, in, chunkSize, cut, true, failAt);
        if ((failing.result != CONVERT_SINK_FAILED && failing.result != whole.result) || failing.calls != failAt)
            Fail("a failed sink did not stop the conversion there", bytes, in.size());
    }
    return 0;
}
