#!/usr/bin/env python3
"""What the packages hold, read back without Wine: the zip's files, the
guide's byte-order mark and line ends, the licence, and from each program in
the zip its version resource, its manifest and its icon sizes, as Explorer
and the loader read them.

    contents.py --packages DIR --name MOJIKA-V-WIDTH --version V --source TOP

Prints one line per check that fails, and at the end "N passed, N failed".
"""

import argparse
import re
import sys
import xml.etree.ElementTree as ElementTree
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent))

import pe  # noqa: E402

FILES = ["mojika.exe", "mojika-convert.exe", "README.ja.txt", "LICENSE.txt"]
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
WINDOWS_10 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
WINDOWS_7 = "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"
DESCRIPTIONS = {"mojika.exe": "MOJIKA クリップボード漢字コード変換",
                "mojika-convert.exe": "MOJIKA 漢字コード変換 (コマンドライン)"}
MACHINES = {"win64": 0x8664, "win32": 0x14C}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def __call__(self, condition, what):
        if condition:
            self.passed += 1
        else:
            self.failed += 1
            print(f"FAILED: {what}", flush=True)


def check_manifest(check, exe, text):
    root = ElementTree.fromstring(text)
    check(root.tag == f"{ASM_V1}assembly", f"{exe}: the manifest is no assembly")
    oses = {e.get("Id") for e in root.iter(f"{COMPATIBILITY}supportedOS")}
    check(WINDOWS_10 in oses and WINDOWS_7 in oses, f"{exe}: supportedOS lists {sorted(oses)}")
    controls = [e for e in root.iter(f"{ASM_V1}assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    check(len(controls) == 1 and controls[0].get("version") == "6.0.0.0"
          and controls[0].get("publicKeyToken") == "6595b64144ccf1df",
          f"{exe}: no dependency on Common Controls 6")
    levels = [e.get("level") for e in root.iter(f"{ASM_V3}requestedExecutionLevel")]
    check(levels == ["asInvoker"], f"{exe}: execution level {levels}")
    aware = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")]
    awareness = [e.text for e in root.iter("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")]
    check(aware == ["true"], f"{exe}: dpiAware {aware}")
    check(len(awareness) == 1 and [w.strip() for w in awareness[0].split(",")][0] == "PerMonitorV2",
          f"{exe}: dpiAwareness {awareness}")


def check_plain_guide(check, text, markdown):
    """The guide reads as plain text in Notepad, and nothing of README.ja.md
    is lost on the way: its headings, the first cell of every table row and
    every line of its code blocks are there."""
    lines = text.split("\n")
    for mark in ("`", "**", "<!--"):
        check(mark not in text, f"the guide still holds Markdown's {mark!r}")
    # "[ESC](B" is the guide's own text; a link is "](" and an address.
    links = re.findall(r"\]\((?:https?:|[\w./-]+\.(?:md|png)\))", text)
    check(not links, f"the guide still holds Markdown's links: {links}")
    for line in lines:
        check(not line.startswith(("#", "|", "- ", "```")), f"the guide's line {line!r} is Markdown")
    in_code = False
    table_rows = 0
    source = markdown.split("\n")
    for index, line in enumerate(source):
        following = source[index + 1] if index + 1 < len(source) else ""
        if line.startswith("```"):
            in_code = not in_code
        elif in_code:
            check(not line or "    " + line in lines, f"the code line {line!r} is not in the guide")
        elif line.startswith("#"):
            heading = line.lstrip("#").strip().replace("`", "")
            check(heading in lines or "■ " + heading in lines, f"the heading {heading!r} is not in the guide")
        elif line.startswith("|") and not set(line) <= set("|-: "):
            first = line.strip("|").split("|")[0].strip().replace("`", "")
            table_rows += 1
            # A header row, the one above the rule, names the columns and
            # is left out of the guide.
            header = following.startswith("|") and set(following) <= set("|-: ")
            check(header or any(l.startswith("・" + first + ":") for l in lines),
                  f"the table row of {first!r} is not in the guide")
    check(table_rows > 10, f"only {table_rows} table rows found in README.ja.md")


def main():
    parser = argparse.ArgumentParser()
    for name in ("--packages", "--name", "--version", "--source"):
        parser.add_argument(name, required=True)
    args = parser.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    check = Checks()
    width = args.name.rsplit("-", 1)[1]
    numbers = tuple(int(n) for n in args.version.split(".")) + (0,)

    archive = Path(args.packages) / f"{args.name}.zip"
    check(archive.exists(), f"no {archive}: build the package target first")
    if not archive.exists():
        print(f"contents: {check.passed} passed, {check.failed} failed")
        return 1
    with zipfile.ZipFile(archive) as zf:
        names = zf.namelist()
        check(sorted(names) == sorted(f"{args.name}/{f}" for f in FILES), f"the zip holds {names}")
        data = {n.split("/", 1)[1]: zf.read(n) for n in names}

    guide = data.get("README.ja.txt", b"")
    source_guide = (Path(args.source) / "README.ja.md").read_text(encoding="utf-8")
    check(guide.startswith(b"\xef\xbb\xbf"), "the guide has no UTF-8 byte-order mark")
    check(b"\n" not in guide.replace(b"\r\n", b""), "the guide has line ends other than CR LF")
    text = guide[3:].decode("utf-8", errors="replace").replace("\r\n", "\n")
    check_plain_guide(check, text, source_guide)
    licence = data.get("LICENSE.txt", b"").decode("ascii", errors="replace")
    check(licence.startswith("MIT License") and "\r\n" in licence, "LICENSE.txt is not the MIT licence with CR LF")

    for exe in ("mojika.exe", "mojika-convert.exe"):
        if exe not in data:
            continue
        path = Path(args.packages) / args.name / exe
        image = pe.PeFile(path)
        check(image.data == data[exe], f"{exe}: the zip's copy differs from the staged one")
        check(image.machine == MACHINES[width], f"{exe}: machine {image.machine:#x} in a {width} package")
        (_, language), blob = image.one(pe.RT_VERSION)
        info = pe.version_info(blob)
        check(info["FileVersion"] == numbers and info["ProductVersion"] == numbers,
              f"{exe}: version numbers {info['FileVersion']} {info['ProductVersion']}, not {numbers}")
        strings = info["strings"].get("041104B0", {})
        want = {"FileVersion": args.version, "ProductVersion": args.version, "ProductName": "MOJIKA",
                "FileDescription": DESCRIPTIONS[exe], "OriginalFilename": exe,
                "LegalCopyright": "Copyright (C) 2026 MOJIKA 開発者一同"}
        for key, value in want.items():
            check(strings.get(key) == value, f"{exe}: {key} is {strings.get(key)!r}, not {value!r}")
        check(info["translation"] == [(0x0411, 1200)], f"{exe}: translation {info['translation']}")
        (ident, _), manifest = image.one(pe.RT_MANIFEST)
        check(ident == 1, f"{exe}: the manifest is resource {ident}, not 1 (the one a process start reads)")
        check_manifest(check, exe, manifest)

    if "mojika.exe" in data:
        image = pe.PeFile(Path(args.packages) / args.name / "mojika.exe")
        groups = image.resources(pe.RT_GROUP_ICON)
        check(len(groups) == 1, f"mojika.exe has {len(groups)} icon groups")
        for (ident, _), blob in groups.items():
            sizes = {(w, bits) for w, h, _, bits, _ in pe.icon_group(blob)}
            check(sizes == {(16, 32), (24, 32), (32, 4), (32, 32), (48, 32), (256, 32)},
                  f"mojika.exe's icon {ident} has (size, bits) {sorted(sizes)}")
            icons = image.resources(pe.RT_ICON)
            for w, h, _, bits, icon in pe.icon_group(blob):
                check((icon, 1041) in icons, f"icon image {icon} ({w} x {h}) is missing")

    print(f"contents: {check.passed} passed, {check.failed} failed")
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
