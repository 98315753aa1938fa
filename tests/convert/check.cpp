#include "check.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace convert_test {

namespace {

uint8_t *ToEuc(const uint8_t *text, uint8_t, uint8_t) { return SjisToEuc(text); }
uint8_t *ToSjis(const uint8_t *text, uint8_t, uint8_t) { return JisEucToSjis(text); }

}  // namespace

const Converter sjisToEuc = {"SjisToEuc", ToEuc, 1, 'B', 'B'};
const Converter sjisToJis = {"SjisToJis", SjisToJis, 2, 'B', 'B'};
const Converter jisEucToSjis = {"JisEucToSjis", ToSjis, 1, 'B', 'B'};

Converter WithEscapes(const Converter &converter, uint8_t kin, uint8_t kout)
{
    Converter with = converter;
    with.kin = kin;
    with.kout = kout;
    return with;
}

// The JIS X 0201 katakana and their full-width forms, written out from the
// character charts: punctuation, the prolonged sound mark and the two sound
// marks in row 1, the katakana in row 5.
const HalfKana halfKanaTable[63] = {
    {0xA1, 0x21, 0x23},  // 。
    {0xA2, 0x21, 0x56},  // 「
    {0xA3, 0x21, 0x57},  // 」
    {0xA4, 0x21, 0x22},  // 、
    {0xA5, 0x21, 0x26},  // ・
    {0xA6, 0x25, 0x72},  // ヲ
    {0xA7, 0x25, 0x21},  // ァ
    {0xA8, 0x25, 0x23},  // ィ
    {0xA9, 0x25, 0x25},  // ゥ
    {0xAA, 0x25, 0x27},  // ェ
    {0xAB, 0x25, 0x29},  // ォ
    {0xAC, 0x25, 0x63},  // ャ
    {0xAD, 0x25, 0x65},  // ュ
    {0xAE, 0x25, 0x67},  // ョ
    {0xAF, 0x25, 0x43},  // ッ
    {0xB0, 0x21, 0x3C},  // ー
    {0xB1, 0x25, 0x22},  // ア
    {0xB2, 0x25, 0x24},  // イ
    {0xB3, 0x25, 0x26},  // ウ
    {0xB4, 0x25, 0x28},  // エ
    {0xB5, 0x25, 0x2A},  // オ
    {0xB6, 0x25, 0x2B},  // カ
    {0xB7, 0x25, 0x2D},  // キ
    {0xB8, 0x25, 0x2F},  // ク
    {0xB9, 0x25, 0x31},  // ケ
    {0xBA, 0x25, 0x33},  // コ
    {0xBB, 0x25, 0x35},  // サ
    {0xBC, 0x25, 0x37},  // シ
    {0xBD, 0x25, 0x39},  // ス
    {0xBE, 0x25, 0x3B},  // セ
    {0xBF, 0x25, 0x3D},  // ソ
    {0xC0, 0x25, 0x3F},  // タ
    {0xC1, 0x25, 0x41},  // チ
    {0xC2, 0x25, 0x44},  // ツ
    {0xC3, 0x25, 0x46},  // テ
    {0xC4, 0x25, 0x48},  // ト
    {0xC5, 0x25, 0x4A},  // ナ
    {0xC6, 0x25, 0x4B},  // ニ
    {0xC7, 0x25, 0x4C},  // ヌ
    {0xC8, 0x25, 0x4D},  // ネ
    {0xC9, 0x25, 0x4E},  // ノ
    {0xCA, 0x25, 0x4F},  // ハ
    {0xCB, 0x25, 0x52},  // ヒ
    {0xCC, 0x25, 0x55},  // フ
    {0xCD, 0x25, 0x58},  // ヘ
    {0xCE, 0x25, 0x5B},  // ホ
    {0xCF, 0x25, 0x5E},  // マ
    {0xD0, 0x25, 0x5F},  // ミ
    {0xD1, 0x25, 0x60},  // ム
    {0xD2, 0x25, 0x61},  // メ
    {0xD3, 0x25, 0x62},  // モ
    {0xD4, 0x25, 0x64},  // ヤ
    {0xD5, 0x25, 0x66},  // ユ
    {0xD6, 0x25, 0x68},  // ヨ
    {0xD7, 0x25, 0x69},  // ラ
    {0xD8, 0x25, 0x6A},  // リ
    {0xD9, 0x25, 0x6B},  // ル
    {0xDA, 0x25, 0x6C},  // レ
    {0xDB, 0x25, 0x6D},  // ロ
    {0xDC, 0x25, 0x6F},  // ワ
    {0xDD, 0x25, 0x73},  // ン
    {0xDE, 0x21, 0x2B},  // ゛
    {0xDF, 0x21, 0x2C},  // ゜
};

// CheckCases appends this to the input and the expected output alike, so a case passes only if the
// converter copies these three bytes unchanged after it.
const char *const neutralSuffix = "\x20\x0D\x0A";

std::string Hex(const std::string &bytes)
{
    if (bytes.empty())
        return "(empty)";
    std::string hex;
    char digits[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Cuts only when more than 80 bytes exist, so a string of 65 to 80 bytes is still printed
        // whole; a longer one shows 64 bytes and its total size.
        if (i == 64 && bytes.size() > 80) {
            hex += " ... (" + std::to_string(bytes.size()) + " bytes)";
            break;
        }
        // The cast through uint8_t keeps a negative char from being sign-extended, which would
        // print 0x81 as FFFFFF81 and overrun the four chars of digits.
        std::snprintf(digits, sizeof digits, i == 0 ? "%02X" : " %02X",
                      static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
        hex += digits;
    }
    return hex;
}

// Steps of 7 through 58 values repeat only after 58 characters, so neighbours differ and a lost or
// shifted byte shows up: A, H, O and so on, with index 9 wrapping round to F (63 % 58 = 5).
std::string AsciiPrefix(size_t n)
{
    std::string prefix;
    for (size_t i = 0; i < n; ++i)
        prefix += static_cast<char>('A' + (i * 7) % 58);  // 0x41-0x7A
    return prefix;
}

::testing::AssertionResult Convert(const Converter &converter, const std::string &in, std::string &out)
{
    out.clear();
    uint8_t *result = converter.convert(Text(in), converter.kin, converter.kout);
    if (result == nullptr)
        return ::testing::AssertionFailure() << converter.name << " gave no buffer for " << Hex(in);

    size_t documented = converter.factor * in.size() + 1024;
    size_t length = 0;
    while (length < documented && result[length] != 0)
        ++length;
    if (length == documented) {
        // Longer than the documented capacity: then the buffer must hold the
        // whole text and its terminator, so reading on until the terminator
        // stays inside it.
        while (result[length] != 0)
            ++length;
    }
    size_t capacity = std::max(documented, length + 1);
    size_t stray = length;
    while (stray < capacity && result[stray] == 0)
        ++stray;
    out.assign(reinterpret_cast<const char *>(result), length);
    std::free(result);

    if (stray != capacity)
        return ::testing::AssertionFailure() << converter.name << " of " << Hex(in) << ": byte " << stray
                                             << " behind the text is not zero (capacity " << capacity << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ConvertsTo(const Converter &converter, const std::string &in, const std::string &out)
{
    std::string got;
    ::testing::AssertionResult converted = Convert(converter, in, got);
    // Returning converted instead of plain success keeps a matching text from hiding a missing
    // buffer or stray bytes behind it.
    if (got == out)
        return converted;
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    if (!converted)
        failure << converted.message() << "\n";
    return failure << converter.name << " of " << Hex(in) << "\n  gave " << Hex(got) << "\n  want " << Hex(out);
}

namespace {

void CheckCasesOnActivePath(const Converter &converter, const ConversionCase *cases, size_t count,
                            const char *extraSuffix)
{
    std::string longSuffix;
    while (longSuffix.size() < 48)
        longSuffix += neutralSuffix;
    const char *suffixes[] = {"", neutralSuffix, longSuffix.c_str(), extraSuffix};
    size_t suffixCount = extraSuffix != nullptr ? 4 : 3;
    for (size_t i = 0; i < count; ++i) {
        const ConversionCase &c = cases[i];
        SCOPED_TRACE(c.name);
        bool ok = true;
        for (size_t n = 0; n < 32 && ok; ++n) {
            std::string prefix = AsciiPrefix(n);
            for (size_t s = 0; s < suffixCount && ok; ++s) {
                std::string suffix = suffixes[s];
                ::testing::AssertionResult result =
                    ConvertsTo(converter, prefix + c.in + suffix, prefix + c.out + suffix);
                if (!result) {
                    ADD_FAILURE() << result.message() << "\n  (with " << n << " bytes of prefix and suffix "
                                  << Hex(suffix) << ")";
                    ok = false;
                }
            }
        }
    }
}

// Says, before the first test, which paths this build or processor cannot
// run, so that a pass on such a machine does not pass for a pass on all.
class PathsNotRun : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (int p = 0; p < PATH_COUNT; ++p) {
            ConvertPath path = static_cast<ConvertPath>(p);
            if (!PathBuilt(path))
                std::printf("[  PATHS   ] this build has no %s path: not tested here\n", PathName(path));
            else if (!PathRuns(path))
                std::printf("[  PATHS   ] this processor cannot run the %s path: not tested here\n", PathName(path));
        }
    }
};

::testing::Environment *const pathsNotRun = ::testing::AddGlobalTestEnvironment(new PathsNotRun);

}  // namespace

void CheckCases(const Converter &converter, const ConversionCase *cases, size_t count, const char *extraSuffix)
{
    OnEveryPath([&]() { CheckCasesOnActivePath(converter, cases, count, extraSuffix); });
}

namespace {

const char *const pools[] = {
    "\x88\x9F\x8A\xBF\x82\xA0\xEA\xA4\x81\x40",                          // double-byte characters
    "\xB1\xB6\xDE\xDF\xA1",                                              // half-width katakana
    "abcdefgh 0123\x0D\x0A",                                             // ASCII
    "\x1B\x24\x42\x1B\x28\x42\x1B\x28\x4A\x1B\x24\x40\x1B\x4B\x1B\x48",  // escapes
    "\x21\x7E\x30\x21\x5F\x60",                                          // JIS bytes
    "\xB0\xA1\xFE\xFE\xA1\xA1\x8E\x8F",                                  // EUC-JP bytes and single shifts
    "\x80\xA0\xFD\xFF\x7F\x81\x9F\xE0\xFC",                              // stray bytes and leads
    "\xFA\x40\xFB\xFC\xF0\x40\xF5\x9F\xFC\x4B\xFC\x4C\xF9\xFC",          // past row 94 in Shift_JIS
    "\x8E\xB1\x8F\xA2\xB7\x8F\xF5\xA1\xF5\xA1\xFC\xE2\x8F\xB0",          // past row 94 in EUC-JP
    "\x1B\x24\x42\x7F\x21\x92\x7E\x8E\x21\x1B\x28\x49\x31\x5F\x60",      // JIS: user rows, katakana
};

}  // namespace

// The shape's lengthRange, shortRun and longRun must not be zero, since each serves as a divisor.
// Length is tested only between runs, so the text may end up longer than the length drawn.
std::string MixedText(Random &state, const MixedTextShape &shape)
{
    auto next = [&state]() { return NextRandom(state); };
    std::string text;
    size_t length = shape.minLength + next() % shape.lengthRange;
    while (text.size() < length) {
        const char *pool = pools[next() % (sizeof pools / sizeof pools[0])];
        size_t size = std::strlen(pool);
        size_t run = 1 + next() % (next() % 4 == 0 ? shape.longRun : shape.shortRun);
        // Walking a pool in order keeps its pairs and escape sequences whole until the run ends,
        // perhaps in mid-character; random picks mostly break them up.
        bool inOrder = next() % 2 != 0;
        for (size_t i = 0; i < run; ++i)
            text += pool[(inOrder ? i : next()) % size];
        if (shape.nuls && next() % 6 == 0)
            text += '\0';
    }
    return text;
}

}  // namespace convert_test
