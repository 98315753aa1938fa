// A byte string through the engine, piece by piece.
//
// The engine converts NUL-terminated texts, so a file is cut at each NUL
// byte: every piece is converted as a text of its own (a JIS kanji run is
// closed before the NUL, the JIS/EUC reader starts afresh after it) and the
// NUL itself is copied. Nothing of the input is dropped.
//
// A long piece of Shift_JIS is cut once more, into chunks of about
// chunkSize bytes, so that a large file costs little more than its own size
// instead of three times it (SjisToJis sizes its result at twice its input).
#include "cli.h"

#include <cstdlib>
#include <cstring>

#include "convert.h"

namespace {

typedef uint8_t *(*Converter)(const uint8_t *text);

// Whether a Shift_JIS text can be cut after this byte without changing what
// SjisToJis or SjisToEuc make of it. 0x01-0x3F and 0x7F are neither lead
// bytes nor half-width katakana nor valid trails: standing alone the byte is
// a character of its own, after a lead byte it is that lead's bad trail, and
// either way the character ends with it and SjisToJis has closed its kanji
// run before writing it. The next byte then starts a character outside a run,
// just as at the start of a text. Space, CR and LF are among these, so
// ordinary text offers a cut every line or so.
bool EndsSjisCharacterOutsideRun(uint8_t b)
{
    return (b >= 0x01 && b <= 0x3F) || b == 0x7F;
}

// Converts the NUL-terminated text, hands the result to sink and frees it.
ConvertResult ConvertText(Converter convert, const uint8_t *text, OutputSink sink, void *context)
{
    uint8_t *result = convert(text);
    if (result == nullptr)
        return CONVERT_NO_MEMORY;
    // No converter writes a 0 byte of its own, so the result ends at the first.
    size_t size = std::strlen(reinterpret_cast<const char *>(result));
    bool written = size == 0 || sink(context, result, size);
    std::free(result);
    return written ? CONVERT_DONE : CONVERT_SINK_FAILED;
}

// Converts the piece [start, end), where *end is 0, in chunks when
// cuttable is set.
ConvertResult ConvertPiece(Converter convert, bool cuttable, uint8_t *start, uint8_t *end,
                           size_t chunkSize, OutputSink sink, void *context)
{
    while (cuttable && static_cast<size_t>(end - start) > chunkSize) {
        uint8_t *last = start + chunkSize - 1;
        while (last < end && !EndsSjisCharacterOutsideRun(*last))
            ++last;
        uint8_t *next = last + 1;
        if (next >= end)
            break;  // no cut before the end: the rest goes in one piece
        uint8_t saved = *next;
        *next = 0;
        ConvertResult result = ConvertText(convert, start, sink, context);
        *next = saved;
        if (result != CONVERT_DONE)
            return result;
        start = next;
    }
    return ConvertText(convert, start, sink, context);
}

// The end of the piece that begins at start: its NUL, or stop.
uint8_t *PieceEnd(uint8_t *start, uint8_t *stop)
{
    void *nul = std::memchr(start, 0, static_cast<size_t>(stop - start));
    return nul != nullptr ? static_cast<uint8_t *>(nul) : stop;
}

// The automatic choice looks at the whole input, as the tray's automatic
// command looks at the whole clipboard text: one kanji-in escape anywhere
// makes all of it JIS/EUC.
bool AnyPieceHasKanjiIn(uint8_t *bytes, size_t length)
{
    uint8_t *stop = bytes + length;
    for (uint8_t *start = bytes;; ) {
        uint8_t *end = PieceEnd(start, stop);
        if (LacksJisKanjiIn(start) == 0)
            return true;
        if (end == stop)
            return false;
        start = end + 1;
    }
}

}  // namespace

ConvertResult ConvertBytes(CliMode mode, uint8_t *bytes, size_t length, size_t chunkSize,
                           OutputSink sink, void *context)
{
    if (mode == CLI_AUTO)
        mode = AnyPieceHasKanjiIn(bytes, length) ? CLI_JISEUC_TO_SJIS : CLI_SJIS_TO_JIS;
    Converter convert = mode == CLI_SJIS_TO_JIS   ? SjisToJis
                        : mode == CLI_SJIS_TO_EUC ? SjisToEuc
                                                  : JisEucToSjis;
    // The JIS/EUC reader's mode lasts across line breaks and only the engine
    // knows it, so its pieces are never cut; its result is never longer than
    // its input, so a whole piece costs at most the input's size again.
    bool cuttable = mode != CLI_JISEUC_TO_SJIS;
    if (chunkSize == 0)
        chunkSize = 1;

    static const uint8_t NUL = 0;
    uint8_t *stop = bytes + length;
    for (uint8_t *start = bytes;; ) {
        uint8_t *end = PieceEnd(start, stop);
        // An empty text converts to nothing in every mode: a run of NUL bytes
        // need not cost an engine call each.
        if (end != start) {
            ConvertResult result = ConvertPiece(convert, cuttable, start, end, chunkSize, sink,
                                                context);
            if (result != CONVERT_DONE)
                return result;
        }
        if (end == stop)
            return CONVERT_DONE;
        if (!sink(context, &NUL, 1))
            return CONVERT_SINK_FAILED;
        start = end + 1;
    }
}
