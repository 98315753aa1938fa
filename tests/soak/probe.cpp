// The soak's helper: measures the running mojika.exe from outside and
// drives it with commands posted to its window, as another program of the
// desktop would, closing every message box as it comes.
//
//   probe counts          one JSON line: the program's USER and GDI objects
//                         and its memory
//   probe drive N HOLD    N commands in a fixed round of conversions, the
//                         automatic command, clear, About, Settings and the
//                         viewer; every HOLD-th while this program holds the
//                         clipboard open. Ends with a JSON line; exit 1 at
//                         the first result that is not as expected
//   probe big MB          one conversion of an MB-megabyte clipboard text
//                         there and back; JSON line; exit 1 when it goes wrong
//
// The message texts are read as UTF-16, so that the soak runs the same on
// the Japanese desktop and on any other; the clipboard's texts are bytes
// (this file is compiled with -fexec-charset=CP932).
#include "count_hook.h"

#include <windows.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "resource.h"
#include "shell.h"

namespace {

const wchar_t DONE_TO_JIS[] = L"SJIS から JIS へ変換しました";
const wchar_t DONE_TO_EUC[] = L"SJIS から EUC へ変換しました";
const wchar_t DONE_TO_SJIS[] = L"JIS/EUC から SJIS へ変換しました";
const wchar_t READ_FAILED[] = L"クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう";
const wchar_t CONVERT_FAILED[] = L"変換に失敗しました\n多分メモリ不足でしょう";
const wchar_t CLIPBOARD_IN_USE[] =
    L"クリップボードはほかのプログラムが使用中です\nしばらくしてからもう一度実行してください";
const wchar_t ASK_CLEAR[] = L"クリップボードをクリアします。\nよろしいですか？";
const wchar_t ABOUT_START[] = L"JIS/SJIS/EUCコード変換ユーティリティ";
const wchar_t DIALOG_TITLE[] = L"MOJIKA 環境設定";

// Re: 会議の件 CR LF 明日 ﾃｽﾄ and what the program makes of it, written
// out by hand. Back from JIS or EUC-JP the half-width ﾃｽﾄ is the full-width
// テスト, which then stays as it is.
const char OVERVIEW_SJIS[] = "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\xC3\xBD\xC4";
const char OVERVIEW_JIS[] =
    "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x24\x4E\x37\x6F\x1B\x28\x42\x0D\x0A"
    "\x1B\x24\x42\x4C\x40\x46\x7C\x1B\x28\x42\x20\x1B\x24\x42\x25\x46\x25\x39\x25\x48\x1B\x28\x42";
const char OVERVIEW_EUC[] =
    "\x52\x65\x3A\x20\xB2\xF1\xB5\xC4\xA4\xCE\xB7\xEF\x0D\x0A\xCC\xC0\xC6\xFC\x20\xA5\xC6\xA5\xB9\xA5\xC8";
const char OVERVIEW_FULL_WIDTH[] =
    "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A\x96\xBE\x93\xFA\x20\x83\x65\x83\x58\x83\x67";

// --- The program --------------------------------------------------------------

HWND program;
DWORD programThread;
DWORD programId;

bool FindProgram()
{
    program = FindWindowA(APP_TITLE, NULL);
    if (program == NULL) {
        fprintf(stderr, "probe: no window of class %s\n", APP_TITLE);
        return false;
    }
    programThread = GetWindowThreadProcessId(program, &programId);
    return true;
}

bool Alive() { return IsWindow(program) != FALSE; }

// --- Clipboard ------------------------------------------------------------------

HWND owner;

// After every PutText this program owns the clipboard, and the program asks
// the clipboard's owner for an answer before it opens the clipboard: every
// wait here reads this program's messages, as any program's window does.
void Pause(DWORD ms)
{
    MSG message;
    while (PeekMessageA(&message, NULL, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
    MsgWaitForMultipleObjects(0, NULL, FALSE, ms, QS_ALLINPUT);
}

// Wine's bridge to the X clipboard opens the clipboard for a moment after
// each change; a bounded retry rides over that.
bool OpenPatiently()
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (OpenClipboard(owner))
            return true;
        Sleep(10);
    }
    return false;
}

bool PutText(const std::string &text)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (block == NULL)
        return false;
    char *place = static_cast<char *>(GlobalLock(block));
    memcpy(place, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    if (!OpenPatiently()) {
        GlobalFree(block);
        return false;
    }
    EmptyClipboard();
    bool taken = SetClipboardData(CF_TEXT, block) != NULL;
    CloseClipboard();
    if (!taken)
        GlobalFree(block);
    return taken;
}

// The CF_TEXT up to its first NUL; false when there is none.
bool GetText(std::string &text)
{
    text.clear();
    if (!OpenPatiently())
        return false;
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *bytes = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (bytes != NULL) {
        SIZE_T size = GlobalSize(block);
        const void *nul = memchr(bytes, 0, size);
        text.assign(bytes, nul != NULL ? static_cast<size_t>(static_cast<const char *>(nul) - bytes) : size);
        GlobalUnlock(block);
    }
    CloseClipboard();
    return bytes != NULL;
}

// --- Boxes --------------------------------------------------------------------

struct Search {
    const wchar_t *title;  // NULL: any
    HWND found;
};

BOOL CALLBACK FindShownDialog(HWND window, LPARAM context)
{
    Search *search = reinterpret_cast<Search *>(context);
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window))
        return TRUE;
    if (search->title != NULL) {
        wchar_t title[128] = L"";
        GetWindowTextW(window, title, 128);
        if (wcscmp(title, search->title) != 0)
            return TRUE;
    }
    search->found = window;
    return FALSE;
}

std::wstring BoxText(HWND box)
{
    HWND control = GetDlgItem(box, 0xFFFF);
    wchar_t text[1024] = L"";
    if (control != NULL)
        SendMessageTimeoutW(control, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000, NULL);
    text[1023] = L'\0';
    return text;
}

// A message box is visible from its creation on, before its controls are
// made and its text is set; it is ready once its text is there. The
// settings dialog is ready once its Cancel button is.
bool Ready(HWND dialog, const wchar_t *title)
{
    return title == NULL ? !BoxText(dialog).empty() : GetDlgItem(dialog, IDCANCEL) != NULL;
}

// The dialog the program shows, once it is ready.
HWND WaitForDialog(DWORD timeoutMs, const wchar_t *title = NULL)
{
    DWORD start = GetTickCount();
    for (;;) {
        Search search = {title, NULL};
        EnumThreadWindows(programThread, FindShownDialog, reinterpret_cast<LPARAM>(&search));
        if (search.found != NULL && Ready(search.found, title))
            return search.found;
        if (GetTickCount() - start > timeoutMs || !Alive())
            return NULL;
        Pause(2);
    }
}

// Closes the box with that button and returns once the program has done
// what follows the box: a message sent to its window is taken only when its
// thread is back in a message loop.
bool Answer(HWND box, int button)
{
    PostMessageA(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
    DWORD start = GetTickCount();
    while (IsWindow(box) && IsWindowVisible(box)) {
        if (GetTickCount() - start > 10000)
            return false;
        Pause(2);
    }
    DWORD_PTR ignored;
    return SendMessageTimeoutA(program, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored) != 0;
}

// --- Measuring ----------------------------------------------------------------

bool Count(ObjectCounts &counts)
{
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, NULL, PAGE_READWRITE, 0, sizeof(ObjectCounts), COUNT_ANSWER_NAME);
    if (mapping == NULL)
        return false;
    ObjectCounts *answer =
        static_cast<ObjectCounts *>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ObjectCounts)));
    if (answer == NULL) {
        CloseHandle(mapping);
        return false;
    }
    memset(answer, 0, sizeof *answer);
    char path[MAX_PATH];
    GetModuleFileNameA(NULL, path, sizeof path);
    char *slash = strrchr(path, '\\');
    if (slash != NULL)
        lstrcpyA(slash + 1, "count_hook.dll");
    HMODULE dll = LoadLibraryA(path);
    FARPROC entry = dll != NULL ? GetProcAddress(dll, "CountHook") : NULL;
    HOOKPROC hook = reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(entry));
    HHOOK installed = hook != NULL ? SetWindowsHookExA(WH_CALLWNDPROC, hook, dll, programThread) : NULL;
    if (installed != NULL) {
        UINT query = RegisterWindowMessageA(COUNT_MESSAGE_NAME);
        SendMessageTimeoutA(program, query, 0, 0, SMTO_ABORTIFHUNG, 60000, NULL);
        UnhookWindowsHookEx(installed);
    }
    counts = *answer;
    UnmapViewOfFile(answer);
    CloseHandle(mapping);
    return counts.answered == 1;
}

int Counts()
{
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, programId);
    if (process == NULL) {
        fprintf(stderr, "probe: cannot open process %lu\n", programId);
        return 1;
    }
    SetLastError(0);
    DWORD guiUser = GetGuiResources(process, GR_USEROBJECTS);
    DWORD guiGdi = GetGuiResources(process, GR_GDIOBJECTS);
    DWORD guiError = GetLastError();
    PROCESS_MEMORY_COUNTERS_EX memory = {};
    memory.cb = sizeof memory;
    BOOL haveMemory =
        GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS *>(&memory), sizeof memory);
    CloseHandle(process);
    ObjectCounts counts = {};
    bool counted = Count(counts);
    // Where the platform keeps the count itself, it is the one reported.
    bool fromPlatform = guiUser != 0 || guiGdi != 0;
    unsigned user = fromPlatform ? guiUser : counts.windows + counts.menus + counts.icons;
    std::string gdi = fromPlatform ? std::to_string(guiGdi) : counts.gdiKnown ? std::to_string(counts.gdi) : "null";
    std::string byType;
    for (unsigned type = 0; type < 128; ++type) {
        if (counts.gdiByType[type] == 0)
            continue;
        char entry[32];
        snprintf(entry, sizeof entry, "%s\"%u\":%u", byType.empty() ? "" : ",", type, counts.gdiByType[type]);
        byType += entry;
    }
    printf("{\"pid\":%lu,\"guiResources\":{\"user\":%lu,\"gdi\":%lu,\"error\":%lu},\"source\":\"%s\","
           "\"counted\":%s,\"windows\":%u,\"menus\":%u,\"icons\":%u,\"user\":%u,\"gdi\":%s,"
           "\"gdiByType\":{%s},\"memory\":%s,\"workingSet\":%llu,\"pagefile\":%llu,\"private\":%llu,"
           "\"peakWorkingSet\":%llu}\n",
           programId, guiUser, guiGdi, guiError, fromPlatform ? "GetGuiResources" : "counted in the program",
           counted ? "true" : "false", counts.windows, counts.menus, counts.icons, user, gdi.c_str(), byType.c_str(),
           haveMemory ? "true" : "false", static_cast<unsigned long long>(memory.WorkingSetSize),
           static_cast<unsigned long long>(memory.PagefileUsage), static_cast<unsigned long long>(memory.PrivateUsage),
           static_cast<unsigned long long>(memory.PeakWorkingSetSize));
    return (counted || fromPlatform) && haveMemory ? 0 : 1;
}

// --- Driving --------------------------------------------------------------------

std::string Shown(const std::string &bytes)
{
    std::string out;
    char hex[4];
    for (size_t i = 0; i < bytes.size() && i < 48; ++i) {
        snprintf(hex, sizeof hex, "%02X ", static_cast<uint8_t>(bytes[i]));
        out += hex;
    }
    if (bytes.size() > 48)
        out += "...";
    return "[" + std::to_string(bytes.size()) + " bytes] " + out;
}

// A box's text as its UTF-16 code units.
std::string Shown(const std::wstring &text)
{
    std::string out;
    char hex[8];
    for (size_t i = 0; i < text.size() && i < 48; ++i) {
        snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(text[i]));
        out += hex;
    }
    return "[" + std::to_string(text.size()) + " units] " + out;
}

// A long text of the class that comes back byte for byte from JIS and from
// EUC-JP: lines of double-byte characters between ASCII words, no
// half-width katakana.
std::string LongText(size_t size)
{
    std::string text;
    uint8_t lead = 0x89;
    uint8_t trail = 0x40;
    while (text.size() < size) {
        text += "line ";
        text += std::to_string(text.size());
        text += ": ";
        for (int i = 0; i < 24; ++i) {
            text += static_cast<char>(lead);
            text += static_cast<char>(trail);
            trail = trail == 0x7E ? 0x80 : trail == 0xFC ? 0x40 : static_cast<uint8_t>(trail + 1);
            if (trail == 0x40)
                lead = lead == 0x9F ? 0xE0 : lead == 0xEA ? 0x89 : static_cast<uint8_t>(lead + 1);
            if (i == 11)
                text += " ascii ";
        }
        text += "\r\n";
    }
    return text;
}

enum Check {
    CLIP_IS,     // the clipboard holds `expected`
    CLIP_7BIT,   // a JIS text of the long original: 7-bit with escapes
    CLIP_EUC,    // an EUC-JP text of the long original: no byte from 0x80 to 0xA0
    CLIP_EMPTY,  // no text at all
    CLIP_KEPT,   // what was there before the command
};

struct Step {
    const char *name;
    WPARAM command;
    const wchar_t *message;  // the box's text; NULL for the Settings dialog
    int answer;
    Check check;
    int expected;  // 0: the original text; 1: its full-width form; 2: JIS; 3: EUC-JP
};

// One round. It starts with the original text on the clipboard and ends
// with the clipboard cleared, so that it can be repeated without end.
const Step ROUND[] = {
    {"to JIS", IDM_SJIS_TO_JIS, DONE_TO_JIS, IDOK, CLIP_IS, 2},
    {"auto, back to Shift_JIS", IDM_AUTO, DONE_TO_SJIS, IDOK, CLIP_IS, 1},
    {"to EUC-JP", IDM_SJIS_TO_EUC, DONE_TO_EUC, IDOK, CLIP_IS, 3},
    {"back to Shift_JIS", IDM_JISEUC_TO_SJIS, DONE_TO_SJIS, IDOK, CLIP_IS, 1},
    {"About", IDM_ABOUT, ABOUT_START, IDOK, CLIP_KEPT, 0},
    {"auto, to JIS", IDM_AUTO, DONE_TO_JIS, IDOK, CLIP_IS, 2},
    {"Settings, cancelled", IDM_SETTINGS, NULL, IDCANCEL, CLIP_KEPT, 0},
    {"back from JIS", IDM_JISEUC_TO_SJIS, DONE_TO_SJIS, IDOK, CLIP_IS, 1},
    {"clear, answered No", IDM_CLEAR, ASK_CLEAR, IDNO, CLIP_KEPT, 0},
    // CLIPBRD is not there, so the program's own viewer opens; it is closed
    // as the user closes it, by the window's close.
    {"viewer CLIPBRD: the program's own", IDM_SHOW_VIEWER, NULL, IDOK, CLIP_KEPT, 0},
    {"clear, answered Yes", IDM_CLEAR, ASK_CLEAR, IDYES, CLIP_EMPTY, 0},
    {"to JIS with no text", IDM_SJIS_TO_JIS, READ_FAILED, IDOK, CLIP_EMPTY, 0},
};
const int ROUND_LENGTH = sizeof ROUND / sizeof ROUND[0];

struct Texts {
    std::string original;
    std::string fullWidth;
    std::string jis;
    std::string euc;
};

bool Fail(long index, const char *name, const std::string &what)
{
    printf("{\"ok\":false,\"command\":%ld,\"step\":\"%s\",\"failure\":\"%s\"}\n", index, name, what.c_str());
    fprintf(stderr, "probe: command %ld (%s): %s\n", index, name, what.c_str());
    return false;
}

bool CheckClipboard(long index, const Step &step, const Texts &texts, const std::string &before)
{
    std::string now;
    bool hasText = GetText(now);
    const std::string *wanted[] = {&texts.original, &texts.fullWidth, &texts.jis, &texts.euc};
    switch (step.check) {
    case CLIP_EMPTY:
        if (hasText)
            return Fail(index, step.name, "text on the clipboard: " + Shown(now));
        return true;
    case CLIP_KEPT:
        if (now != before)
            return Fail(index, step.name, "clipboard changed from " + Shown(before) + " to " + Shown(now));
        return true;
    case CLIP_IS:
        if (!wanted[step.expected]->empty()) {
            if (now != *wanted[step.expected])
                return Fail(index, step.name, "clipboard " + Shown(now) + ", wanted " + Shown(*wanted[step.expected]));
            return true;
        }
        break;
    default: break;
    }
    // The long text: its JIS and EUC-JP forms are judged by their shape,
    // and by coming back as the original at the next step.
    bool jis = step.expected == 2;
    if (now.empty() || now == texts.original)
        return Fail(index, step.name, "clipboard not converted: " + Shown(now));
    for (char c : now) {
        uint8_t byte = static_cast<uint8_t>(c);
        if (jis && byte >= 0x80)
            return Fail(index, step.name, "a byte from 0x80 up in the JIS text");
        if (!jis && byte >= 0x80 && byte < 0xA1)
            return Fail(index, step.name, "a Shift_JIS lead byte in the EUC-JP text");
    }
    return true;
}

// The program's own viewer, opened by the command and closed again; true
// once it has gone and the program is back in its message loop.
bool OpenAndCloseViewer()
{
    PostMessageA(program, WM_COMMAND, IDM_SHOW_VIEWER, 0);
    DWORD start = GetTickCount();
    HWND viewer = NULL;
    while (viewer == NULL) {
        HWND found = FindWindowW(VIEWER_CLASS, NULL);
        if (found != NULL && IsWindowVisible(found) && GetWindowThreadProcessId(found, NULL) == programThread)
            viewer = found;
        else if (GetTickCount() - start > 30000 || !Alive())
            return false;
        else
            Pause(2);
    }
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    while (IsWindow(viewer)) {
        if (GetTickCount() - start > 30000)
            return false;
        Pause(2);
    }
    DWORD_PTR ignored;
    return SendMessageTimeoutA(program, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &ignored) != 0;
}

// Runs one step; with `hold` this program keeps the clipboard open
// throughout, so the program's read meets a clipboard it cannot open.
bool RunStep(long index, const Step &step, const Texts &texts, bool hold, long &held)
{
    std::string before;
    bool hasText = GetText(before);
    bool conversion = step.command == IDM_SJIS_TO_JIS || step.command == IDM_SJIS_TO_EUC ||
                      step.command == IDM_JISEUC_TO_SJIS || step.command == IDM_AUTO;
    // The text the program left is put back as this program's own. Wine 8
    // keeps about a kilobyte for every read a program makes of clipboard
    // data it owns itself (a loop of a dozen lines shows it, without this
    // program), which would hide the program's own memory in the platform's.
    if (conversion && hasText && !PutText(before))
        return Fail(index, step.name, "cannot set the clipboard");
    hold = hold && conversion;
    if (step.command == IDM_SHOW_VIEWER) {
        if (!OpenAndCloseViewer())
            return Fail(index, step.name, Alive() ? "the viewer did not open and close" : "the program has ended");
        return CheckClipboard(index, step, texts, before);
    }
    if (hold && !OpenPatiently())
        return Fail(index, step.name, "cannot hold the clipboard open");
    PostMessageA(program, WM_COMMAND, step.command, 0);
    // Held, a command is told the clipboard is busy, and changes nothing.
    const wchar_t *message = hold ? CLIPBOARD_IN_USE : step.message;
    HWND box = step.message != NULL || hold ? WaitForDialog(30000) : WaitForDialog(30000, DIALOG_TITLE);
    if (hold) {
        CloseClipboard();
        held++;
    }
    if (box == NULL)
        return Fail(index, step.name, Alive() ? "no box within 30 s" : "the program has ended");
    if (message != NULL) {
        std::wstring text = BoxText(box);
        bool matches =
            step.command == IDM_ABOUT ? text.compare(0, wcslen(ABOUT_START), ABOUT_START) == 0 : text == message;
        if (!matches)
            return Fail(index, step.name, "box says " + Shown(text));
    }
    if (!Answer(box, step.answer))
        return Fail(index, step.name, "the box did not close");
    if (hold) {
        std::string after;
        GetText(after);
        if (after != before)
            return Fail(index, step.name, "held clipboard changed to " + Shown(after));
        return true;
    }
    return CheckClipboard(index, step, texts, before);
}

int Drive(long commands, long holdEvery)
{
    Texts overview = {OVERVIEW_SJIS, OVERVIEW_FULL_WIDTH, OVERVIEW_JIS, OVERVIEW_EUC};
    std::string longText = LongText(16 * 1024);
    Texts longTexts = {longText, longText, "", ""};
    long index = 0;
    long held = 0;
    long rounds = 0;
    while (index < commands) {
        // Overview and long text by turns.
        const Texts &texts = rounds % 2 == 0 ? overview : longTexts;
        if (!PutText(texts.original))
            return Fail(index, "put", "cannot set the clipboard"), 1;
        for (int i = 0; i < ROUND_LENGTH && index < commands; ++i, ++index) {
            // A held command changes nothing, so the round goes on with the
            // same command once the clipboard is free again.
            if (holdEvery > 0 && index % holdEvery == holdEvery - 1 && !RunStep(index++, ROUND[i], texts, true, held))
                return 1;
            if (!RunStep(index, ROUND[i], texts, false, held))
                return 1;
        }
        rounds++;
    }
    printf("{\"ok\":true,\"commands\":%ld,\"held\":%ld,\"rounds\":%ld}\n", index, held, rounds);
    return 0;
}

// One clipboard text of `megabytes` MB to JIS and back. It converts, or the
// conversion-failure message is shown and the clipboard keeps the text; the
// program is still there either way.
int Big(long megabytes)
{
    std::string original = LongText(static_cast<size_t>(megabytes) * 1024 * 1024);
    if (!PutText(original))
        return Fail(0, "put", "cannot set the clipboard"), 1;
    const Step there = {"big to JIS", IDM_SJIS_TO_JIS, DONE_TO_JIS, IDOK, CLIP_IS, 2};
    const Step back = {"big back", IDM_JISEUC_TO_SJIS, DONE_TO_SJIS, IDOK, CLIP_IS, 0};
    const char *outcome = "converted";
    for (const Step *step : {&there, &back}) {
        DWORD start = GetTickCount();
        PostMessageA(program, WM_COMMAND, step->command, 0);
        HWND box = WaitForDialog(600000);
        if (box == NULL)
            return Fail(0, step->name, Alive() ? "no box within 10 minutes" : "the program has ended"), 1;
        std::wstring text = BoxText(box);
        DWORD took = GetTickCount() - start;
        if (!Answer(box, IDOK))
            return Fail(0, step->name, "the box did not close"), 1;
        std::string now;
        GetText(now);
        if (text == CONVERT_FAILED) {
            if (step == &there ? now != original : now.size() == 0)
                return Fail(0, step->name, "clipboard changed by a failed conversion"), 1;
            outcome = "conversion failed, clipboard kept";
            break;
        }
        if (text != step->message)
            return Fail(0, step->name, "box says " + Shown(text)), 1;
        if (step == &back && now != original)
            return Fail(0, step->name, "back from JIS not the original: " + Shown(now)), 1;
        if (step == &there) {
            for (char c : now)
                if (static_cast<uint8_t>(c) >= 0x80)
                    return Fail(0, step->name, "a byte from 0x80 up in the JIS text"), 1;
        }
        fprintf(stderr, "probe: %s took %lu ms, %zu bytes on the clipboard\n", step->name, took, now.size());
    }
    if (!Alive())
        return Fail(0, "big", "the program has ended"), 1;
    printf("{\"ok\":true,\"bytes\":%zu,\"outcome\":\"%s\"}\n", original.size(), outcome);
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: probe counts | drive N HOLD | big MB\n");
        return 2;
    }
    if (!FindProgram())
        return 1;
    owner = CreateWindowExA(0, "STATIC", "probe", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    if (strcmp(argv[1], "counts") == 0)
        return Counts();
    if (strcmp(argv[1], "drive") == 0 && argc == 4)
        return Drive(atol(argv[2]), atol(argv[3]));
    if (strcmp(argv[1], "big") == 0 && argc == 3)
        return Big(atol(argv[2]));
    fprintf(stderr, "probe: unknown request %s\n", argv[1]);
    return 2;
}
