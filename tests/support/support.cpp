/*
 * Gives tests real clipboard contents, recorded message boxes, started processes and swapped
 * import addresses. The clipboard functions go through OpenTheClipboard, which retries while
 * another process holds the clipboard, and close it again before they return. Box answering is
 * driven by a thread timer, so it advances just when this thread dispatches messages, in a modal
 * loop or in PumpMessages. StartAnsweringBoxes resets the shared lists, AnswerBox fills them from
 * the timer, and the stop functions hand them back; Eventually pumps between its checks so that
 * the timer keeps running while a test waits.
 */
#include "support.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <cstring>

#include "shell.h"

namespace {

// The tests' own clipboard calls wait too: Wine's clipboard manager in
// explorer.exe opens the clipboard for a moment after every change.
bool OpenTheClipboard(HWND owner)
{
    // At most 200 tries 10 ms apart, so about two seconds before the failure is recorded. After
    // true the caller has to call CloseClipboard.
    for (int i = 0; i < 200; ++i) {
        if (OpenClipboard(owner))
            return true;
        Sleep(10);
    }
    ADD_FAILURE() << "the clipboard stayed busy";
    return false;
}

}  // namespace

std::string Cp932Of(const wchar_t *text)
{
    // A character that code page 932 lacks comes out as '?', which matches
    // no text the program shows.
    char bytes[4096] = "";
    // The length -1 makes the call convert the terminator too, so bytes can be returned as a C
    // string.
    WideCharToMultiByte(932, 0, text, -1, bytes, sizeof bytes, NULL, NULL);
    return bytes;
}

std::wstring FromCp932(const std::string &bytes)
{
    // Code page 932 gives no more UTF-16 units than it has bytes, and the spare one keeps the
    // buffer non-empty for empty input. The two bytes 82 A0 get room for three units, one is
    // written, and resize cuts the text to length 1.
    std::wstring text(bytes.size() + 1, L'\0');
    int length = MultiByteToWideChar(932, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                     static_cast<int>(text.size()));
    text.resize(static_cast<size_t>(length));
    return text;
}

HGLOBAL GlobalBlock(const std::string &bytes)
{
    // A freed block full of 'x' first, so that the heap is likely to hand the
    // same memory back: a reader that runs past the block's end then picks up
    // x's instead of the zeros of fresh memory.
    HGLOBAL garbage = GlobalAlloc(GMEM_MOVEABLE, 4096);
    if (garbage != NULL) {
        memset(GlobalLock(garbage), 'x', 4096);
        GlobalUnlock(garbage);
        GlobalFree(garbage);
    }
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    if (block == NULL)
        return NULL;
    memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    return block;
}

namespace {

// ---- Message boxes

int boxAnswer;
// SetTimer picks this id, because the timer belongs to no window; KillTimer needs it back.
UINT_PTR boxTimer;
std::vector<SeenBox> seenBoxes;
// A box stays visible until its posted command is handled, so later timer ticks can meet it again;
// this list keeps them from recording it twice.
std::vector<HWND> answeredBoxes;

// The LPARAM carries the address of the caller's HICON. FALSE ends the enumeration at the first
// icon control; without one the caller's NULL stays.
BOOL CALLBACK FindIcon(HWND child, LPARAM found)
{
    char className[16];
    GetClassNameA(child, className, sizeof className);
    LONG style = GetWindowLongA(child, GWL_STYLE);
    if (lstrcmpiA(className, "Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HICON *>(found) = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
        return FALSE;
    }
    return TRUE;
}

// Compares handles, not pictures: LoadIconA with a NULL instance returns the shared system icon,
// the same handle each time.
UINT IconOf(HWND box)
{
    HICON icon = NULL;
    EnumChildWindows(box, FindIcon, reinterpret_cast<LPARAM>(&icon));
    if (icon == NULL)
        return 0;
    if (icon == LoadIconA(NULL, IDI_ERROR))
        return MB_ICONERROR;
    if (icon == LoadIconA(NULL, IDI_INFORMATION))
        return MB_ICONINFORMATION;
    if (icon == LoadIconA(NULL, IDI_QUESTION))
        return MB_ICONQUESTION;
    if (icon == LoadIconA(NULL, IDI_WARNING))
        return MB_ICONWARNING;
    // An icon that is none of the four, kept distinct from 0, which means no icon at all.
    return ~0u;
}

// Read as UTF-16, as it is shown, whatever this system's code page.
std::string TextOf(HWND window)
{
    // Stays empty for a NULL window, as when a dialog has no control 0xFFFF. Text past 1023
    // characters is cut.
    wchar_t text[1024] = L"";
    if (window != NULL)
        GetWindowTextW(window, text, 1024);
    return Cp932Of(text);
}

BOOL CALLBACK AnswerBox(HWND window, LPARAM)
{
    char className[16];
    GetClassNameA(window, className, sizeof className);
    // A box not yet visible is passed over without being marked, so a later tick can still pick it
    // up.
    if (strcmp(className, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    for (HWND answered : answeredBoxes)
        if (answered == window)
            return TRUE;
    answeredBoxes.push_back(window);
    SeenBox box;
    box.text = TextOf(GetDlgItem(window, 0xFFFF));
    box.caption = TextOf(window);
    box.icon = IconOf(window);
    // Cancel is not looked at, so a box with Yes, No and Cancel counts as well.
    box.yesNo =
        GetDlgItem(window, IDYES) != NULL && GetDlgItem(window, IDNO) != NULL && GetDlgItem(window, IDOK) == NULL;
    box.owner = GetWindow(window, GW_OWNER);
    seenBoxes.push_back(box);
    // Posted, not sent, so the callback finishes before the box's own loop handles the command and
    // closes it.
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(boxAnswer, BN_CLICKED), 0);
    return TRUE;
}

void CALLBACK WatchBoxes(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), AnswerBox, 0); }

}  // namespace

void PutClipboardBytes(HWND owner, UINT format, const std::string &bytes)
{
    if (!OpenTheClipboard(owner))
        return;
    // This also makes the window that opened the clipboard its owner, which SetClipboardData
    // depends on.
    EmptyClipboard();
    // Once this succeeds the system owns the block, so it is not freed here.
    EXPECT_NE(SetClipboardData(format, GlobalBlock(bytes)), nullptr);
    CloseClipboard();
}

void PutClipboardText(HWND owner, const std::string &text)
{
    // The extra byte is the string's own terminator: "ab" becomes a block of three bytes.
    PutClipboardBytes(owner, CF_TEXT, std::string(text.c_str(), text.size() + 1));
}

// Registering the same name again returns the same id, so nothing has to be stored between calls.
UINT PrivateFormat() { return RegisterClipboardFormatA("MOJIKA test private format"); }

void PutClipboardRichText(HWND owner, const std::string &text)
{
    PutClipboardRichBytes(owner, std::string(text.c_str(), text.size() + 1));
}

void PutClipboardRichBytes(HWND owner, const std::string &block)
{
    if (!OpenTheClipboard(owner))
        return;
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(CF_TEXT, GlobalBlock(block)), nullptr);
    EXPECT_NE(SetClipboardData(CF_BITMAP, CreateBitmap(8, 8, 1, 1, NULL)), nullptr);
    EXPECT_NE(SetClipboardData(PrivateFormat(), GlobalBlock("private")), nullptr);
    CloseClipboard();
}

void PutClipboardBitmap(HWND owner)
{
    if (!OpenTheClipboard(owner))
        return;
    EmptyClipboard();
    EXPECT_NE(SetClipboardData(CF_BITMAP, CreateBitmap(8, 8, 1, 1, NULL)), nullptr);
    CloseClipboard();
}

void EmptyTheClipboard(HWND owner)
{
    if (!OpenTheClipboard(owner))
        return;
    EmptyClipboard();
    CloseClipboard();
}

bool ClipboardText(std::string &text)
{
    text.clear();
    if (!OpenTheClipboard(NULL))
        return false;
    bool found = false;
    // The handle still belongs to the clipboard: its bytes are copied before CloseClipboard, and
    // it is not freed.
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *bytes = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (bytes != NULL) {
        size_t size = GlobalSize(block);
        const void *nul = memchr(bytes, 0, size);
        // Without a NUL the whole block is taken, and GlobalSize may report more than was asked
        // for when it was allocated.
        text.assign(bytes, nul != NULL ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : size);
        GlobalUnlock(block);
        // An empty text still counts as found, so true can come with an empty string.
        found = true;
    }
    CloseClipboard();
    return found;
}

std::vector<UINT> ClipboardFormats()
{
    std::vector<UINT> formats;
    if (!OpenTheClipboard(NULL))
        return formats;
    // Starts from 0 and feeds each format back in until 0 comes out. Formats the system can
    // convert to are listed too, such as CF_UNICODETEXT beside CF_TEXT.
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format))
        formats.push_back(format);
    CloseClipboard();
    return formats;
}

void StartAnsweringBoxes(int answer)
{
    boxAnswer = answer;
    seenBoxes.clear();
    answeredBoxes.clear();
    // Stop before starting again: boxTimer holds a single id, and a second start would lose the
    // first.
    boxTimer = SetTimer(NULL, 0, 20, WatchBoxes);
}

std::vector<SeenBox> StopAnsweringBoxes()
{
    KillTimer(NULL, boxTimer);
    boxTimer = 0;
    return seenBoxes;
}

std::vector<SeenBox> StopAnsweringBoxesAfter(size_t count)
{
    // The result is ignored, so after a timeout the list may be shorter than count; the caller has
    // to check its size.
    Eventually([count] { return seenBoxes.size() >= count; });
    return StopAnsweringBoxes();
}

std::string WindowsPath(const char *buildPath)
{
    // "/build/a.exe" becomes "Z:\build\a.exe"; a path without a leading slash is returned
    // unchanged.
    std::string path = buildPath;
    if (!path.empty() && path[0] == '/') {
        path = "Z:" + path;
        for (char &c : path)
            if (c == '/')
                c = '\\';
    }
    return path;
}

bool StartProcess(const std::string &commandLine, PROCESS_INFORMATION &process, DWORD *error)
{
    // CreateProcessA takes a writable command line, hence the copy.
    std::string line = commandLine;
    for (int attempt = 0;; ++attempt) {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        process = {};
        BOOL started = CreateProcessA(NULL, &line[0], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
        // Read at once, before another call can change the last error.
        DWORD code = started ? 0 : GetLastError();
        if (error != nullptr)
            *error = code;
        // Attempts run from 0 to 4: five tries with four pauses of 200 ms. Any other error ends
        // the loop at once. On success the caller has both handles in process to close.
        if (started || code != ERROR_INTERNAL_ERROR || attempt == 4)
            return started != FALSE;
        Sleep(200);
    }
}

std::string ScratchFolder()
{
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    // The process id keeps test programs running at the same time apart. A repeated call finds the
    // folder already there, so CreateDirectoryA's result is not looked at.
    std::string folder = std::string(temp) + "mojika-shell-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), NULL);
    return folder + "\\";
}

std::string ReadFileBytes(const std::string &path)
{
    // Sharing for writing lets the file be read while another process still has it open to write.
    HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return "(no file)";
    std::string bytes;
    char buffer[4096];
    DWORD got;
    while (ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

void PumpMessages(DWORD ms)
{
    DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        // Sleeps until a message arrives or 10 ms pass, so the loop neither spins nor overruns ms
        // by much.
        MsgWaitForMultipleObjects(0, NULL, FALSE, 10, QS_ALLINPUT);
    } while (GetTickCount() - start < ms);
}

bool Eventually(const std::function<bool()> &condition, DWORD ms)
{
    DWORD start = GetTickCount();
    while (!condition()) {
        // Asks once more at the deadline, since the condition may have come true during the last
        // pump. It is called repeatedly, so it must bear that.
        if (GetTickCount() - start >= ms)
            return condition();
        PumpMessages(10);
    }
    return true;
}

void *ReplaceImport(const char *dll, const char *function, void *replacement)
{
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA(NULL));
    const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
    const IMAGE_NT_HEADERS *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return NULL;
    void *previous = NULL;
    for (const IMAGE_IMPORT_DESCRIPTOR *entry =
             reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char *>(base + entry->Name), dll) != 0)
            continue;
        // The loader overwrites FirstThunk with addresses, while OriginalFirstThunk keeps the
        // names; the two arrays run in parallel, so names and slots advance together.
        DWORD namesAt = entry->OriginalFirstThunk != 0 ? entry->OriginalFirstThunk : entry->FirstThunk;
        const IMAGE_THUNK_DATA *names = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + namesAt);
        IMAGE_THUNK_DATA *slots = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            // An import by ordinal has no name to compare.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME *byName =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<const char *>(byName->Name), function) != 0)
                continue;
            DWORD protection;
            // The import table may lie in read-only memory, so the slot is made writable for the
            // change and then gets its old protection back.
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &protection);
            // The search goes on after a match, but the first address found is the one returned;
            // passing it back as replacement undoes the change.
            if (previous == NULL)
                previous = reinterpret_cast<void *>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(replacement);
            VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, protection, &protection);
        }
    }
    return previous;
}

HWND ProgramWindow(const PROCESS_INFORMATION &process)
{
    for (int i = 0; i < 300; ++i) {
        HWND window = FindWindowA(APP_TITLE, NULL);
        DWORD owner = 0;
        // Another process may have a window of the same class, so the process id has to match too.
        if (window != NULL && GetWindowThreadProcessId(window, &owner) && owner == process.dwProcessId)
            return window;
        // Serves as the 100 ms pause between looks, 300 of them at most, and ends the search early
        // when the process exits.
        if (WaitForSingleObject(process.hProcess, 100) != WAIT_TIMEOUT)
            break;
    }
    return NULL;
}

bool IconShown(HWND window)
{
    NOTIFYICONDATAA data = {};
    // uFlags stays 0, so no field is marked for change; the window and the id alone name the icon.
    data.cbSize = NOTIFYICONDATAA_V1_SIZE;
    data.hWnd = window;
    data.uID = TRAY_ICON_ID;
    return Shell_NotifyIconA(NIM_MODIFY, &data) != FALSE;
}

std::string WindowsSettingsFile()
{
    char windows[MAX_PATH];
    GetWindowsDirectoryA(windows, sizeof windows);
    return std::string(windows) + "\\MOJIKA.INI";
}

std::string PerUserSettingsFolder()
{
    char appData[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, SHGFP_TYPE_CURRENT, appData), S_OK);
    return std::string(appData) + "\\MOJIKA";
}
