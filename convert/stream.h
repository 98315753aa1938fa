// The converters as streams: the same conversions as convert.h, fed one chunk
// of the input at a time, for input that is too large to hold (a file piped
// through mojika-convert). SjisToEuc, SjisToJis and JisEucToSjis are built on
// these very functions, so a stream gives byte for byte what converting the
// whole input at once gives, wherever the chunks are cut.
//
// A stream's input is a sequence of texts separated by NUL bytes. Each NUL
// is copied, and ends the text before it as the terminator ends a text for
// the buffer functions: an open JIS kanji run is closed before it, a
// character or escape cut off by it is copied as far as it goes, and the
// JIS/EUC reader starts the next text in single-byte mode. So a stream gives
// what converting each text on its own and joining the results with NULs
// gives.
//
// Using one: set a state to its starting value (= {}, or towards JIS
// StartSjisToJis with the escapes to write), hand each chunk to ...Chunk,
// then call ...End once; the state is then back at its starting value. The
// state is the caller's, a small value with no resources; a chunk may be of
// any length, 0 included, and is not kept after the call. Each
// call writes to out, which must have room for ...Room(length) bytes, and
// returns how many it wrote; the bytes out holds beyond those are scratch.
// None of them fails. Nothing outside the state is read: the escapes that
// the JIS writer uses travel in its state, set once before the first chunk
// (SjisToJis puts its arguments there when it starts).
#pragma once

#include <cstddef>
#include <cstdint>

// What a state holds back between chunks: the bytes of a character or escape
// that its chunk ended inside of, which only the next chunk can complete.
struct HeldBytes {
    uint8_t bytes[2];
    uint8_t count;
};

struct SjisToEucState {
    HeldBytes held;  // a lead byte whose trail is still to come
};

struct SjisToJisState {
    HeldBytes held;      // a lead byte whose trail is still to come
    bool inKanji;        // the output stands inside a kanji run
    uint8_t kin = 'B';   // runs open with ESC $ kin ('@' or 'B')
    uint8_t kout = 'B';  // and close with ESC ( kout ('B', 'H' or 'J')
};

// The starting state of a conversion whose runs open with ESC $ kin and
// close with ESC ( kout.
inline SjisToJisState StartSjisToJis(uint8_t kin, uint8_t kout)
{
    SjisToJisState state = {};
    state.kin = kin;
    state.kout = kout;
    return state;
}

struct JisEucToSjisState {
    HeldBytes held;  // ESC, ESC $, ESC (, the first byte of a pair, 0x8F and the next
    bool kanjiMode;  // the reader's mode: after ESC $ @, ESC $ B or ESC K
    bool kanaMode;   // after ESC ( I: JIS X 0201 katakana, until the next escape
};

// Room for a chunk of length bytes and, when it is the last, the end after
// it: up to 2 bytes out per byte in towards EUC-JP, 5 towards JIS (a
// half-width katakana between two single bytes opens a run: 3 + 2), 1 back
// to Shift_JIS; and a little for the bytes held back and the fast copy.
size_t SjisToEucRoom(size_t length);
size_t SjisToJisRoom(size_t length);
size_t JisEucToSjisRoom(size_t length);

// Converts in[0..length) and writes the result to out.
size_t SjisToEucChunk(SjisToEucState &state, const uint8_t *in, size_t length, uint8_t *out);
size_t SjisToJisChunk(SjisToJisState &state, const uint8_t *in, size_t length, uint8_t *out);
size_t JisEucToSjisChunk(JisEucToSjisState &state, const uint8_t *in, size_t length, uint8_t *out);

// The end of the input: writes what was held back as the end of a text
// leaves it, and towards JIS closes an open kanji run (the state keeps its
// escapes). Room: ...Room(0).
size_t SjisToEucEnd(SjisToEucState &state, uint8_t *out);
size_t SjisToJisEnd(SjisToJisState &state, uint8_t *out);
size_t JisEucToSjisEnd(JisEucToSjisState &state, uint8_t *out);

// The kanji-in detector as a stream: true once any chunk has held ESC $ @ or
// ESC $ B, read as LacksJisKanjiIn reads a text (a NUL is an ordinary byte
// to it, and so used up like any other after ESC or ESC $, which is what
// scanning each text on its own gives).
struct KanjiInScan {
    uint8_t afterEsc;  // 0, or how many bytes of ESC $ the last chunk ended in
    bool found;
};

bool ScanForKanjiIn(KanjiInScan &scan, const uint8_t *in, size_t length);
