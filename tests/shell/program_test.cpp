// mojika.exe itself, started as a program of its own: a second start, and
// the end that WM_CLOSE from another program brings. The settings file is
// the real one of this build folder's Wine prefix.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "resource.h"
#include "shell.h"
#include "support.h"

namespace {

PROCESS_INFORMATION Start(const std::string &arguments)
{
    PROCESS_INFORMATION process = {};
    DWORD error = 0;
    EXPECT_TRUE(StartProcess("\"" + WindowsPath(MOJIKA_EXE) + "\"" + arguments, process, &error)) << "error " << error;
    return process;
}

// The exit code, or STILL_ACTIVE when the program has not ended in time.
DWORD WaitForEnd(const PROCESS_INFORMATION &process)
{
    WaitForSingleObject(process.hProcess, 30000);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(process.hProcess, &code);
    return code;
}

void Close(PROCESS_INFORMATION &process)
{
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FindWindowA(APP_TITLE, NULL), nullptr) << "a copy of the program is running already";
        settingsFile = WindowsSettingsFile();
        perUserFile = PerUserSettingsFolder() + "\\MOJIKA.INI";
        // This prefix is the build folder's own: whatever an earlier run
        // left there is ours to remove.
        RemoveSettings();
    }

    void TearDown() override { RemoveSettings(); }

    void RemoveSettings()
    {
        DeleteFileA(settingsFile.c_str());
        DeleteFileA(perUserFile.c_str());
    }

    std::string settingsFile;
    std::string perUserFile;
};

TEST_F(ProgramTest, SecondStartEndsAtOnceAndCloseEndsTheFirst)
{
    // Arguments change nothing.
    PROCESS_INFORMATION first = Start(" /show ignored");
    HWND window = ProgramWindow(first);
    ASSERT_NE(window, nullptr);
    char title[64] = "";
    GetWindowTextA(window, title, sizeof title);
    EXPECT_STREQ(title, APP_TITLE);
    EXPECT_FALSE(IsWindowVisible(window));
    EXPECT_TRUE(GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    // The window comes first: where the notification area is not ready yet,
    // the icon follows on the program's retry a second later.
    EXPECT_TRUE(Eventually([window] { return IconShown(window); }));

    PROCESS_INFORMATION second = Start("");
    EXPECT_EQ(WaitForEnd(second), 0u);
    Close(second);
    EXPECT_EQ(FindWindowA(APP_TITLE, NULL), window);
    EXPECT_TRUE(IconShown(window));
    // Nobody has written the settings yet: the second copy never reads or
    // writes them, the first only at its end.
    EXPECT_EQ(ReadFileBytes(settingsFile), "(no file)");

    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForEnd(first), 0u);
    Close(first);
    EXPECT_TRUE(Eventually([window] { return !IconShown(window); }));
    EXPECT_EQ(FindWindowA(APP_TITLE, NULL), nullptr);
    EXPECT_EQ(ReadFileBytes(settingsFile), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n");
    EXPECT_EQ(ReadFileBytes(perUserFile), "(no file)");
}

TEST_F(ProgramTest, SettingsOfTheFileSurviveARun)
{
    HANDLE file = CreateFileA(settingsFile.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const char text[] = "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=viewer.exe /a\r\n";
    DWORD written;
    WriteFile(file, text, sizeof text - 1, &written, NULL);
    CloseHandle(file);

    PROCESS_INFORMATION program = Start("");
    HWND window = ProgramWindow(program);
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(PostMessageA(window, WM_CLOSE, 0, 0));
    EXPECT_EQ(WaitForEnd(program), 0u);
    Close(program);
    EXPECT_EQ(ReadFileBytes(settingsFile), text);
}

// A tray program is rarely exited: it is ended with the Windows session, or
// killed. The settings must be in the file either way.
TEST_F(ProgramTest, EndOfTheSessionWritesTheSettings)
{
    PROCESS_INFORMATION program = Start("");
    HWND window = ProgramWindow(program);
    ASSERT_NE(window, nullptr);
    // Logoff: Windows asks, then tells; the window is never destroyed.
    const LPARAM logoff = static_cast<LPARAM>(ENDSESSION_LOGOFF);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, logoff, SMTO_NORMAL, 20000, &answer));
    EXPECT_EQ(answer, static_cast<DWORD_PTR>(TRUE));
    EXPECT_EQ(ReadFileBytes(settingsFile), "(no file)");
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, logoff, SMTO_NORMAL, 20000, &answer));
    const std::string defaults = "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n";
    EXPECT_EQ(ReadFileBytes(settingsFile), defaults);
    EXPECT_TRUE(IsWindow(window));
    // Then the session's end kills what still runs.
    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, 20000);
    Close(program);
    EXPECT_EQ(ReadFileBytes(settingsFile), defaults);
}

BOOL CALLBACK FindShownDialog(HWND window, LPARAM found)
{
    char className[16];
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpA(className, "#32770") == 0 && IsWindowVisible(window)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

TEST_F(ProgramTest, SettingsChangedInTheDialogSurviveTheEndOfTheSessionAndAKill)
{
    const std::string changed = "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=view.exe /s\r\n";
    PROCESS_INFORMATION program = Start("");
    HWND window = ProgramWindow(program);
    ASSERT_NE(window, nullptr);

    // The dialog, as the program menu opens it, changed as a user would.
    ASSERT_TRUE(PostMessageA(window, WM_COMMAND, IDM_SETTINGS, 0));
    HWND dialog = NULL;
    DWORD thread = GetWindowThreadProcessId(window, NULL);
    ASSERT_TRUE(Eventually([&] {
        EnumThreadWindows(thread, FindShownDialog, reinterpret_cast<LPARAM>(&dialog));
        return dialog != NULL;
    }));
    SendMessageA(GetDlgItem(dialog, IDC_KIN_AT), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, IDC_KOUT_J), BM_CLICK, 0, 0);
    SendMessageA(GetDlgItem(dialog, IDC_VIEWER_PATH), WM_SETTEXT, 0, reinterpret_cast<LPARAM>("view.exe /s"));
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(Eventually([&] { return ReadFileBytes(settingsFile) == changed; }));

    const LPARAM logoff = static_cast<LPARAM>(ENDSESSION_LOGOFF);
    DWORD_PTR answer = 0;
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_QUERYENDSESSION, 0, logoff, SMTO_NORMAL, 20000, &answer));
    ASSERT_TRUE(SendMessageTimeoutA(window, WM_ENDSESSION, TRUE, logoff, SMTO_NORMAL, 20000, &answer));
    EXPECT_EQ(ReadFileBytes(settingsFile), changed);
    TerminateProcess(program.hProcess, 1);
    WaitForSingleObject(program.hProcess, 20000);
    Close(program);
    EXPECT_EQ(ReadFileBytes(settingsFile), changed);
    EXPECT_EQ(ReadFileBytes(perUserFile), "(no file)");
}

}  // namespace
