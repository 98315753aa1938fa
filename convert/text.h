// Helpers that the converters share; not part of the engine's interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace convert_detail {

// Byte classes of Shift_JIS, by the byte that starts a character.
inline bool IsSjisLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsHalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
inline bool IsSjisTrail(uint8_t b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }

inline size_t TextLength(const uint8_t *text)
{
    return std::strlen(reinterpret_cast<const char *>(text));
}

// A zero-filled buffer of capacity bytes, or null. The zero bytes behind the
// last byte a converter writes are the text's terminator.
inline uint8_t *NewText(size_t capacity)
{
    return static_cast<uint8_t *>(std::calloc(capacity, 1));
}

// Capacity base + factor * length, or 0 where that does not fit in size_t;
// calloc of 0 bytes is refused by the callers like a failed allocation.
inline size_t Capacity(size_t length, size_t factor, size_t base)
{
    if (length > (SIZE_MAX - base) / factor)
        return 0;
    return factor * length + base;
}

// A write cursor that only counts, so that a converter's own loop can measure
// its output before the buffer is sized.
struct ByteCount {
    size_t n;
};

inline void PutByte(ByteCount &count, uint8_t)
{
    ++count.n;
}

}  // namespace convert_detail
