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
// The output as nkf -M writes it. A word of the text (what lies between
// white space) that holds a character beyond ASCII is written as a B word
// of the output's charset, its ASCII with it, so that the encoded word
// stands apart from the text as a reader wants; such words apart only by
// white space are one encoded word, the white space in it. The other
// words are written as they are.
//
// The lines are folded ("\n" and a space) where nkf folds them: an encoded
// word is cut before a character beyond ASCII once the line counts more
// than 66 (nkf's count: the columns, one more on a line a word was cut
// onto, with the bytes of the word so far as base64 without padding, and
// white space waiting to go in as whole groups of three); a word that
// would start past column 45 starts on the next line; a plain word goes
// to the next line at the white space before it when it would pass the
// line. Where nkf's own rules pass column 76 (a cut of ISO-2022-JP late
// in a line, a plain word reaching column 77) or write what is no sound
// header (an empty encoded word, an ASCII word of 75 letters encoded and
// never cut), the line is kept to 76 instead: a word is also cut before
// any character that would take it past the line, and a plain word too
// long for any line is written as it is.

namespace {

const int LINE_MAX = 76;
const int CUT_COUNT = 66;        // nkf cuts a word before a character past this count
const int NEXT_LINE_COUNT = 45;  // and starts one on the next line past this
const int FOLD_OPEN_COUNT = 60;  // or past this with the white space waiting

bool IsBlank(uint8_t b) { return b == ' ' || b == '\t'; }

const char *WordOpening(TextEncoding e)
{
    switch (e) {
    case ENCODING_SHIFT_JIS: return "=?SHIFT_JIS?B?";
    case ENCODING_ISO_2022_JP: return "=?ISO-2022-JP?B?";
    case ENCODING_EUC_JP: return "=?EUC-JP?B?";
    default: return "=?UTF-8?B?";
    }
}

// The bytes of the character that starts with b in the output's encoding
// (ISO-2022-JP: a pair of the kanji set).
uint8_t CharacterLength(const MimeEncoder &e, uint8_t b)
{
    if (e.encoding == ENCODING_ISO_2022_JP)
        return e.kanji && b > ' ' ? 2 : 1;
    if (e.encoding == ENCODING_SHIFT_JIS)
        return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 2 : 1;
    if (e.encoding == ENCODING_EUC_JP)
        return b == 0x8F ? 3 : b >= 0x8E ? 2 : 1;
    return b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
}

bool Put(MimeEncoder &e, const void *data, size_t size)
{
    e.column += static_cast<int>(size);
    return size == 0 || e.sink(e.context, static_cast<const uint8_t *>(data), size);
}

// A new line, and the space that makes it go on the header (RFC 5322
// folding) when the text gives none.
bool Fold(MimeEncoder &e, bool space)
{
    e.column = space ? 1 : 0;
    e.cutLine = false;
    return e.sink(e.context, reinterpret_cast<const uint8_t *>("\n "), space ? 2 : 1);
}

const char BASE64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The word's bytes as base64 and its "?=": it ends.
bool CloseWord(MimeEncoder &e)
{
    if (e.begun) {
        if (e.rawKanji) {
            std::memcpy(e.raw + e.rawCount, e.kanjiOut, 3);
            e.rawCount += 3;
        }
        char word[4 * (WORD_RAW_MAX / 3 + 1) + 2];
        size_t w = 0, n = e.rawCount;
        for (size_t i = 0; i < n; i += 3) {
            uint32_t bits = static_cast<uint32_t>(e.raw[i]) << 16;
            if (i + 1 < n)
                bits |= static_cast<uint32_t>(e.raw[i + 1]) << 8;
            if (i + 2 < n)
                bits |= e.raw[i + 2];
            word[w++] = BASE64[bits >> 18 & 63];
            word[w++] = BASE64[bits >> 12 & 63];
            word[w++] = i + 1 < n ? BASE64[bits >> 6 & 63] : '=';
            word[w++] = i + 2 < n ? BASE64[bits & 63] : '=';
        }
        word[w++] = '?';
        word[w++] = '=';
        if (!Put(e, word, w))
            return false;
    }
    e.open = e.begun = e.rawKanji = false;
    e.rawCount = 0;
    e.characters = 0;
    return true;
}

// The white space and ASCII word held, as they are: on the next line when
// the word would pass this one.
bool PutHeld(MimeEncoder &e)
{
    size_t n = e.heldCount;
    e.heldCount = 0;
    bool word = n > 0 && !IsBlank(e.held[n - 1]);
    if (word && IsBlank(e.held[0]) && e.column > 1 && e.column + static_cast<int>(n) > LINE_MAX && !Fold(e, false))
        return false;
    return Put(e, e.held, n);
}

// nkf's count of the line with the word so far, and with the white space
// held as it would go in.
int WordCount(const MimeEncoder &e)
{
    return e.column + (e.cutLine ? 1 : 0) + (e.begun ? static_cast<int>(4 * e.rawCount / 3) : 0);
}

int Counted(const MimeEncoder &e) { return WordCount(e) + static_cast<int>(e.heldCount / 3 * 4); }

bool Fits(const MimeEncoder &e, size_t ascii, size_t wide);

// The word ends, as nkf ends it: white space held after it goes in (and
// no reader drops it there), and so does an ASCII word held after white
// space once nkf's count has reached 71, when it fits; else they follow
// the word as they are.
bool EndWord(MimeEncoder &e)
{
    bool blanks = e.heldCount > 0 && IsBlank(e.held[e.heldCount - 1]);
    if (e.begun && (blanks || WordCount(e) >= 71) && Fits(e, e.heldCount, 0)) {
        if (e.rawKanji) {
            std::memcpy(e.raw + e.rawCount, e.kanjiOut, 3);
            e.rawCount += 3;
            e.rawKanji = false;
        }
        std::memcpy(e.raw + e.rawCount, e.held, e.heldCount);
        e.rawCount += e.heldCount;
        e.heldCount = 0;
    }
    return CloseWord(e) && PutHeld(e);
}

// The word ends here and goes on on the next line.
bool CutWord(MimeEncoder &e)
{
    bool wrote = e.begun;
    if (!EndWord(e))
        return false;
    e.open = true;
    if (wrote && !Fold(e, true))
        return false;
    e.cutLine = true;
    return true;
}

// Whether ascii more bytes of ASCII, then wide bytes of characters beyond
// it, leave the word, closed, within the line.
bool Fits(const MimeEncoder &e, size_t ascii, size_t wide)
{
    size_t bytes = e.rawCount + ascii + wide;
    if (e.encoding == ENCODING_ISO_2022_JP) {
        bool kanji = e.rawKanji;
        if (ascii > 0 && kanji) {
            bytes += 3;
            kanji = false;
        }
        if (wide > 0 && !kanji)
            bytes += 3;
        if (wide > 0 || kanji)
            bytes += 3;  // the kanji-out that closes it
    }
    int opening = e.begun ? 0 : static_cast<int>(std::strlen(WordOpening(e.encoding)));
    return bytes <= WORD_RAW_MAX && e.column + opening + static_cast<int>(4 * ((bytes + 2) / 3)) + 2 <= LINE_MAX;
}

// One character into the word (with the escape that the switch to it
// takes), cut first when it would take the word past the line.
bool AddToWord(MimeEncoder &e, const uint8_t *c, size_t n, bool wide)
{
    if (e.characters > 0 && !Fits(e, wide ? 0 : n, wide ? n : 0) && !CutWord(e))
        return false;
    if (!e.begun) {
        if (!Put(e, WordOpening(e.encoding), std::strlen(WordOpening(e.encoding))))
            return false;
        e.begun = true;
    }
    if (e.encoding == ENCODING_ISO_2022_JP && wide != e.rawKanji) {
        std::memcpy(e.raw + e.rawCount, wide ? e.kanjiIn : e.kanjiOut, 3);
        e.rawCount += 3;
        e.rawKanji = wide;
    }
    std::memcpy(e.raw + e.rawCount, c, n);
    e.rawCount += n;
    ++e.characters;
    return true;
}

// What is held goes into the word, byte by byte: white space and ASCII.
bool HeldIntoWord(MimeEncoder &e)
{
    size_t n = e.heldCount;
    e.heldCount = 0;
    for (size_t i = 0; i < n; ++i)
        if (!AddToWord(e, e.held + i, 1, false))
            return false;
    return true;
}

// nkf's word of the ASCII word held when a word begins late in a line: in
// UTF-8 a B word of the output's charset, else a Q word of US-ASCII, each
// cut after it; none when no ASCII word is held (nkf writes an empty one).
bool LateWord(MimeEncoder &e)
{
    e.open = true;
    if (e.heldCount == 0)
        return true;
    if (e.encoding == ENCODING_UTF8)
        return HeldIntoWord(e) && CutWord(e);
    char word[16 + 3 * WORD_HELD_MAX];  // "=?US-ASCII?Q?", the word, "?="
    size_t w = static_cast<size_t>(std::snprintf(word, sizeof word, "=?US-ASCII?Q?"));
    for (size_t i = 0; i < e.heldCount; ++i) {
        uint8_t b = e.held[i];
        if (b > ' ' && b < 0x7F && std::strchr("\"().=?_", b) == nullptr)
            word[w++] = static_cast<char>(b);
        else
            w += static_cast<size_t>(std::snprintf(word + w, 4, "=%02X", b));
    }
    word[w++] = '?';
    word[w++] = '=';
    if (e.column + static_cast<int>(w) > LINE_MAX)
        return HeldIntoWord(e);  // too long to stand on the line: it goes in the word
    e.heldCount = 0;
    if (!Put(e, word, w) || !Fold(e, true))
        return false;
    e.cutLine = true;
    return true;
}

// A word begins with the ASCII word held, on the next line when the line
// is far gone; the white space before it is written as it is.
bool OpenWord(MimeEncoder &e)
{
    size_t i = 0;
    bool late = Counted(e) > FOLD_OPEN_COUNT;
    if (e.column + (e.cutLine ? 1 : 0) > NEXT_LINE_COUNT) {
        if (i < e.heldCount && IsBlank(e.held[i]) && !Put(e, e.held + i++, 1))
            return false;
        if (!Fold(e, true))
            return false;
        if (i < e.heldCount && IsBlank(e.held[i]))
            ++i;
    }
    for (; i < e.heldCount && IsBlank(e.held[i]); ++i)
        if (!Put(e, e.held + i, 1))
            return false;
    std::memmove(e.held, e.held + i, e.heldCount - i);
    e.heldCount -= i;
    if (late) {
        if (!LateWord(e))
            return false;
        e.cutLine = true;
    }
    e.open = true;
    return HeldIntoWord(e);
}

bool Wide(MimeEncoder &e, const uint8_t *c, size_t n)
{
    if (!e.open)
        return OpenWord(e) && AddToWord(e, c, n, true);
    // The white space before the character goes with it onto the next line
    // when the two do not fit on this one.
    if (e.characters > 0 && (Counted(e) > CUT_COUNT || !Fits(e, e.heldCount, n)) && !CutWord(e))
        return false;
    return HeldIntoWord(e) && AddToWord(e, c, n, true);
}

bool Ascii(MimeEncoder &e, uint8_t b)
{
    if (b == '\n' || b == '\r') {
        if (!CloseWord(e) || !PutHeld(e) || !Put(e, &b, 1))
            return false;
        e.column = 0;
        e.cutLine = e.longWord = false;
        return true;
    }
    if (IsBlank(b)) {
        bool word = e.heldCount > 0 && !IsBlank(e.held[e.heldCount - 1]);
        if (!e.open || word || e.heldCount == WORD_HELD_MAX) {
            if (!CloseWord(e) || !PutHeld(e))
                return false;
        }
        e.longWord = false;
        e.held[e.heldCount++] = b;
        return true;
    }
    if (e.longWord)
        return Put(e, &b, 1);
    if (e.open && (e.heldCount == 0 || b == '='))
        return HeldIntoWord(e) && AddToWord(e, &b, 1, false);
    // nkf's fold, which lets a word reach column 77: PutHeld keeps it to 76
    // when it ends plain.
    if (!e.open && e.column > 1 && e.column + (e.cutLine ? 1 : 0) + static_cast<int>(e.heldCount) > LINE_MAX &&
        IsBlank(e.held[0]) && !Fold(e, false))
        return false;
    e.held[e.heldCount++] = b;
    if (e.heldCount < WORD_HELD_MAX)
        return true;
    // No line holds it: it stays plain, however it goes on.
    e.longWord = true;
    return CloseWord(e) && PutHeld(e);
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
                e.kanji = false;
            } else if (!CloseWord(e) || !PutHeld(e) || !e.sink(e.context, e.escapeBytes, 3)) {
                return false;  // ESC ( J and the like: the text's own
            }
            continue;
        }
        // A trail byte belongs to its character whatever its value (Shift_JIS
        // 0x8B 0x63 is 議).
        if (e.characterCount == 0)
            e.characterLength = CharacterLength(e, b);
        e.character[e.characterCount++] = b;
        if (e.characterCount < e.characterLength)
            continue;
        e.characterCount = 0;
        bool wide = e.characterLength > 1 || b >= 0x80;
        if (!(wide ? Wide(e, e.character, e.characterLength) : Ascii(e, b)))
            return false;
    }
    return true;
}

bool MimeEncodeEnd(MimeEncoder &e)
{
    if (e.characterCount > 0 && !Wide(e, e.character, e.characterCount))
        return false;  // cut short: written as it came
    e.characterCount = 0;
    return EndWord(e);
}
