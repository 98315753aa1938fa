// The settings dialog: its placement as a pure function, its compiled
// template, and the real dialog under Wine, driven from a second thread
// while DialogBoxParamW runs its modal loop on the test's own thread.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "dialog.h"
#include "resource.h"
#include "settings.h"

namespace {

// --- Placement beside the taskbar, for a dialog of 270 x 230 pixels

struct PlacementCase {
    const char *name;
    RECT screen;
    // In all these rows the bar reaches 2 pixels past the screen edges it touches, so its
    // rectangle can't be used as a screen position without allowing for negative and overhanging
    // values.
    RECT taskbar;
    // The top left corner the dialog should get, in screen pixels.
    POINT expected;
};

// The expected corners follow one pattern: a 2-pixel gap to the bar, flush with the screen's far
// edge on the other axis. Bottom bar: x = 1024 - 270 = 754, y = 740 - 230 - 2 = 508. Left bar: x =
// 100 + 2 = 102, y = 768 - 230 = 538. Right bar: x = 924 - 270 - 2 = 652. The two middle-line rows
// use the bottom formula with a bar top of -2, hence y = -2 - 230 - 2 = -234.
const PlacementCase placementCases[] = {
    {"1024x768 bottom", {0, 0, 1024, 768}, {-2, 740, 1026, 770}, {754, 508}},
    {"1024x768 top", {0, 0, 1024, 768}, {-2, -2, 1026, 28}, {754, 30}},
    {"1024x768 left", {0, 0, 1024, 768}, {-2, -2, 100, 770}, {102, 538}},
    {"1024x768 right", {0, 0, 1024, 768}, {924, -2, 1026, 770}, {652, 538}},
    {"640x480 bottom", {0, 0, 640, 480}, {-2, 452, 642, 482}, {370, 220}},
    {"640x480 left", {0, 0, 640, 480}, {-2, -2, 100, 482}, {102, 250}},
    {"640x480 right", {0, 0, 640, 480}, {540, -2, 642, 482}, {268, 250}},
    // On the middle line (x = 512) the comparisons are strict: neither bar
    // is to one side, and a full-height bar is no top bar, so both count as
    // bottom bars 772 pixels high.
    {"left edge on the middle line", {0, 0, 1024, 768}, {512, -2, 1026, 770}, {754, -234}},
    {"right edge on the middle line", {0, 0, 1024, 768}, {-2, -2, 512, 770}, {754, -234}},
};

TEST(PlaceBesideTaskbar, WorkedExamples)
{
    for (const PlacementCase &c : placementCases) {
        SCOPED_TRACE(c.name);
        // The taskbar goes first and the screen second. Both are RECTs, so swapping them would
        // still compile.
        POINT at = PlaceBesideTaskbar(c.taskbar, c.screen, 270, 230);
        EXPECT_EQ(at.x, c.expected.x);
        EXPECT_EQ(at.y, c.expected.y);
    }
}

// --- The compiled template

// Reads a DLGTEMPLATE the way the dialog manager does.
struct TemplateReader {
    // The read position. Each read moves it on and none checks for the end of the data, so the
    // fields have to be read in exactly the order the template stores them.
    const uint8_t *at;

    uint16_t Word()
    {
        uint16_t w;
        // Copied rather than read through a cast pointer, so neither alignment nor aliasing rules
        // matter.
        memcpy(&w, at, 2);
        at += 2;
        return w;
    }
    uint32_t Dword()
    {
        // The low word is stored first. It is read in a statement of its own because the operands
        // of | have no fixed order of evaluation: the words 0x00C4, 0x80C8 must give 0x80C800C4,
        // not 0xC880 mixed the other way round.
        uint32_t low = Word();
        return low | static_cast<uint32_t>(Word()) << 16;
    }
    // Positions and sizes are signed 16-bit values in a template.
    int16_t Short() { return static_cast<int16_t>(Word()); }
    // A text, or an ordinal written as "#n".
    std::u16string Text()
    {
        uint16_t first = Word();
        // 0xFFFF announces an ordinal in the next word in place of a text: 0xFFFF 0x0080 is
        // returned as "#128". No terminator follows an ordinal.
        if (first == 0xFFFF) {
            std::string number = std::to_string(Word());
            // Decimal digits are ASCII, so widening them one char at a time gives the right
            // UTF-16.
            return u"#" + std::u16string(number.begin(), number.end());
        }
        std::u16string text;
        // The loop also consumes the terminating zero. An empty text is that single zero word,
        // already taken as the first one, so the loop body doesn't run.
        for (uint16_t c = first; c != 0; c = Word())
            text += static_cast<char16_t>(c);
        return text;
    }
    // Alignment counts from the start of the template, not from address zero: at offset 70 the
    // position moves to 72, and at offset 72 it stays.
    void AlignToDword(const uint8_t *base)
    {
        while ((at - base) % 4 != 0)
            at++;
    }
};

// One expected control. The class is either an ordinal in the "#n" form that Text returns, or a
// class name.
struct ControlRow {
    uint16_t id;
    std::u16string className;
    std::u16string text;
    // In dialog units, as the template stores them, not in pixels.
    int16_t x, y, cx, cy;
    uint32_t style;
};

// Reads the header and then the controls in one pass. A field of the wrong length shifts all later
// reads, so after a failure here the first mismatch is the one to look at.
TEST(SettingsTemplate, IsTheClassicJapaneseDialog)
{
    // The language is named, so the lookup doesn't depend on the locale the test runs in. The
    // identifier is 0x11 for Japanese plus the default sublanguage 1 shifted left by 10: 1024 + 17
    // = 1041. The type is cast because RT_DIALOG is a narrow pointer unless UNICODE is defined.
    HRSRC found = FindResourceExW(NULL, reinterpret_cast<LPCWSTR>(RT_DIALOG), MAKEINTRESOURCEW(IDD_SETTINGS),
                                  MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT));
    // Fatal, because the pointer read below would be null without the resource.
    ASSERT_NE(found, nullptr) << "dialog 105 in language 1041";
    // The memory belongs to the loaded module, so nothing is released at the end.
    const uint8_t *base = static_cast<const uint8_t *>(LockResource(LoadResource(NULL, found)));
    TemplateReader read = {base};

    EXPECT_EQ(read.Dword(), 0x80C800C4u) << "style";
    EXPECT_EQ(read.Dword(), 0u) << "extended style; an extended template would start 0x0001 0xFFFF";
    // Read before the position and size, where the header keeps it, and used again as a bound for
    // the loop over the controls.
    uint16_t count = read.Word();
    EXPECT_EQ(count, 22);
    // The four numbers from here on are x, y, width and height of the dialog in dialog units.
    EXPECT_EQ(read.Short(), 0);
    EXPECT_EQ(read.Short(), 0);
    EXPECT_EQ(read.Short(), 179);
    EXPECT_EQ(read.Short(), 223);
    EXPECT_EQ(read.Text(), u"") << "menu";
    EXPECT_EQ(read.Text(), u"") << "class";
    EXPECT_EQ(read.Text(), u"MOJIKA 環境設定");
    // The point size and the font name are there because the style above has DS_SETFONT (0x40)
    // set. Without that bit the controls would follow the title directly.
    EXPECT_EQ(read.Word(), 9) << "point size";
    EXPECT_EQ(read.Text(), u"ＭＳ Ｐゴシック");

    // Class atoms: 0x80 BUTTON, 0x81 EDIT.
    const ControlRow expected[] = {
        {1005, u"#128", u"KINｺｰﾄﾞ設定", 7, 7, 76, 57, 0x50020007},
        {1000, u"#128", u"[ESC]$@", 24, 19, 41, 10, 0x50000009},
        {1001, u"#128", u"[ESC]$B", 24, 33, 41, 10, 0x50000009},
        {1006, u"#128", u"KOUTｺｰﾄﾞ設定", 97, 7, 76, 57, 0x50020007},
        {1002, u"#128", u"[ESC](B", 115, 19, 40, 10, 0x50000009},
        {1003, u"#128", u"[ESC](H", 115, 33, 40, 10, 0x50000009},
        {1004, u"#128", u"[ESC](J", 115, 47, 39, 10, 0x50000009},
        {1007, u"#128", u"ｸﾘｯﾌﾟﾎﾞｰﾄﾞﾋﾞｭｰﾜの登録", 7, 69, 166, 36, 0x50020007},
        {1008, u"#129", u"", 13, 82, 116, 14, 0x50810080},
        {1009, u"#128", u"参照(&R)", 135, 82, 34, 14, 0x50010000},
        {1, u"#128", u"OK", 66, 202, 50, 14, 0x50010001},
        {2, u"#128", u"ｷｬﾝｾﾙ", 123, 202, 50, 14, 0x50010000},
        // Added after the classic ones: 0x82 is STATIC; the resource
        // compiler writes class names in capitals, which name the class all
        // the same.
        {1010, u"#128", u"変換できたら通知領域で知らせる(&Q)", 13, 109, 160, 10, 0x50010003},
        {1011, u"#128", u"ﾎｯﾄｷｰ (ｸﾘｯｸして押す)", 7, 123, 166, 74, 0x50020007},
        {1016, u"#130", u"自動変換", 13, 137, 66, 10, 0x50000000},
        {1012, u"MSCTLS_HOTKEY32", u"", 81, 135, 86, 12, 0x50810000},
        {1017, u"#130", u"JIS/EUC→SJIS", 13, 152, 66, 10, 0x50000000},
        {1013, u"MSCTLS_HOTKEY32", u"", 81, 150, 86, 12, 0x50810000},
        {1018, u"#130", u"SJIS→JIS", 13, 167, 66, 10, 0x50000000},
        {1014, u"MSCTLS_HOTKEY32", u"", 81, 165, 86, 12, 0x50810000},
        {1019, u"#130", u"SJIS→EUC", 13, 182, 66, 10, 0x50000000},
        {1015, u"MSCTLS_HOTKEY32", u"", 81, 180, 86, 12, 0x50810000},
    };
    // Bounded by the template's count as well as by the table. The check of the count isn't fatal,
    // so a template with more or fewer controls must not lead the loop past either end.
    for (uint16_t i = 0; i < count && i < 22; i++) {
        const ControlRow &want = expected[i];
        SCOPED_TRACE("control " + std::to_string(i + 1) + ", id " + std::to_string(want.id));
        // Each control starts on a DWORD boundary, while the text or creation data before it may
        // end on any even offset.
        read.AlignToDword(base);
        EXPECT_EQ(read.Dword(), want.style);
        EXPECT_EQ(read.Dword(), 0u) << "extended style";
        EXPECT_EQ(read.Short(), want.x);
        EXPECT_EQ(read.Short(), want.y);
        EXPECT_EQ(read.Short(), want.cx);
        EXPECT_EQ(read.Short(), want.cy);
        // A plain template has a 16-bit id here, after the rectangle and before the class.
        EXPECT_EQ(read.Word(), want.id);
        EXPECT_EQ(read.Text(), want.className);
        EXPECT_EQ(read.Text(), want.text);
        // A zero length means no creation data follows, so the next control starts right after the
        // padding.
        EXPECT_EQ(read.Word(), 0) << "creation data";
    }
}

// --- The running dialog

const unsigned TIMEOUT_MS = 10000;

// Calls find about every 10 ms until it returns a window, at most 1000 times, and returns NULL
// after that. Just the sleeps are counted, so a slow find makes the real wait longer than
// TIMEOUT_MS.
HWND WaitFor(const std::function<HWND()> &find)
{
    for (unsigned waited = 0; waited < TIMEOUT_MS; waited += 10) {
        HWND window = find();
        if (window != NULL)
            return window;
        Sleep(10);
    }
    return NULL;
}

// Polls the handle until it no longer names a window. False means the window was still there after
// about TIMEOUT_MS.
bool WaitUntilGone(HWND window)
{
    for (unsigned waited = 0; waited < TIMEOUT_MS; waited += 10) {
        if (!IsWindow(window))
            return true;
        Sleep(10);
    }
    return false;
}

// #32770 is the system's dialog class, shared by the settings dialog and the file chooser, so the
// title tells them apart. A window that exists but is still hidden counts as not found, which
// keeps a script from acting on a dialog that hasn't been shown yet.
HWND FindVisible(const wchar_t *title)
{
    HWND window = FindWindowW(L"#32770", title);
    return window != NULL && IsWindowVisible(window) ? window : NULL;
}

// Opens the settings dialog as the Settings command does and runs the
// script against it from a second thread; returns the dialog's result. The
// script ends the dialog; if it fails to, the dialog is cancelled and the
// test fails rather than hangs.
INT_PTR RunDialog(const std::function<void(HWND)> &script)
{
    // The hotkey controls' class, which the program registers at start-up.
    InitCommonControls();
    // The thread has to start first because DialogBoxParamW below doesn't return until the dialog
    // ends. Holding the script by reference works because the thread is joined before this
    // function returns.
    std::thread driver([&script] {
        HWND dialog = WaitFor([] { return FindVisible(L"MOJIKA 環境設定"); });
        if (dialog == NULL) {
            ADD_FAILURE() << "the settings dialog did not appear";
            return;
        }
        script(dialog);
        if (!WaitUntilGone(dialog)) {
            ADD_FAILURE() << "the script left the dialog open";
            // Posted, so this thread doesn't wait on a dialog that has just failed to close.
            PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
        }
    });
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_SETTINGS), NULL, SettingsDlgProc, 0);
    // Joined even when the dialog could not be opened: the driver then gives up after its wait,
    // and a std::thread destroyed while joinable would end the whole process.
    driver.join();
    return result;
}

// Sent across threads, so the click has been handled when this returns and the result can be read
// at once. That would block for as long as a modal loop started by the click runs, so the Browse
// button is not pressed this way.
void Click(HWND dialog, int control) { SendMessageA(GetDlgItem(dialog, control), BM_CLICK, 0, 0); }

// Replaces the whole text. WM_SETTEXT isn't held to an edit's limit for typed input, so a case can
// put in 719 bytes. The bytes are taken in the system's code page.
void Type(HWND dialog, const std::string &text)
{
    SendDlgItemMessageA(dialog, IDC_VIEWER_PATH, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

std::string EditText(HWND dialog)
{
    // Leaves ample room for the longest text used here, 719 bytes, so a cut seen by a test was not
    // made by this buffer.
    char text[2048];
    SendDlgItemMessageA(dialog, IDC_VIEWER_PATH, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// For a failure message.
std::string Cp932(const std::wstring &text)
{
    // Starts out empty, so a failed conversion of an empty result still prints as a terminated
    // text.
    char bytes[2048] = "";
    WideCharToMultiByte(932, 0, text.c_str(), -1, bytes, sizeof bytes, NULL, NULL);
    return bytes;
}

// File names are compared as the file system does, without regard to case.
bool SamePath(const std::string &a, const std::string &b) { return lstrcmpiA(a.c_str(), b.c_str()) == 0; }

// The edit changes a moment after the file chooser has gone.
std::string WaitForEditPath(HWND dialog, const std::string &expected)
{
    // Declared outside the loop because the last text read is returned even after a timeout; the
    // caller's comparison then shows what the edit really held.
    std::string text;
    for (unsigned waited = 0; waited < TIMEOUT_MS; waited += 10) {
        text = EditText(dialog);
        if (SamePath(text, expected))
            break;
        Sleep(10);
    }
    return text;
}

// The checked radio buttons, by name.
std::string Checked(HWND dialog)
{
    // The order of this table is the order of the names in the result, so expected strings put KIN
    // before KOUT, as in "KIN_AT KOUT_J".
    const struct {
        int id;
        const char *name;
    } buttons[] = {
        {IDC_KIN_AT, "KIN_AT"}, {IDC_KIN_B, "KIN_B"},   {IDC_KOUT_B, "KOUT_B"},
        {IDC_KOUT_H, "KOUT_H"}, {IDC_KOUT_J, "KOUT_J"},
    };
    // Two checked buttons of the same group would both be listed, and none gives an empty text, so
    // a comparison with one name per group also proves the buttons exclude each other.
    std::string names;
    for (const auto &button : buttons) {
        if (SendDlgItemMessageA(dialog, button.id, BM_GETCHECK, 0, 0) != BST_CHECKED)
            continue;
        if (!names.empty())
            names += " ";
        names += button.name;
    }
    return names;
}

// Settings is the global record the dialog works on. Only these three fields are set: the quiet
// flag and the hotkeys keep their values, so the tests that change those put them back themselves.
void SetRecord(uint8_t kin, uint8_t kout, const std::string &viewer)
{
    Settings.kin = kin;
    Settings.kout = kout;
    // Clears the whole array, so no tail of a longer earlier line remains behind the new one.
    memset(Settings.clipboardViewer, 0, sizeof Settings.clipboardViewer);
    // The copy isn't bounded: the viewer line and its terminator have to fit the array.
    lstrcpyA(Settings.clipboardViewer, viewer.c_str());
}

// Compares the viewer line up to its terminator, with regard to case.
void ExpectRecord(uint8_t kin, uint8_t kout, const std::string &viewer)
{
    EXPECT_EQ(Settings.kin, kin);
    EXPECT_EQ(Settings.kout, kout);
    EXPECT_EQ(std::string(Settings.clipboardViewer), viewer);
}

// Goes through all six pairs of the two KIN and three KOUT choices, setting the record first
// because the dialog takes its initial state from it.
TEST(SettingsDialog, OpensWithTheRecordsChoicesChecked)
{
    const struct {
        uint8_t kin;
        uint8_t kout;
        const char *checked;
    } cases[] = {
        {'B', 'B', "KIN_B KOUT_B"},  {'B', 'H', "KIN_B KOUT_H"},  {'B', 'J', "KIN_B KOUT_J"},
        {'@', 'B', "KIN_AT KOUT_B"}, {'@', 'H', "KIN_AT KOUT_H"}, {'@', 'J', "KIN_AT KOUT_J"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.checked);
        SetRecord(c.kin, c.kout, "C:\\Tools\\view.exe /a");
        INT_PTR result = RunDialog([&c](HWND dialog) {
            EXPECT_EQ(Checked(dialog), c.checked);
            EXPECT_EQ(EditText(dialog), "C:\\Tools\\view.exe /a");
            Click(dialog, IDCANCEL);
        });
        EXPECT_EQ(result, IDCANCEL);
    }
}

// The template with a procedure that leaves everything to the dialog manager.
INT_PTR CALLBACK PlainDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// Measures the same template once under a procedure that places nothing, then computes the
// expected corner from the live taskbar and screen. This way the test doesn't depend on the font
// metrics or the screen size of the machine.
TEST(SettingsDialog, IsPlacedBesideWhatTheTaskbarQueryAnswers)
{
    // Where the dialog manager puts the template by itself, and its size.
    HWND plain = CreateDialogParamW(GetModuleHandleW(NULL), MAKEINTRESOURCEW(IDD_SETTINGS), NULL, PlainDlgProc, 0);
    ASSERT_NE(plain, nullptr);
    RECT unplaced;
    GetWindowRect(plain, &unplaced);
    // Has to be gone before RunDialog, whose search goes by class and title and could otherwise
    // come upon this window.
    DestroyWindow(plain);

    APPBARDATA bar = {};
    // The shell uses this size to recognise the structure, so it is set before the call.
    bar.cbSize = sizeof bar;
    bool hasTaskbar = SHAppBarMessage(ABM_GETTASKBARPOS, &bar) != 0;
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    int width = unplaced.right - unplaced.left;
    int height = unplaced.bottom - unplaced.top;
    // Without a taskbar the dialog is expected to stay where the dialog manager put it.
    POINT expected = {unplaced.left, unplaced.top};
    if (hasTaskbar)
        expected = PlaceBesideTaskbar(bar.rc, screen, width, height);

    SetRecord('B', 'B', "CLIPBRD");
    RunDialog([&](HWND dialog) {
        RECT placed;
        GetWindowRect(dialog, &placed);
        EXPECT_EQ(placed.left, expected.x);
        EXPECT_EQ(placed.top, expected.y);
        EXPECT_EQ(placed.right - placed.left, width) << "the size is kept";
        EXPECT_EQ(placed.bottom - placed.top, height);
        // Whatever the taskbar query answered, the dialog stays on the screen.
        EXPECT_GE(placed.left, screen.left);
        EXPECT_GE(placed.top, screen.top);
        EXPECT_LE(placed.right, screen.right);
        EXPECT_LE(placed.bottom, screen.bottom);
        Click(dialog, IDCANCEL);
    });
    // Leaves in the test report which of the two expectations this run checked.
    RecordProperty("taskbar", hasTaskbar ? "answered" : "none");
}

// --- OK and Cancel

struct Edit {
    std::vector<int> clicks;  // radio buttons clicked, in order
    bool typed;               // whether the edit's text is replaced
    std::string text;
};

// The record before the dialog opens, what the user does in it, and the record expected after OK.
struct EndCase {
    const char *name;
    uint8_t kin, kout;
    std::string viewer;
    Edit edit;
    uint8_t expectedKin, expectedKout;
    std::string expectedViewer;
};

// The clicks come first, in order, then the text. The flag is needed because an empty text alone
// would be ambiguous: {true, ""} clears the edit, {false, ""} leaves it as it was.
void ApplyEdit(HWND dialog, const Edit &edit)
{
    for (int control : edit.clicks)
        Click(dialog, control);
    if (edit.typed)
        Type(dialog, edit.text);
}

TEST(SettingsDialog, OkTakesTheControlsState)
{
    // The longest line expected to come through whole; with its terminator it takes 520 bytes. The
    // last case types 519 x and 200 y and expects the 519 x back, with no y among them.
    const std::string long519(519, 'x');
    const EndCase cases[] = {
        {"unchanged at and H", '@', 'H', "view.exe", {{}, false, ""}, '@', 'H', "view.exe"},
        {"unchanged B and B", 'B', 'B', "CLIPBRD", {{}, false, ""}, 'B', 'B', "CLIPBRD"},
        {"choose at and J", 'B', 'B', "CLIPBRD", {{IDC_KIN_AT, IDC_KOUT_J}, false, ""}, '@', 'J', "CLIPBRD"},
        {"choose B and B", '@', 'H', "v", {{IDC_KIN_B, IDC_KOUT_B}, false, ""}, 'B', 'B', "v"},
        {"choose H", '@', 'J', "v", {{IDC_KOUT_H}, false, ""}, '@', 'H', "v"},
        // The group boxes keep the two sets of radio buttons apart: a click
        // in one group must not clear the other.
        {"KOUT click keeps KIN B", 'B', 'H', "v", {{IDC_KOUT_J}, false, ""}, 'B', 'J', "v"},
        {"KIN click keeps KOUT B", '@', 'B', "v", {{IDC_KIN_B}, false, ""}, 'B', 'B', "v"},
        {"changed twice", 'B', 'B', "v", {{IDC_KIN_AT, IDC_KOUT_J, IDC_KIN_B, IDC_KOUT_H}, false, ""}, 'B', 'H', "v"},
        {"typed line",
         'B',
         'B',
         "CLIPBRD",
         {{}, true, "C:\\Tools\\view.exe /a b"},
         'B',
         'B',
         "C:\\Tools\\view.exe /a b"},
        {"cleared edit", 'B', 'B', "CLIPBRD", {{}, true, ""}, 'B', 'B', ""},
        // 表示\ビューワ.exe in code page 932.
        {"Japanese line",
         'B',
         'B',
         "CLIPBRD",
         {{}, true, "C:\\\x95\x5C\x8E\xA6\\\x83\x72\x83\x85\x81\x5B\x83\x8F.exe"},
         'B',
         'B',
         "C:\\\x95\x5C\x8E\xA6\\\x83\x72\x83\x85\x81\x5B\x83\x8F.exe"},
        {"519 bytes kept", 'B', 'B', "CLIPBRD", {{}, true, long519}, 'B', 'B', long519},
        {"over-long edit cut", 'B', 'B', "CLIPBRD", {{}, true, long519 + std::string(200, 'y')}, 'B', 'B', long519},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord(c.kin, c.kout, c.viewer);
        // Traced for "changed twice": the record starts as B and B, the clicks select at, J, B and
        // H in turn, the record still reads B and B before OK, and OK stores the last choice of
        // each group, B and H.
        INT_PTR result = RunDialog([&c](HWND dialog) {
            ApplyEdit(dialog, c.edit);
            // Nothing reaches the record before OK.
            EXPECT_EQ(Settings.kin, c.kin);
            EXPECT_EQ(Settings.kout, c.kout);
            EXPECT_EQ(std::string(Settings.clipboardViewer), c.viewer);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        ExpectRecord(c.expectedKin, c.expectedKout, c.expectedViewer);
    }
}

TEST(SettingsDialog, EveryWayOfCancellingRestoresTheRecord)
{
    const struct {
        const char *name;
        // Posts or sends what the user would cause. The Escape key has to be posted: the modal
        // loop translates keys as it takes them from the queue, and a sent key would go straight
        // to the edit.
        std::function<void(HWND)> cancel;
    } ways[] = {
        {"Cancel button", [](HWND dialog) { Click(dialog, IDCANCEL); }},
        // The dialog manager turns these two into IDCANCEL.
        {"Escape key",
         [](HWND dialog) { PostMessageA(GetDlgItem(dialog, IDC_VIEWER_PATH), WM_KEYDOWN, VK_ESCAPE, 0); }},
        {"close box", [](HWND dialog) { PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0); }},
    };
    for (const auto &way : ways) {
        SCOPED_TRACE(way.name);
        SetRecord('B', 'H', "original.exe");
        INT_PTR result = RunDialog([&way](HWND dialog) {
            ApplyEdit(dialog, {{IDC_KIN_AT, IDC_KOUT_J}, true, "changed.exe"});
            // Shows that the controls really changed, since a record left alone would otherwise
            // pass for a restored one.
            EXPECT_EQ(Checked(dialog), "KIN_AT KOUT_J");
            way.cancel(dialog);
        });
        EXPECT_EQ(result, IDCANCEL);
        ExpectRecord('B', 'H', "original.exe");
    }
}

// The check box of the quiet notifications: shown as the record has it,
// taken on OK only.
TEST(SettingsDialog, QuietCheckBoxShowsTheRecordAndReachesItOnOkOnly)
{
    const struct {
        const char *name;
        uint8_t quiet;
        // A click toggles the box, so the expected value after OK is the opposite of the initial
        // one when this is set, and the initial one after Cancel.
        bool click;
        int end;
        uint8_t expected;
    } cases[] = {
        {"off, left, OK", 0, false, IDOK, 0},          {"off, ticked, OK", 0, true, IDOK, 1},
        {"on, left, OK", 1, false, IDOK, 1},           {"on, cleared, OK", 1, true, IDOK, 0},
        {"off, ticked, Cancel", 0, true, IDCANCEL, 0}, {"on, cleared, Cancel", 1, true, IDCANCEL, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord('B', 'B', "CLIPBRD");
        // Set separately because SetRecord doesn't touch it.
        Settings.quietNotifications = c.quiet;
        INT_PTR result = RunDialog([&c](HWND dialog) {
            EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_QUIET, BM_GETCHECK, 0, 0), c.quiet ? BST_CHECKED : BST_UNCHECKED);
            if (c.click)
                Click(dialog, IDC_QUIET);
            // After the click and before the end button: the box may differ from the record here,
            // but the record must not have moved.
            EXPECT_EQ(Settings.quietNotifications, c.quiet);
            Click(dialog, c.end);
        });
        EXPECT_EQ(result, c.end);
        EXPECT_EQ(Settings.quietNotifications, c.expected);
        ExpectRecord('B', 'B', "CLIPBRD");
    }
    // The record is shared by all tests in the process, so the flag is put back to off.
    Settings.quietNotifications = 0;
}

// The hotkey controls: shown as the record has them, taken on OK only.
TEST(SettingsDialog, HotkeyControlsShowTheRecordAndReachItOnOkOnly)
{
    // The form a hotkey control uses: the virtual key in the low byte, the modifiers in the high
    // byte. 'J' is 0x4A, and control 2 with alt 4 makes 6, so this is 0x064A; shift with F9 below
    // is 0x0178.
    const WORD CTRL_ALT_J = MAKEWORD('J', HOTKEYF_CONTROL | HOTKEYF_ALT);
    const WORD SHIFT_F9 = MAKEWORD(VK_F9, HOTKEYF_SHIFT);
    // Position i here belongs to Settings.hotkeys[i], so the order of the controls has to match
    // the order of the record's hotkeys.
    const int controls[HOTKEY_COUNT] = {IDC_HOTKEY_AUTO, IDC_HOTKEY_JISEUC_TO_SJIS, IDC_HOTKEY_SJIS_TO_JIS,
                                        IDC_HOTKEY_SJIS_TO_EUC};
    const struct {
        const char *name;
        WORD record[HOTKEY_COUNT];
        WORD typed[HOTKEY_COUNT];  // what the user puts into each control
        int end;
        WORD expected[HOTKEY_COUNT];
    } cases[] = {
        {"none, left, OK", {0, 0, 0, 0}, {0, 0, 0, 0}, IDOK, {0, 0, 0, 0}},
        {"two set, OK", {0, 0, 0, 0}, {CTRL_ALT_J, 0, 0, SHIFT_F9}, IDOK, {CTRL_ALT_J, 0, 0, SHIFT_F9}},
        {"one cleared, one moved, OK",
         {CTRL_ALT_J, 0, SHIFT_F9, 0},
         {0, CTRL_ALT_J, SHIFT_F9, 0},
         IDOK,
         {0, CTRL_ALT_J, SHIFT_F9, 0}},
        {"set, Cancel", {CTRL_ALT_J, 0, 0, 0}, {0, SHIFT_F9, 0, 0}, IDCANCEL, {CTRL_ALT_J, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord('B', 'B', "CLIPBRD");
        for (int i = 0; i < HOTKEY_COUNT; ++i)
            Settings.hotkeys[i] = c.record[i];
        INT_PTR result = RunDialog([&](HWND dialog) {
            for (int i = 0; i < HOTKEY_COUNT; ++i) {
                // Each control is read before it is overwritten on the next line, so this checks
                // what the dialog showed on opening.
                EXPECT_EQ(LOWORD(SendDlgItemMessageW(dialog, controls[i], HKM_GETHOTKEY, 0, 0)), c.record[i]);
                SendDlgItemMessageW(dialog, controls[i], HKM_SETHOTKEY, c.typed[i], 0);
            }
            // Slot 1 is one the cases do change: in "set, Cancel" its control now holds SHIFT_F9
            // while the record must still say 0.
            EXPECT_EQ(Settings.hotkeys[1], c.record[1]);
            Click(dialog, c.end);
        });
        EXPECT_EQ(result, c.end);
        for (int i = 0; i < HOTKEY_COUNT; ++i)
            EXPECT_EQ(Settings.hotkeys[i], c.expected[i]) << "hotkey " << i;
        ExpectRecord('B', 'B', "CLIPBRD");
    }
    // Clears the hotkeys for the tests that follow, as SetRecord leaves them alone.
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
}

// --- Browse

// A folder with two files the file chooser can pick.
class BrowseTest : public ::testing::Test {
protected:
    // Keeps the folder in two spellings: the wide one makes the files and is typed into the
    // chooser, the ANSI one is compared with the record, which holds bytes.
    void SetUp() override
    {
        char tempA[MAX_PATH];
        wchar_t tempW[MAX_PATH];
        GetTempPathA(MAX_PATH, tempA);
        GetTempPathW(MAX_PATH, tempW);
        // The process id keeps two test runs at the same time out of each other's folder.
        std::string name = "mojika-browse-" + std::to_string(GetCurrentProcessId());
        // GetTempPath returns a path that ends in a backslash, so none is added here.
        folderA = tempA + name;
        folderW = tempW + std::wstring(name.begin(), name.end());
        CreateDirectoryW(folderW.c_str(), NULL);
        // Lies inside the folder made on the line before, so the order matters.
        CreateDirectoryW(SpacedFolderW().c_str(), NULL);
        // By their UTF-16 names: the Japanese one is the same file on every
        // code page.
        for (const std::wstring &file : {ViewerW(), JapaneseW(), SpacedViewerW()}) {
            // CREATE_ALWAYS also accepts a file left by an earlier run with the same process id.
            // The files stay empty, since they are picked and never started.
            HANDLE made = CreateFileW(file.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
            ASSERT_NE(made, INVALID_HANDLE_VALUE);
            CloseHandle(made);
        }
    }

    // RemoveDirectory takes only an empty folder, so the files go first, then the inner folder,
    // then the outer one.
    void TearDown() override
    {
        DeleteFileW(ViewerW().c_str());
        DeleteFileW(JapaneseW().c_str());
        DeleteFileW(SpacedViewerW().c_str());
        RemoveDirectoryW(SpacedFolderW().c_str());
        RemoveDirectoryW(folderW.c_str());
    }

    std::string ViewerA() const { return folderA + "\\viewer.exe"; }
    std::wstring ViewerW() const { return folderW + L"\\viewer.exe"; }
    // ビューワ.exe
    std::string JapaneseA() const { return folderA + "\\\x83\x72\x83\x85\x81\x5B\x83\x8F.exe"; }
    std::wstring JapaneseW() const { return folderW + L"\\ビューワ.exe"; }
    std::wstring SpacedFolderW() const { return folderW + L"\\Program Files"; }
    std::wstring SpacedViewerW() const { return SpacedFolderW() + L"\\viewer.exe"; }
    std::string SpacedViewerA() const { return folderA + "\\Program Files\\viewer.exe"; }

    std::string folderA;
    std::wstring folderW;
};

// Presses Browse and waits for the file chooser.
HWND OpenChooser(HWND dialog)
{
    // Posted: the chooser's modal loop runs inside the click.
    PostMessageA(GetDlgItem(dialog, IDC_BROWSE), BM_CLICK, 0, 0);
    HWND chooser = WaitFor([] { return FindVisible(L"クリップボードビューワの参照"); });
    // Not an ASSERT, since those can't be used in a function that returns a value. The callers
    // test for NULL themselves.
    EXPECT_NE(chooser, nullptr) << "the file chooser, with its title, did not appear";
    return chooser;
}

// The class is checked besides the id because the combo box around the edit has the same id.
BOOL CALLBACK FindFileNameEdit(HWND child, LPARAM found)
{
    char className[32];
    GetClassNameA(child, className, sizeof className);
    // cmb13 holds the file name; its edit carries the same id.
    if (GetDlgCtrlID(child) == 0x47C && lstrcmpiA(className, "Edit") == 0) {
        *reinterpret_cast<HWND *>(found) = child;
        // Ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

HWND FileNameEdit(HWND chooser)
{
    HWND edit = NULL;
    // EnumChildWindows also visits the children of children, which reaches the edit inside its
    // combo box.
    EnumChildWindows(chooser, FindFileNameEdit, reinterpret_cast<LPARAM>(&edit));
    return edit;
}

std::wstring ChooserFileName(HWND chooser)
{
    wchar_t text[1024] = L"";
    // The size counts characters, not bytes. Without an edit nothing is written and the text stays
    // empty.
    SendMessageW(FileNameEdit(chooser), WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return text;
}

void Pick(HWND chooser, const std::wstring &path)
{
    HWND edit = FileNameEdit(chooser);
    // Leaves only this function; the caller's script goes on with the chooser still open.
    ASSERT_NE(edit, nullptr) << "no file name edit in the chooser";
    // Sent, so the path is in place before the OK posted next is handled.
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    // A chooser that rejects the path stays open, which shows up here as a timeout.
    EXPECT_TRUE(WaitUntilGone(chooser));
}

void CancelChooser(HWND chooser)
{
    PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(WaitUntilGone(chooser));
}

TEST_F(BrowseTest, ChooserStartsFromTheRecordWithTheProgramFilter)
{
    SetRecord('B', 'B', "CLIPBRD");
    RunDialog([](HWND dialog) {
        HWND chooser = OpenChooser(dialog);
        // Returning without ending the dialog is allowed: RunDialog notes the failure after its
        // wait and cancels the dialog.
        if (chooser == NULL)
            return;
        EXPECT_EQ(GetWindow(chooser, GW_OWNER), dialog);
        EXPECT_EQ(ChooserFileName(chooser), L"CLIPBRD");
        // cmb1: the file types, programs first.
        HWND types = GetDlgItem(chooser, 0x470);
        EXPECT_EQ(SendMessageW(types, CB_GETCOUNT, 0, 0), 2);
        EXPECT_EQ(SendMessageW(types, CB_GETCURSEL, 0, 0), 0);
        wchar_t type[64] = L"";
        SendMessageW(types, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(type));
        EXPECT_STREQ(type, L"ﾌﾟﾛｸﾞﾗﾑ(.EXE)");
        SendMessageW(types, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(type));
        EXPECT_STREQ(type, L"すべてのﾌｧｲﾙ(*.*)");
        CancelChooser(chooser);
        Click(dialog, IDCANCEL);
    });
}

TEST_F(BrowseTest, PickedFileGoesToTheRecordAtOnce)
{
    const struct {
        const char *name;
        std::wstring typed;
        std::string path;
    } cases[] = {
        {"program", ViewerW(), ViewerA()},
        {"Japanese name", JapaneseW(), JapaneseA()},
        // The default extension completes a name typed without one (Wine
        // takes the case of the file it finds).
        {"no extension", folderW + L"\\viewer", folderA + "\\viewer.EXE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SetRecord('B', 'B', "CLIPBRD");
        // The line is in the system's code page. Where that cannot spell
        // the Japanese name, the record takes the file's short name, which
        // names the same file in ASCII.
        bool spelled = c.path == JapaneseA() && GetACP() != 932;
        // The flag is true for the Japanese name on a system whose code page isn't 932. The path
        // can't be predicted then, so it starts empty and is learned from the edit.
        std::string path = spelled ? "" : c.path;
        // The path is captured by reference because the script may fill it in. Reading it
        // afterwards is in order, as RunDialog has joined the thread by then.
        INT_PTR result = RunDialog([&c, &path, spelled](HWND dialog) {
            HWND chooser = OpenChooser(dialog);
            if (chooser != NULL)
                Pick(chooser, c.typed);
            if (spelled) {
                // Waits for the edit to lose the old line, since there is no expected path to wait
                // for.
                for (unsigned waited = 0; waited < TIMEOUT_MS && EditText(dialog) == "CLIPBRD"; waited += 10)
                    Sleep(10);
                path = EditText(dialog);
            }
            EXPECT_PRED2(SamePath, WaitForEditPath(dialog, path), path);
            // Checked before OK is clicked: a pick is written to the record straight away, unlike
            // typed text.
            EXPECT_PRED2(SamePath, Settings.clipboardViewer, path);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(Settings.kin, 'B');
        EXPECT_EQ(Settings.kout, 'B');
        EXPECT_PRED2(SamePath, Settings.clipboardViewer, path);
        if (spelled) {
            wchar_t longName[MAX_PATH] = L"";
            wchar_t shortName[MAX_PATH] = L"";
            // The record's bytes are in the system's code page. Widening them and expanding the
            // short name makes them comparable with the full path that was typed.
            MultiByteToWideChar(CP_ACP, 0, Settings.clipboardViewer, -1, shortName, MAX_PATH);
            GetLongPathNameW(shortName, longName, MAX_PATH);
            EXPECT_EQ(lstrcmpiW(longName, c.typed.c_str()), 0) << Settings.clipboardViewer;
        }
    }
}

// A line with quotes and arguments is no file name; the chooser opens on
// the program the line names all the same, and Cancel leaves the line.
TEST_F(BrowseTest, ChooserStartsFromTheProgramOfALineWithArguments)
{
    const struct {
        const char *name;
        std::string line;
        std::wstring file;  // the chooser's file name, or the folder it opens in
    } cases[] = {
        {"quoted, with a space and arguments", "\"" + SpacedViewerA() + "\" /x", SpacedViewerW()},
        {"unquoted, with arguments", ViewerA() + " /x /y", ViewerW()},
        {"quote never closed", "\"" + ViewerA(), ViewerW()},
        {"unquoted path with a space, no arguments", SpacedViewerA(), SpacedViewerW()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Uses at and H rather than B and B, so the final check also covers the radio buttons'
        // values.
        SetRecord('@', 'H', c.line);
        INT_PTR result = RunDialog([&c](HWND dialog) {
            HWND chooser = OpenChooser(dialog);
            if (chooser == NULL) {
                Click(dialog, IDCANCEL);
                return;
            }
            // The chooser shows the name alone where it opens in the
            // program's folder.
            std::wstring shown = ChooserFileName(chooser);
            std::wstring file = c.file;
            // The part after the last backslash: "...\Program Files\viewer.exe" gives
            // "viewer.exe".
            std::wstring name = file.substr(file.rfind(L'\\') + 1);
            EXPECT_TRUE(lstrcmpiW(shown.c_str(), file.c_str()) == 0 || lstrcmpiW(shown.c_str(), name.c_str()) == 0)
                << Cp932(shown);
            CancelChooser(chooser);
            EXPECT_EQ(EditText(dialog), c.line);
            Click(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        // The line has to come back byte for byte, quotes and arguments included, though the
        // chooser was given just the program in it.
        ExpectRecord('@', 'H', c.line);
    }
}

TEST_F(BrowseTest, CancelAfterAPickRestoresTheLine)
{
    SetRecord('@', 'J', "CLIPBRD");
    // The pick has already changed the record when Cancel is clicked, so leaving the record alone
    // would not be enough to pass: the old line has to be put back.
    INT_PTR result = RunDialog([this](HWND dialog) {
        HWND chooser = OpenChooser(dialog);
        if (chooser != NULL)
            Pick(chooser, ViewerW());
        // Waiting for the edit makes sure the pick has arrived before Cancel is clicked.
        EXPECT_EQ(WaitForEditPath(dialog, ViewerA()), ViewerA());
        Click(dialog, IDCANCEL);
    });
    EXPECT_EQ(result, IDCANCEL);
    ExpectRecord('@', 'J', "CLIPBRD");
}

TEST_F(BrowseTest, EditAfterAPickIsWhatOkTakes)
{
    SetRecord('B', 'B', "CLIPBRD");
    RunDialog([this](HWND dialog) {
        HWND chooser = OpenChooser(dialog);
        if (chooser != NULL)
            Pick(chooser, ViewerW());
        // The wait has to come before Type, or the pick could arrive later and overwrite the typed
        // line.
        EXPECT_EQ(WaitForEditPath(dialog, ViewerA()), ViewerA());
        Type(dialog, ViewerA() + " /x");
        Click(dialog, IDOK);
    });
    ExpectRecord('B', 'B', ViewerA() + " /x");
}

TEST_F(BrowseTest, TypedTextSurvivesACancelledChooser)
{
    SetRecord('B', 'B', "CLIPBRD");
    RunDialog([](HWND dialog) {
        Type(dialog, "typed.exe");
        HWND chooser = OpenChooser(dialog);
        if (chooser != NULL) {
            // The chooser starts from the record's line, not the edit's.
            EXPECT_EQ(ChooserFileName(chooser), L"CLIPBRD");
            CancelChooser(chooser);
        }
        // Edit and record differ at this point: the cancelled chooser changed neither, and the
        // typed text reaches the record with the OK below.
        EXPECT_EQ(EditText(dialog), "typed.exe");
        EXPECT_STREQ(Settings.clipboardViewer, "CLIPBRD");
        Click(dialog, IDOK);
    });
    ExpectRecord('B', 'B', "typed.exe");
}

}  // namespace
