// Every character of Shift_JIS, EUC-JP and ISO-2022-JP and its code point,
// both ways, from tables that share nothing with the engine's: glibc's
// iconv(3) (CP932, EUC-JP, EUC-JP-MS, ISO-2022-JP) gives each mapping where
// the documented policy (README.md, "What each family of characters
// becomes") is glibc's, and the policy's own rules give the rest, computed
// from glibc's tables where the rule says "the Shift_JIS pair at its place":
//   - Shift_JIS is glibc's CP932, with Windows' single bytes 0x80, 0xA0 and
//     0xFD-0xFF, and U+301C and its five companions written at the JIS X
//     0208 pair that glibc's EUC-JP gives them;
//   - EUC-JP and ISO-2022-JP are glibc's, with the JIS X 0208 pairs glibc
//     leaves empty read as CP932 reads the Shift_JIS pair at their place
//     (NEC row 13, the NEC-selected rows 89-92, which the user-defined area
//     collides with in EUC-JP), and in ISO-2022-JP the half-width katakana
//     of ESC ( I read as U+FF61-U+FF9F;
//   - a character that glibc cannot write in EUC-JP or ISO-2022-JP, or
//     writes in EUC-JP as JIS X 0212, is written at the Shift_JIS pair of
//     rows 1-94 that reads as it, where there is one (U+FF5E at 0xA1 0xC1);
//   - U+2014 is written as U+2015 is (0x81 0x5C, 0xA1 0xBD, 0x21 0x3D);
//   - the user-defined area U+E000-U+E757 is glibc's EUC-JP-MS in EUC-JP
//     (rows 85-94 and behind 0x8F), and the IBM extensions behind 0x8F in
//     rows 83-84 read as EUC-JP-MS reads them; in ISO-2022-JP the area is
//     read in rows 0x7F-0x92 of the kanji run, as CP932 reads the Shift_JIS
//     pair at their place, and written in no form, the output being 7-bit.
// Built once, on first use, by asking iconv about every code.
#pragma once

#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "unicode.h"

namespace mapping_oracle {

// The full-width forms that ISO-2022-JP writes U+FF61-U+FF9F as: their
// compatibility forms (NFKC), the two sound marks as the spacing U+309B and
// U+309C.
const uint32_t FULL_WIDTH_KANA[63] = {
    0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
    0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
    0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
    0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
    0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C,
};

struct Code {
    std::string bytes;  // ISO-2022-JP: the pair or byte, without escapes
    uint8_t set;        // ISO-2022-JP: 'B' ASCII, 'J' Roman, 'I' katakana, '$' JIS X 0208
};

struct Tables {
    std::vector<std::pair<Code, uint32_t>> read[3];  // by TextEncoding, the Japanese three
    std::map<uint32_t, Code> written[3];
};

// One descriptor for each direction, kept while the tables are built:
// opening one costs more than all the conversions it makes here.
inline std::map<std::string, iconv_t> &OpenDescriptors()
{
    static std::map<std::string, iconv_t> open;
    return open;
}

inline iconv_t Descriptor(const char *to, const char *from)
{
    iconv_t &cd = OpenDescriptors()[std::string(to) + "<" + from];
    if (cd == iconv_t())
        cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        std::abort();
    iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd;
}

// The code point that glibc reads bytes as in encoding name, or 0 when it
// reads them as anything but exactly one character.
inline uint32_t IconvRead(const char *name, const std::string &bytes)
{
    iconv_t cd = Descriptor("UTF-32LE", name);
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = bytes.size();
    uint8_t out[16];
    char *o = reinterpret_cast<char *>(out);
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    bool flushed = iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    if (r == static_cast<size_t>(-1) || !flushed || inLeft != 0 || sizeof out - outLeft != 4 || r != 0)
        return 0;
    return static_cast<uint32_t>(out[0]) | static_cast<uint32_t>(out[1]) << 8 | static_cast<uint32_t>(out[2]) << 16 |
           static_cast<uint32_t>(out[3]) << 24;
}

// The bytes glibc writes u as in encoding name, empty when it cannot.
inline std::string IconvWrite(const char *name, uint32_t u)
{
    iconv_t cd = Descriptor(name, "UTF-32LE");
    uint8_t in[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                     static_cast<uint8_t>(u >> 24)};
    char *i = reinterpret_cast<char *>(in);
    size_t inLeft = sizeof in;
    char out[16];
    char *o = out;
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &i, &inLeft, &o, &outLeft);
    bool flushed = iconv(cd, nullptr, nullptr, &o, &outLeft) != static_cast<size_t>(-1);
    if (r != 0 || !flushed || inLeft != 0)
        return std::string();
    return std::string(out, sizeof out - outLeft);
}

// The Shift_JIS pair of JIS X 0208 row and column (1-94 each), and back.
inline std::string SjisOfRowCell(int row, int cell)
{
    int lead = (row + 1) / 2 + (row <= 62 ? 0x80 : 0xC0);
    int trail = row % 2 == 1 ? cell + 0x3F + (cell >= 64 ? 1 : 0) : cell + 0x9E;
    return std::string {static_cast<char>(lead), static_cast<char>(trail)};
}

inline bool RowCellOfSjis(const std::string &sjis, int &row, int &cell)
{
    if (sjis.size() != 2)
        return false;
    int lead = static_cast<uint8_t>(sjis[0]), trail = static_cast<uint8_t>(sjis[1]);
    if (lead >= 0x81 && lead <= 0x9F)
        row = (lead - 0x81) * 2 + 1;
    else if (lead >= 0xE0 && lead <= 0xEF)
        row = (lead - 0xC1) * 2 + 1;
    else
        return false;
    if (trail >= 0x9F) {
        ++row;
        cell = trail - 0x9E;
    } else {
        cell = trail - 0x3F - (trail >= 0x80 ? 1 : 0);
    }
    return row >= 1 && row <= 94 && cell >= 1 && cell <= 94;
}

inline Tables Build()
{
    Tables t;
    auto &sjisRead = t.read[ENCODING_SHIFT_JIS];
    auto &eucRead = t.read[ENCODING_EUC_JP];
    auto &jisRead = t.read[ENCODING_ISO_2022_JP];
    // Shift_JIS: glibc's CP932, and Windows' single bytes that glibc lacks.
    for (int b = 0; b < 0x100; ++b) {
        std::string s(1, static_cast<char>(b));
        uint32_t u = b == 0x80   ? 0x80u
                     : b == 0xA0 ? 0xF8F0u
                     : b >= 0xFD ? 0xF8F1u + static_cast<uint32_t>(b - 0xFD)
                                 : IconvRead("CP932", s);
        if (u != 0 || b == 0)
            sjisRead.push_back({{s, 0}, u});
        for (int trail = 0x40; trail <= 0xFC && (b >= 0x81 && b <= 0xFC && b != 0xA0) && !(b >= 0xA1 && b <= 0xDF);
             ++trail) {
            if (trail == 0x7F)
                continue;
            std::string pair {static_cast<char>(b), static_cast<char>(trail)};
            uint32_t v = IconvRead("CP932", pair);
            if (v != 0)
                sjisRead.push_back({{pair, 0}, v});
        }
    }
    std::map<uint32_t, std::string> sjisInRows;  // a character's lowest pair in rows 1-94
    for (const auto &e : sjisRead) {
        int row, cell;
        if (RowCellOfSjis(e.first.bytes, row, cell) && sjisInRows.count(e.second) == 0)
            sjisInRows[e.second] = e.first.bytes;
    }
    // EUC-JP and ISO-2022-JP: glibc's, and the empty JIS X 0208 pairs as
    // CP932 reads the Shift_JIS pair at their place.
    for (int b = 0; b < 0x80; ++b) {
        std::string s(1, static_cast<char>(b));
        eucRead.push_back({{s, 0}, static_cast<uint32_t>(b)});
        // SO, SI and ESC are no characters of ISO-2022-JP, as the WHATWG
        // decoder and encoder have it (glibc takes them for themselves).
        if (b != 0x0E && b != 0x0F && b != 0x1B)
            jisRead.push_back({{s, 'B'}, static_cast<uint32_t>(b)});
        if (b >= 0x21 && b <= 0x7E) {
            jisRead.push_back({{s, 'J'}, b == 0x5C ? 0xA5u : b == 0x7E ? 0x203Eu : static_cast<uint32_t>(b)});
        }
        if (b >= 0x21 && b <= 0x5F)
            jisRead.push_back({{s, 'I'}, 0xFF61u + static_cast<uint32_t>(b - 0x21)});
    }
    for (int b = 0xA1; b <= 0xDF; ++b) {
        std::string s {'\x8E', static_cast<char>(b)};
        eucRead.push_back({{s, 0}, IconvRead("EUC-JP", s)});
    }
    for (int row = 1; row <= 94; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            std::string euc {static_cast<char>(row + 0xA0), static_cast<char>(cell + 0xA0)};
            uint32_t u = IconvRead("EUC-JP", euc);
            if (u == 0 && (row == 13 || (row >= 89 && row <= 92)))
                u = IconvRead("CP932", SjisOfRowCell(row, cell));
            if (u != 0) {
                eucRead.push_back({{euc, 0}, u});
                jisRead.push_back(
                    {{std::string {static_cast<char>(row + 0x20), static_cast<char>(cell + 0x20)}, '$'}, u});
            } else if (row >= 85 && (row < 89 || row > 92)) {
                // The rest of rows 85-94 is EUC-JP's share of the
                // user-defined area, less the rows the NEC-selected kanji
                // hold, whose empty places stay empty; ISO-2022-JP has the
                // area past row 94.
                uint32_t user = IconvRead("EUC-JP-MS", euc);
                if (user != 0)
                    eucRead.push_back({{euc, 0}, user});
            }
            std::string x212 = "\x8F" + euc;
            uint32_t v = IconvRead("EUC-JP", x212);
            if (v == 0 && row >= 83)
                v = IconvRead("EUC-JP-MS", x212);
            if (v != 0)
                eucRead.push_back({{x212, 0}, v});
        }
    }
    // The user-defined area in ISO-2022-JP: the kanji run's rows 0x7F-0x92,
    // Shift_JIS's 0xF040-0xF9FC by the same arithmetic.
    for (int row = 95; row <= 114; ++row) {
        for (int cell = 1; cell <= 94; ++cell) {
            uint32_t u = IconvRead("CP932", SjisOfRowCell(row, cell));
            if (u != 0)
                jisRead.push_back(
                    {{std::string {static_cast<char>(row + 0x20), static_cast<char>(cell + 0x20)}, '$'}, u});
        }
    }
    // Writing: glibc's form, else the policy's.
    const uint32_t COMPANIONS[] = {0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3, 0x00AC};
    for (int e = 0; e < 3; ++e) {
        for (const auto &entry : t.read[e]) {
            uint32_t u = entry.second;
            // U+2014 EM DASH takes the place of U+2015, which glibc reads
            // JIS X 0208's dash as, in every encoding.
            uint32_t as = u == 0x2014 ? 0x2015 : u;
            if (t.written[ENCODING_SHIFT_JIS].count(u) == 0) {
                std::string s = IconvWrite("CP932", as);
                if (u == 0x80 || u == 0xF8F0 || (u >= 0xF8F1 && u <= 0xF8F3))
                    s = std::string(1, static_cast<char>(u == 0x80 ? 0x80 : u == 0xF8F0 ? 0xA0 : 0xFD + (u - 0xF8F1)));
                for (uint32_t c : COMPANIONS) {
                    std::string euc = IconvWrite("EUC-JP", c);
                    if (u == c && euc.size() == 2)
                        s = SjisOfRowCell(static_cast<uint8_t>(euc[0]) - 0xA0, static_cast<uint8_t>(euc[1]) - 0xA0);
                }
                if (!s.empty())
                    t.written[ENCODING_SHIFT_JIS][u] = {s, 0};
            }
            if (t.written[ENCODING_EUC_JP].count(u) == 0) {
                bool userDefined = u >= 0xE000 && u <= 0xE757;
                std::string s = IconvWrite(userDefined ? "EUC-JP-MS" : "EUC-JP", as);
                int row, cell;
                bool x212 = s.size() == 3 && s[0] == '\x8F';
                if ((s.empty() || x212) && sjisInRows.count(as) != 0 && RowCellOfSjis(sjisInRows[as], row, cell))
                    s = std::string {static_cast<char>(row + 0xA0), static_cast<char>(cell + 0xA0)};
                if (!s.empty())
                    t.written[ENCODING_EUC_JP][u] = {s, 0};
            }
            if (t.written[ENCODING_ISO_2022_JP].count(u) == 0) {
                bool halfWidth = u >= 0xFF61 && u <= 0xFF9F;
                std::string s = u == 0x0E || u == 0x0F || u == 0x1B ? std::string()
                                : halfWidth ? IconvWrite("ISO-2022-JP", FULL_WIDTH_KANA[u - 0xFF61])
                                            : IconvWrite("ISO-2022-JP", as);
                Code code = {std::string(), '$'};
                int row, cell;
                if (s.size() == 1) {
                    code = {s, 'B'};
                } else if (s.size() == 8 && s.compare(0, 3, "\x1B$B") == 0) {
                    code.bytes = s.substr(3, 2);
                } else if (s.size() == 7 && s.compare(0, 3, "\x1B(J") == 0) {
                    code = {s.substr(3, 1), 'J'};
                } else if (s.empty() && sjisInRows.count(as) != 0 && RowCellOfSjis(sjisInRows[as], row, cell)) {
                    code.bytes = std::string {static_cast<char>(row + 0x20), static_cast<char>(cell + 0x20)};
                }
                if (!code.bytes.empty())
                    t.written[ENCODING_ISO_2022_JP][u] = code;
            }
        }
    }
    for (auto &open : OpenDescriptors())
        iconv_close(open.second);
    OpenDescriptors().clear();
    return t;
}

inline const Tables &Get()
{
    static const Tables tables = Build();
    return tables;
}

inline void AppendUtf8(std::string &out, uint32_t u)
{
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | u >> 6);
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
        out += static_cast<char>(0xE0 | u >> 12);
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | u >> 18);
        out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

// A code as it stands in a text of encoding e: in ISO-2022-JP behind the
// escape of its set and, for a kanji pair, followed by ESC ( B.
inline std::string InText(TextEncoding e, const Code &code, uint8_t kin = 'B', uint8_t kout = 'B')
{
    if (e != ENCODING_ISO_2022_JP)
        return code.bytes;
    if (code.set == '$')
        return std::string("\x1B$") + static_cast<char>(kin) + code.bytes + "\x1B(" + static_cast<char>(kout);
    if (code.set == 'B')
        return code.bytes;
    return std::string("\x1B(") + static_cast<char>(code.set) + code.bytes + "\x1B(B";
}

// The characters of an ISO-2022-JP text, each as its set and its bytes,
// the escapes left out: two writers may choose other places to change sets
// (a space after U+00A5 in JIS X 0201 Roman or in ASCII) and still write the
// same characters. Roman bytes other than 0x5C and 0x7E are ASCII's.
inline std::vector<std::string> JisCharacters(const std::string &text)
{
    std::vector<std::string> out;
    char set = 'B';
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '\x1B' && i + 2 < text.size() && (text[i + 1] == '(' || text[i + 1] == '$')) {
            set = text[i + 1] == '$' ? '$' : text[i + 2];
            i += 3;
            continue;
        }
        size_t n = set == '$' && text[i] != '\n' && text[i] != '\r' && i + 1 < text.size() ? 2 : 1;
        char shown = set == 'J' && text[i] != 0x5C && text[i] != 0x7E ? 'B' : set;
        out.push_back(std::string(1, shown) + text.substr(i, n));
        i += n;
    }
    return out;
}

}  // namespace mapping_oracle
