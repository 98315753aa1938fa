// The test script's eyes: lists the top-level windows with their controls,
// the items of an open popup menu and the icon of a message box, tells the
// taskbar's rectangle and the double-click time, and sends WM_CLOSE as
// another program would. Every answer is one line of JSON on standard output.
//
//   peek windows          every top-level window, controls of visible ones
//   peek menu             the open popup menu (#32768) and its items, or null
//   peek icon HWND        the system icon a message box shows
//   peek close CLASS      sends WM_CLOSE to the window of that class
//   peek desktop          ABM_GETTASKBARPOS, the desktop window's rectangle
//                         and the double-click time
//   peek serve            the same requests, one a line on stdin
#include "peek_hook.h"
#include "json.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::wstring ClassOf(HWND window)
{
    wchar_t name[256] = L"";
    GetClassNameW(window, name, 256);
    return name;
}

// The caption of a window of another process, as the platform keeps it.
std::wstring TextOf(HWND window)
{
    wchar_t text[4096] = L"";
    GetWindowTextW(window, text, 4096);
    return text;
}

// GetWindowText doesn't ask a control of another process: an edit keeps its
// text in a buffer of its own. WM_GETTEXT is carried across and answered by
// the control itself.
std::wstring ControlTextOf(HWND control)
{
    wchar_t text[4096] = L"";
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(control, WM_GETTEXT, 4096, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, &copied);
    text[4095] = L'\0';
    return text;
}

bool IsButtonWithCheck(HWND control)
{
    if (ClassOf(control) != L"Button")
        return false;
    LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
    return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON ||
           type == BS_3STATE || type == BS_AUTO3STATE;
}

void DescribeControl(std::string &out, HWND control)
{
    RECT rect;
    GetWindowRect(control, &rect);
    out += '{';
    JsonKey(out, "hwnd");
    JsonHandle(out, control);
    out += ',';
    JsonKey(out, "id");
    JsonNumber(out, GetDlgCtrlID(control));
    out += ',';
    JsonKey(out, "class");
    JsonText(out, ClassOf(control).c_str());
    out += ',';
    JsonKey(out, "text");
    JsonText(out, ControlTextOf(control).c_str());
    out += ',';
    JsonKey(out, "style");
    JsonNumber(out, static_cast<long long>(static_cast<ULONG>(GetWindowLongW(control, GWL_STYLE))));
    out += ',';
    JsonKey(out, "visible");
    out += IsWindowVisible(control) ? "true" : "false";
    out += ',';
    JsonKey(out, "enabled");
    out += IsWindowEnabled(control) ? "true" : "false";
    if (IsButtonWithCheck(control)) {
        out += ',';
        JsonKey(out, "checked");
        JsonNumber(out, SendMessageW(control, BM_GETCHECK, 0, 0));
    }
    out += ',';
    JsonKey(out, "rect");
    JsonRect(out, rect);
    out += '}';
}

struct ChildList {
    std::string *out;
    HWND parent;
    int count;
};

BOOL CALLBACK AddChild(HWND control, LPARAM data)
{
    ChildList *list = reinterpret_cast<ChildList *>(data);
    if (GetParent(control) != list->parent)
        return TRUE;  // grandchildren belong to their own parent's entry
    if (list->count++)
        *list->out += ',';
    DescribeControl(*list->out, control);
    return TRUE;
}

void DescribeWindow(std::string &out, HWND window)
{
    DWORD pid = 0;
    DWORD tid = GetWindowThreadProcessId(window, &pid);
    RECT rect;
    GetWindowRect(window, &rect);
    HWND owner = GetWindow(window, GW_OWNER);
    bool visible = IsWindowVisible(window) != FALSE;
    out += '{';
    JsonKey(out, "hwnd");
    JsonHandle(out, window);
    out += ',';
    JsonKey(out, "class");
    JsonText(out, ClassOf(window).c_str());
    out += ',';
    JsonKey(out, "title");
    JsonText(out, TextOf(window).c_str());
    out += ',';
    JsonKey(out, "pid");
    JsonNumber(out, pid);
    out += ',';
    JsonKey(out, "tid");
    JsonNumber(out, tid);
    out += ',';
    JsonKey(out, "visible");
    out += visible ? "true" : "false";
    out += ',';
    JsonKey(out, "owner");
    JsonHandle(out, owner);
    out += ',';
    JsonKey(out, "ownerClass");
    JsonText(out, owner ? ClassOf(owner).c_str() : L"");
    out += ',';
    JsonKey(out, "rect");
    JsonRect(out, rect);
    out += ',';
    // The X window Wine made for it, so that xdotool can give it the focus.
    JsonKey(out, "xid");
    JsonHandle(out, GetPropW(window, L"__wine_x11_whole_window"));
    if (visible) {
        GUITHREADINFO thread = {};
        thread.cbSize = sizeof thread;
        GetGUIThreadInfo(tid, &thread);
        out += ',';
        JsonKey(out, "focus");
        JsonHandle(out, thread.hwndFocus);
        out += ',';
        JsonKey(out, "children");
        out += '[';
        ChildList list = {&out, window, 0};
        EnumChildWindows(window, AddChild, reinterpret_cast<LPARAM>(&list));
        out += ']';
    }
    out += '}';
}

BOOL CALLBACK AddWindow(HWND window, LPARAM data)
{
    ChildList *list = reinterpret_cast<ChildList *>(data);
    if (list->count++)
        *list->out += ',';
    DescribeWindow(*list->out, window);
    return TRUE;
}

std::string ListWindows()
{
    std::string out = "{";
    JsonKey(out, "foreground");
    JsonHandle(out, GetForegroundWindow());
    out += ',';
    // Who has the clipboard open at this moment, if anybody.
    HWND opener = GetOpenClipboardWindow();
    JsonKey(out, "clipboardOpenBy");
    JsonText(out, opener ? ClassOf(opener).c_str() : L"");
    out += ',';
    // Wine's bridge to the X clipboard, a message-only window of the desktop
    // process: until it runs, what a program puts on the clipboard may be
    // swept away when it starts.
    JsonKey(out, "clipboardBridge");
    out += FindWindowExW(HWND_MESSAGE, nullptr, L"__wine_clipboard_manager", nullptr) ? "true" : "false";
    out += ',';
    JsonKey(out, "windows");
    out += '[';
    ChildList list = {&out, nullptr, 0};
    EnumWindows(AddWindow, reinterpret_cast<LPARAM>(&list));
    out += "]}";
    return out;
}

// Asks the hook inside the window's own process and returns its answer, or
// an empty text when the window did not answer.
std::string AskInside(HWND window, WPARAM question)
{
    // Beside peek.exe; loaded once and kept, the program's process holds its
    // own copy from the first question on anyway.
    static wchar_t path[MAX_PATH];
    static HMODULE library;
    if (!library) {
        DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
        while (length && path[length - 1] != L'\\')
            length--;
        path[length] = L'\0';
        wcscat(path, L"peek_hook.dll");
        library = LoadLibraryW(path);
    }
    HOOKPROC hook =
        library ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void *>(GetProcAddress(library, "PeekHook"))) : nullptr;
    if (!hook) {
        fprintf(stderr, "peek: cannot load the hook from %ls\n", path);
        return "";
    }
    HANDLE mapping =
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, PEEK_ANSWER_SIZE, PEEK_ANSWER_NAME);
    char *answer =
        mapping ? static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, PEEK_ANSWER_SIZE)) : nullptr;
    std::string result;
    if (answer) {
        answer[0] = '\0';
        HHOOK installed = SetWindowsHookExW(WH_CALLWNDPROC, hook, library, GetWindowThreadProcessId(window, nullptr));
        DWORD_PTR ignored;
        // Sent, not posted: the answer is in the shared memory when the call returns.
        if (installed && SendMessageTimeoutW(window, RegisterWindowMessageW(PEEK_MESSAGE_NAME), question, 0,
                                             SMTO_ABORTIFHUNG, 5000, &ignored))
            result = answer;
        if (installed)
            UnhookWindowsHookEx(installed);
        UnmapViewOfFile(answer);
    }
    if (mapping)
        CloseHandle(mapping);
    return result;
}

struct Found {
    const wchar_t *className;
    HWND window;
};

BOOL CALLBACK FindVisible(HWND window, LPARAM data)
{
    Found *found = reinterpret_cast<Found *>(data);
    if (IsWindowVisible(window) && ClassOf(window) == found->className) {
        found->window = window;
        return FALSE;
    }
    return TRUE;
}

std::string DescribeMenu()
{
    Found found = {L"#32768", nullptr};
    EnumWindows(FindVisible, reinterpret_cast<LPARAM>(&found));
    std::string out = "{";
    JsonKey(out, "menu");
    if (!found.window)
        return out + "null}";
    // The menu's thread can be busy for seconds just after the menu shows:
    // under Wine the first menu after a clipboard owner has hung answers
    // only some five seconds later, in old builds as in new. Such a menu
    // counts as not there yet, so that the caller's bounded poll asks again.
    std::string items = AskInside(found.window, PEEK_MENU);
    if (items.empty()) {
        fprintf(stderr, "peek: the menu window did not answer yet\n");
        return out + "null}";
    }
    RECT rect;
    GetWindowRect(found.window, &rect);
    out += '{';
    JsonKey(out, "hwnd");
    JsonHandle(out, found.window);
    out += ',';
    JsonKey(out, "rect");
    JsonRect(out, rect);
    out += ',';
    JsonKey(out, "xid");
    JsonHandle(out, GetPropW(found.window, L"__wine_x11_whole_window"));
    out += ',';
    JsonKey(out, "content");
    out += items;
    return out + "}}";
}

std::string DescribeBoxIcon(const char *handle)
{
    HWND box = reinterpret_cast<HWND>(static_cast<uintptr_t>(strtoull(handle, nullptr, 10)));
    std::string answer = IsWindow(box) ? AskInside(box, PEEK_BOX_ICON) : "";
    if (answer.empty())
        fprintf(stderr, "peek: no answer from window %s\n", handle);
    return answer;
}

std::string SendClose(const char *className)
{
    HWND window = FindWindowA(className, nullptr);
    std::string out = "{";
    JsonKey(out, "sent");
    DWORD_PTR ignored;
    bool sent = window && SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 10000, &ignored);
    return out + (sent ? "true}" : "false}");
}

std::string DescribeDesktop()
{
    APPBARDATA bar = {};
    bar.cbSize = sizeof bar;
    UINT_PTR answered = SHAppBarMessage(ABM_GETTASKBARPOS, &bar);
    RECT screen;
    GetWindowRect(GetDesktopWindow(), &screen);
    std::string out = "{";
    JsonKey(out, "answered");
    out += answered ? "true" : "false";
    out += ',';
    JsonKey(out, "taskbar");
    JsonRect(out, bar.rc);
    out += ',';
    JsonKey(out, "screen");
    JsonRect(out, screen);
    out += ',';
    // Two clicks on the icon closer together than this are one double click.
    JsonKey(out, "doubleClickTime");
    JsonNumber(out, GetDoubleClickTime());
    return out + '}';
}

// The answer to one request as a line of JSON, or an empty text when there
// is none (the reason is on stderr).
std::string Answer(const char *command, const char *argument)
{
    if (!strcmp(command, "windows") && !argument)
        return ListWindows();
    if (!strcmp(command, "menu") && !argument)
        return DescribeMenu();
    if (!strcmp(command, "icon") && argument)
        return DescribeBoxIcon(argument);
    if (!strcmp(command, "close") && argument)
        return SendClose(argument);
    if (!strcmp(command, "desktop") && !argument)
        return DescribeDesktop();
    fprintf(stderr, "peek: no such request: %s\n", command);
    return "";
}

// One request a line, the rest of the line after the first space being the
// argument; one answer a line. Saves starting a Wine process for every poll.
int Serve()
{
    char line[1024];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        char *space = strchr(line, ' ');
        if (space)
            *space = '\0';
        std::string answer = Answer(line, space ? space + 1 : nullptr);
        puts(answer.empty() ? "{\"error\":true}" : answer.c_str());
        fflush(stdout);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && !strcmp(argv[1], "serve"))
        return Serve();
    if (argc == 2 || argc == 3) {
        std::string answer = Answer(argv[1], argc == 3 ? argv[2] : nullptr);
        if (answer.empty())
            return 1;
        puts(answer.c_str());
        return 0;
    }
    fprintf(stderr, "usage: peek windows | menu | icon HWND | close CLASS | desktop | serve\n");
    return 2;
}
