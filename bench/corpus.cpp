/*
 * Builds the benchmark texts from fixed seeds or a fixed pattern, so a given size yields the same
 * bytes on each run. The Japanese and kanji texts are composed in Shift_JIS, and their other
 * encodings are made from that text by the program's own converters. JIS and EUC go through the
 * whole-text functions, which return a block to be freed; UTF-8, in both directions, goes through
 * the stream functions. A change in a converter can therefore change the input of the benchmarks
 * that read its output.
 */
#include "corpus.h"

#include "unicode.h"

#include <cstdint>
#include <cstdlib>

#include "convert.h"
#include "random.h"

namespace {

// The corpora must not depend on the standard library's distributions,
// which differ between implementations: the tests' own generator.
unsigned Next(Random &r, unsigned bound) { return RandomBelow(r, bound); }

// Shared by the mixed and the ASCII corpus. Entries must stay pure ASCII, since AsciiCorpus cuts
// its text at any byte.
const char *const asciiWords[] = {
    "Re:",   "Fwd:", "the",          "meeting", "OK",       "PC",    "Windows", "mail", "2026",
    "10:30", "TEL",  "03-1234-5678", "CD-ROM",  "Subject:", "From:", "ASCII",   "JIS",  "http://example.jp/",
};

// Row and cell count from 1 to 94, so adding 0x20 gives JIS bytes 0x21 to 0x7E, which are then
// turned into Shift_JIS in place: row 16, cell 1 becomes 30 21, then 88 9F.
void PutJisChar(std::string &text, unsigned row, unsigned cell)
{
    uint8_t b1 = static_cast<uint8_t>(row + 0x20);
    uint8_t b2 = static_cast<uint8_t>(cell + 0x20);
    JisPairToSjis(b1, b2);
    text.push_back(static_cast<char>(b1));
    text.push_back(static_cast<char>(b2));
}

}  // namespace

std::string JapaneseSjisCorpus(size_t size)
{
    // The text depends on the order and number of draws as well as the seed: one more Next call
    // changes everything after it.
    Random r = {20261220};
    std::string text;
    text.reserve(size + 128);
    size_t lineStart = 0;
    size_t lineLength = 40 + Next(r, 41);
    while (text.size() < size) {
        unsigned pick = Next(r, 100);
        // The bounds are cumulative: 45% hiragana, 30% kanji, 10% katakana, 5% punctuation, 8%
        // ASCII words and 2% half-width katakana.
        if (pick < 45) {
            PutJisChar(text, 4, 1 + Next(r, 83));  // hiragana
        } else if (pick < 75) {
            unsigned row = 16 + Next(r, 32);  // level-1 kanji; row 47 ends at its 51st cell
            PutJisChar(text, row, 1 + Next(r, row == 47 ? 51 : 94));
        } else if (pick < 85) {
            PutJisChar(text, 5, 1 + Next(r, 86));  // katakana
        } else if (pick < 90) {
            static const unsigned cells[] = {2, 3, 11, 22, 23, 60};  // 、。！「」ー
            PutJisChar(text, 1, cells[Next(r, 6)]);
        } else if (pick < 98) {
            const char *word = asciiWords[Next(r, sizeof asciiWords / sizeof asciiWords[0])];
            text.push_back(' ');
            text += word;
            text.push_back(' ');
        } else {
            text.push_back(static_cast<char>(0xA1 + Next(r, 63)));  // half-width katakana
        }
        // Tested only between whole items, so a line break never splits a double-byte character,
        // and a line may overrun its length slightly.
        if (text.size() - lineStart >= lineLength) {
            text += "\r\n";
            lineStart = text.size();
            lineLength = 40 + Next(r, 41);
        }
    }
    text.resize(size);
    // Never end inside a double-byte character: the benchmark compares
    // converters, not the handling of a cut-off tail.
    size_t i = 0;
    // The walk has to start at the front: a trail byte can have the same value as a lead byte, so
    // the last byte alone doesn't tell whether it begins a character.
    while (i < text.size()) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        if (lead && i + 1 == text.size()) {
            text[i] = ' ';
            break;
        }
        i += lead ? 2 : 1;
    }
    return text;
}

static const uint8_t *Bytes(const std::string &text) { return reinterpret_cast<const uint8_t *>(text.c_str()); }

// Takes ownership of the converter's block and frees it. The length comes from the terminating
// NUL, so a text with a NUL inside would be cut there.
static std::string Converted(uint8_t *out)
{
    if (out == nullptr)
        std::abort();
    std::string result(reinterpret_cast<char *>(out));
    std::free(out);
    return result;
}

std::string SjisAsJis(const std::string &sjis) { return Converted(SjisToJis(Bytes(sjis), 'B', 'B')); }

std::string SjisAsEuc(const std::string &sjis) { return Converted(SjisToEuc(Bytes(sjis))); }

static std::string ThroughStream(bool toUtf8, TextEncoding e, const std::string &text)
{
    UnicodeStream s;
    if (toUtf8)
        StartToUtf8(s, e, false);
    else
        StartFromUtf8(s, e, false, 'B', 'B');
    // The room must hold the chunk's output and what the end call adds, as both go into this one
    // block; the string is then trimmed to the bytes written.
    std::string out(toUtf8 ? ToUtf8Room(text.size()) : FromUtf8Room(text.size()), '\0');
    uint8_t *o = reinterpret_cast<uint8_t *>(&out[0]);
    const uint8_t *in = reinterpret_cast<const uint8_t *>(text.data());
    size_t n = toUtf8 ? ToUtf8Chunk(s, in, text.size(), o) : FromUtf8Chunk(s, in, text.size(), o);
    n += toUtf8 ? ToUtf8End(s, o + n) : FromUtf8End(s, o + n);
    out.resize(n);
    return out;
}

std::string SjisAsUtf8(const std::string &sjis) { return ThroughStream(true, ENCODING_SHIFT_JIS, sjis); }

std::string Utf8AsSjis(const std::string &utf8) { return ThroughStream(false, ENCODING_SHIFT_JIS, utf8); }

std::string JapaneseJisCorpus(size_t size) { return SjisAsJis(JapaneseSjisCorpus(size)); }

std::string JapaneseEucCorpus(size_t size) { return SjisAsEuc(JapaneseSjisCorpus(size)); }

std::string JapaneseUtf8Corpus(size_t size) { return SjisAsUtf8(JapaneseSjisCorpus(size)); }

std::string KanjiSjisCorpus(size_t size)
{
    Random r = {20270102};
    std::string text;
    text.reserve(size + 2);
    // Stops before a pair that wouldn't fit, so an odd size gives one byte less: 5 yields 4.
    while (text.size() + 2 <= size) {
        unsigned row = 16 + Next(r, 32);
        PutJisChar(text, row, 1 + Next(r, row == 47 ? 51 : 94));  // row 47 ends at its 51st cell
    }
    return text;
}

std::string AsciiCorpus(size_t size)
{
    Random r = {42};
    std::string text;
    text.reserve(size + 128);
    size_t lineStart = 0;
    while (text.size() < size) {
        text += asciiWords[Next(r, sizeof asciiWords / sizeof asciiWords[0])];
        text.push_back(' ');
        if (text.size() - lineStart >= 60) {
            text += "\r\n";
            lineStart = text.size();
        }
    }
    text.resize(size);
    return text;
}

std::string AlternatingCorpus(size_t size)
{
    std::string text;
    text.reserve(size);
    while (text.size() < size) {
        // B1 is a single-byte half-width katakana in Shift_JIS, so the kind of character changes
        // at every byte, and a cut at any size leaves whole characters.
        text.push_back(static_cast<char>(0xB1));
        text.push_back('a');
    }
    text.resize(size);
    return text;
}
