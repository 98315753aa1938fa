#!/usr/bin/env python3
"""How well mojika-convert --guess names an encoding, beside nkf --guess.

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

LENGTHS = [8, 12, 16, 24, 32, 48, 64, 100, 200, 400]
ENCODINGS = [("Shift_JIS", "cp932"), ("EUC-JP", "euc_jp"), ("ISO-2022-JP", "iso2022_jp"),
             ("UTF-8", "utf-8")]


def ManualText():
    """The Japanese manual pages' text, one string, roff taken out."""
    lines = []
    for path in sorted(glob.glob("/usr/share/man/ja/*/*.gz")):
        try:
            with gzip.open(path, "rt", encoding="utf-8") as f:
                for line in f:
                    if line.startswith((".", "'")):
                        line = re.sub(r"^\.\S+\s*", "", line)  # a request's argument is text
                    line = re.sub(r"\\f[BIRP]|\\f\(..|\\\*\(..|\\\(..|\\[-&|^e]", "", line)
                    line = line.replace("\\", "")
                    if re.search(r"[\u3040-\u30ff\u4e00-\u9fff]", line):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mojika")
    parser.add_argument("--per-cell", type=int, default=200)
    parser.add_argument("--markdown", action="store_true")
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


if __name__ == "__main__":
    main()
