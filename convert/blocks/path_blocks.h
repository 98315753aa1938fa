// What a path gives each direction's loop: its blocks, widest first, behind
// one name per direction. Not part of the engine's interface.
//
// A loop asks PathBlocks<path> and names no width. For the direct
// directions, any says whether the path has blocks at all, and each
// direction's function tries the path's widest block, then the narrower
// ones, and returns how many bytes were taken (0: refused, or too few bytes
// left for any; the loop then goes on from a character boundary through its
// runs and its plain step). From UTF-8, fromUtf8 and FromUtf8; to UTF-8
// (which has 64-byte blocks alone), toUtf8, ToUtf8 and JisToUtf8. So a new path is one
// more specialisation here beside its lanes' file (README.md, "Adding a
// path").
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/blocks_avx2.h"
#include "blocks/blocks_avx512.h"
#include "blocks/from_utf8_avx2.h"
#include "blocks/from_utf8_avx512.h"
#include "blocks/to_utf8_avx512.h"
#include "paths.h"

namespace convert_detail {

// The plain path: no blocks, and so nothing for the JIS blocks' escapes
// to be made from the state when a chunk starts.
template <ConvertPath path>
struct PathBlocks {
    static constexpr bool any = false;
    static constexpr bool fromUtf8 = false;
    static constexpr bool toUtf8 = false;
    struct JisEscapes { };
    static JisEscapes MakeJisEscapes(uint8_t, uint8_t) { return {}; }
};

#if CONVERT_BLOCKS32
// 32-byte blocks. A Shift_JIS block needs one byte beyond it (a last lead's
// trail), a JIS/EUC one none.
template <>
struct PathBlocks<PATH_AVX2> {
    static constexpr bool any = true;
    static constexpr bool fromUtf8 = true;
    static constexpr bool toUtf8 = false;  // no 32-byte block has beaten the loop

    struct JisEscapes {
        uint32_t openWord, closeWord;
    };
    static JisEscapes MakeJisEscapes(uint8_t kin, uint8_t kout)
    {
        return {EscapeWord(0x24, kin), EscapeWord(0x28, kout)};
    }

    BLOCKS32_TARGET static size_t SjisToEuc(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &trailFirst)
    {
        return end - at > 32 ? SjisToEucBlock32(at, end, o, trailFirst) : 0;
    }

    BLOCKS32_TARGET static size_t SjisToJis(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &inKanji,
                                            bool &trailFirst, const JisEscapes &e)
    {
        return end - at > 32 ? SjisToJisBlock32(at, end, o, inKanji, trailFirst, e.openWord, e.closeWord) : 0;
    }

    BLOCKS32_TARGET static size_t JisEucToSjis(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &kanjiMode)
    {
        return end - at >= 32 ? JisEucToSjisBlock32(at, end, o, kanjiMode) : 0;
    }

    // 64 bytes in two registers, with 96 readable (FromUtf8Block).
    template <class W>
    BLOCKS32_TARGET static size_t FromUtf8(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&o,
                                           const uint16_t *codes, bool &stopped)
    {
        return FromUtf8Block<W>(s, p, end, o, codes, stopped);
    }
};
#endif

#if CONVERT_BLOCKS64
// 64-byte blocks, then the 32-byte ones for what they refuse or leave. A
// JIS/EUC block of 64 bytes reads two more (an escape's last bytes).
template <>
struct PathBlocks<PATH_AVX512> {
    typedef PathBlocks<PATH_AVX2> Narrower;
    static constexpr bool any = true;
    static constexpr bool fromUtf8 = true;
    static constexpr bool toUtf8 = true;

    // The cycles are 256 bytes, made only where these blocks run.
    struct JisEscapes {
        Narrower::JisEscapes narrower;
        EscapeCycles cycles;
    };
    BLOCKS64_TARGET static JisEscapes MakeJisEscapes(uint8_t kin, uint8_t kout)
    {
        return {Narrower::MakeJisEscapes(kin, kout), MakeEscapeCycles(kin, kout)};
    }

    BLOCKS64_TARGET static size_t SjisToEuc(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &trailFirst)
    {
        size_t n = end - at > 64 ? SjisToEucBlock64(at, end, o, trailFirst) : 0;
        return n != 0 ? n : Narrower::SjisToEuc(at, end, o, trailFirst);
    }

    BLOCKS64_TARGET static size_t SjisToJis(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &inKanji,
                                            bool &trailFirst, const JisEscapes &e)
    {
        size_t n = end - at > 64 ? SjisToJisBlock64(at, end, o, inKanji, trailFirst, e.cycles) : 0;
        return n != 0 ? n : Narrower::SjisToJis(at, end, o, inKanji, trailFirst, e.narrower);
    }

    BLOCKS64_TARGET static size_t JisEucToSjis(const uint8_t *at, const uint8_t *end, uint8_t *&o, bool &kanjiMode)
    {
        size_t n = end - at >= 66 ? JisEucToSjisBlock64(at, end, o, kanjiMode) : 0;
        return n != 0 ? n : Narrower::JisEucToSjis(at, end, o, kanjiMode);
    }

    // 96 bytes readable, as on the narrower path.
    template <class W>
    BLOCKS64_TARGET static size_t FromUtf8(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&o,
                                           const uint16_t *codes, bool &stopped)
    {
        if constexpr (W::jis)
            return Utf8ToJisBlocks64<W>(s, p, end, o, codes, stopped);
        else
            return FromUtf8Block64<W>(p, end, o, codes, stopped);
    }

    // 65 bytes readable (ToUtf8Block64).
    template <TextEncoding E>
    BLOCKS64_TARGET static size_t ToUtf8(const uint8_t *p, uint8_t *&o, const uint16_t *points, bool &trailFirst,
                                         bool &stopped, bool &declined)
    {
        return ToUtf8Block64<E>(p, o, points, trailFirst, stopped, declined);
    }

    // 66 bytes readable (JisToUtf8Block64).
    BLOCKS64_TARGET static size_t JisToUtf8(const uint8_t *p, uint8_t *&o, const uint32_t *table, JisBlockCarry &carry,
                                            bool &stopped, bool &declined)
    {
        return JisToUtf8Block64(p, o, table, carry, stopped, declined);
    }
};
#endif

}  // namespace convert_detail
