// The commands that are not about the clipboard: About, Exit, Settings and
// Show clipboard viewer (the program's own viewer is in viewer.cpp). The texts go to MessageBoxW as UTF-16.
#include "shell.h"

#include <cstdlib>
#include <cstring>

#include "dialog.h"
#include "resource.h"
#include "settings.h"
#include "store.h"
#include "texts.h"

void AboutCommand(HWND window) { MessageBoxW(window, ABOUT_TEXT, APP_TITLE_W, MB_OK | MB_ICONINFORMATION); }

void ExitCommand(HWND window)
{
    if (MessageBoxW(window, EXIT_QUESTION, APP_TITLE_W, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // The default handling of WM_CLOSE destroys the window, and WM_DESTROY
    // does the rest: icon, settings, quit.
    SendMessageA(window, WM_CLOSE, 0, 0);
}

void SettingsCommand(HWND window)
{
    // What the dialog changes lives in Settings. Stored at once on OK: a
    // tray program is seldom exited, and one that is killed or crashes
    // would otherwise lose the change.
    if (DialogBoxParamW(appInstance, MAKEINTRESOURCEW(IDD_SETTINGS), window, SettingsDlgProc, 0) != IDOK)
        return;
    SaveSettings();
    ApplyHotkeys(window);
}

void ShowViewerCommand(HWND window)
{
    if (Settings.clipboardViewer[0] == '\0') {
        MessageBoxW(window, NO_VIEWER, APP_TITLE_W, MB_OK | MB_ICONERROR);
        return;
    }
    if (RunProgram(Settings.clipboardViewer))
        return;
    // CLIPBRD, the default line, names a program that Windows has not had
    // since Vista: the program's own viewer stands in for it. Any other line
    // is the user's choice, and its failure is reported.
    if (lstrcmpiA(Settings.clipboardViewer, DEFAULT_VIEWER) == 0 && ShowOwnViewer())
        return;
    MessageBoxW(window, RUN_FAILED, APP_TITLE_W, MB_OK | MB_ICONERROR);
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
    BOOL started = CreateProcessA(NULL, line, NULL, NULL, FALSE, CREATE_DEFAULT_ERROR_MODE | NORMAL_PRIORITY_CLASS,
                                  NULL, NULL, &startup, &process);
    free(line);
    // The viewer lives on its own; nothing here waits for it or ends it.
    if (started) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    return started;
}
