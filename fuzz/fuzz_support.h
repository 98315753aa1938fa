// What the fuzz targets share: cutting the fuzz input into texts, reporting a
// broken property, checking a converted buffer and every path of it against
// the reference converters, a sink that collects what it is handed, and
// plain byte classes and a UTF-8 check of our own so that the
// targets never judge the engine by the engine's own helpers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "paths.h"
#include "reference.h"

namespace fuzz_support {

const uint8_t ESC = 0x1B;

inline bool IsLead(uint8_t b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
inline bool IsHalfKana(uint8_t b) { return b >= 0xA1 && b <= 0xDF; }
inline bool IsValidTrail(uint8_t b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC); }

inline void PrintBytes(const char *label, const uint8_t *bytes, size_t length)
{
    std::fprintf(stderr, "  %s (%zu bytes):", label, length);
    const size_t shown = length < 512 ? length : 512;
    for (size_t i = 0; i < shown; ++i)
        std::fprintf(stderr, "%s%02X", i % 32 == 0 ? "\n   " : " ", bytes[i]);
    std::fprintf(stderr, "%s\n", shown < length ? " ..." : "");
}

// A broken property is a crash to libFuzzer: abort() makes it save the input
// as an artifact, and the message says which property it was.
[[noreturn]] inline void Fail(const char *what, const uint8_t *text, size_t length, const uint8_t *out = nullptr)
{
    std::fprintf(stderr, "\nPROPERTY VIOLATED: %s\n", what);
    PrintBytes("input", text, length);
    if (out != nullptr)
        PrintBytes("output", out, std::strlen(reinterpret_cast<const char *>(out)));
    std::abort();
}

// Texts end at their first NUL, so the fuzz input is cut at every NUL and
// each piece converted as a text of its own. Each piece gets a heap block of
// exactly its length and terminator: AddressSanitizer then reports a read
// past the terminator, which NextByte must never make.
template <typename Check>
void ForEachText(const uint8_t *data, size_t size, Check check)
{
    size_t start = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0)
            continue;
        const size_t length = i - start;
        uint8_t *text = static_cast<uint8_t *>(std::malloc(length + 1));
        if (text == nullptr)
            std::abort();
        if (length != 0)
            std::memcpy(text, data + start, length);
        text[length] = 0;
        check(text, length);
        std::free(text);
        start = i + 1;
    }
}

// The output's length, after checking that the buffer ends with zero bytes
// up to its capacity: the documented one, or the text and its terminator
// when that is more (the converters grow the buffer rather than cut the
// text). strlen and memcmp read every byte up to there, so under
// AddressSanitizer they also prove the buffer is that large.
inline size_t CheckedLength(const uint8_t *out, size_t documentedCapacity, const uint8_t *text, size_t length)
{
    if (out == nullptr)
        Fail("the converter returned no buffer", text, length);
    const size_t written = std::strlen(reinterpret_cast<const char *>(out));
    const size_t capacity = written + 1 > documentedCapacity ? written + 1 : documentedCapacity;
    // out[written] is 0, so the bytes after it are all 0 when each equals
    // the one before. One memcmp over the range is much faster under ASan
    // than a loop that checks every load.
    const size_t rest = capacity - written - 1;
    if (rest != 0 && std::memcmp(out + written, out + written + 1, rest) != 0)
        Fail("a byte behind the text, within the capacity, is not zero", text, length, out);
    return written;
}

// Rewrites a text, in place, into the class that goes to JIS or EUC-JP and
// back unchanged: bytes 0x01-0x7F other than ESC, and double-byte characters
// with leads 0x81-0x9F or 0xE0-0xEF and valid trails. A byte out of that
// class becomes one in it rather than being dropped, so every fuzz input
// exercises the round trip and the fuzzer's mutations still steer it. The
// length never changes. Through EUC-JP (forEuc) the leads 0xEB, 0xEC and
// 0xEF are left out too: their rows hold no character of code page 932,
// and EUC-JP's are the user-defined area's.
inline void MapIntoRoundTripClass(uint8_t *text, size_t length, bool forEuc = false)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = text[i];
        const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xEF);
        if (!lead && b >= 0x80) {
            // Other high bytes become one of the 47 leads, so that kanji
            // runs are common.
            const unsigned k = b % 47u;
            b = static_cast<uint8_t>(k < 31 ? 0x81 + k : 0xE0 + (k - 31));
        } else if (b == ESC) {
            b = 0x20;
        }
        if (forEuc && (b == 0xEB || b == 0xEC || b == 0xEF))
            b = 0xEA;
        if (b < 0x80) {
            text[i] = b;
            continue;
        }
        if (i + 1 == length) {
            // A lead at the end would be copied and then meet the
            // terminator; keep the text in the class with a single byte.
            text[i] = static_cast<uint8_t>(0x41 + b % 26u);
            return;
        }
        text[i] = b;
        uint8_t t = text[i + 1];
        if (!IsValidTrail(t)) {
            // 188 valid trails: 0x40-0x7E, then 0x80-0xFC.
            const unsigned k = t % 188u;
            t = static_cast<uint8_t>(k < 63 ? 0x40 + k : 0x80 + (k - 63));
        }
        text[i + 1] = t;
        ++i;
    }
}

// Whether this processor runs path; one it cannot run is named once, the
// first time it is asked for.
inline bool FuzzedHere(ConvertPath path)
{
    static bool told[PATH_COUNT];
    if (PathRuns(path))
        return true;
    if (!told[path])
        std::fprintf(stderr, "the %s path does not run here: not fuzzed\n", PathName(path));
    told[path] = true;
    return false;
}

// Every path of the engine gives the reference's bytes (tests/convert/
// reference.h): convert, on each path that this processor runs, must give
// expected.
inline void CheckEveryPath(uint8_t *(*convert)(const uint8_t *), const char *name, const uint8_t *text, size_t length,
                           const std::string &expected)
{
    for (int p = PATH_COUNT - 1; p >= 0; --p) {
        const ConvertPath path = static_cast<ConvertPath>(p);
        if (!FuzzedHere(path))
            continue;
        LimitPath(path);
        uint8_t *out = convert(text);
        LimitPath(PATH_AVX512);
        if (out == nullptr)
            std::abort();
        if (expected != reinterpret_cast<const char *>(out)) {
            std::fprintf(stderr, "\n%s on the %s path:", name, PathName(path));
            PrintBytes("expected", reinterpret_cast<const uint8_t *>(expected.data()), expected.size());
            Fail("a path of the engine disagrees with the reference", text, length, out);
        }
        std::free(out);
    }
}

// The text as the reference converters take it.
inline std::string AsString(const uint8_t *text, size_t length)
{
    return std::string(reinterpret_cast<const char *>(text), length);
}

// A sink that keeps what it is handed, fails on call failAt (counted from
// 1; 0 for none) and notes a call after that, and a piece that began in
// the room it lent but ran past its end.
struct Room {
    uint8_t *block;  // lent to the conversion, or null
    size_t size;
};

struct Collector {
    std::string output;
    int calls;
    int failAt;  // the call that fails, counted from 1; 0 for none
    bool calledAfterFailure;
    bool failed;
    Room room;
    bool outsideRoom;  // a piece began in the room but ran past its end
};

inline bool Collect(void *context, const uint8_t *data, size_t size)
{
    Collector &c = *static_cast<Collector *>(context);
    if (c.failed)
        c.calledAfterFailure = true;
    if (size == 0)
        return true;
    ++c.calls;
    if (c.room.block != nullptr && data == c.room.block && size > c.room.size)
        c.outsideRoom = true;
    if (c.calls == c.failAt) {
        c.failed = true;
        return false;
    }
    c.output.append(reinterpret_cast<const char *>(data), size);
    return true;
}

// The sink's room: one block at a time, of exactly the size asked for,
// freed when the next is lent (kept when that is as large: a feed of a byte
// at a time must not cost a fresh block of the whole chunk's room each).
inline uint8_t *Lend(void *context, size_t size)
{
    Room &room = static_cast<Collector *>(context)->room;
    if (room.block != nullptr && room.size == size)
        return room.block;
    std::free(room.block);
    room.block = static_cast<uint8_t *>(std::malloc(size != 0 ? size : 1));
    if (room.block == nullptr)
        std::abort();
    room.size = size;
    return room.block;
}

// Our own check, so that the stream is not judged by its own reader.
inline bool IsValidUtf8(const std::string &s)
{
    size_t i = 0;
    while (i < s.size()) {
        uint8_t b = static_cast<uint8_t>(s[i]);
        size_t n = b < 0x80                 ? 1
                   : b >= 0xC2 && b <= 0xDF ? 2
                   : b >= 0xE0 && b <= 0xEF ? 3
                   : b >= 0xF0 && b <= 0xF4 ? 4
                                            : 0;
        if (n == 0 || i + n > s.size())
            return false;
        uint32_t u = n == 1 ? b : b & (0x7F >> n);
        for (size_t k = 1; k < n; ++k) {
            uint8_t c = static_cast<uint8_t>(s[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            u = u << 6 | (c & 0x3F);
        }
        if ((n == 2 && u < 0x80) || (n == 3 && u < 0x800) || (n == 4 && u < 0x10000) || u > 0x10FFFF ||
            (u >= 0xD800 && u <= 0xDFFF))
            return false;
        i += n;
    }
    return true;
}

}  // namespace fuzz_support
