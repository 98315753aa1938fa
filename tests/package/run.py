#!/usr/bin/env python3
"""The packages under Wine, as a user meets them: the installer's first
page in the desktop's language; the portable zip unzipped and its
mojika.exe started from the folder; the installer run silently, without
and with the start-with-Windows choice, over an older version with the
user's MOJIKA.INI present and the older copy running, which the upgrade
starts again; and the uninstaller run while the program runs. The desktop,
prefix and tools are the end-to-end suite's (tests/e2e/harness.py).

    run.py --wine WINE --packages DIR --name MOJIKA-V-WIDTH --version V
           --tools DIR --work DIR --source TOP --makensis PATH
           [--locale LOCALE] [--only NAME ...] [--keep]

The older version is the same build packaged under an earlier version
number. Prints one line per step, and at the end "N passed, N failed".
"""

import argparse
import shutil
import signal
import subprocess
import sys
import time
import traceback
import zipfile
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))

from harness import Desktop, StepFailed, current_step, run_to_end, step, wait_for  # noqa: E402

APP = "Zam's SJIS/JIS Mojika Tool"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\MOJIKA"
PUBLISHER = "MOJIKA 開発者一同"
INSTALLED = {"mojika.exe", "mojika-convert.exe", "README.ja.txt", "LICENSE.txt", "uninstall.exe"}
OLDER = "1.01.4"
USER_INI = (b"[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=notepad.exe memo.txt\r\n"
            b"[Mine]\r\nkept=yes\r\n")


def check(condition, what):
    if not condition:
        raise StepFailed(what)


class Packages:
    """The Windows side of the run: where the user's folders are in the
    prefix, the registry, and the programs started from the packages."""

    def __init__(self, desktop, args):
        self.desktop = desktop
        self.args = args
        self.packages = Path(args.packages)
        self.name = args.name
        users = [p for p in (desktop.prefix / "drive_c" / "users").iterdir()
                 if p.name not in ("Public", "Default")]
        check(len(users) == 1, f"one user folder in the prefix, found {users}")
        self.home = users[0]
        self.install_dir = self.home / "AppData" / "Local" / "Programs" / "MOJIKA"
        programs = self.home / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs"
        self.start_menu = programs / "MOJIKA.lnk"
        # Wine names it "StartUp"; Windows finds it by any case.
        self.startup = programs / next((f.name for f in programs.iterdir() if f.name.lower() == "startup"),
                                       "Startup") / "MOJIKA.lnk"
        self.ini = desktop.windows_dir() / "MOJIKA.INI"
        self.per_user_ini = self.home / "AppData" / "Roaming" / "MOJIKA" / "MOJIKA.INI"

    def run(self, exe, *args, timeout=120):
        done = run_to_end([self.desktop.wine, str(exe), *args], self.desktop.env, timeout,
                          f"{Path(exe).name} {' '.join(args)}")
        return done

    def start(self, exe):
        """Starts mojika.exe from its own folder and waits for its icon."""
        log = open(self.desktop.logs / "mojika.log", "ab")
        process = subprocess.Popen([self.desktop.wine, str(exe)], env=self.desktop.env, cwd=str(Path(exe).parent),
                                   stdin=subprocess.DEVNULL, stdout=log, stderr=log)
        self.desktop.started.append(process)
        wait_for("the program's window", lambda: self.desktop.find(cls=APP, visible=None), 60)
        wait_for("the program's icon in the tray", lambda: self.desktop.tray_icons(), 30)
        return process

    def registry(self):
        """The uninstall entry's values, or None when there is none."""
        done = self.run("reg", "query", UNINSTALL_KEY, timeout=60)
        if done.returncode != 0:
            return None
        values = {}
        # reg.exe writes in the ANSI code page, 932 here.
        for line in done.stdout.decode("cp932", errors="replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = parts[2] if len(parts) == 3 else ""
        return values

    def wait_closed(self, process, what):
        if process is None:
            # Started by the installer, not by this script: its window
            # going is all that can be seen of its end.
            wait_for(f"{what}: the program's window to go", lambda: not self.desktop.find(cls=APP, visible=None), 60)
            wait_for("the tray to lose the icon", lambda: not self.desktop.tray_icons(), 30)
            return
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"{what}: the program was still running after 60 s") from None
        check(code == 0, f"{what}: the program ended with {code}, not 0")
        check(not self.desktop.find(cls=APP, visible=None), f"{what}: the program's window is still there")
        wait_for("the tray to lose the icon", lambda: not self.desktop.tray_icons(), 30)


def scenario_portable(p):
    """the zip unzipped into a folder of the user's, its mojika.exe started there"""
    step("unzip the portable package on the user's desktop")
    desktop_folder = p.home / "Desktop"
    desktop_folder.mkdir(parents=True, exist_ok=True)
    with zipfile.ZipFile(p.packages / f"{p.name}.zip") as zf:
        zf.extractall(desktop_folder)
    folder = desktop_folder / p.name
    check({f.name for f in folder.iterdir()} == INSTALLED - {"uninstall.exe"},
          f"the unzipped folder holds {sorted(f.name for f in folder.iterdir())}")

    step("mojika-convert.exe --version from the folder")
    done = p.run(folder / "mojika-convert.exe", "--version")
    check(done.returncode == 0 and done.stdout.replace(b"\r\n", b"\n") == f"mojika-convert (MOJIKA) {p.args.version}\n".encode(),
          f"--version ended with {done.returncode} and said {done.stdout!r}")

    step("start mojika.exe from the folder: its icon appears")
    process = p.start(folder / "mojika.exe")
    step("close it as another program would (WM_CLOSE)")
    check(p.desktop.send_close(APP), "peek.exe found no window to close")
    p.wait_closed(process, "the portable copy")
    check(p.ini.exists(), "the portable copy wrote no MOJIKA.INI at its end")
    p.ini.unlink()
    shutil.rmtree(folder)


# The buttons of the installer's first page, the licence, in each language.
PAGE_BUTTONS = {"ja": {"同意する(&A)", "キャンセル"}, "en": {"I &Agree", "Cancel"}}


def scenario_pages(p):
    """the installer's pages in the language of the desktop: Japanese, or English on any other"""
    language = "ja" if p.desktop.locale.startswith("ja") else "en"
    step(f"start the installer with its pages: they should be in {language}")
    setup = p.packages / f"{p.name}-setup.exe"
    log = open(p.desktop.logs / "setup.log", "ab")
    process = subprocess.Popen([p.desktop.wine, str(setup)], env=p.desktop.env, stdin=subprocess.DEVNULL,
                               stdout=log, stderr=log)
    p.desktop.started.append(process)
    try:
        page = wait_for("the installer's first page",
                        lambda: [w for w in p.desktop.find(cls="#32770") if "MOJIKA" in w["title"]], 60)[0]
        buttons = {c["text"] for c in page["children"] if c["class"] == "Button"}
        for text in PAGE_BUTTONS[language]:
            check(text in buttons, f"no button {text!r} on the first page: {sorted(buttons)}")
        p.desktop.screenshot(f"setup-{language}", page["rect"])
    finally:
        process.kill()
        process.wait(timeout=30)
    wait_for("the installer's window to go",
             lambda: not [w for w in p.desktop.find(cls="#32770") if "MOJIKA" in w["title"]], 30)


def install(p, setup, *args):
    done = p.run(setup, "/S", *args, timeout=180)
    check(done.returncode == 0, f"{setup.name} /S {' '.join(args)} ended with {done.returncode}")


def check_installed(p, version, startup):
    step(f"files, shortcuts and the uninstall entry of {version}")
    check(p.install_dir.is_dir(), f"nothing installed in {p.install_dir}")
    check({f.name for f in p.install_dir.iterdir()} == INSTALLED,
          f"the install folder holds {sorted(f.name for f in p.install_dir.iterdir())}")
    check(p.start_menu.exists(), "no Start-menu shortcut")
    check("mojika.exe".encode("utf-16-le") in p.start_menu.read_bytes()
          or b"mojika.exe" in p.start_menu.read_bytes(), "the Start-menu shortcut names no mojika.exe")
    check(p.startup.exists() == startup,
          "a Startup shortcut, although not chosen" if not startup else "no Startup shortcut, although chosen")
    values = p.registry()
    check(values is not None, "no uninstall entry")
    want = {"DisplayName": "MOJIKA", "DisplayVersion": version, "Publisher": PUBLISHER}
    for key, value in want.items():
        check(values.get(key) == value, f"the uninstall entry's {key} is {values.get(key)!r}, not {value!r}")
    check("uninstall.exe" in values.get("UninstallString", ""), f"UninstallString is {values.get('UninstallString')!r}")
    check(values.get("InstallLocation", "").lower().endswith(r"appdata\local\programs\mojika"),
          f"InstallLocation is {values.get('InstallLocation')!r}")


def scenario_install(p):
    """a silent install of an older version, without the start-with-Windows choice"""
    step(f"package the same build as the older version {OLDER}")
    older = p.desktop.work / "older"
    done = subprocess.run([sys.executable, str(Path(p.args.source) / "packaging" / "package.py"),
                           "--version", OLDER, "--width", p.name.rsplit("-", 1)[1],
                           "--mojika", str(p.packages / p.name / "mojika.exe"),
                           "--convert", str(p.packages / p.name / "mojika-convert.exe"),
                           "--source", p.args.source, "--out", str(older), "--makensis", p.args.makensis],
                          capture_output=True, timeout=300)
    check(done.returncode == 0, f"packaging {OLDER} failed: {done.stderr.decode(errors='replace')}")
    p.older_setup = older / f"MOJIKA-{OLDER}-{p.name.rsplit('-', 1)[1]}-setup.exe"
    step(f"install {OLDER} silently")
    install(p, p.older_setup)
    check_installed(p, OLDER, startup=False)
    # The installer starts the program only when it closed one; by the time
    # it has ended, a start would already show its window.
    check(not p.desktop.find(cls=APP, visible=None), "the install started MOJIKA, which was not running")
    step("start the installed program")
    p.running = p.start(p.install_dir / "mojika.exe")


def scenario_upgrade(p):
    """the newer version installed over the running older one, choosing to start with Windows"""
    step("the user's own settings in MOJIKA.INI, there before the program starts")
    # The running copy reads the file at its start and writes it back when
    # it is closed, so the user's file is put there before it starts.
    check(p.desktop.send_close(APP), "no running copy to restart")
    p.wait_closed(p.running, "the older copy")
    p.ini.write_bytes(USER_INI)
    p.running = p.start(p.install_dir / "mojika.exe")
    step(f"install {p.args.version} silently with /STARTUP while the older copy runs")
    install(p, p.packages / f"{p.name}-setup.exe", "/STARTUP")
    p.wait_closed(p.running, "the older copy during the upgrade")
    check_installed(p, p.args.version, startup=True)
    step("the upgrade started the program again, as it was running before")
    wait_for("the program's window after the upgrade", lambda: p.desktop.find(cls=APP, visible=None), 60)
    wait_for("the program's icon after the upgrade", lambda: p.desktop.tray_icons(), 30)
    p.running = None
    step("MOJIKA.INI kept the user's settings and the rest of the file")
    text = p.ini.read_bytes().replace(b"\r\n", b"\n")
    for line in (b"KIN=@", b"KOUT=J", b"ClipboardViewer=notepad.exe memo.txt", b"[Mine]", b"kept=yes"):
        check(line in text.split(b"\n"), f"MOJIKA.INI lost {line!r}: {text!r}")


def scenario_uninstall(p):
    """the uninstaller run while the program runs: it closes it, removes all but the settings"""
    # The running copy writes its settings when it is closed: without the
    # file, only that write can bring it back.
    p.ini.unlink()
    step("run the uninstaller silently")
    done = p.run(p.install_dir / "uninstall.exe", "/S")
    check(done.returncode == 0, f"uninstall.exe /S ended with {done.returncode}")
    # The uninstaller goes on from a copy of itself in the temporary folder.
    wait_for("the uninstall entry to go", lambda: p.registry() is None, 120, interval=1.0)
    wait_for("the install folder to go", lambda: not p.install_dir.exists(), 60, interval=0.5)
    step("the program was closed as Exit closes it: icon gone, settings written")
    p.wait_closed(p.running, "the installed copy")
    check(p.ini.exists(), "the program wrote no settings when the uninstaller closed it")
    text = p.ini.read_bytes().replace(b"\r\n", b"\n").split(b"\n")
    check(b"KIN=@" in text and b"KOUT=J" in text, f"MOJIKA.INI holds {text!r}")
    step("nothing of the program remains in the user's folders but its settings")
    check(not p.start_menu.exists(), "the Start-menu shortcut remains")
    check(not p.startup.exists(), "the Startup shortcut remains")
    left = [str(f.relative_to(p.home)) for f in p.home.rglob("*") if "mojika" in f.name.lower()
            and f not in (p.per_user_ini, p.per_user_ini.parent)]
    check(not left, f"left behind: {left}")


SCENARIOS = [("pages", scenario_pages), ("portable", scenario_portable), ("install", scenario_install),
             ("upgrade", scenario_upgrade), ("uninstall", scenario_uninstall)]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    for name in ("--wine", "--packages", "--name", "--version", "--tools", "--work", "--source", "--makensis"):
        parser.add_argument(name, required=True)
    parser.add_argument("--keep", action="store_true", help="keep the prefix for a look afterwards")
    parser.add_argument("--locale", default="ja_JP.UTF-8",
                        help="the Unix locale of the desktop (default ja_JP.UTF-8: Japanese Windows)")
    parser.add_argument("--only", nargs="*", help="run only these scenarios")
    args = parser.parse_args()
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("package: terminated"))

    for package in (f"{args.name}.zip", f"{args.name}-setup.exe"):
        if not (Path(args.packages) / package).exists():
            print(f"package: no {package} in {args.packages}: build the package target first")
            print("package: 0 passed, 1 failed")
            return 1
    desktop = Desktop(args.wine, args.work, args.tools, Path(args.packages) / args.name / "mojika.exe", args.locale)
    chosen = [(n, f) for n, f in SCENARIOS if not args.only or n in args.only]
    passed, failed = [], []
    began = time.monotonic()
    try:
        desktop.start()
        packages = Packages(desktop, args)
        # Each scenario goes on from where the one before left the user's
        # machine, so the first failure ends the run.
        for name, play in chosen:
            print(f"scenario {name}: {play.__doc__}", flush=True)
            started = time.monotonic()
            try:
                play(packages)
            except Exception as failure:
                failed.append(name)
                print(f"FAILED {name} at step '{current_step()}': {type(failure).__name__}: {failure}", flush=True)
                if not isinstance(failure, StepFailed):
                    traceback.print_exc(file=sys.stdout)
                break
            passed.append(name)
            print(f"passed {name} in {time.monotonic() - started:.1f} s", flush=True)
    except StepFailed as failure:
        print(f"FAILED setting up at step '{current_step()}': {failure}", flush=True)
        failed.append("setup")
    finally:
        desktop.finish(args.keep)
    skipped = len(chosen) - len(passed) - len(failed)
    print(f"package: {len(passed)} passed, {len(failed) + skipped} failed in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
