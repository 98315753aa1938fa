// Shift_JIS to 7-bit JIS.
//
// Each maximal run of double-byte characters and half-width katakana is
// written as JIS X 0208 pairs between one kanji-in escape (ESC $ kin) and one
// kanji-out escape (ESC ( kout). Every single byte, line breaks and spaces
// included, closes an open run before it is written, and so does the end of
// the text: a result never ends inside a run. Half-width katakana share the
// run of the kanji around them; there is no separate katakana escape.
//
// The IBM extensions 0xFA40-0xFC4B are written as the pair of their
// equivalent below row 89 or in the NEC-selected rows 89-92, as Windows'
// code page 50220 and nkf write them (0xFB 0xFC, 髙, as 0x7C 0x62). The
// user-defined area 0xF040-0xF9FC keeps the arithmetic's rows 0x7F-0x92
// inside the run, which is what code page 50221 writes for it.
//
// Capacity: 2L + 1024. Each entry into a run costs three escape bytes and
// each exit three more, so alternating single bytes and half-width katakana
// needs up to 4.5 bytes per input byte: 204 times B1 61 then B1 (409 bytes)
// already needs 1,845 bytes against 1,842. Such a text gets a buffer of the
// exact length plus one when it outgrows 2L + 1024.
#include "convert.h"
#include "stream.h"
#include "shared/chunks.h"
#include "shared/extensions.h"
#include "blocks/path_blocks.h"
#include "blocks/path_loops.h"
#include "direct/runs.h"

using namespace convert_detail;

namespace {

// The writer's one piece of state is whether the output stands inside a
// kanji run. Every path that writes a single byte or ends a text goes through
// CloseKanjiRun first, so no path can leave a run open.
// The escapes' final bytes come from the stream's state.
void OpenKanjiRun(uint8_t *&out, bool &inKanji, const SjisToJisState &escapes)
{
    if (inKanji)
        return;
    PutByte(out, ESC);
    PutByte(out, 0x24);
    PutByte(out, escapes.kin);
    inKanji = true;
}

void CloseKanjiRun(uint8_t *&out, bool &inKanji, const SjisToJisState &escapes)
{
    if (!inKanji)
        return;
    PutByte(out, ESC);
    PutByte(out, 0x28);
    PutByte(out, escapes.kout);
    inKanji = false;
}

// One character, as the algorithm reads it; returns where its output ends.
// Everything the fast paths below leave over comes here. The reader holds
// at least one byte.
uint8_t *ConvertCharacter(Reader &in, uint8_t *out, bool &inKanji, const SjisToJisState &escapes)
{
    uint8_t b = NextByte(in);
    if (b == 0) {
        // A NUL inside a stream ends a text: the run is closed before it.
        CloseKanjiRun(out, inKanji, escapes);
        PutByte(out, 0);
        ++in.at;
        return out;
    }
    if (IsSjisLead(b)) {
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;  // the trail is in the next chunk
        if (IsSjisTrail(t)) {
            OpenKanjiRun(out, inKanji, escapes);
            if (IsIbmCode(b, t)) {
                uint32_t pair = IbmCodeToJis(b, t);
                b = static_cast<uint8_t>(pair >> 8);
                t = static_cast<uint8_t>(pair);
            } else {
                SjisPairToJis(b, t);
            }
            PutByte(out, b);
            PutByte(out, t);
        } else {
            CloseKanjiRun(out, inKanji, escapes);
            PutByte(out, b);
            if (t != 0)
                PutByte(out, t);
        }
    } else if (IsHalfKana(b)) {
        uint8_t cell;
        OpenKanjiRun(out, inKanji, escapes);
        HalfKanaToJis(b, cell);
        PutByte(out, b);
        PutByte(out, cell);
    } else {
        CloseKanjiRun(out, inKanji, escapes);
        PutByte(out, b);
    }
    return out;
}

// Whether the character at [at, end) is one that a run holds: a lead with a
// valid trail or a half-width katakana.
bool StartsKanjiRun(const uint8_t *at, const uint8_t *end)
{
    if (end - at >= 2 && sjisPairs.rows[at[0]] + sjisPairs.cells[at[1]] <= 0xFFFF)
        return true;
    return IsHalfKana(at[0]);
}

// A half-width katakana between two single bytes: 3 escape bytes and a pair
// for one byte in.
const size_t PER_BYTE = 5;
// The kanji-out escape at the end.
const size_t END_BYTES = 3;

}  // namespace

size_t SjisToJisRoom(size_t length) { return PER_BYTE * (length + MAX_HELD) + END_BYTES + OVERRUN; }

namespace {

// The chunk's loop, with the blocks of path (blocks/path_blocks.h); built
// once per path by blocks/path_loops.h.
struct ToJisLoop {
    // The 64-byte blocks, now that they take kanji alone and make their
    // escapes' cycles faster than the 32-byte ones (convert/README.md).
    static const ConvertPath widestByDefault = PATH_AVX512;
    template <ConvertPath path>
    static size_t Run(SjisToJisState &state, const uint8_t *in, size_t length, uint8_t *out);
};

template <ConvertPath path>
inline size_t ToJisLoop::Run(SjisToJisState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    // The plain step works on the state; the fast paths on copies that the
    // compiler can keep in registers.
    auto step = [&state](Reader &reader, uint8_t *o) { return ConvertCharacter(reader, o, state.inKanji, state); };
    const uint8_t *end = in + length;
    Position p = CompleteHeld({in, out}, end, state.held, step);
    const uint8_t *at = p.at;
    uint8_t *o = p.out;
    bool inKanji = state.inKanji;
    typedef PathBlocks<path> Blocks;
    const typename Blocks::JisEscapes escapes = Blocks::MakeJisEscapes(state.kin, state.kout);
    bool trailFirst = false;  // the blocks' own: see blocks/blocks.h
    while (at != end) {
        if constexpr (Blocks::any) {
            // Mixed text a block at a time (blocks/blocks.h); a block refused, and
            // the last few bytes, go through the runs and the plain step
            // below, from a character boundary.
            size_t n = Blocks::SjisToJis(at, end, o, inKanji, trailFirst, escapes);
            at += n;
            if (n != 0)
                continue;
            LeaveSjisBlocks(at, o, trailFirst);
        }
        // Bytes below 0x80 are single bytes: the run is closed before the
        // first, and after that each would only be copied, so the run of them
        // is copied whole (a NUL among them ends a text, whose run is closed
        // already).
        if (*at < 0x80) {
            CloseKanjiRun(o, inKanji, state);
            size_t n = CopyAscii<ASCII_ANY>(at, end, o);
            at += n;
            o += n;
            continue;
        }
        // Double-byte characters and half-width katakana one after another
        // share one run: after its kanji-in escape they need nothing but
        // their pairs, which tables give as SjisPairToJis and HalfKanaToJis
        // do. What they leave (a bad trail, a stray byte, a lead whose trail
        // is in the next chunk) goes to the plain step.
        if (!inKanji && StartsKanjiRun(at, end))
            OpenKanjiRun(o, inKanji, state);
        if (inKanji) {
            at = ConvertRunFromSjis(at, end, o, 0);
            if (at == end || *at < 0x80)
                continue;
        }
        Reader reader = {at, end, false};
        state.inKanji = inKanji;
        o = StepOrHold(reader, o, state.held, step);
        inKanji = state.inKanji;
        at = reader.at;
    }
    state.inKanji = inKanji;
    return static_cast<size_t>(o - out);
}

}  // namespace

size_t SjisToJisChunk(SjisToJisState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<ToJisLoop>(state, in, length, out);
}

size_t SjisToJisEnd(SjisToJisState &state, uint8_t *out)
{
    auto step = [&state](Reader &reader, uint8_t *o) { return ConvertCharacter(reader, o, state.inKanji, state); };
    uint8_t *o = FlushHeld(out, state.held, step);
    CloseKanjiRun(o, state.inKanji, state);
    state = StartSjisToJis(state.kin, state.kout);
    return static_cast<size_t>(o - out);
}

uint8_t *SjisToJis(const uint8_t *text, uint8_t kin, uint8_t kout)
{
    size_t length = TextLength(text);
    // A result can grow to 5 bytes per input byte; refuse, like a failed
    // allocation, a text for which that could wrap (only a 32-bit build can
    // be handed one that long).
    if (Capacity(length, PER_BYTE, 1024) == 0)
        return nullptr;
    static const Core<SjisToJisState> core = {SjisToJisChunk, SjisToJisEnd, PER_BYTE, END_BYTES};
    SjisToJisState start = StartSjisToJis(kin, kout);
    return ConvertWhole(core, start, text, length, Capacity(length, 2, 1024));
}
