#!/usr/bin/env python3
"""mojika-convert's nkf options beside nkf itself, byte for byte.

Every option of the README's nkf table runs on the same Japanese text in
every input encoding, through nkf and through mojika-convert, and the two
outputs must be the same bytes. The text holds none of the characters whose
mapping the README says differs; those are checked apart, each with the
bytes both sides are meant to give, so that a change on either side shows.

    nkf_differential.py MOJIKA_CONVERT [NKF]
"""
import os
import re
import subprocess
import sys
import tempfile

CONVERTER = sys.argv[1]
NKF = sys.argv[2] if len(sys.argv) > 2 else "nkf"

# Kana, kanji of both levels, full-width forms and punctuation, ASCII, and
# every kind of line end, the last line without one.
TEXT = ("Re: 会議の件について\r\n"
        "明日の打ち合わせは、第二会議室で行います。\n"
        "よろしくお願いします。「テスト」・ＡＢＣ１２３ 鶯 蓮\r"
        "最後の行")

ENCODINGS = {
    # nkf's input option, Python's codec
    "-S": "cp932",
    "-E": "euc_jp",
    "-J": "iso2022_jp",
    "-W": "utf-8",
    "-W16": "utf-16-be",
}

OUTPUTS = ["-j", "-s", "-e", "-w", "-w80", "-w8", "-w16", "-w16B", "-w16B0", "-w16L", "-w16L0"]
LINE_ENDS = ["-Lu", "-Lw", "-Lm"]


def run(program, args, data):
    return subprocess.run([program] + args, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=60)


failures = []


def same(what, args, data, nkf_args=None):
    ours = run(CONVERTER, args, data)
    theirs = run(NKF, nkf_args if nkf_args is not None else args, data)
    if ours.returncode != 0 or ours.stdout != theirs.stdout:
        failures.append("%s: mojika-convert %s gave %r (status %d, %r), nkf %r" %
                        (what, " ".join(args), ours.stdout[:80], ours.returncode, ours.stderr[:200],
                         theirs.stdout[:80]))


# Each output option from each input encoding, told (-S...) and guessed;
# each line-end option beside each output option.
for given, codec in ENCODINGS.items():
    data = TEXT.encode(codec)
    for out in OUTPUTS:
        same(codec, [given, out], data)
        if given != "-W16":  # nkf guesses UTF-16 only by its mark
            same(codec + " guessed", [out], data)
        for eol in LINE_ENDS:
            same(codec, [given, out, eol], data)
    # Joined as nkf joins them.
    same(codec + " joined", [given + "s" + "Lw"], data)
    # An input option alone writes UTF-8.
    same(codec + " alone", [given], data)

# -g prints the same name (nkf has no name for UTF-16 with a byte-order
# mark but UTF-16, where --guess says which order).
for codec, name in [("cp932", b"Shift_JIS\n"), ("euc_jp", b"EUC-JP\n"), ("iso2022_jp", b"ISO-2022-JP\n"),
                    ("utf-8", b"UTF-8\n"), ("ascii", b"ASCII\n")]:
    data = TEXT.encode(codec) if codec != "ascii" else b"plain text\n"
    same("-g " + codec, ["-g"], data)
    if run(CONVERTER, ["-g"], data).stdout != name:
        failures.append("-g %s: not %r" % (codec, name))

# U+2014 EM DASH goes where U+2015 does, at 0x815C, as nkf writes it.
same("an em dash to Shift_JIS", ["-W", "-s"], "\u2014".encode())

# The documented differences: each input, the options, what mojika-convert
# writes and what nkf writes.
DIFFERENCES = [
    # 〜 (Shift_JIS 0x81 0x60) is U+FF5E as Windows reads it; nkf reads U+301C.
    ("the wave dash to UTF-8", ["-S", "-w"], b"\x81\x60", b"\xef\xbd\x9e", b"\xe3\x80\x9c"),
    ("the other five to UTF-8", ["-S", "-w"], b"\x81\x61\x81\x7c\x81\x91\x81\x92\x81\xca",
     "\u2225\uff0d\uffe0\uffe1\uffe2".encode(), "\u2016\u2212\u00a2\u00a3\u00ac".encode()),
    ("the wave dash from EUC-JP, as nkf", ["-E", "-w"], b"\xa1\xc1", b"\xe3\x80\x9c", b"\xe3\x80\x9c"),
    ("half-width katakana from UTF-8 to EUC-JP", ["-W", "-e"], b"\xef\xbe\x83", b"\x8e\xc3", b"\xa5\xc6"),
    # Half-width katakana stay half-width towards UTF-8 and Shift_JIS; nkf
    # makes them full-width unless told -x.
    ("half-width katakana to UTF-8", ["-S", "-w"], b"\xb6\xc5", b"\xef\xbd\xb6\xef\xbe\x85",
     b"\xe3\x82\xab\xe3\x83\x8a"),
    # -g: nkf names UTF-16 with a mark UTF-16; --guess says which order.
    ("the guess of UTF-16", ["-g"], b"\xff\xfea\x00", b"UTF-16LE\n", b"UTF-16\n"),
    # -m: nkf leaves Q words of Shift_JIS and EUC-JP as they were; they are
    # decoded as the other charsets' are.
    ("-m, a Q word of Shift_JIS", ["-m", "-w"], b"=?shift_jis?q?=82=A0?=\n", b"\xe3\x81\x82\n",
     b"=?shift_jis?q?=82=A0?=\n"),
    ("-m, a Q word of EUC-JP", ["-m", "-w"], b"=?euc-jp?q?=A4=A2?=\n", b"\xe3\x81\x82\n",
     b"=?euc-jp?q?=A4=A2?=\n"),
]
for what, args, data, ours, theirs in DIFFERENCES:
    got = run(CONVERTER, args, data).stdout
    nkf = run(NKF, args, data).stdout
    if got != ours or nkf != theirs:
        failures.append("%s: mojika-convert gave %r (not %r), nkf %r (not %r)" % (what, got, ours, nkf, theirs))

# -m: mail headers of encoded words, B and Q, in each charset nkf decodes,
# cut into words as mailers cut them and folded over lines; decoded, then
# written in each output encoding.
def words(text, charset, codec, encoding, per_word):
    import base64
    out = []
    for i in range(0, len(text), per_word):
        raw = text[i:i + per_word].encode(codec)
        if encoding == "B":
            body = base64.b64encode(raw).decode()
        else:
            body = "".join(chr(b) if 0x21 <= b < 0x7F and b not in b"=?_" else "=%02X" % b for b in raw)
        out.append("=?%s?%s?%s?=" % (charset, encoding, body))
    return out


SUBJECT = "会議の件について：明日は第二会議室です"
HEADERS = []
for charset, codec, encodings in [("ISO-2022-JP", "iso2022_jp", "BbQ"), ("iso-2022-jp", "iso2022_jp", "B"),
                                  ("UTF-8", "utf-8", "BQq"), ("utf-8", "utf-8", "b"),
                                  ("Shift_JIS", "cp932", "B"), ("EUC-JP", "euc_jp", "B")]:
    for encoding in encodings:
        w = words(SUBJECT, charset, codec, encoding.upper(), 5)
        HEADERS.append(("From: a@example.jp\r\nSubject: " + w[0] + "\r\n " + " ".join(w[1:]) + "\r\n"
                        "To: b@example.jp\r\n").encode())
        HEADERS.append(("Subject: Re: " + w[0] + " and " + w[1] + "\n").encode())
for header in HEADERS:
    for out in ["-w", "-s", "-e", "-j"]:
        same("-m " + header[:40].decode(), ["-m", out], header)
        same("-m " + header[:40].decode() + " -Lu", ["-m" + out[1:], "-Lu"], header)

# --fb-skip and --fb-html: characters without a form (€, 😀, and in
# Shift_JIS and ISO-2022-JP é) beside kanji and ASCII.
NO_FORM = "会議€は😀ですx\n".encode()
for out in ["-s", "-e", "-j"]:
    for fallback in ["--fb-skip", "--fb-html"]:
        same("no form " + fallback, ["-W", out, fallback], NO_FORM)
        if out != "-e":  # EUC-JP has é in JIS X 0212; nkf writes it as it has none
            same("é " + fallback, ["-W", out, fallback], "café 会\n".encode())

# -M: headers whose runs beyond ASCII fit on their line are the same bytes
# as nkf's in each output.
for header in ["Subject: 会議の件について\n", "Subject: Re: 会議 abc 件\n", "To: a 会議 件 b\nFrom: x\n", "plain\n",
               "S: a会議 会議abc def\n", "S: 会議=x\n"]:
    for out in ["-j", "-s", "-e", "-w"]:
        same("-M " + header[:20], ["-W", out, "-M"], header.encode())

# -M on subjects too long for a line: Japanese alone, ASCII words and
# Japanese, long ASCII runs around Japanese. The words are cut and the
# plain text folded where nkf does it, byte for byte, but for two things
# nkf gets wrong (the README's nkf table): a word that would start late in
# a line comes after an empty encoded word of its own line in nkf's, which
# is left out here; and where nkf's lines pass column 76 (ISO-2022-JP words
# cut late, a plain word reaching column 77), here no line does, and the
# text reads back (through nkf -m, unfolded) the same.
J = TEXT.split("\n")[1]
LONG_SUBJECTS = [
    "Subject: " + J + J + "\n",
    "S: " + J + J + J + "\n",
    "Subject: Re: [mojika 123] 会議の件について the quick brown fox 明日の打ち合わせ and 第二会議室で行います jumps\n",
    "Subject: 会議 abc 件 def 明日 ghi 打ち合わせ jkl 第二会議室 mno よろしくお願いします pqr 最後の行 stu vwx\n",
    "Subject: 会議abc 件について明日def の打ち合わせ ghi第二会議室 よろしく\n",
    "Subject: abcdefghij " + J + "\n",
    "Subject: the quick brown fox jumps over the lazy dog and runs away 会議の件について\n",
    "Subject: 会議の件について the quick brown fox jumps over the lazy dog and runs away again and again\n",
    "Subject: " + "x" * 40 + " 会議の件について明日の打ち合わせは\n",
    "Subject: " + "x" * 50 + " 会議の件について明日の打ち合わせは\n",
    "Subject: " + J + " plain text after the words, long enough to fold more than once at its spaces\n",
]
EMPTY_WORD = re.compile(rb"\n =\?[-A-Z0-9_]+\?[BQ]\?\?=(?=\n)")


def Unfolded(header):
    return re.sub(rb" +", b" ", re.sub(rb"\n(?=[ \t])", b"", header))


for subject in LONG_SUBJECTS:
    for out in ["-j", "-s", "-e", "-w"]:
        ours = run(CONVERTER, ["-W", out, "-M"], subject.encode()).stdout
        theirs = EMPTY_WORD.sub(b"", run(NKF, ["-W", out, "-M"], subject.encode()).stdout)
        if all(len(line) <= 76 for line in theirs.split(b"\n")):
            if ours != theirs:
                failures.append("-M %s of %r: %r, nkf %r" % (out, subject[:30], ours, theirs))
            continue
        back, nkf_back = (Unfolded(run(NKF, ["-m", "-w"], header).stdout) for header in (ours, theirs))
        if back != nkf_back or any(len(line.rstrip()) > 76 for line in ours.split(b"\n")):
            failures.append("-M %s of %r, where nkf passes column 76: %r, read back by nkf -m as %r" %
                            (out, subject[:30], ours, back))

# -O and --overwrite, on files.
with tempfile.TemporaryDirectory() as work:
    source = os.path.join(work, "in.txt")
    data = TEXT.encode("cp932")
    for program in (CONVERTER, NKF):
        with open(source, "wb") as f:
            f.write(data)
        target = os.path.join(work, "out-" + os.path.basename(program))
        subprocess.run([program, "-O", "-e", source, target], check=True, timeout=60)
        subprocess.run([program, "--overwrite", "-w", source], check=True, timeout=60)
    outs = [open(os.path.join(work, "out-" + os.path.basename(p)), "rb").read() for p in (CONVERTER, NKF)]
    if outs[0] != outs[1] or outs[0] != TEXT.encode("euc_jp"):
        failures.append("-O -e: %r against nkf's %r" % (outs[0][:60], outs[1][:60]))
    # The last --overwrite was nkf's; run ours again on a fresh copy.
    with open(source, "wb") as f:
        f.write(data)
    subprocess.run([CONVERTER, "--overwrite", "-w", source], check=True, timeout=60)
    if open(source, "rb").read() != TEXT.encode("utf-8"):
        failures.append("--overwrite -w did not leave UTF-8")

for f in failures:
    print(f)
print("%d differences from nkf" % len(failures))
sys.exit(1 if failures else 0)
