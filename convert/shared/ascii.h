// The ASCII copier of both families: in every direction a byte below 0x80
// comes out as it went in (but where 7-bit JIS gives it a meaning), and a
// mail's headers and much of its text are runs of such bytes. Not part of
// the engine's interface.
//
// Each copies from at up to the first byte that ends its run, stores whole
// blocks of 16 or 32 bytes but never more bytes than [at, end) holds, and
// never reads past end. SSE2 where the build has it (every x86-64 build);
// else eight bytes at a time by word arithmetic (the 32-bit Windows build,
// which runs on processors without it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "shared/bytes.h"

namespace convert_detail {

// What ends a run besides a byte of 0x80 and up: nothing; ESC (the JIS/EUC
// reader's escapes); or ESC, SO and SI (which ISO-2022-JP gives a meaning,
// on the routes through UTF-8).
enum AsciiStops { ASCII_ANY = 0, ASCII_TO_ESC = 1, ASCII_TO_SHIFTS = 2 };
static_assert((SO | 1) == SI, "MarkAsciiStops finds SO and SI by one compare");

template <unsigned stops>
constexpr bool EndsAscii(uint8_t b)
{
    return b >= 0x80 || (stops >= ASCII_TO_ESC && b == ESC) || (stops == ASCII_TO_SHIFTS && (b == SO || b == SI));
}

#if defined(__SSE2__)
// v with the high bit set in every byte that ends a run.
template <unsigned stops>
inline __m128i MarkAsciiStops(__m128i v)
{
    if (stops >= ASCII_TO_ESC)
        v = _mm_or_si128(v, _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(ESC))));
    // SO and SI differ in the lowest bit alone: one compare finds both.
    if (stops == ASCII_TO_SHIFTS)
        v = _mm_or_si128(v, _mm_cmpeq_epi8(_mm_or_si128(v, _mm_set1_epi8(1)), _mm_set1_epi8(static_cast<char>(SI))));
    return v;
}

// Bit i set where byte i of v ends a run.
template <unsigned stops>
inline unsigned AsciiStopMask(__m128i v)
{
    return static_cast<unsigned>(_mm_movemask_epi8(MarkAsciiStops<stops>(v)));
}
#else
// The high bit of each byte of word that ends a run (a zero byte of
// word ^ ESC... is found by the borrow it leaves: (x - 1) & ~x).
template <unsigned stops>
inline uint64_t AsciiStopBits(uint64_t word)
{
    const uint64_t highBits = 0x8080808080808080ull;
    const uint64_t ones = 0x0101010101010101ull;
    uint64_t stop = word & highBits;
    const uint8_t controls[] = {ESC, SO, SI};
    const unsigned count = stops == ASCII_TO_SHIFTS ? 3 : stops == ASCII_TO_ESC ? 1 : 0;
    for (unsigned c = 0; c < count; ++c) {
        uint64_t x = word ^ (ones * controls[c]);
        stop |= (x - ones) & ~x & highBits;
    }
    return stop;
}
#endif

#if defined(__SSE2__)
// Copies 64 bytes and returns the bits of those that end a run (0: none
// does), tested all at once.
template <unsigned stops>
inline uint64_t CopyAscii64(const uint8_t *at, uint8_t *out)
{
    __m128i v[4];
    __m128i any = _mm_setzero_si128();
    for (unsigned i = 0; i < 4; ++i) {
        v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * i), v[i]);
        v[i] = MarkAsciiStops<stops>(v[i]);
        any = _mm_or_si128(any, v[i]);
    }
    if (_mm_movemask_epi8(any) == 0)
        return 0;
    uint64_t mask = 0;
    for (unsigned i = 0; i < 4; ++i)
        mask |= static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(v[i]))) << (16 * i);
    return mask;
}
#endif

// Copies the run at [at, end) to out and returns its length. The blocks,
// which copy on the ASCII after a block of it, test 64 bytes at once
// (wide): with 32 their copy ran at 58 or 32 GB/s by where the loop lay in
// the code's lines, with 64 it holds at every place. The others test 32:
// the bigger loop built into the loops of pairs cost them up to a quarter
// on kanji alone, which never runs it; and the 32-byte block towards
// ISO-2022-JP, whose three stops make the loop of 64 the slower
// (convert/README.md).
template <unsigned stops, bool wide = false>
inline size_t CopyAscii(const uint8_t *at, const uint8_t *end, uint8_t *out)
{
    const uint8_t *start = at;
#if defined(__SSE2__)
    // One block first: between Japanese words a run is a few bytes long.
    // Then two blocks per test, for the long runs of ASCII text.
    if (end - at >= 16) {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), a);
        unsigned mask = AsciiStopMask<stops>(a);
        if (mask != 0)
            return static_cast<unsigned>(__builtin_ctz(mask));
        at += 16;
        out += 16;
        if constexpr (wide) {
            for (; end - at >= 64; at += 64, out += 64) {
                uint64_t stop = CopyAscii64<stops>(at, out);
                if (stop != 0)
                    return static_cast<size_t>(at - start) + static_cast<unsigned>(__builtin_ctzll(stop));
            }
        }
        while (end - at >= 32) {
            __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), b);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), c);
            b = MarkAsciiStops<stops>(b);
            c = MarkAsciiStops<stops>(c);
            // One test for both; where the run ends is worked out only then.
            if (_mm_movemask_epi8(_mm_or_si128(b, c)) != 0) {
                mask = static_cast<unsigned>(_mm_movemask_epi8(b)) | static_cast<unsigned>(_mm_movemask_epi8(c)) << 16;
                return static_cast<size_t>(at - start) + static_cast<unsigned>(__builtin_ctz(mask));
            }
            at += 32;
            out += 32;
        }
    }
#else
    while (end - at >= 8) {
        uint64_t word;
        std::memcpy(&word, at, 8);
        if (AsciiStopBits<stops>(word) != 0)
            break;
        std::memcpy(out, at, 8);
        at += 8;
        out += 8;
    }
#endif
    while (at != end && !EndsAscii<stops>(*at))
        *out++ = *at++;
    return static_cast<size_t>(at - start);
}

// The ASCII between the pairs of Japanese text, from p (which holds some),
// o stepped past what it writes: 16 bytes are copied at once and as many of
// them kept as are ASCII, so that a space or a line break between kanji
// costs one load and store; a longer run goes on as CopyAscii takes it.
inline const uint8_t *CopyAsciiBetween(const uint8_t *p, const uint8_t *end, uint8_t *&o)
{
#if defined(__SSE2__)
    if (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
        unsigned high = AsciiStopMask<ASCII_ANY>(v);
        if (high != 0) {
            size_t n = static_cast<size_t>(__builtin_ctz(high));
            o += n;
            return p + n;
        }
        size_t n = 16 + CopyAscii<ASCII_ANY>(p + 16, end, o + 16);
        o += n;
        return p + n;
    }
#else
    (void)end;
#endif
    *o++ = *p++;
    return p;
}

// The first byte of 0x80 and up in [p, end), or end; for a scan that only
// reads.
inline const uint8_t *SkipAscii(const uint8_t *p, const uint8_t *end)
{
#if defined(__SSE2__)
    while (end - p >= 16) {
        unsigned mask = AsciiStopMask<ASCII_ANY>(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
        if (mask != 0)
            return p + __builtin_ctz(mask);
        p += 16;
    }
#else
    while (end - p >= 8) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        if (AsciiStopBits<ASCII_ANY>(word) != 0)
            break;
        p += 8;
    }
#endif
    while (p < end && *p < 0x80)
        ++p;
    return p;
}

}  // namespace convert_detail
