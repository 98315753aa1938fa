// Test helper: a viewer that writes the command line it was started with,
// byte for byte, to the file named by the environment variable
// MOJIKA_RECORD_FILE.
#include <windows.h>

#include <cstring>

int main()
{
    char path[MAX_PATH];
    if (GetEnvironmentVariableA("MOJIKA_RECORD_FILE", path, sizeof path) == 0)
        return 2;
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const char *line = GetCommandLineA();
    DWORD written;
    WriteFile(file, line, static_cast<DWORD>(strlen(line)), &written, NULL);
    CloseHandle(file);
    return 0;
}
