// The one settings record of the process. Declared here, apart from the code
// that reads and writes MOJIKA.INI, because the conversion engine reads kin
// and kout too and must build without any platform header.
#pragma once

#include <cstdint>

enum { VIEWER_LINE_SIZE = 520 };  // the viewer line with its terminator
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
};

// Holds 'B', 'B', an empty viewer line and 0 until LoadSettings fills it;
// from then on kin and kout always hold one of their allowed values and
// quietNotifications 0 or 1.
extern SettingsRecord Settings;
