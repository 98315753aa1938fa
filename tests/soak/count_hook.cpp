// The probe's hook, loaded by the platform into the program's process when
// the probe hooks the program's thread. It answers only the probe's own
// registered message, by counting the objects the process holds, and passes
// every message on untouched.
#include "count_hook.h"

#include <windows.h>
#include <winternl.h>

#include <cstdint>

namespace {

// USER handles are an index into one table, shifted and offset, with a
// generation count in the high word; a handle whose high word is 0 stands
// for whatever object holds that index now. Every index is asked, so that
// nothing the program holds is missed, hidden windows and popup menus
// included.
const uintptr_t FIRST_USER_HANDLE = 0x0020;
const uintptr_t LAST_USER_HANDLE = 0xFFEF;

void CountUserObjects(ObjectCounts &counts)
{
    DWORD self = GetCurrentProcessId();
    for (uintptr_t value = FIRST_USER_HANDLE; value <= LAST_USER_HANDLE; value += 2) {
        HWND window = reinterpret_cast<HWND>(value);
        DWORD owner = 0;
        if (IsWindow(window) && GetWindowThreadProcessId(window, &owner) && owner == self) {
            counts.windows++;
            continue;
        }
        if (IsMenu(reinterpret_cast<HMENU>(value))) {
            counts.menus++;
            continue;
        }
        ICONINFO info;
        if (GetIconInfo(reinterpret_cast<HICON>(value), &info)) {
            // The bitmaps are copies made for the caller.
            if (info.hbmMask != NULL)
                DeleteObject(info.hbmMask);
            if (info.hbmColor != NULL)
                DeleteObject(info.hbmColor);
            counts.icons++;
        }
    }
}

// The GDI handle table the process environment block points to, 65536
// entries of 24 bytes on 64-bit Windows; an entry whose object pointer is 0
// is free. Counted after the icons, whose bitmap copies are gone by then.
struct GdiEntry {
    uint64_t object;
    uint32_t owner;
    uint8_t type;
    uint8_t flags;
    uint16_t generation;
    uint64_t user;
};

void CountGdiObjects(ObjectCounts &counts)
{
#ifdef _WIN64
    PROCESS_BASIC_INFORMATION basic = {};
    if (NtQueryInformationProcess(GetCurrentProcess(), ProcessBasicInformation, &basic, sizeof basic, NULL) != 0)
        return;
    const uint8_t *peb = reinterpret_cast<const uint8_t *>(basic.PebBaseAddress);
    const GdiEntry *table = *reinterpret_cast<const GdiEntry *const *>(peb + 0xF8);
    if (table == NULL)
        return;
    for (unsigned i = 0; i < 0x10000; ++i) {
        if (table[i].object == 0)
            continue;
        counts.gdi++;
        counts.gdiByType[table[i].type & 0x7F]++;
    }
    counts.gdiKnown = 1;
#else
    // 32-bit Wine keeps no such table where a process can see it.
    (void)counts;
#endif
}

void Answer()
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, COUNT_ANSWER_NAME);
    if (mapping == NULL)
        return;
    ObjectCounts *answer =
        static_cast<ObjectCounts *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ObjectCounts)));
    if (answer != NULL) {
        ObjectCounts counts = {};
        CountUserObjects(counts);
        CountGdiObjects(counts);
        counts.answered = 1;
        *answer = counts;
        UnmapViewOfFile(answer);
    }
    CloseHandle(mapping);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK CountHook(int code, WPARAM wParam, LPARAM lParam)
{
    static UINT query = RegisterWindowMessageA(COUNT_MESSAGE_NAME);
    if (code == HC_ACTION) {
        const CWPSTRUCT *call = reinterpret_cast<const CWPSTRUCT *>(lParam);
        if (call->message == query)
            Answer();
    }
    return CallNextHookEx(NULL, code, wParam, lParam);
}
