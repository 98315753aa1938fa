// --mime-decode's reader of encoded words, called in the test's own
// process: each case whole, a byte at a time, and cut at every place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime.h"

namespace {

// Runs the MIME decoder and encoder through tables of exact cases, then checks the two against
// each other on long folded subjects. Decode and Encode are the two drivers: each starts a fresh
// coder, feeds it the input in pieces of `cut` bytes, and calls its End function once for whatever
// is still held back. The decoder fills a buffer sized by its caller, while the encoder pushes its
// output through a callback. The result must not depend on `cut`, so each case runs with many
// piece sizes. A `cut` of zero would never advance through the input, so callers pass at least 1.
std::string Decode(const std::string &in, size_t cut)
{
    MimeDecoder d;
    StartMimeDecoder(d);
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        size_t n = std::min(cut, in.size() - at);
        // The room depends on the piece's size alone, yet a piece of one byte can release much
        // more than a byte: the one that shows a held word to be none lets all of its text out.
        // MimeDecodeRoom must therefore cover what earlier pieces left in `d`, and the check below
        // holds it to that.
        std::vector<uint8_t> room(MimeDecodeRoom(n));
        size_t made = MimeDecodeChunk(d, reinterpret_cast<const uint8_t *>(in.data()) + at, n, room.data());
        EXPECT_LE(made, room.size());
        out.append(reinterpret_cast<const char *>(room.data()), made);
        at += n;
    }
    // No more input comes, but text may still be held: "=?utf-8?B?44GC" might have become a word
    // until now, and has to come out as it was written.
    std::vector<uint8_t> room(MimeDecodeRoom(0));
    size_t made = MimeDecodeEnd(d, room.data());
    EXPECT_LE(made, room.size());
    out.append(reinterpret_cast<const char *>(room.data()), made);
    return out;
}

// "あ" and "と" in the charsets the words name.
const std::string A_UTF8 = "\xE3\x81\x82";
// CASES copies these strings while it is being built, so they must stay above it: objects in one
// file are initialised in the order of their definitions.
const std::string TO_UTF8 = "\xE3\x81\xA8";

// Whatever charset a word names, the expected text is UTF-8. In "=?EUC-JP?B?pKI=?=" the base64
// gives A4 A2, which is あ in EUC-JP, so `out` is E3 81 82. A word that is refused has the same
// bytes in `in` and `out`.
const struct {
    const char *name;
    std::string in;
    std::string out;
} CASES[] = {
    // Nothing to decode
    {"empty", "", ""},
    {"plain text", "Subject: hello\r\n", "Subject: hello\r\n"},
    {"an equals sign alone", "a = b\n", "a = b\n"},
    {"UTF-8 around the words passes", "\xE3\x81\x82 x", "\xE3\x81\x82 x"},
    // Each charset, B and Q, any case
    {"ISO-2022-JP, B", "=?ISO-2022-JP?B?GyRCJEgbKEI=?=", TO_UTF8},
    {"iso-2022-jp, b", "=?iso-2022-jp?b?GyRCJEgbKEI=?=", TO_UTF8},
    {"UTF-8, B", "=?UTF-8?B?44GC?=", A_UTF8},
    {"utf-8, q", "=?utf-8?q?=E3=81=82?=", A_UTF8},
    {"Q in lower-case hex", "=?utf-8?Q?=e3=81=82?=", A_UTF8},
    {"Q: _ is a space", "=?utf-8?Q?a_b?=", "a b"},
    {"Shift_JIS, B", "=?shift_jis?B?gqA=?=", A_UTF8},
    {"Shift_JIS by another name", "=?Windows-31J?B?gqA=?=", A_UTF8},
    {"EUC-JP, B", "=?EUC-JP?B?pKI=?=", A_UTF8},
    {"EUC-JP, Q", "=?euc-jp?Q?=A4=A2?=", A_UTF8},
    {"US-ASCII", "=?us-ascii?Q?plain?=", "plain"},
    {"a language after the charset", "=?utf-8*ja?B?44GC?=", A_UTF8},
    {"base64 without its padding", "=?UTF-8?B?44GC44Go?=", A_UTF8 + TO_UTF8},
    {"base64 of one byte", "=?UTF-8?B?QQ==?=", "A"},
    // Between words and around them
    {"words joined over a space", "=?UTF-8?B?44GC?= =?UTF-8?B?44Go?=", A_UTF8 + TO_UTF8},
    {"words joined over a folded line", "=?UTF-8?B?44GC?=\r\n\t=?UTF-8?B?44Go?=", A_UTF8 + TO_UTF8},
    {"words of two charsets joined", "=?ISO-2022-JP?B?GyRCJEgbKEI=?= =?shift_jis?B?gqA=?=", TO_UTF8 + A_UTF8},
    {"text between words stays", "=?UTF-8?B?44GC?= x =?UTF-8?B?44Go?=", A_UTF8 + " x " + TO_UTF8},
    {"text before and after", "Subject: =?UTF-8?B?44GC?= end\n", "Subject: " + A_UTF8 + " end\n"},
    {"the line end after the last word stays", "=?UTF-8?B?44GC?=\r\nTo: x", A_UTF8 + "\r\nTo: x"},
    {"white space before a non-word stays", "=?UTF-8?B?44GC?=  =?x", A_UTF8 + "  =?x"},
    {"an equals sign before a word", "==?UTF-8?B?44GC?=", "=" + A_UTF8},
    // Words that are none stay as they were
    {"an unknown charset", "=?koi8-r?B?QQ==?=", "=?koi8-r?B?QQ==?="},
    {"a UTF-16 charset", "=?utf-16?B?AEE=?=", "=?utf-16?B?AEE=?="},
    {"an encoding neither B nor Q", "=?utf-8?X?QQ==?=", "=?utf-8?X?QQ==?="},
    {"two letters of encoding", "=?utf-8?BB?QQ==?=", "=?utf-8?BB?QQ==?="},
    {"no charset", "=??B?QQ==?=", "=??B?QQ==?="},
    {"a bad letter of base64", "=?utf-8?B?Q!Q=?=", "=?utf-8?B?Q!Q=?="},
    {"base64 padding inside", "=?utf-8?B?QQ=A?=", "=?utf-8?B?QQ=A?="},
    {"six bits of base64", "=?utf-8?B?QUFBQ?=", "=?utf-8?B?QUFBQ?="},
    {"Q with a bad escape", "=?utf-8?Q?=G1?=", "=?utf-8?Q?=G1?="},
    {"a space inside", "=?utf-8?B?QQ ==?=", "=?utf-8?B?QQ ==?="},
    {"cut short at the end", "=?utf-8?B?44GC", "=?utf-8?B?44GC"},
    {"a question mark and no equals", "=?utf-8?B?44GC?x", "=?utf-8?B?44GC?x"},
    {"a failed word after a word keeps the space", "=?UTF-8?B?44GC?= =?bad?B?QQ==?=", A_UTF8 + " =?bad?B?QQ==?="},
    {"a word longer than any mailer writes",
     "=?utf-8?Q?" + std::string(300, 'a') + "?=", "=?utf-8?Q?" + std::string(300, 'a') + "?="},
    {"more white space than is held",
     "=?UTF-8?B?44GC?=" + std::string(100, ' ') + "=?UTF-8?B?44Go?=", A_UTF8 + std::string(100, ' ') + TO_UTF8},
};

TEST(MimeDecode, DecodesEncodedWordsWhereverTheInputIsCut)
{
    for (const auto &c : CASES) {
        SCOPED_TRACE(c.name);
        // One more than the size gives the whole input in one piece, and keeps the cut above zero
        // for the empty case.
        EXPECT_EQ(Decode(c.in, c.in.size() + 1), c.out);
        EXPECT_EQ(Decode(c.in, 1), c.out);
        // The first piece ends at `cut`, so each place inside the input is the end of a first
        // piece once. Sizes 1 and the whole are done above.
        for (size_t cut = 2; cut < c.in.size(); ++cut) {
            SCOPED_TRACE(cut);
            // ASSERT rather than EXPECT: a broken case would otherwise fail again for nearly every
            // cut. It leaves the whole test, so the cases after it do not run.
            ASSERT_EQ(Decode(c.in, cut), c.out);
        }
        // Behind and before ASCII
        EXPECT_EQ(Decode("ab " + c.in + " yz", 7), "ab " + c.out + " yz");
    }
}

}  // namespace

namespace {

// The encoder's output callback: `context` is the string whose address Encode passes to
// StartMimeEncoder. It reports success each time, so a false from the encoder in these tests does
// not come from its output.
bool Append(void *context, const uint8_t *data, size_t size)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return true;
}

std::string Encode(TextEncoding encoding, const std::string &in, size_t cut)
{
    std::string out;
    MimeEncoder e;
    // The encoder gets the address of `out` here and the later calls do not name it again, so
    // `out` must stay in place until MimeEncodeEnd has returned.
    StartMimeEncoder(e, encoding, 'B', 'B', Append, &out);
    for (size_t at = 0; at < in.size(); at += cut)
        EXPECT_TRUE(
            MimeEncodeChunk(e, reinterpret_cast<const uint8_t *>(in.data()) + at, std::min(cut, in.size() - at)));
    // A run that reaches the end of the input, as in the EUC-JP case, has nothing after it to show
    // that its word is complete. The word can be closed only here.
    EXPECT_TRUE(MimeEncodeEnd(e));
    return out;
}

// 会議 and 件 in each encoding; 議 is 0x8B 0x63 in Shift_JIS, its trail ASCII.
const struct {
    const char *name;
    TextEncoding encoding;
    // Bytes in `encoding`. The encoder does not convert them: 89 EF 8B 63 in Shift_JIS becomes
    // "ie+LYw==", the base64 of those same four bytes.
    std::string in;
    // The folds come in two forms. Before an encoded word the text's space stays at the end of the
    // line, and the fold adds a line break and a space of its own. Before a plain word the break
    // goes in front of the text's own space. With 72 letters first, " abc" ends at column 76 and
    // stays, while " abcd" would end at 77 and moves.
    std::string out;
} ENCODED[] = {
    {"ASCII stays", ENCODING_UTF8, "Subject: hello\n", "Subject: hello\n"},
    {"UTF-8", ENCODING_UTF8, "S: \xE4\xBC\x9A\xE8\xAD\xB0\n", "S: =?UTF-8?B?5Lya6K2w?=\n"},
    {"Shift_JIS, a trail in ASCII", ENCODING_SHIFT_JIS, "S: \x89\xEF\x8B\x63 x\n", "S: =?SHIFT_JIS?B?ie+LYw==?= x\n"},
    {"EUC-JP", ENCODING_EUC_JP, "\xB2\xF1\xB5\xC4", "=?EUC-JP?B?svG1xA==?="},
    {"ISO-2022-JP, the word has its own escapes", ENCODING_ISO_2022_JP, "S: \x1B$B2q5D\x1B(B x",
     "S: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?= x"},
    {"runs apart by a space are one word", ENCODING_UTF8, "a \xE4\xBC\x9A \xE4\xBB\xB6 b",
     "a =?UTF-8?B?5LyaIOS7tg==?= b"},
    {"runs apart by ASCII are two", ENCODING_SHIFT_JIS, "\x89\xEF abc \x8C\x8F",
     "=?SHIFT_JIS?B?ie8=?= abc =?SHIFT_JIS?B?jI8=?="},
    {"ISO-2022-JP runs apart by a space", ENCODING_ISO_2022_JP, "\x1B$B2q\x1B(B \x1B$B7o\x1B(B",
     "=?ISO-2022-JP?B?GyRCMnEbKEIgGyRCN28bKEI=?="},
    {"ESC ( J stays the text's own", ENCODING_ISO_2022_JP, "\x1B(J\\\x1B(B", "\x1B(J\\\x1B(B"},
    {"the space after the last run stays", ENCODING_UTF8, "\xE4\xBB\xB6 \n", "=?UTF-8?B?5Lu2?= \n"},
    // An encoded word stands apart from the text: the ASCII of the text's
    // word goes in with the run.
    {"ASCII before a run, in its word", ENCODING_UTF8, "S: a\xE4\xBC\x9A\xE8\xAD\xB0\n",
     "S: =?UTF-8?B?YeS8muitsA==?=\n"},
    {"ASCII after a run, to the white space", ENCODING_UTF8,
     "S: \xE4\xBC\x9A\xE8\xAD\xB0"
     "abc def\n",
     "S: =?UTF-8?B?5Lya6K2wYWJj?= def\n"},
    {"ISO-2022-JP: ASCII after a run, after the kanji-out", ENCODING_ISO_2022_JP, "S: \x1B$B2q5D\x1B(Babc",
     "S: =?ISO-2022-JP?B?GyRCMnE1RBsoQmFiYw==?="},
    {"an ASCII word joined to the next run", ENCODING_UTF8, "S: \xE4\xBC\x9A\xE8\xAD\xB0 abc\xE4\xBB\xB6\n",
     "S: =?UTF-8?B?5Lya6K2wIGFiY+S7tg==?=\n"},
    {"an = goes in, a word could start there", ENCODING_UTF8, "S: \xE4\xBC\x9A\xE8\xAD\xB0=x\n",
     "S: =?UTF-8?B?5Lya6K2wPXg=?=\n"},
    {"white space at the very end goes in", ENCODING_UTF8, "S: \xE4\xBC\x9A\xE8\xAD\xB0 ",
     "S: =?UTF-8?B?5Lya6K2wIA==?="},
    // Folds.
    {"a word that would start past column 45 starts on the next line", ENCODING_UTF8,
     std::string(46, 'x') + " \xE4\xBC\x9A\xE8\xAD\xB0\n", std::string(46, 'x') + " \n =?UTF-8?B?5Lya6K2w?=\n"},
    {"a plain word that would pass column 76 goes to the next line", ENCODING_UTF8, std::string(72, 'x') + " abc d\n",
     std::string(72, 'x') + " abc\n d\n"},
    {"a plain word at column 77 too (nkf leaves it there)", ENCODING_UTF8, std::string(72, 'x') + " abcd\n",
     std::string(72, 'x') + "\n abcd\n"},
    {"a plain word too long for any line, whole on one of its own", ENCODING_UTF8,
     "S: " + std::string(100, 'y') + " z\n", "S:\n " + std::string(100, 'y') + "\n z\n"},
    {"a word after one too long still folds", ENCODING_UTF8, std::string(100, 'y') + " abc",
     std::string(100, 'y') + "\n abc"},
    {"no empty word late in a line (nkf writes one)", ENCODING_UTF8,
     std::string(60, 'x') + " abcdefgh \xE4\xBC\x9A abc\n",
     std::string(60, 'x') + " abcdefgh \n =?UTF-8?B?5Lya?= abc\n"},
    {"an ASCII word late in a line: a Q word of its own, as nkf writes it", ENCODING_SHIFT_JIS,
     std::string(60, 'x') + " a(b)\x89\xEF\n",
     std::string(60, 'x') + " \n =?US-ASCII?Q?a=28b=29?=\n =?SHIFT_JIS?B?ie8=?=\n"},
};

TEST(MimeEncode, WritesRunsAsWordsWhereverTheOutputIsCut)
{
    for (const auto &c : ENCODED) {
        SCOPED_TRACE(c.name);
        // With a cut of 1 each byte of a character arrives in a call of its own, as does each byte
        // of an escape sequence, so the encoder has to carry both across calls.
        for (size_t cut = 1; cut <= c.in.size() + 1; ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_EQ(Encode(c.encoding, c.in, cut), c.out);
        }
    }
}

// Long subjects in each charset: every line ends by column 76 (white
// space at its end aside), also where nkf's own cuts pass it (ISO-2022-JP
// late in a line, an ASCII word in a run), and the text reads back whole
// once unfolded (where a word goes to the next line, the space before it
// stays on this one and the fold makes one more, as nkf has it: the
// subjects have single spaces, and the text read back is taken so). Each
// is a template: K stands for あ, in the charset.
TEST(MimeEncode, LongSubjectsFoldWithinTheLineAndDecodeBack)
{
    const struct {
        TextEncoding encoding;
        std::string kana;  // あ
        // In ISO-2022-JP the bytes 24 22 are also the ASCII characters $ and ", and mean あ only
        // after a kanji-in. The other three charsets need no escapes.
        bool jis;          // the run between a kanji-in and a kanji-out
    } CHARSETS[] = {
        {ENCODING_UTF8, "\xE3\x81\x82", false},
        {ENCODING_SHIFT_JIS, "\x82\xA0", false},
        {ENCODING_EUC_JP, "\xA4\xA2", false},
        {ENCODING_ISO_2022_JP, "\x24\x22", true},
    };
    const std::string K300(300, 'K'), K20(20, 'K');
    // Every K is replaced, so a template cannot hold the letter K itself.
    const std::string SUBJECTS[] = {
        "Subject: " + K300 + " end\n",  // more than a word holds at once
        K300 + " " + K300,
        "Subject: abcdefghij " + K20 + "\n",  // nkf's ISO-2022-JP word reaches column 78
        "S: (abc)" + K20 + K20 + " x " + K20 + "\n",
        "Re: KKKKK word KKKK two words KKKKKK and some more KKK at the end KKKKKKKKK of it KK\n",
        "S: " + std::string(70, 'y') + "KKK " + K20 + "\n",  // a long ASCII word before a run
    };
    for (const auto &c : CHARSETS) {
        for (const std::string &subject : SUBJECTS) {
            // `in` is the subject in the charset under test, for the encoder. `text` is the same
            // subject in UTF-8, which is what Decode gives back.
            std::string in, text;
            bool kanji = false;
            for (char t : subject) {
                bool k = t == 'K';
                // An escape is written only where the kind of character changes, so "aKKb" becomes
                // a, ESC $ B, 24 22 24 22, ESC ( B, b, with one pair of escapes around the run.
                if (c.jis && k != kanji)
                    in += k ? "\x1B$B" : "\x1B(B";
                kanji = k;
                in += k ? c.kana : std::string(1, t);
                text += k ? "\xE3\x81\x82" : std::string(1, t);
            }
            // A template that ends in K, as the second does, leaves its last run open, since no
            // ASCII character follows to close it.
            if (c.jis && kanji)
                in += "\x1B(B";
            SCOPED_TRACE(c.encoding);
            SCOPED_TRACE(subject);
            for (size_t cut : {size_t {1}, size_t {7}, in.size()}) {
                SCOPED_TRACE(cut);
                std::string out = Encode(c.encoding, in, cut);
                std::string unfolded;
                size_t lineStart = 0;
                // Goes one step past the end, so that a last line without a line break is measured
                // too.
                for (size_t i = 0; i <= out.size(); ++i) {
                    if (i == out.size() || out[i] == '\n') {
                        // The last character of the line that is not a space. The test for zero
                        // keeps `i - 1` from wrapping round. On a line of nothing but spaces the
                        // search stops at the line break before it, and the length below comes out
                        // as 0.
                        size_t end = out.find_last_not_of(' ', i == 0 ? 0 : i - 1);
                        EXPECT_LE(end + 1 - lineStart, 76u) << out;
                        lineStart = i + 1;
                    }
                    // A line break is a fold only when a space follows it. The break that ends the
                    // subject has nothing after it and is kept.
                    bool fold = i < out.size() && out[i] == '\n' && i + 1 < out.size() && out[i + 1] == ' ';
                    // Drops the fold's line break, and a space that follows another: "x \n =?"
                    // unfolds to "x =?".
                    if (i < out.size() && !fold && !(out[i] == ' ' && !unfolded.empty() && unfolded.back() == ' '))
                        unfolded += out[i];
                }
                // Compares the meaning and not the layout, so the words may be divided anywhere. A
                // failure prints the folded output.
                EXPECT_EQ(Decode(unfolded, unfolded.size() + 1), text) << out;
            }
        }
    }
}

}  // namespace
