// The commands that are not about the clipboard: About, Exit, Settings and
// Show clipboard viewer. Compiled with -fexec-charset=CP932: the texts go to
// MessageBoxA.
#include "shell.h"

#include <cstdlib>
#include <cstring>

#include "dialog.h"
#include "resource.h"
#include "settings.h"

namespace {

const char ABOUT_TEXT[] =
    "JIS/SJIS/EUCコード変換ユーティリティ Version 1.01.5\n"
    "Copyright (C) 2026\n"
    "MOJIKA 開発者一同";
const char EXIT_QUESTION[] = "MOJIKAを終了しますか?";
const char NO_VIEWER[] = "クリップボードビューワが設定されていません。\n環境設定で設定してください";
const char RUN_FAILED[] =
    "プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？";

}  // namespace

void AboutCommand(HWND window)
{
    MessageBoxA(window, ABOUT_TEXT, APP_TITLE, MB_OK | MB_ICONINFORMATION);
}

void ExitCommand(HWND window)
{
    if (MessageBoxA(window, EXIT_QUESTION, APP_TITLE, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // The default handling of WM_CLOSE destroys the window, and WM_DESTROY
    // does the rest: icon, settings, quit.
    SendMessageA(window, WM_CLOSE, 0, 0);
}

void SettingsCommand(HWND window)
{
    // What the dialog changes lives in Settings; its result tells nothing more.
    DialogBoxParamA(appInstance, MAKEINTRESOURCEA(IDD_SETTINGS), window, SettingsDlgProc, 0);
}

void ShowViewerCommand(HWND window)
{
    if (Settings.clipboardViewer[0] == '\0') {
        MessageBoxA(window, NO_VIEWER, APP_TITLE, MB_OK | MB_ICONERROR);
        return;
    }
    if (!RunProgram(Settings.clipboardViewer))
        MessageBoxA(window, RUN_FAILED, APP_TITLE, MB_OK | MB_ICONERROR);
}

BOOL RunProgram(const char *commandLine)
{
    // CreateProcess may write into the line it is given; the caller's stays
    // untouched.
    size_t size = strlen(commandLine) + 1;
    char *line = static_cast<char *>(malloc(size));
    if (line == NULL)
        return FALSE;
    memcpy(line, commandLine, size);

    STARTUPINFOA startup;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    // No application name: the platform takes the program from the line's
    // first token and searches for it as the Run box would.
    BOOL started = CreateProcessA(NULL, line, NULL, NULL, FALSE,
                                  CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS,
                                  NULL, NULL, &startup, &process);
    free(line);
    // The viewer lives on its own; nothing here waits for it or ends it.
    if (started) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    return started;
}
