// The settings dialog: two groups of radio buttons for the kanji-in and
// kanji-out escapes, an edit for the viewer's command line, the check box
// of the quiet notifications and a hotkey control for each conversion. The controls
// are filled on opening and the record written only on OK; Cancel puts back
// the copy taken on opening, because Browse writes the picked path straight
// into the record.
#include "dialog.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "resource.h"
#include "settings.h"
#include "texts.h"

namespace {

// The record as it was when the dialog opened. One set per process: the
// dialog is modal and only one can be open.
uint8_t savedKin;
uint8_t savedKout;
char savedViewer[VIEWER_LINE_SIZE];
uint8_t savedQuiet;
uint16_t savedHotkeys[HOTKEY_COUNT];

// The hotkey controls, in the order of Settings.hotkeys.
const int HOTKEY_CONTROLS[HOTKEY_COUNT] = {IDC_HOTKEY_AUTO, IDC_HOTKEY_JISEUC_TO_SJIS, IDC_HOTKEY_SJIS_TO_JIS,
                                           IDC_HOTKEY_SJIS_TO_EUC};

void PlaceDialog(HWND dialog)
{
    APPBARDATA bar = {};
    bar.cbSize = sizeof bar;
    bar.hWnd = NULL;
    // Without a taskbar there is no rectangle to place against; the dialog
    // stays where the dialog manager put it.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar))
        return;
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    RECT own;
    GetWindowRect(dialog, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    POINT corner = PlaceBesideTaskbar(bar.rc, screen, width, height);
    MoveWindow(dialog, corner.x, corner.y, width, height, TRUE);
}

void Check(HWND dialog, int control, bool checked)
{
    SendDlgItemMessageA(dialog, control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsChecked(HWND dialog, int control)
{
    return SendDlgItemMessageA(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

INT_PTR InitDialog(HWND dialog)
{
    PlaceDialog(dialog);
    savedKin = Settings.kin;
    savedKout = Settings.kout;
    lstrcpyA(savedViewer, Settings.clipboardViewer);
    savedQuiet = Settings.quietNotifications;
    memcpy(savedHotkeys, Settings.hotkeys, sizeof savedHotkeys);
    SendDlgItemMessageA(dialog, IDC_VIEWER_PATH, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Settings.clipboardViewer));
    Check(dialog, IDC_KIN_B, Settings.kin == 'B');
    Check(dialog, IDC_KIN_AT, Settings.kin != 'B');
    Check(dialog, IDC_KOUT_B, Settings.kout == 'B');
    Check(dialog, IDC_KOUT_H, Settings.kout == 'H');
    Check(dialog, IDC_KOUT_J, Settings.kout == 'J');
    Check(dialog, IDC_QUIET, Settings.quietNotifications != 0);
    for (int i = 0; i < HOTKEY_COUNT; ++i) {
        // A key alone, or with Shift alone, would be taken from every
        // program's typing: the control makes it Ctrl+Alt+key instead.
        SendDlgItemMessageW(dialog, HOTKEY_CONTROLS[i], HKM_SETRULES, HKCOMB_NONE | HKCOMB_S,
                            MAKELPARAM(HOTKEYF_CONTROL | HOTKEYF_ALT, 0));
        SendDlgItemMessageW(dialog, HOTKEY_CONTROLS[i], HKM_SETHOTKEY, Settings.hotkeys[i], 0);
    }
    // TRUE: the dialog manager gives the focus to the first control with a
    // tab stop. A checked radio button takes a tab stop of its own, so that
    // is the checked KIN button, and Tab goes on to KOUT and the edit.
    return TRUE;
}

INT_PTR TakeControls(HWND dialog)
{
    Settings.kin = IsChecked(dialog, IDC_KIN_B) ? 'B' : '@';
    Settings.kout = IsChecked(dialog, IDC_KOUT_B) ? 'B' : IsChecked(dialog, IDC_KOUT_H) ? 'H' : 'J';
    // The size cuts a longer text to 519 bytes and always terminates it.
    GetDlgItemTextA(dialog, IDC_VIEWER_PATH, Settings.clipboardViewer, sizeof Settings.clipboardViewer);
    Settings.quietNotifications = IsChecked(dialog, IDC_QUIET) ? 1 : 0;
    for (int i = 0; i < HOTKEY_COUNT; ++i)
        Settings.hotkeys[i] = LOWORD(SendDlgItemMessageW(dialog, HOTKEY_CONTROLS[i], HKM_GETHOTKEY, 0, 0));
    EndDialog(dialog, IDOK);
    return TRUE;
}

INT_PTR RestoreSaved(HWND dialog)
{
    Settings.kin = savedKin;
    Settings.kout = savedKout;
    lstrcpyA(Settings.clipboardViewer, savedViewer);
    Settings.quietNotifications = savedQuiet;
    memcpy(Settings.hotkeys, savedHotkeys, sizeof savedHotkeys);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
}

// The program's file that a viewer line names, for the chooser to start
// from: the quoted part of a line that opens with a quote, else the line up
// to its first space unless the whole line is a file (an unquoted path with
// spaces). The line is in the system's code page, as CreateProcessA takes
// it.
void ProgramOfLine(const char *line, wchar_t *file, int size)
{
    wchar_t wide[VIEWER_LINE_SIZE];
    file[0] = L'\0';
    if (MultiByteToWideChar(CP_ACP, 0, line, -1, wide, VIEWER_LINE_SIZE) == 0)
        return;
    const wchar_t *start = wide;
    const wchar_t *end;
    if (*start == L'"') {
        ++start;
        end = wcschr(start, L'"');
        if (end == NULL)
            end = start + wcslen(start);
    } else {
        DWORD attributes = GetFileAttributesW(wide);
        bool wholeIsFile = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        end = wholeIsFile ? NULL : wcschr(start, L' ');
        if (end == NULL)
            end = start + wcslen(start);
    }
    int length = static_cast<int>(end - start);
    if (length >= size)
        return;
    wmemcpy(file, start, static_cast<size_t>(length));
    file[length] = L'\0';
}

// The path in the system's code page, when that can spell every character.
bool SpelledInCodePage(const wchar_t *path, char *line)
{
    BOOL lossy = FALSE;
    int bytes = WideCharToMultiByte(CP_ACP, 0, path, -1, line, VIEWER_LINE_SIZE, NULL, &lossy);
    return bytes != 0 && !lossy;
}

INT_PTR Browse(HWND dialog)
{
    // The chooser starts from the program the record's line names: the
    // line as a whole may hold quotes and arguments, which it refuses as a
    // file name, and it would then not open at all.
    wchar_t file[VIEWER_LINE_SIZE];
    ProgramOfLine(Settings.clipboardViewer, file, VIEWER_LINE_SIZE);
    OPENFILENAMEW choice = {};
    // The full size of the structure for the width we are built for: the
    // old 76 bytes are the 32-bit layout only, and the full size also keeps
    // the places bar that the shortened one turns off.
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = dialog;
    // GWL_HINSTANCE exists only in 32-bit builds; there the Ptr form is the
    // same call.
    choice.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(dialog, GWLP_HINSTANCE));
    choice.lpstrFilter = BROWSE_FILTER;
    choice.nFilterIndex = 1;
    choice.lpstrFile = file;
    choice.nMaxFile = VIEWER_LINE_SIZE;
    choice.lpstrTitle = BROWSE_TITLE;
    choice.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    choice.lpstrDefExt = L"EXE";
    BOOL picked = GetOpenFileNameW(&choice);
    // A name the chooser still will not take (a folder that is gone, say):
    // it opens empty rather than not at all.
    if (!picked && CommDlgExtendedError() == FNERR_INVALIDFILENAME) {
        file[0] = L'\0';
        picked = GetOpenFileNameW(&choice);
    }
    if (!picked)
        return TRUE;
    // The line is kept in the system's code page, which CreateProcessA
    // reads. A path that code page cannot spell (a Japanese name on a
    // Western Windows) is taken by its short name, which is ASCII; where the
    // volume keeps no short names it would never start, and is not taken.
    char line[VIEWER_LINE_SIZE];
    if (!SpelledInCodePage(file, line)) {
        wchar_t shortName[VIEWER_LINE_SIZE];
        DWORD length = GetShortPathNameW(file, shortName, VIEWER_LINE_SIZE);
        if (length == 0 || length >= VIEWER_LINE_SIZE || !SpelledInCodePage(shortName, line))
            return TRUE;
    }
    // The picked path replaces the record's line at once; Cancel of the
    // settings dialog puts the old one back.
    lstrcpyA(Settings.clipboardViewer, line);
    SetDlgItemTextA(dialog, IDC_VIEWER_PATH, Settings.clipboardViewer);
    return TRUE;
}

INT_PTR Command(HWND dialog, WPARAM wParam)
{
    switch (LOWORD(wParam)) {
    case IDOK: return TakeControls(dialog);
    case IDCANCEL: return RestoreSaved(dialog);
    case IDC_BROWSE: return Browse(dialog);
    }
    return FALSE;
}

}  // namespace

POINT PlaceBesideTaskbar(const RECT &taskbar, const RECT &screen, int width, int height)
{
    int taskbarWidth = taskbar.right - taskbar.left;
    int taskbarHeight = taskbar.bottom - taskbar.top;
    int middleX = screen.right / 2;
    int middleY = screen.bottom / 2;
    // A taskbar counts as docked at an edge only when it lies wholly on one
    // side of the middle line; a full-width or full-height bar falls through
    // to the bottom.
    UINT edge = ABE_BOTTOM;
    if (taskbar.left < middleX && taskbar.right < middleX)
        edge = ABE_LEFT;
    else if (taskbar.left > middleX && taskbar.right > middleX)
        edge = ABE_RIGHT;
    else if (taskbar.top < middleY && taskbar.bottom < middleY)
        edge = ABE_TOP;

    // The offsets are the taskbar's thickness, not its inner edge: a bar
    // that reaches past the screen's edge moves the dialog by its whole width.
    POINT corner;
    switch (edge) {
    case ABE_LEFT: corner = {screen.left + taskbarWidth, screen.bottom - height}; break;
    case ABE_TOP: corner = {screen.right - width, screen.top + taskbarHeight}; break;
    case ABE_RIGHT: corner = {screen.right - width - taskbarWidth, screen.bottom - height}; break;
    default: corner = {screen.right - width, screen.bottom - height - taskbarHeight}; break;
    }
    return corner;
}

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG: return InitDialog(dialog);
    case WM_COMMAND: return Command(dialog, wParam);
    }
    return FALSE;
}
