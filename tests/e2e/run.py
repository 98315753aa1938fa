#!/usr/bin/env python3
"""MOJIKA end to end: mojika.exe under Wine on a display of its own, driven
as a user drives it. Clicks on the tray icon and on menu items and keys in
the dialog come from xdotool; the clipboard is filled and read back by
cliptool.exe, a second Windows program; the windows are read by
peek.exe. Each scenario checks bytes, texts and state.

    run.py --wine WINE --mojika MOJIKA.EXE --tools DIR --work DIR
           [--locale LOCALE] [--only NAME ...] [--keep]

--locale en_US.UTF-8 plays the scenarios on a Western desktop (code page
1252, an English keyboard) instead of the Japanese one.

Prints one line per step, and at the end "N passed, N failed".
"""

import argparse
import signal
import sys
import time
import traceback

sys.dont_write_bytecode = True  # nothing of the run lands in the source tree

from harness import Desktop, StepFailed, centre, current_step, step, wait_for

APP = "Zam's SJIS/JIS Mojika Tool"
DIALOG_TITLE = "MOJIKA 環境設定"

# --- texts of the program ----------------------------------------------------

AUTO = "JIS/シフトJIS 自動変換"
TO_SJIS = "JIS/EUC→シフトJIS 変換"
TO_JIS = "シフトJIS→JIS 変換"
TO_EUC = "シフトJIS→EUC 変換"
CLEAR = "クリップボードクリア"
VIEWER = "クリップボード表示"
UNDO = "元に戻す"
CONVERT_MENU = [AUTO, None, TO_SJIS, TO_JIS, TO_EUC, None, CLEAR, VIEWER, None, UNDO]
CLIPBOARD_ITEMS = [AUTO, TO_SJIS, TO_JIS, TO_EUC, CLEAR]

ABOUT = "MOJIKA について..."
SETTINGS = "環境設定..."
EXIT = "MOJIKA を終了する..."
PROGRAM_MENU = [ABOUT, None, SETTINGS, None, EXIT]

DONE_TO_JIS = "SJIS から JIS へ変換しました"
# The line below a success when a Unicode owner's text held a character
# that code page 932 lacks: here one é.
LOST_ONE_E = "\nシフトJISにない文字 1 個を ? にしました (最初は「é」U+00E9)"
DONE_TO_EUC = "SJIS から EUC へ変換しました"
DONE_TO_SJIS = "JIS/EUC から SJIS へ変換しました"
UNDONE = "クリップボードを変換前のテキストに戻しました"
ASK_CLEAR = "クリップボードをクリアします。\nよろしいですか？"
ASK_EXIT = "MOJIKAを終了しますか?"
# The version is project(VERSION ...)'s, handed over by --version.
ABOUT_FIRST_LINE = "JIS/SJIS/EUCコード変換ユーティリティ Version {}"
VERSION = None
NO_VIEWER = "クリップボードビューワが設定されていません。\n環境設定で設定してください"
READ_FAILED = "クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう"
IN_USE = "クリップボードはほかのプログラムが使用中です\nしばらくしてからもう一度実行してください"
NOT_ANSWERING = "クリップボードを保持しているプログラムが応答しません\nクリップボードは変更していません"
NOT_STARTED = "プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？"

IDOK, IDCANCEL, IDYES, IDNO = 1, 2, 6, 7
IDC_KIN_AT, IDC_KIN_B = 1000, 1001
IDC_KOUT_B, IDC_KOUT_H, IDC_KOUT_J = 1002, 1003, 1004
IDC_VIEWER_PATH = 1008
IDC_BROWSE = 1009
IDC_QUIET = 1010
IDC_HOTKEY_SJIS_TO_JIS = 1014
CHOOSER_TITLE = "クリップボードビューワの参照"
# The file name and file type boxes of the platform's file chooser.
CHOOSER_FILE_NAME, CHOOSER_FILE_TYPE = 1148, 1136
DIALOG_CONTROLS = {
    1005: "KINｺｰﾄﾞ設定", IDC_KIN_AT: "[ESC]$@", IDC_KIN_B: "[ESC]$B",
    1006: "KOUTｺｰﾄﾞ設定", IDC_KOUT_B: "[ESC](B", IDC_KOUT_H: "[ESC](H", IDC_KOUT_J: "[ESC](J",
    1007: "ｸﾘｯﾌﾟﾎﾞｰﾄﾞﾋﾞｭｰﾜの登録", IDC_BROWSE: "参照(&R)", IDOK: "OK", IDCANCEL: "ｷｬﾝｾﾙ",
    IDC_QUIET: "変換できたら通知領域で知らせる(&Q)",
}

CF_TEXT, CF_BITMAP = 1, 2
# Formats the platform derives from CF_TEXT by itself: CF_OEMTEXT,
# CF_UNICODETEXT and CF_LOCALE; they are not formats anybody put there.
SYNTHESIZED_FROM_TEXT = {7, 13, 16}
MARKER = "MOJIKA e2e marker"

# --- texts, byte for byte -----------------------------------------------------


def hexbytes(text):
    return bytes.fromhex(text)


# The mail as a Unicode program holds it; Python's own code page 932 says
# what its Shift_JIS is, apart from the program.
MAIL_UNICODE = "Re: 会議の件\r\n明日 ﾃｽﾄ"
MAIL_UNICODE_BACK = "Re: 会議の件\r\n明日 テスト"
JAPANESE_LOCALE = 0x0411


# Re: 会議の件 CR LF 明日 ﾃｽﾄ in Shift_JIS, and what becomes of it.
SJIS_OVERVIEW = hexbytes("52 65 3A 20 89 EF 8B 63 82 CC 8C 8F 0D 0A 96 BE 93 FA 20 C3 BD C4")
JIS_OVERVIEW = hexbytes(
    "52 65 3A 20 1B 24 42 32 71 35 44 24 4E 37 6F 1B 28 42 0D 0A"
    " 1B 24 42 4C 40 46 7C 1B 28 42 20 1B 24 42 25 46 25 39 25 48 1B 28 42")
# The same with kin @ and kout J.
JIS_OVERVIEW_AT_J = hexbytes(
    "52 65 3A 20 1B 24 40 32 71 35 44 24 4E 37 6F 1B 28 4A 0D 0A"
    " 1B 24 40 4C 40 46 7C 1B 28 4A 20 1B 24 40 25 46 25 39 25 48 1B 28 4A")
EUC_OVERVIEW = hexbytes("52 65 3A 20 B2 F1 B5 C4 A4 CE B7 EF 0D 0A CC C0 C6 FC 20 A5 C6 A5 B9 A5 C8")
# Back in Shift_JIS the half-width ﾃｽﾄ has become the full-width テスト.
SJIS_FULL_WIDTH = hexbytes("52 65 3A 20 89 EF 8B 63 82 CC 8C 8F 0D 0A 96 BE 93 FA 20 83 65 83 58 83 67")
# Subject: test CR LF, then 明日 in JIS: the kanji-in escape only on the second line.
JIS_SECOND_LINE = hexbytes("53 75 62 6A 65 63 74 3A 20 74 65 73 74 0D 0A 1B 24 42 4C 40 46 7C 1B 28 42")
SJIS_SECOND_LINE = hexbytes("53 75 62 6A 65 63 74 3A 20 74 65 73 74 0D 0A 96 BE 93 FA")
# EUC: テスト CR LF in EUC-JP. Read as Shift_JIS its bytes are the half-width
# ･ﾆ･ｹ･ﾈ, which become ・ニ・ケ・ネ in one JIS run.
EUC_KANA = hexbytes("45 55 43 3A 20 A5 C6 A5 B9 A5 C8 0D 0A")
JIS_OF_EUC_KANA = hexbytes(
    "45 55 43 3A 20 1B 24 42 21 26 25 4B 21 26 25 31 21 26 25 4D 1B 28 42 0D 0A")


def show(value):
    if isinstance(value, (bytes, bytearray)):
        shown = " ".join(f"{b:02X}" for b in value[:96])
        return f"[{len(value)} bytes] {shown}{' ...' if len(value) > 96 else ''}"
    return repr(value)


def expect(what, actual, wanted):
    if actual != wanted:
        raise StepFailed(f"{what}: got {show(actual)}, wanted {show(wanted)}")


def check(what, condition):
    if not condition:
        raise StepFailed(what)


# --- the program --------------------------------------------------------------


class Run:
    """One mojika.exe process and what the scenarios ask of it."""

    def __init__(self, desktop):
        self.d = desktop
        self.process = None
        self.last_icon_click = 0.0
        self.double_click = desktop.desktop()["doubleClickTime"] / 1000

    def start(self, *arguments):
        d = self.d
        step(" ".join(("start mojika.exe",) + arguments))
        self.process = d.spawn("mojika.exe", *arguments)

        # A copy that ends before its window appears (a crash, or another
        # copy found) is told at once and by its code, not after the bound.
        def window():
            found = d.find(cls=APP, visible=None)
            if not found and self.process.poll() is not None:
                raise StepFailed(f"mojika.exe ended with code {self.process.returncode} before its window appeared")
            return found

        main = wait_for(f"the window of class {APP}", window, 30)
        expect("number of main windows", len(main), 1)
        expect("title of the main window", main[0]["title"], APP)
        check("the main window is hidden", not main[0]["visible"])
        wait_for("the icon in the Wine System Tray", lambda: len(d.tray_icons()) == 1, 30)
        return self

    def alive(self):
        return self.process.poll() is None

    def icon_rect(self):
        icons = self.d.tray_icons()
        expect("icons in the tray", len(icons), 1)
        tray = self.d.tray_window_geometry()
        check("xdotool finds the Wine System Tray", tray is not None)
        x, y = centre(icons[0])
        check(f"the icon {icons[0]} lies in the tray window {tray}",
              tray[0] <= x < tray[0] + tray[2] and tray[1] <= y < tray[1] + tray[3])
        return icons[0]

    def open_menu(self, button, texts):
        """Clicks the icon and waits for the menu with these items (None for
        a separator); returns the menu."""
        which = "convert" if button == 1 else "program"
        step(f"{'left' if button == 1 else 'right'} click on the icon: the {which} menu")
        check("no menu is open before the click", self.d.menu() is None)
        self.click_icon(button)
        menu = wait_for(f"the {which} menu", self.d.menu, 15)
        shown = [None if item["separator"] else item["text"] for item in menu["items"]]
        expect(f"items of the {which} menu", shown, texts)
        for item in menu["items"]:
            check(f"{item['text']!r} has no check mark and is no default item",
                  not item["checked"] and not item["default"])
        return menu

    def click_icon(self, button):
        # Two presses within the double-click time make a double click,
        # which opens no menu; the platform's own interval, not a guess.
        pause = self.last_icon_click + self.double_click + 0.1 - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        self.d.click_rect(self.icon_rect(), button=button)
        self.last_icon_click = time.monotonic()

    def greyed(self, menu):
        return [item["text"] for item in menu["items"] if not item["separator"] and item["greyed"]]

    def choose(self, menu, text):
        step(f"click {text}")
        item = next(item for item in menu["items"] if item["text"] == text)
        check(f"{text} is enabled", not item["greyed"])
        self.d.click_rect(item["rect"])
        wait_for("the menu to close", lambda: self.d.menu() is None, 15)

    def close_menu(self):
        """Closes the open menu with the Escape key. A popup menu never takes
        the keyboard focus, and without a window manager nobody hands it
        over, so xdotool gives it first, as a window manager would."""
        step("Escape closes the menu")
        menu = self.d.menu()
        self.keys_to(menu, "Escape")
        wait_for("the menu to close", lambda: self.d.menu() is None, 15)

    def keys_to(self, window, *keys):
        """Real keystrokes for a window of the program. Without a window
        manager nobody moves the X keyboard focus, so xdotool gives it to the
        window first, as a window manager would on a click."""
        self.d.xdotool("windowfocus", str(window["xid"]))
        self.d.key(*keys)

    def command(self, button, texts, text):
        self.choose(self.open_menu(button, texts), text)

    def boxes(self):
        return [w for w in self.d.find(cls="#32770", owner_class=APP)
                if any(c["id"] == 0xFFFF for c in w["children"])]

    def message(self, text, icon, buttons=(IDOK,), timeout=20):
        """Waits for the message box and checks its caption, text, icon and
        buttons; returns it."""
        step(f"message box {text!r}")
        box = wait_for(f"the message box {text!r}", self.boxes, timeout)[0]
        check("the program has closed the clipboard before it shows a box",
              self.d.peek("windows")["clipboardOpenBy"] != APP)
        expect("caption of the message box", box["title"], APP)
        shown = next(c["text"] for c in box["children"] if c["id"] == 0xFFFF)
        expect("text of the message box", shown, text)
        expect("icon of the message box", self.d.box_icon(box["hwnd"]), icon)
        expect("buttons of the message box",
               sorted(c["id"] for c in box["children"] if c["class"] == "Button"), sorted(buttons))
        return box

    def answer(self, box, button):
        names = {IDOK: "OK", IDYES: "Yes", IDNO: "No", IDCANCEL: "Cancel"}
        step(f"click {names[button]}")
        control = next(c for c in box["children"] if c["id"] == button)
        self.d.click_rect(control["rect"])
        wait_for("the box to close", lambda: self.d.window_gone(box["hwnd"]), 15)

    def sync(self):
        """Returns once the program has finished what it was doing: the
        tray menu opens only when its message loop takes the next message."""
        self.open_menu(3, PROGRAM_MENU)
        self.close_menu()

    def no_box(self, after):
        check(f"no message box after {after}", not self.boxes())

    def convert(self, text, message):
        """Runs one convert-menu command on the clipboard as it is and
        answers its message."""
        self.command(1, CONVERT_MENU, text)
        self.answer(self.message(message, "information"), IDOK)

    def exit(self, code=0):
        """Exit from the program menu, answered Yes."""
        self.command(3, PROGRAM_MENU, EXIT)
        self.answer(self.message(ASK_EXIT, "question", (IDYES, IDNO)), IDYES)
        self.wait_end(code)

    def wait_end(self, code=0):
        step("the process ends")
        try:
            self.process.wait(timeout=30)
        except Exception:
            raise StepFailed("mojika.exe did not end within 30 s") from None
        expect("exit code", self.process.returncode, code)
        wait_for("the icon to leave the tray", lambda: not self.d.tray_icons(), 15)

    # --- the settings dialog ---

    def dialog(self):
        return wait_for(f"the dialog {DIALOG_TITLE}",
                        lambda: self.d.find(cls="#32770", title=DIALOG_TITLE), 20)[0]

    def open_settings(self):
        self.command(3, PROGRAM_MENU, SETTINGS)
        dialog = self.dialog()
        expect("owner of the dialog", dialog["ownerClass"], APP)
        return dialog

    def controls(self, dialog):
        current = next(w for w in self.d.windows() if w["hwnd"] == dialog["hwnd"])
        return {c["id"]: c for c in current["children"]}

    def expect_choice(self, dialog, kin, kout, viewer):
        step(f"the dialog shows kin {kin}, kout {kout}, viewer {viewer!r}")
        controls = self.controls(dialog)
        expect("KIN buttons (@, B)", (controls[IDC_KIN_AT]["checked"], controls[IDC_KIN_B]["checked"]),
               (int(kin == "@"), int(kin == "B")))
        expect("KOUT buttons (B, H, J)",
               tuple(controls[i]["checked"] for i in (IDC_KOUT_B, IDC_KOUT_H, IDC_KOUT_J)),
               tuple(int(kout == k) for k in "BHJ"))
        expect("viewer line in the edit", controls[IDC_VIEWER_PATH]["text"], viewer)
        return controls

    def click_control(self, dialog, control_id):
        self.d.click_rect(self.controls(dialog)[control_id]["rect"])

    def end_dialog(self, dialog, control_id):
        step("click " + DIALOG_CONTROLS[control_id])
        self.click_control(dialog, control_id)
        wait_for("the dialog to close", lambda: self.d.window_gone(dialog["hwnd"]), 15)

    def type_viewer_line(self, dialog, line):
        """Replaces the edit's text by typing, as a user would."""
        step(f"type the viewer line {line!r}")
        self.click_control(dialog, IDC_VIEWER_PATH)
        wait_for("the keyboard focus in the edit",
                 lambda: self.focus_id(dialog) == IDC_VIEWER_PATH, 10)
        self.keys_to(dialog, "End", "shift+Home", "BackSpace")
        if line:
            self.d.type_text(line)
        wait_for(f"the edit to hold {line!r}",
                 lambda: self.controls(dialog)[IDC_VIEWER_PATH]["text"] == line, 10)

    def open_chooser(self, dialog):
        step("click " + DIALOG_CONTROLS[IDC_BROWSE])
        self.click_control(dialog, IDC_BROWSE)
        chooser = wait_for(f"the file chooser {CHOOSER_TITLE}",
                           lambda: self.d.find(cls="#32770", title=CHOOSER_TITLE), 30)[0]
        expect("owner of the file chooser", chooser["owner"], dialog["hwnd"])
        return chooser

    def pick_file(self, dialog, path):
        """Browse, type the file's name into the chooser and press Enter."""
        chooser = self.open_chooser(dialog)
        step(f"pick {path}")
        self.keys_to(chooser, "End", "shift+Home", "BackSpace")
        self.d.type_text(path)
        self.d.key("Return")
        wait_for("the chooser to close", lambda: self.d.window_gone(chooser["hwnd"]), 15)

    def focus_id(self, dialog):
        current = next(w for w in self.d.windows() if w["hwnd"] == dialog["hwnd"])
        return next((c["id"] for c in current["children"] if c["hwnd"] == current["focus"]), None)


# --- files ---------------------------------------------------------------------


def ini_path(d):
    return d.windows_dir() / "MOJIKA.INI"


def per_user_ini(d):
    users = d.prefix / "drive_c" / "users"
    return list(users.glob("*/AppData/Roaming/MOJIKA/MOJIKA.INI"))


def first_run(d):
    """No settings file anywhere: the next start is a first run."""
    for path in [ini_path(d)] + per_user_ini(d):
        path.unlink(missing_ok=True)


def write_ini(d, text):
    first_run(d)
    ini_path(d).write_bytes(text.replace("\n", "\r\n").encode("cp932"))


def ini_lines(d):
    """The settings file as lines of text, without their line ends."""
    check("MOJIKA.INI exists in the Windows directory", ini_path(d).exists())
    return [line for line in ini_path(d).read_bytes().decode("cp932").splitlines() if line.strip()]


def expect_ini_soon(d, what, wanted, timeout=15):
    """The settings file once it holds wanted, within timeout seconds: the
    program writes it a key at a time, after its dialog has gone or as the
    session ends, so a look at once may find it half written."""

    def holds_wanted():
        try:
            return ini_path(d).exists() and ini_lines(d) == wanted
        except UnicodeDecodeError:
            return False  # caught in the middle of a write

    try:
        wait_for(what, holds_wanted, timeout)
    except StepFailed:
        pass  # the check below says what it holds instead
    expect(what, ini_lines(d), wanted)


def expect_clipboard(d, wanted, what="the clipboard"):
    step(f"check the bytes, the block, the formats and the owner of {what}")
    got = d.clip_get()
    check(f"{what} holds text", got is not None)
    text, block, formats = got
    expect(f"bytes of {what}", text, wanted)
    expect(f"size of the CF_TEXT block of {what}", block, len(wanted) + 1)
    check(f"CF_TEXT is the only format put on {what}: {formats['formats']}",
          set(formats["formats"]) - SYNTHESIZED_FROM_TEXT == {CF_TEXT})
    expect(f"owner of {what}", formats["owner"], APP)


# --- scenarios ----------------------------------------------------------------


def overview_event(d):
    """The typical event: Shift_JIS on the clipboard, left click, シフトJIS→JIS."""
    first_run(d)
    step("Shift_JIS text on the clipboard, with a private format beside it")
    d.clip_set(SJIS_OVERVIEW, marker=True)
    run = Run(d).start()
    menu = run.open_menu(1, CONVERT_MENU)
    expect("greyed items with text on the clipboard and nothing converted", run.greyed(menu), [UNDO])
    expect("command identifiers of the convert menu",
           [item["id"] for item in menu["items"] if not item["separator"]],
           [40005, 40001, 40002, 40008, 40006, 40010, 40011])
    tray = d.find(cls="__winex11_standalone_tray")[0]["rect"]
    d.screenshot("convert-menu", union(tray, menu["rect"]))
    run.choose(menu, TO_JIS)
    box = run.message(DONE_TO_JIS, "information")
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard while the box is open")
    d.screenshot("message", box["rect"])
    run.answer(box, IDOK)
    check("mojika.exe runs on after OK", run.alive())
    run.exit()


def expect_unicode(d, wanted, what):
    step(f"what a Unicode program pastes from {what}")
    got = d.clip_get_unicode()
    check(f"{what} holds Unicode text", got is not None)
    text, locale = got
    expect(f"Unicode text of {what}", text, wanted)
    expect(f"locale of {what}", locale, JAPANESE_LOCALE)


def unicode_mail(d):
    """The mail copied from a Unicode program, to JIS and back, pasted as Japanese."""
    first_run(d)
    step("the mail as CF_UNICODETEXT alone, as a Unicode editor copies it")
    d.clip_set_unicode(MAIL_UNICODE)
    expect("the mail in code page 932", MAIL_UNICODE.encode("cp932"), SJIS_OVERVIEW)
    run = Run(d).start()
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after シフトJIS→JIS")
    expect_unicode(d, JIS_OVERVIEW.decode("ascii"), "the JIS mail")
    run.convert(TO_SJIS, DONE_TO_SJIS)
    expect_clipboard(d, MAIL_UNICODE_BACK.encode("cp932"), "the clipboard after JIS/EUC→シフトJIS")
    expect_unicode(d, MAIL_UNICODE_BACK, "the mail back in Shift_JIS")
    step("the automatic command on the mail from a Unicode program")
    d.clip_set_unicode(MAIL_UNICODE)
    run.command(1, CONVERT_MENU, AUTO)
    run.answer(run.message(DONE_TO_JIS, "information"), IDOK)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after the automatic command")
    run.exit()


def click_away_from_menu(d):
    """Clicks the bare desktop until the open menu closes. The menu window
    exists a moment before its loop takes the pointer, and on a loaded
    machine a click in that moment reaches the desktop alone (once in a
    two-core run); a menu that a click elsewhere never closes still fails."""
    last = [0.0]

    def closed():
        if d.menu() is None:
            return True
        if time.monotonic() - last[0] >= 2:
            d.click(400, 300)
            last[0] = time.monotonic()
        return False

    wait_for("the menu to close", closed, 15)


def menus(d):
    """The convert menu closed by a click elsewhere, and opened twice in a row."""
    first_run(d)
    d.clip_set(SJIS_OVERVIEW)
    run = Run(d).start()
    run.open_menu(1, CONVERT_MENU)
    step("a click on the bare desktop closes the menu")
    click_away_from_menu(d)
    check("mojika.exe runs on", run.alive())
    step("the next menu opens and stays open: its item takes a click")
    run.command(1, CONVERT_MENU, TO_JIS)
    run.answer(run.message(DONE_TO_JIS, "information"), IDOK)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after the second menu")
    step("twice in a row: closed with Escape and opened again at once")
    run.open_menu(1, CONVERT_MENU)
    run.close_menu()
    run.command(1, CONVERT_MENU, TO_SJIS)
    run.answer(run.message(DONE_TO_SJIS, "information"), IDOK)
    expect_clipboard(d, SJIS_FULL_WIDTH, "the clipboard after the menu opened twice")
    step("a click elsewhere closes it again")
    run.open_menu(1, CONVERT_MENU)
    click_away_from_menu(d)
    run.exit()


def session_end(d):
    """Settings survive the end of the session, and a change in the dialog a killed process."""
    first_run(d)
    step("the end of the session writes the settings: the window is never destroyed")
    run = Run(d).start()
    d.end_session()
    expect_ini_soon(d, "MOJIKA.INI after the end of the session",
                    ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=CLIPBRD"], 30)
    end_whatever_runs(d, run)

    run = Run(d).start()
    dialog = run.open_settings()
    step("choose [ESC]$@ and [ESC](H")
    run.click_control(dialog, IDC_KIN_AT)
    run.click_control(dialog, IDC_KOUT_H)
    wait_for("the two choices to show",
             lambda: run.controls(dialog)[IDC_KIN_AT]["checked"] and run.controls(dialog)[IDC_KOUT_H]["checked"])
    run.end_dialog(dialog, IDOK)
    changed = ["[Options]", "KIN=@", "KOUT=H", "ClipboardViewer=CLIPBRD"]
    expect_ini_soon(d, "MOJIKA.INI after OK", changed)
    d.end_session()
    expect_ini_soon(d, "MOJIKA.INI after the end of the session", changed)
    step("the process is killed, as the end of the session or a crash ends it")
    end_whatever_runs(d, run)
    expect("MOJIKA.INI after the kill", ini_lines(d), changed)


def end_whatever_runs(d, run):
    """Kills the program if the end of the session left it running; the end
    of the session took the desktop's own programs with it, so they start
    afresh."""
    if run.alive():
        run.process.kill()
        run.process.wait(timeout=30)
    d.restart_wine()


def conversions(d):
    """Every conversion from the menu and the automatic one, by their bytes."""
    cases = [
        # name, clipboard before, menu item, message, clipboard after
        ("Shift_JIS to EUC-JP", SJIS_OVERVIEW, TO_EUC, DONE_TO_EUC, EUC_OVERVIEW),
        ("JIS to Shift_JIS", JIS_OVERVIEW, TO_SJIS, DONE_TO_SJIS, SJIS_FULL_WIDTH),
        ("EUC-JP to Shift_JIS", EUC_OVERVIEW, TO_SJIS, DONE_TO_SJIS, SJIS_FULL_WIDTH),
        ("automatic on JIS, kanji-in on the second line", JIS_SECOND_LINE, AUTO, DONE_TO_SJIS,
         SJIS_SECOND_LINE),
        ("automatic on EUC-JP: taken for Shift_JIS", EUC_KANA, AUTO, DONE_TO_JIS, JIS_OF_EUC_KANA),
        ("automatic on Shift_JIS", SJIS_OVERVIEW, AUTO, DONE_TO_JIS, JIS_OVERVIEW),
        ("automatic on an empty text", b"", AUTO, DONE_TO_JIS, b""),
        ("bytes behind the first NUL are not converted", b"Re:\x00\x89\xEF", TO_JIS, DONE_TO_JIS, b"Re:"),
    ]
    first_run(d)
    run = Run(d).start()
    for name, before, item, message, after in cases:
        step(f"case: {name}")
        d.clip_set(before, marker=True)
        run.command(1, CONVERT_MENU, item)
        box = run.message(message, "information")
        expect_clipboard(d, after, f"the clipboard after {name}")
        run.answer(box, IDOK)
    run.exit()


def held_open(d):
    """While another program holds the clipboard open nothing can be read or
    cleared, each command says so, and the clipboard stays as it was."""
    first_run(d)
    run = Run(d).start()
    d.clip_set(SJIS_OVERVIEW, marker=True)
    before = d.clip_formats()
    step("another program holds the clipboard open")
    let_go = d.clip_hold()
    try:
        for item in (TO_SJIS, TO_JIS, TO_EUC, AUTO):
            run.command(1, CONVERT_MENU, item)
            run.answer(run.message(IN_USE, "error"), IDOK)
        run.command(1, CONVERT_MENU, CLEAR)
        run.answer(run.message(ASK_CLEAR, "question", (IDYES, IDNO)), IDYES)
        run.answer(run.message(IN_USE, "error"), IDOK)
    finally:
        let_go()
    step("let go: the clipboard is as it was")
    expect("formats after the held commands", d.clip_formats(), before)
    expect("text after the held commands", d.clip_get()[0], SJIS_OVERVIEW)
    step("and the same command again works")
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after the retry")
    run.exit()


# 漢字 in JIS, as cliptool promises it, and in Shift_JIS.
PROMISED = hexbytes("1B 24 42 34 41 3B 7A 1B 28 42")
PROMISED_SJIS = hexbytes("8A BF 8E 9A")


def hostile_owner(d):
    """An owner that promised its text and stopped answering is reported, the
    clipboard never opened for it; one that renders slowly is waited for."""
    first_run(d)
    run = Run(d).start()
    step("another program owns the clipboard, its text promised, and does not answer")
    let_go = d.clip_hold("hang")
    try:
        for item in (TO_SJIS, AUTO):
            run.command(1, CONVERT_MENU, item)
            run.answer(run.message(NOT_ANSWERING, "error"), IDOK)
        run.command(1, CONVERT_MENU, CLEAR)
        run.answer(run.message(ASK_CLEAR, "question", (IDYES, IDNO)), IDYES)
        run.answer(run.message(NOT_ANSWERING, "error"), IDOK)
        step("the program's menus answer meanwhile")
        run.sync()
    finally:
        let_go()
    step("answering again, it keeps its promise")
    got = d.clip_get()
    check("the promised text is there", got is not None)
    expect("the promised text", got[0], PROMISED)
    run.convert(TO_SJIS, DONE_TO_SJIS)
    expect_clipboard(d, PROMISED_SJIS, "the clipboard after the owner answered")

    step("an owner that takes three seconds to render its text")
    let_go = d.clip_hold("slow", "3000")
    try:
        run.command(1, CONVERT_MENU, AUTO)
        run.answer(run.message(DONE_TO_SJIS, "information", timeout=60), IDOK)
        expect_clipboard(d, PROMISED_SJIS, "the clipboard after the slow owner")
    finally:
        let_go()
    run.exit()


def no_text(d):
    """Without text on the clipboard the five clipboard items are greyed."""
    first_run(d)
    run = Run(d).start()
    for name, fill in (("a bitmap alone", d.clip_bitmap), ("an empty clipboard", d.clip_empty)):
        step(f"the clipboard holds {name}")
        fill()
        before = d.clip_formats()
        menu = run.open_menu(1, CONVERT_MENU)
        expect(f"greyed items with {name}", run.greyed(menu), CLIPBOARD_ITEMS + [UNDO])
        run.close_menu()
        step("the clipboard is as it was")
        expect(f"formats after the menu, with {name}", d.clip_formats(), before)
        if fill == d.clip_bitmap:
            check(f"the bitmap is there: {before}", CF_BITMAP in before["formats"] and before["bitmap"])
    # The program menu is never greyed, whatever the clipboard holds.
    menu = run.open_menu(3, PROGRAM_MENU)
    expect("greyed items of the program menu", run.greyed(menu), [])
    run.close_menu()
    run.no_box("closing the menus")
    run.exit()


def clear(d):
    """クリップボードクリア: No keeps every format, Yes removes every one."""
    first_run(d)
    run = Run(d).start()
    d.clip_set(SJIS_OVERVIEW, marker=True)
    before = d.clip_formats()
    check(f"the private format is on the clipboard: {before}", MARKER in before["formats"].values())
    run.command(1, CONVERT_MENU, CLEAR)
    run.answer(run.message(ASK_CLEAR, "question", (IDYES, IDNO)), IDNO)
    step("No: every format is still there")
    run.sync()
    expect("formats after No", d.clip_formats(), before)
    expect("text after No", d.clip_get()[0], SJIS_OVERVIEW)
    run.command(1, CONVERT_MENU, CLEAR)
    run.answer(run.message(ASK_CLEAR, "question", (IDYES, IDNO)), IDYES)
    step("Yes: no format is left")
    run.sync()
    expect("formats after Yes", d.clip_formats()["formats"], {})
    # The menu that opens next sees the empty clipboard, and no message came first.
    menu = run.open_menu(1, CONVERT_MENU)
    run.no_box("the clear command")
    expect("greyed items after the clear", run.greyed(menu), CLIPBOARD_ITEMS + [UNDO])
    run.close_menu()
    run.exit()


def undo(d):
    """元に戻す: the text before the last conversion comes back in its owner's form."""
    first_run(d)
    run = Run(d).start()
    step("the mail from a Unicode program, with a character code page 932 lacks")
    unicode = MAIL_UNICODE + " café"
    d.clip_set_unicode(unicode)
    run.convert(TO_JIS, DONE_TO_JIS + LOST_ONE_E)
    menu = run.open_menu(1, CONVERT_MENU)
    expect("greyed items after a conversion", run.greyed(menu), [])
    tray = d.find(cls="__winex11_standalone_tray")[0]["rect"]
    d.screenshot("undo-menu", union(tray, menu["rect"]))
    run.choose(menu, UNDO)
    run.answer(run.message(UNDONE, "information"), IDOK)
    step("the Unicode program's own text is back")
    got = d.clip_get_unicode()
    check("the clipboard holds Unicode text", got is not None)
    expect("Unicode text after the undo", got[0], unicode)
    menu = run.open_menu(1, CONVERT_MENU)
    expect("greyed items once undone", run.greyed(menu), [UNDO])
    run.close_menu()

    step("EUC-JP bytes converted the wrong way come back byte for byte")
    d.clip_set(EUC_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    run.command(1, CONVERT_MENU, UNDO)
    run.answer(run.message(UNDONE, "information"), IDOK)
    expect("bytes after the undo", d.clip_get()[0], EUC_OVERVIEW)

    step("something copied after the conversion: nothing to undo")
    d.clip_set(SJIS_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    d.clip_set(SJIS_OVERVIEW)
    menu = run.open_menu(1, CONVERT_MENU)
    expect("greyed items after a later copy", run.greyed(menu), [UNDO])
    run.close_menu()
    run.exit()


def quiet(d):
    """Quiet notifications: ticked in the settings, a success is a balloon, a failure still a box."""
    first_run(d)
    run = Run(d).start()
    dialog = run.open_settings()
    check("the quiet check box starts cleared", not run.controls(dialog)[IDC_QUIET]["checked"])
    step("tick " + DIALOG_CONTROLS[IDC_QUIET])
    run.click_control(dialog, IDC_QUIET)
    wait_for("the check box to be ticked", lambda: run.controls(dialog)[IDC_QUIET]["checked"], 10)
    d.screenshot("settings-quiet", dialog["rect"])
    run.end_dialog(dialog, IDOK)
    expect_ini_soon(d, "MOJIKA.INI after OK", ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=CLIPBRD",
                                                 "QuietNotifications=1"])
    d.clip_set(SJIS_OVERVIEW)
    run.command(1, CONVERT_MENU, TO_JIS)
    step("the conversion is done without a box")
    wait_for("the JIS text on the clipboard", lambda: (d.clip_get() or [b""])[0] == JIS_OVERVIEW, 20)
    # The notification area draws the balloon as a tooltip of its own, a
    # moment after it was asked to.
    wait_for("the balloon beside the icon", lambda: d.find(cls="tooltips_class32"), 15)
    # It grows to its text after it appears: the picture waits until two
    # looks in a row find the same rectangle.
    last = [None]

    def settled():
        shown = d.find(cls="tooltips_class32")
        rect = shown[0]["rect"] if shown else None
        same = rect is not None and rect == last[0]
        last[0] = rect
        return rect if same else None

    rect = wait_for("the balloon to take its size", settled, 10, interval=0.2)
    tray = d.find(cls="__winex11_standalone_tray")[0]["rect"]
    d.screenshot("balloon", union(tray, rect))
    run.no_box("a quiet conversion")
    step("a failure is still a box: another program holds the clipboard open")
    let_go = d.clip_hold()
    try:
        run.command(1, CONVERT_MENU, TO_JIS)
        run.answer(run.message(IN_USE, "error"), IDOK)
    finally:
        let_go()
    run.exit()


def hotkey(d):
    """A hotkey set in the settings runs its conversion from the keyboard."""
    first_run(d)
    run = Run(d).start()
    dialog = run.open_settings()
    step("click the hotkey of シフトJIS→JIS and press Ctrl+Alt+J")
    run.click_control(dialog, IDC_HOTKEY_SJIS_TO_JIS)
    wait_for("the keyboard focus in the hotkey control",
             lambda: run.focus_id(dialog) == IDC_HOTKEY_SJIS_TO_JIS, 10)
    # The control's text is not its window text, so nothing outside can
    # wait for it; the keys come before the click on OK in the display's
    # one queue, and the settings file shows what the control took.
    run.keys_to(dialog, "ctrl+alt+j")
    run.end_dialog(dialog, IDOK)
    expect_ini_soon(d, "MOJIKA.INI after OK",
                    ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=CLIPBRD", "HotkeySjisToJis=1610"])
    run.no_box("a hotkey nobody else holds")
    d.clip_set(SJIS_OVERVIEW)
    step("Ctrl+Alt+J, typed in another window")
    tray = d.find(cls="__winex11_standalone_tray")[0]
    run.keys_to(tray, "ctrl+alt+j")
    run.answer(run.message(DONE_TO_JIS, "information"), IDOK)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after the hotkey")
    run.exit()


def program_menu(d):
    """The right click, About, and Exit answered No and then Yes."""
    first_run(d)
    d.clip_empty()
    run = Run(d).start()
    step("the middle button and a move over the icon open no menu")
    run.click_icon(2)
    x, y = centre(run.icon_rect())
    d.xdotool("mousemove", str(x + 3), str(y + 3))
    # Had either opened a menu, the right button's menu would not be the next.
    menu = run.open_menu(3, PROGRAM_MENU)
    expect("command identifiers of the program menu",
           [item["id"] for item in menu["items"] if not item["separator"]], [40003, 40009, 40004])
    expect("greyed items of the program menu on an empty clipboard", run.greyed(menu), [])
    tray = d.find(cls="__winex11_standalone_tray")[0]["rect"]
    d.screenshot("program-menu", union(tray, menu["rect"]))
    run.choose(menu, ABOUT)
    step("About shows three lines, the version line first")
    box = wait_for("the About box", run.boxes, 20)[0]
    text = next(c["text"] for c in box["children"] if c["id"] == 0xFFFF)
    lines = text.split("\n")
    expect("lines of the About text", len(lines), 3)
    expect("first line of the About text", lines[0], ABOUT_FIRST_LINE.format(VERSION))
    check(f"the second and third lines say something: {lines}", all(line.strip() for line in lines[1:]))
    run.message(text, "information")
    d.screenshot("about", box["rect"])
    run.answer(box, IDOK)

    run.command(3, PROGRAM_MENU, EXIT)
    run.answer(run.message(ASK_EXIT, "question", (IDYES, IDNO)), IDNO)
    step("No: the icon stays and the program runs on")
    run.sync()
    check("mojika.exe runs on after No", run.alive())
    expect("icons after No", len(d.tray_icons()), 1)
    check("no settings file is written before the end", not ini_path(d).exists())
    run.exit()
    step("the first run wrote MOJIKA.INI: KIN, KOUT, ClipboardViewer in this order")
    expect("MOJIKA.INI", ini_lines(d), ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=CLIPBRD"])
    expect("per-user settings files", per_user_ini(d), [])


def settings(d):
    """The dialog beside the taskbar; OK, Cancel, and the choice kept across runs."""
    first_run(d)
    run = Run(d).start()
    dialog = run.open_settings()
    step("the dialog stands in the corner beside the taskbar")
    bar = d.desktop()
    check(f"the platform gives a taskbar rectangle: {bar}", bar["answered"])
    left, top, right, bottom = dialog["rect"]
    expect("top-left corner of the dialog", [left, top],
           beside_taskbar(bar["taskbar"], bar["screen"], right - left, bottom - top))
    controls = run.expect_choice(dialog, "B", "B", "CLIPBRD")
    for control_id, text in DIALOG_CONTROLS.items():
        expect(f"text of control {control_id}", controls[control_id]["text"], text)
    # The dialog manager gives the focus to the first control with a tab
    # stop, and checking a radio button gives it a tab stop of its own: the
    # checked KIN button has the focus, ahead of the edit.
    expect("the control with the keyboard focus", run.focus_id(dialog), IDC_KIN_B)
    d.screenshot("settings", dialog["rect"])

    step("choose [ESC]$@ and [ESC](J")
    run.click_control(dialog, IDC_KIN_AT)
    run.click_control(dialog, IDC_KOUT_J)
    wait_for("the two choices to show",
             lambda: run.controls(dialog)[IDC_KIN_AT]["checked"] and run.controls(dialog)[IDC_KOUT_J]["checked"])
    run.expect_choice(dialog, "@", "J", "CLIPBRD")
    run.end_dialog(dialog, IDOK)
    run.no_box("OK")

    d.clip_set(SJIS_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW_AT_J, "the clipboard after OK with @ and J")
    # Stored at once, so that a process killed or ended with the session
    # keeps the choice.
    expect("MOJIKA.INI right after OK", ini_lines(d), ["[Options]", "KIN=@", "KOUT=J", "ClipboardViewer=CLIPBRD"])

    step("Cancel puts back what the dialog opened with")
    dialog = run.open_settings()
    run.expect_choice(dialog, "@", "J", "CLIPBRD")
    run.click_control(dialog, IDC_KIN_B)
    run.click_control(dialog, IDC_KOUT_H)
    run.type_viewer_line(dialog, "notepad")
    run.expect_choice(dialog, "B", "H", "notepad")
    run.end_dialog(dialog, IDCANCEL)
    expect("MOJIKA.INI after Cancel", ini_lines(d), ["[Options]", "KIN=@", "KOUT=J", "ClipboardViewer=CLIPBRD"])
    dialog = run.open_settings()
    run.expect_choice(dialog, "@", "J", "CLIPBRD")
    step("the Escape key cancels too")
    run.keys_to(dialog, "Escape")
    wait_for("the dialog to close", lambda: d.window_gone(dialog["hwnd"]), 15)
    d.clip_set(SJIS_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW_AT_J, "the clipboard after Cancel")
    run.exit()
    expect("MOJIKA.INI after the run", ini_lines(d), ["[Options]", "KIN=@", "KOUT=J", "ClipboardViewer=CLIPBRD"])

    step("a new start keeps the choice")
    run = Run(d).start()
    dialog = run.open_settings()
    run.expect_choice(dialog, "@", "J", "CLIPBRD")
    run.end_dialog(dialog, IDCANCEL)
    d.clip_set(SJIS_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW_AT_J, "the clipboard in the new run")
    run.exit()


def viewer(d):
    """クリップボード表示 with an empty line, a missing program and a real one."""
    recorded = d.drive / "recorded.txt"
    write_ini(d, "[Options]\nKIN=B\nKOUT=B\nClipboardViewer=\n")
    run = Run(d).start()
    step("an empty viewer line")
    run.command(1, CONVERT_MENU, VIEWER)
    run.answer(run.message(NO_VIEWER, "error"), IDOK)

    missing = "C:\\e2e\\no-such-viewer.exe --view"
    dialog = run.open_settings()
    run.expect_choice(dialog, "B", "B", "")
    run.type_viewer_line(dialog, missing)
    run.end_dialog(dialog, IDOK)
    step("a line that names no program")
    run.command(1, CONVERT_MENU, VIEWER)
    run.answer(run.message(NOT_STARTED, "error"), IDOK)

    typed = 'C:\\e2e\\recorder.exe typed "two words" last'
    dialog = run.open_settings()
    run.expect_choice(dialog, "B", "B", missing)
    run.type_viewer_line(dialog, typed)
    run.end_dialog(dialog, IDOK)
    step("a line that starts a program")
    if recorded.exists():
        recorded.unlink()
    run.command(1, CONVERT_MENU, VIEWER)
    wait_for("the started program to record its command line", recorded.exists, 30)
    expect("command line of the started program", recorded.read_bytes(), typed.encode("cp932"))
    # A successful start shows nothing: the next menu opens with no box before it.
    run.open_menu(1, CONVERT_MENU)
    run.no_box("a successful start")
    run.close_menu()
    run.exit()
    expect("MOJIKA.INI after typing the line", ini_lines(d),
           ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=" + typed])

    step("a line with Japanese arguments, from the settings file")
    line = "C:\\e2e\\recorder.exe 漢字 ﾃｽﾄ end"
    write_ini(d, f"[Options]\nKIN=B\nKOUT=B\nClipboardViewer={line}\n")
    recorded.unlink()
    run = Run(d).start()
    run.command(1, CONVERT_MENU, VIEWER)
    wait_for("the started program to record its command line", recorded.exists, 30)
    expect("command line of the started program", recorded.read_bytes(), line.encode("cp932"))
    run.exit()


VIEWER_CLASS = "MOJIKA clipboard viewer"
IDC_VIEWER_TEXT_LABEL, IDC_VIEWER_TEXT, IDC_VIEWER_BYTES_LABEL = 1100, 1101, 1102
IDC_VIEWER_BYTES, IDC_VIEWER_FORMATS_LABEL, IDC_VIEWER_FORMATS = 1103, 1104, 1105


def own_viewer(d):
    """クリップボード表示 on a first run: CLIPBRD is not there, the program's own viewer opens."""
    first_run(d)
    run = Run(d).start()
    d.clip_set_unicode(MAIL_UNICODE)
    run.command(1, CONVERT_MENU, VIEWER)
    step("the viewer window, and no box")
    viewer = wait_for("the viewer", lambda: d.find(cls=VIEWER_CLASS), 20)[0]
    run.no_box("opening the viewer")
    expect("title of the viewer", viewer["title"], "クリップボードの中身 - MOJIKA")

    def panes():
        current = next(w for w in d.windows() if w["hwnd"] == viewer["hwnd"])
        return {c["id"]: c["text"] for c in current["children"]}

    shown = panes()
    expect("the text as a Unicode program reads it", shown[IDC_VIEWER_TEXT], MAIL_UNICODE)
    # The CF_TEXT the platform makes of a Unicode text is in the desktop's
    # code page: Shift_JIS on the Japanese one, question marks on 1252.
    japanese = d.locale.startswith("ja")
    synthesized = MAIL_UNICODE.encode("cp932" if japanese else "cp1252", errors="replace")
    expect("the bytes' label", shown[IDC_VIEWER_BYTES_LABEL],
           f"CF_TEXT のバイト (16 進): {len(synthesized)} バイト、推定 {'Shift_JIS' if japanese else 'ASCII'}")
    expect("the first line of the bytes", shown[IDC_VIEWER_BYTES].splitlines()[0],
           "00000000  " + " ".join(f"{b:02X}" for b in synthesized[:16]))
    check(f"the formats name CF_UNICODETEXT: {shown[IDC_VIEWER_FORMATS]!r}",
          "   13  CF_UNICODETEXT" in shown[IDC_VIEWER_FORMATS])
    d.screenshot("viewer", viewer["rect"], margin=0)

    step("the clipboard changes while the viewer is open: JIS from a mail program")
    d.clip_set(JIS_OVERVIEW)
    wait_for("the viewer to show the JIS bytes",
             lambda: panes()[IDC_VIEWER_BYTES_LABEL]
             == f"CF_TEXT のバイト (16 進): {len(JIS_OVERVIEW)} バイト、推定 ISO-2022-JP", 15)
    step("Escape closes the viewer")
    run.keys_to(viewer, "Escape")
    wait_for("the viewer to close", lambda: d.window_gone(viewer["hwnd"]), 15)
    check("mojika.exe runs on", run.alive())
    run.exit()


def browse(d):
    """参照: the file chooser starts from the record's line, a picked file
    replaces the line in the edit, and Cancel still puts back the old one."""
    first_run(d)
    run = Run(d).start()
    dialog = run.open_settings()
    run.type_viewer_line(dialog, "typed line")
    chooser = run.open_chooser(dialog)
    controls = {c["id"]: c for c in chooser["children"]}
    expect("file name the chooser starts from", controls[CHOOSER_FILE_NAME]["text"], "CLIPBRD")
    expect("file type the chooser starts with", controls[CHOOSER_FILE_TYPE]["text"], "ﾌﾟﾛｸﾞﾗﾑ(.EXE)")
    step("Escape cancels the chooser: the typed text stays")
    run.keys_to(chooser, "Escape")
    wait_for("the chooser to close", lambda: d.window_gone(chooser["hwnd"]), 15)
    expect("edit after the cancelled chooser", run.controls(dialog)[IDC_VIEWER_PATH]["text"], "typed line")

    picked = "C:\\e2e\\recorder.exe"
    run.pick_file(dialog, picked)
    expect("edit after the pick", run.controls(dialog)[IDC_VIEWER_PATH]["text"], picked)
    run.end_dialog(dialog, IDCANCEL)
    dialog = run.open_settings()
    run.expect_choice(dialog, "B", "B", "CLIPBRD")

    run.pick_file(dialog, picked)
    run.end_dialog(dialog, IDOK)
    recorded = d.drive / "recorded.txt"
    recorded.unlink(missing_ok=True)
    run.command(1, CONVERT_MENU, VIEWER)
    wait_for("the picked program to record its command line", recorded.exists, 30)
    expect("command line of the picked program", recorded.read_bytes(), picked.encode("cp932"))
    run.exit()
    expect("MOJIKA.INI after the pick", ini_lines(d),
           ["[Options]", "KIN=B", "KOUT=B", "ClipboardViewer=" + picked])


def single_copy_and_close(d):
    """A second copy ends at once; WM_CLOSE from another program ends the first."""
    write_ini(d, "[Other]\nkept=yes\n[Options]\nNote=left alone\nKIN=@\nKOUT=H\n"
                 "ClipboardViewer=C:\\e2e\\recorder.exe\n")
    # Arguments change nothing: the window stays hidden and the icon comes.
    run = Run(d).start("/show", "ignored")
    step("a second copy")
    second = d.spawn("mojika.exe")
    try:
        second.wait(timeout=30)
    except Exception:
        raise StepFailed("the second copy did not end within 30 s") from None
    expect("exit code of the second copy", second.returncode, 0)
    expect("icons after the second copy", len(d.tray_icons()), 1)
    expect("main windows after the second copy", len(d.find(cls=APP, visible=None)), 1)
    check("the first copy runs on", run.alive())
    run.no_box("the second start")
    run.open_menu(1, CONVERT_MENU)
    run.close_menu()
    step("WM_CLOSE from another program")
    check("peek.exe reached the window", d.send_close(APP))
    run.wait_end(0)
    step("the settings were written, other keys and sections left alone")
    lines = ini_lines(d)
    for wanted in ("[Other]", "kept=yes", "[Options]", "Note=left alone", "KIN=@", "KOUT=H",
                   "ClipboardViewer=C:\\e2e\\recorder.exe"):
        check(f"MOJIKA.INI holds {wanted!r}: {lines}", wanted in lines)
    expect("keys of Options", [line.split("=")[0] for line in lines[lines.index("[Options]") + 1:]],
           ["Note", "KIN", "KOUT", "ClipboardViewer"])


def long_text(d):
    """A few megabytes of Japanese through the menu and back, byte for byte."""
    original = long_sjis_text(3 * 1024 * 1024)
    first_run(d)
    run = Run(d).start()
    for name, item, message, codec in (("JIS", TO_JIS, DONE_TO_JIS, "iso2022_jp"),
                                       ("EUC-JP", TO_EUC, DONE_TO_EUC, "euc_jp")):
        step(f"{len(original)} bytes of Shift_JIS to {name}")
        d.clip_set(original)
        run.command(1, CONVERT_MENU, item)
        run.answer(run.message(message, "information", timeout=120), IDOK)
        converted, block, _ = d.clip_get()
        expect(f"size of the {name} block", block, len(converted) + 1)
        # Python's codecs are the judge here, not the program's engine.
        check(f"the {name} text reads as the same characters",
              converted.decode(codec) == original.decode("shift_jis"))
        step(f"{name} back to Shift_JIS")
        run.command(1, CONVERT_MENU, TO_SJIS)
        run.answer(run.message(DONE_TO_SJIS, "information", timeout=120), IDOK)
        back, _, _ = d.clip_get()
        check(f"the Shift_JIS text back from {name} is the original, byte for byte "
              f"({len(back)} bytes against {len(original)})", back == original)
    step("the program still answers")
    d.clip_set(SJIS_OVERVIEW)
    run.convert(TO_JIS, DONE_TO_JIS)
    expect_clipboard(d, JIS_OVERVIEW, "the clipboard after the long texts")
    run.exit()


SCENARIOS = [
    ("overview", overview_event),
    ("conversions", conversions),
    ("no-text", no_text),
    ("held-open", held_open),
    ("hostile-owner", hostile_owner),
    ("clear", clear),
    ("undo", undo),
    ("quiet", quiet),
    ("hotkey", hotkey),
    ("program-menu", program_menu),
    ("settings", settings),
    ("viewer", viewer),
    ("own-viewer", own_viewer),
    ("browse", browse),
    ("single-copy", single_copy_and_close),
    ("long-text", long_text),
    ("unicode-mail", unicode_mail),
    ("menus", menus),
    ("session-end", session_end),
]

# --- helpers of the scenarios ---------------------------------------------------------


def union(a, b):
    return [min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])]


def beside_taskbar(taskbar, screen, width, height):
    """Where the dialog belongs: the screen corner next to the notification
    area, on the side of the taskbar's edge."""
    t_left, t_top, t_right, t_bottom = taskbar
    s_left, s_top, s_right, s_bottom = screen
    bar_width, bar_height = t_right - t_left, t_bottom - t_top
    middle_x, middle_y = int(s_right / 2), int(s_bottom / 2)
    if t_left < middle_x and t_right < middle_x:
        return [s_left + bar_width, s_bottom - height]
    if t_left > middle_x and t_right > middle_x:
        return [s_right - width - bar_width, s_bottom - height]
    if t_top < middle_y and t_bottom < middle_y:
        return [s_right - width, s_top + bar_height]
    return [s_right - width, s_bottom - height - bar_height]


def long_sjis_text(size):
    """Lines of every JIS X 0208 character in Shift_JIS, with ASCII words,
    spaces and half-width-free punctuation between runs, up to size bytes."""
    characters = []
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xF0)):
        for trail in list(range(0x40, 0x7F)) + list(range(0x80, 0xFD)):
            pair = bytes([lead, trail])
            try:
                pair.decode("shift_jis")
            except UnicodeDecodeError:
                continue
            characters.append(pair)
    lines = []
    total = 0
    index = 0
    number = 0
    while total < size:
        run = b"".join(characters[(index + k) % len(characters)] for k in range(30))
        index += 30
        number += 1
        line = b"line %d: " % number + run[:20] + b" ascii " + run[20:] + b"\r\n"
        lines.append(line)
        total += len(line)
    return b"".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--mojika", required=True)
    parser.add_argument("--tools", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--locale", default="ja_JP.UTF-8",
                        help="the Unix locale Wine takes its code page from (default ja_JP.UTF-8: 932)")
    parser.add_argument("--only", nargs="*", help="run only these scenarios")
    parser.add_argument("--keep", action="store_true", help="keep the prefix for a look afterwards")
    parser.add_argument("--program-version", required=True, help="the version the About box shows")
    args = parser.parse_args()
    global VERSION
    VERSION = args.program_version
    sys.stdout.reconfigure(encoding="utf-8", errors="backslashreplace")
    # ctest ends a test that runs too long; the finally below must still end
    # the display and the Wine server.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit("e2e: terminated"))

    chosen = [(n, f) for n, f in SCENARIOS if not args.only or n in args.only]
    desktop = Desktop(args.wine, args.work, args.tools, args.mojika, args.locale)
    passed, failed = [], []
    began = time.monotonic()
    try:
        desktop.start()
        print(f"display {desktop.display}, prefix {desktop.prefix}, "
              f"ready after {time.monotonic() - began:.0f} s", flush=True)
        for name, play in chosen:
            print(f"scenario {name}: {play.__doc__}", flush=True)
            started = time.monotonic()
            try:
                play(desktop)
            except Exception as failure:  # one scenario's fault must not hide the others' results
                failed.append(name)
                print(f"FAILED {name} at step '{current_step()}': {type(failure).__name__}: {failure}",
                      flush=True)
                if not isinstance(failure, StepFailed):
                    traceback.print_exc(file=sys.stdout)
                try:
                    desktop.screenshot(f"failed-{name}", [0, 0, 1280, 1024], margin=0)
                except StepFailed as no_shot:
                    print(f"  (no screenshot: {no_shot})")
                desktop.restart_wine()
            else:
                passed.append(name)
                print(f"passed {name} in {time.monotonic() - started:.1f} s", flush=True)
    except StepFailed as failure:
        print(f"FAILED setting up at step '{current_step()}': {failure}", flush=True)
        failed.append("setup")
    finally:
        desktop.finish(args.keep)
    print(f"screenshots in {desktop.shots}")
    print(f"e2e: {len(passed)} passed, {len(failed)} failed in {time.monotonic() - began:.0f} s")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
