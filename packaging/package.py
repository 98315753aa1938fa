#!/usr/bin/env python3
"""Makes the two packages of one Windows build: the portable zip and the
installer, both named MOJIKA-<version>-<width>.

  package.py --version V --width win64|win32 --mojika EXE --convert EXE
             --source TOP_OF_TREE --out FOLDER [--makensis PATH] [--strip PATH]

The zip holds one folder of the same name with mojika.exe,
mojika-convert.exe, the Japanese user guide (README.ja.txt) and the licence
(LICENSE.txt); the installer (-setup.exe) installs the same four files.
Both texts get Windows line ends, and the guide a UTF-8 byte-order mark, so
that every Notepad opens them as they are meant."""

import argparse
import os
import shutil
import subprocess
import sys
import zipfile
from pathlib import Path


def windows_text(text, bom):
    body = text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")
    return (b"\xef\xbb\xbf" if bom else b"") + body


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
        windows_text((source / "README.ja.md").read_text(encoding="utf-8"), bom=True))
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
