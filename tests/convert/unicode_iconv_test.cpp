// The streams to and from UTF-8 against glibc's iconv, character by
// character: every single byte and pair (and, for EUC-JP, triple) read, and
// every character of the Basic Multilingual Plane written. Native builds
// only; mingw has no iconv.
//
// Where the two may differ, each comparison says so; everything else must
// agree byte for byte:
//   - Shift_JIS is code page 932 as Windows has it, and glibc's CP932 is not
//     quite that: Windows reads 0x80, 0xA0 and 0xFD-0xFF (U+0080, U+F8F0-
//     U+F8F3) and glibc refuses them. Both write U+00A5, U+203E and
//     U+2014 (as 0x5C, 0x7E and 0x81 0x5C), which Windows does not.
//   - EUC-JP and ISO-2022-JP read the JIS X 0208 rows glibc leaves empty as
//     the Shift_JIS pair there (NEC row 13, the NEC-selected rows 89-92),
//     and write characters glibc cannot at the JIS X 0208 pair of their
//     code page 932 code; ISO-2022-JP also writes half-width katakana as
//     full-width ones. EUC-JP writes a character of JIS X 0212 that code
//     page 932 has at that code's JIS X 0208 pair (U+FF5E at 0xA1C1, the
//     IBM kanji in rows 89-92), and reads and writes the user-defined area
//     and the IBM rows behind 0x8F as glibc's EUC-JP-MS does;
//     ISO-2022-JP reads the user-defined area in rows 0x7F-0x92.
//   - Where glibc refuses bytes, the stream reads a bad sequence.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "convert.h"
#include "unicode_check.h"

using namespace unicode_test;

namespace {

const std::string REPLACEMENT = "\xEF\xBF\xBD";

struct Iconv {
    iconv_t cd;
    Iconv(const char *to, const char *from)
        : cd(iconv_open(to, from))
    {
    }
    ~Iconv()
    {
        if (ok())
            iconv_close(cd);
    }
    bool ok() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // in converted whole, or false when glibc refuses any of it.
    bool Convert(const std::string &in, std::string &out)
    {
        char buffer[64];
        std::string copy = in;
        char *inp = &copy[0];
        char *outp = buffer;
        size_t inLeft = copy.size(), outLeft = sizeof buffer;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) == static_cast<size_t>(-1) || inLeft != 0)
            return false;
        if (iconv(cd, nullptr, nullptr, &outp, &outLeft) == static_cast<size_t>(-1))
            return false;
        out.assign(buffer, static_cast<size_t>(outp - buffer));
        return true;
    }
};

// What the comparison of one encoding found, in lines of "input -> ours
// (glibc ...)".
struct Differences {
    std::string differ;     // both give a result, not the same
    std::string onlyOurs;   // glibc refuses, the stream has a character
    std::string onlyGlibc;  // glibc has one, the stream reads a bad sequence or writes '?'
    unsigned agreed = 0;
};

void Note(std::string &list, const std::string &in, const std::string &ours, const std::string &glibc)
{
    list += Hex(in) + " -> " + Hex(ours) + " (glibc " + Hex(glibc) + ")\n";
}

// Reading: bytes through the stream and through iconv to UTF-8.
void CompareRead(Iconv &cd, TextEncoding e, const std::string &bytes, Differences &d)
{
    std::string ours = Decode(e, bytes), glibc;
    bool mapped = cd.Convert(bytes, glibc);
    bool bad = ours.find(REPLACEMENT) != std::string::npos;
    if (mapped && ours == glibc)
        ++d.agreed;
    else if (mapped && bad)
        Note(d.onlyGlibc, bytes, ours, glibc);
    else if (mapped)
        Note(d.differ, bytes, ours, glibc);
    else if (!bad)
        Note(d.onlyOurs, bytes, ours, "");
}

// Writing: each character through the stream and through iconv.
Differences CompareWrites(Iconv &cd, TextEncoding e, std::string (*wrap)(const std::string &))
{
    Differences d;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        // U+FEFF alone is a byte-order mark, which the stream skips.
        if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF)
            continue;
        std::string utf8 = Utf8Of(u);
        std::string ours = Encode(e, utf8), glibc;
        bool mapped = cd.Convert(utf8, glibc);
        bool none = u != '?' && ours.find('?') != std::string::npos;
        if (mapped && wrap != nullptr)
            glibc = wrap(glibc);
        if (mapped && ours == glibc)
            ++d.agreed;
        else if (mapped && none)
            Note(d.onlyGlibc, utf8, ours, glibc);
        else if (mapped)
            Note(d.differ, utf8, ours, glibc);
        else if (!none)
            Note(d.onlyOurs, utf8, ours, "");
    }
    return d;
}

// U+2014 is written where U+2015 is (0x815C, which Windows reads as U+2015).
std::string DashTwinOf(const std::string &hex) { return hex == "E2 80 94" ? "E2 80 95" : hex; }

// The Shift_JIS pair at the place of a JIS X 0208 pair.
std::string SjisAt(int row, int cell)
{
    uint8_t first = static_cast<uint8_t>(row & 0x7F), second = static_cast<uint8_t>(cell & 0x7F);
    JisPairToSjis(first, second);
    return std::string {static_cast<char>(first), static_cast<char>(second)};
}

// The bytes the stream wrote, from a line as Note writes it.
std::string Written(const std::string &line)
{
    size_t from = line.find(" -> ") + 4;
    std::string hex = line.substr(from, line.find(" (") - from), bytes;
    for (size_t i = 0; i < hex.size(); i += 3)
        bytes += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Each line of list (as Note writes them) must satisfy fits(input bytes).
template <class Fits>
void ExpectEveryLine(const std::string &list, Fits fits)
{
    size_t at = 0;
    while (at < list.size()) {
        size_t end = list.find('\n', at);
        std::string line = list.substr(at, end - at);
        EXPECT_TRUE(fits(line)) << line;
        at = end + 1;
    }
}

TEST(UnicodeAgainstIconv, ShiftJisReadsAsCp932)
{
    Iconv cd("UTF-8", "CP932");
    ASSERT_TRUE(cd.ok());
    Differences d;
    for (unsigned b = 0; b < 0x100; ++b) {
        if (!IsLead(b)) {
            CompareRead(cd, ENCODING_SHIFT_JIS, std::string(1, static_cast<char>(b)), d);
            continue;
        }
        for (unsigned t = 0x40; t <= 0xFC; ++t)
            if (t != 0x7F)
                CompareRead(cd, ENCODING_SHIFT_JIS, std::string {static_cast<char>(b), static_cast<char>(t)}, d);
    }
    EXPECT_EQ(d.differ, "");
    EXPECT_EQ(d.onlyGlibc, "");
    EXPECT_EQ(d.onlyOurs, "80 -> C2 80 (glibc )\n"
                          "A0 -> EF A3 B0 (glibc )\n"
                          "FD -> EF A3 B1 (glibc )\n"
                          "FE -> EF A3 B2 (glibc )\n"
                          "FF -> EF A3 B3 (glibc )\n");
    // The 191 single bytes and 9604 pairs that glibc's CP932 reads.
    EXPECT_EQ(d.agreed, 9795u);
}

TEST(UnicodeAgainstIconv, ShiftJisWritesAsCp932)
{
    Iconv cd("CP932", "UTF-8");
    ASSERT_TRUE(cd.ok());
    Differences d = CompareWrites(cd, ENCODING_SHIFT_JIS, nullptr);
    EXPECT_EQ(d.differ, "");
    EXPECT_EQ(d.onlyGlibc, "");
    EXPECT_EQ(d.onlyOurs, "C2 80 -> 80 (glibc )\n"
                          "EF A3 B0 -> A0 (glibc )\n"
                          "EF A3 B1 -> FD (glibc )\n"
                          "EF A3 B2 -> FE (glibc )\n"
                          "EF A3 B3 -> FF (glibc )\n");
}

TEST(UnicodeAgainstIconv, EucJpReadsAsGlibc)
{
    Iconv cd("UTF-8", "EUC-JP");
    ASSERT_TRUE(cd.ok());
    Differences d;
    for (unsigned b = 0; b < 0x100; ++b)
        CompareRead(cd, ENCODING_EUC_JP, std::string(1, static_cast<char>(b)), d);
    for (unsigned t = 0x80; t < 0x100; ++t)
        CompareRead(cd, ENCODING_EUC_JP, std::string {'\x8E', static_cast<char>(t)}, d);
    for (unsigned r = 0xA1; r <= 0xFE; ++r) {
        for (unsigned c = 0xA1; c <= 0xFE; ++c) {
            std::string pair {static_cast<char>(r), static_cast<char>(c)};
            CompareRead(cd, ENCODING_EUC_JP, pair, d);
            CompareRead(cd, ENCODING_EUC_JP, "\x8F" + pair, d);
        }
    }
    EXPECT_EQ(d.differ, "");
    EXPECT_EQ(d.onlyGlibc, "");
    // Beyond glibc: the Shift_JIS pair at the same place, in rows 13 and 89-92.
    // Beyond that, the user-defined area and the IBM rows as EUC-JP-MS.
    Iconv ms("UTF-8", "EUC-JP-MS");
    ASSERT_TRUE(ms.ok());
    unsigned asEucJpMs = 0;
    ExpectEveryLine(d.onlyOurs, [&](const std::string &line) {
        unsigned r = static_cast<unsigned>(std::stoul(line.substr(0, 2), nullptr, 16));
        unsigned c = static_cast<unsigned>(std::stoul(line.substr(3, 2), nullptr, 16));
        std::string ours = line.substr(9, line.find(" (") - 9);
        if ((r == 0xAD || (r >= 0xF9 && r <= 0xFC)) &&
            ours == Hex(Decode(ENCODING_SHIFT_JIS, SjisAt(r & 0x7F, c & 0x7F))))
            return true;
        std::string in, glibc;
        size_t arrow = line.find(" -> ");
        for (size_t i = 0; i + 1 < arrow; i += 3)
            in += static_cast<char>(std::stoul(line.substr(i, 2), nullptr, 16));
        ours = line.substr(arrow + 4, line.find(" (") - arrow - 4);
        ++asEucJpMs;
        return ms.Convert(in, glibc) && ours == Hex(glibc);
    });
    // 16 rows of the user-defined area (the other 4 are rows 89-92), 106
    // codes of the IBM rows.
    EXPECT_EQ(asEucJpMs, 16u * 94u + 106u);
    EXPECT_GT(d.agreed, 13000u);
}

TEST(UnicodeAgainstIconv, EucJpWritesAsGlibc)
{
    Iconv cd("EUC-JP", "UTF-8");
    ASSERT_TRUE(cd.ok());
    Differences d = CompareWrites(cd, ENCODING_EUC_JP, nullptr);
    // Where glibc writes JIS X 0212 and code page 932 has the character:
    // the pair whose Shift_JIS pair reads as the character.
    auto atItsPair = [](const std::string &line) {
        std::string in = line.substr(0, line.find(" -> "));
        std::string out = Written(line);
        return out.size() == 2 &&
               Hex(Decode(ENCODING_SHIFT_JIS, SjisAt(out[0] & 0x7F, out[1] & 0x7F))) == DashTwinOf(in);
    };
    ExpectEveryLine(d.differ, [&](const std::string &line) {
        return line.find("(glibc 8F ") != std::string::npos && atItsPair(line);
    });
    EXPECT_NE(d.differ.find("EF BD 9E -> A1 C1 (glibc 8F A2 B7)"), std::string::npos);
    EXPECT_EQ(d.onlyGlibc, "");
    // Beyond glibc: the same, and the user-defined area as EUC-JP-MS
    // writes it.
    Iconv ms("EUC-JP-MS", "UTF-8");
    ASSERT_TRUE(ms.ok());
    unsigned userDefined = 0;
    ExpectEveryLine(d.onlyOurs, [&](const std::string &line) {
        if (line.compare(0, 4, "EE 8") != 0 && line.compare(0, 4, "EE 9") != 0)
            return atItsPair(line);
        ++userDefined;
        std::string glibc;
        return ms.Convert(Utf8Of(0xE000 + userDefined - 1), glibc) && Written(line) == glibc;
    });
    EXPECT_EQ(userDefined, 20u * 94u);
    EXPECT_GT(d.agreed, 12800u);
}

TEST(UnicodeAgainstIconv, Iso2022JpReadsAsGlibc)
{
    Iconv cd("UTF-8", "ISO-2022-JP");
    ASSERT_TRUE(cd.ok());
    Differences d;
    for (unsigned b = 0; b < 0x80; ++b) {
        if (b == 0x1B || b == 0x0E || b == 0x0F)
            continue;
        CompareRead(cd, ENCODING_ISO_2022_JP, std::string(1, static_cast<char>(b)), d);
        CompareRead(cd, ENCODING_ISO_2022_JP, "\x1B(J" + std::string(1, static_cast<char>(b)), d);
    }
    for (unsigned r = 0x21; r <= 0x7E; ++r)
        for (unsigned c = 0x21; c <= 0x7E; ++c)
            for (const char *kin : {"\x1B$B", "\x1B$@"})
                CompareRead(cd, ENCODING_ISO_2022_JP,
                            kin + std::string {static_cast<char>(r), static_cast<char>(c)} + "\x1B(B", d);
    EXPECT_EQ(d.differ, "");
    EXPECT_EQ(d.onlyGlibc, "");
    ExpectEveryLine(d.onlyOurs, [](const std::string &line) {
        unsigned r = static_cast<unsigned>(std::stoul(line.substr(9, 2), nullptr, 16));
        unsigned c = static_cast<unsigned>(std::stoul(line.substr(12, 2), nullptr, 16));
        std::string ours = line.substr(27, line.find(" (") - 27);
        return (r == 0x2D || (r >= 0x79 && r <= 0x7C)) &&
               ours == Hex(Decode(ENCODING_SHIFT_JIS, SjisAt(static_cast<int>(r), static_cast<int>(c))));
    });
    EXPECT_GT(d.agreed, 2 * 6800u);
}

TEST(UnicodeAgainstIconv, Iso2022JpWritesAsGlibc)
{
    Iconv cd("ISO-2022-JP", "UTF-8");
    ASSERT_TRUE(cd.ok());
    Differences d = CompareWrites(cd, ENCODING_ISO_2022_JP, nullptr);
    EXPECT_EQ(d.differ, "");
    // glibc writes ESC, SO and SI as they are; here they would change what
    // the reader reads after them.
    EXPECT_EQ(d.onlyGlibc, "0E -> 3F (glibc 0E)\n0F -> 3F (glibc 0F)\n1B -> 3F (glibc 1B)\n");
    // Beyond glibc: as for EUC-JP, and half-width katakana as full-width.
    ExpectEveryLine(d.onlyOurs, [](const std::string &line) {
        std::string in = line.substr(0, line.find(" -> "));
        std::string out = Written(line);
        if (out.size() != 8 || out.compare(0, 3, "\x1B$B") != 0 || out.compare(5, 3, "\x1B(B") != 0)
            return false;
        if (in.compare(0, 5, "EF BD") == 0 || in.compare(0, 5, "EF BE") == 0)
            return true;
        return Hex(Decode(ENCODING_SHIFT_JIS, SjisAt(out[3], out[4]))) == DashTwinOf(in);
    });
}

}  // namespace
