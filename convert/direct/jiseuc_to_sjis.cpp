// JIS, EUC-JP or a mixture of both to Shift_JIS, and the kanji-in detector.
//
// One reader serves both encodings: JIS pairs (0x21-0x7E) count only in
// kanji mode, between escapes; EUC-JP pairs (0xA1-0xFE) convert in either
// mode. Kanji mode is entered by ESC $ @, ESC $ B and ESC K and left by
// ESC ( B, ESC ( H, ESC ( J and ESC H, whatever the settings say; these seven
// are dropped. ESC ( I, dropped too, opens a run of JIS X 0201 katakana
// (0x21-0x5F for 0xA1-0xDF) that the next of these eight ends. Any other
// escape is copied with the byte or two the reader took for it, and the
// bytes after are read afresh. Line breaks do not change the mode; the end
// of the text needs none.
//
// Past JIS X 0208's 94 rows the reader takes what the peers write (see
// sjis_to_euc.cpp and sjis_to_jis.cpp): rows 0x7F-0x92 of a kanji run
// (code page 50221) and EUC-JP's rows 85-88 and 93-94 (eucJP-ms) are the
// user-defined area 0xF040-0xF9FC; EUC-JP's rows 89-92 are the NEC-selected
// kanji, as code page 51932 reads them. EUC-JP's single shifts: 0x8E with
// 0xA1-0xDF is that half-width katakana, 0x8F with two bytes 0xA1-0xFE the
// code page 932 code of that JIS X 0212 character as eucJP-ms reads it
// (the IBM rows 0x8F 0xF3F3-0xF4FE and the user-defined rows 0x8F
// 0xF5A1-0xFEFE among them), or one '?' where Windows has none. A single
// shift without those bytes is copied, and what follows it is read afresh.
//
// Capacity: L + 1024. Every input byte yields at most one output byte, so the
// result always fits.
#include "convert.h"
#include "stream.h"
#include "shared/chunks.h"
#include "shared/extensions.h"
#include "shared/pairs.h"
#include "blocks/path_blocks.h"
#include "blocks/path_loops.h"
#include "direct/runs.h"

using namespace convert_detail;

namespace {

// Reads what follows an ESC and either changes the mode or copies the
// sequence as far as it was read.
void ReadEscape(Reader &in, uint8_t *&out, bool &kanjiMode, bool &kanaMode)
{
    uint8_t x = NextByte(in);
    if (in.ranOut)
        return;                    // the rest of the sequence is in the next chunk
    if (x == 0x24 || x == 0x28) {  // ESC $ and ESC (
        uint8_t y = NextByte(in);
        if (in.ranOut)
            return;
        if (x == 0x24 && (y == 0x40 || y == 0x42)) {
            kanjiMode = true;
            kanaMode = false;
            return;
        }
        if (x == 0x28 && (y == 0x42 || y == 0x48 || y == 0x4A || y == 0x49)) {
            kanjiMode = false;
            kanaMode = y == 0x49;
            return;
        }
        PutByte(out, ESC);
        PutByte(out, x);
        if (y != 0)
            PutByte(out, y);
        return;
    }
    if (x == 0x4B) {  // ESC K
        kanjiMode = true;
        kanaMode = false;
        return;
    }
    if (x == 0x48) {  // ESC H
        kanjiMode = false;
        kanaMode = false;
        return;
    }
    PutByte(out, ESC);
    if (x != 0)
        PutByte(out, x);
}

// Writes the Shift_JIS form of a JIS X 0208 pair when t completes one, else
// copies both bytes; t is used up either way, even when it is ESC.
void PutPairOrCopy(uint8_t *&out, uint8_t b, uint8_t t, bool complete)
{
    if (complete) {
        JisPairToSjis(b, t);
        PutByte(out, b);
        PutByte(out, t);
    } else {
        PutByte(out, b);
        if (t != 0)
            PutByte(out, t);
    }
}

// EUC-JP's rows 85-88 and 93-94 (first bytes 0xF5-0xF8, 0xFD-0xFE): the
// user-defined area 0xF040-0xF4FC, ten rows on.
inline bool IsEucUserRow(uint8_t b) { return b >= 0xF5 && (b <= 0xF8 || b >= 0xFD); }

// The Shift_JIS code of row j1 (0x21-0x92, past 0x7E the user-defined area)
// and cell j2 (0x21-0x7E).
void PutSjisPair(uint8_t *&out, unsigned j1, unsigned j2)
{
    PutByte(out, static_cast<uint8_t>(SjisLead(j1)));
    PutByte(out, static_cast<uint8_t>(SjisTrail(j1, j2)));
}

// 0x8F and what follows it, b its first byte after. Reads one byte more
// when b is one of a JIS X 0212 character; copies 0x8F when the two are no
// character's, as the bytes after it are read on their own.
void ReadJis0212(Reader &in, uint8_t *&out, const uint8_t *afterShift, uint8_t b)
{
    uint8_t t = IsEucByte(b) ? NextByte(in) : 0;
    if (in.ranOut)
        return;
    if (!IsEucByte(b)) {
        PutByte(out, 0x8F);
        in.at = afterShift;
        return;
    }
    if (!IsEucByte(t)) {
        // What reading b afresh would give: a first byte with a bad second,
        // copied with it. So no byte that a chunk's end held is read twice.
        PutByte(out, 0x8F);
        PutPairOrCopy(out, b, t, false);
        return;
    }
    uint8_t row = b & 0x7F, cell = t & 0x7F;
    uint32_t code = Jis0212ToCp932(row, cell);
    if (code == 0) {
        PutByte(out, '?');  // a character that code page 932 lacks
    } else {
        if (code > 0xFF)
            PutByte(out, static_cast<uint8_t>(code >> 8));
        PutByte(out, static_cast<uint8_t>(code));
    }
}

// An EUC-JP single shift, shift, already read, and what follows it.
uint8_t *ConvertShift(Reader &in, uint8_t *out, uint8_t shift)
{
    const uint8_t *afterShift = in.at;
    uint8_t b = NextByte(in);
    if (in.ranOut)
        return out;
    if (shift == 0x8F) {
        ReadJis0212(in, out, afterShift, b);
    } else if (b >= 0xA1 && b <= 0xDF) {
        PutByte(out, b);  // a half-width katakana
    } else {
        PutByte(out, 0x8E);
        in.at = afterShift;
    }
    return out;
}

// One character, as the algorithm reads it; returns where its output ends.
// Everything the fast paths below leave over comes here. The reader holds
// at least one byte.
uint8_t *ConvertCharacter(Reader &in, uint8_t *out, bool &kanjiMode, bool &kanaMode)
{
    uint8_t b = NextByte(in);
    if (b == 0) {
        // A NUL inside a stream ends a text: the next one starts in
        // single-byte mode.
        kanjiMode = false;
        kanaMode = false;
        PutByte(out, 0);
        ++in.at;
    } else if (b == ESC) {
        ReadEscape(in, out, kanjiMode, kanaMode);
    } else if (kanjiMode && (IsJisByte(b) || (b >= 0x7F && b <= 0x92))) {
        const uint8_t *second = in.at;
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;  // the second byte is in the next chunk
        if (IsJisByte(t)) {
            PutSjisPair(out, b, t);
        } else if (b == 0x8E || b == 0x8F) {
            // Not a user-defined row's pair: the single shift's bytes.
            in.at = second;
            return ConvertShift(in, out, b);
        } else if (IsJisByte(b)) {
            PutPairOrCopy(out, b, t, false);
        } else {
            PutByte(out, b);  // a stray byte of 0x7F-0x92: read the next afresh
            in.at = second;
        }
    } else if (kanaMode && b >= 0x21 && b <= 0x5F) {
        PutByte(out, static_cast<uint8_t>(b + 0x80));
    } else if (IsEucByte(b)) {
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;
        if (IsEucByte(t) && IsEucUserRow(b))
            PutSjisPair(out, (b & 0x7Fu) + 10, t & 0x7Fu);
        else if (IsEucByte(t))
            PutPairOrCopy(out, b & 0x7F, t & 0x7F, true);
        else
            PutPairOrCopy(out, b, t, false);
    } else if (b == 0x8E || b == 0x8F) {
        out = ConvertShift(in, out, b);
    } else {
        PutByte(out, b);
    }
    return out;
}

// Whether [at, end) begins with a whole kanji-out escape (ESC ( B, ESC ( H,
// ESC ( J) or a whole three-byte kanji-in escape (ESC $ @, ESC $ B). These
// are what a JIS text is made of between its runs and its ASCII, so they are
// tested here, three bytes at once, before the plain step's ReadEscape.
inline bool AtKanjiOut(const uint8_t *at, const uint8_t *end)
{
    return end - at >= 3 && at[0] == ESC && at[1] == 0x28 && (at[2] == 0x42 || at[2] == 0x4A || at[2] == 0x48);
}

inline bool AtKanjiIn(const uint8_t *at, const uint8_t *end)
{
    return end - at >= 3 && at[0] == ESC && at[1] == 0x24 && (at[2] == 0x42 || at[2] == 0x40);
}

// No byte in gives more than one out: escapes that change the mode give
// none, and the others are copied or converted byte for byte.
const size_t PER_BYTE = 1;

}  // namespace

size_t JisEucToSjisRoom(size_t length) { return PER_BYTE * (length + MAX_HELD) + OVERRUN; }

namespace {

// The chunk's loop, with the blocks of path (blocks/path_blocks.h); built
// once per path by blocks/path_loops.h.
struct ToSjisLoop {
    // The 64-byte blocks, now that they take kanji alone at 18 GB/s
    // (convert/README.md).
    static const ConvertPath widestByDefault = PATH_AVX512;
    template <ConvertPath path>
    static size_t Run(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out);
};

template <ConvertPath path>
inline size_t ToSjisLoop::Run(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    // The plain step works on the state; the fast paths on copies that the
    // compiler can keep in registers.
    auto step = [&state](Reader &reader, uint8_t *o) {
        return ConvertCharacter(reader, o, state.kanjiMode, state.kanaMode);
    };
    const uint8_t *end = in + length;
    Position p = CompleteHeld({in, out}, end, state.held, step);
    const uint8_t *at = p.at;
    uint8_t *o = p.out;
    bool kanjiMode = state.kanjiMode;
    while (at != end) {
        if (state.kanaMode) {
            // A JIS X 0201 katakana run, which only mail from old systems
            // holds: the plain step alone, until an escape ends it.
            Reader reader = {at, end, false};
            o = StepOrHold(reader, o, state.held, step);
            kanjiMode = state.kanjiMode;
            at = reader.at;
            continue;
        }
        if constexpr (PathBlocks<path>::any) {
            // Mixed text a block at a time (blocks/blocks.h); a block refused goes
            // through the runs and the plain step below.
            size_t n = PathBlocks<path>::JisEucToSjis(at, end, o, kanjiMode);
            at += n;
            if (n != 0)
                continue;
        }
        if (kanjiMode) {
            // Pairs one after another, JIS or EUC-JP: tables give
            // JisPairToSjis's lead and trail where both bytes belong to one
            // set. A run usually ends at its kanji-out escape, which only
            // changes the mode.
            at = ConvertRunToSjis(true, at, end, o);
            if (AtKanjiOut(at, end)) {
                kanjiMode = false;
                at += 3;
                continue;
            }
        } else {
            // In single-byte mode, bytes below 0x80 other than ESC are
            // copied as they are (a NUL among them ends a text, and the next
            // starts in the mode that stands); a run of them needs no look at
            // each. It usually ends at a kanji-in escape, which only changes
            // the mode, or at EUC-JP pairs.
            if (*at < 0x80 && *at != ESC) {
                size_t n = CopyAscii<ASCII_TO_ESC>(at, end, o);
                at += n;
                o += n;
                continue;
            }
            if (AtKanjiIn(at, end)) {
                kanjiMode = true;
                at += 3;
                continue;
            }
            const uint8_t *pairsEnd = ConvertRunToSjis(false, at, end, o);
            if (pairsEnd != at) {
                at = pairsEnd;
                continue;
            }
        }
        // Everything else: other escapes, one cut by the end of the chunk,
        // and in kanji mode the single bytes.
        if (at == end)
            break;
        Reader reader = {at, end, false};
        state.kanjiMode = kanjiMode;
        o = StepOrHold(reader, o, state.held, step);
        kanjiMode = state.kanjiMode;
        at = reader.at;
    }
    state.kanjiMode = kanjiMode;
    return static_cast<size_t>(o - out);
}

}  // namespace

size_t JisEucToSjisChunk(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<ToSjisLoop>(state, in, length, out);
}

size_t JisEucToSjisEnd(JisEucToSjisState &state, uint8_t *out)
{
    auto step = [&state](Reader &reader, uint8_t *o) {
        return ConvertCharacter(reader, o, state.kanjiMode, state.kanaMode);
    };
    uint8_t *o = FlushHeld(out, state.held, step);
    state = JisEucToSjisState();
    return static_cast<size_t>(o - out);
}

uint8_t *JisEucToSjis(const uint8_t *text)
{
    size_t length = TextLength(text);
    size_t capacity = Capacity(length, 1, 1024);
    if (capacity == 0)
        return nullptr;
    static const Core<JisEucToSjisState> core = {JisEucToSjisChunk, JisEucToSjisEnd, PER_BYTE, 0};
    return ConvertWhole(core, JisEucToSjisState(), text, length, capacity);
}

// The detector reads ESC and the one or two bytes after it as the converter
// reads an escape, byte by byte so that a sequence may be cut between chunks:
// the byte after ESC, and the one after ESC $, are used up even when they
// are ESC themselves.
bool ScanForKanjiIn(KanjiInScan &scan, const uint8_t *in, size_t length)
{
    const uint8_t *at = in;
    const uint8_t *end = in + length;
    while (!scan.found && at != end) {
        uint8_t b = *at++;
        if (scan.afterEsc == 0) {
            if (b == ESC) {
                scan.afterEsc = 1;
                continue;
            }
            // Only an ESC can start what we look for: skip to the next one.
            const void *esc = std::memchr(at, ESC, static_cast<size_t>(end - at));
            at = esc != nullptr ? static_cast<const uint8_t *>(esc) : end;
        } else if (scan.afterEsc == 1) {
            scan.afterEsc = b == 0x24 ? 2 : 0;
        } else {
            scan.found = b == 0x40 || b == 0x42;
            scan.afterEsc = 0;
        }
    }
    return scan.found;
}

int LacksJisKanjiIn(const uint8_t *text)
{
    KanjiInScan scan = KanjiInScan();
    return ScanForKanjiIn(scan, text, TextLength(text)) ? 0 : 1;
}
