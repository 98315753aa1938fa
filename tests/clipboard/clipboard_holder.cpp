// Test helper: another program that gets in the way of the clipboard's users.
//   clipboard_holder hold HELD RELEASE [MS]
//       opens the clipboard, sets the event named HELD, and closes the
//       clipboard again when the event named RELEASE is set, or after MS
//       milliseconds
//   clipboard_holder hang HELD RELEASE
//       owns the clipboard with CF_TEXT promised but not rendered, sets HELD
//       and reads none of its messages until RELEASE is set (30 seconds at
//       most); from then on it renders the text when asked, until RELEASE is
//       set again
//   clipboard_holder slow HELD RELEASE MS
//       the same promise, with its messages read at once, but MS
//       milliseconds spent on every rendering; ends when RELEASE is set
//   clipboard_holder copy TEXT
//       puts TEXT as CF_TEXT alone on the clipboard and ends, as a program
//       that copies does
// The promised text is RENDERED, 7-bit JIS, so that its conversion shows.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// 漢字 in JIS with the default escapes.
const char RENDERED[] = "\x1B$B4A;z\x1B(B";
DWORD renderPauseMs;

HGLOBAL BlockOf(const char *text)
{
    size_t size = strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (block != NULL) {
        memcpy(GlobalLock(block), text, size);
        GlobalUnlock(block);
    }
    return block;
}

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_RENDERFORMAT:
        Sleep(renderPauseMs);
        SetClipboardData(CF_TEXT, BlockOf(RENDERED));
        return 0;
    case WM_RENDERALLFORMATS:
        // Leaving, the promise is kept for whoever reads the clipboard next.
        if (OpenClipboard(window)) {
            if (GetClipboardOwner() == window)
                SetClipboardData(CF_TEXT, BlockOf(RENDERED));
            CloseClipboard();
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND OwnerWindow()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = OwnerProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "MOJIKA test owner";
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, windowClass.hInstance,
                           NULL);
}

// Another program may still be closing the clipboard this helper was told to take.
bool OpenPatiently(HWND window)
{
    for (int i = 0; i < 1000; ++i) {
        if (OpenClipboard(window))
            return true;
        Sleep(10);
    }
    return false;
}

// Reads and answers this thread's messages until `until` is set or
// `timeoutMs` passes without it.
void AnswerUntil(HANDLE until, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        DWORD spent = GetTickCount() - start;
        if (spent >= timeoutMs)
            return;
        if (MsgWaitForMultipleObjects(1, &until, FALSE, timeoutMs - spent, QS_ALLINPUT) == WAIT_OBJECT_0)
            return;
    }
}

int Hold(HANDLE held, HANDLE release, DWORD wait)
{
    if (!OpenClipboard(NULL))
        return 4;
    SetEvent(held);
    WaitForSingleObject(release, wait);
    CloseClipboard();
    return 0;
}

int Promise(HANDLE held, HANDLE release, bool hang)
{
    HWND window = OwnerWindow();
    if (window == NULL || !OpenPatiently(window))
        return 4;
    EmptyClipboard();
    SetClipboardData(CF_TEXT, NULL);
    CloseClipboard();
    SetEvent(held);
    if (hang)
        WaitForSingleObject(release, 30000);
    AnswerUntil(release, 60000);
    DestroyWindow(window);
    return 0;
}

int Copy(const char *text)
{
    HWND window = OwnerWindow();
    if (window == NULL || !OpenPatiently(window))
        return 4;
    EmptyClipboard();
    bool taken = SetClipboardData(CF_TEXT, BlockOf(text)) != NULL;
    CloseClipboard();
    return taken ? 0 : 5;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && strcmp(argv[1], "copy") == 0)
        return Copy(argv[2]);
    if (argc < 4)
        return 2;
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[3]);
    if (held == NULL || release == NULL)
        return 3;
    if (strcmp(argv[1], "hold") == 0)
        return Hold(held, release, argc > 4 ? static_cast<DWORD>(strtoul(argv[4], NULL, 10)) : INFINITE);
    if (strcmp(argv[1], "hang") == 0)
        return Promise(held, release, true);
    if (strcmp(argv[1], "slow") == 0 && argc == 5) {
        renderPauseMs = static_cast<DWORD>(strtoul(argv[4], NULL, 10));
        return Promise(held, release, false);
    }
    return 2;
}
