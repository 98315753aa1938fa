// The blocks: the converters' fast path for mixed text, what every width of
// them shares. Not part of the engine's interface.
//
// Japanese prose switches between kanji and ASCII every few dozen bytes, and
// a loop that takes each switch as a branch mispredicts at most of them. A
// block instead classifies 32 or 64 bytes at once, finds its leads and
// trails by arithmetic on bit masks (bits.h), converts every pair lane by
// lane with the pair transforms' formulas, and then writes the result around
// the events that change the length: a half-width katakana that becomes a
// pair, an escape written or dropped.
//
// A block is refused whole when it holds anything else: a lead with a bad
// trail, a stray byte, an escape that the reader does not know, an escape
// that repeats the mode. Those are left to the runs (direct/runs.h) and the plain
// step, which are exact for everything, so a block only ever takes text
// whose every byte it is sure of.
//
// This file holds what does not depend on the width: which bytes a block
// takes, what it refuses, and where its escapes go, as templates over the
// type of the block's masks (bits.h): uint32_t for 32 bytes, uint64_t for
// 64. Loading the lanes, converting them and storing
// the result are per instruction set: blocks_avx2.h (32 bytes) and
// blocks_avx512.h (64 bytes). Blocks start at a character boundary; a
// Shift_JIS block reads one byte more (a last lead's trail), a JIS/EUC
// block of 64 bytes two more (an escape's last bytes).
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/bits.h"
#include "shared/chunks.h"
#include "shared/tables.h"

namespace convert_detail {

// ---- Shift_JIS ------------------------------------------------------------
//
// Shift_JIS blocks always take their whole width: a lead in the last byte is
// converted with its trail, the first byte of the next block, which that
// block then takes as a trail (trailFirst). So where the next block starts
// never waits for this block's arithmetic; a loop that leaves the blocks
// steps back over that lead (LeaveSjisBlocks).

// The classes of a Shift_JIS block's bytes, as its lanes give them.
template <typename Mask>
struct SjisLaneBits {
    Mask high;        // 0x80 and up
    Mask leadBytes;   // 0x81-0x9F and 0xE0-0xEF: 0xF0-0xFC stop a block
    Mask trailBytes;  // 0x40-0xFC but 0x7F
    Mask kanaBytes;   // 0xA1-0xDF
};

// What a Shift_JIS block holds, once it is read.
template <typename Mask>
struct SjisBlockBits {
    Mask leads;
    Mask trails;
    Mask kana;       // half-width katakana
    bool trailNext;  // the last byte is a lead: the next block's first is its trail
};

// Reads a block's lanes: which bytes are leads, trails and katakana, given
// that the first is a trail when trailFirst says so. Refuses (false) a block
// with a lead whose trail is bad, the last lead's trail, beyond the block
// (the byte beyond), included, or with a byte that starts no character
// (0x80, 0xA0, 0xFD-0xFF) or starts one past row 94 (0xF0-0xFC, which the
// lanes do not count as leads and so find here).
template <typename Mask>
inline bool ReadSjisLanes(const SjisLaneBits<Mask> &lanes, bool trailFirst, uint8_t beyond, SjisBlockBits<Mask> &bits)
{
    PairBits<Mask> p = FindTrails(lanes.leadBytes, trailFirst);
    Mask singles = static_cast<Mask>(~(p.leads | p.trails));
    Mask kana = static_cast<Mask>(lanes.kanaBytes & singles);
    // Tested without a branch of its own: whether the last byte is a lead
    // is as good as random.
    bool badBeyond = p.trailNext & (sjisPairs.cells[beyond] > 0xFFFF);
    if ((p.trails & ~lanes.trailBytes) != 0 || (singles & lanes.high & ~kana) != 0 || badBeyond)
        return false;
    bits = {p.leads, p.trails, kana, p.trailNext};
    return true;
}

// Whether a block is pairs alone, as kanji-only text is made of: a lead at
// each even byte, a trail at each odd one.
template <typename Mask>
inline bool IsPairsAlone(const SjisBlockBits<Mask> &bits)
{
    const Mask even = static_cast<Mask>(0x5555555555555555ull);
    return bits.leads == even && bits.trails == static_cast<Mask>(~even);
}

// Where a loop leaves the Shift_JIS blocks (for a refused block, or for its
// last few bytes) it must stand at a character boundary: a lead whose trail
// the next block was to take is stepped back over, its output (the last byte
// written) taken back, and read again by what follows.
inline void LeaveSjisBlocks(const uint8_t *&at, uint8_t *&out, bool &trailFirst)
{
    if (trailFirst) {
        --at;
        --out;
        trailFirst = false;
    }
}

// ---- The JIS writer's escapes ---------------------------------------------
//
// Towards JIS a run opens before each byte of a run that follows a single
// byte, and closes before each single byte that follows a run. inRun: bit i
// set for a byte i inside a run (a pair's or a katakana's); the first count
// bytes are written, the writer's state before them in inKanji. Switches
// alternate, so the first one closes a run when the bytes start inside one.
template <typename Mask>
inline Mask RunSwitches(Mask inRun, unsigned count, bool inKanji)
{
    return static_cast<Mask>((inRun ^ (inRun << 1 | (inKanji ? 1u : 0u))) & LowBits<Mask>(count));
}

// The writer's state after the first count bytes.
template <typename Mask>
inline bool EndsInRun(Mask inRun, unsigned count)
{
    return (inRun >> (count - 1) & 1) != 0;
}

// ---- JIS and EUC-JP -------------------------------------------------------
//
// JIS/EUC blocks take the three-byte escapes ESC $ @, ESC $ B, ESC ( B,
// ESC ( H and ESC ( J: they are dropped and set the mode for the bytes after
// them. A block ends before any other escape, before a NUL, before a byte
// 0x7F-0xA0 (EUC-JP's single shifts 0x8E and 0x8F, and the user-defined
// rows 0x7F-0x92 of a kanji run) and before a first byte whose second lies
// beyond that end; it is refused where a pair's bytes come from different
// sets, a pair starts in EUC-JP's rows 85-94 (0xF5-0xFE, whose rules the
// plain step keeps) or an escape repeats the mode that stands.

// The classes of a JIS/EUC block's bytes, as its lanes give them.
template <typename Mask>
struct JisEucLaneBits {
    Mask escapes;  // ESC
    Mask nuls;
    Mask kanjiIns;   // ESC $ @ and ESC $ B, by their ESC
    Mask kanjiOuts;  // ESC ( B, ESC ( H and ESC ( J, by their ESC
    Mask jis;        // 0x21-0x7E
    Mask euc;        // 0xA1-0xFE
    Mask shifts;     // 0x7F-0xA0: the single shifts, and the rows past 94 in kanji mode
    Mask farRows;    // 0xF5-0xFE: EUC-JP's rows 85-94, which a pair does not start
};

// The bytes after each byte of a block, as its lanes give them: bit i of
// second24 set where byte i + 1 is '$', of third42 where byte i + 2 is 'B',
// and so on. From them, the escapes the block takes.
template <typename Mask>
struct EscapeTails {
    Mask second24, second28;
    Mask third40, third42, third48, third4A;
};

template <typename Mask>
inline void FindKnownEscapes(JisEucLaneBits<Mask> &lanes, const EscapeTails<Mask> &t)
{
    lanes.kanjiIns = lanes.escapes & t.second24 & (t.third40 | t.third42);
    lanes.kanjiOuts = lanes.escapes & t.second28 & (t.third42 | t.third48 | t.third4A);
}

// What a JIS/EUC block takes, once it is read.
template <typename Mask>
struct JisEucBlockBits {
    unsigned count;    // bytes taken, from the first
    Mask escapes;      // where the escapes taken start
    Mask escapeBytes;  // their three bytes each, dropped
    Mask leads;        // first bytes of pairs
    Mask seconds;      // second bytes of pairs
    bool kanjiMode;    // the reader's mode after the bytes taken
};

// A block of pairs alone, as kanji-only text is made of: every byte a
// pair's of one set, so the pairs stand at the even lanes and the mode
// holds. Read as ReadJisEucLanes reads it, without that function's chains
// of masks, which made such blocks slower than the runs' 16-byte loop
// (convert/README.md). False for any other block.
template <typename Mask>
inline bool ReadJisEucPairsAlone(const JisEucLaneBits<Mask> &lanes, bool kanjiMode, JisEucBlockBits<Mask> &bits)
{
    const Mask all = static_cast<Mask>(~Mask(0)), even = static_cast<Mask>(0x5555555555555555ull);
    if ((lanes.euc != all && !(kanjiMode && lanes.jis == all)) || (lanes.farRows & even) != 0)
        return false;
    bits = {WIDTH<Mask>, 0, 0, even, static_cast<Mask>(~even), kanjiMode};
    return true;
}

// Reads a block's lanes in the mode that stands; refuses (false) a block
// that takes nothing, or that holds what the plain step must read.
template <typename Mask>
inline bool ReadJisEucLanes(const JisEucLaneBits<Mask> &lanes, bool kanjiMode, JisEucBlockBits<Mask> &bits)
{
    const unsigned width = WIDTH<Mask>;
    // An escape whose last bytes lie beyond the block stops it, as does an
    // escape the block does not take and a NUL.
    Mask whole = static_cast<Mask>((lanes.kanjiIns | lanes.kanjiOuts) & LowBits<Mask>(width - 2));
    Mask stops = static_cast<Mask>(lanes.nuls | lanes.shifts | (lanes.escapes & ~whole));
    unsigned count = stops != 0 ? LowestBit(stops) : width;
    if (count == 0)
        return false;
    // The escapes before the first stop end before it: none of their bytes
    // is ESC or NUL.
    const Mask taken = LowBits<Mask>(count);
    Mask known = static_cast<Mask>(whole & taken);
    Mask escapeBytes = static_cast<Mask>(known | known << 1 | known << 2);
    // Each escape switches the mode, as long as they alternate; the mode of
    // byte i is then the parity of the escapes up to it, from kanjiMode.
    Mask mode = static_cast<Mask>(PrefixXor(known) ^ (kanjiMode ? static_cast<Mask>(~Mask(0)) : Mask(0)));
    if ((lanes.kanjiIns & known & ~mode) != 0 || (lanes.kanjiOuts & known & mode) != 0)
        return false;
    PairBits<Mask> p = FindTrails(static_cast<Mask>(((lanes.jis & mode) | lanes.euc) & ~escapeBytes & taken), false);
    // A first byte whose second is the stop, or beyond the block, is left.
    const unsigned cut = static_cast<unsigned>(p.leads >> (count - 1) & 1);
    count -= cut;
    if (count == 0)
        return false;
    const Mask within = static_cast<Mask>(taken >> cut);
    Mask seconds = static_cast<Mask>(p.trails & within);
    if ((seconds & ~((lanes.jis & lanes.jis << 1) | (lanes.euc & lanes.euc << 1))) != 0)
        return false;  // a pair's two bytes from different sets, or not a pair's
    if ((p.leads & within & lanes.farRows) != 0)
        return false;
    bits = {count, known, escapeBytes, static_cast<Mask>(p.leads & within), seconds, (mode >> (count - 1) & 1) != 0};
    return true;
}

}  // namespace convert_detail
