#!/usr/bin/env python3
"""Makes the two packages of one Windows build: the portable zip and the
installer, both named MOJIKA-<version>-<width>.

  package.py --version V --width win64|win32 --mojika EXE --convert EXE
             --source TOP_OF_TREE --out FOLDER [--makensis PATH] [--strip PATH]

The zip holds one folder of the same name with mojika.exe,
mojika-convert.exe, the Japanese user guide (README.ja.txt) and the licence
(LICENSE.txt); the installer (-setup.exe) installs the same four files.
The guide is README.ja.md made plain text (plain_guide), since Notepad
shows Markdown's marks as they are. Both texts get Windows line ends, and
the guide a UTF-8 byte-order mark, so that every Notepad opens them as they
are meant."""

import argparse
import os
import re
import shutil
import unicodedata
import subprocess
import sys
import zipfile
from pathlib import Path


def windows_text(text, bom):
    body = text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")
    return (b"\xef\xbb\xbf" if bom else b"") + body


def display_width(text):
    """Columns in a fixed-pitch font: East Asian wide and full-width
    characters take two."""
    return sum(2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def plain_inline(text):
    """A line's text without Markdown's inline marks: `code` as it stands
    (its brackets and stars are the text's own), links as the text and the
    address in brackets, **bold** and *emphasis* as their text."""
    codes = []

    def hold(match):
        codes.append(match.group(1))
        return f"\0{len(codes) - 1}\0"

    text = re.sub(r"`([^`]+)`", hold, text)
    text = re.sub(r"!\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)",
                  lambda m: m.group(1) if m.group(2).endswith(".md") else f"{m.group(1)} ({m.group(2)})", text)
    text = re.sub(r"\*\*(.+?)\*\*", r"\1", text)
    text = re.sub(r"(?<![\w*])\*(?!\s)(.+?)(?<!\s)\*(?![\w*])", r"\1", text)
    return re.sub(r"\0(\d+)\0", lambda m: codes[int(m.group(1))], text)


def plain_guide(markdown):
    """README.ja.md as plain text: headings underlined (= for the title,
    - for a chapter) or marked with ■ (a section), each table row as a
    line "・first cell: the others" with the header row and the rule left
    out, list items with ・, code blocks indented by four spaces, and no
    inline marks."""
    out = []
    in_code = False
    in_table = False
    for line in markdown.split("\n"):
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            out.append("    " + line if line else "")
            continue
        if line.startswith("|"):
            cells = [plain_inline(c.strip()) for c in line.strip().strip("|").split("|")]
            if not in_table or all(set(c) <= set("-: ") for c in cells):
                in_table = True  # the header row, then the rule under it
                continue
            out.append(f"・{cells[0]}: {' '.join(cells[1:])}")
            continue
        in_table = False
        # A comment is for the tests that read the Markdown, not for people.
        if line.startswith("<!--") and line.endswith("-->"):
            continue
        heading = re.match(r"(#+) (.*)", line)
        if heading:
            level, text = len(heading.group(1)), plain_inline(heading.group(2))
            if level <= 2:
                out.append(text)
                out.append(("=" if level == 1 else "-") * display_width(text))
            else:
                out.append("■ " + text)
            continue
        item = re.match(r"(\s*)[-*] (.*)", line)
        if item:
            out.append(item.group(1) + "・" + plain_inline(item.group(2)))
            continue
        out.append(plain_inline(line))
    return "\n".join(out)


def version_quad(version):
    parts = [int(p) for p in version.split(".")]
    return ".".join(str(p) for p in (parts + [0, 0, 0, 0])[:4])


def main():
    parser = argparse.ArgumentParser()
    for name in ("--version", "--width", "--mojika", "--convert", "--source", "--out"):
        parser.add_argument(name, required=True)
    parser.add_argument("--makensis", default="makensis")
    parser.add_argument("--strip", help="the target's strip, to leave the debugging symbols out")
    args = parser.parse_args()
    if args.width not in ("win64", "win32"):
        sys.exit(f"package.py: --width is win64 or win32, not {args.width}")

    source = Path(args.source)
    out = Path(args.out)
    name = f"MOJIKA-{args.version}-{args.width}"
    stage = out / name
    if stage.exists():
        shutil.rmtree(stage)
    stage.mkdir(parents=True)
    shutil.copy2(args.mojika, stage / "mojika.exe")
    shutil.copy2(args.convert, stage / "mojika-convert.exe")
    if args.strip:
        for exe in ("mojika.exe", "mojika-convert.exe"):
            subprocess.run([args.strip, str(stage / exe)], check=True)
    (stage / "README.ja.txt").write_bytes(
        windows_text(plain_guide((source / "README.ja.md").read_text(encoding="utf-8")), bom=True))
    (stage / "LICENSE.txt").write_bytes(
        windows_text((source / "LICENSE").read_text(encoding="utf-8"), bom=False))

    # Written under a temporary name and renamed, so that a failed run never
    # leaves a package that looks whole.
    archive = out / f"{name}.zip"
    partial = out / f"{name}.zip.part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as zf:
        for file in ("mojika.exe", "mojika-convert.exe", "README.ja.txt", "LICENSE.txt"):
            zf.write(stage / file, f"{name}/{file}")
    os.replace(partial, archive)

    setup = out / f"{name}-setup.exe"
    partial = out / f"{name}-setup.exe.part"
    done = subprocess.run([
        args.makensis, "-V2", "-INPUTCHARSET", "UTF8",
        f"-DVERSION={args.version}", f"-DVERSION_QUAD={version_quad(args.version)}",
        f"-DWIDTH={args.width}", f"-DSTAGE={stage}", f"-DOUTFILE={partial}",
        f"-DICON={source / 'res' / 'mojika.ico'}",
        str(source / "packaging" / "mojika.nsi"),
    ])
    if done.returncode != 0:
        sys.exit(f"package.py: makensis failed with {done.returncode}")
    os.replace(partial, setup)
    for package in (archive, setup):
        print(f"{package} ({package.stat().st_size} bytes)")


if __name__ == "__main__":
    main()
