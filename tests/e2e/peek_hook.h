// What peek.exe and its hook DLL agree on. Under Wine a menu handle of
// another process can't be read (GetMenuState and GetMenuItemRect fail with
// ERROR_INVALID_MENU_HANDLE), so peek.exe hooks the program's thread and
// has the question answered inside the program, where the menu lives.
#pragma once

// Registered message sent to the window in question; wParam is the question.
#define PEEK_MESSAGE_NAME L"MOJIKA e2e peek query"
// Shared memory the answer is written to, as NUL-terminated UTF-8 JSON.
#define PEEK_ANSWER_NAME L"MOJIKA e2e peek answer"
enum { PEEK_ANSWER_SIZE = 1 << 20 };

enum {
    PEEK_MENU = 1,     // the items of the popup menu window (#32768)
    PEEK_BOX_ICON = 2  // which system icon a message box (#32770) shows
};
