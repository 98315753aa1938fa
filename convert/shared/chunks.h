// The chunk machinery that every direction shares: reading a chunk, holding
// back a character that a chunk's end cuts, and the buffer functions on top
// of the streams. Not part of the engine's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "shared/bytes.h"
#include "stream.h"

namespace convert_detail {

inline size_t TextLength(const uint8_t *text) { return std::strlen(reinterpret_cast<const char *>(text)); }

// A zero-filled buffer of capacity bytes, or null. The zero bytes behind the
// last byte a converter writes are the text's terminator.
inline uint8_t *NewText(size_t capacity) { return static_cast<uint8_t *>(std::calloc(capacity, 1)); }

// Capacity base + factor * length, or 0 where that does not fit in size_t;
// calloc of 0 bytes is refused by the callers like a failed allocation.
inline size_t Capacity(size_t length, size_t factor, size_t base)
{
    if (length > (SIZE_MAX - base) / factor)
        return 0;
    return factor * length + base;
}

// ---- Reading a chunk of a stream -------------------------------------------
//
// The converters read one chunk of their input at a time: a piece of the
// text for the buffer functions, one read's worth for the stream. A Reader is a read
// cursor that also knows where its chunk ends. NextByte on it behaves as on a
// text, returning 0 without moving at a NUL byte, and also returns 0 at the
// end of the chunk, where it notes that it ran out: the character it was
// reading may go on in the next chunk, and the caller holds its bytes back.
struct Reader {
    const uint8_t *at;
    const uint8_t *end;
    bool ranOut;
};

inline uint8_t NextByte(Reader &in)
{
    if (in.at == in.end) {
        in.ranOut = true;
        return 0;
    }
    return ::NextByte(in.at);
}

// The most bytes a reader holds back: ESC $ or ESC ( waiting for the byte
// that completes the escape. A Shift_JIS lead waiting for its trail is one.
const size_t MAX_HELD = 2;

// ---- Holding a cut character ----------------------------------------------
//
// Both families hold the bytes of a character that a chunk ends inside of
// in their state, and finish it from a small copy: the held bytes, then as
// many of the next chunk's as the longest character can need, which a step
// reads as though the chunk had never been cut.

// Keeps [from, from + count) as the held bytes.
inline void Hold(uint8_t *held, uint8_t &heldCount, const uint8_t *from, size_t count)
{
    heldCount = static_cast<uint8_t>(count);
    std::memcpy(held, from, count);
}

// Fills copy (room bytes) with the held bytes and the first of
// [in, in + length); returns how many of the chunk's it took. in is a
// valid pointer even where length is 0.
inline size_t JoinHeld(uint8_t *copy, size_t room, const uint8_t *held, size_t heldCount, const uint8_t *in,
                       size_t length)
{
    size_t take = length;
    if (take > room - heldCount)
        take = room - heldCount;
    std::memcpy(copy, held, heldCount);
    std::memcpy(copy + heldCount, in, take);
    return take;
}

// Runs step on one character of a chunk, or holds the character back when
// the chunk ends inside it. step(Reader &, uint8_t *out) reads one character,
// writes what it gives and returns where its output ends; when its reader
// runs out it must return before it writes anything or changes any state,
// so that holding the bytes back and reading them again with the next chunk
// gives what one read gives. Returns where the output ends.
template <typename Step>
uint8_t *StepOrHold(Reader &in, uint8_t *out, HeldBytes &held, Step step)
{
    const uint8_t *start = in.at;
    out = step(in, out);
    if (in.ranOut) {
        Hold(held.bytes, held.count, start, static_cast<size_t>(in.end - start));
        in.at = in.end;
    }
    return out;
}

// Where a chunk stands: the next byte to read and the next to write.
struct Position {
    const uint8_t *at;
    uint8_t *out;
};

// Finishes the character that the previous chunk held back, with the first
// bytes of this chunk [p.at, end). Returns where the rest of this chunk begins
// (its end when the character is still not complete and stays held) and
// where the output ends.
template <typename Step>
Position CompleteHeld(Position p, const uint8_t *end, HeldBytes &held, Step step)
{
    if (held.count == 0 || p.at == end)
        return p;
    uint8_t bytes[MAX_HELD + 1];  // the longest character
    size_t already = held.count;
    size_t take = JoinHeld(bytes, sizeof bytes, held.bytes, already, p.at, static_cast<size_t>(end - p.at));
    Reader in = {bytes, bytes + already + take, false};
    held.count = 0;
    p.out = StepOrHold(in, p.out, held, step);
    if (in.ranOut) {
        p.at = end;  // held again: every byte of this chunk is in it
    } else {
        // The step used up all the held bytes, since they were the start of
        // an unfinished character, and some of this chunk's.
        p.at += in.at - bytes - static_cast<ptrdiff_t>(already);
    }
    return p;
}

// At the end of the stream the held bytes are read as the end of a text: a
// terminator stands behind them, so each missing byte reads 0. Returns where
// the output ends.
template <typename Step>
uint8_t *FlushHeld(uint8_t *out, HeldBytes &held, Step step)
{
    uint8_t bytes[MAX_HELD + 1] = {};
    std::memcpy(bytes, held.bytes, held.count);
    Reader in = {bytes, bytes + held.count + 1, false};
    while (in.at < bytes + held.count)
        out = step(in, out);
    held.count = 0;
    return out;
}

// The fast paths (direct/runs.h, blocks/blocks_avx2.h, blocks/blocks_avx512.h) store whole blocks of 16 to
// 128 bytes and so may write bytes past what they convert, at most 84 (a
// 64-byte block's last piece towards JIS, full of escapes): an output must
// have that room behind its worst case, and the bytes are covered by what is
// written next or cleared at the end.
const size_t OVERRUN = 96;

// ---- The buffer functions on the stream cores -----------------------------

// One direction's core as the buffer functions use it: a chunk, the end,
// and the most output per input byte and at the end.
template <typename State>
struct Core {
    size_t (*chunk)(State &state, const uint8_t *in, size_t length, uint8_t *out);
    size_t (*end)(State &state, uint8_t *out);
    size_t perByte;   // most bytes written per byte read, held bytes included
    size_t endBytes;  // most bytes written by end beyond that
};

// Converts text[0..length) into a zero-filled buffer of capacity bytes, in
// chunks small enough that each one's worst case fits what is left; a result
// that outgrows the buffer gets it enlarged to its exact length plus the
// terminator. So only the texts that need it pay for a larger buffer, and
// nothing measures the output first. Returned buffer is malloc'd; caller
// must free.
template <typename State>
uint8_t *ConvertWhole(const Core<State> &core, State state, const uint8_t *text, size_t length, size_t capacity)
{
    uint8_t *result = NewText(capacity);
    if (result == nullptr)
        return nullptr;
    const size_t documented = capacity;
    size_t used = 0;
    bool grown = false;
    // The terminator, the end's bytes, the held bytes and the fast copy's
    // overrun must fit behind every chunk.
    const size_t reserve = 1 + core.endBytes + core.perByte * MAX_HELD + OVERRUN;
    for (;;) {
        size_t room = capacity - used;
        size_t take = room > reserve ? (room - reserve) / core.perByte : 0;
        if (take >= length) {
            used += core.chunk(state, text, length, result + used);
            used += core.end(state, result + used);
            break;
        }
        if (take > 0) {
            used += core.chunk(state, text, take, result + used);
            text += take;
            length -= take;
            continue;
        }
        // The rest can need more than is left: make room for its worst case
        // (the callers refuse texts for which that would overflow).
        size_t needed = used + length * core.perByte + reserve;
        uint8_t *larger = static_cast<uint8_t *>(std::realloc(result, needed));
        if (larger == nullptr) {
            std::free(result);
            return nullptr;
        }
        result = larger;
        capacity = needed;
        grown = true;
    }
    if (grown) {
        // Enlarged by realloc, whose new bytes are not cleared: keep the
        // documented capacity, or exactly the text and its terminator when
        // that is more (the worst case that made room need not have come).
        size_t keep = used + 1 > documented ? used + 1 : documented;
        uint8_t *exact = static_cast<uint8_t *>(std::realloc(result, keep));
        if (exact != nullptr) {
            result = exact;
            capacity = keep;
        }
        std::memset(result + used, 0, capacity - used);
    } else {
        size_t overrun = capacity - used < OVERRUN ? capacity - used : OVERRUN;
        std::memset(result + used, 0, overrun);
    }
    return result;
}

}  // namespace convert_detail
