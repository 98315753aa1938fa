// The one settings record of the process. Declared here, apart from the code
// that reads and writes MOJIKA.INI, because the conversion engine reads kin
// and kout too and must build without any platform header.
#pragma once

#include <cstdint>

enum { VIEWER_LINE_SIZE = 520 };  // the viewer line with its terminator

struct SettingsRecord {
    // Final byte of the kanji-in escape ESC $ kin: '@' or 'B'.
    uint8_t kin;
    // Final byte of the kanji-out escape ESC ( kout: 'B', 'H' or 'J'.
    uint8_t kout;
    // Command line of the clipboard viewer, at most 519 bytes; may be empty.
    char clipboardViewer[VIEWER_LINE_SIZE];
};

// Holds 'B', 'B' and an empty viewer line until LoadSettings fills it; from
// then on kin and kout always hold one of their allowed values.
extern SettingsRecord Settings;
