// --mime-decode's reader of encoded words, called in the test's own
// process: each case whole, a byte at a time, and cut at every place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mime.h"

namespace {

std::string Decode(const std::string &in, size_t cut)
{
    MimeDecoder d;
    StartMimeDecoder(d);
    std::string out;
    size_t at = 0;
    while (at < in.size()) {
        size_t n = std::min(cut, in.size() - at);
        std::vector<uint8_t> room(MimeDecodeRoom(n));
        size_t made = MimeDecodeChunk(d, reinterpret_cast<const uint8_t *>(in.data()) + at, n, room.data());
        EXPECT_LE(made, room.size());
        out.append(reinterpret_cast<const char *>(room.data()), made);
        at += n;
    }
    std::vector<uint8_t> room(MimeDecodeRoom(0));
    size_t made = MimeDecodeEnd(d, room.data());
    EXPECT_LE(made, room.size());
    out.append(reinterpret_cast<const char *>(room.data()), made);
    return out;
}

// "あ" and "と" in the charsets the words name.
const std::string A_UTF8 = "\xE3\x81\x82";
const std::string TO_UTF8 = "\xE3\x81\xA8";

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
        EXPECT_EQ(Decode(c.in, c.in.size() + 1), c.out);
        EXPECT_EQ(Decode(c.in, 1), c.out);
        for (size_t cut = 2; cut < c.in.size(); ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_EQ(Decode(c.in, cut), c.out);
        }
        // Behind and before ASCII
        EXPECT_EQ(Decode("ab " + c.in + " yz", 7), "ab " + c.out + " yz");
    }
}

}  // namespace

namespace {

bool Append(void *context, const uint8_t *data, size_t size)
{
    static_cast<std::string *>(context)->append(reinterpret_cast<const char *>(data), size);
    return true;
}

std::string Encode(TextEncoding encoding, const std::string &in, size_t cut)
{
    std::string out;
    MimeEncoder e;
    StartMimeEncoder(e, encoding, 'B', 'B', Append, &out);
    for (size_t at = 0; at < in.size(); at += cut)
        EXPECT_TRUE(
            MimeEncodeChunk(e, reinterpret_cast<const uint8_t *>(in.data()) + at, std::min(cut, in.size() - at)));
    EXPECT_TRUE(MimeEncodeEnd(e));
    return out;
}

// 会議 and 件 in each encoding; 議 is 0x8B 0x63 in Shift_JIS, its trail ASCII.
const struct {
    const char *name;
    TextEncoding encoding;
    std::string in;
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
};

TEST(MimeEncode, WritesRunsAsWordsWhereverTheOutputIsCut)
{
    for (const auto &c : ENCODED) {
        SCOPED_TRACE(c.name);
        for (size_t cut = 1; cut <= c.in.size() + 1; ++cut) {
            SCOPED_TRACE(cut);
            ASSERT_EQ(Encode(c.encoding, c.in, cut), c.out);
        }
    }
}

// A long run is cut into words at characters, each word ending by column
// 76 (the text after it is the text's own, never folded), and reads back
// whole.
TEST(MimeEncode, LongRunsFoldWithinTheLineAndDecodeBack)
{
    std::string kana;
    for (int i = 0; i < 300; ++i)
        kana += "\xE3\x81\x82";  // あ, 900 bytes: more than a run holds at once
    for (const std::string &in : {"Subject: " + kana + " end\n", kana + " " + kana}) {
        for (size_t cut : {size_t {1}, size_t {7}, in.size()}) {
            SCOPED_TRACE(cut);
            std::string out = Encode(ENCODING_UTF8, in, cut);
            size_t lineStart = 0;
            for (size_t i = 0; i + 1 < out.size(); ++i) {
                if (out[i] == '\n')
                    lineStart = i + 1;
                if (out[i] == '?' && out[i + 1] == '=') {
                    EXPECT_LE(i + 2 - lineStart, 76u) << out;
                }
            }
            EXPECT_EQ(Decode(out, out.size() + 1), in);
        }
    }
}

}  // namespace
