// The notification-area icon and its two popup menus. The tooltip and the
// menus go through the W functions, so that they read right on any code page.
#include "shell.h"

#include <shellapi.h>

#include "clipboard.h"
#include "resource.h"
#include "texts.h"

int trackedMenu;

namespace {

// The notification area may be missing for seconds at logon or while
// Explorer restarts; once a second is often enough to come back soon after.
const UINT TRAY_RETRY_MS = 1000;
// Long enough to read a line, short enough not to linger after the paste.
const UINT BALLOON_MS = 5000;

// The notification area draws at the small-icon size: the image drawn for
// that size (16 x 16 at 100 %, 24 x 24 at 150 %), not the window's 32 x 32
// one shrunk. Shared, so that every call gets the one handle and none leaks.
HICON SmallIcon()
{
    HICON small =
        static_cast<HICON>(LoadImageA(appInstance, MAKEINTRESOURCEA(IDI_APP), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                      GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    return small != NULL ? small : appIcon;
}

// The record for the program's icon, of the layout `size`, with these
// flags and nothing else filled in.
NOTIFYICONDATAW IconRecord(HWND window, DWORD size, UINT flags)
{
    NOTIFYICONDATAW data;
    ZeroMemory(&data, sizeof data);
    data.cbSize = size;
    data.hWnd = window;
    data.uID = TRAY_ICON_ID;
    data.uFlags = flags;
    return data;
}

BOOL NotifyIcon(HWND window, DWORD operation, UINT flags)
{
    // The first layout of the record, which every version of the shell
    // takes; its size is the platform's own, so 64-bit Windows gets its wider
    // handles.
    NOTIFYICONDATAW data = IconRecord(window, NOTIFYICONDATAW_V1_SIZE, flags);
    data.uCallbackMessage = WM_TRAYNOTIFY;
    data.hIcon = SmallIcon();
    lstrcpyW(data.szTip, TRAY_TIP);
    return Shell_NotifyIconW(operation, &data);
}

// NIM_MODIFY with nothing to change succeeds exactly when the icon is there.
BOOL IconShown(HWND window) { return NotifyIcon(window, NIM_MODIFY, 0); }

}  // namespace

BOOL TrayIcon(HWND window, DWORD operation)
{
    return NotifyIcon(window, operation, operation == NIM_ADD ? NIF_MESSAGE | NIF_ICON | NIF_TIP : 0);
}

void AddTrayIcon(HWND window)
{
    // Without its icon the program could only be killed, and its settings
    // would be lost with it. An icon that is already there (a second
    // TaskbarCreated, say) counts as added.
    if (TrayIcon(window, NIM_ADD) || IconShown(window))
        KillTimer(window, TRAY_RETRY_TIMER);
    else
        SetTimer(window, TRAY_RETRY_TIMER, TRAY_RETRY_MS, NULL);
}

BOOL ShowBalloon(HWND window, const wchar_t *text)
{
    // The balloon's fields came with the second layout of the record (the
    // shell of Windows 2000); an older shell refuses it, and the caller then
    // shows its box.
    NOTIFYICONDATAW data = IconRecord(window, NOTIFYICONDATAW_V2_SIZE, NIF_INFO);
    lstrcpynW(data.szInfo, text, ARRAYSIZE(data.szInfo));
    lstrcpynW(data.szInfoTitle, APP_TITLE_W, ARRAYSIZE(data.szInfoTitle));
    data.dwInfoFlags = NIIF_INFO;
    // Only Windows 2000 and XP heed the time; later ones use the user's
    // accessibility setting.
    data.uTimeout = BALLOON_MS;
    return Shell_NotifyIconW(NIM_MODIFY, &data);
}

UINT TaskbarCreatedMessage()
{
    static const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    return taskbarCreated;
}

void ShowTrayMenu(HWND window, WPARAM iconId, LPARAM mouseMessage)
{
    if (iconId != TRAY_ICON_ID)
        return;
    POINT cursor;
    GetCursorPos(&cursor);
    int menuId;
    switch (mouseMessage) {
    case WM_LBUTTONDOWN: menuId = IDR_MENU_CONVERT; break;
    case WM_RBUTTONDOWN: menuId = IDR_MENU_PROGRAM; break;
    default: return;
    }
    // A menu whose owner is not in the foreground does not close when the
    // user clicks elsewhere.
    SetForegroundWindow(window);
    // WM_INITMENUPOPUP arrives inside the tracking; this is how the greying
    // knows which menu is opening.
    trackedMenu = menuId;
    // Loaded per click, so that every click starts with every item enabled.
    HMENU menu = LoadMenuW(appInstance, MAKEINTRESOURCEW(menuId));
    TrackPopupMenuEx(GetSubMenu(menu, 0), 0, cursor.x, cursor.y, window, NULL);
    // A menu tracked for a notification-area icon may otherwise stay open
    // after a click elsewhere, and the next one close at once: the message
    // lets the foreground change go through.
    PostMessageA(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    trackedMenu = 0;
}

void GreyClipboardItems(HMENU popup)
{
    if (trackedMenu != IDR_MENU_CONVERT)
        return;
    // "クリップボード表示" stays: the viewer is worth opening on any clipboard.
    UINT text = IsClipboardFormatAvailable(CF_TEXT) ? MF_ENABLED : MF_GRAYED;
    UINT undo = UndoAvailable() ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(popup, IDM_AUTO, MF_BYCOMMAND | text);
    EnableMenuItem(popup, IDM_JISEUC_TO_SJIS, MF_BYCOMMAND | text);
    EnableMenuItem(popup, IDM_SJIS_TO_JIS, MF_BYCOMMAND | text);
    EnableMenuItem(popup, IDM_SJIS_TO_EUC, MF_BYCOMMAND | text);
    EnableMenuItem(popup, IDM_CLEAR, MF_BYCOMMAND | text);
    EnableMenuItem(popup, IDM_UNDO, MF_BYCOMMAND | undo);
}
