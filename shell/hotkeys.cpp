// The global hotkeys of the four conversions. Each hotkey's identifier is
// its command's, so that WM_HOTKEY needs no table to find the command. A
// hotkey that cannot be registered (another program holds it, or two of
// ours are the same) is never left silent: the box names it, once when the
// settings are taken and again at every start while it stays taken.
#include "shell.h"

#include <commctrl.h>

#include <cstdint>

#include "resource.h"
#include "settings.h"
#include "texts.h"

namespace {

// In the order of Settings.hotkeys.
const WPARAM HOTKEY_COMMANDS[HOTKEY_COUNT] = {IDM_AUTO, IDM_JISEUC_TO_SJIS, IDM_SJIS_TO_JIS, IDM_SJIS_TO_EUC};

// The hotkey control's flags as RegisterHotKey's. Held down, a key repeats;
// without MOD_NOREPEAT each repeat would convert the text once more.
UINT ModifiersOf(uint16_t hotkey)
{
    UINT flags = HIBYTE(hotkey);
    return ((flags & HOTKEYF_SHIFT) != 0 ? MOD_SHIFT : 0) | ((flags & HOTKEYF_CONTROL) != 0 ? MOD_CONTROL : 0) |
           ((flags & HOTKEYF_ALT) != 0 ? MOD_ALT : 0) | MOD_NOREPEAT;
}

// "Ctrl+Alt+J": the modifiers, then the key as the keyboard layout names it.
void AppendHotkeyName(wchar_t *text, int size, uint16_t hotkey)
{
    UINT flags = HIBYTE(hotkey);
    if ((flags & HOTKEYF_CONTROL) != 0)
        lstrcatW(text, L"Ctrl+");
    if ((flags & HOTKEYF_SHIFT) != 0)
        lstrcatW(text, L"Shift+");
    if ((flags & HOTKEYF_ALT) != 0)
        lstrcatW(text, L"Alt+");
    LONG scan = static_cast<LONG>(MapVirtualKeyW(LOBYTE(hotkey), MAPVK_VK_TO_VSC)) << 16;
    if ((flags & HOTKEYF_EXT) != 0)
        scan |= 1 << 24;
    int used = lstrlenW(text);
    if (GetKeyNameTextW(scan, text + used, size - used) == 0)
        wsprintfW(text + used, L"0x%02X", LOBYTE(hotkey));
}

}  // namespace

UINT RegisterHotkeys(HWND window)
{
    UINT taken = 0;
    for (int i = 0; i < HOTKEY_COUNT; ++i) {
        int id = static_cast<int>(HOTKEY_COMMANDS[i]);
        UnregisterHotKey(window, id);
        uint16_t hotkey = Settings.hotkeys[i];
        if (hotkey != 0 && !RegisterHotKey(window, id, ModifiersOf(hotkey), LOBYTE(hotkey)))
            taken |= 1u << i;
    }
    return taken;
}

void ApplyHotkeys(HWND window)
{
    UINT taken = RegisterHotkeys(window);
    if (taken == 0)
        return;
    // The introduction and one line of at most 64 characters a hotkey.
    wchar_t text[ARRAYSIZE(HOTKEYS_TAKEN) + HOTKEY_COUNT * 64];
    lstrcpyW(text, HOTKEYS_TAKEN);
    for (int i = 0; i < HOTKEY_COUNT; ++i) {
        if ((taken & (1u << i)) == 0)
            continue;
        wchar_t line[64] = L"";
        lstrcpynW(line, HOTKEY_NAMES[i], 32);
        lstrcatW(line, L": ");
        AppendHotkeyName(line, ARRAYSIZE(line) - 1, Settings.hotkeys[i]);
        lstrcatW(text, L"\n");
        lstrcatW(text, line);
    }
    MessageBoxW(window, text, APP_TITLE_W, MB_OK | MB_ICONWARNING);
}

void HotkeyCommand(HWND window, WPARAM id)
{
    // Posted, so that the conversion runs as if picked from the menu.
    for (WPARAM command : HOTKEY_COMMANDS) {
        if (command == id)
            PostMessageA(window, WM_COMMAND, id, 0);
    }
}
