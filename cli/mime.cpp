// --mime-decode: the encoded words of mail headers (RFC 2047) read as the
// text they stand for, in UTF-8, ahead of the conversion.
//
//   =?ISO-2022-JP?B?GyRCJEgbKEI=?=   =?utf-8?q?=E3=81=A8?=
//
// A word is "=?" charset "?" B or Q "?" text "?=", any case; its bytes are
// decoded (base64, or Q's =XX and _ for a space) and read from its charset
// into UTF-8. White space between two words is dropped, so that a text cut
// into words (as mailers cut it at 75 characters) comes back whole;
// anything else between them stays. A word that is not one after all (an
// unknown charset, a bad letter of base64, no "?=" before a space) stays
// as it was, byte for byte.
//
// The decoder works on a stream: a possible word is held until it is
// known, WORD_MAX bytes at most, and so is the white space after a word.
#include "mime.h"

#include <cstdio>
#include <cstring>

#include "options.h"

namespace {

bool IsSpace(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

int Base64Value(uint8_t b)
{
    if (b >= 'A' && b <= 'Z')
        return b - 'A';
    if (b >= 'a' && b <= 'z')
        return b - 'a' + 26;
    if (b >= '0' && b <= '9')
        return b - '0' + 52;
    if (b == '+')
        return 62;
    if (b == '/')
        return 63;
    return -1;
}

int HexValue(uint8_t b)
{
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    return -1;
}

// The bytes of text[0..length) of a B or Q word into out (length bytes at
// most); false when they are no base64 or Q.
bool DecodeText(uint8_t encoding, const uint8_t *text, size_t length, uint8_t *out, size_t &made)
{
    made = 0;
    if (encoding == 'B') {
        uint32_t bits = 0;
        int count = 0;
        size_t i = 0;
        for (; i < length && text[i] != '='; ++i) {
            int v = Base64Value(text[i]);
            if (v < 0)
                return false;
            bits = bits << 6 | static_cast<uint32_t>(v);
            if (++count == 4) {
                out[made++] = static_cast<uint8_t>(bits >> 16);
                out[made++] = static_cast<uint8_t>(bits >> 8);
                out[made++] = static_cast<uint8_t>(bits);
                bits = 0;
                count = 0;
            }
        }
        for (size_t j = i; j < length; ++j)
            if (text[j] != '=')
                return false;  // padding only at the end
        if (count == 1)
            return false;  // six bits are no byte
        if (count == 2)
            out[made++] = static_cast<uint8_t>(bits >> 4);
        if (count == 3) {
            out[made++] = static_cast<uint8_t>(bits >> 10);
            out[made++] = static_cast<uint8_t>(bits >> 2);
        }
        return true;
    }
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '_') {
            out[made++] = ' ';
        } else if (text[i] == '=') {
            int high = i + 2 < length ? HexValue(text[i + 1]) : -1;
            int low = i + 2 < length ? HexValue(text[i + 2]) : -1;
            if (high < 0 || low < 0)
                return false;
            out[made++] = static_cast<uint8_t>(high << 4 | low);
            i += 2;
        } else {
            out[made++] = text[i];
        }
    }
    return true;
}

// The word held in d (complete: "=?...?=") as UTF-8 into out; false when
// it is no word this reads.
bool DecodeWord(const MimeDecoder &d, uint8_t *out, size_t &made)
{
    const uint8_t *w = d.held;
    size_t n = d.count;
    // "=?" charset "?" encoding "?" text "?="
    const uint8_t *charset = w + 2;
    const uint8_t *q1 = static_cast<const uint8_t *>(std::memchr(charset, '?', n - 2));
    if (q1 == nullptr || q1 == charset || q1 + 3 > w + n - 2 || q1[2] != '?')
        return false;
    uint8_t encoding = static_cast<uint8_t>(q1[1] & ~0x20);
    if (encoding != 'B' && encoding != 'Q')
        return false;
    // A language after "*" (RFC 2231) says nothing about the bytes.
    char name[WORD_CHARSET_MAX + 1];
    size_t nameLength = static_cast<size_t>(q1 - charset);
    const void *star = std::memchr(charset, '*', nameLength);
    if (star != nullptr)
        nameLength = static_cast<size_t>(static_cast<const uint8_t *>(star) - charset);
    if (nameLength == 0 || nameLength > WORD_CHARSET_MAX)
        return false;
    std::memcpy(name, charset, nameLength);
    name[nameLength] = 0;
    TextEncoding from;
    uint8_t utf16;
    if (std::strcmp(name, "us-ascii") == 0 || std::strcmp(name, "US-ASCII") == 0) {
        from = ENCODING_UTF8;
        utf16 = UTF16_NONE;
    } else if (!EncodingNamed(name, from, utf16) || utf16 != UTF16_NONE) {
        return false;
    }
    const uint8_t *text = q1 + 3;
    size_t textLength = static_cast<size_t>(w + n - 2 - text);
    uint8_t bytes[WORD_MAX];
    size_t decoded;
    if (!DecodeText(encoding, text, textLength, bytes, decoded))
        return false;
    UnicodeStream s;
    StartToUtf8(s, from, false);
    made = ToUtf8Chunk(s, bytes, decoded, out);
    made += ToUtf8End(s, out + made);
    return true;
}

}  // namespace

void StartMimeDecoder(MimeDecoder &d) { d = MimeDecoder(); }

size_t MimeDecodeRoom(size_t length) { return 3 * (length + WORD_MAX + WORD_SPACE_MAX) + 16; }

size_t MimeDecodeChunk(MimeDecoder &d, const uint8_t *in, size_t length, uint8_t *out)
{
    uint8_t *o = out;
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = in[i];
        if (d.count > 0) {
            // Inside a possible word: its fourth "?", then "=", ends it.
            if (d.marks == 4 && b == '=') {
                d.held[d.count++] = b;
                uint8_t word[3 * WORD_MAX + 16];
                size_t made;
                if (DecodeWord(d, word, made)) {
                    if (!d.afterWord) {
                        std::memcpy(o, d.space, d.spaceCount);
                        o += d.spaceCount;
                    }
                    std::memcpy(o, word, made);
                    o += made;
                    d.afterWord = true;
                } else {
                    std::memcpy(o, d.space, d.spaceCount);
                    o += d.spaceCount;
                    std::memcpy(o, d.held, d.count);
                    o += d.count;
                    d.afterWord = false;
                }
                d.spaceCount = 0;
                d.count = 0;
                d.marks = 0;
                continue;
            }
            bool goesOn = d.count == 1 ? b == '?' : b > ' ' && b < 0x7F && d.count < WORD_MAX - 1 && d.marks < 4;
            // The third "?" must come with one letter between it and the second.
            if (goesOn && b == '?' && d.marks == 2 && d.held[d.count - 2] != '?')
                goesOn = false;
            if (goesOn) {
                if (b == '?')
                    ++d.marks;
                d.held[d.count++] = b;
                continue;
            }
            // Not a word: what was held is text, and b is looked at afresh
            // (it may open a word of its own).
            std::memcpy(o, d.space, d.spaceCount);
            o += d.spaceCount;
            d.spaceCount = 0;
            std::memcpy(o, d.held, d.count);
            o += d.count;
            d.count = 0;
            d.marks = 0;
            d.afterWord = false;
        }
        if (b == '=') {
            d.held[0] = b;
            d.count = 1;
            continue;
        }
        if (d.afterWord && IsSpace(b) && d.spaceCount < WORD_SPACE_MAX) {
            d.space[d.spaceCount++] = b;
            continue;
        }
        std::memcpy(o, d.space, d.spaceCount);
        o += d.spaceCount;
        d.spaceCount = 0;
        d.afterWord = false;
        *o++ = b;
    }
    return static_cast<size_t>(o - out);
}

size_t MimeDecodeEnd(MimeDecoder &d, uint8_t *out)
{
    uint8_t *o = out;
    std::memcpy(o, d.space, d.spaceCount);
    o += d.spaceCount;
    std::memcpy(o, d.held, d.count);
    o += d.count;
    StartMimeDecoder(d);
    return static_cast<size_t>(o - out);
}

// ---- --mime-encode ----------------------------------------------------------
//
// The output's runs of characters beyond ASCII, with the spaces between
// them, as B words of the output's charset, as nkf -M writes them: each word
// whole characters (in ISO-2022-JP a kanji-in, pairs and the kanji-out), and
// a line folded before a word that would pass 76 characters. A run is held
// until it ends, WORD_RUN_MAX bytes at most; more are written as words of
// their own, which a reader joins again.

namespace {

const int LINE_MAX = 76;
// A run's raw bytes: in ISO-2022-JP a pair between two spaces takes its
// escapes, 9 bytes for 3; and their word.
const size_t RAW_ROOM = 3 * WORD_RUN_MAX + 16;
const size_t WORD_ROOM = 4 * (RAW_ROOM / 3 + 1) + 32;

const char *CharsetName(TextEncoding e)
{
    switch (e) {
    case ENCODING_SHIFT_JIS: return "SHIFT_JIS";
    case ENCODING_ISO_2022_JP: return "ISO-2022-JP";
    case ENCODING_EUC_JP: return "EUC-JP";
    default: return "UTF-8";
    }
}

// The bytes of the character that starts at p[0..n) in the output's
// encoding (ISO-2022-JP: a pair of the kanji set).
size_t CharacterLength(const MimeEncoder &e, const uint8_t *p, size_t n)
{
    size_t length = 1;
    uint8_t b = p[0];
    if (b == ' ')
        return 1;
    if (e.encoding == ENCODING_ISO_2022_JP)
        length = 2;
    else if (e.encoding == ENCODING_SHIFT_JIS)
        length = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    else if (e.encoding == ENCODING_EUC_JP)
        length = b == 0x8F ? 3 : b >= 0x8E ? 2 : 1;
    else
        length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length < n ? length : n;
}

bool Put(MimeEncoder &e, const void *data, size_t size, bool counted)
{
    if (counted)
        e.column += static_cast<int>(size);
    return size == 0 || e.sink(e.context, static_cast<const uint8_t *>(data), size);
}

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// One word of raw[0..n): folded first when it would pass the line.
bool PutWord(MimeEncoder &e, const uint8_t *raw, size_t n)
{
    const char *name = CharsetName(e.encoding);
    char word[WORD_ROOM];
    size_t w = static_cast<size_t>(std::snprintf(word, sizeof word, "=?%s?B?", name));
    for (size_t i = 0; i < n; i += 3) {
        uint32_t bits = static_cast<uint32_t>(raw[i]) << 16;
        if (i + 1 < n)
            bits |= static_cast<uint32_t>(raw[i + 1]) << 8;
        if (i + 2 < n)
            bits |= raw[i + 2];
        word[w++] = BASE64[bits >> 18 & 63];
        word[w++] = BASE64[bits >> 12 & 63];
        word[w++] = i + 1 < n ? BASE64[bits >> 6 & 63] : '=';
        word[w++] = i + 2 < n ? BASE64[bits & 63] : '=';
    }
    word[w++] = '?';
    word[w++] = '=';
    return Put(e, word, w, true);
}

// The raw bytes of run characters [from, to) in ISO-2022-JP: each stretch
// of pairs between a kanji-in and a kanji-out.
size_t RawPiece(const MimeEncoder &e, size_t from, size_t to, uint8_t *raw)
{
    size_t n = 0;
    bool kanji = false;
    for (size_t i = from; i < to;) {
        size_t c = CharacterLength(e, e.run + i, to - i);
        bool pair = e.encoding == ENCODING_ISO_2022_JP && e.run[i] != ' ';
        if (pair && !kanji) {
            std::memcpy(raw + n, e.kanjiIn, 3);
            n += 3;
        } else if (!pair && kanji) {
            std::memcpy(raw + n, e.kanjiOut, 3);
            n += 3;
        }
        kanji = pair;
        std::memcpy(raw + n, e.run + i, c);
        n += c;
        i += c;
    }
    if (kanji) {
        std::memcpy(raw + n, e.kanjiOut, 3);
        n += 3;
    }
    return n;
}

// The held run as words, as many characters to a word as the line holds.
bool FlushRun(MimeEncoder &e)
{
    const char *name = CharsetName(e.encoding);
    size_t fixed = 2 + std::strlen(name) + 3 + 2;
    size_t at = 0;
    uint8_t raw[RAW_ROOM];
    while (at < e.runCount) {
        // The longest piece whose word fits in what is left of the line, on
        // a fresh line when not even one character does; one character at
        // the least.
        size_t first = at + CharacterLength(e, e.run + at, e.runCount - at);
        // Two words are kept apart by a space, which a reader drops.
        int gap = e.afterWord ? 1 : 0;
        if (e.column > 1 &&
            static_cast<int>(fixed + 4 * ((RawPiece(e, at, first, raw) + 2) / 3)) > LINE_MAX - e.column - gap) {
            if (!Put(e, "\n ", 2, false))
                return false;
            e.column = 1;
        } else if (gap > 0 && !Put(e, " ", 1, true)) {
            return false;
        }
        int room = LINE_MAX - e.column;
        size_t best = first;
        for (size_t end = first; end < e.runCount;) {
            end += CharacterLength(e, e.run + end, e.runCount - end);
            if (static_cast<int>(fixed + 4 * ((RawPiece(e, at, end, raw) + 2) / 3)) > room)
                break;
            best = end;
        }
        // A space does not end a word (a reader would drop it between two).
        if (!PutWord(e, raw, RawPiece(e, at, best, raw)))
            return false;
        e.afterWord = true;
        at = best;
    }
    e.runCount = 0;
    return true;
}

}  // namespace

void StartMimeEncoder(MimeEncoder &e, TextEncoding encoding, uint8_t kin, uint8_t kout, OutputSink sink, void *context)
{
    e = MimeEncoder();
    e.encoding = encoding;
    const uint8_t in[] = {0x1B, '$', kin}, out[] = {0x1B, '(', kout};
    std::memcpy(e.kanjiIn, in, 3);
    std::memcpy(e.kanjiOut, out, 3);
    e.sink = sink;
    e.context = context;
}

bool MimeEncodeChunk(MimeEncoder &e, const uint8_t *in, size_t length)
{
    for (size_t i = 0; i < length; ++i) {
        uint8_t b = in[i];
        if (e.encoding == ENCODING_ISO_2022_JP && (b == 0x1B || e.escape > 0)) {
            // The escapes only say where the kanji are; the words write
            // their own.
            e.escapeBytes[e.escape++] = b;
            if (e.escape < 3)
                continue;
            e.escape = 0;
            if (e.escapeBytes[1] == '$') {
                e.kanji = true;
            } else if (e.kanji) {
                e.kanji = false;  // the words close their own runs
            } else if (!FlushRun(e) || !Put(e, e.escapeBytes, 3, false)) {
                return false;  // ESC ( J and the like: the text's own
            }
            continue;
        }
        // A trail byte belongs to its character whatever its value (Shift_JIS
        // 0x8B 0x63 is 議).
        bool trail = e.trail > 0;
        bool wide = trail || (e.encoding == ENCODING_ISO_2022_JP ? e.kanji && b > ' ' : b >= 0x80);
        if (trail)
            --e.trail;
        else if (wide)
            e.trail = static_cast<uint8_t>(CharacterLength(e, &b, 8) - 1);
        if (wide) {
            // Spaces between two runs join them.
            if (e.runCount > 0) {
                std::memset(e.run + e.runCount, ' ', e.spaces);
                e.runCount += e.spaces;
            }
            e.spaces = 0;
            // Full, the run is written at a character's start.
            if (!trail && e.runCount + 8 > WORD_RUN_MAX && !FlushRun(e))
                return false;
            e.run[e.runCount++] = b;
            continue;
        }
        if (b == ' ' && e.runCount > 0 && e.spaces < WORD_RUN_MAX / 4) {
            ++e.spaces;
            continue;
        }
        if (!FlushRun(e))
            return false;
        for (; e.spaces > 0; --e.spaces)
            if (!Put(e, " ", 1, true))
                return false;
        if (!Put(e, &b, 1, true))
            return false;
        e.afterWord = false;
        if (b == '\n')
            e.column = 0;
    }
    return true;
}

bool MimeEncodeEnd(MimeEncoder &e)
{
    if (!FlushRun(e))
        return false;
    for (; e.spaces > 0; --e.spaces)
        if (!Put(e, " ", 1, true))
            return false;
    return true;
}
