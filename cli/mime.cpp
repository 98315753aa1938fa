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
#include "cli.h"

#include <cstring>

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
