// What the soak probe and its hook DLL agree on. The platform's own count of
// a process's USER and GDI objects (GetGuiResources) is not implemented by
// Wine, so the probe hooks the program's thread and has the objects counted
// inside the program, where its handles can be asked about.
#pragma once

#include <cstdint>

// Registered message sent to the program's window; the hook answers it.
#define COUNT_MESSAGE_NAME "MOJIKA soak object count"
// Shared memory the hook writes its ObjectCounts to.
#define COUNT_ANSWER_NAME "MOJIKA soak object counts"

struct ObjectCounts {
    uint32_t answered;  // 1 once the hook has filled the rest
    // USER objects of the process: its windows (controls included), menus
    // and icons or cursors.
    uint32_t windows;
    uint32_t menus;
    uint32_t icons;
    // Live GDI objects in the process's handle table, stock objects
    // included; gdiKnown is 0 where the table can't be found.
    uint32_t gdi;
    uint32_t gdiKnown;
    // The same by the table's type byte (without its stock bit), so that a
    // growing count can be told apart: DCs, regions, bitmaps, fonts, brushes.
    uint32_t gdiByType[128];
};
