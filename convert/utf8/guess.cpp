// The guess of an input's encoding: each candidate reads the input as a
// stream to UTF-8, and its characters are scored as they come.
//
// Only Shift_JIS and EUC-JP are often both valid: EUC-JP's bytes 0xA1-0xFE
// are half-width katakana and double-byte characters to Shift_JIS, and a
// Shift_JIS text of half-width katakana (0xA1-0xDF) or of kanji whose
// trail is 0xA1 or more is valid EUC-JP. The scores separate them by what
// each reading makes: EUC-JP's hiragana and katakana become ､ and ･ and
// stray half-width katakana in Shift_JIS, and Shift_JIS's half-width
// katakana become kanji, half of them in the rarer level 2 or in rows that
// hold nothing. A tie goes to Shift_JIS: a text of only half-width
// katakana (ｶｿｳｼﾃﾝ) reads as as many level-1 kanji in EUC-JP, and on
// Windows it is the likelier one.
#include "unicode.h"

#include <cstring>

#include "shared/ascii.h"
#include "utf8/charmap.h"

using namespace convert_detail;

namespace {

enum { READ_UTF8, READ_SJIS, READ_EUC };

bool IsKanji(uint32_t u) { return u >= 0x4E00 && u <= 0x9FFF; }

// What a character says for the reading that made it, in points: a level-1
// kanji is worth about ten.
int Score(uint32_t u, uint32_t previous, uint32_t beforePrevious)
{
    if (u < 0x80)
        return 0;
    if (u >= 0x3041 && u <= 0x309F)
        return 16;  // hiragana: most of any Japanese text
    if (u >= 0x30A1 && u <= 0x30FE)
        return 14;  // katakana
    if ((u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF5E))
        return 10;  // ideographic punctuation, full-width forms
    if (u >= 0xFF61 && u <= 0xFF9F) {
        if (u <= 0xFF65)
            return -4;  // ｡｢｣､･: what EUC-JP's symbol and kana rows start with
        if (u == 0xFF9E || u == 0xFF9F) {
            // A sound mark only follows a kana that takes it.
            bool takes = (previous >= 0xFF76 && previous <= 0xFF84) || (previous >= 0xFF8A && previous <= 0xFF8E) ||
                         previous == 0xFF73;
            return takes ? 5 : -4;
        }
        // The small kana and the long-vowel mark only follow a kana, and
        // small ya, yu and yo only one of the i column (ｷｬ, ｼｮ): EUC-JP's
        // kanji read as half-width katakana put them anywhere (信者 is
        // ｿｮｼﾔ, 圧縮 after a line break ｰｵｽﾌ).
        bool afterKana = previous >= 0xFF66 && previous <= 0xFF9F;
        if (u >= 0xFF67 && u <= 0xFF70 && !afterKana)
            return -4;
        if (u >= 0xFF6C && u <= 0xFF6E) {
            bool iColumn = previous == 0xFF77 || previous == 0xFF7C || previous == 0xFF81 || previous == 0xFF86 ||
                           previous == 0xFF8B || previous == 0xFF90 || previous == 0xFF98 || previous == 0xFF9E ||
                           previous == 0xFF9F;
            return iColumn ? 5 : -4;
        }
        return 5;
    }
    if (u >= 0x4E00 && u <= 0x9FFF) {
        uint32_t pair = UnicodeToJis0208(u);
        uint32_t row = pair >> 8;
        // JIS level 1. Two kanji outweigh the four half-width katakana
        // that Shift_JIS reads in their bytes, as most words of kanji are
        // two; from the third on, a run of them counts less, so that six
        // katakana outweigh three kanji.
        if (row >= 0x30 && row <= 0x4F)
            return IsKanji(previous) && IsKanji(beforePrevious) ? 7 : 11;
        if (row >= 0x50 && row <= 0x74)
            return 2;  // level 2
        return -6;     // the extensions and JIS X 0212
    }
    if (u >= 0xE000 && u <= 0xF8FF)
        return -20;  // the user-defined area
    if (u == 0xFFFD || (u >= 0x80 && u <= 0x9F))
        return -20;
    if (u >= 0x2000 && u <= 0x27FF)
        return 2;  // general punctuation, arrows, the symbol rows
    if (u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7)
        return 0;  // the accented letters of European words
    if (u >= 0x100 && u <= 0x7FF)
        return -6;  // rarer letters and marks, which EUC-JP's pairs make in UTF-8
    return -2;      // Latin, Greek, Cyrillic and the rest
}

void ScoreUtf8(GuessReading &r, const uint8_t *p, const uint8_t *end)
{
    while (p < end) {
        uint8_t b = *p;
        uint32_t u;
        if (b < 0x80) {
            // ASCII scores nothing: of a run, only its last two characters
            // are kept, for what follows it.
            const uint8_t *run = p;
            p = SkipAscii(p + 1, end);
            r.beforePrevious = p - run >= 2 ? p[-2] : r.previous;
            r.previous = p[-1];
            continue;
        }
        if (b < 0xE0) {
            u = (b & 0x1Fu) << 6 | (p[1] & 0x3Fu);
            p += 2;
        } else if (b < 0xF0) {
            u = (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
            p += 3;
        } else {
            u = (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
            p += 4;
        }
        ++r.wide;
        if (u >= 0x3041 && u <= 0x30FE)
            ++r.kana;
        r.score += Score(u, r.previous, r.beforePrevious);
        r.beforePrevious = r.previous;
        r.previous = u;
    }
}

const size_t PIECE = 4096;

// Enough bytes beyond ASCII to judge by: past them the readings stop, and
// only the end of the input is waited for.
const uint64_t SETTLED = 64 * 1024;

void Read(GuessReading &r, const uint8_t *in, size_t length, bool end)
{
    uint8_t out[ToUtf8Room(PIECE)];
    size_t n = end ? ToUtf8End(r.stream, out) : ToUtf8Chunk(r.stream, in, length, out);
    ScoreUtf8(r, out, out + n);
}

// The bytes 0x80 and up among p[0..n), eight at a time: (w >> 7) & 0x01...01
// leaves in each byte of w its top bit (0x41 0x82 0x9F 0x20 gives 00 01 01
// 00), and the sum of such words counts them per byte, for at most 255
// words before the bytes are folded into four 16-bit lanes and added up.
size_t CountHighBytes(const uint8_t *p, size_t n)
{
    const uint64_t ONES = 0x0101010101010101ull, EVEN = 0x00FF00FF00FF00FFull;
    size_t high = 0, i = 0;
    while (n - i >= 8) {
        uint64_t lanes = 0;
        for (size_t words = 0; words < 255 && n - i >= 8; ++words, i += 8) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            lanes += (w >> 7) & ONES;
        }
        uint64_t pairs = (lanes & EVEN) + ((lanes >> 8) & EVEN);
        high += static_cast<size_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    for (; i < n; ++i)
        high += static_cast<size_t>(p[i] >> 7);
    return high;
}

// ESC $ @, ESC $ B, ESC ( J, ESC ( I, also across chunks: one byte of
// the scan. Outside an escape only ESC itself changes anything.
void ScanEscape(EncodingGuess &g, uint8_t b)
{
    if (g.afterEsc == 1) {
        g.afterEsc = (b == '$' || b == '(') ? 2 : 0;
        g.escFirst = b;
    } else if (g.afterEsc == 2) {
        if ((g.escFirst == '$' && (b == '@' || b == 'B')) || (g.escFirst == '(' && (b == 'J' || b == 'I')))
            g.escapes = true;
        g.afterEsc = 0;
    }
    if (b == 0x1B)
        g.afterEsc = 1;
}

}  // namespace

void StartGuess(EncodingGuess &g)
{
    g = EncodingGuess();
    StartToUtf8(g.readings[READ_UTF8].stream, ENCODING_UTF8, false);
    StartToUtf8(g.readings[READ_SJIS].stream, ENCODING_SHIFT_JIS, false);
    StartToUtf8(g.readings[READ_EUC].stream, ENCODING_EUC_JP, false);
}

void GuessChunk(EncodingGuess &g, const uint8_t *in, size_t length)
{
    for (size_t at = 0; at < length; at += PIECE) {
        size_t n = length - at < PIECE ? length - at : PIECE;
        const uint8_t *p = in + at;
        // A text of 7-bit bytes is read to its end, JIS as much as ASCII,
        // so neither the count nor the scan for escapes, which jumps from
        // ESC to ESC, looks at one byte at a time.
        size_t high = CountHighBytes(p, n);
        for (size_t i = 0; i < n && !g.escapes; ++i) {
            if (g.afterEsc == 0) {
                const void *esc = std::memchr(p + i, 0x1B, n - i);
                if (esc == nullptr)
                    break;
                i = static_cast<size_t>(static_cast<const uint8_t *>(esc) - p);
            }
            ScanEscape(g, p[i]);
        }
        if (high > 0)
            g.highBytes = true;
        if (g.wideBytes >= SETTLED)
            continue;
        g.wideBytes += high;
        for (GuessReading &r : g.readings)
            Read(r, p, n, false);
    }
}

bool GuessSettled(const EncodingGuess &g) { return g.wideBytes >= SETTLED; }

GuessedEncoding EndGuess(EncodingGuess &g)
{
    // Settled, the readings stopped at the end of a piece, where the input
    // goes on: a character cut there is no bad sequence at its end. (Ended
    // there, valid UTF-8 lost to Shift_JIS whenever the cut fell inside one
    // of its characters.)
    if (!GuessSettled(g)) {
        for (GuessReading &r : g.readings)
            Read(r, nullptr, 0, true);
    }
    if (!g.highBytes)
        return g.escapes ? GUESS_ISO_2022_JP : GUESS_ASCII;
    static const GuessedEncoding ORDER[] = {GUESS_UTF8, GUESS_SHIFT_JIS, GUESS_EUC_JP};
    int best = 1;
    const GuessReading &euc = g.readings[READ_EUC], &sjis = g.readings[READ_SJIS];
    if (euc.stream.faults < sjis.stream.faults || (euc.stream.faults == sjis.stream.faults && euc.score > sjis.score))
        best = 2;
    // Valid UTF-8 beyond ASCII is hardly ever anything else; only a short
    // EUC-JP text is, now and then, and then its UTF-8 reading is no
    // Japanese at all.
    const GuessReading &utf8 = g.readings[READ_UTF8];
    // Each character beyond ASCII that is valid UTF-8 counts as much as a
    // kanji besides its own score: so é, two half-width katakana to
    // Shift_JIS, stays UTF-8, and EUC-JP's 天, ŷ in UTF-8, stays EUC-JP.
    int64_t utf8Score = utf8.score + 12 * static_cast<int64_t>(utf8.wide);
    if (utf8.stream.faults == 0 && (g.readings[best].stream.faults > 0 || utf8Score >= g.readings[best].score))
        best = 0;
    // Japanese text has kana: a long text without any is some other
    // language's, however well it reads. Bad sequences here and there are
    // a damaged Japanese text; one in every few characters is no Japanese,
    // and neither are characters that score nothing or less (C1 controls,
    // the user-defined area).
    const GuessReading &winner = g.readings[best];
    if (best != 0 &&
        (winner.stream.faults * 16 >= winner.wide || winner.score <= 0 || (winner.wide >= 32 && winner.kana == 0)))
        return GUESS_UNKNOWN;
    return ORDER[best];
}

const char *GuessName(GuessedEncoding guess)
{
    switch (guess) {
    case GUESS_ASCII: return "ASCII";
    case GUESS_UTF8: return "UTF-8";
    case GUESS_ISO_2022_JP: return "ISO-2022-JP";
    case GUESS_EUC_JP: return "EUC-JP";
    case GUESS_UNKNOWN: return "unknown";
    default: return "Shift_JIS";
    }
}
