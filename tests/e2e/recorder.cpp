// Stands in for a clipboard viewer: records the command line it was started
// with, byte for byte, into recorded.txt beside itself, and ends. Written to
// a temporary name first, so the script never reads half a line.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length && path[length - 1] != '\\')
        length--;
    path[length] = '\0';
    char partial[MAX_PATH + 32];
    char final[MAX_PATH + 32];
    lstrcpyA(partial, path);
    lstrcatA(partial, "recorded.tmp");
    lstrcpyA(final, path);
    lstrcatA(final, "recorded.txt");

    const char *line = GetCommandLineA();
    HANDLE file = CreateFileA(partial, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, nullptr);
    CloseHandle(file);
    return MoveFileExA(partial, final, MOVEFILE_REPLACE_EXISTING) ? 0 : 1;
}
