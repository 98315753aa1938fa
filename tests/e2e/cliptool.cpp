// The test script's second clipboard program: it puts the clipboard contents
// that a scenario starts from and reads back what the program left there,
// through the same ANSI calls any other Windows program would use.
//
//   cliptool set FILE [marker]  the file's bytes and a NUL as CF_TEXT alone;
//                               with "marker", beside it a private format
//                               that a conversion must remove
//   cliptool get FILE           CF_TEXT up to its first NUL into FILE; prints
//                               the block's size and what formats prints;
//                               exit 3 without CF_TEXT
//   cliptool set-unicode FILE   the file's UTF-16LE text and a NUL as
//                               CF_UNICODETEXT alone, as a Unicode program
//                               puts it
//   cliptool get-unicode FILE   CF_UNICODETEXT up to its first NUL into FILE
//                               as UTF-16LE, the text a Unicode program
//                               reads; prints the locale CF_LOCALE names;
//                               exit 3 without it
//   cliptool bitmap             a small bitmap alone on the clipboard
//   cliptool empty              an empty clipboard
//   cliptool formats            every format, the owner's class and, when a
//                               bitmap is there, its size and a digest
//   cliptool hold FILE          keeps the clipboard open until FILE exists
//                               (two minutes at most); prints "held" once open
//   cliptool hang FILE          owns the clipboard with CF_TEXT promised but
//                               not rendered and reads none of its messages
//                               until FILE exists (two minutes at most);
//                               prints "held" once it owns it; then puts the
//                               text and ends
//   cliptool slow MS FILE       the same promise, with its messages read, but
//                               MS milliseconds spent on rendering the text;
//                               ends once FILE exists
// The promised text is 漢字 in JIS: the conversion to Shift_JIS shows.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const char MARKER_FORMAT[] = "MOJIKA e2e marker";
const char MARKER_BYTES[] = "marker";
enum { BITMAP_SIDE = 16 };

// The clipboard's owner must be a window of this process, or SetClipboardData
// fails after EmptyClipboard; it stays hidden like the program's own.
HWND OwnerWindow()
{
    return CreateWindowExA(0, "STATIC", "cliptool", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

// Another program may have the clipboard open for a moment (the program
// under test, or Wine's bridge to the X clipboard copying what just changed);
// a bounded retry rides over that, and a clipboard that stays open fails.
bool OpenWithRetry(HWND owner)
{
    for (int attempt = 0; attempt < 1000; attempt++) {
        if (OpenClipboard(owner))
            return true;
        Sleep(10);
    }
    fprintf(stderr, "cliptool: the clipboard stays open in another program\n");
    return false;
}

HGLOBAL BlockOf(const void *bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!block)
        return nullptr;
    void *target = GlobalLock(block);
    memcpy(target, bytes, size);
    GlobalUnlock(block);
    return block;
}

bool ReadFileBytes(const char *path, std::vector<char> &bytes)
{
    FILE *file = fopen(path, "rb");
    if (!file)
        return false;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    fclose(file);
    return true;
}

// Under load Wine's clipboard has been seen to refuse a block once, right
// after another program read the clipboard; the put is tried again, a
// bounded number of times. 0, or 1 with the reason told.
int PutWithRetry(UINT format, const std::vector<char> &bytes, bool marker)
{
    HWND owner = OwnerWindow();
    DWORD error = 0;
    for (int attempt = 0; attempt < 50; attempt++) {
        if (attempt > 0)
            Sleep(20);
        if (!OpenWithRetry(owner))
            return 1;
        EmptyClipboard();
        HGLOBAL block = BlockOf(bytes.data(), bytes.size());
        bool ok = SetClipboardData(format, block) != nullptr;
        error = GetLastError();
        if (!ok)
            GlobalFree(block);
        if (ok && marker) {
            HGLOBAL mark = BlockOf(MARKER_BYTES, sizeof MARKER_BYTES);
            ok = SetClipboardData(RegisterClipboardFormatA(MARKER_FORMAT), mark) != nullptr;
            error = GetLastError();
            if (!ok)
                GlobalFree(mark);
        }
        CloseClipboard();
        if (ok)
            return 0;
    }
    fprintf(stderr, "cliptool: the clipboard refused format %u (error %lu)\n", format,
            static_cast<unsigned long>(error));
    return 1;
}

int SetText(const char *path, bool marker)
{
    std::vector<char> bytes;
    if (!ReadFileBytes(path, bytes)) {
        fprintf(stderr, "cliptool: cannot read %s\n", path);
        return 1;
    }
    bytes.push_back('\0');
    return PutWithRetry(CF_TEXT, bytes, marker);
}

int SetUnicode(const char *path)
{
    std::vector<char> bytes;
    if (!ReadFileBytes(path, bytes)) {
        fprintf(stderr, "cliptool: cannot read %s\n", path);
        return 1;
    }
    bytes.push_back('\0');
    bytes.push_back('\0');
    return PutWithRetry(CF_UNICODETEXT, bytes, false);
}

int GetUnicode(const char *path)
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    int status = 3;
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *text = block ? static_cast<const wchar_t *>(GlobalLock(block)) : nullptr;
    if (text) {
        size_t units = GlobalSize(block) / sizeof(wchar_t);
        size_t length = 0;
        while (length < units && text[length])
            length++;
        FILE *file = fopen(path, "wb");
        if (file && fwrite(text, sizeof(wchar_t), length, file) == length && fclose(file) == 0) {
            status = 0;
        } else {
            fprintf(stderr, "cliptool: cannot write %s\n", path);
            status = 1;
        }
        GlobalUnlock(block);
    }
    HANDLE locale = GetClipboardData(CF_LOCALE);
    const DWORD *lcid = locale ? static_cast<const DWORD *>(GlobalLock(locale)) : nullptr;
    if (lcid) {
        printf("locale %04lx\n", static_cast<unsigned long>(*lcid));
        GlobalUnlock(locale);
    }
    CloseClipboard();
    return status;
}

// A fixed pattern, so that the digest tells this bitmap from any other.
HBITMAP PatternBitmap()
{
    uint32_t pixels[BITMAP_SIDE * BITMAP_SIDE];
    for (unsigned i = 0; i < BITMAP_SIDE * BITMAP_SIDE; i++)
        pixels[i] = (i * 2654435761u) & 0x00FFFFFFu;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, BITMAP_SIDE, BITMAP_SIDE);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = BITMAP_SIDE;
    info.bmiHeader.biHeight = BITMAP_SIDE;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    SetDIBits(screen, bitmap, 0, BITMAP_SIDE, pixels, &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    return bitmap;
}

int SetBitmap()
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    EmptyClipboard();
    bool ok = SetClipboardData(CF_BITMAP, PatternBitmap()) != nullptr;
    CloseClipboard();
    return ok ? 0 : 1;
}

int Empty()
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    EmptyClipboard();
    CloseClipboard();
    return 0;
}

// FNV-1a over the bitmap's pixels read back as 32-bit DIB rows.
void PrintBitmap(HBITMAP bitmap)
{
    BITMAP header = {};
    GetObjectA(bitmap, sizeof header, &header);
    std::vector<uint32_t> pixels(static_cast<size_t>(header.bmWidth) * static_cast<size_t>(header.bmHeight));
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = header.bmWidth;
    info.bmiHeader.biHeight = header.bmHeight;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    GetDIBits(screen, bitmap, 0, static_cast<UINT>(header.bmHeight), pixels.data(), &info, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    uint32_t digest = 2166136261u;
    for (uint32_t pixel : pixels)
        for (int shift = 0; shift < 24; shift += 8) {
            digest ^= (pixel >> shift) & 0xFFu;
            digest *= 16777619u;
        }
    printf("bitmap %ldx%ld %08lx\n", static_cast<long>(header.bmWidth), static_cast<long>(header.bmHeight),
           static_cast<unsigned long>(digest));
}

const char PROMISED[] = "\x1B$B4A;z\x1B(B";
DWORD renderPauseMs;

LRESULT CALLBACK PromiserProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_RENDERFORMAT:
        Sleep(renderPauseMs);
        SetClipboardData(CF_TEXT, BlockOf(PROMISED, sizeof PROMISED));
        return 0;
    case WM_RENDERALLFORMATS:
        if (OpenClipboard(window)) {
            if (GetClipboardOwner() == window)
                SetClipboardData(CF_TEXT, BlockOf(PROMISED, sizeof PROMISED));
            CloseClipboard();
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window of this process owning the clipboard with CF_TEXT promised, to be
// rendered when a reader asks for it (delayed rendering, as large
// programs copy); null when it could not be made the owner.
HWND Promise()
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PromiserProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "cliptool promiser";
    RegisterClassA(&windowClass);
    HWND owner = CreateWindowExA(0, windowClass.lpszClassName, "cliptool", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 windowClass.hInstance, nullptr);
    if (!owner || !OpenWithRetry(owner))
        return nullptr;
    EmptyClipboard();
    SetClipboardData(CF_TEXT, nullptr);
    CloseClipboard();
    printf("held\n");
    fflush(stdout);
    return owner;
}

int Hang(const char *releaseFile)
{
    HWND owner = Promise();
    if (!owner)
        return 1;
    for (int waited = 0; waited < 120000 && GetFileAttributesA(releaseFile) == INVALID_FILE_ATTRIBUTES; waited += 10)
        Sleep(10);
    // Answering again, it keeps its promise before it goes.
    if (!OpenWithRetry(owner))
        return 1;
    bool ok = SetClipboardData(CF_TEXT, BlockOf(PROMISED, sizeof PROMISED)) != nullptr;
    CloseClipboard();
    return ok ? 0 : 1;
}

int Slow(DWORD pauseMs, const char *releaseFile)
{
    renderPauseMs = pauseMs;
    HWND owner = Promise();
    if (!owner)
        return 1;
    for (int waited = 0; waited < 120000 && GetFileAttributesA(releaseFile) == INVALID_FILE_ATTRIBUTES; waited += 10) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&message);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    DestroyWindow(owner);
    return 0;
}

// Needs the clipboard open.
void PrintFormats()
{
    printf("count %d\n", CountClipboardFormats());
    HWND clipboardOwner = GetClipboardOwner();
    char ownerClass[256] = "";
    if (clipboardOwner)
        GetClassNameA(clipboardOwner, ownerClass, sizeof ownerClass);
    printf("owner %s\n", ownerClass);
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        char name[256] = "";
        GetClipboardFormatNameA(format, name, sizeof name);
        printf("format %u %s\n", format, name);
    }
    HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
    if (bitmap)
        PrintBitmap(bitmap);
}

int Formats()
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    PrintFormats();
    CloseClipboard();
    return 0;
}

int GetText(const char *path)
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    HANDLE block = GetClipboardData(CF_TEXT);
    int status = 3;
    if (block) {
        const char *text = static_cast<const char *>(GlobalLock(block));
        SIZE_T size = text ? GlobalSize(block) : 0;
        size_t length = 0;
        while (length < size && text[length])
            length++;
        FILE *file = text ? fopen(path, "wb") : nullptr;
        if (file && fwrite(text, 1, length, file) == length && fclose(file) == 0) {
            printf("block %lu\n", static_cast<unsigned long>(size));
            status = 0;
        } else {
            fprintf(stderr, "cliptool: cannot write %s\n", path);
            status = 1;
        }
        GlobalUnlock(block);
    }
    PrintFormats();
    CloseClipboard();
    return status;
}

// The release is a file rather than the end of stdin: Wine can hand a pipe
// on to a helper process it starts meanwhile, and the end would never come.
int Hold(const char *releaseFile)
{
    HWND owner = OwnerWindow();
    if (!OpenWithRetry(owner))
        return 1;
    printf("held\n");
    fflush(stdout);
    for (int waited = 0; waited < 120000 && GetFileAttributesA(releaseFile) == INVALID_FILE_ATTRIBUTES; waited += 10)
        Sleep(10);
    CloseClipboard();
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc >= 3 && argc <= 4 && !strcmp(argv[1], "set"))
        return SetText(argv[2], argc == 4 && !strcmp(argv[3], "marker"));
    if (argc == 3 && !strcmp(argv[1], "get"))
        return GetText(argv[2]);
    if (argc == 3 && !strcmp(argv[1], "set-unicode"))
        return SetUnicode(argv[2]);
    if (argc == 3 && !strcmp(argv[1], "get-unicode"))
        return GetUnicode(argv[2]);
    if (argc == 2 && !strcmp(argv[1], "bitmap"))
        return SetBitmap();
    if (argc == 2 && !strcmp(argv[1], "empty"))
        return Empty();
    if (argc == 2 && !strcmp(argv[1], "formats"))
        return Formats();
    if (argc == 3 && !strcmp(argv[1], "hold"))
        return Hold(argv[2]);
    if (argc == 3 && !strcmp(argv[1], "hang"))
        return Hang(argv[2]);
    if (argc == 4 && !strcmp(argv[1], "slow"))
        return Slow(static_cast<DWORD>(strtoul(argv[2], nullptr, 10)), argv[3]);
    fprintf(stderr, "usage: cliptool set FILE [marker] | get FILE | set-unicode FILE | get-unicode FILE | bitmap | "
                    "empty | formats | hold FILE | hang FILE | slow MS FILE\n");
    return 2;
}
