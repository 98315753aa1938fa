// The one settings record of the process. Declared here, apart from the code
// that reads and writes MOJIKA.INI, because the conversion engine reads kin
// and kout too and must build without any platform header.
#pragma once

#include <cstdint>

enum { VIEWER_LINE_SIZE = 520 };  // the viewer line with its terminator
// The conversions that can have a hotkey: the automatic one, JIS/EUC to
// Shift_JIS, Shift_JIS to JIS and Shift_JIS to EUC-JP.
enum { HOTKEY_COUNT = 4 };
// The viewer line of a first run: the clipboard viewer of Windows up to XP.
#define DEFAULT_VIEWER "CLIPBRD"

struct SettingsRecord {
    // Final byte of the kanji-in escape ESC $ kin: '@' or 'B'.
    uint8_t kin;
    // Final byte of the kanji-out escape ESC ( kout: 'B', 'H' or 'J'.
    uint8_t kout;
    // Command line of the clipboard viewer, at most 519 bytes; may be empty.
    char clipboardViewer[VIEWER_LINE_SIZE];
    // 1: a conversion's success shows as a balloon of the tray icon rather
    // than a box; 0, the default, keeps the box. Failures are always boxes.
    uint8_t quietNotifications;
    // The global hotkeys of the conversions, in the order of HotkeyCommand:
    // each as the hotkey control gives it, the virtual key in the low byte
    // and HOTKEYF_SHIFT, HOTKEYF_CONTROL, HOTKEYF_ALT (and HOTKEYF_EXT) in
    // the high one; 0 for none, the default.
    uint16_t hotkeys[HOTKEY_COUNT];
};

// Holds 'B', 'B', an empty viewer line, 0 and no hotkeys until LoadSettings
// fills it; from then on kin and kout always hold one of their allowed
// values, quietNotifications 0 or 1, and each hotkey 0 or a key with
// modifiers only from the four flags.
extern SettingsRecord Settings;
