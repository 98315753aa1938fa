// The settings dialog (IDD_SETTINGS) and its placement beside the taskbar.
#pragma once

#include <windows.h>

INT_PTR CALLBACK SettingsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Top-left corner for a window of width x height pixels in the screen corner
// beside the notification area, for a taskbar rectangle and a screen
// rectangle in screen coordinates. Pure: no window is needed.
POINT PlaceBesideTaskbar(const RECT &taskbar, const RECT &screen, int width, int height);
