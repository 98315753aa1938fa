/*
 * Runs byte strings through the UTF-8 streams and returns the whole result, with small helpers
 * that spell out characters and bytes for the tests. Decode and Encode each start a fresh stream
 * and size the output buffer for the largest piece; both then hand over to Run, which feeds the
 * pieces in order, ends the stream and reports the fault. The buffer is reused, so each piece's
 * output is appended to the result before the next call.
 */
#include "unicode_check.h"

#include <cstdio>
#include <vector>

namespace unicode_test {

// U+301C, for example, takes the three-byte branch and gives E3 80 9C. Surrogates are not filtered
// out.
std::string Utf8Of(uint32_t u)
{
    std::string s;
    if (u < 0x80) {
        s += static_cast<char>(u);
    } else if (u < 0x800) {
        s += static_cast<char>(0xC0 | (u >> 6));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        s += static_cast<char>(0xE0 | (u >> 12));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (u >> 18));
        s += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (u & 0x3F));
    }
    return s;
}

std::string Hex(const std::string &bytes)
{
    std::string s;
    char cell[4];
    for (char c : bytes) {
        // Without the cast a negative char would print as FFFFFF81 instead of 81. The cell holds a
        // space, two digits and the terminator.
        std::snprintf(cell, sizeof cell, s.empty() ? "%02X" : " %02X", static_cast<unsigned char>(c));
        s += cell;
    }
    return s;
}

bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

bool IsWaveDashFamily(uint32_t u)
{
    return u == 0x301C || u == 0x2016 || u == 0x2212 || u == 0xA2 || u == 0xA3 || u == 0xAC;
}

namespace {

template <class Chunk, class End>
std::string Run(UnicodeStream &s, const std::string &in, size_t chunk, size_t room, Chunk chunkFn, End endFn,
                UnicodeFault *fault)
{
    if (chunk == 0)
        chunk = 1;
    std::vector<uint8_t> out(room);
    std::string result;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
    // With WHOLE the first step takes at to SIZE_MAX, which ends the loop after one piece.
    for (size_t at = 0; at < in.size(); at += chunk) {
        size_t n = in.size() - at < chunk ? in.size() - at : chunk;
        size_t m = chunkFn(s, p + at, n, out.data());
        result.append(reinterpret_cast<const char *>(out.data()), m);
    }
    // Ending the stream can still write bytes, so its output is collected too, even for empty
    // input.
    size_t m = endFn(s, out.data());
    result.append(reinterpret_cast<const char *>(out.data()), m);
    if (fault != nullptr) {
        *fault = s.fault;
        // Offset 0 is a real position, so a stream that did not fail needs a value no input
        // reaches.
        if (!s.failed)
            fault->offset = UINT64_MAX;
    }
    return result;
}

}  // namespace

std::string Decode(TextEncoding encoding, const std::string &bytes, size_t chunk, bool strict, UnicodeFault *fault)
{
    UnicodeStream s;
    StartToUtf8(s, encoding, strict);
    size_t piece = chunk < bytes.size() ? chunk : bytes.size();
    return Run(s, bytes, chunk, ToUtf8Room(piece), ToUtf8Chunk, ToUtf8End, fault);
}

std::string Encode(TextEncoding encoding, const std::string &utf8, size_t chunk, bool strict, UnicodeFault *fault,
                   uint8_t kin, uint8_t kout)
{
    UnicodeStream s;
    StartFromUtf8(s, encoding, strict, kin, kout);
    size_t piece = chunk < utf8.size() ? chunk : utf8.size();
    return Run(s, utf8, chunk, FromUtf8Room(piece), FromUtf8Chunk, FromUtf8End, fault);
}

}  // namespace unicode_test
