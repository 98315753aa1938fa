// UTF-8 to Shift_JIS, EUC-JP, ISO-2022-JP and UTF-8 itself.
//
// The reader is the UTF-8 step of to_utf8.cpp; each writer puts one code
// point in its encoding or says it has no form there. The ISO-2022-JP
// writer keeps the set in force in the state: a kanji run is opened with
// ESC $ kin before the first pair and closed with ESC ( kout before any
// single byte and at the end, as the Shift_JIS to JIS converter writes it.
#include "unicode.h"

#include "blocks/path_blocks.h"
#include "blocks/path_loops.h"
#include "shared/ascii.h"
#include "utf8/unicode_stream.h"

using namespace convert_detail;

namespace {

// The output bytes of each BMP character that has a short form, looked up
// by code point: the first byte in the low half, 0 where the step decides
// (no form, or a form that is not one or two bytes, as JIS X 0212 in
// EUC-JP). Made by the writer's own Put, in a kanji run, so that the
// table cannot differ from the step.
template <class W>
bool FillBmpCodes(uint16_t *codes)
{
    for (uint32_t u = 0; u < 0x10000; ++u) {
        codes[u] = 0;
        if (u < 0x800 || (u >= 0xD800 && u <= 0xDFFF))
            continue;  // no three-byte UTF-8
        UnicodeStream s = UnicodeStream();
        s.mode = JIS_KANJI;
        s.kin = s.kout = 'B';
        uint8_t bytes[16];
        uint8_t *o = bytes;
        if (!W::Put(s, o, u) || s.mode != JIS_KANJI)
            continue;
        if (o - bytes == 2)
            codes[u] = static_cast<uint16_t>(bytes[0] | static_cast<unsigned>(bytes[1]) << 8);
        else if (o - bytes == 1 && bytes[0] >= 0x80 && u >= 0xFF61 && u <= 0xFF9F)
            codes[u] = bytes[0];  // a Shift_JIS half-width katakana, which a block finds by its code point
    }
    return true;
}

// Filled in on first use, in place (128 KiB is too much for a stack).
template <class W>
const uint16_t *CodesOf()
{
    static uint16_t codes[0x10000];
    static const bool filled = FillBmpCodes<W>(codes);
    (void)filled;
    return codes;
}

// The common case of every writer: ASCII, and three-byte UTF-8 (kana,
// kanji, half-width katakana) with a one- or two-byte form in the table.
// A three-byte sequence is checked at once, and its code point looked up:
// the table says where it is overlong or a surrogate. On the paths with
// blocks, a block at each character that may start one while 96 bytes
// remain.
template <class W, ConvertPath path>
const uint8_t *FastFromUtf8(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&out)
{
    const uint16_t *codes = CodesOf<W>();
    uint8_t *o = out;    // not through the reference, which every store might alias
    bool blocks = true;  // not right after a block that stopped before the character here
    while (end - p >= 3) {
        uint8_t b = *p;
        if constexpr (PathBlocks<path>::fromUtf8) {
            // A character that no block takes (another length of
            // sequence, a stray byte, one that the last block stopped
            // before) goes straight to the code below and the step, so that
            // a stretch of them does not pay for a block at each.
            if (blocks && end - p >= 96 && MayStartFromUtf8Block(b)) {
                bool stopped;
                size_t n = PathBlocks<path>::template FromUtf8<W>(s, p, end, o, codes, stopped);
                p += n;
                blocks = !stopped;
                if (n != 0)
                    continue;
            }
            blocks = true;
        }
        if (b < 0x80) {
            // Towards ISO-2022-JP only outside a run, and not the bytes
            // that would change the reader's set.
            if (!W::jis) {
                p = CopyAsciiBetween(p, end, o);
                continue;
            }
            if (b == ESC || b == 0x0E || b == 0x0F)
                break;  // no form: the step says so
            if (s.mode != JIS_ASCII) {
                W::Put(s, o, b);  // closes the run first
                ++p;
                continue;
            }
            size_t n = CopyAscii<ASCII_TO_SHIFTS>(p, end, o);
            if (n == 0)
                break;
            p += n;
            o += n;
            continue;
        }
        uint32_t w = p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16;
        if ((w & 0xC0C0F0) != 0x8080E0)
            break;  // not a lead 0xE0-0xEF and two continuation bytes
        uint32_t u = (w & 0x0F) << 12 | ((w >> 2) & 0xFC0) | ((w >> 16) & 0x3F);
        uint32_t code = codes[u];  // 0 for the overlong and surrogate forms too
        if (code == 0)
            break;
        W::Open(s, o);
        o[0] = static_cast<uint8_t>(code);
        o[1] = static_cast<uint8_t>(code >> 8);
        if (!W::singles || code > 0xFF)
            o += 2;
        else
            o += 1;
        p += 3;
    }
    out = o;
    return p;
}

// What the writers of the Japanese encodings share: '?' for what has no
// form, and the common characters without a step.
template <class W>
struct JapaneseWriter {
    static const bool jis = false;
    static const bool singles = false;  // any one-byte forms in the table

    static void Open(UnicodeStream &, uint8_t *&) { }

    static void Replace(UnicodeStream &, uint8_t *&o) { *o++ = '?'; }
};

struct SjisWriter : JapaneseWriter<SjisWriter> {
    static const char NoForm[];
    static const bool singles = true;

    static bool Put(UnicodeStream &, uint8_t *&o, uint32_t u)
    {
        if (u < 0x80) {
            *o++ = static_cast<uint8_t>(u);  // NUL too, which has code 0
            return true;
        }
        uint32_t code = UnicodeToSjis(u);
        if (code == 0)
            return false;
        if (code >= 0x100)
            *o++ = static_cast<uint8_t>(code >> 8);
        *o++ = static_cast<uint8_t>(code);
        return true;
    }
};

const char SjisWriter::NoForm[] = "a character without a form in Shift_JIS";

struct EucWriter : JapaneseWriter<EucWriter> {
    static const char NoForm[];

    static bool Put(UnicodeStream &, uint8_t *&o, uint32_t u)
    {
        // glibc's EUC-JP carries the C1 controls as single bytes, all but
        // the two single shifts.
        if (u < 0x80 || (u <= 0x9F && u != 0x8E && u != 0x8F)) {
            *o++ = static_cast<uint8_t>(u);
            return true;
        }
        // glibc writes the yen sign and the overline as the ASCII bytes at
        // their place in JIS X 0201; EUC-JP has no other form for them.
        if (u == 0xA5 || u == 0x203E) {
            *o++ = u == 0xA5 ? 0x5C : 0x7E;
            return true;
        }
        // The user-defined area as eucJP-ms writes it, as SjisToEuc does.
        uint32_t user = UnicodeToUserDefined(u);
        if (user != 0) {
            uint8_t row = static_cast<uint8_t>(user >> 8), cell = static_cast<uint8_t>(user);
            SjisPairToJis(row, cell);
            if (user >= 0xF540) {
                *o++ = 0x8F;
                row = static_cast<uint8_t>(row - 10);
            }
            o[0] = static_cast<uint8_t>((row - 10) | 0x80);
            o[1] = static_cast<uint8_t>(cell | 0x80);
            o += 2;
            return true;
        }
        // A character of both sets at its JIS X 0208 pair, where Windows has
        // one (U+FF5E at 0xA1C1, not at glibc's 0x8F 0xA2B7): what every
        // EUC-JP reader reads.
        uint32_t code = UnicodeToEucJp(u);
        if (code == 0 || (code < 0x8000 && UnicodeToJis0208(u) != 0)) {
            code = UnicodeToJis0208(u);
            if (code == 0)
                return false;
            code |= 0x8080;
        }
        if (code < 0x8000) {
            *o++ = 0x8F;  // JIS X 0212
            code |= 0x8080;
        }
        o[0] = static_cast<uint8_t>(code >> 8);
        o[1] = static_cast<uint8_t>(code);
        o += 2;
        return true;
    }
};

const char EucWriter::NoForm[] = "a character without a form in EUC-JP";

struct JisWriter : JapaneseWriter<JisWriter> {
    static const char NoForm[];
    static const bool jis = true;

    static void Escape(uint8_t *&o, uint8_t second, uint8_t third)
    {
        o[0] = ESC;
        o[1] = second;
        o[2] = third;
        o += 3;
    }

    static void CloseRun(UnicodeStream &s, uint8_t *&o)
    {
        if (s.mode == JIS_KANJI) {
            Escape(o, '(', s.kout);
            s.mode = s.kout == 'J' ? JIS_ROMAN : JIS_ASCII;
        }
    }

    static void Open(UnicodeStream &s, uint8_t *&o)
    {
        if (s.mode != JIS_KANJI) {
            Escape(o, '$', s.kin);
            s.mode = JIS_KANJI;
        }
    }

    static bool PutPair(UnicodeStream &s, uint8_t *&o, uint32_t u)
    {
        // The user-defined area has none: code page 50221's rows
        // 0x7F-0x92, which SjisToJis writes, are not 7-bit.
        uint32_t pair = UnicodeToJis0208(u);
        if (pair == 0 && u >= 0xFF61 && u <= 0xFF9F) {
            uint8_t first = static_cast<uint8_t>(u - 0xFF61 + 0xA1), second = 0;
            HalfKanaToJis(first, second);
            pair = static_cast<uint32_t>(first) << 8 | second;
        }
        if (pair == 0)
            return false;
        Open(s, o);
        o[0] = static_cast<uint8_t>(pair >> 8);
        o[1] = static_cast<uint8_t>(pair);
        o += 2;
        return true;
    }

    static bool Put(UnicodeStream &s, uint8_t *&o, uint32_t u)
    {
        if (u == ESC || u == 0x0E || u == 0x0F)
            return false;  // they would change what the reader reads after them
        if (u < 0x80) {
            CloseRun(s, o);
            if (s.mode == JIS_ROMAN && (u == 0x5C || u == 0x7E)) {
                Escape(o, '(', 'B');
                s.mode = JIS_ASCII;
            }
            *o++ = static_cast<uint8_t>(u);
            return true;
        }
        if (u == 0xA5 || u == 0x203E) {
            CloseRun(s, o);
            if (s.mode != JIS_ROMAN) {
                Escape(o, '(', 'J');
                s.mode = JIS_ROMAN;
            }
            *o++ = u == 0xA5 ? 0x5C : 0x7E;
            return true;
        }
        return PutPair(s, o, u);
    }

    static void Replace(UnicodeStream &s, uint8_t *&o) { Put(s, o, '?'); }
};

const char JisWriter::NoForm[] = "a character without a form in ISO-2022-JP";

struct Utf8Copier : Utf8Output {
    // ASCII and the three-byte sequences that are neither overlong nor
    // surrogates, as they are.
    static const uint8_t *Fast(UnicodeStream &, const uint8_t *p, const uint8_t *end, uint8_t *&out)
    {
        uint8_t *o = out;
        while (p < end) {
            uint8_t b = *p;
            if (b < 0x80) {
                p = CopyAsciiBetween(p, end, o);
                continue;
            }
            if (b < 0xE1 || b > 0xEF || b == 0xED || end - p < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80)
                break;
            o[0] = b;
            o[1] = p[1];
            o[2] = p[2];
            o += 3;
            p += 3;
        }
        out = o;
        return p;
    }
};

// A Japanese writer with the fast loop of a path.
template <class W, ConvertPath path>
struct OnPath : W {
    static const uint8_t *Fast(UnicodeStream &s, const uint8_t *p, const uint8_t *end, uint8_t *&o)
    {
        return FastFromUtf8<W, path>(s, p, end, o);
    }
};

// The chunk's loop, with the blocks of path (blocks/path_blocks.h); built
// once per path by blocks/path_loops.h.
template <class W>
struct FromUtf8Loop {
    static const ConvertPath widestByDefault = PATH_AVX512;  // convert/README.md
    template <ConvertPath path>
    static size_t Run(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
    {
        return RunChunk<OnPath<W, path>>(s, Utf8Step, in, length, out);
    }
};

template <class W>
size_t Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    return RunOnActivePath<FromUtf8Loop<W>>(s, in, length, out);
}

}  // namespace

void StartFromUtf8(UnicodeStream &s, TextEncoding encoding, bool strict, uint8_t kin, uint8_t kout)
{
    s = UnicodeStream();
    s.encoding = encoding;
    s.strict = strict;
    s.kin = kin;
    s.kout = kout;
    s.mode = JIS_ASCII;
}

size_t FromUtf8Room(size_t length) { return 5 * (length + 4) + 32; }

size_t FromUtf8Chunk(UnicodeStream &s, const uint8_t *in, size_t length, uint8_t *out)
{
    switch (s.encoding) {
    case ENCODING_SHIFT_JIS: return Chunk<SjisWriter>(s, in, length, out);
    case ENCODING_EUC_JP: return Chunk<EucWriter>(s, in, length, out);
    case ENCODING_ISO_2022_JP: return Chunk<JisWriter>(s, in, length, out);
    default: return RunChunk<Utf8Copier>(s, Utf8Step, in, length, out);
    }
}

size_t Utf16ToSjis(const uint16_t *units, size_t count, uint8_t *out, Utf16Lost &lost)
{
    lost = Utf16Lost();
    UnicodeStream s = UnicodeStream();
    uint8_t *o = out;
    for (size_t i = 0; i < count; ++i) {
        uint32_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
            u = 0x10000 + ((u - 0xD800) << 10) + (units[++i] - 0xDC00);
        // A lone surrogate has no form: UnicodeToSjis knows none.
        if (SjisWriter::Put(s, o, u))
            continue;
        if (lost.count++ == 0)
            lost.first = u;
        SjisWriter::Replace(s, o);
    }
    return static_cast<size_t>(o - out);
}

size_t FromUtf8End(UnicodeStream &s, uint8_t *out)
{
    uint8_t *o = out;
    switch (s.encoding) {
    case ENCODING_SHIFT_JIS: o = RunEnd<SjisWriter>(s, Utf8Step, o); break;
    case ENCODING_EUC_JP: o = RunEnd<EucWriter>(s, Utf8Step, o); break;
    case ENCODING_ISO_2022_JP:
        o = RunEnd<JisWriter>(s, Utf8Step, o);
        // Back to ASCII at the end, as every ISO-2022-JP text must be (also
        // after a fault stopped it); a run closed with ESC ( J is left in
        // JIS X 0201 Roman as asked.
        JisWriter::CloseRun(s, o);
        if (s.mode == JIS_ROMAN && s.kout != 'J') {
            JisWriter::Escape(o, '(', 'B');
            s.mode = JIS_ASCII;
        }
        break;
    default: o = RunEnd<Utf8Copier>(s, Utf8Step, o); break;
    }
    return static_cast<size_t>(o - out);
}
