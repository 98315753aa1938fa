#!/usr/bin/env python3
"""How well mojika-convert --guess names an encoding, beside nkf --guess and
uchardet.

    tools/guess-eval.py MOJIKA_CONVERT [--per-cell N] [--markdown]

The text is the Japanese of the manual pages that Debian installs under
/usr/share/man/ja (from man-db, passwd, dpkg, apt and the like; manpages-ja
has many more), read as UTF-8, with the roff requests and escapes taken out.
Snippets start at a random character and take whole characters until they
are as long as the length asked for in the encoding at hand (8 to 400
bytes), and hold at least one character that is not ASCII, so that each has
one right answer. Each snippet is written in Shift_JIS (code page 932),
EUC-JP, ISO-2022-JP and UTF-8 by Python's own codecs and given to both
tools on standard input. A cell of the table is the share of snippets that
the tool named right. The same seed gives the same snippets every run.

Two more tables follow. Short EUC-JP words of kanji alone (one to three
kanji out of the same text's runs of kanji), among them those whose bytes
are valid UTF-8 too, each with one right answer, EUC-JP, and some of them
again drawn with another seed as a check; the text's words of katakana in
half-width katakana (Shift_JIS), cut to two to eight kana. And text that is
no Japanese: the French and German manual pages in Latin-1, the Chinese
ones in GBK and Big5, the Korean ones in EUC-KR, and random bytes; there an
answer is right when it names no Japanese encoding (for mojika-convert,
when it is "unknown").

A developer's tool, not part of the tests: its figures are committed in
docs/guess-evaluation.md.
"""
import argparse
import glob
import gzip
import random
import re
import subprocess
import sys
import unicodedata

LENGTHS = [8, 12, 16, 24, 32, 48, 64, 100, 200, 400]
ENCODINGS = [("Shift_JIS", "cp932"), ("EUC-JP", "euc_jp"), ("ISO-2022-JP", "iso2022_jp"),
             ("UTF-8", "utf-8")]


def ManualText(language="ja", wanted=r"[\u3040-\u30ff\u4e00-\u9fff]"):
    """The manual pages' text in a language, one string, roff taken out."""
    lines = []
    for path in sorted(glob.glob("/usr/share/man/%s/*/*.gz" % language)):
        try:
            with gzip.open(path, "rt", encoding="utf-8") as f:
                for line in f:
                    if line.startswith((".", "'")):
                        line = re.sub(r"^\.\S+\s*", "", line)  # a request's argument is text
                    line = re.sub(r"\\f[BIRP]|\\f\(..|\\\*\(..|\\\(..|\\[-&|^e]", "", line)
                    line = line.replace("\\", "")
                    if re.search(wanted, line):
                        lines.append(line.strip())
        except (OSError, UnicodeDecodeError):
            continue
    return "\n".join(lines)


def Encodable(text):
    """Only the characters that every one of the four encodings can write."""
    return "".join(c for c in text
                   if all(_CanWrite(c, codec) for _, codec in ENCODINGS))


_written = {}


def _CanWrite(c, codec):
    key = (c, codec)
    if key not in _written:
        try:
            c.encode(codec)
            # Python's cp932 writes a few characters that EUC-JP reads as
            # others; keep only those that come back.
            _written[key] = c.encode(codec).decode(codec) == c
        except UnicodeError:
            _written[key] = False
    return _written[key]


def Snippet(text, start, length, codec):
    """Whole characters from start, as many as fit in length bytes."""
    end = start
    while end < len(text) and len(text[start:end + 1].encode(codec)) <= length:
        end += 1
    return text[start:end]


def Guess(command, data):
    out = subprocess.run(command, input=data, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL).stdout.decode("ascii", "replace")
    return out.split()[0] if out.split() else ""


TOOLS = ["mojika", "nkf", "uchardet"]
JAPANESE = {"ascii", "utf-8", "iso-2022-jp", "euc-jp", "shift_jis"}


def Commands(mojika):
    return {"mojika": [mojika, "--guess"], "nkf": ["nkf", "--guess"], "uchardet": ["uchardet"]}


def Cell(commands, label, snippets, right):
    """One row: the share of snippets that each tool names right."""
    counts = {tool: 0 for tool in TOOLS}
    wrong = {tool: {} for tool in TOOLS}
    for data in snippets:
        for tool in TOOLS:
            got = Guess(commands[tool], data)
            if right(tool, got):
                counts[tool] += 1
            else:
                wrong[tool][got] = wrong[tool].get(got, 0) + 1
    n = len(snippets)
    print(f"{label:40} " + "  ".join(f"{t} {100 * counts[t] / n:5.1f} %" for t in TOOLS), file=sys.stderr)
    return label, n, counts, wrong


def Wrong(w):
    return ", ".join(f"{k or '(none)'} {v}" for k, v in sorted(w.items())) or "-"


def PrintCells(title, rows):
    print()
    print(f"| {title} | snippets | mojika-convert | nkf | uchardet | mojika's wrong answers | nkf's | uchardet's |")
    print("|---|---:|---:|---:|---:|---|---|---|")
    for label, n, counts, wrong in rows:
        print(f"| {label} | {n} | " + " | ".join(f"{100 * counts[t] / n:.1f} %" for t in TOOLS) + " | " +
              " | ".join(Wrong(wrong[t]) for t in TOOLS) + " |")


def KanjiWords(text, rng, kanji, count, utf8_too):
    """EUC-JP words of so many kanji out of the text's runs; with utf8_too
    only those whose bytes are valid UTF-8 as well."""
    runs = [r for r in re.findall(r"[\u4e00-\u9fff]+", text) if len(r) >= kanji]
    words = []
    for _ in range(200000):
        if len(words) == count:
            break
        run = rng.choice(runs)
        start = rng.randrange(len(run) - kanji + 1)
        data = run[start:start + kanji].encode("euc_jp")
        if utf8_too:
            try:
                data.decode("utf-8")
            except UnicodeDecodeError:
                continue
        words.append(data)
    return words


def HalfWidthWords(text):
    """The text's words of katakana in half-width katakana (ﾃﾞｨﾚｸﾄﾘ), a
    voiced kana as the kana and its mark."""
    half = {unicodedata.normalize("NFKC", chr(c)): chr(c) for c in range(0xFF66, 0xFF9E)}
    marks = {"\u3099": "\uff9e", "\u309a": "\uff9f"}
    words = []
    for run in re.findall(r"[\u30a1-\u30fc]{2,}", text):
        word = ""
        for c in run:
            d = unicodedata.normalize("NFD", c)
            if c in half:
                word += half[c]
            elif len(d) == 2 and d[0] in half and d[1] in marks:
                word += half[d[0]] + marks[d[1]]
            else:
                break
        else:
            words.append(word)
    return words


def Foreign(text, rng, codec, length, count):
    """Snippets of a text in another language's encoding, each with a byte
    beyond ASCII."""
    text = "".join(c for c in text if c.encode(codec, "ignore").decode(codec, "ignore") == c)
    snippets = []
    while len(snippets) < count:
        s = Snippet(text, rng.randrange(len(text) - 1), length, codec)
        data = s.encode(codec)
        if len(data) >= length - 3 and any(b >= 0x80 for b in data):
            snippets.append(data)
    return snippets


def MoreCells(mojika, japanese, per_cell, markdown):
    commands = Commands(mojika)
    rng = random.Random(17)
    words = []
    for kanji in (1, 2, 3):
        words.append(Cell(commands, f"EUC-JP, {kanji} kanji", KanjiWords(japanese, rng, kanji, per_cell, False),
                          lambda tool, got: got.lower() == "euc-jp"))
    for kanji in (1, 2, 3):
        words.append(Cell(commands, f"EUC-JP, {kanji} kanji, valid UTF-8 too",
                          KanjiWords(japanese, rng, kanji, per_cell, True),
                          lambda tool, got: got.lower() == "euc-jp"))
    # The same words drawn with another seed, which the guess was not tuned
    # on; and words of half-width katakana, whose Shift_JIS bytes of an even
    # length are EUC-JP kanji too.
    check = random.Random(29)
    for kanji, utf8_too in ((1, True), (3, False), (3, True)):
        words.append(Cell(commands, f"EUC-JP, {kanji} kanji{', valid UTF-8 too' if utf8_too else ''}, check seed",
                          KanjiWords(japanese, check, kanji, per_cell, utf8_too),
                          lambda tool, got: got.lower() == "euc-jp"))
    katakana = HalfWidthWords(japanese)
    for length in (2, 4, 6, 8):
        pool = [w for w in katakana if len(w) >= length]
        words.append(Cell(commands, f"Shift_JIS, {length} half-width katakana",
                          [check.choice(pool)[:length].encode("cp932") for _ in range(per_cell)],
                          lambda tool, got: got.lower() == "shift_jis"))
    foreign = []
    no_japanese = lambda tool, got: got == "unknown" if tool == "mojika" else got.lower() not in JAPANESE
    sources = [("Latin-1", "latin-1", ManualText("fr", r"[\u00c0-\u00ff]") + ManualText("de", r"[\u00c0-\u00ff]")),
               ("GBK", "gbk", ManualText("zh_CN", r"[\u4e00-\u9fff]")),
               ("Big5", "big5", ManualText("zh_TW", r"[\u4e00-\u9fff]")),
               ("EUC-KR", "euc_kr", ManualText("ko", r"[\uac00-\ud7a3]"))]
    for name, codec, text in sources:
        if len(text) < 2000:
            print(f"guess-eval: too little {name} text under /usr/share/man", file=sys.stderr)
            continue
        for length in (16, 64, 400):
            foreign.append(Cell(commands, f"{name}, {length} bytes", Foreign(text, rng, codec, length, per_cell),
                                no_japanese))
    for length in (16, 64, 400):
        foreign.append(Cell(commands, f"random bytes, {length}",
                            [bytes(rng.randrange(256) for _ in range(length)) for _ in range(per_cell)],
                            no_japanese))
    if markdown:
        PrintCells("EUC-JP words of kanji alone", words)
        PrintCells("no Japanese", foreign)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mojika")
    parser.add_argument("--per-cell", type=int, default=200)
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--prose-only", action="store_true")
    args = parser.parse_args()

    text = Encodable(ManualText())
    if len(text) < 10000:
        sys.exit("guess-eval: too little Japanese text under /usr/share/man/ja; "
                 "apt-get install manpages-ja")
    rng = random.Random(13)
    rows = []
    for name, codec in ENCODINGS:
        for length in LENGTHS:
            right = {"mojika": 0, "nkf": 0}
            wrong = {"mojika": {}, "nkf": {}}
            n = 0
            while n < args.per_cell:
                s = Snippet(text, rng.randrange(len(text) - 1), length, codec)
                data = s.encode(codec)
                if all(ord(c) < 0x80 for c in s) or len(data) < length - 3:
                    continue
                n += 1
                for tool, command in (("mojika", [args.mojika, "--guess"]),
                                      ("nkf", ["nkf", "--guess"])):
                    got = Guess(command, data)
                    if got == name:
                        right[tool] += 1
                    else:
                        wrong[tool][got] = wrong[tool].get(got, 0) + 1
            rows.append((name, length, n, right, wrong))
            print(f"{name:12} {length:4} bytes: mojika {100 * right['mojika'] / n:5.1f} %  "
                  f"nkf {100 * right['nkf'] / n:5.1f} %", file=sys.stderr)

    if args.markdown:
        print("| encoding | bytes | snippets | mojika-convert | nkf | mojika's wrong answers | nkf's wrong answers |")
        print("|---|---:|---:|---:|---:|---|---|")
        for name, length, n, right, wrong in rows:
            def Wrong(w):
                return ", ".join(f"{k or '(none)'} {v}" for k, v in sorted(w.items())) or "-"
            print(f"| {name} | {length} | {n} | {100 * right['mojika'] / n:.1f} % "
                  f"| {100 * right['nkf'] / n:.1f} % | {Wrong(wrong['mojika'])} "
                  f"| {Wrong(wrong['nkf'])} |")
    worse = [(name, length) for name, length, n, right, _ in rows
             if right["mojika"] < right["nkf"]]
    missed = [(name, length) for name, length, n, right, _ in rows
              if length >= 100 and right["mojika"] < n]
    print(f"worse than nkf: {worse or 'nowhere'}; wrong at 100 bytes or more: {missed or 'never'}",
          file=sys.stderr)
    if not args.prose_only:
        MoreCells(args.mojika, text, args.per_cell, args.markdown)


if __name__ == "__main__":
    main()
