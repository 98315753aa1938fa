// What the converter tests share: byte-text helpers, the check of one
// conversion including the zero-filled tail of its buffer, and the rerun of
// every case of a table at each offset behind an ASCII prefix and in front of an
// ASCII suffix.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "convert.h"
#include "paths.h"
#include "random.h"

namespace convert_test {

// A converter and the capacity it documents: factor * L + 1024 bytes for an
// input of L bytes. A result that would not fit gets a larger buffer. kin
// and kout are the escapes a converter towards JIS writes; the others take
// no notice of them.
struct Converter {
    const char *name;
    uint8_t *(*convert)(const uint8_t *text, uint8_t kin, uint8_t kout);
    size_t factor;
    uint8_t kin, kout;
};

// With ESC $ B and ESC ( B towards JIS.
extern const Converter sjisToEuc;
extern const Converter sjisToJis;
extern const Converter jisEucToSjis;

// converter, writing ESC $ kin and ESC ( kout towards JIS.
Converter WithEscapes(const Converter &converter, uint8_t kin, uint8_t kout);

// One named case: input and expected output as byte escapes. No text holds a
// NUL, so plain literals carry them.
struct ConversionCase {
    const char *name;
    const char *in;
    const char *out;
};

// A half-width katakana byte and the JIS X 0208 pair of its full-width form.
struct HalfKana {
    uint8_t half;
    uint8_t row, cell;
};

// All 63 of 0xA1-0xDF in order, written out by hand.
extern const HalfKana halfKanaTable[63];

// Bytes as "8A BF 1B", for failure messages.
std::string Hex(const std::string &bytes);

inline const uint8_t *Text(const std::string &bytes) { return reinterpret_cast<const uint8_t *>(bytes.c_str()); }

// n printable ASCII bytes, different at each offset so that a byte written
// to the wrong place shows. No ESC: the JIS reader would take it up.
std::string AsciiPrefix(size_t n);

// Converts in and gives the text in out. Succeeds when the buffer behind the
// text holds zero bytes up to the documented capacity, or up to one byte past
// the text when the text is longer. Reading exactly that far means that under
// AddressSanitizer a buffer smaller than it is reported too.
::testing::AssertionResult Convert(const Converter &converter, const std::string &in, std::string &out);

// Convert, and the text must be out.
::testing::AssertionResult ConvertsTo(const Converter &converter, const std::string &in, const std::string &out);

// A suffix that every converter leaves alone after any case: space and line
// breaks never join a character or start an escape (SjisToJis closes an open
// run before them, JisEucToSjis copies them in either mode), and after a
// cut-off lead, pair or escape they are used up as its bad second byte and
// copied.
extern const char *const neutralSuffix;

// Checks each case as it stands, then behind every ASCII prefix of 1 to 31
// bytes, each with no suffix, neutralSuffix, neutralSuffix repeated to 48
// bytes (so that the case also stands in front of enough bytes for the
// converters' 16- and 32-byte blocks to take it in) and (when not null) the
// table's own extraSuffix, which the caller picks so that none of its
// cases reads it as part of a character or an escape; all of that on every
// path (OnEveryPath). A case stops at its first failure.
void CheckCases(const Converter &converter, const ConversionCase *cases, size_t count, const char *extraSuffix);

template <size_t N>
void CheckCases(const Converter &converter, const ConversionCase (&cases)[N], const char *extraSuffix)
{
    CheckCases(converter, cases, N, extraSuffix);
}

// Random texts built of stretches from one byte pool at a time (double-byte
// characters, half-width katakana, ASCII, escapes, JIS and EUC-JP bytes,
// stray bytes), some long, so that every kind of run begins and ends
// everywhere. Each pool is repeated in order or drawn from at random.
struct MixedTextShape {
    size_t minLength;  // the text is minLength + (0 .. lengthRange - 1) bytes or a stretch more
    size_t lengthRange;
    size_t longRun;  // one stretch in four is up to longRun bytes, the others up to shortRun
    size_t shortRun;
    bool nuls;  // a NUL after one stretch in six, so that a text ends there
};

// Deterministic for a given state, which it advances.
std::string MixedText(Random &state, const MixedTextShape &shape);

// Runs check(path) with the engine limited to each path that this processor
// runs, best first, until check returns false; lifts the limit afterwards.
// The paths it cannot run are named once, at the start of the test program.
template <typename Check>
void ForEachPath(Check check)
{
    for (int p = PATH_COUNT - 1; p >= 0; --p) {
        ConvertPath path = static_cast<ConvertPath>(p);
        if (!PathRuns(path))
            continue;
        LimitPath(path);
        bool ok = check(path);
        LimitPath(PATH_AVX512);
        if (!ok)
            break;
    }
}

// A table's checks, once on each path that this processor runs, with the
// path in every failure; after the first path that fails, no other.
template <typename Checks>
void OnEveryPath(Checks checks)
{
    ForEachPath([&](ConvertPath path) {
        SCOPED_TRACE(std::string("on the path ") + PathName(path));
        checks();
        return !::testing::Test::HasFailure();
    });
}

}  // namespace convert_test
