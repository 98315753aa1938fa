// Shift_JIS to EUC-JP.
//
// A lead byte with a valid trail becomes its JIS X 0208 pair with the high bit
// of both bytes set; a half-width katakana byte becomes the full-width
// character (never EUC-JP's single-shift form 0x8E xx); every other byte is
// copied. A lead with an invalid trail is copied together with that trail,
// which is used up.
//
// Leads 0xF0-0xFC lie past JIS X 0208's 94 rows, and EUC-JP has no row for
// them; they are written as the peers write them. The user-defined area
// 0xF040-0xF4FC goes to rows 85-94 (0xF5A1-0xFEFE) and 0xF540-0xF9FC to
// the same rows of JIS X 0212 (0x8F 0xF5A1-0x8F 0xFEFE), as eucJP-ms
// (glibc's EUC-JP-MS, nkf) does; the IBM extensions 0xFA40-0xFC4B to the
// pair of their equivalent below row 89 or in the NEC-selected rows 89-92,
// as code page 51932 and nkf do. Rows 89-92 thus carry both the
// NEC-selected kanji and the user-defined 0xF240-0xF3FC: the JIS/EUC
// reader takes them for the kanji, which is what EUC-JP text from Windows
// means by them. The codes 0xFC4C-0xFCFC, which no one assigns, keep the
// arithmetic's bytes (0x97 and 0x98 with the cell).
//
// Capacity: L + 1024. The output is exactly L + K + U bytes for K
// half-width katakana and U codes 0xF540-0xF9FC, so from K + U = 1024 on
// the result and its terminator need more; such a text gets L + K + U + 1
// bytes instead.
#include "convert.h"
#include "stream.h"
#include "shared/chunks.h"
#include "shared/extensions.h"
#include "blocks/path_blocks.h"
#include "blocks/path_loops.h"
#include "direct/runs.h"

using namespace convert_detail;

namespace {

// A lead 0xF0-0xFC with a valid trail, as the comment above says.
uint8_t *PutBeyondRow94(uint8_t *out, uint8_t lead, uint8_t trail)
{
    if (IsIbmCode(lead, trail)) {
        uint32_t pair = IbmCodeToJis(lead, trail) | 0x8080;
        PutByte(out, static_cast<uint8_t>(pair >> 8));
        PutByte(out, static_cast<uint8_t>(pair));
        return out;
    }
    uint8_t row = lead, cell = trail;
    SjisPairToJis(row, cell);
    if (lead <= 0xF4) {
        row -= 10;  // 0x7F-0x88 to rows 85-94, 0x75-0x7E
    } else if (lead <= 0xF9) {
        PutByte(out, 0x8F);
        row -= 20;  // 0x89-0x92 to JIS X 0212's rows 85-94
    }
    PutByte(out, row | 0x80);
    PutByte(out, cell | 0x80);
    return out;
}

// One character, as the algorithm reads it; returns where its output ends.
// Everything the fast paths below leave over comes here. The reader holds
// at least one byte.
uint8_t *ConvertCharacter(Reader &in, uint8_t *out)
{
    uint8_t b = NextByte(in);
    if (b == 0) {
        // A NUL inside a stream: copied, and the next text starts after it.
        PutByte(out, 0);
        ++in.at;
        return out;
    }
    if (IsSjisLead(b)) {
        uint8_t t = NextByte(in);
        if (in.ranOut)
            return out;  // the trail is in the next chunk
        if (IsSjisTrail(t) && b >= 0xF0) {
            out = PutBeyondRow94(out, b, t);
        } else if (IsSjisTrail(t)) {
            SjisPairToJis(b, t);
            PutByte(out, b | 0x80);
            PutByte(out, t | 0x80);
        } else {
            PutByte(out, b);
            if (t != 0)
                PutByte(out, t);
        }
    } else if (IsHalfKana(b)) {
        uint8_t cell;
        HalfKanaToJis(b, cell);
        PutByte(out, b | 0x80);
        PutByte(out, cell | 0x80);
    } else {
        PutByte(out, b);
    }
    return out;
}

// 2 bytes out for a half-width katakana byte, the most any byte gives (a
// user-defined code 0xF540-0xF9FC gives 3 for 2).
const size_t PER_BYTE = 2;

}  // namespace

size_t SjisToEucRoom(size_t length) { return PER_BYTE * (length + MAX_HELD) + OVERRUN; }

namespace {

// The chunk's loop, with the blocks of path (blocks/path_blocks.h); built
// once per path by blocks/path_loops.h.
struct ToEucLoop {
    // The 64-byte blocks, now that they take kanji alone as fast as the
    // 32-byte ones (convert/README.md).
    static const ConvertPath widestByDefault = PATH_AVX512;
    template <ConvertPath path>
    static size_t Run(SjisToEucState &state, const uint8_t *in, size_t length, uint8_t *out);
};

template <ConvertPath path>
inline size_t ToEucLoop::Run(SjisToEucState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    const uint8_t *end = in + length;
    Position p = CompleteHeld({in, out}, end, state.held, ConvertCharacter);
    const uint8_t *at = p.at;
    uint8_t *o = p.out;
    typedef PathBlocks<path> Blocks;
    bool trailFirst = false;  // the blocks' own: see blocks/blocks.h
    while (at != end) {
        if constexpr (Blocks::any) {
            // Mixed text a block at a time (blocks/blocks.h); a block refused, and
            // the last few bytes, go through the runs and the plain step
            // below, from a character boundary.
            size_t n = Blocks::SjisToEuc(at, end, o, trailFirst);
            at += n;
            if (n != 0)
                continue;
            LeaveSjisBlocks(at, o, trailFirst);
        }
        // Bytes below 0x80 are single bytes and copied as they are; a run of
        // them needs no look at each (a NUL among them is copied too, and
        // this direction keeps nothing that it would have to reset).
        if (*at < 0x80) {
            size_t n = CopyAscii<ASCII_ANY>(at, end, o);
            at += n;
            o += n;
            continue;
        }
        // Double-byte characters and half-width katakana one after another,
        // through tables that hold SjisPairToJis's and HalfKanaToJis's
        // results; what they leave (a bad trail, a stray byte, a lead whose
        // trail is in the next chunk) goes to the plain step.
        at = ConvertRunFromSjis(at, end, o, 0x8080);
        if (at == end || *at < 0x80)
            continue;
        Reader reader = {at, end, false};
        o = StepOrHold(reader, o, state.held, ConvertCharacter);
        at = reader.at;
    }
    return static_cast<size_t>(o - out);
}

}  // namespace

size_t SjisToEucChunk(SjisToEucState &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<ToEucLoop>(state, in, length, out);
}

size_t SjisToEucEnd(SjisToEucState &state, uint8_t *out)
{
    uint8_t *o = FlushHeld(out, state.held, ConvertCharacter);
    state = SjisToEucState();
    return static_cast<size_t>(o - out);
}

uint8_t *SjisToEuc(const uint8_t *text)
{
    size_t length = TextLength(text);
    // A result can grow to 2 bytes per input byte; refuse, like a failed
    // allocation, a text for which that could wrap.
    if (Capacity(length, PER_BYTE, 1024) == 0)
        return nullptr;
    static const Core<SjisToEucState> core = {SjisToEucChunk, SjisToEucEnd, PER_BYTE, 0};
    return ConvertWhole(core, SjisToEucState(), text, length, Capacity(length, 1, 1024));
}
