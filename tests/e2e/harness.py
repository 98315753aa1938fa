"""The desktop the end-to-end scenarios play on, and the hands and eyes that
drive it: an Xvfb display of its own, a Wine prefix made afresh for the run,
xdotool for the mouse and the keyboard, and the project's cliptool and
peek.exe for the clipboard and the windows.

Every wait here polls with a bound and fails with the name of what it waited
for; everything started here is ended by Desktop.stop, on failure too.
"""

import ctypes
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

WINE64 = "/usr/lib/wine/wine64"
WINESERVER = next(
    (p for p in ("/usr/lib/wine/wineserver64", "/usr/lib/wine/wineserver") if os.path.exists(p)),
    "wineserver",
)
SCREEN = (1280, 1024)
TOOLS = ("cliptool.exe", "peek.exe", "peek_hook.dll", "recorder.exe")
# Where the tray's X window lives under Xvfb when no window manager runs.
TRAY_CLASS = "__winex11_standalone_tray"
TRAY_ICON_CLASS = "__winex11_tray_icon"


class StepFailed(Exception):
    """A scenario step that did not come out as expected."""


_step = ["(none yet)"]
_began = time.monotonic()


def step(text):
    """Names the step that follows, for the log and for the failure message."""
    _step[0] = text
    print(f"  {time.monotonic() - _began:7.2f}  {text}", flush=True)


def current_step():
    return _step[0]


def wait_for(what, probe, timeout=10.0, interval=0.05):
    """Polls probe until it returns something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise StepFailed(f"gave up after {timeout:g} s waiting for {what}")
        time.sleep(interval)


def _die_with_parent(signum):
    # If ctest kills the script outright, the display must not outlive it;
    # without the display every Wine program of the run ends too.
    def arm():
        os.setsid()
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signum)  # PR_SET_PDEATHSIG

    return arm


def run_to_end(argv, env, timeout, what):
    """Runs a program to its end within timeout seconds. The output goes to
    files, not pipes: Wine may hand the standard handles on to a helper
    process it starts at that moment, which then keeps a pipe open long after
    the program itself has ended."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            code = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise StepFailed(f"{what} did not finish within {timeout} s") from None
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(argv, code, out.read(), err.read())


def parse_formats(output):
    """What cliptool prints about the clipboard, as a dictionary."""
    result = {"formats": {}, "bitmap": None, "owner": ""}
    for line in output.decode("cp932").splitlines():
        word, _, rest = line.partition(" ")
        if word in ("count", "block"):
            result[word] = int(rest)
        elif word == "owner":
            result["owner"] = rest
        elif word == "format":
            number, _, name = rest.partition(" ")
            result["formats"][int(number)] = name
        elif word == "bitmap":
            result["bitmap"] = rest
    return result


def centre(rect):
    left, top, right, bottom = rect
    return (left + right) // 2, (top + bottom) // 2


class Desktop:
    def __init__(self, wine, work, tools, mojika, locale="ja_JP.UTF-8"):
        self.wine = wine
        # Wine's ANSI code page follows it: ja_JP.UTF-8 gives 932, the
        # Japanese desktop; en_US.UTF-8 1252, the rest of the world's.
        self.locale = locale
        self.work = Path(work)
        self.tools = Path(tools)
        self.mojika = Path(mojika)
        self.prefix = self.work / "prefix"
        self.drive = self.prefix / "drive_c" / "e2e"
        self.shots = self.work / "shots"
        self.logs = self.work / "logs"
        self.xvfb = None
        self.display = None
        self.started = []
        self.env = None
        self.peeker = None
        self.peek_output = b""

    # --- lifecycle -------------------------------------------------------

    def start(self):
        step("fresh work folder, display and Wine prefix")
        if self.work.exists():
            shutil.rmtree(self.work)
        self.logs.mkdir(parents=True)
        self.shots.mkdir()
        self._start_display()
        self.env = dict(
            os.environ,
            WINEPREFIX=str(self.prefix),
            WINEDEBUG="-all",
            LC_ALL=self.locale,
            WINEDLLOVERRIDES="mscoree,mshtml=",
            DISPLAY=self.display,
        )
        self.env.pop("WINEARCH", None)
        self._run([WINE64, "wineboot", "-i"], "wineboot", timeout=300)
        self._run([WINESERVER, "-w"], "wineserver -w", timeout=120)
        self._dress_desktop()
        self.drive.mkdir(parents=True)
        for name in TOOLS:
            shutil.copy2(self.tools / name, self.drive / name)
        shutil.copy2(self.mojika, self.drive / "mojika.exe")
        self.wait_desktop()

    def wait_desktop(self):
        """Waits for Wine's desktop process, which the first program starts,
        to have its clipboard bridge running: starting, it takes the
        clipboard over and would sweep away what a scenario put there."""
        wait_for("Wine's clipboard bridge", lambda: self.peek("windows")["clipboardBridge"], 60)

    def _dress_desktop(self):
        """Makes the screenshots look as the program looks on a Japanese
        desktop. Without a window manager nobody draws the frames: Wine draws
        its own captions when told not to leave them to one. The caption
        buttons need Wine's Marlett, which it finds only among the prefix's
        fonts. And the dialog's ＭＳ Ｐゴシック is best stood in for by the
        IPA font made to its measure, the proportional one, where Wine would
        take the fixed-pitch IPAGothic and cut the dialog's labels short."""
        marlett = Path("/usr/share/wine/fonts/marlett.ttf")
        fonts = self.prefix / "drive_c" / "windows" / "Fonts"
        if marlett.exists():
            fonts.mkdir(parents=True, exist_ok=True)
            shutil.copy2(marlett, fonts / marlett.name)
        settings = "\r\n".join([
            "Windows Registry Editor Version 5.00",
            "",
            r"[HKEY_CURRENT_USER\Software\Wine\X11 Driver]",
            '"Decorated"="N"',
            '"Managed"="N"',
            "",
            r"[HKEY_CURRENT_USER\Software\Wine\Fonts\Replacements]",
            '"ＭＳ Ｐゴシック"="IPAPGothic"',
            '"MS UI Gothic"="IPAPGothic"',
            '"ＭＳ ゴシック"="IPAGothic"',
            "",
        ])
        registry = self.work / "desktop.reg"
        registry.write_bytes(b"\xff\xfe" + settings.encode("utf-16-le"))
        self._run([WINE64, "regedit", "/S", f"Z:{registry}".replace("/", "\\")], "regedit", timeout=120)
        self._run([WINESERVER, "-w"], "wineserver -w", timeout=120)

    def _start_display(self):
        read_end, write_end = os.pipe()
        log = open(self.logs / "xvfb.log", "wb")
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=_die_with_parent(signal.SIGTERM),
        )
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 30
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            ready, _, _ = select.select([read_end], [], [], max(left, 0))
            chunk = os.read(read_end, 64) if ready else b""
            if not chunk:
                os.close(read_end)
                raise StepFailed(f"Xvfb gave no display number (see {self.logs / 'xvfb.log'})")
            number += chunk
        os.close(read_end)
        self.display = ":" + number.decode().strip()

    def stop(self):
        """Ends every program of the run, the Wine server and the display."""
        for process in self.started:
            if process.poll() is None:
                process.kill()
        if self.env:
            try:
                subprocess.run([WINESERVER, "-k"], env=self.env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                subprocess.run([WINESERVER, "-w"], env=self.env, timeout=30,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except subprocess.TimeoutExpired:
                pass
        for process in self.started:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        self.started = []
        if self.xvfb and self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()

    def finish(self, keep=False):
        """Ends everything (stop) and removes the prefix, unless it is to be
        kept for a look afterwards."""
        self.stop()
        if not keep and self.prefix.exists():
            shutil.rmtree(self.prefix, ignore_errors=True)

    def end_session(self):
        """Ends the Windows session as logoff or shutdown does: every
        top-level window is asked WM_QUERYENDSESSION and told WM_ENDSESSION."""
        self._run([WINE64, "wineboot", "--end-session"], "wineboot --end-session", timeout=120)

    def restart_wine(self):
        """After a failed scenario: ends every Windows program of the prefix,
        so the next scenario starts from a quiet desktop."""
        for process in self.started:
            if process.poll() is None:
                process.kill()
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([WINESERVER, "-w"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.started = [p for p in self.started if p.poll() is None]
        self.peeker = None
        self.wait_desktop()

    def _run(self, argv, what, timeout):
        done = run_to_end(argv, self.env, timeout, what)
        if done.returncode != 0:
            raise StepFailed(f"{what} failed with {done.returncode}: {done.stderr.decode(errors='replace')}")
        return done

    # --- files in the prefix ---------------------------------------------

    @staticmethod
    def windows_path(name):
        return "C:\\e2e\\" + name

    def windows_dir(self):
        return self.prefix / "drive_c" / "windows"

    # --- Windows programs --------------------------------------------------

    def spawn(self, exe, *args):
        """Starts a program of C:\\e2e and returns its Popen; its exit code
        is the Windows program's."""
        log = open(self.logs / f"{exe}.log", "ab")
        process = subprocess.Popen(
            [self.wine, str(self.drive / exe), *args], env=self.env,
            stdin=subprocess.DEVNULL, stdout=log, stderr=log,
            preexec_fn=_die_with_parent(signal.SIGKILL),
        )
        self.started.append(process)
        return process

    def tool(self, exe, *args, ok=(0,), timeout=60):
        """Runs a program of C:\\e2e to its end and returns its exit code and output."""
        done = run_to_end([self.wine, str(self.drive / exe), *args], self.env, timeout,
                          f"{exe} {' '.join(args)}")
        if done.returncode not in ok:
            raise StepFailed(f"{exe} {' '.join(args)} ended with {done.returncode}: "
                             f"{done.stderr.decode(errors='replace').strip()}")
        return done

    def peek(self, *args, timeout=30):
        """One request to peek.exe, which stays running between requests:
        starting a Wine process for every poll would cost more than the poll."""
        if self.peeker is None or self.peeker.poll() is not None:
            self.peeker = subprocess.Popen(
                [self.wine, str(self.drive / "peek.exe"), "serve"], env=self.env,
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(self.logs / "peek.log", "ab"),
                preexec_fn=_die_with_parent(signal.SIGKILL),
            )
            self.started.append(self.peeker)
            self.peek_output = b""
        request = " ".join(args)
        self.peeker.stdin.write(request.encode() + b"\n")
        self.peeker.stdin.flush()
        deadline = time.monotonic() + timeout
        while b"\n" not in self.peek_output:
            left = deadline - time.monotonic()
            ready, _, _ = select.select([self.peeker.stdout], [], [], max(left, 0))
            chunk = os.read(self.peeker.stdout.fileno(), 1 << 20) if ready else b""
            if not chunk:
                self.peeker.kill()
                raise StepFailed(f"peek.exe gave no answer to {request!r} within {timeout} s")
            self.peek_output += chunk
        line, _, self.peek_output = self.peek_output.partition(b"\n")
        answer = json.loads(line.decode("utf-8"))
        if "error" in answer:
            raise StepFailed(f"peek.exe could not answer {request!r} (see {self.logs / 'peek.log'})")
        return answer

    # --- windows -----------------------------------------------------------

    def windows(self):
        return self.peek("windows")["windows"]

    def find(self, cls=None, title=None, owner_class=None, visible=True):
        return [
            w for w in self.windows()
            if (cls is None or w["class"] == cls)
            and (title is None or w["title"] == title)
            and (owner_class is None or w["ownerClass"] == owner_class)
            and (visible is None or w["visible"] == visible)
        ]

    def window_gone(self, hwnd):
        return not any(w["hwnd"] == hwnd and w["visible"] for w in self.windows())

    def menu(self):
        """The open popup menu: its rectangle and items, or None."""
        found = self.peek("menu")["menu"]
        if found is None:
            return None
        found["items"] = found["content"]["items"]
        return found

    def box_icon(self, hwnd):
        return self.peek("icon", str(hwnd))["icon"]

    def send_close(self, cls):
        return self.peek("close", cls)["sent"]

    def desktop(self):
        return self.peek("desktop")

    def tray_icons(self):
        """Rectangles of the icons in the Wine System Tray, left to right."""
        icons = []
        for tray in self.find(cls=TRAY_CLASS):
            icons += [c["rect"] for c in tray["children"] if c["class"] == TRAY_ICON_CLASS and c["visible"]]
        return sorted(icons)

    # --- mouse and keyboard ------------------------------------------------

    def xdotool(self, *args, timeout=20):
        try:
            done = subprocess.run(["xdotool", *args], env=self.env, timeout=timeout, capture_output=True)
        except subprocess.TimeoutExpired:
            raise StepFailed(f"xdotool {' '.join(args)} did not finish within {timeout} s") from None
        if done.returncode != 0:
            raise StepFailed(f"xdotool {' '.join(args)} failed: {done.stderr.decode(errors='replace')}")
        return done.stdout.decode()

    def click(self, x, y, button=1):
        self.xdotool("mousemove", str(x), str(y), "click", str(button))

    def click_rect(self, rect, button=1):
        self.click(*centre(rect), button=button)

    def key(self, *keys):
        self.xdotool("key", "--delay", "30", *keys)

    def type_text(self, text):
        self.xdotool("type", "--delay", "30", text)

    def tray_window_geometry(self):
        """The X window of the tray as xdotool finds it: x, y, width, height."""
        ids = self.xdotool("search", "--name", "Wine System Tray").split()
        if not ids:
            return None
        shell = dict(
            line.split("=", 1)
            for line in self.xdotool("getwindowgeometry", "--shell", ids[0]).split()
            if "=" in line
        )
        return int(shell["X"]), int(shell["Y"]), int(shell["WIDTH"]), int(shell["HEIGHT"])

    # --- clipboard ---------------------------------------------------------

    def clip_set(self, data, marker=False):
        (self.drive / "clip-in.bin").write_bytes(data)
        args = ["set", self.windows_path("clip-in.bin")] + (["marker"] if marker else [])
        self.tool("cliptool.exe", *args)

    def clip_get(self):
        """CF_TEXT as bytes up to its first NUL, the size of its block and
        what clip_formats tells; None when the clipboard holds no text."""
        target = self.drive / "clip-out.bin"
        if target.exists():
            target.unlink()
        done = self.tool("cliptool.exe", "get", self.windows_path("clip-out.bin"), ok=(0, 3))
        if done.returncode == 3:
            return None
        report = parse_formats(done.stdout)
        return target.read_bytes(), report["block"], report

    def clip_set_unicode(self, text):
        """The text as CF_UNICODETEXT alone, as a Unicode program copies it."""
        (self.drive / "clip-in.bin").write_bytes(text.encode("utf-16-le"))
        self.tool("cliptool.exe", "set-unicode", self.windows_path("clip-in.bin"))

    def clip_get_unicode(self):
        """What a Unicode program pastes: CF_UNICODETEXT as a str, and the
        locale CF_LOCALE names (None without); None without text."""
        target = self.drive / "clip-out.bin"
        if target.exists():
            target.unlink()
        done = self.tool("cliptool.exe", "get-unicode", self.windows_path("clip-out.bin"), ok=(0, 3))
        if done.returncode == 3:
            return None
        locale = None
        for line in done.stdout.decode(errors="replace").splitlines():
            if line.startswith("locale "):
                locale = int(line.split()[1], 16)
        return target.read_bytes().decode("utf-16-le"), locale

    def clip_bitmap(self):
        self.tool("cliptool.exe", "bitmap")

    def clip_empty(self):
        self.tool("cliptool.exe", "empty")

    def clip_formats(self):
        """count, owner class, {format: name} and the bitmap line if any."""
        return parse_formats(self.tool("cliptool.exe", "formats").stdout)

    def clip_hold(self, *mode):
        """Has cliptool hold the clipboard open, as another program may, and
        returns the function that lets it go again. With mode ("hang",) or
        ("slow", MS) it owns the clipboard instead, its text promised, and
        does not answer until let go, or takes MS milliseconds to render."""
        release = self.drive / "release"
        release.unlink(missing_ok=True)
        output = self.logs / "hold.out"
        with open(output, "wb") as out:
            holder = subprocess.Popen(
                [self.wine, str(self.drive / "cliptool.exe"), *(mode or ("hold",)), self.windows_path("release")],
                env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                preexec_fn=_die_with_parent(signal.SIGKILL),
            )
        self.started.append(holder)
        wait_for("cliptool to take the clipboard", lambda: b"held" in output.read_bytes(), 30)

        def let_go():
            release.touch()
            try:
                code = holder.wait(timeout=30)
            except subprocess.TimeoutExpired:
                raise StepFailed("cliptool did not let the clipboard go within 30 s") from None
            if code != 0:
                raise StepFailed(f"cliptool hold ended with {code}")

        return let_go

    # --- screenshots -------------------------------------------------------

    def screenshot(self, name, rect, margin=12):
        """Saves the screen around rect (left, top, right, bottom) as
        shots/NAME.png and returns its path."""
        full = self.shots / "screen.png"
        left = max(rect[0] - margin, 0)
        top = max(rect[1] - margin, 0)
        right = min(rect[2] + margin, SCREEN[0])
        bottom = min(rect[3] + margin, SCREEN[1])
        out = self.shots / f"{name}.png"
        for argv in (["import", "-window", "root", str(full)],
                     ["convert", str(full), "-crop", f"{right - left}x{bottom - top}+{left}+{top}",
                      "+repage", str(out)]):
            done = run_to_end(argv, self.env, 60, f"screenshot {name} ({argv[0]})")
            if done.returncode != 0:
                raise StepFailed(f"screenshot {name}: {argv[0]} failed: {done.stderr.decode(errors='replace')}")
        full.unlink()
        return out
