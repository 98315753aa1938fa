// The hook of peek.exe, loaded by the platform into the program's process.
// It answers only peek.exe's own registered message and passes every
// other message on untouched, so the program runs as it would without it.
#include "peek_hook.h"
#include "json.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

#ifndef MN_GETHMENU
#define MN_GETHMENU 0x01E1
#endif

void DescribeMenu(std::string &out, HWND menuWindow)
{
    // The menu window itself is asked for its menu. When it returns none, count is -1, the loop
    // never runs and the items array stays empty.
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    int count = menu ? GetMenuItemCount(menu) : -1;
    out += '{';
    JsonKey(out, "hmenu");
    JsonHandle(out, menu);
    out += ',';
    JsonKey(out, "items");
    out += '[';
    for (int position = 0; position < count; position++) {
        UINT item = static_cast<UINT>(position);
        // The buffer starts empty, so an item without text yields an empty string. A text longer
        // than 255 characters is cut to leave room for the NUL.
        wchar_t text[256] = L"";
        GetMenuStringW(menu, item, text, 256, MF_BYPOSITION);
        // Zeroed so that a failed GetMenuItemInfoW leaves every flag false and the id 0 instead of
        // stack contents.
        MENUITEMINFOW info = {};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU;
        GetMenuItemInfoW(menu, item, TRUE, &info);
        RECT rect = {};
        BOOL hasRect = GetMenuItemRect(nullptr, menu, item, &rect);
        if (position)
            out += ',';
        out += '{';
        JsonKey(out, "position");
        JsonNumber(out, position);
        out += ',';
        JsonKey(out, "id");
        // An item that opens a submenu is reported with id -1, so it can't be mistaken for a
        // command.
        JsonNumber(out, info.hSubMenu ? -1 : static_cast<long long>(info.wID));
        out += ',';
        JsonKey(out, "text");
        JsonText(out, text);
        out += ',';
        JsonKey(out, "separator");
        out += (info.fType & MFT_SEPARATOR) ? "true" : "false";
        out += ',';
        JsonKey(out, "greyed");
        out += (info.fState & MFS_GRAYED) ? "true" : "false";
        out += ',';
        JsonKey(out, "checked");
        out += (info.fState & MFS_CHECKED) ? "true" : "false";
        out += ',';
        JsonKey(out, "default");
        out += (info.fState & MFS_DEFAULT) ? "true" : "false";
        out += ',';
        JsonKey(out, "rect");
        if (hasRect)
            JsonRect(out, rect);
        else
            out += "null";
        out += '}';
    }
    out += "]}";
}

// MessageBox loads the shared system icons, so within the program's process
// the handle in the box's icon control is the very one LoadIcon returns.
void DescribeBoxIcon(std::string &out, HWND box)
{
    // A box without that control answers 0, which becomes "none" below.
    HICON shown = reinterpret_cast<HICON>(SendDlgItemMessageW(box, 0x0440, STM_GETICON, 0, 0));
    struct Known {
        const wchar_t *resource;
        const wchar_t *name;
    };
    static const Known known[] = {
        {MAKEINTRESOURCEW(32516), L"information"},  // IDI_ASTERISK
        {MAKEINTRESOURCEW(32513), L"error"},        // IDI_HAND
        {MAKEINTRESOURCEW(32514), L"question"},     // IDI_QUESTION
        {MAKEINTRESOURCEW(32515), L"warning"},      // IDI_EXCLAMATION
    };
    // "other" stands for an icon that matches no row of the table. The loop overwrites it on a
    // match, and the test of shown keeps "none" in place when there is no icon.
    const wchar_t *name = shown ? L"other" : L"none";
    for (const Known &k : known)
        if (shown && shown == LoadIconW(nullptr, k.resource))
            name = k.name;
    out += '{';
    JsonKey(out, "icon");
    JsonText(out, name);
    out += '}';
}

// Runs in the hooked thread. The mapping must exist under its agreed name before the question is
// sent; without it the question is dropped and nothing is written. An unknown question writes an
// empty string.
void Answer(HWND window, WPARAM question)
{
    HANDLE mapping = OpenFileMappingW(FILE_MAP_WRITE, FALSE, PEEK_ANSWER_NAME);
    if (!mapping)
        return;
    char *answer = static_cast<char *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, PEEK_ANSWER_SIZE));
    if (answer) {
        std::string out;
        if (question == PEEK_MENU)
            DescribeMenu(out, window);
        else if (question == PEEK_BOX_ICON)
            DescribeBoxIcon(out, window);
        // One byte is kept for the NUL, so at most 1,048,575 bytes of the 1,048,576 carry text.
        size_t length = out.size() < PEEK_ANSWER_SIZE - 1 ? out.size() : PEEK_ANSWER_SIZE - 1;
        memcpy(answer, out.data(), length);
        answer[length] = '\0';
        UnmapViewOfFile(answer);
    }
    CloseHandle(mapping);
}

}  // namespace

extern "C" __attribute__((dllexport)) LRESULT CALLBACK PeekHook(int code, WPARAM wParam, LPARAM lParam)
{
    // Registering the same name gives the same number in every process of the session, so it
    // matches the number peek.exe sends. It is looked up once, on the first call.
    static UINT query = RegisterWindowMessageW(PEEK_MESSAGE_NAME);
    if (code == HC_ACTION) {
        // lParam points to a CWPSTRUCT for sent messages, and the hook sees them before the window
        // procedure does. The answer is therefore in the mapping by the time the sender's
        // SendMessage returns.
        const CWPSTRUCT *call = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (call->message == query)
            Answer(call->hwnd, call->wParam);
    }
    // The query is passed on as well, so other hooks in the chain still see each call.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
