// Resource and command identifiers, shared by the resource script and the
// code. Every number is defined here once.
#pragma once

// Class name, window title and the caption of every message box: ASCII, so
// the same in every code page. The window is found by it, the boxes show it.
#define APP_TITLE "Zam's SJIS/JIS Mojika Tool"
#define APP_TITLE_W L"" APP_TITLE

// The message by which a clipboard command hands its success to the main
// window, to be shown as a balloon: lParam is the text (UTF-16); the answer
// is nonzero when the balloon was shown.
#define WM_QUIET_REPORT (WM_USER + 101)

// Menus, icon, dialog.
#define IDR_MENU_PROGRAM 101
#define IDR_MENU_CONVERT 102
#define IDI_APP 104
#define IDD_SETTINGS 105

// Commands of the two tray menus (40007 is deliberately unused).
#define IDM_JISEUC_TO_SJIS 40001
#define IDM_SJIS_TO_JIS 40002
#define IDM_ABOUT 40003
#define IDM_EXIT 40004
#define IDM_AUTO 40005
#define IDM_CLEAR 40006
#define IDM_SJIS_TO_EUC 40008
#define IDM_SETTINGS 40009
#define IDM_SHOW_VIEWER 40010
#define IDM_UNDO 40011

// The window class of the program's own clipboard viewer, and its panes,
// each with its label's number just before it.
#define VIEWER_CLASS L"MOJIKA clipboard viewer"
#define IDC_VIEWER_TEXT_LABEL 1100
#define IDC_VIEWER_TEXT 1101
#define IDC_VIEWER_BYTES_LABEL 1102
#define IDC_VIEWER_BYTES 1103
#define IDC_VIEWER_FORMATS_LABEL 1104
#define IDC_VIEWER_FORMATS 1105

// Controls of the settings dialog.
#define IDC_KIN_AT 1000
#define IDC_KIN_B 1001
#define IDC_KOUT_B 1002
#define IDC_KOUT_H 1003
#define IDC_KOUT_J 1004
#define IDC_KIN_GROUP 1005
#define IDC_KOUT_GROUP 1006
#define IDC_VIEWER_GROUP 1007
#define IDC_VIEWER_PATH 1008
#define IDC_BROWSE 1009
#define IDC_QUIET 1010
#define IDC_HOTKEY_GROUP 1011
// The hotkey controls in the order of Settings.hotkeys, and their labels.
#define IDC_HOTKEY_AUTO 1012
#define IDC_HOTKEY_JISEUC_TO_SJIS 1013
#define IDC_HOTKEY_SJIS_TO_JIS 1014
#define IDC_HOTKEY_SJIS_TO_EUC 1015
#define IDC_HOTKEY_AUTO_LABEL 1016
#define IDC_HOTKEY_JISEUC_TO_SJIS_LABEL 1017
#define IDC_HOTKEY_SJIS_TO_JIS_LABEL 1018
#define IDC_HOTKEY_SJIS_TO_EUC_LABEL 1019
