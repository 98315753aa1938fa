// The streams to and from UTF-8 (unicode.h) and the guess, on tables of
// cases: each fed at every chunk size and behind ASCII prefixes, with and
// without --strict.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "check.h"
#include "random.h"
#include "unicode_check.h"

using namespace unicode_test;

namespace {

// Stands for "no fault". The tests compare fault.offset with it directly, so a strict run that
// reaches the end must leave the offset at UINT64_MAX.
const uint64_t NONE = UINT64_MAX;
// U+FFFD as UTF-8. It must stay above the tables: they copy it while they are being built, and
// objects in one source file are initialised in the order of their definition.
const std::string FFFD = "\xEF\xBF\xBD";

// A reading: bytes in, UTF-8 out, and where --strict stops (the output
// before it then being out up to its first U+FFFD).
struct ReadCase {
    const char *name;
    TextEncoding encoding;
    // Built from a literal, so it ends at the first NUL unless a length is given, as the NUL case
    // does with 7. Literals such as "\x8E" "A" are in two pieces because a hex escape would
    // swallow a following hex digit.
    std::string in;
    // The output without --strict. A bad sequence becomes U+FFFD, and a byte that cannot belong to
    // it is read again: in Shift_JIS 85 40 gives U+FFFD and "@", while 85 9F, whose second byte is
    // no ASCII, gives one U+FFFD for both.
    std::string out;
    // Offset in `in` of the first byte of the bad sequence, not of the byte that reveals it. For
    // 1B 24 42 30 at the end of the input it is 3: the escape takes bytes 0 to 2 and the pair
    // starts at 3.
    uint64_t fault;
    bool atStart;  // only at the very start of the input (a byte-order mark)
};

const ReadCase READS[] = {
    // Shift_JIS: single bytes
    {"sjis ascii", ENCODING_SHIFT_JIS, "abc", "abc", NONE, false},
    {"sjis katakana first", ENCODING_SHIFT_JIS, "\xA1", "\xEF\xBD\xA1", NONE, false},
    {"sjis katakana last", ENCODING_SHIFT_JIS, "\xDF", "\xEF\xBE\x9F", NONE, false},
    {"sjis 0x80", ENCODING_SHIFT_JIS, "\x80", "\xC2\x80", NONE, false},
    {"sjis 0xA0", ENCODING_SHIFT_JIS, "\xA0", "\xEF\xA3\xB0", NONE, false},
    {"sjis 0xFF", ENCODING_SHIFT_JIS, "\xFF", "\xEF\xA3\xB3", NONE, false},
    // Shift_JIS: pairs
    {"sjis first pair", ENCODING_SHIFT_JIS, "\x81\x40", "\xE3\x80\x80", NONE, false},
    {"sjis kanji", ENCODING_SHIFT_JIS, "\x88\x9F", "\xE4\xBA\x9C", NONE, false},
    {"sjis wave dash", ENCODING_SHIFT_JIS, "\x81\x60", "\xEF\xBD\x9E", NONE, false},
    {"sjis NEC row 13", ENCODING_SHIFT_JIS, "\x87\x40", "\xE2\x91\xA0", NONE, false},
    {"sjis NEC-selected", ENCODING_SHIFT_JIS, "\xED\x40", "\xE7\xBA\x8A", NONE, false},
    {"sjis IBM", ENCODING_SHIFT_JIS, "\xFA\x5C", "\xE7\xBA\x8A", NONE, false},
    {"sjis user-defined first", ENCODING_SHIFT_JIS, "\xF0\x40", "\xEE\x80\x80", NONE, false},
    {"sjis user-defined last", ENCODING_SHIFT_JIS, "\xF9\xFC", "\xEE\x9D\x97", NONE, false},
    {"sjis last IBM", ENCODING_SHIFT_JIS, "\xFC\x4B", "\xE9\xBB\x91", NONE, false},
    // Shift_JIS: bad
    {"sjis lead at the end", ENCODING_SHIFT_JIS, "a\x81", "a" + FFFD, 1, false},
    {"sjis lead and space", ENCODING_SHIFT_JIS, "\x81 b", FFFD + " b", 0, false},
    {"sjis lead and line feed", ENCODING_SHIFT_JIS, "\x81\nb", FFFD + "\nb", 0, false},
    {"sjis lead and 0xFD", ENCODING_SHIFT_JIS, "\x81\xFD", FFFD + "\xEF\xA3\xB1", 0, false},
    {"sjis lead and 0x7F", ENCODING_SHIFT_JIS, "\x9F\x7F", FFFD + "\x7F", 0, false},
    {"sjis empty pair, high trail", ENCODING_SHIFT_JIS, "\x85\x9Fz", FFFD + "z", 0, false},
    {"sjis empty pair, ASCII trail", ENCODING_SHIFT_JIS, "\x85\x40z", FFFD + "@z", 0, false},
    {"sjis past the IBM rows", ENCODING_SHIFT_JIS, "\xFC\x4C", FFFD + "L", 0, false},
    {"sjis two bad leads", ENCODING_SHIFT_JIS, "\x81\x0A\x81", FFFD + "\n" + FFFD, 0, false},

    // EUC-JP
    {"euc ascii", ENCODING_EUC_JP, "a\\~", "a\\~", NONE, false},
    {"euc kanji", ENCODING_EUC_JP, "\xB0\xA1", "\xE4\xBA\x9C", NONE, false},
    {"euc wave dash", ENCODING_EUC_JP, "\xA1\xC1", "\xE3\x80\x9C", NONE, false},
    {"euc last cell", ENCODING_EUC_JP, "\xF4\xA6", "\xE7\x86\x99", NONE, false},
    {"euc katakana", ENCODING_EUC_JP, "\x8E\xB1", "\xEF\xBD\xB1", NONE, false},
    {"euc JIS X 0212", ENCODING_EUC_JP, "\x8F\xB0\xA1", "\xE4\xB8\x82", NONE, false},
    {"euc JIS X 0212 tilde", ENCODING_EUC_JP, "\x8F\xA2\xB7", "\xEF\xBD\x9E", NONE, false},
    {"euc eucJP-ms IBM row", ENCODING_EUC_JP, "\x8F\xF4\xFB", "\xE9\xAB\x99", NONE, false},
    {"euc user-defined first", ENCODING_EUC_JP, "\xF5\xA1", "\xEE\x80\x80", NONE, false},
    {"euc user-defined row 94", ENCODING_EUC_JP, "\xFE\xFE", "\xEE\x8E\xAB", NONE, false},
    {"euc NEC-selected row 89", ENCODING_EUC_JP, "\xF9\xA1", "\xE7\xBA\x8A", NONE, false},
    {"euc user-defined behind 0x8F", ENCODING_EUC_JP, "\x8F\xF5\xA1", "\xEE\x8E\xAC", NONE, false},
    {"euc user-defined last", ENCODING_EUC_JP, "\x8F\xFE\xFE", "\xEE\x9D\x97", NONE, false},
    {"euc C1 control", ENCODING_EUC_JP, "\x85", "\xC2\x85", NONE, false},
    {"euc NEC row 13", ENCODING_EUC_JP, "\xAD\xA1", "\xE2\x91\xA0", NONE, false},
    {"euc NEC-selected row 89", ENCODING_EUC_JP, "\xF9\xA1", "\xE7\xBA\x8A", NONE, false},
    {"euc pair at the end", ENCODING_EUC_JP, "a\xB0", "a" + FFFD, 1, false},
    {"euc pair and ASCII", ENCODING_EUC_JP, "\xB0z", FFFD + "z", 0, false},
    {"euc pair and 0xFF", ENCODING_EUC_JP, "\xB0\xFFz", FFFD + "z", 0, false},
    {"euc empty row", ENCODING_EUC_JP, "\xA9\xA1z", FFFD + "z", 0, false},
    {"euc 0x8E and ASCII", ENCODING_EUC_JP,
     "\x8E"
     "A",
     FFFD + "A", 0, false},
    {"euc 0x8E and no katakana", ENCODING_EUC_JP, "\x8E\xE0z", FFFD + "z", 0, false},
    {"euc 0x8E at the end", ENCODING_EUC_JP, "\x8E", FFFD, 0, false},
    {"euc 0x8F and ASCII", ENCODING_EUC_JP,
     "\x8F"
     "A",
     FFFD + "A", 0, false},
    {"euc 0x8F pair cut", ENCODING_EUC_JP, "\x8F\xB0", FFFD, 0, false},
    {"euc 0x8F pair and ASCII", ENCODING_EUC_JP,
     "\x8F\xB0"
     "A",
     FFFD + "A", 0, false},
    {"euc 0xA0", ENCODING_EUC_JP, "\xA0z", FFFD + "z", 0, false},
    {"euc 0xFF", ENCODING_EUC_JP, "\xFF", FFFD, 0, false},

    // ISO-2022-JP
    {"jis kanji", ENCODING_ISO_2022_JP, "\x1B$B\x30\x21\x1B(B", "\xE4\xBA\x9C", NONE, false},
    {"jis old kanji-in", ENCODING_ISO_2022_JP, "\x1B$@\x30\x21\x1B(J", "\xE4\xBA\x9C", NONE, false},
    {"jis NEC escapes", ENCODING_ISO_2022_JP, "\x1BK\x30\x21\x1BHa",
     "\xE4\xBA\x9C"
     "a",
     NONE, false},
    {"jis ESC ( H", ENCODING_ISO_2022_JP, "\x1B$B\x30\x21\x1B(H\\", "\xE4\xBA\x9C\\", NONE, false},
    {"jis Roman", ENCODING_ISO_2022_JP, "\x1B(J\\~a\x1B(B\\",
     "\xC2\xA5\xE2\x80\xBE"
     "a\\",
     NONE, false},
    {"jis katakana", ENCODING_ISO_2022_JP, "\x1B(I\x31\x5F\x1B(B", "\xEF\xBD\xB1\xEF\xBE\x9F", NONE, false},
    {"jis line feed keeps a run", ENCODING_ISO_2022_JP, "\x1B$B\x30\x21\n\x30\x21", "\xE4\xBA\x9C\n\xE4\xBA\x9C", NONE,
     false},
    {"jis line feed keeps a katakana run", ENCODING_ISO_2022_JP, "\x1B(I\x31\n\x31", "\xEF\xBD\xB1\n\xEF\xBD\xB1", NONE,
     false},
    {"jis user-defined first", ENCODING_ISO_2022_JP, "\x1B$B\x7F\x21\x1B(B", "\xEE\x80\x80", NONE, false},
    {"jis user-defined last", ENCODING_ISO_2022_JP, "\x1B$B\x92\x7E\x1B(B", "\xEE\x9D\x97", NONE, false},
    {"jis user-defined row cut short", ENCODING_ISO_2022_JP, "\x1B$B\x80\x0A", FFFD + "\n", 3, false},
    {"jis past the user-defined rows", ENCODING_ISO_2022_JP, "\x1B$B\x93\x21\x21", FFFD + "\xE3\x80\x80", 3, false},
    {"jis NUL ends a run", ENCODING_ISO_2022_JP, std::string("\x1B$B\x30\x21\0!", 7), std::string("\xE4\xBA\x9C\0!", 5),
     NONE, false},
    {"jis NEC row 13", ENCODING_ISO_2022_JP, "\x1B$B\x2D\x21", "\xE2\x91\xA0", NONE, false},
    {"jis unknown escape", ENCODING_ISO_2022_JP, "\x1B(Zb", FFFD + "(Zb", 0, false},
    {"jis unknown ESC $", ENCODING_ISO_2022_JP, "a\x1B$Ab", "a" + FFFD + "$Ab", 1, false},
    {"jis escape at the end", ENCODING_ISO_2022_JP, "a\x1B", "a" + FFFD, 1, false},
    {"jis escape cut at the end", ENCODING_ISO_2022_JP, "a\x1B$", "a" + FFFD + "$", 1, false},
    {"jis pair at the end", ENCODING_ISO_2022_JP, "\x1B$B\x30", FFFD, 3, false},
    {"jis pair and line feed", ENCODING_ISO_2022_JP, "\x1B$B\x30\n", FFFD + "\n", 3, false},
    {"jis empty row", ENCODING_ISO_2022_JP, "\x1B$B\x29\x21", FFFD, 3, false},
    {"jis high bytes", ENCODING_ISO_2022_JP, "\xA4\xA2", FFFD + FFFD, 0, false},
    {"jis shift out", ENCODING_ISO_2022_JP, "a\x0E", "a" + FFFD, 1, false},
    {"jis no such katakana", ENCODING_ISO_2022_JP, "\x1B(I\x60", FFFD, 3, false},

    // UTF-8
    {"utf-8 two bytes", ENCODING_UTF8, "\xC2\xA9", "\xC2\xA9", NONE, false},
    {"utf-8 three bytes", ENCODING_UTF8, "\xE4\xBA\x9C", "\xE4\xBA\x9C", NONE, false},
    {"utf-8 four bytes", ENCODING_UTF8, "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", NONE, false},
    {"utf-8 last", ENCODING_UTF8, "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", NONE, false},
    {"utf-8 byte-order mark", ENCODING_UTF8,
     "\xEF\xBB\xBF"
     "a",
     "a", NONE, true},
    {"utf-8 byte-order mark later", ENCODING_UTF8, "a\xEF\xBB\xBF", "a\xEF\xBB\xBF", NONE, false},
    {"utf-8 overlong two", ENCODING_UTF8, "\xC0\xAFz", FFFD + FFFD + "z", 0, false},
    {"utf-8 overlong three", ENCODING_UTF8, "\xE0\x80\xAF", FFFD + FFFD + FFFD, 0, false},
    {"utf-8 overlong four", ENCODING_UTF8, "\xF0\x8F\xBF\xBF", FFFD + FFFD + FFFD + FFFD, 0, false},
    {"utf-8 surrogate", ENCODING_UTF8, "\xED\xA0\x80", FFFD + FFFD + FFFD, 0, false},
    {"utf-8 beyond U+10FFFF", ENCODING_UTF8, "\xF4\x90\x80\x80", FFFD + FFFD + FFFD + FFFD, 0, false},
    {"utf-8 lone continuation", ENCODING_UTF8,
     "a\x80"
     "b",
     "a" + FFFD + "b", 1, false},
    {"utf-8 0xF5", ENCODING_UTF8, "\xF5\x80", FFFD + FFFD, 0, false},
    {"utf-8 cut at the end", ENCODING_UTF8, "a\xE4\xBA", "a" + FFFD, 1, false},
    {"utf-8 four cut at the end", ENCODING_UTF8, "\xF0\x9F\x98", FFFD, 0, false},
    {"utf-8 cut by ASCII", ENCODING_UTF8, "\xE4\xBAz", FFFD + "z", 0, false},
    {"utf-8 cut by a lead", ENCODING_UTF8, "\xE4\xE4\xBA\x9C", FFFD + "\xE4\xBA\x9C", 0, false},
};

TEST(UnicodeRead, EveryCaseAtEveryChunkSizeAndOffset)
{
    convert_test::OnEveryPath([&]() {
        const std::string prefixes[] = {"", "x", std::string(31, 'a')};
        for (const ReadCase &c : READS) {
            for (const std::string &prefix : prefixes) {
                if (c.atStart && !prefix.empty())
                    continue;
                SCOPED_TRACE(std::string(c.name) + ", prefix " + std::to_string(prefix.size()));
                std::string in = prefix + c.in, out = prefix + c.out;
                for (size_t chunk = 1; chunk <= in.size() + 1; ++chunk) {
                    SCOPED_TRACE("chunk " + std::to_string(chunk));
                    EXPECT_EQ(Hex(Decode(c.encoding, in, chunk)), Hex(out));
                    UnicodeFault fault;
                    std::string strict = Decode(c.encoding, in, chunk, true, &fault);
                    EXPECT_EQ(fault.offset, c.fault == NONE ? NONE : prefix.size() + c.fault);
                    EXPECT_EQ(Hex(strict), Hex(c.fault == NONE ? out : out.substr(0, out.find(FFFD))));
                    if (c.fault != NONE) {
                        EXPECT_FALSE(fault.noForm);
                        EXPECT_EQ(fault.value, static_cast<uint8_t>(in[prefix.size() + static_cast<size_t>(c.fault)]));
                    }
                }
            }
        }
    });
}

// A writing: UTF-8 in, bytes out, where --strict stops and what it writes
// until then.
struct WriteCase {
    const char *name;
    TextEncoding encoding;
    std::string in;
    std::string out;
    // Offset in the UTF-8 input, not in the bytes written. In "jis no JIS X 0212" it is 3, the
    // length of the first kanji, although eight bytes are out by then.
    uint64_t fault;
    // Given by hand, as it cannot be cut out of `out`: a "?" there may be a real one, and in
    // ISO-2022-JP the strict output still closes an open kanji run with its escape. Left empty
    // where fault is NONE, when the test uses `out` instead.
    std::string strictOut;
    // Last letters of the escapes that open and close a kanji run in ISO-2022-JP: '@' and 'J' give
    // ESC $ @ and ESC ( J. Rows for the other encodings carry 'B', 'B'.
    uint8_t kin, kout;
};

const WriteCase WRITES[] = {
    // Shift_JIS
    {"sjis kanji", ENCODING_SHIFT_JIS, "a\xE4\xBA\x9C", "a\x88\x9F", NONE, "", 'B', 'B'},
    {"sjis katakana", ENCODING_SHIFT_JIS, "\xEF\xBD\xB1", "\xB1", NONE, "", 'B', 'B'},
    {"sjis user-defined", ENCODING_SHIFT_JIS, "\xEE\x80\x80", "\xF0\x40", NONE, "", 'B', 'B'},
    {"sjis IBM before NEC-selected", ENCODING_SHIFT_JIS, "\xE7\xBA\x8A", "\xFA\x5C", NONE, "", 'B', 'B'},
    {"sjis NEC Roman numeral", ENCODING_SHIFT_JIS, "\xE2\x85\xA0", "\x87\x54", NONE, "", 'B', 'B'},
    {"sjis JIS sign before NEC", ENCODING_SHIFT_JIS, "\xE2\x88\xB5", "\x81\xE6", NONE, "", 'B', 'B'},
    {"sjis no euro", ENCODING_SHIFT_JIS,
     "a\xE2\x82\xAC"
     "b",
     "a?b", 1, "a", 'B', 'B'},
    {"sjis yen sign", ENCODING_SHIFT_JIS, "\xC2\xA5", "\\", NONE, "", 'B', 'B'},
    {"sjis overline", ENCODING_SHIFT_JIS, "\xE2\x80\xBE", "~", NONE, "", 'B', 'B'},
    {"sjis em dash", ENCODING_SHIFT_JIS, "\xE2\x80\x94", "\x81\x5C", NONE, "", 'B', 'B'},
    {"sjis horizontal bar", ENCODING_SHIFT_JIS, "\xE2\x80\x95", "\x81\x5C", NONE, "", 'B', 'B'},
    {"sjis user-defined", ENCODING_SHIFT_JIS, "\xEE\x80\x80", "\xF0\x40", NONE, "", 'B', 'B'},
    {"sjis IBM kanji", ENCODING_SHIFT_JIS, "\xE9\xAB\x99", "\xFB\xFC", NONE, "", 'B', 'B'},
    {"sjis no emoji", ENCODING_SHIFT_JIS, "\xF0\x9F\x98\x80", "?", 0, "", 'B', 'B'},
    {"sjis bad UTF-8", ENCODING_SHIFT_JIS,
     "a\xC0"
     "b",
     "a?b", 1, "a", 'B', 'B'},
    {"sjis cut UTF-8", ENCODING_SHIFT_JIS, "\x88\xE4\xBA", "??", 0, "", 'B', 'B'},
    {"sjis byte-order mark", ENCODING_SHIFT_JIS,
     "\xEF\xBB\xBF"
     "a",
     "a", NONE, "", 'B', 'B'},
    // EUC-JP
    {"euc kanji", ENCODING_EUC_JP, "\xE4\xBA\x9C", "\xB0\xA1", NONE, "", 'B', 'B'},
    {"euc katakana", ENCODING_EUC_JP, "\xEF\xBD\xB1", "\x8E\xB1", NONE, "", 'B', 'B'},
    {"euc JIS X 0212", ENCODING_EUC_JP, "\xE4\xB8\x82", "\x8F\xB0\xA1", NONE, "", 'B', 'B'},
    {"euc NEC row 13", ENCODING_EUC_JP, "\xE2\x91\xA0", "\xAD\xA1", NONE, "", 'B', 'B'},
    {"euc yen sign", ENCODING_EUC_JP, "\xC2\xA5", "\\", NONE, "", 'B', 'B'},
    {"euc C1 control", ENCODING_EUC_JP, "\xC2\x85", "\x85", NONE, "", 'B', 'B'},
    {"euc user-defined first", ENCODING_EUC_JP, "a\xEE\x80\x80", "a\xF5\xA1", NONE, "", 'B', 'B'},
    {"euc user-defined row 94", ENCODING_EUC_JP, "\xEE\x8E\xAB", "\xFE\xFE", NONE, "", 'B', 'B'},
    {"euc user-defined behind 0x8F", ENCODING_EUC_JP, "\xEE\x8E\xAC", "\x8F\xF5\xA1", NONE, "", 'B', 'B'},
    {"euc user-defined last", ENCODING_EUC_JP, "\xEE\x9D\x97", "\x8F\xFE\xFE", NONE, "", 'B', 'B'},
    {"euc no user-defined past the area", ENCODING_EUC_JP, "a\xEE\x9D\x98", "a?", 1, "a", 'B', 'B'},
    {"euc fullwidth tilde at its JIS X 0208 pair", ENCODING_EUC_JP, "\xEF\xBD\x9E", "\xA1\xC1", NONE, "", 'B', 'B'},
    {"euc em dash", ENCODING_EUC_JP, "\xE2\x80\x94", "\xA1\xBD", NONE, "", 'B', 'B'},
    {"euc horizontal bar", ENCODING_EUC_JP, "\xE2\x80\x95", "\xA1\xBD", NONE, "", 'B', 'B'},
    {"euc IBM kanji at its NEC-selected pair", ENCODING_EUC_JP, "\xE9\xAB\x99", "\xFC\xE2", NONE, "", 'B', 'B'},
    {"euc IBM kanji of JIS X 0212 at its NEC-selected pair", ENCODING_EUC_JP, "\xE4\xB8\xA8", "\xF9\xAD", NONE, "", 'B',
     'B'},
    // ISO-2022-JP
    {"jis run", ENCODING_ISO_2022_JP,
     "a\xE4\xBA\x9C\xE4\xBA\x9C"
     "b",
     "a\x1B$B\x30\x21\x30\x21\x1B(Bb", NONE, "", 'B', 'B'},
    {"jis run at the end", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C", "\x1B$B\x30\x21\x1B(B", NONE, "", 'B', 'B'},
    {"jis kin @ kout J", ENCODING_ISO_2022_JP,
     "\xE4\xBA\x9C"
     "a",
     "\x1B$@\x30\x21\x1B(Ja", NONE, "", '@', 'J'},
    {"jis kout H", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C", "\x1B$B\x30\x21\x1B(H", NONE, "", 'B', 'H'},
    {"jis backslash after ESC ( J", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C\\", "\x1B$B\x30\x21\x1B(J\x1B(B\\", NONE, "",
     'B', 'J'},
    {"jis yen sign", ENCODING_ISO_2022_JP,
     "\xC2\xA5"
     "a\\",
     "\x1B(J\\a\x1B(B\\", NONE, "", 'B', 'B'},
    {"jis yen sign at the end", ENCODING_ISO_2022_JP, "\xC2\xA5", "\x1B(J\\\x1B(B", NONE, "", 'B', 'B'},
    {"jis katakana full-width", ENCODING_ISO_2022_JP, "\xEF\xBD\xB6\xEF\xBE\x9E", "\x1B$B\x25\x2B\x21\x2B\x1B(B", NONE,
     "", 'B', 'B'},
    {"jis NEC-selected row", ENCODING_ISO_2022_JP, "\xE7\xBA\x8A", "\x1B$B\x79\x21\x1B(B", NONE, "", 'B', 'B'},
    {"jis line feed", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C\n", "\x1B$B\x30\x21\x1B(B\n", NONE, "", 'B', 'B'},
    {"jis em dash", ENCODING_ISO_2022_JP, "\xE2\x80\x94", "\x1B$B\x21\x3D\x1B(B", NONE, "", 'B', 'B'},
    {"jis overline", ENCODING_ISO_2022_JP, "\xE2\x80\xBE", "\x1B(J~\x1B(B", NONE, "", 'B', 'B'},
    {"jis no user-defined: not 7-bit", ENCODING_ISO_2022_JP, "\xEE\x80\x80", "?", 0, "", 'B', 'B'},
    {"jis no user-defined, last", ENCODING_ISO_2022_JP, "a\xEE\x9D\x97", "a?", 1, "a", 'B', 'B'},
    {"jis IBM kanji", ENCODING_ISO_2022_JP, "\xE9\xAB\x99", "\x1B$B\x7C\x62\x1B(B", NONE, "", 'B', 'B'},
    {"jis no escape byte", ENCODING_ISO_2022_JP, "\x1B(B", "?(B", 0, "", 'B', 'B'},
    {"jis no JIS X 0212", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C\xE4\xB8\x82", "\x1B$B\x30\x21\x1B(B?", 3,
     "\x1B$B\x30\x21\x1B(B", 'B', 'B'},
    {"jis bad UTF-8 in a run", ENCODING_ISO_2022_JP, "\xE4\xBA\x9C\xFF\xE4\xBA\x9C",
     "\x1B$B\x30\x21\x1B(B?\x1B$B\x30\x21\x1B(B", 3, "\x1B$B\x30\x21\x1B(B", 'B', 'B'},
    // UTF-8 to itself
    {"utf-8 copied", ENCODING_UTF8, "a\xE4\xBA\x9C", "a\xE4\xBA\x9C", NONE, "", 'B', 'B'},
    {"utf-8 byte-order mark", ENCODING_UTF8, "\xEF\xBB\xBF\xEF\xBB\xBF", "\xEF\xBB\xBF", NONE, "", 'B', 'B'},
    {"utf-8 bad", ENCODING_UTF8,
     "a\xFF"
     "b",
     "a" + FFFD + "b", 1, "a", 'B', 'B'},
};

TEST(UnicodeWrite, EveryCaseAtEveryChunkSize)
{
    convert_test::OnEveryPath([&]() {
        for (const WriteCase &c : WRITES) {
            SCOPED_TRACE(c.name);
            for (size_t chunk = 1; chunk <= c.in.size() + 1; ++chunk) {
                SCOPED_TRACE("chunk " + std::to_string(chunk));
                EXPECT_EQ(Hex(Encode(c.encoding, c.in, chunk, false, nullptr, c.kin, c.kout)), Hex(c.out));
                UnicodeFault fault;
                std::string strict = Encode(c.encoding, c.in, chunk, true, &fault, c.kin, c.kout);
                EXPECT_EQ(fault.offset, c.fault);
                EXPECT_EQ(Hex(strict), Hex(c.fault == NONE ? c.out : c.strictOut));
            }
        }
    });
}

// The six characters that JIS X 0208 and code page 932 read differently,
// in every direction: each Japanese form reads as its own encoding's
// character, and each Unicode form is written at the one pair.
struct WaveDash {
    const char *sjis, *euc, *jis;  // the character's bytes
    const char *jisForm;           // U+301C ... as glibc reads EUC-JP and ISO-2022-JP
    const char *windowsForm;       // U+FF5E ... as Windows reads Shift_JIS
    const char *windowsFormInEuc;  // EUC-JP for the Windows form: the pair, which glibc has for all but U+FF5E
};

const WaveDash WAVE_DASHES[] = {
    {"\x81\x60", "\xA1\xC1", "\x21\x41", "\xE3\x80\x9C", "\xEF\xBD\x9E", "\xA1\xC1"},
    {"\x81\x61", "\xA1\xC2", "\x21\x42", "\xE2\x80\x96", "\xE2\x88\xA5", "\xA1\xC2"},
    {"\x81\x7C", "\xA1\xDD", "\x21\x5D", "\xE2\x88\x92", "\xEF\xBC\x8D", "\xA1\xDD"},
    {"\x81\x91", "\xA1\xF1", "\x21\x71", "\xC2\xA2", "\xEF\xBF\xA0", "\xA1\xF1"},
    {"\x81\x92", "\xA1\xF2", "\x21\x72", "\xC2\xA3", "\xEF\xBF\xA1", "\xA1\xF2"},
    {"\x81\xCA", "\xA2\xCC", "\x22\x4C", "\xC2\xAC", "\xEF\xBF\xA2", "\xA2\xCC"},
};

TEST(UnicodeWaveDash, EveryDirection)
{
    convert_test::OnEveryPath([&]() {
        for (const WaveDash &w : WAVE_DASHES) {
            SCOPED_TRACE(Hex(w.sjis));
            std::string jis = std::string("\x1B$B") + w.jis + "\x1B(B";
            EXPECT_EQ(Hex(Decode(ENCODING_SHIFT_JIS, w.sjis)), Hex(w.windowsForm));
            EXPECT_EQ(Hex(Decode(ENCODING_EUC_JP, w.euc)), Hex(w.jisForm));
            EXPECT_EQ(Hex(Decode(ENCODING_ISO_2022_JP, jis)), Hex(w.jisForm));
            for (const char *form : {w.jisForm, w.windowsForm}) {
                EXPECT_EQ(Hex(Encode(ENCODING_SHIFT_JIS, form)), Hex(w.sjis));
                EXPECT_EQ(Hex(Encode(ENCODING_ISO_2022_JP, form)), Hex(jis));
            }
            EXPECT_EQ(Hex(Encode(ENCODING_EUC_JP, w.jisForm)), Hex(w.euc));
            EXPECT_EQ(Hex(Encode(ENCODING_EUC_JP, w.windowsForm)), Hex(w.windowsFormInEuc));
        }
    });
}

// Every character that an encoding writes reads back as itself, or as the
// character that shares its code (the wave dash family; in Shift_JIS and
// EUC-JP also the yen sign and overline, written as ASCII; in ISO-2022-JP
// the half-width katakana, written full-width), but for the user-defined
// characters that EUC-JP writes in rows 89-92.
TEST(UnicodeRoundTrip, EveryWrittenCharacterReadsBack)
{
    for (TextEncoding e : {ENCODING_SHIFT_JIS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP}) {
        SCOPED_TRACE(e);
        unsigned same = 0, shared = 0, userInNecRows = 0;
        for (uint32_t u = 1; u < 0x10000; ++u) {
            if ((u >= 0xD800 && u <= 0xDFFF) || u == 0xFEFF)
                continue;
            std::string utf8 = Utf8Of(u), bytes = Encode(e, utf8);
            if (bytes.find('?') != std::string::npos && u != '?')
                continue;
            std::string back = Decode(e, bytes);
            if (back == utf8) {
                ++same;
                continue;
            }
            ++shared;
            bool halfWidth = e == ENCODING_ISO_2022_JP && u >= 0xFF61 && u <= 0xFF9F;
            bool ascii = e != ENCODING_ISO_2022_JP && (u == 0xA5 || u == 0x203E);
            // EUC-JP's rows 89-92 hold both the NEC-selected kanji, which
            // they read as, and the user-defined 0xF240-0xF3FC.
            if (e == ENCODING_EUC_JP && u >= 0xE178 && u <= 0xE2EF) {
                --shared;
                ++userInNecRows;
                EXPECT_EQ(Hex(bytes.substr(0, 1)) >= "F9" && Hex(bytes.substr(0, 1)) <= "FC", true) << Hex(utf8);
                continue;
            }
            EXPECT_TRUE(halfWidth || ascii || Encode(ENCODING_SHIFT_JIS, back) == Encode(ENCODING_SHIFT_JIS, utf8))
                << Hex(utf8) << " -> " << Hex(bytes) << " -> " << Hex(back);
        }
        EXPECT_GT(same, 6800u);
        EXPECT_LT(shared, 100u);
        EXPECT_EQ(userInNecRows, e == ENCODING_EUC_JP ? 376u : 0u);
    }
}

// Every Shift_JIS pair comes back as it was, but for the copies that Windows
// reads and does not write: 398 of them.
TEST(UnicodeRoundTrip, EveryShiftJisPairOrItsPreferredCopy)
{
    unsigned copies = 0;
    for (unsigned b = 0x81; b <= 0xFC; ++b) {
        // The range 81 to FC also holds the one-byte katakana, A1 to DF, which start no pair.
        if (!IsLead(b))
            continue;
        for (unsigned t = 0x40; t <= 0xFC; ++t) {
            std::string pair {static_cast<char>(b), static_cast<char>(t)};
            std::string utf8 = Decode(ENCODING_SHIFT_JIS, pair);
            // 7F is no second byte, and a U+FFFD in the output means that the pair is not
            // assigned. Neither has a character that could be written back.
            if (t == 0x7F || utf8.find(FFFD) != std::string::npos)
                continue;
            std::string back = Encode(ENCODING_SHIFT_JIS, utf8);
            // A pair such as ED 40 reads as U+7E8A, which is written as FA 5C. It counts as a
            // copy, and the code written instead must read as the same character.
            if (back != pair) {
                ++copies;
                EXPECT_EQ(Hex(Decode(ENCODING_SHIFT_JIS, back)), Hex(utf8));
            }
        }
    }
    // An exact count, so that a change in which code is preferred shows up even when the character
    // still survives the round trip.
    EXPECT_EQ(copies, 398u);
}

// A long text of everything, cut in two at every place.
TEST(UnicodeStream, EverySplitOfAMixedText)
{
    // Each text mixes valid characters with broken and cut ones, so the cuts fall inside pairs,
    // escapes, three-byte codes and bad sequences. The UTF-8 text also ends in the middle of a
    // character.
    const struct {
        TextEncoding e;
        std::string text;
    } texts[] = {
        {ENCODING_SHIFT_JIS, "Re: \x89\xEF\x8B\x63 \xC3\xBD\xC4\x81\x60\x81 x\x85\x40\xF0\x40\xA0\n"},
        {ENCODING_EUC_JP, "a\xB2\xF1\x8E\xB1\x8F\xB0\xA1\xB0z\xA1\xC1\x8E\x41\xFF\n"},
        {ENCODING_ISO_2022_JP, "a\x1B$B\x32\x71\x1B(J\\\x1B(I\x31\x1B(Z\x1B$B\x30\n\x1B(B"},
        {ENCODING_UTF8, "\xEF\xBB\xBF"
                        "a\xE4\xBA\x9C\xF0\x9F\x98\x80\xE4\xBA\xED\xA0\x80\xC2"},
    };
    for (const auto &t : texts) {
        SCOPED_TRACE(t.e);
        std::string whole = Decode(t.e, t.text);
        UnicodeFault wholeFault;
        // The strict reference comes from the same text in one piece. The cuts are therefore
        // compared with Decode's own result, not with a table; READS is what fixes the right
        // values.
        std::string strictWhole = Decode(t.e, t.text, WHOLE, true, &wholeFault);
        // Both ends are included, so that an empty first chunk and an empty second one are tried
        // as well.
        for (size_t cut = 0; cut <= t.text.size(); ++cut) {
            // One stream serves the lenient run and then the strict one, so StartToUtf8 must clear
            // everything that the first run left in it, including the offset and any held bytes.
            UnicodeStream s;
            // Sized for the whole text, which covers either part. Each call writes from the start
            // of the buffer again, so its output has to be appended to `got` before the next call.
            std::vector<uint8_t> out(ToUtf8Room(t.text.size()));
            for (bool strict : {false, true}) {
                StartToUtf8(s, t.e, strict);
                const uint8_t *p = reinterpret_cast<const uint8_t *>(t.text.data());
                std::string got;
                size_t n = ToUtf8Chunk(s, p, cut, out.data());
                got.append(reinterpret_cast<char *>(out.data()), n);
                // In strict mode this call is made even if the first part already held the fault;
                // nothing may be added to the output then.
                n = ToUtf8Chunk(s, p + cut, t.text.size() - cut, out.data());
                got.append(reinterpret_cast<char *>(out.data()), n);
                // Must come last: only here does the stream learn that a held sequence will not be
                // completed. The UTF-8 text ends in a lone C2, which becomes U+FFFD at this point.
                n = ToUtf8End(s, out.data());
                got.append(reinterpret_cast<char *>(out.data()), n);
                EXPECT_EQ(Hex(got), Hex(strict ? strictWhole : whole)) << "cut " << cut;
                if (strict) {
                    // The offset counts from the start of the text, not of the chunk, so it must
                    // not depend on the cut.
                    EXPECT_EQ(s.fault.offset, wholeFault.offset) << "cut " << cut;
                }
            }
        }
    }
}

// The fast paths against the step alone. Fed a byte at a time, no pair and
// no three-byte sequence reaches a fast path; in one piece, every one that
// can does. Every two bytes after a kanji in each encoding (in ISO-2022-JP
// inside a kanji run), and every three-byte sequence from the leads
// 0xE0-0xEF with continuation bytes and their neighbours towards each
// encoding, must come out the same both ways, and stop at the same byte
// when strict.
TEST(UnicodeStream, FastPathsWriteWhatTheStepWrites)
{
    // A valid character stands before each tested pair. For ISO-2022-JP it comes with the escape
    // that opens the run, and `after` closes the run again.
    const struct {
        TextEncoding e;
        const char *before, *after;
    } reads[] = {
        {ENCODING_SHIFT_JIS, "\x88\x9F", "a"},
        {ENCODING_EUC_JP, "\xB0\xA1", "z"},
        {ENCODING_ISO_2022_JP, "\x1B$B\x30\x21", "\x1B(Bz"},
    };
    for (const auto &r : reads) {
        SCOPED_TRACE(r.e);
        std::string text;
        // Goes through all 65536 pairs of bytes. After an odd second byte comes `after`; after an
        // even one the next round's `before` follows directly, so an unfinished lead meets both an
        // ASCII byte and the start of another character or escape.
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned b = 0; b < 256; ++b)
                text += r.before + std::string {static_cast<char>(a), static_cast<char>(b)} + (b % 2 ? r.after : "");
        EXPECT_EQ(Decode(r.e, text), Decode(r.e, text, 1));
        UnicodeFault whole, single;
        // Strict mode stops at the first fault in the long text, so this covers the stopping
        // itself. The lenient comparison above is the one that covers every pair.
        EXPECT_EQ(Decode(r.e, text, WHOLE, true, &whole), Decode(r.e, text, 1, true, &single));
        EXPECT_EQ(whole.offset, single.offset);
    }

    std::vector<unsigned> seconds;
    // Continuation bytes are 80 to BF; the range adds two neighbours on each side, where a wrong
    // bound in a range check would show.
    for (unsigned c = 0x7E; c <= 0xC1; ++c)
        seconds.push_back(c);
    // Bytes far from the range: NUL, line feed, ESC, a lead that may start a new character, and a
    // byte that UTF-8 never uses.
    for (unsigned c : {0x00u, 0x0Au, 0x1Bu, 0xE3u, 0xFFu})
        seconds.push_back(c);
    std::string utf8;
    // 16 leads with 73 choices for each of the other two bytes make 85264 sequences. The last byte
    // decides whether ASCII or a kanji follows, so both kinds of neighbour occur.
    for (unsigned lead = 0xE0; lead <= 0xEF; ++lead)
        for (unsigned c1 : seconds)
            for (unsigned c2 : seconds)
                utf8 += std::string {static_cast<char>(lead), static_cast<char>(c1), static_cast<char>(c2)} +
                        (c2 % 2 ? "a" : "\xE4\xBA\x9C");
    for (TextEncoding e : {ENCODING_SHIFT_JIS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP, ENCODING_UTF8}) {
        SCOPED_TRACE(e);
        EXPECT_EQ(Encode(e, utf8), Encode(e, utf8, 1));
        // With ESC ( J closing a run, the output is left in JIS X 0201 Roman, a state that the
        // default letters do not reach in this way.
        EXPECT_EQ(Encode(e, utf8, WHOLE, false, nullptr, '@', 'J'), Encode(e, utf8, 1, false, nullptr, '@', 'J'));
        UnicodeFault whole, single;
        EXPECT_EQ(Encode(e, utf8, WHOLE, true, &whole), Encode(e, utf8, 1, true, &single));
        EXPECT_EQ(whole.offset, single.offset);
    }
}

// The blocks against the step: convert(chunk, fault) on every path, whole
// and in pieces of 67 bytes (blocks up to a chunk's end, a character cut
// there), must give the step's bytes and stop at its fault. Fails at the
// first that does not, saying so after what; false then.
template <typename Convert>
bool EveryPathAsTheStep(const std::string &step, uint64_t stepOffset, const std::string &what, Convert convert)
{
    bool same = true;
    convert_test::ForEachPath([&](ConvertPath path) {
        for (size_t chunk : {WHOLE, size_t(67)}) {
            UnicodeFault fault;
            std::string got = convert(chunk, &fault);
            if (got != step || fault.offset != stepOffset) {
                ADD_FAILURE() << what << " on the path " << PathName(path) << " in chunks of "
                              << (chunk == WHOLE ? 0 : chunk) << ": " << got.size() << " bytes, fault at "
                              << fault.offset << ", where a byte at a time " << step.size() << ", fault at "
                              << stepOffset;
                same = false;
                return false;
            }
        }
        return true;
    });
    return same;
}

// Long texts of Shift_JIS or EUC-JP towards UTF-8: ASCII runs of every
// length (NUL among them), hiragana, kanji (some in empty cells, some in
// runs of hundreds of bytes), Greek
// (two-byte UTF-8), half-width katakana and, unless clean, what a block
// leaves to the step: bytes that start nothing, a lead before ASCII or
// before a byte that is no trail, the user-defined area and the IBM rows,
// JIS X 0212 and the C1 controls of EUC-JP. Deterministic for a given
// state.
std::string MixedJapanese(Random &r, TextEncoding e, size_t length, bool clean)
{
    bool sjis = e == ENCODING_SHIFT_JIS;
    static const char *const doubtfulSjis[] = {"\x80",
                                               "\xA0",
                                               "\xFD",
                                               "\xFF",
                                               "\x88"
                                               "a",
                                               "\x88\x7F",
                                               "\x88",
                                               "\xF0\x40",
                                               "\xFA\x40",
                                               "\x87\x40",
                                               "\xEF\xFC"};
    static const char *const doubtfulEuc[] = {"\x8F\xB0\xA1",
                                              "\x8F\xA2\xB7",
                                              "\x85",
                                              "\x9F",
                                              "\xFF",
                                              "\x8E\xE0",
                                              "\x8E",
                                              "\xB0"
                                              "a",
                                              "\xB0\x80",
                                              "\xAD\xA1",
                                              "\xA9\xA1"};
    auto pair = [&](unsigned row, unsigned cell) {
        uint8_t b1 = static_cast<uint8_t>(row + 0x20), b2 = static_cast<uint8_t>(cell + 0x20);
        if (sjis) {
            JisPairToSjis(b1, b2);
        } else {
            b1 |= 0x80;
            b2 |= 0x80;
        }
        return std::string {static_cast<char>(b1), static_cast<char>(b2)};
    };
    std::string text;
    while (text.size() < length) {
        unsigned pick = RandomBelow(r, 100);
        if (pick < 2) {
            // A run of kanji alone, past a block or a few: what a block
            // leaves to the loop.
            for (unsigned n = 20 + RandomBelow(r, 300); n > 0; --n)
                text += pair(16 + RandomBelow(r, 31), 1 + RandomBelow(r, 94));
        } else if (pick < 35) {
            text += pair(4, 1 + RandomBelow(r, 83));  // hiragana
        } else if (pick < 60) {
            text += pair(16 + RandomBelow(r, 69), 1 + RandomBelow(r, 94));  // kanji, a few cells empty
        } else if (pick < 63) {
            text += pair(6, 1 + RandomBelow(r, 24));  // Greek
        } else if (pick < 70) {
            uint8_t kana = static_cast<uint8_t>(0xA1 + RandomBelow(r, 63));
            text += sjis ? std::string(1, static_cast<char>(kana)) : std::string {'\x8E', static_cast<char>(kana)};
        } else if (pick < 92 || clean) {
            unsigned n = RandomBelow(r, 4) == 0 ? RandomBelow(r, 100) : RandomBelow(r, 6);
            for (unsigned i = 0; i < n; ++i)
                text += i % 13 == 12 ? '\0' : static_cast<char>(i % 9 == 8 ? '\n' : 'a' + RandomBelow(r, 26));
        } else {
            text += sjis ? doubtfulSjis[RandomBelow(r, sizeof doubtfulSjis / sizeof doubtfulSjis[0])]
                         : doubtfulEuc[RandomBelow(r, sizeof doubtfulEuc / sizeof doubtfulEuc[0])];
        }
    }
    return text;
}

// Long texts of ISO-2022-JP: kanji runs (hiragana, katakana, kanji, a few
// cells empty, Greek, line feeds inside, some runs of hundreds of bytes) and ASCII
// runs (NUL among them) between the escapes of both kinds that the loop
// knows, and, unless clean, what a block leaves to the step: an escape into
// the mode already in force, JIS X 0201's two sets, an escape no reader
// knows or cut short, SO and SI, a byte above 0x7F, NUL and 0x7F in a kanji
// run (the latter a user-defined pair or alone), a lead without its trail.
// Deterministic for a given state.
std::string MixedJis(Random &r, size_t length, bool clean)
{
    static const char *const toKanji[] = {"\x1B$B", "\x1B$@"};
    static const char *const toAscii[] = {"\x1B(B", "\x1B(H"};
    static const std::string doubtfulAscii[] = {"\x1B(B", "\x1B(J\\~", "\x1B(I\x31\x5F", "\x1B$A", "\x1B(",
                                                "\x1B",   "\x0E",      "\x0F",           "\x80",   "\xA4\xA2"};
    // Each but the first two leaves the run in ASCII or in kanji as it was.
    static const std::string doubtfulKanji[] = {std::string(1, '\0'), "\x30\x1B(B", "\x1B$B",   "\x1B$@",
                                                "\x7F\x21",           "\x7F",       "\x30\x0A", "\x30\x7F",
                                                "\x30\xA1",           "\xB0\xA1"};
    auto pair = [&](unsigned row, unsigned cell) {
        return std::string {static_cast<char>(row + 0x20), static_cast<char>(cell + 0x20)};
    };
    std::string text;
    bool kanji = false;
    while (text.size() < length) {
        unsigned pick = RandomBelow(r, 100);
        if (pick < 12 || (!clean && pick < 15)) {
            kanji = !kanji;  // a switch, one about every 17 bytes as in prose
            text += kanji ? toKanji[RandomBelow(r, 2)] : toAscii[RandomBelow(r, 2)];
        } else if (pick >= 95 && !clean) {
            if (kanji) {
                unsigned d = RandomBelow(r, sizeof doubtfulKanji / sizeof doubtfulKanji[0]);
                text += doubtfulKanji[d];
                kanji = d >= 2;
            } else {
                text += doubtfulAscii[RandomBelow(r, sizeof doubtfulAscii / sizeof doubtfulAscii[0])];
            }
        } else if (kanji) {
            if (pick < 16) {
                for (unsigned n = 20 + RandomBelow(r, 300); n > 0; --n)
                    text += pair(16 + RandomBelow(r, 31), 1 + RandomBelow(r, 94));
            } else if (pick < 40) {
                text += pair(4, 1 + RandomBelow(r, 94));  // hiragana, the last cells empty
            } else if (pick < 50) {
                text += pair(5, 1 + RandomBelow(r, 94));  // katakana, the last cells empty
            } else if (pick < 85) {
                text += pair(16 + RandomBelow(r, 69), 1 + RandomBelow(r, 94));  // kanji, a few cells empty
            } else if (pick < 88) {
                text += pair(6, 1 + RandomBelow(r, 24));  // Greek
            } else {
                text += '\n';
            }
        } else {
            unsigned n = RandomBelow(r, 4) == 0 ? RandomBelow(r, 100) : RandomBelow(r, 6);
            for (unsigned i = 0; i < n; ++i)
                text += i % 13 == 12 ? '\0' : static_cast<char>(i % 9 == 8 ? '\n' : 'a' + RandomBelow(r, 26));
        }
    }
    return text;
}

// The blocks towards UTF-8 against the step: every text, behind 0 to 63
// bytes of ASCII so that every character and escape meets every place in a
// 64-byte block, whole and in pieces of 67 bytes, gives what it gives a
// byte at a time, and strict, stops at the same byte. A clean text has one
// bad character late in it, so that strict mode gets that far.
TEST(UnicodeStream, BlocksReadWhatTheStepReads)
{
    Random r = {2027};
    for (TextEncoding e : {ENCODING_SHIFT_JIS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP}) {
        for (int t = 0; t < 6; ++t) {
            bool clean = t % 2 == 0;
            std::string text = e == ENCODING_ISO_2022_JP ? MixedJis(r, 3000, clean) : MixedJapanese(r, e, 3000, clean);
            if (clean)
                text.insert(2400 + RandomBelow(r, 500), e == ENCODING_SHIFT_JIS ? "\xA0"
                                                        : e == ENCODING_EUC_JP  ? "\x8E\xE0"
                                                                                : "\x0E");
            for (unsigned shift = 0; shift < 64; ++shift) {
                std::string shifted = std::string(shift, 'x') + text;
                for (bool strict : {false, true}) {
                    UnicodeFault stepFault;
                    std::string step = Decode(e, shifted, 1, strict, &stepFault);
                    std::ostringstream what;
                    what << "text " << t << " behind " << shift << " bytes from " << e << (strict ? ", strict" : "");
                    auto decode = [&](size_t chunk, UnicodeFault *fault) {
                        return Decode(e, shifted, chunk, strict, fault);
                    };
                    if (!EveryPathAsTheStep(step, stepFault.offset, what.str(), decode))
                        return;
                }
            }
        }
    }
}

// bytes behind 0 to 63 bytes of ASCII, so at every offset of a 64-byte
// block, and followed by after: on every path, whole and in chunks, strict
// and not, the bytes and the fault of the step. False at the first that
// differs (reported), so that one fault is not told 64 times.
bool ReadAsTheStepAtEveryOffset(TextEncoding e, const std::string &bytes, const std::string &after,
                                const std::string &name)
{
    for (unsigned shift = 0; shift < 64; ++shift) {
        std::string text = std::string(shift, 'x') + bytes + after;
        for (bool strict : {false, true}) {
            UnicodeFault stepFault;
            std::string step = Decode(e, text, 1, strict, &stepFault);
            std::ostringstream what;
            what << name << " behind " << shift << " bytes" << (strict ? ", strict" : "");
            auto decode = [&](size_t chunk, UnicodeFault *fault) { return Decode(e, text, chunk, strict, fault); };
            if (!EveryPathAsTheStep(step, stepFault.offset, what.str(), decode))
                return false;
        }
    }
    return true;
}

// n kanji of the first level, no two the same (n at most 94).
std::string DistinctKanji(TextEncoding e, unsigned n)
{
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
        if (e == ENCODING_SHIFT_JIS)
            text += {'\x88', static_cast<char>(0x9F + i)};  // from U+4E9C
        else
            text += {'\xB0', static_cast<char>(0xA1 + i)};
    }
    return text;
}

// The blocks from Shift_JIS and EUC-JP at each edge of what they take
// (the first and last character of a range and one past it, the code
// points whose UTF-8 has the most and fewest bits set, a pair that is no
// three-byte character, a lead without its trail), at every offset of a
// 64-byte block (behind 0 to 63 bytes of ASCII) and followed by prose that
// blocks take: the bytes and, strict, the fault of the step on every path.
TEST(UnicodeStream, PairBlocksReadWhatTheStepReads)
{
    const struct {
        const char *name;
        TextEncoding e;
        std::string bytes;
    } cases[] = {
        // Shift_JIS pairs
        {"the first and last hiragana, one past", ENCODING_SHIFT_JIS, "\x82\x9F\x82\xF1\x82\xF2"},
        {"the first and last katakana, one past", ENCODING_SHIFT_JIS, "\x83\x40\x83\x96\x83\x97"},
        {"one before the first hiragana", ENCODING_SHIFT_JIS, "\x82\x9E\x82\x9F"},
        {"katakana about 0x7F, which is no trail", ENCODING_SHIFT_JIS, "\x83\x7E\x83\x80\x83\x7F"},
        {"U+3000 and U+FFE5", ENCODING_SHIFT_JIS, "\x81\x40\x81\x8F"},
        {"U+2010, the lowest three-byte point", ENCODING_SHIFT_JIS, "\x81\x5D\x88\xEA"},
        {"the last lead and trail", ENCODING_SHIFT_JIS, "\xEA\xA4\xFC\x4B\xFC\xFC"},
        {"the first and last trail", ENCODING_SHIFT_JIS, "\x88\x40\x88\xFC\x89\x40"},
        {"NEC and IBM rows", ENCODING_SHIFT_JIS, "\x87\x40\xED\x40\xFA\x40"},
        {"the user-defined area", ENCODING_SHIFT_JIS, "\xF0\x40\xF9\xFC"},
        {"Greek, two bytes of UTF-8", ENCODING_SHIFT_JIS, "\x83\x9F\x88\x9F"},
        {"a sign of two bytes of UTF-8", ENCODING_SHIFT_JIS, "\x81\x98\x88\x9F"},
        {"an empty cell", ENCODING_SHIFT_JIS, "\x85\x40\x88\x9F"},
        {"a lead before ASCII", ENCODING_SHIFT_JIS,
         "\x88"
         "a"},
        {"a lead before DEL and 0x3F", ENCODING_SHIFT_JIS, "\x88\x7F\x88\x3F"},
        {"two leads", ENCODING_SHIFT_JIS, "\x88\x88\x9F"},
        // Shift_JIS single bytes
        {"half-width katakana at each edge", ENCODING_SHIFT_JIS, "\xA1\xBF\xC0\xDF"},
        {"one past them", ENCODING_SHIFT_JIS, "\xA0\x82\xA0\xE0"},
        {"half-width katakana between pairs", ENCODING_SHIFT_JIS, "\x88\x9F\xB1\x88\x9F\xDE\xDF"},
        {"half-width katakana alone after ASCII and after pairs", ENCODING_SHIFT_JIS,
         "a\xA1"
         "b\xDF\x88\x9F\xC0\x82\xA0\xBF."},
        {"bytes that start nothing", ENCODING_SHIFT_JIS, "\x80\xFD\xFE\xFF"},
        {"NUL", ENCODING_SHIFT_JIS, std::string("a\0b", 3)},
        // EUC-JP
        {"the first and last hiragana, one past", ENCODING_EUC_JP, "\xA4\xA1\xA4\xF3\xA4\xF4"},
        {"the first and last katakana, one past", ENCODING_EUC_JP, "\xA5\xA1\xA5\xF6\xA5\xF7"},
        {"U+3000 and U+FFE5", ENCODING_EUC_JP, "\xA1\xA1\xA1\xEF"},
        {"the last row and cell", ENCODING_EUC_JP, "\xF4\xA6\xFE\xFE\xA1\xFE"},
        {"Greek, two bytes of UTF-8", ENCODING_EUC_JP, "\xA6\xA1\xB0\xA1"},
        {"an empty cell", ENCODING_EUC_JP, "\xA2\xAF\xB0\xA1"},
        {"the user-defined area", ENCODING_EUC_JP, "\xF5\xA1\xB0\xA1"},
        {"half-width katakana at each edge", ENCODING_EUC_JP, "\x8E\xA1\x8E\xBF\x8E\xC0\x8E\xDF"},
        {"one past them", ENCODING_EUC_JP, "\x8E\xA0\x8E\xE0"},
        {"a single shift before ASCII", ENCODING_EUC_JP,
         "\x8E"
         "a"},
        {"JIS X 0212", ENCODING_EUC_JP, "\x8F\xB0\xA1\xB0\xA1"},
        {"a C1 control", ENCODING_EUC_JP, "\x85\xB0\xA1"},
        {"a lead before ASCII", ENCODING_EUC_JP,
         "\xB0"
         "a"},
        {"a lead before a C1 control", ENCODING_EUC_JP, "\xB0\x85"},
        {"0xFF", ENCODING_EUC_JP, "\xFF\xB0\xA1"},
        // As many kanji as a block looks up without a branch, and past it:
        // each its own, so that a lookup from the wrong place shows.
        {"12 kanji and a 13th", ENCODING_SHIFT_JIS, DistinctKanji(ENCODING_SHIFT_JIS, 13)},
        {"16 kanji and a 17th", ENCODING_SHIFT_JIS, DistinctKanji(ENCODING_SHIFT_JIS, 17)},
        {"12 kanji and Greek", ENCODING_SHIFT_JIS, DistinctKanji(ENCODING_SHIFT_JIS, 12) + "\x83\x9F"},
        {"15 kanji and Greek", ENCODING_SHIFT_JIS, DistinctKanji(ENCODING_SHIFT_JIS, 15) + "\x83\x9F"},
        {"12 kanji and a 13th", ENCODING_EUC_JP, DistinctKanji(ENCODING_EUC_JP, 13)},
        {"16 kanji and a 17th", ENCODING_EUC_JP, DistinctKanji(ENCODING_EUC_JP, 17)},
        {"12 kanji and Greek", ENCODING_EUC_JP, DistinctKanji(ENCODING_EUC_JP, 12) + "\xA6\xA1"},
        {"15 kanji and Greek", ENCODING_EUC_JP, DistinctKanji(ENCODING_EUC_JP, 15) + "\xA6\xA1"},
    };
    // Hiragana, kanji, punctuation and ASCII, as in prose.
    const std::string prose[] = {
        "\x82\xA0\x88\x9F\x8B\x43\x81\x42 ab \x83\x41\x82\xA2 cd, \x89\xBD\x81\x41\r\n",
        "\xA4\xA2\xB0\xA1\xB5\xA4\xA1\xA3 ab \xA5\xA2\xA4\xA4 cd, \xB2\xBF\xA1\xA2\r\n",
    };
    for (const auto &c : cases) {
        std::string after;
        for (int i = 0; i < 6; ++i)
            after += prose[c.e == ENCODING_SHIFT_JIS ? 0 : 1];
        std::ostringstream what;
        what << c.name << " from " << c.e;
        if (!ReadAsTheStepAtEveryOffset(c.e, c.bytes, after, what.str()))
            return;
    }
}

// text, n times over.
std::string Repeated(const std::string &text, int n)
{
    std::string r;
    for (int i = 0; i < n; ++i)
        r += text;
    return r;
}

// ISO-2022-JP's blocks at each thing that ends a run or that they leave to
// the step, in ASCII or in a kanji run, at every offset of a 64-byte block
// (behind 0 to 63 bytes of ASCII) and followed by prose that blocks take:
// the bytes and, strict, the fault of the step on every path.
TEST(UnicodeStream, JisBlocksReadWhatTheStepReads)
{
    // n kanji as ISO-2022-JP's 7-bit pairs, no two the same.
    auto kanji = [](unsigned n) {
        std::string text = DistinctKanji(ENCODING_EUC_JP, n);
        for (char &b : text)
            b = static_cast<char>(b & 0x7F);
        return text;
    };
    // n lines of a hiragana, a kanji (no two the same) and a katakana, so
    // that a block of them looks up about nine pairs.
    auto kanaLines = [&](unsigned n) {
        std::string distinct = kanji(n), text;
        for (unsigned i = 0; i < n; ++i)
            text += "\x24\x22" + distinct.substr(2 * i, 2) + "\x25\x76\n";
        return text;
    };
    const struct {
        const char *name;
        bool inKanji;
        std::string bytes;
    } cases[] = {
        // Escapes
        {"into kanji and out", false, "\x1B$B\x30\x21\x24\x22\x1B(B"},
        {"the 1978 set and ESC ( H", false, "\x1B$@\x30\x21\x1B(H"},
        {"into ASCII in ASCII", false, "\x1B(Bab"},
        {"into kanji in kanji", true, "\x1B$B\x30\x21"},
        {"into ASCII twice after a switch and back", false, "\x1B$B\x30\x21\x1B(B\x1B(Bab\x1B$B\x30\x21"},
        {"into kanji twice after a switch and back", true, "\x1B(Bab\x1B$B\x30\x21\x1B$B\x30\x21\x1B(Bab"},
        {"JIS X 0201 Roman", false, "\x1B(J\\~\x1B(B"},
        {"JIS X 0201 katakana", false, "\x1B(I\x31\x5F\x1B(B"},
        {"an escape no reader knows", false, "\x1B$A\x30\x21"},
        {"an escape cut short", false, "\x1B(ab"},
        {"ESC alone", true, "\x1B\x30\x21"},
        // Bytes in ASCII
        {"SO", false, "\x0E"},
        {"SI", false, "\x0F"},
        {"a high byte", false,
         "\x80"
         "a"},
        {"NUL and DEL", false, std::string("a\0\x7F", 3)},
        // Bytes in a kanji run
        {"a line feed", true, "\x30\x21\n\x30\x21"},
        {"a NUL ends the run", true, std::string("\x30\x21\0\x30\x21", 5)},
        {"a user-defined pair", true, "\x7F\x21\x30\x21"},
        {"DEL alone", true, "\x7F\n\x30\x21"},
        {"a lead before a line feed", true, "\x30\n\x30\x21"},
        {"a lead before an escape", true, "\x30\x1B(Bab"},
        {"a lead before a high byte", true, "\x30\xA1\x30\x21"},
        {"a lead before DEL", true, "\x30\x7F"},
        {"an empty cell", true, "\x22\x2F\x30\x21"},
        {"the first hiragana and katakana", true, "\x24\x21\x25\x21"},
        {"the last hiragana and one past", true, "\x24\x73\x24\x74"},
        {"the last katakana and one past", true, "\x25\x76\x25\x77"},
        {"hiragana either side of U+3080", true, "\x24\x5F\x24\x60"},
        {"katakana either side of U+30C0", true, "\x25\x3F\x25\x40"},
        {"a kana lead before a line feed", true, "\x24\n\x25\x21"},
        {"a space between pairs", true, "\x30\x21 \x30\x21"},
        {"a lead before a space", true, "\x30 \x30\x21"},
        // More kanji than one gather takes: 17 and more in a block
        {"twenty kanji", true, Repeated("\x30\x21\x46\x7E", 10)},
        {"an empty cell after seventeen kanji", true, Repeated("\x30\x21", 17) + "\x22\x2F\x30\x21"},
        {"Greek, two bytes of UTF-8", true, "\x26\x21\x30\x21"},
        {"a high byte", true, "\xB0\xA1"},
        // Blocks of pairs alone, each carry before them (a trail, an
        // escape's last one or two bytes) at one offset or another
        {"kanji alone past two blocks", true, kanji(70)},
        {"kana and kanji alone past two blocks", true, Repeated("\x24\x22\x30\x21\x25\x76\x46\x7E", 18)},
        {"Greek among kanji past a block", true, kanji(40) + "\x26\x21" + kanji(40)},
        {"an empty cell among kanji past a block", true, kanji(40) + "\x22\x2F" + kanji(40)},
        {"a line feed among kanji past a block", true, kanji(40) + "\n" + kanji(40)},
        {"into ASCII after kanji past a block", true, kanji(40) + "\x1B(Bab\x1B$B" + kanji(40)},
        // Three blocks that share their lookups, and each thing that has
        // the first one or two written alone: a stop in the second or the
        // third, more than 32 lookups, pairs alone in the third
        {"lines of kana and kanji past three blocks", true, kanaLines(40)},
        {"Greek after lines past a block", true, kanaLines(12) + "\x26\x21" + kanaLines(24)},
        {"an empty cell after lines past two blocks", true, kanaLines(22) + "\x22\x2F" + kanaLines(12)},
        {"a high byte after lines past two blocks", true, kanaLines(21) + "\xB0\xA1" + kanaLines(12)},
        {"more than 32 lookups in three blocks", true, Repeated(kanji(15) + "\n", 8)},
        {"kanji alone after lines past a block", true, kanaLines(15) + kanji(70)},
    };
    std::string prose;
    for (int i = 0; i < 8; ++i)
        prose += "\x1B$B\x24\x22\x30\x21\x46\x7E\x1B(Bab, \x1B$B\x24\x24\x21\x23\x1B(B\n";
    for (const auto &c : cases) {
        std::string bytes = (c.inKanji ? "\x1B$B" : "") + c.bytes + "\x1B(B";
        if (!ReadAsTheStepAtEveryOffset(ENCODING_ISO_2022_JP, bytes, prose,
                                        c.name + std::string(c.inKanji ? " in kanji" : "")))
            return;
    }
}

// Long texts of UTF-8 towards each Japanese encoding: ASCII runs of every
// length (none, a few bytes, past a block), kana, kanji and half-width
// katakana, and, unless clean, everything that a block leaves to the step.
// Deterministic for a given state.
std::string MixedUtf8(Random &r, size_t length, bool clean)
{
    // Each a character that no block takes: other lengths of sequence,
    // characters without a form (Hangul, U+FFFD, the byte-order mark inside
    // a text, JIS X 0201 Roman's yen and overline), one whose one-byte
    // Shift_JIS form only the step writes (U+F8F0), bad bytes, a cut
    // sequence, an overlong one and a surrogate, and the ISO-2022-JP
    // controls and Roman's two bytes; "" is a NUL.
    static const char *const doubtful[] = {
        "\xC3\xA9",
        "\xC2\xA2",
        "\xC3\x97",
        "\xD0\x96",
        "\xF0\x9F\x98\x80",
        "\xEA\xB0\x80",
        "\xEF\xBF\xBD",
        "\xEF\xA3\xB0",
        "\xEF\xBB\xBF",
        "\xC2\xA5",
        "\xE2\x80\xBE",
        "\x80",
        "\xFF",
        "\xE3\x81",
        "\xE0\x80\x80",
        "\xED\xA0\x80",
        "\x1B",
        "\x0E",
        "\x0F",
        "\\",
        "~",
        "",
    };
    std::string text;
    // The length is a minimum, as whole pieces are added: the last one may go beyond it.
    while (text.size() < length) {
        // Of 100 picks, 40 give hiragana, 25 kanji, 7 half-width katakana, 3 a wave dash or tilde,
        // 17 ASCII and 8 a doubtful piece. In a clean text those last 8 go to ASCII as well.
        unsigned pick = RandomBelow(r, 100);
        if (pick < 40) {
            // U+3041 to U+3093.
            text += Utf8Of(0x3041 + RandomBelow(r, 83));  // hiragana
        } else if (pick < 65) {
            text += Utf8Of(0x4E00 + RandomBelow(r, 0x5000));  // kanji, some without a form
        } else if (pick < 72) {
            text += Utf8Of(0xFF61 + RandomBelow(r, 63));  // half-width katakana
        } else if (pick < 75) {
            // Picks 72 to 74 arrive here: 73 gives the wave dash, the other two the full-width
            // tilde.
            text += Utf8Of(pick % 2 ? 0x301C : 0xFF5E);  // the wave dash and the full-width tilde
        } else if (pick < 92 || clean) {
            // A run of ASCII: mostly short, sometimes longer than a block.
            unsigned n = RandomBelow(r, 4) == 0 ? RandomBelow(r, 80) : RandomBelow(r, 6);
            // The ninth byte of a run and every ninth after it is a line feed, so only runs of
            // nine or more contain one.
            for (unsigned i = 0; i < n; ++i)
                text += static_cast<char>(i % 9 == 8 ? '\n' : 'a' + RandomBelow(r, 26));
        } else {
            const char *d = doubtful[RandomBelow(r, sizeof doubtful / sizeof doubtful[0])];
            // Appended as a C string, the empty entry would add nothing, so the NUL is built with
            // an explicit length.
            text += *d != 0 ? std::string(d) : std::string(1, '\0');
        }
    }
    return text;
}

// The blocks against the step: every text, behind 0 to 31 bytes of ASCII
// so that every character meets every place in a block, converted whole and
// in pieces of 67 bytes (blocks up to a chunk's end, a character cut there)
// must give what it gives a byte at a time, which no block sees; in strict
// mode also stopping at the same byte. A clean text has one character that
// no block takes late in it, so that strict mode gets that far.
TEST(UnicodeStream, BlocksWriteWhatTheStepWrites)
{
    Random r = {1213};
    std::vector<std::string> texts;
    for (int i = 0; i < 8; ++i) {
        bool clean = i % 2 == 0;
        std::string text = MixedUtf8(r, 2000, clean);
        if (clean)
            text.insert(1400 + RandomBelow(r, 500), i == 0 ? "\xEA\xB0\x80" : i == 2 ? "\xC3\xA9" : "\x80");
        texts.push_back(text);
    }
    const struct {
        uint8_t kin, kout;
    } escapes[] = {{'B', 'B'}, {'@', 'J'}, {'B', 'H'}};
    for (size_t t = 0; t < texts.size(); ++t) {
        for (unsigned shift = 0; shift < 64; ++shift) {
            std::string text = std::string(shift, 'x') + texts[t];
            for (TextEncoding e : {ENCODING_SHIFT_JIS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP}) {
                for (const auto &x : escapes) {
                    if (e != ENCODING_ISO_2022_JP && x.kin != 'B')
                        continue;
                    for (bool strict : {false, true}) {
                        UnicodeFault stepFault;
                        std::string step = Encode(e, text, 1, strict, &stepFault, x.kin, x.kout);
                        std::ostringstream what;
                        what << "text " << t << " behind " << shift << " bytes towards " << e << " (" << x.kin << x.kout
                             << (strict ? ", strict" : "") << ")";
                        auto encode = [&](size_t chunk, UnicodeFault *fault) {
                            return Encode(e, text, chunk, strict, fault, x.kin, x.kout);
                        };
                        if (!EveryPathAsTheStep(step, stepFault.offset, what.str(), encode))
                            return;
                    }
                }
            }
        }
    }
}

// Towards ISO-2022-JP a block writes the writer's escapes itself: every
// case at every offset of a 64-byte block (behind 0 to 63 bytes of ASCII),
// in ASCII or in a kanji run, with each pair of escapes, strict and not,
// whole and in 67-byte chunks, gives the step's bytes on every path. The
// switches come every character (more than 128 bytes out of a block), every
// few (escapes across its 64th output byte) and not at all.
TEST(UnicodeStream, JisBlocksWriteTheWritersEscapes)
{
    auto times = [](const std::string &piece, int n) {
        std::string text;
        for (int i = 0; i < n; ++i)
            text += piece;
        return text;
    };
    const std::string kanji = "\xE4\xBA\x9C";  // 亜
    const struct {
        const char *name;
        bool inKanji;
        std::string bytes;
    } cases[] = {
        // Switches
        {"a switch at every character", false, times("a" + kanji, 48)},
        {"a switch at every character, from a run", true, times("a" + kanji, 48)},
        {"a switch every two characters", false, times("ab\xE6\xBC\xA2" + kanji, 24)},
        {"a switch every few characters", false, times("abc\xE6\xBC\xA2\xE5\xAD\x97" + kanji, 16)},
        {"kanji past a block, then ASCII", true, times(kanji, 50) + "ab"},
        // (behind no bytes, a block starts at the ASCII in the run)
        {"a run that ends a block, then ASCII", false, "x" + times(kanji, 21) + "ab\xC3\xA9"},
        {"ASCII past a block after a run", true, "a" + std::string(150, 'b') + kanji},
        {"control bytes in a run", true, kanji + "\n" + kanji + "\t\r" + kanji + std::string(1, '\0') + kanji},
        // JIS X 0201 Roman, which kout 'J' leaves in force
        {"0x5C and 0x7E after a run", true, "\\~a" + kanji + "b\\" + kanji},
        {"the yen sign, then ASCII", false, "\xC2\xA5" + std::string(100, 'a') + "\\" + kanji},
        {"the overline in a run", true, kanji + "\xE2\x80\xBE" + kanji},
        // What the writer has no form for, or writes as a pair
        {"ESC, SO and SI", false, "a\x1B" + kanji + "\x0E\x0Fb"},
        {"half-width katakana amid ASCII", false,
         "a\xEF\xBD\xB1"
         "b\xEF\xBE\x9F"},
        {"no form in a run", true, kanji + "\xEA\xB0\x80" + kanji},
    };
    std::string prose;
    for (int i = 0; i < 8; ++i)
        prose += "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE ab\xE3\x80\x81\n";  // 日本の ab、
    const struct {
        uint8_t kin, kout;
    } escapes[] = {{'B', 'B'}, {'@', 'J'}, {'B', 'H'}};
    for (const auto &c : cases) {
        for (unsigned shift = 0; shift < 64; ++shift) {
            std::string text = std::string(shift, 'x') + (c.inKanji ? kanji : "") + c.bytes + prose;
            for (const auto &x : escapes) {
                for (bool strict : {false, true}) {
                    UnicodeFault stepFault;
                    std::string step = Encode(ENCODING_ISO_2022_JP, text, 1, strict, &stepFault, x.kin, x.kout);
                    std::ostringstream what;
                    what << c.name << " behind " << shift << " bytes (" << x.kin << x.kout << (strict ? ", strict" : "")
                         << ")";
                    auto encode = [&](size_t chunk, UnicodeFault *fault) {
                        return Encode(ENCODING_ISO_2022_JP, text, chunk, strict, fault, x.kin, x.kout);
                    };
                    if (!EveryPathAsTheStep(step, stepFault.offset, what.str(), encode))
                        return;
                }
            }
        }
    }
}

struct GuessCase {
    const char *name;
    std::string in;
    // The answer expected at the end of the input, after EndGuess.
    GuessedEncoding guess;
};

const GuessCase GUESSES[] = {
    {"empty", "", GUESS_ASCII},
    {"ascii", "Hello\n", GUESS_ASCII},
    {"ascii with an escape that is none", "a\x1B(Bb", GUESS_ASCII},
    {"iso-2022-jp", "\x1B$B\x24\x22\x1B(B", GUESS_ISO_2022_JP},
    {"iso-2022-jp Roman", "\x1B(J\\", GUESS_ISO_2022_JP},
    {"an escape after a lone ESC", "\x1B\x1B$B\x24\x22", GUESS_ISO_2022_JP},
    {"an escape after one cut short", "ab\x1B$\x1B(Jc", GUESS_ISO_2022_JP},
    {"escapes, then a byte beyond ASCII", "\x1B$B\x24\x22\x1B(B \x82\xA0", GUESS_SHIFT_JIS},
    {"utf-8", "\xE3\x81\x82\xE3\x81\x84", GUESS_UTF8},
    {"utf-8 byte-order mark",
     "\xEF\xBB\xBF"
     "a",
     GUESS_UTF8},
    {"shift_jis hiragana", "\x82\xA0\x82\xA2", GUESS_SHIFT_JIS},
    {"shift_jis half-width katakana", "\xB6\xBF\xB3\xBC\xC3\xDD", GUESS_SHIFT_JIS},
    {"shift_jis half-width with sound marks", "\xC3\xDE\xB0\xC0\xCD\xDF\xB0\xBC\xDE", GUESS_SHIFT_JIS},
    {"euc-jp hiragana", "\xA4\xA2\xA4\xA4\xA4\xA6", GUESS_EUC_JP},
    {"euc-jp katakana", "\xA5\xB3\xA5\xF3\xA5\xD4\xA5\xE5\xA1\xBC\xA5\xBF", GUESS_EUC_JP},
    {"euc-jp kanji and kana", "\xB4\xC1\xBB\xFA\xA4\xCE\xCA\xD1\xB4\xB9", GUESS_EUC_JP},
    {"euc-jp that is valid UTF-8 by chance", "help \xC4\xB4", GUESS_EUC_JP},
    {"euc-jp two kanji, valid UTF-8", "(\xC4\xB9\xC3\xAB ", GUESS_EUC_JP},
    {"utf-8 that is valid Shift_JIS", "caf\xC3\xA9", GUESS_UTF8},
    {"shift_jis kanji", "\x8A\xBF\x8E\x9A\x95\xCF\x8A\xB7", GUESS_SHIFT_JIS},
    // Plausibly Japanese in none of them
    {"latin-1", "caf\xE9 au lait, tr\xE8s bien", GUESS_UNKNOWN},
    {"a pair that is no character", "abc\x85\x9F", GUESS_UNKNOWN},
    {"euc-kr, read as EUC-JP kanji",
     "\xC7\xD1\xB1\xB9\xBE\xEE\x20\xC5\xD8\xBD\xBA\xC6\xAE\xC0\xD4\xB4\xCF\xB4\xD9\x2E\x20\xC0\xCC\xB0\xCD\xC0\xBA"
     "\x20\xC0\xCE\xC4\xDA\xB5\xF9\x20\xC3\xDF\xC3\xF8\xC0\xBB\x20\xBD\xC3\xC7\xE8\xC7\xCF\xB1\xE2\x20\xC0\xA7\xC7\xD1"
     "\x20\xB1\xE4\x20\xB9\xAE\xC0\xE5\xC0\xD4\xB4\xCF\xB4\xD9\x2E"
     " \xB5\xCE \xB9\xF8\xC2\xB0 \xB9\xAE\xC0\xE5\xB5\xB5 \xC0\xD6\xBD\xC0\xB4\xCF\xB4\xD9.",
     GUESS_UNKNOWN},
    {"gbk, read as EUC-JP kanji",
     "\xD6\xD0\xCE\xC4\xB5\xC4\xB2\xE2\xCA\xD4\xCE\xC4\xD7\xD6\xA3\xAC\xD5\xE2\xCA\xC7\xD2\xBB\xB8\xF6\xB1\xC8\xBD\xCF"
     "\xB3\xA4\xB5\xC4\xBE\xE4\xD7\xD3\xA3\xAC\xD3\xC3\xC0\xB4\xB2\xE2\xCA\xD4\xB1\xE0\xC2\xEB",
     GUESS_UNKNOWN},
    {"big5",
     "\xA4\xA4\xA4\xE5\xAA\xBA\xB4\xFA\xB8\xD5\xA4\xE5\xA6\x72\xA1\x41\xB3\x6F\xAC\x4F\xA4\x40\xAD\xD3\xA4\xF1"
     "\xB8\xFB\xAA\xF8\xAA\xBA\xA5\x79\xA4\x6C\xA1\x41\xA5\xCE\xA8\xD3\xB4\xFA\xB8\xD5\xBD\x73\xBD\x58",
     GUESS_UNKNOWN},
    // Still Japanese: one bad byte among many kana, a few kanji alone
    {"shift_jis kana with one bad byte",
     "\x82\xAB\x82\xE5\x82\xA4\x82\xCD\x82\xA2\x82\xA2\x82\xC4\x82\xF1\x82\xAB\x82\xC5\x82\xB7\x82\xCB\x81\x41\x82"
     "\xA0\x82\xB5\x82\xBD\x82\xE0\x82\xA2\x82\xA2\x82\xC4\x82\xF1\x82\xAB\x82\xC5\x82\xB5\x82\xE5\x82\xA4\x85",
     GUESS_SHIFT_JIS},
    {"euc-jp kanji alone", "\xB4\xC1\xBB\xFA\xCA\xD1\xB4\xB9", GUESS_EUC_JP},
    // Kanji alone in EUC-JP, whose bytes Shift_JIS reads as half-width
    // katakana in an order no word has (ｿｮｼﾔｳｫｻﾏ, ｰｵｽﾌﾎｨ after a line break)
    {"euc-jp 信者開始", "\xBF\xAE\xBC\xD4\xB3\xAB\xBB\xCF", GUESS_EUC_JP},
    {"euc-jp 圧縮率 after a line break", "\n\xB0\xB5\xBD\xCC\xCE\xA8", GUESS_EUC_JP},
    {"shift_jis half-width ｼｮｳﾋｮｳ", "\xBC\xAE\xB3\xCB\xAE\xB3", GUESS_SHIFT_JIS},
    // Three common kanji against six half-width katakana without a fault
    // of order: the kanji win, unless the katakana have a mark or ﾝ.
    {"euc-jp 加可能, ｲﾃｲﾄﾇｽ", "\xB2\xC3\xB2\xC4\xC7\xBD", GUESS_EUC_JP},
    {"euc-jp 算術式, ｻｻｽﾑｼｰ", "\xBB\xBB\xBD\xD1\xBC\xB0", GUESS_EUC_JP},
    {"euc-jp 開発者, ｳｫﾈｯｼﾔ", "\xB3\xAB\xC8\xAF\xBC\xD4", GUESS_EUC_JP},
    {"euc-jp 垂直行, a kanji amid half-width katakana", "\xBF\xE2\xC4\xBE\xB9\xD4", GUESS_EUC_JP},
    {"shift_jis ｲﾝｽﾄｰﾙ, 課縦為", "\xB2\xDD\xBD\xC4\xB0\xD9", GUESS_SHIFT_JIS},
    {"shift_jis ﾌｧｲﾙ, a rare kanji and one", "\xCC\xA7\xB2\xD9", GUESS_SHIFT_JIS},
    {"shift_jis ﾃﾞｰﾀ, two rare kanji", "\xC3\xDE\xB0\xC0", GUESS_SHIFT_JIS},
    // A kanji alone that UTF-8 reads as a letter or a mark standing alone
    {"euc-jp 辿, é alone", "\xC3\xA9", GUESS_EUC_JP},
    {"euc-jp 損, » alone", "\xC2\xBB", GUESS_EUC_JP},
    {"utf-8 élan, a letter after it", "\xC3\xA9lan", GUESS_UTF8},
    {"utf-8 « oui »", "dit \xC2\xAB oui \xC2\xBB", GUESS_UTF8},
};

// The guess settles after so many bytes beyond ASCII: each is counted once,
// wherever it stands among ASCII and however the input is cut.
TEST(Guess, CountsEveryByteBeyondAscii)
{
    Random random = {4242};
    // Lengths just below, at and above 8, and on both sides of 4096, try the places where counting
    // several bytes at once would hand over to a remainder. Length 0 checks that the counters
    // start at zero.
    for (size_t length : {size_t {0}, size_t {1}, size_t {7}, size_t {8}, size_t {9}, size_t {63}, size_t {300},
                          size_t {4095}, size_t {4097}, size_t {20000}}) {
        for (unsigned share : {0u, 1u, 50u, 100u}) {
            std::string in;
            uint64_t high = 0;
            for (size_t i = 0; i < length; ++i) {
                // A share of 0 never makes a byte wide and 100 always does, so the pure texts are
                // exact and not merely likely.
                bool wide = RandomBelow(random, 100) < share;
                in += wide ? static_cast<char>(0x80 + RandomBelow(random, 0x80)) : 'a';
                high += wide;
            }
            // Chunks of 5 never line up with groups of 8 for long, and length + 1 passes the input
            // in one piece.
            for (size_t chunk : {size_t {1}, size_t {5}, size_t {4096}, length + 1}) {
                SCOPED_TRACE(std::to_string(length) + " bytes, " + std::to_string(share) + " % beyond ASCII, chunk " +
                             std::to_string(chunk));
                EncodingGuess g;
                StartGuess(g);
                const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
                for (size_t at = 0; at < in.size(); at += chunk)
                    GuessChunk(g, p + at, in.size() - at < chunk ? in.size() - at : chunk);
                EXPECT_EQ(g.wideBytes, high);
                // Used as a yes or no, unlike wideBytes, which is the count.
                EXPECT_EQ(g.highBytes, high > 0);
            }
        }
    }
}

// A text long enough to settle the guess is judged by what it has read: a
// character that the stop cuts in two is no bad sequence, wherever the cut
// falls in it.
TEST(Guess, ALongTextIsNotJudgedByTheCharacterItStopsIn)
{
    const struct {
        const char *name;
        std::string unit;
        GuessedEncoding guess;
    } cases[] = {
        {"utf-8 hiragana", "\xE3\x81\x82", GUESS_UTF8},
        {"utf-8 kanji and ASCII", "\xE6\xBC\xA2\xE5\xAD\x97 ", GUESS_UTF8},
        {"utf-8 four-byte characters", "\xF0\xA0\x80\x8B", GUESS_UTF8},
        {"shift_jis kanji, kana and ASCII", "\x8A\xBF\x8E\x9A\x82\xCC ", GUESS_SHIFT_JIS},
        {"euc-jp hiragana", "\xA4\xA2\xA4\xA4 ", GUESS_EUC_JP},
    };
    for (const auto &c : cases) {
        for (const char *head : {"", "a", "ab", "abc"}) {
            SCOPED_TRACE(std::string(c.name) + " after " + std::to_string(std::strlen(head)) + " ASCII bytes");
            std::string in = head;
            while (in.size() < 200000)
                in += c.unit;
            EncodingGuess g;
            StartGuess(g);
            GuessChunk(g, reinterpret_cast<const uint8_t *>(in.data()), in.size());
            EXPECT_TRUE(GuessSettled(g));
            EXPECT_STREQ(GuessName(EndGuess(g)), GuessName(c.guess));
        }
    }
}

// Runs a guess in its full order: StartGuess once, GuessChunk for each piece, then EndGuess.
// Chunks of one byte split every escape and every character, which must not change the answer.
TEST(Guess, EveryCaseAtEveryChunkSize)
{
    for (const GuessCase &c : GUESSES) {
        SCOPED_TRACE(c.name);
        for (size_t chunk = 1; chunk <= c.in.size() + 1; ++chunk) {
            EncodingGuess g;
            StartGuess(g);
            const uint8_t *p = reinterpret_cast<const uint8_t *>(c.in.data());
            // The last piece is shortened to what is left. For the empty case the loop makes no
            // call at all, and EndGuess must answer ASCII from the starting state.
            for (size_t at = 0; at < c.in.size(); at += chunk)
                GuessChunk(g, p + at, c.in.size() - at < chunk ? c.in.size() - at : chunk);
            // Compared by name, so a failure shows which encoding was guessed and not just a
            // number.
            EXPECT_STREQ(GuessName(EndGuess(g)), GuessName(c.guess)) << "chunk " << chunk;
        }
    }
}

}  // namespace

// ---- UTF-16 to Shift_JIS, as the tray reads a Unicode owner's text

TEST(Utf16ToSjis, EveryFamilyAndWhatHasNoForm)
{
    const struct {
        const char *name;
        std::u16string in;
        std::string out;
        size_t lost;
        uint32_t first;
    } cases[] = {
        {"empty", u"", "", 0, 0},
        {"ASCII and kanji", u"a\u4E9C", "a\x88\x9F", 0, 0},
        {"the wave dash in both forms", u"\u301C\uFF5E", "\x81\x60\x81\x60", 0, 0},
        {"the twins of JIS X 0208", u"\u2212\u2016\u00A2\u00A3\u00AC", "\x81\x7C\x81\x61\x81\x91\x81\x92\x81\xCA", 0,
         0},
        {"the dash family", u"\u2014\u2015", "\x81\x5C\x81\x5C", 0, 0},
        {"yen sign and overline", u"\u00A5\u203E", "\x5C\x7E", 0, 0},
        {"half-width katakana", u"\uFF71", "\xB1", 0, 0},
        {"an IBM kanji at Windows' code", u"\u9AD9", "\xFB\xFC", 0, 0},
        {"the user-defined area", u"\uE000\uE757", "\xF0\x40\xF9\xFC", 0, 0},
        {"no best fit for a letter", u"caf\u00E9", "caf?", 1, 0xE9},
        {"a surrogate pair is one character", u"\U0001F600!", "?!", 1, 0x1F600},
        {"a lone high surrogate", std::u16string(1, u'\xD83D') + u"a", "?a", 1, 0xD83D},
        {"a lone low surrogate", std::u16string(1, u'\xDE00'), "?", 1, 0xDE00},
        {"a high surrogate at the end", u"a" + std::u16string(1, u'\xD83D'), "a?", 1, 0xD83D},
        {"counted, the first kept", u"\u00E9\U0001F600\u00E8", "???", 3, 0xE9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(2 * c.in.size() + 1, '\xCC');
        Utf16Lost lost = {99, 99};
        size_t n = Utf16ToSjis(reinterpret_cast<const uint16_t *>(c.in.data()), c.in.size(),
                               reinterpret_cast<uint8_t *>(&out[0]), lost);
        EXPECT_EQ(Hex(out.substr(0, n)), Hex(c.out));
        EXPECT_EQ(lost.count, c.lost);
        if (c.lost != 0) {
            EXPECT_EQ(lost.first, c.first);
        }
    }
}

// ---- What a bad sequence or a character without a form becomes

// The stream's fallback, set after it starts as a front end sets it; each
// case cut into every chunk size, its output in exactly the room promised.
std::string WithFallback(TextEncoding to, uint8_t fallback, const std::string &utf8, size_t chunk)
{
    UnicodeStream s;
    StartFromUtf8(s, to, false, 'B', 'B');
    s.fallback = fallback;
    std::string out;
    for (size_t at = 0; at < utf8.size(); at += chunk) {
        size_t n = std::min(chunk, utf8.size() - at);
        std::vector<uint8_t> room(FromUtf8Room(n));
        size_t made = FromUtf8Chunk(s, reinterpret_cast<const uint8_t *>(utf8.data()) + at, n, room.data());
        EXPECT_LE(made, room.size());
        out.append(reinterpret_cast<const char *>(room.data()), made);
    }
    std::vector<uint8_t> room(FromUtf8Room(0));
    size_t made = FromUtf8End(s, room.data());
    out.append(reinterpret_cast<const char *>(room.data()), made);
    return out;
}

TEST(UnicodeFallback, ReplacesSkipsOrNamesTheCharacter)
{
    // é U+00E9, € U+20AC, 😀 U+1F600: no form in Shift_JIS or ISO-2022-JP
    // here; 会 has one. 0xFF is a bad byte of UTF-8.
    const std::string IN = "a\xC3\xA9\xE4\xBC\x9A\xE2\x82\xAC\xF0\x9F\x98\x80\xFF.";
    const struct {
        const char *name;
        TextEncoding to;
        uint8_t fallback;
        std::string out;
    } cases[] = {
        {"replace, Shift_JIS", ENCODING_SHIFT_JIS, FALLBACK_REPLACE, "a?\x89\xEF???."},
        {"skip, Shift_JIS", ENCODING_SHIFT_JIS, FALLBACK_SKIP, "a\x89\xEF."},
        {"html, Shift_JIS", ENCODING_SHIFT_JIS, FALLBACK_HTML, "a&#233;\x89\xEF&#8364;&#128512;?."},
        // EUC-JP has é in JIS X 0212.
        {"html, EUC-JP", ENCODING_EUC_JP, FALLBACK_HTML, "a\x8F\xAB\xB1\xB2\xF1&#8364;&#128512;?."},
        // The reference is ASCII: the kanji run closes before it.
        {"html, ISO-2022-JP", ENCODING_ISO_2022_JP, FALLBACK_HTML, "a&#233;\x1B$B\x32\x71\x1B(B&#8364;&#128512;?."},
        {"skip, ISO-2022-JP", ENCODING_ISO_2022_JP, FALLBACK_SKIP, "a\x1B$B\x32\x71\x1B(B."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (size_t chunk = 1; chunk <= IN.size(); ++chunk) {
            SCOPED_TRACE(chunk);
            ASSERT_EQ(WithFallback(c.to, c.fallback, IN, chunk), c.out);
        }
    }
}

// The most a reference writes for its bytes in: a two-byte character
// without a form after a kanji run (ESC ( B &#2047; for 2 bytes), again
// and again; the room promised must hold it in every chunk.
TEST(UnicodeFallback, TheWorstCaseFitsTheRoom)
{
    std::string in;
    for (int i = 0; i < 64; ++i)
        in += "\xCE\x91\xDF\xBF";  // Α (a JIS X 0208 Greek capital), U+07FF
    for (size_t chunk = 1; chunk <= 16; ++chunk) {
        SCOPED_TRACE(chunk);
        std::string out = WithFallback(ENCODING_ISO_2022_JP, FALLBACK_HTML, in, chunk);
        EXPECT_EQ(out.substr(0, 18), "\x1B$B\x26\x21\x1B(B&#2047;\x1B$B");
    }
}

// What a block from UTF-8 must stop before, or take, at every place in a
// 64-byte block (behind 0 to 63 bytes of ASCII): amid kanji alone, whose
// blocks hold 21 three-byte characters, and amid prose. Each direction,
// strict and with every fallback, gives the step's bytes on every path.
TEST(UnicodeFallback, BlocksStopWhereTheStepDecides)
{
    const struct {
        const char *name;
        std::string bytes;
    } cases[] = {
        // Three bytes, no code in the table
        {"hangul, no form", "\xEA\xB0\x80"},
        {"overlong", "\xE0\x80\x80"},
        {"a surrogate", "\xED\xA0\x80"},
        {"U+FFFF, the last code point", "\xEF\xBF\xBF"},
        {"JIS X 0212 in EUC-JP, three bytes there", "\xE4\xB8\x82"},
        {"the user-defined area", "\xEE\x80\x80"},
        // Three bytes, in the table
        {"half-width katakana, one byte in Shift_JIS", "\xEF\xBD\xB1\xEF\xBE\x9F"},
        {"the wave dash", "\xE3\x80\x9C"},
        {"the last kanji of JIS X 0208", "\xE7\x86\x99"},
        // Another length, or broken
        {"two bytes", "\xC3\xA9"},
        {"four bytes", "\xF0\x9F\x98\x80"},
        {"a lead and one continuation, then ASCII", "\xE4\xBAz"},
        {"a lead, then a lead", "\xE4\xE4\xBA\x9C"},
        {"a stray continuation", "\x80"},
        {"a byte that starts nothing", "\xFF"},
    };
    const std::string kanji = "\xE4\xBA\x9C\xE6\xBC\xA2\xE5\xAD\x97\xE4\xBC\x9A";       // 亜漢字会
    const std::string prose = "\xE6\x97\xA5\xE6\x9C\xAC\xE3\x81\xAE ab\xE3\x80\x81\n";  // 日本の ab、
    const uint8_t fallbacks[] = {FALLBACK_REPLACE, FALLBACK_SKIP, FALLBACK_HTML};
    for (const auto &c : cases) {
        for (const std::string *around : {&kanji, &prose}) {
            std::string context;
            while (context.size() < 80)
                context += *around;
            for (unsigned shift = 0; shift < 64; ++shift) {
                std::string text = std::string(shift, 'x') + context + c.bytes + context + context;
                for (TextEncoding e : {ENCODING_SHIFT_JIS, ENCODING_EUC_JP, ENCODING_ISO_2022_JP}) {
                    std::ostringstream what;
                    what << c.name << (around == &kanji ? " amid kanji" : " amid prose") << " behind " << shift
                         << " bytes towards " << e;
                    UnicodeFault stepFault;
                    std::string step = Encode(e, text, 1, true, &stepFault);
                    auto strict = [&](size_t chunk, UnicodeFault *fault) {
                        return Encode(e, text, chunk, true, fault);
                    };
                    if (!EveryPathAsTheStep(step, stepFault.offset, what.str() + ", strict", strict))
                        return;
                    for (uint8_t fallback : fallbacks) {
                        auto lenient = [&](size_t chunk, UnicodeFault *fault) {
                            *fault = UnicodeFault();
                            return WithFallback(e, fallback, text, std::min(chunk, text.size()));
                        };
                        step = WithFallback(e, fallback, text, 1);
                        std::string named = what.str() + ", fallback " + std::to_string(fallback);
                        if (!EveryPathAsTheStep(step, UnicodeFault().offset, named, lenient))
                            return;
                    }
                }
            }
        }
    }
}
