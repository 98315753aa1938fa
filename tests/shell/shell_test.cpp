// The main window's routing, the tray icon and its menus, the program
// commands and the start-up's failures, in this process with the real
// window procedure, the real menus and the real notification area of this
// Wine desktop. Compiled with -fexec-charset=CP932, so that the Japanese
// literals are the code-page-932 bytes of what boxes and menus show (read
// as UTF-16 and put into code page 932, on any desktop).
#include <gtest/gtest.h>

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "clipboard.h"
#include "resource.h"
#include "settings.h"
#include "shell.h"
#include "store_paths.h"
#include "support.h"
#include "version.h"

namespace {

// N counts the terminating zero, so N - 1 keeps exactly the written bytes: "ab" gives N = 3 and a
// string of 2. The length comes from the array and not from a search for a zero, so a zero byte
// inside a literal would be kept too.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

const char TEST_CLASS[] = "MOJIKA shell test";
// The three mails are one text in three forms. ESC $ B switches to two-byte kanji and ESC ( B back
// to ASCII; the line break sits between the two, in ASCII.
const std::string MAIL_JIS = Bytes("Re: \x1B$B2q5D$N7o\x1B(B\r\n\x1B$BL@F|\x1B(B \x1B$B%F%9%H\x1B(B");
// The last word is full-width katakana here, two bytes a character, but half-width in MAIL_SJIS,
// one byte each. Converting MAIL_SJIS to JIS widens it, so both forms share MAIL_JIS, and the way
// back gives this one. A round trip therefore does not return MAIL_SJIS byte for byte.
const std::string MAIL_SJIS_BACK =
    Bytes("Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\r\n\x96\xBE\x93\xFA \x83\x65\x83\x58\x83\x67");
// 22 bytes and 16 characters, the counts the viewer's labels are checked against: 4 for "Re: ", 4
// kanji and kana in 8 bytes, CR LF, 2 kanji in 4 bytes, a blank, and 3 half-width kana in 3 bytes.
const std::string MAIL_SJIS = Bytes("Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\r\n\x96\xBE\x93\xFA \xC3\xBD\xC4");

// ---- What the window procedure passed on

std::vector<UINT> defaultMessages;    // messages that reached DefWindowProcA
std::vector<WPARAM> defaultCommands;  // and the wParams of its WM_COMMANDs
LRESULT(WINAPI *realDefWindowProc)(HWND, UINT, WPARAM, LPARAM);

// SetUp puts this in place of the program's import of DefWindowProcA. It notes the message and
// then calls the real function, so the window behaves as usual. realDefWindowProc has to be set
// before any message arrives, which holds because the window is created only afterwards.
LRESULT WINAPI RecordingDefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    defaultMessages.push_back(message);
    if (message == WM_COMMAND)
        defaultCommands.push_back(wParam);
    return realDefWindowProc(window, message, wParam, lParam);
}

// ---- What a tracked menu looked like

struct MenuItem {
    UINT id;  // 0 for a separator
    bool greyed;
    std::string text;
};

// A copy made while the popup was opening. The menu itself can be gone by the time a test looks,
// so nothing here refers to its handle.
struct OpenedMenu {
    int trackedMenu;  // its value while the popup opened
    std::vector<MenuItem> items;
};

std::vector<OpenedMenu> openedMenus;
// Good for one menu: WatchedWndProc clears it as soon as it has posted the keys, so a later menu
// is closed without a choice again.
bool chooseFirstItem;  // pick the first item instead of closing the menu
bool probedIconInDestroy;
bool iconShownAfterDestroy;

// Reads the items by position, since separators have no identifier to look them up by. The text is
// fetched as UTF-16 and then put into code page 932, so it compares equal to the literals whatever
// the desktop's own code page is.
std::vector<MenuItem> ItemsOf(HMENU menu)
{
    std::vector<MenuItem> items;
    // An invalid menu handle gives -1 here; the loop then does not run and the list comes back
    // empty.
    int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        UINT position = static_cast<UINT>(i);
        UINT state = GetMenuState(menu, position, MF_BYPOSITION);
        wchar_t text[128] = L"";
        GetMenuStringW(menu, position, text, 128, MF_BYPOSITION);
        // A separator counts as no item: the platform reports it greyed.
        bool separator = (state & MF_SEPARATOR) != 0;
        UINT id = separator ? 0 : GetMenuItemID(menu, i);
        items.push_back({id, !separator && (state & MF_GRAYED) != 0, Cp932Of(text)});
    }
    return items;
}

// The test window's procedure: the program's own, watched from outside.
LRESULT CALLBACK WatchedWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The program's procedure runs first, so what is recorded below is the state it left: the
    // greying done on WM_INITMENUPOPUP, and the notification area after its work on WM_DESTROY.
    LRESULT result = MainWndProc(window, message, wParam, lParam);
    switch (message) {
    case WM_INITMENUPOPUP: openedMenus.push_back({trackedMenu, ItemsOf(reinterpret_cast<HMENU>(wParam))}); break;
    case WM_ENTERIDLE:
        // The menu is open and waiting for the user.
        if (wParam == MSGF_MENU) {
            // Both branches have to end the tracking, because the call that opened the menu does
            // not return before that and no user is there to close it.
            if (chooseFirstItem) {
                // Cleared before the keys are handled: WM_ENTERIDLE can come again while the menu
                // still waits, and a second pair of keys would be left over. Down highlights the
                // first item and Return picks it. They go to the menu's window, which WM_ENTERIDLE
                // passes in lParam.
                chooseFirstItem = false;
                PostMessageA(reinterpret_cast<HWND>(lParam), WM_KEYDOWN, VK_DOWN, 0);
                PostMessageA(reinterpret_cast<HWND>(lParam), WM_KEYDOWN, VK_RETURN, 0);
            } else {
                EndMenu();
            }
        }
        break;
    case WM_DESTROY:
        probedIconInDestroy = true;
        iconShownAfterDestroy = IconShown(window);
        break;
    }
    return result;
}

// Takes WM_QUIT and anything else left in the queue, so that no later modal
// loop ends early on a quit posted by a destroyed window.
std::vector<MSG> DrainQueue()
{
    // The messages are taken without being dispatched, so no handler runs. PeekMessageA reports
    // WM_QUIT like any other message, where GetMessageA would return zero for it, so the quit
    // lands in the list and a test can check its exit code.
    std::vector<MSG> left;
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        left.push_back(message);
    return left;
}

// Whether WM_NULL waits in the window's queue; takes the window's messages.
bool NullPosted(HWND window)
{
    // The loop goes on after WM_NULL is found, so that nothing of this case stays in the queue for
    // the next one. What it takes is dropped and not dispatched; a command posted by a menu would
    // be lost here too.
    bool posted = false;
    MSG message;
    while (PeekMessageA(&message, window, 0, 0, PM_REMOVE))
        posted = posted || message.message == WM_NULL;
    return posted;
}

// A main window of the program's own procedure (seen through
// WatchedWndProc) in a class of the test's, so that the start-up's single
// copy check never sees it. The settings go to a scratch file.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = ScratchFolder();
        // Has to come before the window is created, because the start-up reads its record from
        // these files. The tests read the result back from the first of the two paths.
        SetSettingsFiles((folder + "MOJIKA.INI").c_str(), (folder + "user\\MOJIKA.INI").c_str());
        appInstance = GetModuleHandleA(NULL);
        appIcon = LoadIconA(appInstance, MAKEINTRESOURCEA(IDI_APP));
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = WatchedWndProc;
        windowClass.hInstance = appInstance;
        windowClass.hIcon = appIcon;
        windowClass.lpszClassName = TEST_CLASS;
        // The result is not checked: the class stays registered after a test, so in a run of
        // several tests the later calls fail and the first registration, with the same procedure,
        // goes on serving.
        RegisterClassA(&windowClass);
        // ReplaceImport returns the function that was there before. It is kept both for forwarding
        // and for putting the import back in TearDown.
        realDefWindowProc = reinterpret_cast<LRESULT(WINAPI *)(HWND, UINT, WPARAM, LPARAM)>(
            ReplaceImport("user32.dll", "DefWindowProcA", reinterpret_cast<void *>(RecordingDefWindowProc)));
        ASSERT_NE(realDefWindowProc, nullptr);
        CreateMainWindow();
    }

    // Virtual so that a derived fixture can replace Shell_NotifyIconW before the window exists;
    // the icon is added as part of the creation, and a later replacement would miss that call. A
    // test may also call it again after destroying the first window.
    virtual void CreateMainWindow()
    {
        window = CreateWindowExA(WS_EX_TOOLWINDOW, TEST_CLASS, APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, appInstance, NULL);
        ASSERT_NE(window, nullptr);
        // On a fresh prefix the notification area may come up after the
        // window; the program then adds its icon on its retry timer.
        ASSERT_TRUE(Eventually([this] { return IconShown(window); }));
        // The hotkeys the start-up posts itself to register, taken now so
        // that they come inside no box of a test.
        MSG posted;
        // The filter takes WM_APPLY_HOTKEYS alone and leaves other messages in the queue.
        // Dispatching it runs the registration now, with whatever hotkeys the record holds.
        while (PeekMessageA(&posted, window, WM_APPLY_HOTKEYS, WM_APPLY_HOTKEYS, PM_REMOVE))
            DispatchMessageA(&posted);
        // Set after the creation, since the start-up loads the record and would overwrite them.
        // Tests that look for a written file choose other values than 'B', so that what they find
        // can only come from their own change.
        Settings.kin = 'B';
        Settings.kout = 'B';
        Settings.clipboardViewer[0] = '\0';
        // Creating a window already sends many messages to the default procedure; the lists are
        // emptied so that each test counts from here.
        defaultMessages.clear();
        defaultCommands.clear();
        openedMenus.clear();
    }

    void TearDown() override
    {
        // Tests that exit or close have destroyed the window already, hence the IsWindow check.
        // Destroying it writes the settings, so the scratch paths stay in force until that is done
        // and the file is deleted last.
        if (window != NULL && IsWindow(window))
            DestroyWindow(window);
        // The destroyed window has posted WM_QUIT, which would end the first message loop of the
        // next test.
        DrainQueue();
        ReplaceImport("user32.dll", "DefWindowProcA", reinterpret_cast<void *>(realDefWindowProc));
        SetSettingsFiles(NULL, NULL);
        DeleteFileA((folder + "MOJIKA.INI").c_str());
    }

    // A high word and lParam of zero are what a menu choice sends. The message is sent, not
    // posted, so the call returns only when the handler is through, including any modal box it
    // shows.
    LRESULT Command(WPARAM command) { return SendMessageA(window, WM_COMMAND, command, 0); }

    bool PassedOn(UINT message)
    {
        return std::find(defaultMessages.begin(), defaultMessages.end(), message) != defaultMessages.end();
    }

    // A failed read is recorded as a failure of the test, which then goes on with the empty
    // string.
    std::string Text()
    {
        std::string text;
        EXPECT_TRUE(ClipboardText(text));
        return text;
    }

    std::string folder;
    HWND window = NULL;
};

// ---- WM_COMMAND

TEST_F(ShellTest, EveryCommandReachesItsHandler)
{
    const char *const ABOUT_FIRST_LINE = "JIS/SJIS/EUCコード変換ユーティリティ Version " MOJIKA_VERSION "\n";
    // Each row leads to exactly one box or dialog, whose answer decides whether anything happens.
    // The rows answered No or Cancel check that the clipboard and the window survive the refusal;
    // the conversions check the bytes as well as the message.
    const struct {
        const char *name;
        WPARAM command;
        std::string clipboard;
        int answer;
        std::string boxText;  // a prefix of it for About
        const char *boxCaption;
        std::string clipboardAfter;
    } cases[] = {
        {"from JIS/EUC", IDM_JISEUC_TO_SJIS, MAIL_JIS, IDOK, "JIS/EUC から SJIS へ変換しました", APP_TITLE,
         MAIL_SJIS_BACK},
        {"to JIS", IDM_SJIS_TO_JIS, MAIL_SJIS, IDOK, "SJIS から JIS へ変換しました", APP_TITLE, MAIL_JIS},
        {"to EUC", IDM_SJIS_TO_EUC, "\x89\xEF\x8B\x63", IDOK, "SJIS から EUC へ変換しました", APP_TITLE,
         "\xB2\xF1\xB5\xC4"},
        {"clear, answered No", IDM_CLEAR, "kept", IDNO, "クリップボードをクリアします。\nよろしいですか？", APP_TITLE,
         "kept"},
        {"about", IDM_ABOUT, "kept", IDOK, ABOUT_FIRST_LINE, APP_TITLE, "kept"},
        {"exit, answered No", IDM_EXIT, "kept", IDNO, "MOJIKAを終了しますか?", APP_TITLE, "kept"},
        {"settings, cancelled", IDM_SETTINGS, "kept", IDCANCEL, "", "MOJIKA 環境設定", "kept"},
        {"viewer not set", IDM_SHOW_VIEWER, "kept", IDOK,
         "クリップボードビューワが設定されていません。\n環境設定で設定してください", APP_TITLE, "kept"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardText(window, c.clipboard);
        defaultCommands.clear();
        // Has to be started before the command: the box is modal inside SendMessageA, so after the
        // call it would be too late to answer it.
        StartAnsweringBoxes(c.answer);
        EXPECT_EQ(Command(c.command), 0);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        // Compares only as many characters as the table gives. For About that is the first line;
        // for the settings dialog the expected text is empty, so this check always holds and the
        // caption on the next line identifies the dialog.
        EXPECT_EQ(boxes[0].text.substr(0, c.boxText.size()), c.boxText);
        EXPECT_EQ(boxes[0].caption, c.boxCaption);
        EXPECT_EQ(boxes[0].owner, window);
        EXPECT_EQ(Text(), c.clipboardAfter);
        EXPECT_TRUE(defaultCommands.empty());
        EXPECT_TRUE(IsWindow(window));
    }
}

TEST_F(ShellTest, AutomaticCommandLeadsToThePostedConversion)
{
    PutClipboardText(window, "plain\r\n" + MAIL_JIS);
    StartAnsweringBoxes(IDOK);
    // The automatic command only posts the conversion and returns. No message loop runs between
    // here and the end of the first answering, so a box seen there would mean that the conversion
    // ran directly.
    EXPECT_EQ(Command(IDM_AUTO), 0);
    std::vector<SeenBox> direct = StopAnsweringBoxes();
    EXPECT_TRUE(direct.empty());
    // The posted command arrives through the message loop.
    StartAnsweringBoxes(IDOK);
    std::vector<SeenBox> boxes = StopAnsweringBoxesAfter(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "JIS/EUC から SJIS へ変換しました");
    EXPECT_EQ(Text(), "plain\r\n" + MAIL_SJIS_BACK);
}

TEST_F(ShellTest, WParamsWithoutACommandGoToTheDefault)
{
    // The whole wParam has to match a command. An accelerator puts 1 into the high word, so
    // MAKEWPARAM(IDM_ABOUT, 1) has the right low word and is still left to the default procedure.
    const struct {
        const char *name;
        WPARAM wParam;
    } cases[] = {
        {"40007, the gap", 40007},
        {"40012, past the last", 40012},
        {"40000, before the first", 40000},
        {"to JIS with a high word", MAKEWPARAM(IDM_SJIS_TO_JIS, 1)},
        {"exit with a high word", MAKEWPARAM(IDM_EXIT, 0x8000)},
        {"about as an accelerator", MAKEWPARAM(IDM_ABOUT, 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardText(window, MAIL_SJIS);
        defaultCommands.clear();
        // Answered with Yes on purpose: if the exit row were taken for the exit command, the
        // window would be destroyed and the IsWindow check below would show it.
        StartAnsweringBoxes(IDYES);
        Command(c.wParam);
        EXPECT_TRUE(StopAnsweringBoxes().empty());
        ASSERT_EQ(defaultCommands.size(), 1u);
        EXPECT_EQ(defaultCommands[0], c.wParam);
        EXPECT_EQ(Text(), MAIL_SJIS);
        EXPECT_TRUE(IsWindow(window));
    }
}

TEST_F(ShellTest, ExitAnsweredYesRemovesTheIconWritesTheSettingsAndQuits)
{
    // Differs from the 'B' of SetUp, so KOUT=J in the file proves that the current record was
    // written.
    Settings.kout = 'J';
    StartAnsweringBoxes(IDYES);
    EXPECT_EQ(Command(IDM_EXIT), 0);
    std::vector<SeenBox> boxes = StopAnsweringBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, UINT(MB_ICONQUESTION));
    EXPECT_TRUE(boxes[0].yesNo);
    EXPECT_FALSE(IsWindow(window));
    // The icon was gone by the end of WM_DESTROY, while the window still was.
    EXPECT_TRUE(probedIconInDestroy);
    EXPECT_FALSE(iconShownAfterDestroy);
    EXPECT_NE(ReadFileBytes(folder + "MOJIKA.INI").find("KOUT=J"), std::string::npos);
    // The quit message was posted while the window was being destroyed and is still in the queue,
    // as no loop has run since. Its wParam is the exit code, 0 for a normal end.
    std::vector<MSG> left = DrainQueue();
    auto quit = std::find_if(left.begin(), left.end(), [](const MSG &m) { return m.message == WM_QUIT; });
    ASSERT_NE(quit, left.end());
    EXPECT_EQ(quit->wParam, 0u);
}

TEST_F(ShellTest, CloseFromAnywhereEndsTheProgramAsExitDoes)
{
    Settings.kin = '@';
    SendMessageA(window, WM_CLOSE, 0, 0);
    // The close is left to the default procedure, which destroys the window; from there on it is
    // the same path as after the answered exit question. No box is answered here, because a close
    // asks nothing.
    EXPECT_TRUE(PassedOn(WM_CLOSE));
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(iconShownAfterDestroy);
    EXPECT_NE(ReadFileBytes(folder + "MOJIKA.INI").find("KIN=@"), std::string::npos);
}

// At logoff or shutdown the window is never destroyed; the settings must
// be in the file when the session ends, and only then.
TEST_F(ShellTest, EndOfTheSessionWritesTheSettingsAndLeavesTheWindow)
{
    const struct {
        const char *name;
        WPARAM ending;
        bool written;
    } cases[] = {
        {"session ends", TRUE, true},
        {"ending called off", FALSE, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts without a file, so the second one cannot pass or fail on what the first
        // has written. ReadFileBytes gives "(no file)" for a file that is not there.
        DeleteFileA((folder + "MOJIKA.INI").c_str());
        Settings.kin = '@';
        Settings.kout = 'H';
        lstrcpyA(Settings.clipboardViewer, "view.exe /s");
        defaultMessages.clear();
        EXPECT_EQ(SendMessageA(window, WM_ENDSESSION, c.ending, static_cast<LPARAM>(ENDSESSION_LOGOFF)), 0);
        // The message is handled completely: it returns 0 and does not go to the default
        // procedure. The icon and the window stay as they are.
        EXPECT_FALSE(PassedOn(WM_ENDSESSION));
        EXPECT_TRUE(IsWindow(window));
        EXPECT_TRUE(IconShown(window));
        EXPECT_EQ(ReadFileBytes(folder + "MOJIKA.INI"),
                  c.written ? "[Options]\r\nKIN=@\r\nKOUT=H\r\nClipboardViewer=view.exe /s\r\n" : "(no file)");
    }
}

// OK stores the settings at once; Cancel leaves the file alone.
TEST_F(ShellTest, SettingsOkWritesTheFileAtOnce)
{
    const struct {
        const char *name;
        int answer;
        const char *file;
    } cases[] = {
        {"Cancel", IDCANCEL, "(no file)"},
        {"OK", IDOK, "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=\r\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA((folder + "MOJIKA.INI").c_str());
        // Set again in each row, so that both start from the same record. With OK the dialog hands
        // back what it was showing, and the file gets these two values and the empty viewer line
        // of SetUp.
        Settings.kin = '@';
        Settings.kout = 'J';
        StartAnsweringBoxes(c.answer);
        EXPECT_EQ(Command(IDM_SETTINGS), 0);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "MOJIKA 環境設定");
        EXPECT_EQ(ReadFileBytes(folder + "MOJIKA.INI"), c.file);
    }
}

TEST_F(ShellTest, AboutIsOneInformationBoxWithAnOkButton)
{
    StartAnsweringBoxes(IDOK);
    Command(IDM_ABOUT);
    std::vector<SeenBox> boxes = StopAnsweringBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].icon, UINT(MB_ICONINFORMATION));
    EXPECT_FALSE(boxes[0].yesNo);
    // Three lines.
    EXPECT_EQ(std::count(boxes[0].text.begin(), boxes[0].text.end(), '\n'), 2);
}

// ---- The clipboard viewer

TEST_F(ShellTest, ViewerLinesThatStartNothingAreReported)
{
    // An empty line is recognised before anything is started and has a message of its own. The
    // other three fail when the process is created, by full path, by search along the path, and
    // because a folder is no program, and share one message.
    const struct {
        const char *name;
        const char *line;
        const char *message;
    } cases[] = {
        {"empty", "", "クリップボードビューワが設定されていません。\n環境設定で設定してください"},
        {"no such file", "Z:\\no\\such\\viewer.exe",
         "プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？"},
        {"no such program on the path", "mojika-no-such-viewer /x",
         "プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？"},
        {"a folder", "C:\\windows",
         "プログラムの実行に失敗しました。\nファイルがないかプログラム名が違っていませんか？"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        lstrcpyA(Settings.clipboardViewer, c.line);
        StartAnsweringBoxes(IDOK);
        Command(IDM_SHOW_VIEWER);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_EQ(boxes[0].caption, APP_TITLE);
        EXPECT_EQ(boxes[0].icon, UINT(MB_ICONERROR));
        EXPECT_FALSE(boxes[0].yesNo);
        EXPECT_EQ(boxes[0].owner, window);
    }
}

TEST_F(ShellTest, ViewerGetsTheWholeLineAndNoBoxFollows)
{
    const std::string record = folder + "line.txt";
    // The recorder program is a child process and inherits this variable; it writes the command
    // line it was given into the file named there. The variable is removed at the end so that it
    // does not reach processes of later tests.
    SetEnvironmentVariableA("MOJIKA_RECORD_FILE", record.c_str());
    // Quoted, because the path may contain blanks and would otherwise be cut at the first one.
    const std::string recorder = "\"" + WindowsPath(RECORDER_EXE) + "\"";
    const struct {
        const char *name;
        std::string line;
    } cases[] = {
        {"the program alone", recorder},
        {"arguments, quotes and kanji", recorder + " --first \"two words\" \x8A\xBF\x8E\x9A  end"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(record.c_str());
        lstrcpyA(Settings.clipboardViewer, c.line.c_str());
        StartAnsweringBoxes(IDOK);
        Command(IDM_SHOW_VIEWER);
        EXPECT_TRUE(StopAnsweringBoxes().empty());
        // The viewer runs on its own; wait for its whole record.
        Eventually([&] { return ReadFileBytes(record) == c.line; });
        // The wait above ignores its own result; this comparison decides, and on failure it prints
        // both lines where the wait could only say that it timed out.
        EXPECT_EQ(ReadFileBytes(record), c.line);
        // Starting the program must not change the record: the line is saved with the settings and
        // used again the next time.
        EXPECT_STREQ(Settings.clipboardViewer, c.line.c_str());
    }
    SetEnvironmentVariableA("MOJIKA_RECORD_FILE", NULL);
    DeleteFileA(record.c_str());
}

// ---- The program's own viewer, for the default line CLIPBRD

HWND OwnViewer()
{
    // A viewer that exists but is hidden counts as none, so callers can compare with NULL both
    // before it opens and after it closes.
    HWND viewer = FindWindowW(VIEWER_CLASS, NULL);
    return viewer != NULL && IsWindowVisible(viewer) ? viewer : NULL;
}

// A pane's text in code page 932, as the literals here are.
std::string Pane(HWND viewer, int id)
{
    HWND pane = GetDlgItem(viewer, id);
    // The length is without the terminating zero; the buffer has one character more for it, and
    // the conversion below leaves it out again. For an empty pane both conversions yield 0 bytes
    // and the result is an empty string.
    int length = GetWindowTextLengthW(pane);
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    GetWindowTextW(pane, &text[0], length + 1);
    // Longer than Cp932Of takes: the large text's panes.
    int bytes = WideCharToMultiByte(932, 0, text.c_str(), length, NULL, 0, NULL, NULL);
    std::string shown(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(932, 0, text.c_str(), length, &shown[0], bytes, NULL, NULL);
    return shown;
}

// A named predicate for EXPECT_PRED2, which prints both arguments on failure; a plain EXPECT_TRUE
// on find would show neither.
bool Holds(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

TEST_F(ShellTest, DefaultLineThatStartsNothingOpensTheOwnViewer)
{
    // The default line is recognised in either case, and only once starting it as a program has
    // failed. The missing box is part of the check: for this line the viewer takes the place of
    // the error message.
    for (const char *line : {"CLIPBRD", "clipbrd"}) {
        SCOPED_TRACE(line);
        lstrcpyA(Settings.clipboardViewer, line);
        ASSERT_EQ(WriteClipboardText(window, MAIL_SJIS.c_str(), NULL), 1);
        StartAnsweringBoxes(IDOK);
        Command(IDM_SHOW_VIEWER);
        EXPECT_TRUE(StopAnsweringBoxes().empty());
        HWND viewer = OwnViewer();
        ASSERT_NE(viewer, nullptr);
        wchar_t title[64];
        GetWindowTextW(viewer, title, 64);
        EXPECT_EQ(Cp932Of(title), "クリップボードの中身 - MOJIKA");
        // Not owned by the hidden main window: a taskbar button of its own.
        EXPECT_EQ(GetWindow(viewer, GW_OWNER), nullptr);

        // The same clipboard counted in two ways: 16 characters for a Unicode reader, 22 bytes in
        // CF_TEXT. The dump below shows the 22 as one full line of 16 and a rest of 6 at offset
        // 00000010.
        EXPECT_EQ(Pane(viewer, IDC_VIEWER_TEXT_LABEL), "Unicode のアプリから見た文章: 16 文字");
        EXPECT_EQ(Pane(viewer, IDC_VIEWER_TEXT), MAIL_SJIS);
        EXPECT_EQ(Pane(viewer, IDC_VIEWER_BYTES_LABEL), "CF_TEXT のバイト (16 進): 22 バイト、推定 Shift_JIS");
        EXPECT_EQ(Pane(viewer, IDC_VIEWER_BYTES), "00000000  52 65 3A 20 89 EF 8B 63 82 CC 8C 8F 0D 0A 96 BE\r\n"
                                                  "00000010  93 FA 20 C3 BD C4\r\n");
        std::string formats = Pane(viewer, IDC_VIEWER_FORMATS);
        EXPECT_PRED2(Holds, formats, "    1  CF_TEXT\r\n");
        // The locale is what lets a Unicode reader decode the bytes as Japanese; 0x0411 is the
        // Japanese one. The number in front is the format's own, in decimal.
        EXPECT_PRED2(Holds, formats, "   16  CF_LOCALE  0x0411 ja-JP\r\n");

        // Asked again, the one window comes to the front.
        Command(IDM_SHOW_VIEWER);
        EXPECT_EQ(OwnViewer(), viewer);
        // Closed here so that the next spelling has to open a viewer of its own and cannot pass
        // with this one.
        DestroyWindow(viewer);
        EXPECT_EQ(OwnViewer(), nullptr);
    }
}

TEST_F(ShellTest, OwnViewerFollowsTheClipboardAndClosesWithEscape)
{
    lstrcpyA(Settings.clipboardViewer, "CLIPBRD");
    // A clipboard with no text at all: the viewer still opens, its text panes say that there is
    // nothing, and the list of formats is filled.
    PutClipboardBitmap(window);
    Command(IDM_SHOW_VIEWER);
    HWND viewer = OwnViewer();
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(Pane(viewer, IDC_VIEWER_TEXT_LABEL), "Unicode のアプリから見た文章: ありません");
    EXPECT_EQ(Pane(viewer, IDC_VIEWER_BYTES_LABEL), "CF_TEXT のバイト: ありません");
    // The platform offers the bitmap as a DIB too.
    EXPECT_PRED2(Holds, Pane(viewer, IDC_VIEWER_FORMATS_LABEL), "クリップボードの形式: ");
    EXPECT_PRED2(Holds, Pane(viewer, IDC_VIEWER_FORMATS), "    2  CF_BITMAP\r\n");

    // The viewer stays open while the clipboard changes under it, so the rows also check that it
    // refreshes itself. The first row gives 4 bytes and the guess EUC-JP.
    const struct {
        const char *name;
        std::string text;
        const char *guess;
    } cases[] = {
        {"EUC-JP", "\xB2\xF1\xB5\xC4", "EUC-JP"},
        {"JIS", MAIL_JIS, "ISO-2022-JP"},
        {"ASCII", "plain", "ASCII"},
        {"Shift_JIS", MAIL_SJIS, "Shift_JIS"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardText(window, c.text);
        const std::string label =
            "CF_TEXT のバイト (16 進): " + std::to_string(c.text.size()) + " バイト、推定 " + c.guess;
        // The refresh reaches the viewer through messages, so the label is awaited and not read
        // once. If it never comes, the label as it stands is printed.
        EXPECT_TRUE(Eventually([&] { return Pane(viewer, IDC_VIEWER_BYTES_LABEL) == label; }))
            << Pane(viewer, IDC_VIEWER_BYTES_LABEL);
    }

    // Esc in any pane closes it.
    for (int pane : {IDC_VIEWER_TEXT, IDC_VIEWER_FORMATS}) {
        SCOPED_TRACE(pane);
        // In the first round this brings the open viewer forward; in the second it opens a new
        // one, since Escape has closed the first.
        Command(IDM_SHOW_VIEWER);
        viewer = OwnViewer();
        ASSERT_NE(viewer, nullptr);
        // Posted and not sent, so that the key passes through the message loop as a real keystroke
        // does; a sent message would go straight to the pane.
        PostMessageW(GetDlgItem(viewer, pane), WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(Eventually([] { return OwnViewer() == NULL; }));
    }
}

// A clipboard of megabytes opens the viewer with the first part of each
// pane and the whole size in its label.
TEST_F(ShellTest, OwnViewerShowsTheFirstPartOfALargeText)
{
    lstrcpyA(Settings.clipboardViewer, "CLIPBRD");
    // Built from whole pieces until 3 MiB is reached: 285976 pieces, 3145736 bytes and 2287808
    // characters. Because the length is a multiple of 11, the character count in the label can be
    // worked out by division.
    std::string large;
    // With a kana in each piece: a long text of kanji alone is no Japanese
    // to the guess.
    while (large.size() < 3 * 1024 * 1024)
        large += "\x89\xEF\x8B\x63\x82\xCC abc ";
    // As the program writes it, with the locale that makes a Unicode reader
    // take the bytes as Japanese on any desktop.
    ASSERT_EQ(WriteClipboardText(window, large.c_str(), NULL), 1);
    Command(IDM_SHOW_VIEWER);
    HWND viewer = OwnViewer();
    ASSERT_NE(viewer, nullptr);
    // The label names the full size, while the pane is limited to 8192 bytes, which are the 512
    // dump lines of 16 counted below.
    EXPECT_EQ(Pane(viewer, IDC_VIEWER_BYTES_LABEL), "CF_TEXT のバイト (16 進): " + std::to_string(large.size()) +
                                                        " バイト、推定 Shift_JIS (最初の 8192 を表示)");
    // Each piece is 11 bytes and 8 characters; 32768 characters are 4096
    // pieces.
    EXPECT_EQ(Pane(viewer, IDC_VIEWER_TEXT_LABEL),
              "Unicode のアプリから見た文章: " + std::to_string(large.size() / 11 * 8) + " 文字 (最初の 32768 を表示)");
    std::string text = Pane(viewer, IDC_VIEWER_TEXT);
    EXPECT_EQ(text.size(), 4096u * 11);
    // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both strings of 45056 bytes on a
    // difference.
    EXPECT_TRUE(text == large.substr(0, 4096 * 11));
    // 512 lines of 16 bytes: the offset, 16 times a blank and two digits,
    // CR LF.
    EXPECT_EQ(Pane(viewer, IDC_VIEWER_BYTES).size(), 512u * (8 + 1 + 16 * 3 + 2));
    DestroyWindow(viewer);
}

TEST(RunProgram, SaysWhetherTheProcessWasCreated)
{
    // True means only that the process was created; what the program does afterwards is not part
    // of the answer. An empty line is a plain failure as well.
    EXPECT_FALSE(RunProgram("Z:\\no\\such\\viewer.exe"));
    EXPECT_FALSE(RunProgram(""));
    const std::string record = ScratchFolder() + "run.txt";
    SetEnvironmentVariableA("MOJIKA_RECORD_FILE", record.c_str());
    DeleteFileA(record.c_str());
    // Longer than a viewer line can be: the line is not cut to the record's size.
    const std::string line = "\"" + WindowsPath(RECORDER_EXE) + "\" " + std::string(1000, 'a');
    EXPECT_TRUE(RunProgram(line.c_str()));
    Eventually([&] { return ReadFileBytes(record) == line; });
    EXPECT_EQ(ReadFileBytes(record), line);
    SetEnvironmentVariableA("MOJIKA_RECORD_FILE", NULL);
    DeleteFileA(record.c_str());
}

// ---- Hotkeys

const uint16_t CTRL_ALT_J = MAKEWORD('J', HOTKEYF_CONTROL | HOTKEYF_ALT);
// The low byte is the virtual key, the high byte the HOTKEYF flags. Ctrl is 2 and Alt 4, so this
// is 0x064B, and the one with J is 0x064A, or 1610 as the settings file writes it.
const uint16_t CTRL_ALT_K = MAKEWORD('K', HOTKEYF_CONTROL | HOTKEYF_ALT);
// F9 is 0x78 and Shift 1, which makes 0x0178, or 376 in the settings file.
const uint16_t SHIFT_F9 = MAKEWORD(VK_F9, HOTKEYF_SHIFT);

// Whether a second window could have the hotkey: not while ours holds it.
bool HeldByUs(uint16_t hotkey)
{
    // Hotkeys belong to the whole desktop, so trying to register the same one for another window
    // tells whether it is taken. The answer does not say by whom: a third program holding it would
    // give true as well.
    HWND other = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    UINT flags = HIBYTE(hotkey);
    // The two sets of flags do not agree and have to be translated one by one: HOTKEYF_SHIFT is 1
    // but MOD_SHIFT 4, and HOTKEYF_ALT is 4 but MOD_ALT 1.
    UINT modifiers = ((flags & HOTKEYF_SHIFT) ? MOD_SHIFT : 0) | ((flags & HOTKEYF_CONTROL) ? MOD_CONTROL : 0) |
                     ((flags & HOTKEYF_ALT) ? MOD_ALT : 0);
    bool free = RegisterHotKey(other, 1, modifiers, LOBYTE(hotkey)) != FALSE;
    // Let go at once, as the probe must not keep the hotkey it has just found free. When the
    // registration failed, this has nothing to undo.
    UnregisterHotKey(other, 1);
    DestroyWindow(other);
    return !free;
}

TEST_F(ShellTest, HotkeysOfTheRecordAreRegisteredAndEachRunsItsCommand)
{
    // One slot for each conversion, with 0 for no hotkey. Slot 0 is the automatic conversion, slot
    // 2 to JIS and slot 3 to EUC, and the empty slot 1 is skipped without being reported as taken.
    const uint16_t hotkeys[HOTKEY_COUNT] = {CTRL_ALT_J, 0, SHIFT_F9, CTRL_ALT_K};
    memcpy(Settings.hotkeys, hotkeys, sizeof hotkeys);
    StartAnsweringBoxes(IDOK);
    ApplyHotkeys(window);
    EXPECT_TRUE(StopAnsweringBoxes().empty());
    EXPECT_TRUE(HeldByUs(CTRL_ALT_J));
    EXPECT_TRUE(HeldByUs(SHIFT_F9));
    EXPECT_TRUE(HeldByUs(CTRL_ALT_K));

    // WM_HOTKEY carries the identifier it was registered with: the command's.
    const struct {
        const char *name;
        WPARAM id;
        bool posted;
    } cases[] = {
        {"automatic", IDM_AUTO, true},
        {"from JIS/EUC", IDM_JISEUC_TO_SJIS, true},
        {"to JIS", IDM_SJIS_TO_JIS, true},
        {"to EUC", IDM_SJIS_TO_EUC, true},
        {"clear is no hotkey's", IDM_CLEAR, false},
        {"the screen-snapshot id", static_cast<WPARAM>(IDHOT_SNAPDESKTOP), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied first, so that a command found below can only come from this row's message.
        DrainQueue();
        EXPECT_EQ(SendMessageA(window, WM_HOTKEY, c.id, 0), 0);
        MSG posted;
        // The hotkey's handler posts the command and does not run it, so it is picked out of the
        // queue here and never dispatched. No conversion takes place and no box has to be
        // answered.
        bool any = PeekMessageA(&posted, window, WM_COMMAND, WM_COMMAND, PM_REMOVE) != FALSE;
        EXPECT_EQ(any, c.posted);
        if (any) {
            EXPECT_EQ(posted.wParam, c.id);
        }
    }

    // Cleared in the record, a hotkey is let go; the others stay.
    Settings.hotkeys[0] = 0;
    // Returns a bit for each slot whose hotkey could not be had. 0 here also shows that the two
    // hotkeys the window already holds do not count as taken when it registers again.
    EXPECT_EQ(RegisterHotkeys(window), 0u);
    EXPECT_FALSE(HeldByUs(CTRL_ALT_J));
    EXPECT_TRUE(HeldByUs(SHIFT_F9));
    // The record is shared by all tests and the hotkeys by the whole desktop, so both are cleared
    // before the test ends.
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    RegisterHotkeys(window);
    EXPECT_FALSE(HeldByUs(SHIFT_F9));
}

TEST_F(ShellTest, TakenHotkeysAreNamedInABox)
{
    // Another program holds Ctrl+Alt+J.
    HWND other = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'J'));
    // Bit i of the expected mask stands for slot i. In the last row slot 0 wants the key the other
    // window holds, slot 1 gets Shift+F9, and slot 2 then finds it gone: bits 0 and 2. Of two
    // equal hotkeys the earlier slot keeps it.
    const struct {
        const char *name;
        uint16_t hotkeys[HOTKEY_COUNT];
        UINT taken;
        std::string lines;
    } cases[] = {
        {"held by another program", {0, 0, CTRL_ALT_J, 0}, 1u << 2, "\nシフトJIS→JIS 変換: Ctrl+Alt+J"},
        {"the same twice", {SHIFT_F9, 0, 0, SHIFT_F9}, 1u << 3, "\nシフトJIS→EUC 変換: Shift+F9"},
        {"both",
         {CTRL_ALT_J, SHIFT_F9, SHIFT_F9, 0},
         1u << 0 | 1u << 2,
         "\nJIS/シフトJIS 自動変換: Ctrl+Alt+J\nシフトJIS→JIS 変換: Shift+F9"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the window would enter the row with hotkeys of the row before, and the mask
        // would no longer depend on the table alone.
        memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
        RegisterHotkeys(window);
        for (int i = 0; i < HOTKEY_COUNT; ++i)
            Settings.hotkeys[i] = c.hotkeys[i];
        EXPECT_EQ(RegisterHotkeys(window), c.taken);
        StartAnsweringBoxes(IDOK);
        // Registers the same record once more and reports what is taken, one line for each slot in
        // slot order, all in one box.
        ApplyHotkeys(window);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "次のホットキーは、ほかのプログラムか MOJIKA のほかの変換がすでに使っているため、"
                                 "使えません。\n環境設定で別のキーにしてください。\n" +
                                     c.lines);
        EXPECT_EQ(boxes[0].icon, UINT(MB_ICONWARNING));
        EXPECT_EQ(boxes[0].owner, window);
    }
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    RegisterHotkeys(window);
    UnregisterHotKey(other, 7);
    DestroyWindow(other);
}

// At start-up the window registers the record's hotkeys from its message
// loop, and says so when one is taken.
TEST_F(ShellTest, StartUpRegistersTheHotkeysOfTheFile)
{
    // The window of SetUp started without hotkeys in the file, so a second one is needed.
    // Destroying the first writes the settings, which is why the hotkeys are put into the file
    // only after it is gone.
    DestroyWindow(window);
    DrainQueue();
    HWND other = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL);
    ASSERT_TRUE(RegisterHotKey(other, 7, MOD_CONTROL | MOD_ALT, 'J'));
    // 1610 is 0x064A, Ctrl+Alt+J, which the other window holds; 376 is 0x0178, Shift+F9, which is
    // free. One hotkey has to be reported and the other one registered all the same.
    WritePrivateProfileStringA("Options", "HotkeyAuto", "1610", (folder + "MOJIKA.INI").c_str());
    WritePrivateProfileStringA("Options", "HotkeySjisToJis", "376", (folder + "MOJIKA.INI").c_str());
    // The box may come while the window waits for its icon.
    StartAnsweringBoxes(IDOK);
    CreateMainWindow();
    std::vector<SeenBox> boxes = StopAnsweringBoxesAfter(1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("\nJIS/シフトJIS 自動変換: Ctrl+Alt+J"), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(HeldByUs(SHIFT_F9));
    UnregisterHotKey(other, 7);
    DestroyWindow(other);
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    RegisterHotkeys(window);
}

// ---- WM_INITMENUPOPUP and the greying

enum ClipboardHolds { TEXT, BITMAP, NOTHING };

void FillClipboard(HWND window, ClipboardHolds holds)
{
    if (holds == TEXT)
        PutClipboardText(window, "text");
    else if (holds == BITMAP)
        PutClipboardBitmap(window);
    else
        EmptyTheClipboard(window);
}

// Keeps the order of the menu, so the expected lists have to name the identifiers in that order.
// Separators do not appear, since ItemsOf never marks them greyed.
std::vector<UINT> GreyedIds(const std::vector<MenuItem> &items)
{
    std::vector<UINT> greyed;
    for (const MenuItem &item : items)
        if (item.greyed)
            greyed.push_back(item.id);
    return greyed;
}

const std::vector<UINT> FIVE_CLIPBOARD_ITEMS = {IDM_AUTO, IDM_JISEUC_TO_SJIS, IDM_SJIS_TO_JIS, IDM_SJIS_TO_EUC,
                                                IDM_CLEAR};
// And "元に戻す", with nothing converted to undo.
const std::vector<UINT> SIX_ITEMS = {IDM_AUTO,        IDM_JISEUC_TO_SJIS, IDM_SJIS_TO_JIS,
                                     IDM_SJIS_TO_EUC, IDM_CLEAR,          IDM_UNDO};

TEST_F(ShellTest, OpeningPopupGreysOnlyTheConvertMenuOnAClipboardWithoutText)
{
    // The greying depends on trackedMenu, not on the popup that is opening. In the last two rows
    // the convert menu itself opens over a bitmap and nothing is greyed, not even the undo item,
    // because another menu or none is being tracked.
    const struct {
        const char *name;
        int menu;
        int tracked;
        ClipboardHolds holds;
        std::vector<UINT> greyed;
    } cases[] = {
        {"convert menu, bitmap", IDR_MENU_CONVERT, IDR_MENU_CONVERT, BITMAP, SIX_ITEMS},
        {"convert menu, empty clipboard", IDR_MENU_CONVERT, IDR_MENU_CONVERT, NOTHING, SIX_ITEMS},
        {"convert menu, text", IDR_MENU_CONVERT, IDR_MENU_CONVERT, TEXT, {IDM_UNDO}},
        {"program menu, bitmap", IDR_MENU_PROGRAM, IDR_MENU_PROGRAM, BITMAP, {}},
        {"convert menu opened while nothing is tracked", IDR_MENU_CONVERT, 0, BITMAP, {}},
        {"convert menu while the program menu is tracked", IDR_MENU_CONVERT, IDR_MENU_PROGRAM, BITMAP, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FillClipboard(window, c.holds);
        HMENU menu = LoadMenuA(appInstance, MAKEINTRESOURCEA(c.menu));
        ASSERT_NE(menu, nullptr);
        HMENU popup = GetSubMenu(menu, 0);
        // Set by hand, as the menu is never really shown here; the message below is sent with a
        // popup freshly loaded from the resources. It goes back to 0 afterwards, the value it has
        // while nothing is tracked.
        trackedMenu = c.tracked;
        defaultMessages.clear();
        EXPECT_EQ(SendMessageA(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), 0), 0);
        EXPECT_FALSE(PassedOn(WM_INITMENUPOPUP));
        EXPECT_EQ(GreyedIds(ItemsOf(popup)), c.greyed);
        trackedMenu = 0;
        DestroyMenu(menu);
    }
}

// ---- The icon's clicks and the tracked menus

const std::vector<MenuItem> PROGRAM_MENU = {
    {IDM_ABOUT, false, "MOJIKA について..."},  {0, false, ""}, {IDM_SETTINGS, false, "環境設定..."}, {0, false, ""},
    {IDM_EXIT, false, "MOJIKA を終了する..."},
};

// The items in the order they are shown, none greyed; Greyed makes the variants a given clipboard
// calls for. An item added to the resource has to be added at the same position here.
const std::vector<MenuItem> CONVERT_MENU = {
    {IDM_AUTO, false, "JIS/シフトJIS 自動変換"},
    {0, false, ""},
    {IDM_JISEUC_TO_SJIS, false, "JIS/EUC→シフトJIS 変換"},
    {IDM_SJIS_TO_JIS, false, "シフトJIS→JIS 変換"},
    {IDM_SJIS_TO_EUC, false, "シフトJIS→EUC 変換"},
    {0, false, ""},
    {IDM_CLEAR, false, "クリップボードクリア"},
    {IDM_SHOW_VIEWER, false, "クリップボード表示"},
    {0, false, ""},
    {IDM_UNDO, false, "元に戻す"},
};

// Works on its own copy of the list, so the shared constants stay as they are. The flag is set
// anew for each item, and separators stay ungreyed even if an identifier 0 were asked for.
std::vector<MenuItem> Greyed(std::vector<MenuItem> items, const std::vector<UINT> &ids)
{
    for (MenuItem &item : items)
        item.greyed = std::find(ids.begin(), ids.end(), item.id) != ids.end() && item.id != 0;
    return items;
}

void ExpectItems(const std::vector<MenuItem> &got, const std::vector<MenuItem> &expected)
{
    // Ends the comparison when the counts differ, as the loop below indexes both lists with one
    // counter.
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("position " + std::to_string(i + 1));
        EXPECT_EQ(got[i].id, expected[i].id);
        EXPECT_EQ(got[i].greyed, expected[i].greyed);
        EXPECT_EQ(got[i].text, expected[i].text);
    }
}

TEST_F(ShellTest, ButtonPressesOnTheIconOpenTheirMenus)
{
    // The icon's identifier arrives in wParam and the mouse message in lParam. Only the press of
    // the left or right button on the program's own icon opens a menu; releases, double clicks and
    // other identifiers do nothing and post nothing.
    const struct {
        const char *name;
        WPARAM icon;
        LPARAM mouse;
        ClipboardHolds holds;
        bool opens;
        int menu;
        std::vector<MenuItem> items;
    } cases[] = {
        {"left button, text", TRAY_ICON_ID, WM_LBUTTONDOWN, TEXT, true, IDR_MENU_CONVERT,
         Greyed(CONVERT_MENU, {IDM_UNDO})},
        {"left button, bitmap", TRAY_ICON_ID, WM_LBUTTONDOWN, BITMAP, true, IDR_MENU_CONVERT,
         Greyed(CONVERT_MENU, SIX_ITEMS)},
        {"left button, empty clipboard", TRAY_ICON_ID, WM_LBUTTONDOWN, NOTHING, true, IDR_MENU_CONVERT,
         Greyed(CONVERT_MENU, SIX_ITEMS)},
        {"right button, bitmap", TRAY_ICON_ID, WM_RBUTTONDOWN, BITMAP, true, IDR_MENU_PROGRAM, PROGRAM_MENU},
        {"right button, text", TRAY_ICON_ID, WM_RBUTTONDOWN, TEXT, true, IDR_MENU_PROGRAM, PROGRAM_MENU},
        {"move", TRAY_ICON_ID, WM_MOUSEMOVE, TEXT, false, 0, {}},
        {"left release", TRAY_ICON_ID, WM_LBUTTONUP, TEXT, false, 0, {}},
        {"right release", TRAY_ICON_ID, WM_RBUTTONUP, TEXT, false, 0, {}},
        {"left double click", TRAY_ICON_ID, WM_LBUTTONDBLCLK, TEXT, false, 0, {}},
        {"right double click", TRAY_ICON_ID, WM_RBUTTONDBLCLK, TEXT, false, 0, {}},
        {"middle button", TRAY_ICON_ID, WM_MBUTTONDOWN, TEXT, false, 0, {}},
        {"left button on another icon", TRAY_ICON_ID + 1, WM_LBUTTONDOWN, TEXT, false, 0, {}},
        {"right button on icon 0", 0, WM_RBUTTONDOWN, TEXT, false, 0, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FillClipboard(window, c.holds);
        openedMenus.clear();
        defaultMessages.clear();
        // Returns only when the menu is closed again. WatchedWndProc sees to that, so the items
        // have been recorded and trackedMenu is back at 0 by the next line.
        EXPECT_EQ(SendMessageA(window, WM_TRAYNOTIFY, c.icon, c.mouse), 0);
        EXPECT_FALSE(PassedOn(WM_TRAYNOTIFY));
        EXPECT_EQ(trackedMenu, 0);
        // WM_NULL right after the tracking, so that the menu closes on a
        // click elsewhere and the next one stays open.
        EXPECT_EQ(NullPosted(window), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(openedMenus.empty());
            continue;
        }
        ASSERT_EQ(openedMenus.size(), 1u);
        EXPECT_EQ(openedMenus[0].trackedMenu, c.menu);
        ExpectItems(openedMenus[0].items, c.items);
    }
    // Closing without a choice sends no command.
    StartAnsweringBoxes(IDOK);
    PumpMessages(100);
    EXPECT_TRUE(StopAnsweringBoxes().empty());
}

// The undo item as the user meets it: offered after a conversion, greyed
// again once the text is back or the clipboard has changed since.
TEST_F(ShellTest, UndoItemFollowsTheLastConversion)
{
    // Opens the convert menu with a click on the icon, lets it close without a choice and reads
    // the state recorded meanwhile. The menu is loaded and greyed on each opening, so every call
    // gives the state of that moment.
    auto undoGreyed = [this] {
        openedMenus.clear();
        SendMessageA(window, WM_TRAYNOTIFY, TRAY_ICON_ID, WM_LBUTTONDOWN);
        EXPECT_EQ(openedMenus.size(), 1u);
        std::vector<UINT> greyed = openedMenus.empty() ? std::vector<UINT>() : GreyedIds(openedMenus[0].items);
        return std::find(greyed.begin(), greyed.end(), UINT(IDM_UNDO)) != greyed.end();
    };
    PutClipboardText(window, MAIL_SJIS);
    EXPECT_TRUE(undoGreyed());
    StartAnsweringBoxes(IDOK);
    Command(IDM_SJIS_TO_JIS);
    EXPECT_FALSE(undoGreyed());
    EXPECT_EQ(Command(IDM_UNDO), 0);
    std::vector<SeenBox> boxes = StopAnsweringBoxes();
    // One box for the conversion and one for the undo, both answered by the same run. The undo is
    // used up by this: its item is greyed again below although the original text is back.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, "クリップボードを変換前のテキストに戻しました");
    EXPECT_EQ(Text(), MAIL_SJIS);
    EXPECT_TRUE(undoGreyed());

    StartAnsweringBoxes(IDOK);
    Command(IDM_SJIS_TO_JIS);
    StopAnsweringBoxes();
    // The later copy replaces the converted text, and undoing would now overwrite something the
    // user has copied since.
    PutClipboardText(window, "copied later");
    EXPECT_TRUE(undoGreyed());
    EXPECT_TRUE(defaultCommands.empty());
}

TEST_F(ShellTest, ChosenItemArrivesAsItsCommand)
{
    chooseFirstItem = true;
    StartAnsweringBoxes(IDOK);
    SendMessageA(window, WM_TRAYNOTIFY, TRAY_ICON_ID, WM_RBUTTONDOWN);
    EXPECT_EQ(trackedMenu, 0);
    // The choice comes back as a posted command, so the box appears only once messages are
    // handled, after the click has already returned.
    std::vector<SeenBox> boxes = StopAnsweringBoxesAfter(1);
    chooseFirstItem = false;
    // The first item of the program menu is About.
    ASSERT_EQ(boxes.size(), 1u);
    const std::string about = "JIS/SJIS/EUCコード変換";
    EXPECT_EQ(boxes[0].text.substr(0, about.size()), about);
}

// ---- The icon itself

TEST_F(ShellTest, TaskbarCreatedBringsALostIconBack)
{
    // The shell broadcasts this message when the taskbar has been made anew. Registering the same
    // name yields the same number in every program of the desktop, so the window recognises the
    // number obtained here.
    const UINT taskbarCreated = RegisterWindowMessageA("TaskbarCreated");
    ASSERT_TRUE(TrayIcon(window, NIM_DELETE));
    ASSERT_FALSE(IconShown(window));
    EXPECT_EQ(SendMessageA(window, taskbarCreated, 0, 0), 0);
    EXPECT_TRUE(IconShown(window));
    // Again, with the icon there: it stays, and no retry is left running.
    SendMessageA(window, taskbarCreated, 0, 0);
    EXPECT_TRUE(IconShown(window));
    // KillTimer fails when there is no such timer, which makes it a test for a retry still
    // running.
    EXPECT_FALSE(KillTimer(window, TRAY_RETRY_TIMER));
}

// The notification area refuses the first `refusals` additions, as it does
// while it is not there yet.
int refusals;
int additions;
BOOL(WINAPI *realShellNotifyIcon)(DWORD, PNOTIFYICONDATAW);

BOOL WINAPI LateNotificationArea(DWORD operation, PNOTIFYICONDATAW data)
{
    // The count goes up only for additions, refused or not. With refusals at 2, the calls 1 and 2
    // fail and call 3 goes to the real function; changes and deletions are always passed on.
    if (operation == NIM_ADD && ++additions <= refusals)
        return FALSE;
    return realShellNotifyIcon(operation, data);
}

class LateNotificationAreaTest : public ShellTest {
protected:
    void CreateMainWindow() override
    {
        // Set before the window is created, as the first attempt is made during the creation. The
        // base version is not called, because it waits for the icon, and the test wants to see the
        // window without it first.
        refusals = 2;
        additions = 0;
        realShellNotifyIcon = reinterpret_cast<BOOL(WINAPI *)(DWORD, PNOTIFYICONDATAW)>(
            ReplaceImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void *>(LateNotificationArea)));
        ASSERT_NE(realShellNotifyIcon, nullptr);
        window = CreateWindowExA(WS_EX_TOOLWINDOW, TEST_CLASS, APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                 CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, appInstance, NULL);
        ASSERT_NE(window, nullptr);
    }

    void TearDown() override
    {
        // The real function is back before the base class destroys the window, so the icon is
        // removed without passing through the replacement.
        ReplaceImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void *>(realShellNotifyIcon));
        ShellTest::TearDown();
    }
};

TEST_F(LateNotificationAreaTest, IconIsAddedOnceTheNotificationAreaTakesIt)
{
    // No message has been handled since the creation, so the retry timer cannot have run yet.
    EXPECT_FALSE(IconShown(window));
    EXPECT_TRUE(Eventually([this] { return IconShown(window); }));
    // Two refused attempts and the one that succeeded.
    EXPECT_EQ(additions, 3);
    // Once there, nothing tries again.
    EXPECT_FALSE(KillTimer(window, TRAY_RETRY_TIMER));
}

// The records the program hands to the notification area, kept as they
// were passed.
std::vector<std::pair<DWORD, NOTIFYICONDATAW>> notifications;

// Set, the notification area refuses balloons, as an old shell does.
bool refuseBalloons;

BOOL WINAPI RecordingNotificationArea(DWORD operation, PNOTIFYICONDATAW data)
{
    // The structure is copied, as the caller's may be gone after the call. It is noted before a
    // refusal is decided, so a refused balloon still shows up in the list.
    notifications.push_back({operation, *data});
    if (refuseBalloons && (data->uFlags & NIF_INFO) != 0)
        return FALSE;
    return realShellNotifyIcon(operation, data);
}

class RecordedNotificationAreaTest : public ShellTest {
protected:
    void CreateMainWindow() override
    {
        notifications.clear();
        realShellNotifyIcon = reinterpret_cast<BOOL(WINAPI *)(DWORD, PNOTIFYICONDATAW)>(
            ReplaceImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void *>(RecordingNotificationArea)));
        ASSERT_NE(realShellNotifyIcon, nullptr);
        ShellTest::CreateMainWindow();
    }

    void TearDown() override
    {
        ReplaceImport("shell32.dll", "Shell_NotifyIconW", reinterpret_cast<void *>(realShellNotifyIcon));
        ShellTest::TearDown();
    }
};

// The tray gets the image drawn at the small-icon size, not the 32 x 32 one
// shrunk: its top row has the binding's dark grey (0x5A5A5A, from
// res/icon16.txt) in the third pixel, where the shrunk one would be black.
void ExpectDrawnSmallIcon(HICON icon)
{
    // GetIconInfo hands out two bitmaps that belong to the caller, hence the DeleteObject calls at
    // the end. The structure below is written ::BITMAP because BITMAP alone names the enumerator
    // of ClipboardHolds in this namespace.
    ICONINFO info;
    ASSERT_TRUE(GetIconInfo(icon, &info));
    ::BITMAP colour;
    ASSERT_EQ(GetObjectA(info.hbmColor, sizeof colour, &colour), static_cast<int>(sizeof colour));
    EXPECT_EQ(colour.bmWidth, GetSystemMetrics(SM_CXSMICON));
    EXPECT_EQ(colour.bmHeight, GetSystemMetrics(SM_CYSMICON));
    // The pixels are known only for the 16 x 16 image; where the desktop uses another small size,
    // the check of width and height has to do.
    if (colour.bmWidth == 16) {
        BITMAPINFO header;
        ZeroMemory(&header, sizeof header);
        header.bmiHeader.biSize = sizeof header.bmiHeader;
        header.bmiHeader.biWidth = 16;
        header.bmiHeader.biHeight = -16;  // top row first
        header.bmiHeader.biPlanes = 1;
        header.bmiHeader.biBitCount = 32;
        header.bmiHeader.biCompression = BI_RGB;
        DWORD pixels[16 * 16];
        HDC screen = GetDC(NULL);
        ASSERT_EQ(GetDIBits(screen, info.hbmColor, 0, 16, pixels, &header, DIB_RGB_COLORS), 16);
        ReleaseDC(NULL, screen);
        // Each pixel is one DWORD, so index 2 is the third of the top row and 3 * 16 + 1 the
        // second of the fourth row. The mask drops the high byte, which holds no colour.
        EXPECT_EQ(pixels[2] & 0xFFFFFFu, 0x5A5A5Au);
        EXPECT_EQ(pixels[3 * 16 + 1] & 0xFFFFFFu, 0x1A1A1Au);
    }
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
}

TEST_F(RecordedNotificationAreaTest, IconRecordsCarryTheProgramsIdentifiersAndTooltip)
{
    ASSERT_FALSE(notifications.empty());
    const DWORD operation = notifications[0].first;
    // A reference into the list, valid only until it is cleared below, so all checks of the added
    // icon come before that.
    const NOTIFYICONDATAW &added = notifications[0].second;
    EXPECT_EQ(operation, static_cast<DWORD>(NIM_ADD));
    // The first layout at the target's own width, which every shell takes.
    EXPECT_EQ(added.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V1_SIZE));
    EXPECT_EQ(added.hWnd, window);
    EXPECT_EQ(added.uID, 32517u);
    EXPECT_EQ(added.uFlags, static_cast<UINT>(NIF_MESSAGE | NIF_ICON | NIF_TIP));
    EXPECT_EQ(added.uCallbackMessage, static_cast<UINT>(WM_USER + 100));
    ExpectDrawnSmallIcon(added.hIcon);
    // "漢字コード変換", terminated within the 64-character field.
    EXPECT_EQ(std::wstring(added.szTip), L"\u6F22\u5B57\u30B3\u30FC\u30C9\u5909\u63DB");

    notifications.clear();
    // Destroying the window has to take the icon away itself, with a record that carries only what
    // identifies it: the window and the number, and no flags.
    DestroyWindow(window);
    ASSERT_FALSE(notifications.empty());
    EXPECT_EQ(notifications[0].first, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(notifications[0].second.cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V1_SIZE));
    EXPECT_EQ(notifications[0].second.hWnd, window);
    EXPECT_EQ(notifications[0].second.uID, 32517u);
    EXPECT_EQ(notifications[0].second.uFlags, 0u);
}

// ---- Quiet notifications

std::vector<NOTIFYICONDATAW> Balloons()
{
    std::vector<NOTIFYICONDATAW> balloons;
    for (const auto &notification : notifications)
        if ((notification.second.uFlags & NIF_INFO) != 0)
            balloons.push_back(notification.second);
    return balloons;
}

TEST_F(RecordedNotificationAreaTest, QuietSuccessesAreBalloonsAndFailuresStayBoxes)
{
    const char *const DONE_TO_JIS = "SJIS から JIS へ変換しました";
    const char *const UNDONE = "クリップボードを変換前のテキストに戻しました";
    // With the quiet setting on, a success shows a balloon and no box, while a failure still gets
    // its box. In the refused row both columns are filled: the balloon was tried, and its refusal
    // led to the box.
    const struct {
        const char *name;
        uint8_t quiet;
        bool refused;
        ClipboardHolds holds;
        bool convertFirst;  // to JIS, answered, before the command
        WPARAM command;
        const char *box;      // "" for none
        const char *balloon;  // "" for none
    } cases[] = {
        {"off: the box", 0, false, TEXT, false, IDM_SJIS_TO_JIS, DONE_TO_JIS, ""},
        {"on: a balloon instead", 1, false, TEXT, false, IDM_SJIS_TO_JIS, "", DONE_TO_JIS},
        {"on, from JIS/EUC", 1, false, TEXT, false, IDM_JISEUC_TO_SJIS, "", "JIS/EUC から SJIS へ変換しました"},
        {"on, to EUC", 1, false, TEXT, false, IDM_SJIS_TO_EUC, "", "SJIS から EUC へ変換しました"},
        {"on, the undo", 1, false, TEXT, true, IDM_UNDO, "", UNDONE},
        {"off, the undo", 0, false, TEXT, true, IDM_UNDO, UNDONE, ""},
        {"on, but the balloon refused: the box after all", 1, true, TEXT, false, IDM_SJIS_TO_JIS, DONE_TO_JIS,
         DONE_TO_JIS},
        {"on, nothing to read: the failure's box", 1, false, BITMAP, false, IDM_SJIS_TO_JIS,
         "クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう", ""},
        {"on, nothing to undo: the failure's box", 1, false, TEXT, false, IDM_UNDO,
         "元に戻せませんでした\nクリップボードが変換の後に変わっています", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FillClipboard(window, c.holds);
        // Off during the preparation, so that the first conversion shows a box that is answered
        // and leaves no balloon; the row's own setting follows only then.
        Settings.quietNotifications = 0;
        if (c.convertFirst) {
            StartAnsweringBoxes(IDOK);
            Command(IDM_SJIS_TO_JIS);
            StopAnsweringBoxes();
        }
        Settings.quietNotifications = c.quiet;
        refuseBalloons = c.refused;
        notifications.clear();
        StartAnsweringBoxes(IDOK);
        EXPECT_EQ(Command(c.command), 0);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        // Put back before the checks, since a failing ASSERT leaves the test at once and later
        // tests would inherit the values.
        refuseBalloons = false;
        Settings.quietNotifications = 0;
        if (c.box[0] == '\0') {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.box);
        }
        std::vector<NOTIFYICONDATAW> balloons = Balloons();
        if (c.balloon[0] == '\0') {
            EXPECT_TRUE(balloons.empty());
            continue;
        }
        ASSERT_EQ(balloons.size(), 1u);
        EXPECT_EQ(notifications.back().first, static_cast<DWORD>(NIM_MODIFY));
        // The balloon's fields came with the second layout of the record.
        EXPECT_EQ(balloons[0].cbSize, static_cast<DWORD>(NOTIFYICONDATAW_V2_SIZE));
        EXPECT_EQ(balloons[0].hWnd, window);
        EXPECT_EQ(balloons[0].uID, 32517u);
        // NIF_INFO alone: the icon, its tooltip and its callback message stay untouched by the
        // balloon.
        EXPECT_EQ(balloons[0].uFlags, static_cast<UINT>(NIF_INFO));
        EXPECT_EQ(balloons[0].dwInfoFlags, static_cast<DWORD>(NIIF_INFO));
        EXPECT_EQ(Cp932Of(balloons[0].szInfo), c.balloon);
        EXPECT_EQ(Cp932Of(balloons[0].szInfoTitle), APP_TITLE);
    }
}

// ---- Start-up that cannot make its window

ATOM WINAPI RefusingRegisterClassA(const WNDCLASSA *) { return 0; }

// Stands in for the import, so its parameters and calling convention have to match the real
// function exactly.
HWND WINAPI RefusingCreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID)
{
    return NULL;
}

// Ends a message loop that should never have started, so that the test
// fails on its result instead of hanging.
void CALLBACK QuitWaiting(HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(99); }

TEST(StartUp, EndsAtOnceWithAnErrorWhenItCannotMakeItsWindow)
{
    const struct {
        const char *name;
        const char *function;
        void *refusal;
    } cases[] = {
        {"RegisterClassA fails", "RegisterClassA", reinterpret_cast<void *>(RefusingRegisterClassA)},
        {"CreateWindowExA fails", "CreateWindowExA", reinterpret_cast<void *>(RefusingCreateWindowExA)},
    };
    HINSTANCE instance = GetModuleHandleA(NULL);
    // A window of a running copy would lead the start-up down its single copy path, and the
    // failures below would never be reached.
    ASSERT_EQ(FindWindowA(APP_TITLE, NULL), nullptr) << "another copy of the program is running";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UnregisterClassA(APP_TITLE, instance);
        void *real = ReplaceImport("user32.dll", c.function, c.refusal);
        ASSERT_NE(real, nullptr);
        // A timer without a window calls QuitWaiting from whatever message loop is running. If the
        // start-up wrongly entered its loop, it would end after 3 seconds; otherwise the timer is
        // removed unused.
        UINT_PTR watchdog = SetTimer(NULL, 0, 3000, QuitWaiting);
        int code = ProgramMain(instance);
        KillTimer(NULL, watchdog);
        // Restored before any check, so that a failing one cannot leave the process without a
        // working function.
        ReplaceImport("user32.dll", c.function, real);
        EXPECT_EQ(code, START_FAILED);
        EXPECT_NE(code, 0);
        EXPECT_EQ(FindWindowA(APP_TITLE, NULL), nullptr);
        UnregisterClassA(APP_TITLE, instance);
        DrainQueue();
    }
}

}  // namespace
