// The clipboard side of the program: one read, one write and one clear, each
// opening the clipboard and closing it again before anything is shown, and
// the five convert-menu commands built on them.
//
// The message texts are stored as code-page-932 bytes (this file is compiled
// with -fexec-charset=CP932) because they go to MessageBoxA.
#include "clipboard.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "resource.h"
#include "shell.h"

namespace {

const char READ_FAILED[] =
    "クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう";
const char CONVERT_FAILED[] = "変換に失敗しました\n多分メモリ不足でしょう";
const char CLEAR_QUESTION[] = "クリップボードをクリアします。\nよろしいですか？";

// Another program may hold the clipboard open for a moment (a clipboard
// manager copying what was just put there, typically). Waiting up to a
// second, in short steps, rides that out without freezing the menu for
// longer than a user would notice.
const int OPEN_TRIES = 20;
const DWORD OPEN_PAUSE_MS = 50;

BOOL OpenClipboardPatiently(HWND window)
{
    for (int i = 0; i < OPEN_TRIES; ++i) {
        if (i > 0)
            Sleep(OPEN_PAUSE_MS);
        if (OpenClipboard(window))
            return TRUE;
    }
    return FALSE;
}

void Report(HWND window, const char *text, UINT icon)
{
    MessageBoxA(window, text, APP_TITLE, MB_OK | icon);
}

typedef uint8_t *(*Converter)(const uint8_t *text);

// The read copy outlives the message box on purpose: nothing is freed until
// the user has seen the outcome.
void ConvertClipboard(HWND window, Converter convert, const char *doneMessage)
{
    char *text = ReadClipboardText(window);
    if (text == NULL) {
        Report(window, READ_FAILED, MB_ICONERROR);
        return;
    }
    uint8_t *converted = convert(reinterpret_cast<const uint8_t *>(text));
    int written = 0;
    if (converted != NULL) {
        written = WriteClipboardText(window, reinterpret_cast<const char *>(converted));
        free(converted);
    }
    if (written)
        Report(window, doneMessage, MB_ICONINFORMATION);
    else
        Report(window, CONVERT_FAILED, MB_ICONERROR);
    free(text);
}

}  // namespace

char *ReadClipboardText(HWND window)
{
    // Asked first so that a clipboard without text is never opened.
    if (!IsClipboardFormatAvailable(CF_TEXT))
        return NULL;
    if (!OpenClipboardPatiently(window))
        return NULL;
    char *copy = NULL;
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *text = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (text != NULL) {
        // The block's size is the only bound the clipboard gives. A block
        // that holds no NUL at all is taken whole rather than refused: its
        // writer simply left the terminator out.
        SIZE_T size = GlobalSize(block);
        const void *nul = memchr(text, 0, size);
        size_t length = nul != NULL ? static_cast<size_t>(static_cast<const char *>(nul) - text) : size;
        copy = static_cast<char *>(malloc(length + 1));
        if (copy != NULL) {
            memcpy(copy, text, length);
            copy[length] = '\0';
        }
        GlobalUnlock(block);
    }
    CloseClipboard();
    return copy;
}

int WriteClipboardText(HWND window, const char *text)
{
    size_t size = strlen(text) + 1;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
    if (block == NULL)
        return 0;
    void *place = GlobalLock(block);
    if (place == NULL) {
        GlobalFree(block);
        return 0;
    }
    memcpy(place, text, size);
    GlobalUnlock(block);

    // The clipboard is emptied only once it is ours: a write that cannot
    // open it leaves the old contents in place.
    if (!OpenClipboardPatiently(window)) {
        GlobalFree(block);
        return 0;
    }
    // EmptyClipboard is what makes this window the owner that SetClipboardData
    // needs. Only a SetClipboardData failing after it can leave the clipboard
    // empty, and then the user is told the conversion failed.
    int taken = EmptyClipboard() && SetClipboardData(CF_TEXT, block) != NULL;
    CloseClipboard();
    // Once taken the block is the platform's; until then it is still ours.
    if (!taken)
        GlobalFree(block);
    return taken;
}

void JisEucToSjisCommand(HWND window)
{
    ConvertClipboard(window, JisEucToSjis, "JIS/EUC から SJIS へ変換しました");
}

void SjisToJisCommand(HWND window)
{
    ConvertClipboard(window, SjisToJis, "SJIS から JIS へ変換しました");
}

void SjisToEucCommand(HWND window)
{
    ConvertClipboard(window, SjisToEuc, "SJIS から EUC へ変換しました");
}

void AutoConvertCommand(HWND window)
{
    char *text = ReadClipboardText(window);
    if (text == NULL) {
        Report(window, READ_FAILED, MB_ICONERROR);
        return;
    }
    int lacksKanjiIn = LacksJisKanjiIn(reinterpret_cast<const uint8_t *>(text));
    free(text);
    // Posted rather than called: the chosen command then runs as if picked
    // from the menu, reading the clipboard afresh and reporting on its own.
    PostMessageA(window, WM_COMMAND, lacksKanjiIn == 0 ? IDM_JISEUC_TO_SJIS : IDM_SJIS_TO_JIS, 0);
}

void ClearClipboardCommand(HWND window)
{
    if (MessageBoxA(window, CLEAR_QUESTION, APP_TITLE, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // When another program keeps the clipboard open past the wait, nothing
    // is cleared; the user sees the old contents still there.
    if (!OpenClipboardPatiently(window))
        return;
    EmptyClipboard();
    CloseClipboard();
}
