// The clipboard side of the program: one read, one write and one clear, each
// opening the clipboard and closing it again before anything is shown, and
// the five convert-menu commands built on them.
//
// The program's text is code-page-932 bytes whatever the system's code page:
// the read makes them from the clipboard's Unicode text where that is the
// owner's own, and the write says which code page its bytes are in.
#include "clipboard.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "resource.h"
#include "texts.h"
#include "unicode.h"

SetClipboardDataFunction *SetClipboardDataCall = SetClipboardData;

namespace {

// The locale that CF_LOCALE names beside the written text: Japanese, whose
// code page is 932. Unicode programs read CF_TEXT through the code page of
// this locale; without it they take the keyboard's input language.
const LCID JAPANESE_LOCALE = 0x0411;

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

void Report(HWND window, const wchar_t *text, UINT icon) { MessageBoxW(window, text, APP_TITLE_W, MB_OK | icon); }

// The owner's own formats come first in the enumeration and the ones the
// system makes from them after, so the first text format met is the one
// the owner put there. Only a Unicode text is taken as Unicode: a CF_TEXT or
// CF_OEMTEXT of the owner's holds bytes the system must not reinterpret
// (JIS, EUC-JP, malformed Shift_JIS).
bool OwnersTextIsUnicode()
{
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        if (format == CF_UNICODETEXT)
            return true;
        if (format == CF_TEXT || format == CF_OEMTEXT)
            return false;
    }
    return false;
}

// A new buffer of length + 1 bytes holding the bytes and a terminator.
char *CopyOf(const char *bytes, size_t length)
{
    char *copy = static_cast<char *>(malloc(length + 1));
    if (copy != NULL) {
        memcpy(copy, bytes, length);
        copy[length] = '\0';
    }
    return copy;
}

// The clipboard's CF_TEXT exactly as it is. The clipboard is open.
char *CopyByteText()
{
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *text = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (text == NULL)
        return NULL;
    // The block's size is the only bound the clipboard gives. A block
    // that holds no NUL at all is taken whole rather than refused: its
    // writer simply left the terminator out.
    SIZE_T size = GlobalSize(block);
    const void *nul = memchr(text, 0, size);
    size_t length = nul != NULL ? static_cast<size_t>(static_cast<const char *>(nul) - text) : size;
    char *copy = CopyOf(text, length);
    GlobalUnlock(block);
    return copy;
}

// The clipboard's CF_UNICODETEXT in code page 932, up to its first NUL and
// never past its block, written by the engine's own Unicode to Shift_JIS
// writer (what --to=shift_jis writes) rather than WideCharToMultiByte,
// whose table and best fit differ between Windows versions and Wine: a
// character that Shift_JIS lacks becomes one "?", counted in lost. The
// clipboard is open.
char *CopyUnicodeText(Utf16Lost &lost)
{
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *text = block != NULL ? static_cast<const wchar_t *>(GlobalLock(block)) : NULL;
    if (text == NULL)
        return NULL;
    size_t units = GlobalSize(block) / sizeof(wchar_t);
    size_t length = 0;
    while (length < units && text[length] != L'\0')
        ++length;
    char *copy = NULL;
    if (length == 0) {
        copy = CopyOf("", 0);
    } else if (length <= (SIZE_MAX - 1) / 2) {
        copy = static_cast<char *>(malloc(2 * length + 1));
        if (copy != NULL) {
            size_t bytes =
                Utf16ToSjis(reinterpret_cast<const uint16_t *>(text), length, reinterpret_cast<uint8_t *>(copy), lost);
            copy[bytes] = '\0';
            // Exactly the text and its terminator, as the read promises.
            char *exact = static_cast<char *>(realloc(copy, bytes + 1));
            if (exact != NULL)
                copy = exact;
        }
    }
    GlobalUnlock(block);
    return copy;
}

// A movable shareable block of exactly size bytes holding these, as the
// clipboard takes it. Null when there is no memory.
HGLOBAL BlockOf(const void *bytes, size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_DDESHARE, size);
    if (block == NULL)
        return NULL;
    void *place = GlobalLock(block);
    if (place == NULL) {
        GlobalFree(block);
        return NULL;
    }
    memcpy(place, bytes, size);
    GlobalUnlock(block);
    return block;
}

// Puts the text's block on the open clipboard that this window owns, with
// CF_LOCALE saying its bytes are code page 932. Nonzero when CF_TEXT was
// taken; the text block is the platform's then. The locale is only a hint
// for Unicode readers: without it the text itself is still all there, so
// its failure is not the write's.
bool PutTextBlock(HGLOBAL text)
{
    if (SetClipboardDataCall(CF_TEXT, text) == NULL)
        return false;
    HGLOBAL locale = BlockOf(&JAPANESE_LOCALE, sizeof JAPANESE_LOCALE);
    if (locale != NULL && SetClipboardDataCall(CF_LOCALE, locale) == NULL)
        GlobalFree(locale);
    return true;
}

// ReadClipboardText, telling what a Unicode owner's text lost.
char *ReadText(HWND window, Utf16Lost &lost)
{
    lost = Utf16Lost();
    // Asked first so that a clipboard without text is never opened.
    if (!IsClipboardFormatAvailable(CF_TEXT))
        return NULL;
    if (!OpenClipboardPatiently(window))
        return NULL;
    char *copy = OwnersTextIsUnicode() ? CopyUnicodeText(lost) : CopyByteText();
    CloseClipboard();
    return copy;
}

// The message of a conversion done, with a line below it when characters
// were lost on the way into code page 932.
void ReportDone(HWND window, const wchar_t *doneMessage, const Utf16Lost &lost)
{
    if (lost.count == 0) {
        Report(window, doneMessage, MB_ICONINFORMATION);
        return;
    }
    wchar_t character[3] = {0, 0, 0};
    if (lost.first >= 0x10000) {
        character[0] = static_cast<wchar_t>(0xD800 + ((lost.first - 0x10000) >> 10));
        character[1] = static_cast<wchar_t>(0xDC00 + ((lost.first - 0x10000) & 0x3FF));
    } else if (lost.first < 0xD800 || lost.first > 0xDFFF) {
        character[0] = static_cast<wchar_t>(lost.first);  // a lone surrogate shows as its number alone
    }
    // wsprintfW writes at most 1024 characters; the message and the line
    // are far shorter.
    wchar_t line[1024];
    wsprintfW(line, LOST_CHARACTERS, static_cast<unsigned>(lost.count > UINT_MAX ? UINT_MAX : lost.count), character,
              static_cast<unsigned>(lost.first));
    size_t size = wcslen(doneMessage) + 1 + wcslen(line) + 1;
    wchar_t *text = static_cast<wchar_t *>(malloc(size * sizeof(wchar_t)));
    if (text == NULL) {
        Report(window, doneMessage, MB_ICONINFORMATION);
        return;
    }
    wcscpy(text, doneMessage);
    wcscat(text, L"\n");
    wcscat(text, line);
    Report(window, text, MB_ICONINFORMATION);
    free(text);
}

typedef uint8_t *(*Converter)(const uint8_t *text);

// The read copy outlives the message box on purpose: nothing is freed until
// the user has seen the outcome.
void ConvertClipboard(HWND window, Converter convert, const wchar_t *doneMessage)
{
    Utf16Lost lost;
    char *text = ReadText(window, lost);
    if (text == NULL) {
        Report(window, READ_FAILED, MB_ICONERROR);
        return;
    }
    uint8_t *converted = convert(reinterpret_cast<const uint8_t *>(text));
    int written = 0;
    if (converted != NULL) {
        // Should the write fail after emptying the clipboard, the text that
        // was read goes back: a failed conversion loses nothing.
        written = WriteClipboardText(window, reinterpret_cast<const char *>(converted), text);
        free(converted);
    }
    if (written)
        ReportDone(window, doneMessage, lost);
    else
        Report(window, CONVERT_FAILED, MB_ICONERROR);
    free(text);
}

}  // namespace

char *ReadClipboardText(HWND window)
{
    Utf16Lost lost;
    return ReadText(window, lost);
}

int WriteClipboardText(HWND window, const char *text, const char *restore)
{
    HGLOBAL block = BlockOf(text, strlen(text) + 1);
    if (block == NULL)
        return 0;
    // Made before the clipboard is emptied, so that putting the old text
    // back cannot fail for want of memory.
    HGLOBAL old = NULL;
    if (restore != NULL) {
        old = BlockOf(restore, strlen(restore) + 1);
        if (old == NULL) {
            GlobalFree(block);
            return 0;
        }
    }

    // The clipboard is emptied only once it is ours: a write that cannot
    // open it leaves the old contents in place.
    if (!OpenClipboardPatiently(window)) {
        GlobalFree(block);
        if (old != NULL)
            GlobalFree(old);
        return 0;
    }
    // EmptyClipboard is what makes this window the owner that SetClipboardData
    // needs. Only a SetClipboardData failing after it can leave the clipboard
    // empty; then the read text goes back and the user is told the
    // conversion failed.
    int taken = EmptyClipboard() && PutTextBlock(block);
    bool restored = false;
    if (!taken && old != NULL)
        restored = PutTextBlock(old);
    CloseClipboard();
    // Once taken a block is the platform's; until then it is still ours.
    if (!taken)
        GlobalFree(block);
    if (old != NULL && !restored)
        GlobalFree(old);
    return taken;
}

void JisEucToSjisCommand(HWND window) { ConvertClipboard(window, JisEucToSjis, JISEUC_TO_SJIS_DONE); }

void SjisToJisCommand(HWND window) { ConvertClipboard(window, SjisToJis, SJIS_TO_JIS_DONE); }

void SjisToEucCommand(HWND window) { ConvertClipboard(window, SjisToEuc, SJIS_TO_EUC_DONE); }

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
    if (MessageBoxW(window, CLEAR_QUESTION, APP_TITLE_W, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // When another program keeps the clipboard open past the wait, nothing
    // is cleared; the user sees the old contents still there.
    if (!OpenClipboardPatiently(window))
        return;
    EmptyClipboard();
    CloseClipboard();
}
