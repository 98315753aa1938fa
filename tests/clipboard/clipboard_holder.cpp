// Test helper: another program that keeps the clipboard open.
//   clipboard_holder HELD RELEASE [MS]
// Opens the clipboard, sets the event named HELD, and closes the clipboard
// again when the event named RELEASE is set, or after MS milliseconds.
#include <windows.h>

#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    HANDLE release = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
    if (held == NULL || release == NULL)
        return 3;
    DWORD wait = argc > 3 ? static_cast<DWORD>(strtoul(argv[3], NULL, 10)) : INFINITE;
    if (!OpenClipboard(NULL))
        return 4;
    SetEvent(held);
    WaitForSingleObject(release, wait);
    CloseClipboard();
    return 0;
}
