// Helpers for the tests of the streams to and from UTF-8 (unicode.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "unicode.h"

namespace unicode_test {

const size_t WHOLE = SIZE_MAX;

// u as UTF-8, written out here rather than by the code under test.
std::string Utf8Of(uint32_t u);

// "81 60" for "\x81\x60".
std::string Hex(const std::string &bytes);

bool IsLead(unsigned b);

// The six characters that JIS X 0208 and code page 932 read differently:
// U+301C U+2016 U+2212 U+00A2 U+00A3 U+00AC (JIS X 0208's forms).
bool IsWaveDashFamily(uint32_t u);

// bytes read as encoding and written as UTF-8, fed in pieces of chunk bytes;
// fault (if given) receives where a strict stream stopped, offset
// UINT64_MAX when it did not.
std::string Decode(TextEncoding encoding, const std::string &bytes, size_t chunk = WHOLE, bool strict = false,
                   UnicodeFault *fault = nullptr);

// utf8 written as encoding, likewise.
std::string Encode(TextEncoding encoding, const std::string &utf8, size_t chunk = WHOLE, bool strict = false,
                   UnicodeFault *fault = nullptr, uint8_t kin = 'B', uint8_t kout = 'B');

}  // namespace unicode_test
