// The tray shell: the hidden main window, its icon and menus, and the
// commands that are not about the clipboard. Globals, said plainly: the
// program has one window, one icon and one menu open at a time.
#pragma once

#include <windows.h>

#include "resource.h"

#define TRAY_ICON_ID 32517
#define WM_TRAYNOTIFY (WM_USER + 100)
// Posted to itself at start-up: register the hotkeys (WM_USER + 101 is
// resource.h's WM_QUIET_REPORT).
#define WM_APPLY_HOTKEYS (WM_USER + 102)

extern HINSTANCE appInstance;
extern HICON appIcon;
// IDR_MENU_CONVERT or IDR_MENU_PROGRAM while that menu is tracked, else 0.
extern int trackedMenu;

// The body of WinMain: a second copy returns 0 at once; otherwise the
// program runs until its window is destroyed and returns 0, or returns
// START_FAILED at once when its window class or window cannot be made.
int ProgramMain(HINSTANCE instance);
enum { START_FAILED = 1 };

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Shell_NotifyIconW with NIM_ADD or NIM_DELETE for the program's icon;
// nonzero when the notification area took the call.
BOOL TrayIcon(HWND window, DWORD operation);
// Adds the icon, or when the notification area is not there yet, keeps
// trying on the TRAY_RETRY_TIMER of the window until it is.
void AddTrayIcon(HWND window);
enum { TRAY_RETRY_TIMER = 1 };
// The message Explorer broadcasts when it has (re)created the taskbar.
UINT TaskbarCreatedMessage();

// Shows the text as an information balloon of the icon; nonzero when the
// notification area took it.
BOOL ShowBalloon(HWND window, const wchar_t *text);

// Opens the convert menu for a left-button press on the icon, the program
// menu for a right-button press; ignores every other mouse event.
void ShowTrayMenu(HWND window, WPARAM iconId, LPARAM mouseMessage);
// Greys the five clipboard items of the convert menu while it opens on a
// clipboard without text, and "元に戻す" while there is nothing to undo.
// Leaves every other menu alone.
void GreyClipboardItems(HMENU popup);

// Registers the hotkeys of the record for the window, each under its
// command's identifier, and drops those it no longer holds; returns a bit
// (1 << its index in Settings.hotkeys) for each that could not be had.
UINT RegisterHotkeys(HWND window);
// RegisterHotkeys, and a box naming every hotkey it could not have.
void ApplyHotkeys(HWND window);
// WM_HOTKEY: posts the command of a hotkey of ours; ignores any other id.
void HotkeyCommand(HWND window, WPARAM id);
void AboutCommand(HWND window);
void ExitCommand(HWND window);
void SettingsCommand(HWND window);
void ShowViewerCommand(HWND window);
// The program's own clipboard viewer: opens it, or brings the open one to
// the front; false when the window cannot be made.
bool ShowOwnViewer();
LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Starts the command line; nonzero when the process was created.
BOOL RunProgram(const char *commandLine);
