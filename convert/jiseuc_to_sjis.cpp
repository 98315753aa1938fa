// JIS, EUC-JP or a mixture of both to Shift_JIS, and the kanji-in detector.
//
// One reader serves both encodings: JIS pairs (0x21-0x7E) count only in
// kanji mode, between escapes; EUC-JP pairs (0xA1-0xFE) convert in either
// mode. Kanji mode is entered by ESC $ @, ESC $ B and ESC K and left by
// ESC ( B, ESC ( H, ESC ( J and ESC H, whatever the settings say; these seven
// are dropped. Any other escape is copied with the byte or two the reader
// took for it, and the bytes after are read afresh. The EUC-JP single shifts
// 0x8E and 0x8F are ordinary bytes below 0xA1 and are copied: what follows
// them is read by the same rules (we do not handle JIS X 0201 or 0212 here).
// Line breaks do not change the mode; the end of the text needs none.
//
// Capacity: L + 1024. Every input byte yields at most one output byte, so the
// result always fits.
#include "convert.h"
#include "stream.h"
#include "chunks.h"
#include "path_loops.h"
#include "runs.h"

using namespace convert_detail;

namespace {

inline bool IsJisByte(uint8_t b) { return b >= 0x21 && b <= 0x7E; }
inline bool IsEucByte(uint8_t b) { return b >= 0xA1 && b <= 0xFE; }

// Reads what follows an ESC and either changes the mode or copies the
// sequence as far as it was read.
void ReadEscape(Reader &in, uint8_t *&out, bool &kanjiMode)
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
            return;
        }
        if (x == 0x28 && (y == 0x42 || y == 0x48 || y == 0x4A)) {
            kanjiMode = false;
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
        return;
    }
    if (x == 0x48) {  // ESC H
        kanjiMode = false;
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

// One character, as the algorithm reads it; returns where its output ends.
// Everything the fast paths below leave over comes here. The reader holds
// at least one byte.
uint8_t *ConvertCharacter(Reader &in, uint8_t *out, bool &kanjiMode)
{
    uint8_t b = NextByte(in);
    if (b == 0) {
        // A NUL inside a stream ends a text: the next one starts in
        // single-byte mode.
        kanjiMode = false;
        PutByte(out, 0);
        ++in.at;
    } else if (b == ESC) {
        ReadEscape(in, out, kanjiMode);
    } else if (kanjiMode && IsJisByte(b)) {
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;  // the second byte is in the next chunk
        PutPairOrCopy(out, b, t, IsJisByte(t));
    } else if (IsEucByte(b)) {
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;
        bool complete = IsEucByte(t);
        PutPairOrCopy(out, complete ? b & 0x7F : b, complete ? t & 0x7F : t, complete);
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

// The chunk's loop, with the blocks of path (path_loops.h).
struct ToSjisLoop {
    // The 64-byte blocks lose on ASCII (convert/README.md).
    static const ConvertPath widestByDefault = PATH_AVX2;
    template <ConvertPath path>
    static size_t Run(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out);
};

template <ConvertPath path>
inline size_t ToSjisLoop::Run(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    // The plain step works on the state; the fast paths on copies that the
    // compiler can keep in registers.
    auto step = [&state](Reader &reader, uint8_t *o) { return ConvertCharacter(reader, o, state.kanjiMode); };
    const uint8_t *end = in + length;
    Position p = CompleteHeld({in, out}, end, state.held, step);
    const uint8_t *at = p.at;
    uint8_t *o = p.out;
    bool kanjiMode = state.kanjiMode;
    while (at != end) {
#if CONVERT_BLOCKS32
        if constexpr (path != PATH_PLAIN) {
            // Mixed text a block at a time (blocks.h); a block refused goes
            // through the runs and the plain step below.
            size_t n = 0;
#if CONVERT_BLOCKS64
            if (path == PATH_AVX512 && end - at >= 66)
                n = JisEucToSjisBlock64(at, end, o, kanjiMode);
#endif
            if (n == 0 && end - at >= 32)
                n = JisEucToSjisBlock32(at, end, o, kanjiMode);
            at += n;
            if (n != 0)
                continue;
        }
#endif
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
                size_t n = CopyAscii<true>(at, end, o);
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
    auto step = [&state](Reader &reader, uint8_t *o) { return ConvertCharacter(reader, o, state.kanjiMode); };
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
