// A byte string through the engine, piece by piece.
//
// The engine converts NUL-terminated texts, so a file is cut at each NUL
// byte: every piece is converted as a text of its own (a JIS kanji run is
// closed before the NUL, the JIS/EUC reader starts afresh after it) and the
// NUL itself is copied. Nothing of the input is dropped.
//
// A long piece of Shift_JIS is cut once more, into chunks of about
// chunkSize bytes, so that a large file costs little more than its own size
// instead of three times it (SjisToJis sizes its result at twice its input,
// and more than that for text that keeps entering and leaving kanji runs).
// Only a piece with no place to cut, one kanji run of megabytes, still
// costs up to three times its size (half-width katakana double in length).
#include "cli.h"

#include <cstdlib>
#include <cstring>

#include "convert.h"

namespace {

typedef uint8_t *(*Converter)(const uint8_t *text);

// How a piece may be cut so that its parts convert to the bytes that the
// whole piece converts to.
enum CutRule {
    NEVER_CUT,            // the JIS/EUC reader: its mode lasts across lines
    CUT_AFTER_CHARACTER,  // SjisToEuc keeps nothing from one character to the next
    CUT_OUTSIDE_RUN,      // SjisToJis also keeps its kanji-run flag
};

// The byte classes of Shift_JIS as SjisToJis and SjisToEuc read them.
bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsHalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

// Where the piece [start, end) may be cut, chunkSize bytes or more after
// start: at the end of a character, which the walk finds by reading the
// piece as the converters do, a lead byte taking the byte after it whatever
// that is. For SjisToJis the character must also leave the output outside a
// kanji run, as a single byte does and a lead with a bad trail does, both
// being written after the run is closed; the next part then starts as a text
// starts. Returns end when there is no such place.
uint8_t *FindCut(uint8_t *start, uint8_t *end, size_t chunkSize, CutRule rule)
{
    if (rule == NEVER_CUT || static_cast<size_t>(end - start) <= chunkSize)
        return end;
    uint8_t *p = start;
    while (p < end) {
        uint8_t b = *p++;
        bool closesRun = true;
        if (IsSjisLead(b)) {
            if (p < end)
                closesRun = !IsSjisTrail(*p++);
        } else if (IsHalfKana(b)) {
            closesRun = false;
        }
        if (static_cast<size_t>(p - start) >= chunkSize && (closesRun || rule != CUT_OUTSIDE_RUN))
            return p;
    }
    return end;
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

// Converts the piece [start, end), where *end is 0, cut as rule allows.
ConvertResult ConvertPiece(Converter convert, CutRule rule, uint8_t *start, uint8_t *end,
                           size_t chunkSize, OutputSink sink, void *context)
{
    for (;;) {
        uint8_t *cut = FindCut(start, end, chunkSize, rule);
        if (cut == end)
            return ConvertText(convert, start, sink, context);
        uint8_t saved = *cut;
        *cut = 0;
        ConvertResult result = ConvertText(convert, start, sink, context);
        *cut = saved;
        if (result != CONVERT_DONE)
            return result;
        start = cut;
    }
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
    CutRule rule = mode == CLI_SJIS_TO_JIS   ? CUT_OUTSIDE_RUN
                   : mode == CLI_SJIS_TO_EUC ? CUT_AFTER_CHARACTER
                                             : NEVER_CUT;
    if (chunkSize == 0)
        chunkSize = 1;

    static const uint8_t NUL = 0;
    uint8_t *stop = bytes + length;
    for (uint8_t *start = bytes;; ) {
        uint8_t *end = PieceEnd(start, stop);
        // An empty text converts to nothing in every mode: a run of NUL bytes
        // need not cost an engine call each.
        if (end != start) {
            ConvertResult result = ConvertPiece(convert, rule, start, end, chunkSize, sink,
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
