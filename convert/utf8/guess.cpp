// The guess of an input's encoding: each candidate reads the input as a
// stream to UTF-8, and its characters are scored as they come.
//
// Only Shift_JIS and EUC-JP are often both valid: EUC-JP's bytes 0xA1-0xFE
// are half-width katakana and double-byte characters to Shift_JIS, and a
// Shift_JIS text of half-width katakana (0xA1-0xDF) or of kanji whose
// trail is 0xA1 or more is valid EUC-JP. The scores separate them by what
// each reading makes: EUC-JP's hiragana and katakana become ､ and ･ and
// stray half-width katakana in Shift_JIS, and Shift_JIS's half-width
// katakana become kanji, most of them rare: outside the Joyo list of the
// kanji in common use, or in level 2, or in rows that hold nothing. A word
// of kanji is mostly of the Joyo list; one of half-width katakana has its
// kana in the order a word has them, and often ﾝ or a mark. A tie goes to
// Shift_JIS: ｶｿｳｼﾃﾝ reads as three kanji of the list in EUC-JP (郷骸竹),
// and on Windows it is the likelier one.
#include "unicode.h"

#include <cstring>

#include "shared/ascii.h"
#include "utf8/charmap.h"

using namespace convert_detail;

namespace {

enum { READ_UTF8, READ_SJIS, READ_EUC };

bool IsKanji(uint32_t u) { return u >= 0x4E00 && u <= 0x9FFF; }

bool IsLatinLetter(uint32_t u) { return u >= 0xC0 && u <= 0xFF && u != 0xD7 && u != 0xF7; }

bool IsLetter(uint32_t u) { return ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') || IsLatinLetter(u); }

const int LONE_LATIN = 7;

// The kanji of the Joyo list (2010), the 2136 in common use, by their JIS
// X 0208 row (0x30 to 0x74) and cell (bit 0 of byte 0 is cell 0x21); the
// four whose list form JIS X 0208 lacks by the form it has (叱 填 剥 頬).
// Made from a copy of the list as text (joyo.txt) by
//   python3 -c 'import sys; j={c.encode("euc_jp") for c in open("joyo.txt").read().strip()
//     .translate({0x20B9F: "叱", 0x5861: "填", 0x525D: "剥", 0x9830: "頬"})}; [print("{" + ", ".join("0x%02X" % sum(
//     1 << b for b in range(8) if 8 * i + b < 94 and bytes([r | 0x80, 0xA1 + 8 * i + b]) in j) for i in range(12))
//     + "},") for r in range(0x30, 0x75)]'
const uint8_t JOYO[0x75 - 0x30][12] = {
    {0x71, 0x30, 0xD0, 0x00, 0x72, 0x7A, 0xF7, 0xFF, 0xBD, 0xD9, 0xF3, 0x0F},  // row 0x30
    {0x6F, 0x05, 0x0B, 0xC2, 0x6A, 0x07, 0xFF, 0xCF, 0xDC, 0xEB, 0xAC, 0x3E},  // row 0x31
    {0x7F, 0xDC, 0xF3, 0x7F, 0xEF, 0xFF, 0x7A, 0x57, 0xE5, 0xBA, 0xDF, 0x3D},  // row 0x32
    {0xFC, 0xDC, 0xBE, 0x8B, 0xB1, 0xFE, 0xFD, 0x1F, 0xDC, 0x3F, 0x88, 0x01},  // row 0x33
    {0xDA, 0xBF, 0xFF, 0xF3, 0x79, 0x6F, 0xFD, 0x77, 0x8D, 0xFF, 0xFD, 0x3F},  // row 0x34
    {0xFB, 0xFA, 0x7F, 0x7F, 0xA9, 0x12, 0x7F, 0xFF, 0x75, 0xFF, 0x77, 0x35},  // row 0x35
    {0xF1, 0x74, 0xFE, 0xDF, 0xDD, 0xCF, 0xCF, 0xD6, 0xDF, 0xA8, 0xB7, 0x23},  // row 0x36
    {0x4B, 0xEC, 0x8F, 0xCF, 0xEF, 0xEB, 0xE9, 0xFB, 0xFE, 0xEF, 0xDE, 0x1F},  // row 0x37
    {0xBB, 0xFF, 0xF7, 0xDF, 0x7A, 0xFF, 0xC8, 0x7C, 0x7B, 0xBC, 0xDA, 0x3F},  // row 0x38
    {0x77, 0x5B, 0x3F, 0x7D, 0xBF, 0x3E, 0xFE, 0xD7, 0x6B, 0xE5, 0xB7, 0x28},  // row 0x39
    {0xEE, 0xED, 0xAA, 0x77, 0x7E, 0xFF, 0xD7, 0xFF, 0x1B, 0x67, 0xEB, 0x31},  // row 0x3A
    {0xBF, 0xA0, 0x6F, 0xD6, 0xDE, 0xFF, 0xFB, 0xF9, 0xFD, 0xFF, 0xFF, 0x3F},  // row 0x3B
    {0xD7, 0xD6, 0xC9, 0xEF, 0x43, 0xFC, 0xFB, 0xCB, 0xDD, 0xFF, 0xFF, 0x3D},  // row 0x3C
    {0xBF, 0xBB, 0xD5, 0xBD, 0x7F, 0xFF, 0x37, 0xAE, 0xDF, 0xE7, 0xF9, 0x39},  // row 0x3D
    {0x6F, 0xF9, 0xFA, 0x3A, 0xEE, 0xFF, 0x47, 0x3F, 0xB6, 0xFF, 0xBA, 0x2F},  // row 0x3E
    {0xF7, 0xFD, 0x7F, 0xDD, 0xFE, 0x7F, 0xDE, 0x38, 0xFF, 0x4E, 0x9B, 0x21},  // row 0x3F
    {0xFD, 0xFF, 0xF3, 0xFF, 0x7F, 0xFF, 0x7F, 0xFE, 0xDF, 0xEF, 0xFA, 0x25},  // row 0x40
    {0x77, 0xCF, 0x7F, 0xAA, 0xFE, 0xEE, 0xBE, 0xBC, 0xD7, 0x97, 0xFB, 0x3E},  // row 0x41
    {0xFF, 0xFF, 0x9F, 0xFF, 0x7D, 0xE8, 0xFD, 0xE7, 0xF3, 0xAA, 0x5E, 0x03},  // row 0x42
    {0x36, 0xC6, 0xBB, 0xAE, 0xFE, 0x7E, 0x7D, 0xDD, 0xFF, 0x7F, 0x87, 0x07},  // row 0x43
    {0xFE, 0xED, 0x6A, 0xFF, 0x7F, 0x1D, 0x02, 0xA3, 0xDF, 0x7F, 0x85, 0x2F},  // row 0x44
    {0xB1, 0xEF, 0xFD, 0xB3, 0x5B, 0xDB, 0x8E, 0xFF, 0x47, 0xDF, 0x6A, 0x3F},  // row 0x45
    {0xFC, 0xFD, 0xEF, 0xDD, 0xED, 0x5B, 0x20, 0xEA, 0x23, 0xA9, 0x5D, 0x3B},  // row 0x46
    {0x7B, 0xF4, 0x0D, 0xBE, 0xA8, 0xDD, 0x9F, 0x7F, 0x3C, 0x78, 0x73, 0x27},  // row 0x47
    {0x0A, 0x5B, 0x2F, 0x78, 0xFF, 0x7F, 0x77, 0xBA, 0xEF, 0x77, 0xCF, 0x31},  // row 0x48
    {0x89, 0x2A, 0xAB, 0x3B, 0x0F, 0xD2, 0xDF, 0x7D, 0xBF, 0xBF, 0x59, 0x3E},  // row 0x49
    {0xCF, 0xEB, 0xEC, 0xFF, 0x3F, 0xAB, 0xFB, 0x35, 0xEB, 0xDD, 0xBD, 0x1A},  // row 0x4A
    {0x7B, 0xBE, 0xFC, 0xFF, 0x7F, 0xDD, 0x67, 0xFD, 0xFF, 0x1C, 0x38, 0x3A},  // row 0x4B
    {0x9D, 0x63, 0xDF, 0xFC, 0xCF, 0xDA, 0x7D, 0x4E, 0x69, 0xE6, 0xBF, 0x34},  // row 0x4C
    {0x77, 0x57, 0x75, 0xFF, 0xFA, 0x77, 0xD7, 0xED, 0xD7, 0xF6, 0xDF, 0x3B},  // row 0x4D
    {0xFB, 0x29, 0xDF, 0xB7, 0xBD, 0xF9, 0xC7, 0xF9, 0x1D, 0xFD, 0xFF, 0x10},  // row 0x4E
    {0xCE, 0xF7, 0x46, 0xCE, 0xF6, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x4F
    {0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20},  // row 0x50
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00},  // row 0x51
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x52
    {0x00, 0x20, 0x00, 0x00, 0x80, 0x08, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00},  // row 0x53
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x54
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x55
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x56
    {0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x08},  // row 0x57
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00},  // row 0x58
    {0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00},  // row 0x59
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5A
    {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5B
    {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5C
    {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5D
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5E
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x5F
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02},  // row 0x60
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00},  // row 0x61
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x62
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x63
    {0x00, 0x00, 0x10, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x64
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x65
    {0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x66
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x67
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x68
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x69
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x6A
    {0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00},  // row 0x6B
    {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x6C
    {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00},  // row 0x6D
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20},  // row 0x6E
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x6F
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x70
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x71
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x72
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x73
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // row 0x74
};

bool IsJoyo(uint32_t row, uint32_t cell)
{
    if (row < 0x30 || row > 0x74 || cell < 0x21 || cell > 0x7E)
        return false;
    uint32_t bit = cell - 0x21;
    return (JOYO[row - 0x30][bit / 8] >> (bit % 8) & 1) != 0;
}

// Whether previous is one of the half-width katakana named by their
// Shift_JIS bytes (ｱ is 0xB1, U+FF71).
bool After(uint32_t previous, const char *kana)
{
    for (const char *k = kana; *k != 0; ++k)
        if (previous == 0xFEC0u + static_cast<uint8_t>(*k))
            return true;
    return false;
}

// Half-width katakana as Shift_JIS reads them, worth half a kanji where a
// word has them. EUC-JP's kanji read as half-width katakana put the small
// kana, the marks, ｯ, ｰ and ﾝ where no word has them (信者 is ｿｮｼﾔ,
// 圧縮 after a line break ｰｵｽﾌ, 自動的 ｼｫﾆｰﾅｪ), while a word of
// katakana has them only after a kana that takes them (ﾌｧｲﾙ, ﾃﾞｨﾚｸﾄﾘ,
// ｺﾝﾋﾟｭｰﾀ, ﾈｯﾄﾜｰｸ).
int HalfWidthKanaScore(uint32_t u, uint32_t previous)
{
    const uint32_t SMALL_TSU = 0xFF6F, LONG_VOWEL = 0xFF70, N = 0xFF9D;
    if (u <= 0xFF65)
        return -4;  // ｡｢｣､･: what EUC-JP's symbol and kana rows start with
    if (u == 0xFF66)
        return 0;  // ｦ: in no word
    bool afterKana = previous >= 0xFF67 && previous <= 0xFF9F && previous != N;
    bool takes = true;
    if (u >= 0xFF71 && u <= 0xFF9C)
        takes = previous != SMALL_TSU || u > 0xFF75;  // ｯ before a consonant only
    else if (previous == SMALL_TSU)
        takes = false;
    else if (u == 0xFF67 || u == 0xFF6B)
        takes = After(previous, "\xB3\xB8\xC2\xCC\xDE");  // ｧ ｫ: ｳ ｸ ﾂ ﾌ, a voiced one
    else if (u == 0xFF68)
        takes = After(previous, "\xB3\xB8\xBD\xC2\xC3\xC4\xCC\xDE");  // ｨ: ｳ ｸ ｽ ﾂ ﾃ ﾄ ﾌ
    else if (u == 0xFF69)
        takes = After(previous, "\xC4\xDE");  // ｩ: ﾄ
    else if (u == 0xFF6A)
        takes = After(previous, "\xB2\xB3\xB7\xB8\xBC\xC1\xC2\xC6\xCB\xCC\xD0\xD8\xDE");  // ｪ
    else if (u == 0xFF6C || u == 0xFF6E)
        takes = After(previous, "\xB7\xBC\xC1\xC6\xCB\xD0\xD8\xDE\xDF");  // ｬ ｮ: the i column
    else if (u == 0xFF6D)
        takes = After(previous, "\xB7\xBC\xC1\xC3\xC6\xCB\xCC\xD0\xD8\xDE\xDF");  // ｭ, and ﾃｭ ﾌｭ
    else if (u == SMALL_TSU || u == LONG_VOWEL)
        takes = afterKana && previous != LONG_VOWEL;
    else if (u == N)
        takes = afterKana;
    else if (u == 0xFF9E)  // ﾞ
        takes = previous == 0xFF73 || (previous >= 0xFF76 && previous <= 0xFF84) ||
                (previous >= 0xFF8A && previous <= 0xFF8E);
    else if (u == 0xFF9F)  // ﾟ: ﾊ to ﾎ
        takes = previous >= 0xFF8A && previous <= 0xFF8E;
    if (!takes)
        return -4;
    // The marks and ﾝ, where a word has them, are what words of katakana
    // have most and EUC-JP's kanji seldom give.
    return u == N || u >= 0xFF9E ? 6 : 5;
}

// What a character says for the reading that made it, in points: a level-1
// kanji is worth about ten.
int Score(uint32_t u, uint32_t previous, uint32_t beforePrevious)
{
    if (u < 0x80)
        return 0;
    if (IsLatinLetter(previous) && !IsLetter(beforePrevious) && IsLatinLetter(u))
        return LONE_LATIN;  // the letter before was no lone one after all
    if (u >= 0x3041 && u <= 0x309F)
        return 16;  // hiragana: most of any Japanese text
    if (u >= 0x30A1 && u <= 0x30FE)
        return 14;  // katakana
    if ((u >= 0x3000 && u <= 0x303F) || (u >= 0xFF01 && u <= 0xFF5E))
        return 10;  // ideographic punctuation, full-width forms
    if (u >= 0xFF61 && u <= 0xFF9F)
        return HalfWidthKanaScore(u, previous);
    if (u >= 0x4E00 && u <= 0x9FFF) {
        uint32_t pair = UnicodeToJis0208(u);
        uint32_t row = pair >> 8, cell = pair & 0xFF;
        // A kanji of the Joyo list is worth most, alone more than two
        // half-width katakana (one mark among them), two of them more than
        // four; from the third of a run on, less, so that six katakana with
        // a mark (ｶｿｳｼﾃﾝ, which reads as 郷骸竹) outweigh three, and six
        // without none. Other kanji are half as likely, those of level 2
        // hardly: Shift_JIS's half-width katakana read as EUC-JP make such
        // kanji for half their pairs or more (ﾃﾞﾌｫﾙﾄ is 筑湊拂).
        bool run = IsKanji(previous), longRun = run && IsKanji(beforePrevious);
        if (previous >= 0xFF61 && previous <= 0xFF9F)
            return 4;  // a kanji after half-width katakana: ｿ籠ｾｹﾔ is EUC-JP's 垂直行
        if (IsJoyo(row, cell))
            return longRun ? 8 : run ? 11 : 12;
        if (row >= 0x30 && row <= 0x4F)
            return longRun ? 4 : 6;
        if (row >= 0x50 && row <= 0x74)
            return 2;
        return -6;  // the extensions and JIS X 0212
    }
    if (u >= 0xE000 && u <= 0xF8FF)
        return -20;  // the user-defined area
    if (u == 0xFFFD || (u >= 0x80 && u <= 0x9F))
        return -20;
    if (u >= 0x2000 && u <= 0x27FF)
        return 2;  // general punctuation, arrows, the symbol rows
    if (u == 0xAB || u == 0xBB)
        return previous >= 0x20 && previous < 0x80 ? 0 : -2;  // « », quoting French and German text
    if (IsLatinLetter(u)) {
        // The accented letters of European words, which stand beside other
        // letters: alone, the two bytes are likelier a kanji of EUC-JP (辿
        // is é in UTF-8). One that follows no letter is taken back when a
        // letter follows it (élan; ScoreUtf8).
        return IsLetter(previous) ? 0 : -LONE_LATIN;
    }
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
            if (IsLatinLetter(r.previous) && !IsLetter(r.beforePrevious) && IsLetter(b))
                r.score += LONE_LATIN;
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
