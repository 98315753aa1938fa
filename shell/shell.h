// The tray shell: the hidden main window, its icon and menus, and the
// commands that are not about the clipboard. Globals, said plainly: the
// program has one window, one icon and one menu open at a time.
#pragma once

#include <windows.h>

// Class name, window title and the caption of every message box.
#define APP_TITLE "Zam's SJIS/JIS Mojika Tool"

#define TRAY_ICON_ID 32517
#define WM_TRAYNOTIFY (WM_USER + 100)

extern HINSTANCE appInstance;
extern HICON appIcon;
// IDR_MENU_CONVERT or IDR_MENU_PROGRAM while that menu is tracked, else 0.
extern int trackedMenu;

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

void TrayIcon(HWND window, DWORD operation);
void ShowTrayMenu(HWND window, WPARAM iconId, LPARAM mouseMessage);
void GreyClipboardItems(HMENU popup);

void AboutCommand(HWND window);
void ExitCommand(HWND window);
void SettingsCommand(HWND window);
void ShowViewerCommand(HWND window);
// Starts the command line; nonzero when the process was created.
BOOL RunProgram(const char *commandLine);
