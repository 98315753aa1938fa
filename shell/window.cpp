// The main window's procedure: it only dispatches. The window is never
// shown; it owns the icon, the menus, the clipboard while a command uses it,
// the message boxes and the settings dialog.
#include "shell.h"

#include "clipboard.h"
#include "resource.h"
#include "store.h"

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Explorer has been restarted, so the tray icon will have been lost. The
    // message number is only known at run time, so it cannot be a case.
    if (message != 0 && message == TaskbarCreatedMessage()) {
        AddTrayIcon(window);
        return 0;
    }
    switch (message) {
    case WM_CREATE:
        LoadSettings();
        AddTrayIcon(window);
        // Posted: a box about a taken hotkey then comes from the message
        // loop, once the window and its icon are there, not from inside
        // CreateWindowEx.
        PostMessageA(window, WM_APPLY_HOTKEYS, 0, 0);
        return 0;
    case WM_APPLY_HOTKEYS: ApplyHotkeys(window); return 0;
    case WM_HOTKEY: HotkeyCommand(window, wParam); return 0;
    case WM_DESTROY:
        // The icon goes first, so that it never outlives a window that is
        // already busy writing its settings.
        TrayIcon(window, NIM_DELETE);
        SaveSettings();
        PostQuitMessage(0);
        return 0;
    case WM_ENDSESSION:
        // At logoff or shutdown the window is not destroyed: the process
        // just ends, and WM_DESTROY never comes.
        if (wParam)
            SaveSettings();
        return 0;
    case WM_TIMER:
        // The only timer is the icon's retry.
        AddTrayIcon(window);
        return 0;
    case WM_COMMAND:
        // The whole wParam: a command from the menus or from IDM_AUTO always
        // has 0 in its high word, so anything else is not ours.
        switch (wParam) {
        case IDM_JISEUC_TO_SJIS: JisEucToSjisCommand(window); return 0;
        case IDM_SJIS_TO_JIS: SjisToJisCommand(window); return 0;
        case IDM_SJIS_TO_EUC: SjisToEucCommand(window); return 0;
        case IDM_AUTO: AutoConvertCommand(window); return 0;
        case IDM_CLEAR: ClearClipboardCommand(window); return 0;
        case IDM_ABOUT: AboutCommand(window); return 0;
        case IDM_EXIT: ExitCommand(window); return 0;
        case IDM_SETTINGS: SettingsCommand(window); return 0;
        case IDM_SHOW_VIEWER: ShowViewerCommand(window); return 0;
        case IDM_UNDO: UndoCommand(window); return 0;
        }
        break;
    case WM_INITMENUPOPUP: GreyClipboardItems(reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_TRAYNOTIFY: ShowTrayMenu(window, wParam, lParam); return 0;
    case WM_QUIET_REPORT: return ShowBalloon(window, reinterpret_cast<const wchar_t *>(lParam));
    }
    // WM_CLOSE among them: the default destroys the window, which ends the
    // program through WM_DESTROY whoever sent it.
    return DefWindowProcA(window, message, wParam, lParam);
}
