// Shift_JIS against Windows itself: MultiByteToWideChar and
// WideCharToMultiByte with code page 932 for every single byte, every pair
// and every character of the Basic Multilingual Plane. Windows builds only;
// under Wine these are Wine's tables of code page 932.
//
// Where the two may differ, by design (the rest must agree):
//   - a lead and trail that Windows has no character for: Windows reads
//     U+30FB (its default character) or refuses them, the engine reads
//     U+FFFD (a bad sequence; the lead alone when the trail is ASCII);
//   - the characters Windows writes only with a best fit, which
//     WC_NO_BEST_FIT_CHARS turns off here: the engine writes none of them
//     either, except U+301C WAVE DASH and its five companions and U+2014
//     EM DASH, which it writes at their JIS X 0208 pair, and the yen sign
//     and the overline, which it writes as 0x5C and 0x7E (Windows' best
//     fit, and glibc's).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "unicode_check.h"

using namespace unicode_test;

namespace {

// What Windows reads bytes as, as UTF-8 (U+30FB where it has no character).
std::string WindowsRead(const std::string &bytes)
{
    wchar_t wide[8];
    int n = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), wide, 8);
    std::string utf8;
    for (int i = 0; i < n; ++i)
        utf8 += Utf8Of(wide[i]);
    return utf8;
}

// What Windows writes u as; empty when it has no form for it.
std::string WindowsWrite(uint32_t u)
{
    wchar_t wide[1] = {static_cast<wchar_t>(u)};
    char out[8];
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, wide, 1, out, sizeof out, nullptr, &defaulted);
    if (n <= 0 || defaulted)
        return std::string();
    return std::string(out, static_cast<size_t>(n));
}

TEST(Cp932AgainstWindows, EveryByteAndPairReadsAsWindowsReadsIt)
{
    unsigned compared = 0;
    std::string differences;
    for (unsigned b = 0; b < 0x100; ++b) {
        for (unsigned t = 0; t < (IsLead(b) ? 0x100u : 1u); ++t) {
            std::string bytes(1, static_cast<char>(b));
            if (IsLead(b)) {
                if (t < 0x40 || t == 0x7F || t > 0xFC)
                    continue;
                bytes += static_cast<char>(t);
            }
            std::string ours = Decode(ENCODING_SHIFT_JIS, bytes);
            std::string windows = WindowsRead(bytes);
            ++compared;
            // No character: a bad sequence here (the lead alone when the
            // trail is ASCII, which is read again), U+30FB or a refusal there.
            bool bad =
                ours == "\xEF\xBF\xBD" || (t < 0x80 && ours == "\xEF\xBF\xBD" + std::string(1, static_cast<char>(t)));
            if (bad && (windows.empty() || windows == "\xE3\x83\xBB"))
                continue;
            if (ours != windows)
                differences += Hex(bytes) + " -> " + Hex(ours) + " (Windows " + Hex(windows) + ")\n";
        }
    }
    EXPECT_EQ(differences, "");
    EXPECT_EQ(compared, 256u - 60u + 60u * 188u);
}

TEST(Cp932AgainstWindows, EveryCharacterIsWrittenAsWindowsWritesIt)
{
    std::string differences;
    unsigned written = 0;
    for (uint32_t u = 1; u < 0x10000; ++u) {
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        std::string ours = Encode(ENCODING_SHIFT_JIS, Utf8Of(u));
        if (ours == "?" && u != '?')
            ours.clear();
        std::string windows = WindowsWrite(u);
        if (!ours.empty())
            ++written;
        if (ours != windows && !(windows.empty() && IsWaveDashFamily(u)))
            differences += Hex(Utf8Of(u)) + " -> " + Hex(ours) + " (Windows " + Hex(windows) + ")\n";
    }
    EXPECT_EQ(differences, "C2 A5 -> 5C (Windows )\n"
                           "E2 80 94 -> 81 5C (Windows )\n"
                           "E2 80 BE -> 7E (Windows )\n");
    EXPECT_GT(written, 9000u);
}

}  // namespace
