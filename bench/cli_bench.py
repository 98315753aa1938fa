#!/usr/bin/env python3
"""Whole-process comparison of mojika-convert with iconv, nkf and cat.

    bench/cli_bench.py BUILD [--rounds N] [--other-rounds N] [--skip-callgrind] [--skip-big]
                       [--sparse-gib N]

BUILD is a build folder holding cli/mojika-convert and bench/mojika-count
(scripts/bench-cli makes one). Three parts, each printed as a table:

1. Wall time on a 64 MiB Japanese text (Shift_JIS, and the same in JIS,
   EUC-JP and UTF-8), each mode and each direction to and from UTF-8 beside
   iconv and nkf doing the same conversion and cat moving the file. Every
   command reads the file as its standard input and writes into a pipe that
   one small reader (mojika-count drain) empties, so none of them can skip
   the copy and all of them meet the same reader. A busy machine moves every
   time, so mojika-convert and cat run in many rounds, side by side in an
   order shuffled each round, and "x cat" is the median of the rounds'
   ratios (the spread is the middle half of them); iconv and nkf, ten times
   slower and only compared, run in fewer rounds.
2. Instructions per input byte of each converter under callgrind, on 4 MiB
   corpora: one conversion less a run that only builds the corpus. Unlike
   wall time this does not move on a busy machine.
3. Peak resident memory of each mode on 64 MiB and 1 GiB inputs.
4. Wall time of every route on a sparse file of NUL bytes (3 GiB unless
   --sparse-gib says otherwise), beside the UTF-8 route that only checks and
   copies: a NUL run must cost about what ASCII costs, within 2x of it.
"""
import argparse
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def drain_time(command, stdin_path, drain):
    """Seconds from start to exit of command, its output read by drain."""
    with open(stdin_path, "rb") as stdin:
        start = time.perf_counter()
        proc = subprocess.Popen(command, stdin=stdin, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        reader = subprocess.Popen(drain, stdin=proc.stdout)
        proc.stdout.close()
        proc.wait()
        reader.wait()
        elapsed = time.perf_counter() - start
    # iconv -c exits with 1 when it skipped something; the others must not fail.
    if proc.returncode != 0 and os.path.basename(command[0]) != "iconv":
        raise RuntimeError(f"{' '.join(command)} exited with status {proc.returncode}")
    if reader.returncode != 0:
        raise RuntimeError("the reader of the pipe failed")
    return elapsed


def wall_times(build, tmp, rounds, other_rounds):
    mojika = os.path.join(build, "cli", "mojika-convert")
    files = {name: os.path.join(tmp, name + ".txt") for name in ("sjis", "jis", "euc", "utf8")}
    # (label, input, mojika's arguments, iconv's, nkf's)
    cases = [
        ("sjis-to-jis", "sjis", ["sjis-to-jis"], ["-c", "-f", "SHIFT_JIS", "-t", "ISO-2022-JP"],
         ["-S", "-j"]),
        ("sjis-to-euc", "sjis", ["sjis-to-euc"], ["-c", "-f", "SHIFT_JIS", "-t", "EUC-JP"],
         ["-S", "-e"]),
        ("jiseuc-to-sjis (JIS)", "jis", ["jiseuc-to-sjis"],
         ["-c", "-f", "ISO-2022-JP", "-t", "SHIFT_JIS"], ["-J", "-s"]),
        ("jiseuc-to-sjis (EUC-JP)", "euc", ["jiseuc-to-sjis"],
         ["-c", "-f", "EUC-JP", "-t", "SHIFT_JIS"], ["-E", "-s"]),
        ("auto (Shift_JIS)", "sjis", ["auto"], ["-c", "-f", "SHIFT_JIS", "-t", "ISO-2022-JP"],
         ["-S", "-j"]),
        ("auto (JIS)", "jis", ["auto"], ["-c", "-f", "ISO-2022-JP", "-t", "SHIFT_JIS"],
         ["-J", "-s"]),
        ("Shift_JIS to UTF-8", "sjis", ["--from=sjis", "--to=utf-8"],
         ["-c", "-f", "CP932", "-t", "UTF-8"], ["-S", "-w"]),
        ("UTF-8 to Shift_JIS", "utf8", ["--from=utf-8", "--to=sjis"],
         ["-c", "-f", "UTF-8", "-t", "CP932"], ["-W", "-s"]),
        ("EUC-JP to UTF-8", "euc", ["--from=euc-jp", "--to=utf-8"],
         ["-c", "-f", "EUC-JP", "-t", "UTF-8"], ["-E", "-w"]),
        ("UTF-8 to EUC-JP", "utf8", ["--from=utf-8", "--to=euc-jp"],
         ["-c", "-f", "UTF-8", "-t", "EUC-JP"], ["-W", "-e"]),
        ("ISO-2022-JP to UTF-8", "jis", ["--from=jis", "--to=utf-8"],
         ["-c", "-f", "ISO-2022-JP", "-t", "UTF-8"], ["-J", "-w"]),
        ("UTF-8 to ISO-2022-JP", "utf8", ["--from=utf-8", "--to=jis"],
         ["-c", "-f", "UTF-8", "-t", "ISO-2022-JP"], ["-W", "-j"]),
        ("guessed to UTF-8", "sjis", ["--to=utf-8"], ["-c", "-f", "CP932", "-t", "UTF-8"],
         ["-w"]),
    ]
    have_nkf = shutil.which("nkf") is not None
    drain = [os.path.join(build, "bench", "mojika-count"), "drain"]
    order = random.Random(13)
    print(f"Wall time, 64 MiB inputs on standard input: medians of {rounds} shuffled rounds"
          f" (iconv, nkf: {other_rounds})")
    print(f"{'mode':26} {'input':>6} {'mojika':>8} {'cat':>8} {'iconv':>8} {'nkf':>8}"
          f" {'x cat':>7} {'spread':>11} {'iconv/m':>8} {'nkf/m':>7} {'MB/s':>7}")
    for label, name, margs, iargs, nargs in cases:
        path = files[name]
        commands = {
            "mojika": [mojika] + margs,
            "cat": ["cat"],
            "iconv": ["iconv"] + iargs,
        }
        if have_nkf:
            commands["nkf"] = ["nkf"] + nargs
        times = {tool: [] for tool in commands}
        for turn in range(rounds):
            tools = ["mojika", "cat"] + ([t for t in commands if t not in ("mojika", "cat")]
                                         if turn < other_rounds else [])
            order.shuffle(tools)
            for tool in tools:
                times[tool].append(drain_time(commands[tool], path, drain))
        med = {tool: statistics.median(t) for tool, t in times.items()}
        ratios = sorted(m / c for m, c in zip(times["mojika"], times["cat"]))
        quarter = len(ratios) // 4
        spread = f"{ratios[quarter]:.2f}-{ratios[-1 - quarter]:.2f}"
        size = os.path.getsize(path)
        nkf = med.get("nkf")
        print(f"{label:26} {size / (1 << 20):5.0f}M {med['mojika'] * 1000:7.0f}ms"
              f" {med['cat'] * 1000:6.0f}ms {med['iconv'] * 1000:6.0f}ms"
              f" {(nkf or 0) * 1000:6.0f}ms {statistics.median(ratios):7.2f} {spread:>11}"
              f" {med['iconv'] / med['mojika']:8.1f} {(nkf or 0) / med['mojika']:7.1f}"
              f" {size / med['mojika'] / 1e6:7.0f}")


def instructions(build):
    count = os.path.join(build, "bench", "mojika-count")
    cases = [
        ("SjisToEuc", "japanese-sjis"), ("SjisToEuc", "ascii"), ("SjisToEuc", "alternating"),
        ("SjisToJis", "japanese-sjis"), ("SjisToJis", "ascii"), ("SjisToJis", "alternating"),
        ("JisEucToSjis", "japanese-jis"), ("JisEucToSjis", "japanese-euc"),
        ("JisEucToSjis", "ascii"), ("LacksJisKanjiIn", "japanese-jis"),
    ]

    def collected(kind, converter, corpus, path=None):
        extra = [path] if path is not None else []
        result = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                                 count, kind, converter, corpus] + extra,
                                capture_output=True, text=True, check=True)
        ir = int(re.search(r"Collected : (\d+)", result.stderr).group(1))
        size = int(result.stdout.split()[0])
        return ir, size

    # Valgrind does not run AVX-512, and the converters see that: what it
    # counts is the AVX2 path and the plain path, which processors without
    # AVX2 run.
    print("\nInstructions per input byte (callgrind, 4 MiB corpora)")
    print(f"{'converter':16} {'corpus':14} {'bytes':>9} {'avx2':>8} {'no blocks':>10}")
    for converter, corpus in cases:
        base, size = collected("baseline", converter, corpus)
        per_path = [(collected("convert", converter, corpus, path)[0] - base) / size for path in ("avx2", "plain")]
        print(f"{converter:16} {corpus:14} {size:9} {per_path[0]:8.2f} {per_path[1]:10.2f}")


def peak_kib(command):
    result = subprocess.run(["/usr/bin/time", "-v"] + command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
    return int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))


def peak_memory(build, tmp, big):
    mojika = os.path.join(build, "cli", "mojika-convert")
    sizes = [("64 MiB", "")]
    if big:
        # 1 GiB: the 64 MiB files sixteen times over (each ends outside a
        # kanji run, so the JIS one stays JIS).
        for name in ("sjis", "jis", "euc", "utf8"):
            with open(os.path.join(tmp, name + ".txt"), "rb") as f:
                data = f.read()
            with open(os.path.join(tmp, name + "-big.txt"), "wb") as f:
                for _ in range(16):
                    f.write(data)
        sizes.append(("1 GiB", "-big"))
    modes = [("sjis-to-jis", "sjis"), ("sjis-to-euc", "sjis"), ("jiseuc-to-sjis", "jis"),
             ("jiseuc-to-sjis", "euc"), ("auto", "sjis"), ("auto", "jis"),
             ("--from=sjis --to=utf-8", "sjis"), ("--from=utf-8 --to=sjis", "utf8"),
             ("--to=utf-8", "euc")]
    print("\nPeak resident memory of mojika-convert (MiB)")
    print(f"{'mode':26} " + " ".join(f"{label:>12}" for label, _ in sizes)
          + f" {'auto, pipe':>12}")
    for mode, name in modes:
        row = []
        for _, suffix in sizes:
            row.append(peak_kib([mojika] + mode.split() + [os.path.join(tmp, name + suffix + ".txt")]))
        # The automatic mode from a pipe keeps its input until it chooses.
        piped = ""
        if mode == "auto":
            path = os.path.join(tmp, name + sizes[-1][1] + ".txt")
            result = subprocess.run(["sh", "-c", f"cat '{path}' | /usr/bin/time -v '{mojika}' auto"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, check=True)
            kib = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)",
                                result.stderr).group(1))
            piped = f"{kib / 1024:12.1f}"
        print(f"{mode + ' (' + name + ')':26} " + " ".join(f"{kib / 1024:12.1f}" for kib in row)
              + " " + piped)


def sparse_times(build, tmp, gib):
    mojika = os.path.join(build, "cli", "mojika-convert")
    drain = [os.path.join(build, "bench", "mojika-count"), "drain"]
    path = os.path.join(tmp, "sparse")
    with open(path, "wb") as f:
        f.truncate(gib << 30)
    routes = ["--from=utf-8 --to=utf-8", "sjis-to-jis", "sjis-to-euc", "jiseuc-to-sjis", "auto",
              "--from=sjis --to=euc-jp", "--from=sjis --to=jis", "--from=euc-jp --to=sjis",
              "--from=jis --to=sjis", "--from=sjis --to=euc-jp --strict", "--from=sjis --to=utf-8",
              "--from=utf-8 --to=sjis", "--from=euc-jp --to=jis", "--to=utf-8"]
    print(f"\nWall time on a {gib} GiB sparse file of NUL bytes on standard input:"
          " medians of 3 rounds")
    print(f"{'route':36} {'time':>8} {'x utf-8':>8} {'MB/s':>7}")
    base = None
    for route in routes:
        median = statistics.median(drain_time([mojika] + route.split(), path, drain)
                                   for _ in range(3))
        base = base or median
        print(f"{route:36} {median * 1000:6.0f}ms {median / base:8.2f}"
              f" {(gib << 30) / median / 1e6:7.0f}")
    os.remove(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=31)
    parser.add_argument("--other-rounds", type=int, default=5)
    parser.add_argument("--skip-callgrind", action="store_true")
    parser.add_argument("--skip-big", action="store_true")
    parser.add_argument("--sparse-gib", type=int, default=3)
    args = parser.parse_args()
    count = os.path.join(args.build, "bench", "mojika-count")
    with tempfile.TemporaryDirectory() as tmp:
        for name, corpus in (("sjis", "japanese-sjis"), ("jis", "japanese-jis"),
                             ("euc", "japanese-euc"), ("utf8", "japanese-utf8")):
            with open(os.path.join(tmp, name + ".txt"), "wb") as f:
                subprocess.run([count, "write", corpus, "64"], stdout=f, check=True)
        wall_times(args.build, tmp, args.rounds, min(args.other_rounds, args.rounds))
        if not args.skip_callgrind:
            instructions(args.build)
        peak_memory(args.build, tmp, not args.skip_big)
        sparse_times(args.build, tmp, args.sparse_gib)


if __name__ == "__main__":
    sys.exit(main())
