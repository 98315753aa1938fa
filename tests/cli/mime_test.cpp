// --mime-decode's reader of encoded words, called in the test's own
// process: each case whole, a byte at a time, and cut at every place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"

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
