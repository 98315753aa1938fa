// File names and messages between mojika-convert and the system.
//
// Inside the program a file name is a string of bytes as the command line
// gave it. On Windows that is UTF-8, made from the UTF-16 command line, and
// every call that takes a name takes it as UTF-16 again: so a name opens
// whatever the ANSI code page can spell (メモ.txt on a 1252 desktop). A
// message goes to a console as UTF-16, which shows every name; to a pipe or
// a file in the ANSI code page, as Windows programs write text there.
// Elsewhere names and messages are bytes passed through as they are.
#include "system_names.h"

#include <cstdarg>
#include <cstring>
#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <shellapi.h>  // after windows.h, which it needs
#endif

#ifdef _WIN32
namespace {

std::wstring Wide(const char *utf8, UINT codePage = CP_UTF8)
{
    int n = MultiByteToWideChar(codePage, 0, utf8, -1, nullptr, 0);
    std::wstring wide(n > 0 ? static_cast<size_t>(n) : 1, L'\0');
    if (n > 0)
        MultiByteToWideChar(codePage, 0, utf8, -1, &wide[0], n);
    wide.resize(wide.size() - 1);  // less the NUL the count holds
    return wide;
}

std::string Narrow(const wchar_t *wide, UINT codePage)
{
    int n = WideCharToMultiByte(codePage, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(n > 0 ? static_cast<size_t>(n) : 1, '\0');
    if (n > 0)
        WideCharToMultiByte(codePage, 0, wide, -1, &bytes[0], n, nullptr, nullptr);
    bytes.resize(bytes.size() - 1);
    return bytes;
}

}  // namespace

bool Utf8CommandLine(std::vector<std::string> &args)
{
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr)
        return false;
    args.clear();
    for (int i = 0; i < argc; ++i)
        args.push_back(Narrow(argv[i], CP_UTF8));
    LocalFree(argv);
    return true;
}

FILE *OpenInputFile(const char *path) { return _wfopen(Wide(path).c_str(), L"rb"); }

int OpenOutputFile(const char *path, bool exclusive)
{
    int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (exclusive ? _O_EXCL : 0);
    return _wopen(Wide(path).c_str(), flags, _S_IREAD | _S_IWRITE);
}

int StatPath(const char *path, struct _stat64 *st) { return _wstat64(Wide(path).c_str(), st); }

bool ReplaceFileByName(const char *from, const char *to)
{
    return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

int RemoveFileByName(const char *path) { return _wremove(Wide(path).c_str()); }

void WriteMessage(const char *format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::wstring wide = Wide(line);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(err, &mode)) {
        WriteConsoleW(err, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    // Text on a pipe ends its lines as the platform does.
    std::string bytes = Narrow(wide.c_str(), CP_ACP);
    std::fputs(bytes.c_str(), stderr);
}
#else
FILE *OpenInputFile(const char *path) { return std::fopen(path, "rb"); }

void WriteMessage(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}
#endif

void ReportError(const char *name, int error) { WriteMessage("mojika-convert: %s: %s\n", name, std::strerror(error)); }
