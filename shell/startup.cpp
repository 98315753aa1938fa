// Start-up: one copy only, one hidden window, one message loop.
#include "shell.h"

#include <commctrl.h>

#include "resource.h"

HINSTANCE appInstance;
HICON appIcon;

int ProgramMain(HINSTANCE instance)
{
    // The running copy already has the icon and will write the settings at
    // its end; a second one would only overwrite them with its own.
    if (FindWindowA(APP_TITLE, NULL) != NULL)
        return 0;
    InitCommonControls();

    // Both handles are needed inside CreateWindowExA: WM_CREATE adds the icon.
    appInstance = instance;
    appIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_APP));

    WNDCLASSA windowClass;
    ZeroMemory(&windowClass, sizeof windowClass);
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWndProc;
    windowClass.hInstance = instance;
    windowClass.hIcon = appIcon;
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = APP_TITLE;
    // Without the window there is no icon, and no message of ours could
    // ever reach the loop: the process would wait unseen for ever.
    if (!RegisterClassA(&windowClass))
        return START_FAILED;
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, APP_TITLE, APP_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, NULL, NULL, instance, NULL);
    if (window == NULL)
        return START_FAILED;
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);

    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}
