#!/usr/bin/env python3
"""Peak memory of mojika-convert on a large file: a measurement, not a test.

    tests/cli/peak_memory.py PATH-OF-mojika-convert [MIB]

Writes a Shift_JIS text of MIB mebibytes (64 by default) into a temporary
directory: lines of 40 to 80 bytes of hiragana, kanji, katakana, punctuation,
ASCII words and a little half-width katakana, CR LF after each, the same
bytes on every run. Its JIS form is made with the converter itself. Then
runs every mode under /usr/bin/time -v and prints the peak resident set
size against the input's size. The input is converted as it is read, so
the peak should not grow with MIB: a few MiB for 64 as for 1024.
"""
import os
import random
import re
import subprocess
import sys
import tempfile

WORDS = ["Re:", "the", "meeting", "OK", "PC", "Windows", "mail", "2026", "10:30",
         "TEL", "03-1234-5678", "Subject:", "From:", "JIS", "http://example.jp/"]


def jis_char(row, cell):
    # A JIS X 0208 row and cell as Shift_JIS bytes, by the usual arithmetic.
    s1 = (row + 0x20 + (0xE1 if row + 0x20 < 0x5F else 0x161)) // 2
    if row % 2:
        s2 = cell + 0x20 + (0x1F if cell + 0x20 < 0x60 else 0x20)
    else:
        s2 = cell + 0x20 + 0x7E
    return bytes([s1, s2])


def corpus(size):
    rnd = random.Random(20261220)
    lines = []
    total = 0
    while total < size:
        line = bytearray()
        length = rnd.randint(40, 80)
        while len(line) < length:
            pick = rnd.randrange(100)
            if pick < 45:
                line += jis_char(4, rnd.randint(1, 83))  # hiragana
            elif pick < 75:
                line += jis_char(rnd.randint(16, 47), rnd.randint(1, 94))  # level-1 kanji
            elif pick < 85:
                line += jis_char(5, rnd.randint(1, 86))  # katakana
            elif pick < 90:
                line += jis_char(1, rnd.choice([2, 3, 11, 22, 23, 60]))  # 、。！「」ー
            elif pick < 98:
                line += b" " + rnd.choice(WORDS).encode() + b" "
            else:
                line.append(0xA1 + rnd.randrange(63))  # half-width katakana
        line += b"\r\n"
        lines.append(bytes(line))
        total += len(line)
    return b"".join(lines)[:size].rstrip(bytes(range(0x80, 0x100))) + b"\r\n"


def peak_kib(command, stdin_path):
    with open(stdin_path, "rb") as stdin, open(os.devnull, "wb") as out:
        result = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=stdin, stdout=out,
                                stderr=subprocess.PIPE, check=True)
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    converter = sys.argv[1]
    size = int(sys.argv[2] if len(sys.argv) == 3 else 64) << 20
    with tempfile.TemporaryDirectory() as tmp:
        sjis = os.path.join(tmp, "sjis.txt")
        jis = os.path.join(tmp, "jis.txt")
        with open(sjis, "wb") as f:
            f.write(corpus(size))
        with open(sjis, "rb") as i, open(jis, "wb") as o:
            subprocess.run([converter, "sjis-to-jis"], stdin=i, stdout=o, check=True)
        # Texts made to be hard: one kanji run with no place to cut, the same
        # of half-width katakana, which double in length, and half-width
        # katakana and letters taking turns, which makes JIS output 4.5 times
        # as long as its input.
        run = os.path.join(tmp, "run.txt")
        kana = os.path.join(tmp, "kana.txt")
        alternating = os.path.join(tmp, "alternating.txt")
        with open(run, "wb") as f:
            f.write(b"\x8a\xbf" * (size // 2))
        with open(kana, "wb") as f:
            f.write(b"\xb1" * size)
        with open(alternating, "wb") as f:
            f.write(b"\xb1a" * (size // 2))
        runs = [
            ("sjis-to-jis FILE (one kanji run)", [converter, "sjis-to-jis", run], os.devnull, run),
            ("sjis-to-jis FILE (katakana run)", [converter, "sjis-to-jis", kana], os.devnull,
             kana),
            ("sjis-to-jis FILE (alternating)", [converter, "sjis-to-jis", alternating], os.devnull,
             alternating),
            ("sjis-to-jis FILE", [converter, "sjis-to-jis", sjis], os.devnull, sjis),
            ("sjis-to-jis < FILE", [converter, "sjis-to-jis"], sjis, sjis),
            ("sjis-to-euc FILE", [converter, "sjis-to-euc", sjis], os.devnull, sjis),
            ("jiseuc-to-sjis FILE (Shift_JIS)", [converter, "jiseuc-to-sjis", sjis], os.devnull,
             sjis),
            ("jiseuc-to-sjis FILE (JIS)", [converter, "jiseuc-to-sjis", jis], os.devnull, jis),
            ("auto FILE (Shift_JIS)", [converter, "auto", sjis], os.devnull, sjis),
            ("auto FILE (JIS)", [converter, "auto", jis], os.devnull, jis),
        ]
        for name, command, stdin_path, input_path in runs:
            kib = peak_kib(command, stdin_path)
            mib_in = os.path.getsize(input_path) / (1 << 20)
            print(f"{name:34} input {mib_in:6.1f} MiB  peak {kib / 1024:6.1f} MiB"
                  f"  ({kib * 1024 / os.path.getsize(input_path):.2f} x)")
        # Through a pipe the size is not known up front and the buffer grows.
        with open(sjis, "rb") as i:
            cat = subprocess.Popen(["cat"], stdin=i, stdout=subprocess.PIPE)
            result = subprocess.run(["/usr/bin/time", "-v", converter, "sjis-to-jis"],
                                    stdin=cat.stdout, stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, check=True)
            cat.wait()
        kib = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                            result.stderr).group(1))
        print(f"{'cat FILE | sjis-to-jis':34} input {size / (1 << 20):6.1f} MiB  peak "
              f"{kib / 1024:6.1f} MiB  ({kib * 1024 / os.path.getsize(sjis):.2f} x)")
        # The automatic mode keeps piped input until it has chosen: in a
        # temporary file past its first MiBs, so this stays flat too.
        for label, path in (("cat FILE | auto (Shift_JIS)", sjis), ("cat FILE | auto (JIS)", jis)):
            with open(path, "rb") as i:
                cat = subprocess.Popen(["cat"], stdin=i, stdout=subprocess.PIPE)
                result = subprocess.run(["/usr/bin/time", "-v", converter, "auto"],
                                        stdin=cat.stdout, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, check=True)
                cat.wait()
            kib = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                                result.stderr).group(1))
            print(f"{label:34} input {os.path.getsize(path) / (1 << 20):6.1f} MiB  peak "
                  f"{kib / 1024:6.1f} MiB  ({kib * 1024 / os.path.getsize(path):.2f} x)")


if __name__ == "__main__":
    main()
