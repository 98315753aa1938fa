// The settings dialog: two groups of radio buttons for the kanji-in and
// kanji-out escapes and an edit for the viewer's command line. The controls
// are filled on opening and the record written only on OK; Cancel puts back
// the copy taken on opening, because Browse writes the picked path straight
// into the record.
#include "dialog.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <cstdint>

#include "resource.h"
#include "settings.h"

namespace {

// The record as it was when the dialog opened. One set per process: the
// dialog is modal and only one can be open.
uint8_t savedKin;
uint8_t savedKout;
char savedViewer[VIEWER_LINE_SIZE];

void PlaceDialog(HWND dialog) {
    APPBARDATA bar = {};
    bar.cbSize = sizeof bar;
    bar.hWnd = NULL;
    // Without a taskbar there is no rectangle to place against; the dialog
    // stays where the dialog manager put it.
    if (!SHAppBarMessage(ABM_GETTASKBARPOS, &bar)) return;
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    RECT own;
    GetWindowRect(dialog, &own);
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    POINT corner = PlaceBesideTaskbar(bar.rc, screen, width, height);
    MoveWindow(dialog, corner.x, corner.y, width, height, TRUE);
}

void Check(HWND dialog, int control, bool checked) {
    SendDlgItemMessageA(dialog, control, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool IsChecked(HWND dialog, int control) {
    return SendDlgItemMessageA(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

INT_PTR InitDialog(HWND dialog) {
    PlaceDialog(dialog);
    savedKin = Settings.kin;
    savedKout = Settings.kout;
    lstrcpyA(savedViewer, Settings.clipboardViewer);
    SendDlgItemMessageA(dialog, IDC_VIEWER_PATH, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Settings.clipboardViewer));
    Check(dialog, IDC_KIN_B, Settings.kin == 'B');
    Check(dialog, IDC_KIN_AT, Settings.kin != 'B');
    Check(dialog, IDC_KOUT_B, Settings.kout == 'B');
    Check(dialog, IDC_KOUT_H, Settings.kout == 'H');
    Check(dialog, IDC_KOUT_J, Settings.kout == 'J');
    // TRUE: the dialog manager gives the focus to the first control with a
    // tab stop. A checked radio button takes a tab stop of its own, so that
    // is the checked KIN button, and Tab goes on to KOUT and the edit.
    return TRUE;
}

INT_PTR TakeControls(HWND dialog) {
    Settings.kin = IsChecked(dialog, IDC_KIN_B) ? 'B' : '@';
    Settings.kout = IsChecked(dialog, IDC_KOUT_B) ? 'B' : IsChecked(dialog, IDC_KOUT_H) ? 'H' : 'J';
    // The size cuts a longer text to 519 bytes and always terminates it.
    GetDlgItemTextA(dialog, IDC_VIEWER_PATH, Settings.clipboardViewer, sizeof Settings.clipboardViewer);
    EndDialog(dialog, IDOK);
    return TRUE;
}

INT_PTR RestoreSaved(HWND dialog) {
    Settings.kin = savedKin;
    Settings.kout = savedKout;
    lstrcpyA(Settings.clipboardViewer, savedViewer);
    EndDialog(dialog, IDCANCEL);
    return TRUE;
}

INT_PTR Browse(HWND dialog) {
    // Pairs of description and pattern, each NUL-terminated, and one more
    // NUL after the last pair.
    static const char filter[] = "ﾌﾟﾛｸﾞﾗﾑ(.EXE)\0*.EXE\0すべてのﾌｧｲﾙ(*.*)\0*.*\0";
    OPENFILENAMEA choice = {};
    // The full size of the structure for the width we are built for: the
    // old 76 bytes are the 32-bit layout only, and the full size also keeps
    // the places bar that the shortened one turns off.
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = dialog;
    // GWL_HINSTANCE exists only in 32-bit builds; there the Ptr form is the
    // same call.
    choice.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWLP_HINSTANCE));
    choice.lpstrFilter = filter;
    choice.nFilterIndex = 1;
    // The record's own line: the chooser starts from it and a picked path
    // replaces it at once; Cancel of the settings dialog puts it back.
    choice.lpstrFile = Settings.clipboardViewer;
    choice.nMaxFile = sizeof Settings.clipboardViewer;
    choice.lpstrTitle = "クリップボードビューワの参照";
    choice.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    choice.lpstrDefExt = "EXE";
    if (GetOpenFileNameA(&choice)) {
        SetDlgItemTextA(dialog, IDC_VIEWER_PATH, Settings.clipboardViewer);
    }
    return TRUE;
}

INT_PTR Command(HWND dialog, WPARAM wParam) {
    switch (LOWORD(wParam)) {
    case IDOK: return TakeControls(dialog);
    case IDCANCEL: return RestoreSaved(dialog);
    case IDC_BROWSE: return Browse(dialog);
    }
    return FALSE;
}

}  // namespace

POINT PlaceBesideTaskbar(const RECT &taskbar, const RECT &screen, int width, int height) {
    int taskbarWidth = taskbar.right - taskbar.left;
    int taskbarHeight = taskbar.bottom - taskbar.top;
    int middleX = screen.right / 2;
    int middleY = screen.bottom / 2;
    // A taskbar counts as docked at an edge only when it lies wholly on one
    // side of the middle line; a full-width or full-height bar falls through
    // to the bottom.
    UINT edge = ABE_BOTTOM;
    if (taskbar.left < middleX && taskbar.right < middleX) edge = ABE_LEFT;
    else if (taskbar.left > middleX && taskbar.right > middleX) edge = ABE_RIGHT;
    else if (taskbar.top < middleY && taskbar.bottom < middleY) edge = ABE_TOP;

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

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: return InitDialog(dialog);
    case WM_COMMAND: return Command(dialog, wParam);
    }
    return FALSE;
}
