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
#include "settings.h"
#include "texts.h"

SetClipboardDataFunction *SetClipboardDataCall = SetClipboardData;

namespace {

// The code page of every byte text the converters take and give.
const UINT JAPANESE_CODE_PAGE = 932;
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

// A success that the user asked to hear of quietly goes to the window, which
// shows it as a balloon of its icon; a window that cannot (no icon, a
// notification area that refuses it, a window that is not the program's)
// answers 0, and the box comes after all, so that no outcome goes unseen.
void ReportDone(HWND window, const wchar_t *text)
{
    if (Settings.quietNotifications && SendMessageW(window, WM_QUIET_REPORT, 0, reinterpret_cast<LPARAM>(text)))
        return;
    Report(window, text, MB_ICONINFORMATION);
}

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
// never past its block. A character that code page 932 lacks becomes "?",
// as it would in the system's own CF_TEXT on Japanese Windows. The
// clipboard is open.
char *CopyUnicodeText()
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
    } else if (length <= INT_MAX / 2) {
        int wide = static_cast<int>(length);
        int bytes = WideCharToMultiByte(JAPANESE_CODE_PAGE, 0, text, wide, NULL, 0, NULL, NULL);
        if (bytes > 0)
            copy = static_cast<char *>(malloc(static_cast<size_t>(bytes) + 1));
        if (copy != NULL) {
            if (WideCharToMultiByte(JAPANESE_CODE_PAGE, 0, text, wide, copy, bytes, NULL, NULL) == bytes) {
                copy[bytes] = '\0';
            } else {
                free(copy);
                copy = NULL;
            }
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

// The undo's two hooks, at the end of the file: the text as it was read,
// and the result once written.
void CopyForUndo(HWND window, DWORD sequenceBeforeRead);
void KeepForUndo(const uint8_t *written);

typedef uint8_t *(*Converter)(const uint8_t *text);

// The read copy outlives the message box on purpose: nothing is freed until
// the user has seen the outcome.
void ConvertClipboard(HWND window, Converter convert, const wchar_t *doneMessage)
{
    DWORD sequence = GetClipboardSequenceNumber();
    char *text = ReadClipboardText(window);
    if (text == NULL) {
        Report(window, READ_FAILED, MB_ICONERROR);
        return;
    }
    CopyForUndo(window, sequence);
    uint8_t *converted = convert(reinterpret_cast<const uint8_t *>(text));
    int written = 0;
    if (converted != NULL) {
        // Should the write fail after emptying the clipboard, the text that
        // was read goes back: a failed conversion loses nothing.
        written = WriteClipboardText(window, reinterpret_cast<const char *>(converted), text);
        if (written)
            KeepForUndo(converted);
        free(converted);
    }
    if (written)
        ReportDone(window, doneMessage);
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
    char *copy = OwnersTextIsUnicode() ? CopyUnicodeText() : CopyByteText();
    CloseClipboard();
    return copy;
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

// ---- Undo of the last conversion
//
// The text goes back in the form its owner gave it: a Unicode program's
// UTF-16 as UTF-16, so that characters code page 932 lacks come back too,
// and a byte owner's block byte for byte, so that JIS or EUC-JP the user
// converted in the wrong direction is exactly what it was. Nothing is
// offered once the clipboard has changed after the conversion: putting the
// old text back would then throw away what someone else put there.

namespace {

struct UndoRecord {
    UINT format;     // CF_UNICODETEXT or CF_TEXT; 0 when there is nothing
    char *text;      // the owner's block up to its terminator, with one
    size_t size;     // of text in bytes, the terminator included
    LCID locale;     // the byte owner's CF_LOCALE, 0 when it gave none
    char *result;    // the CF_TEXT the conversion wrote
    DWORD sequence;  // the clipboard's sequence number after that write
};

// The copy of the conversion under way, and the one that can be undone.
UndoRecord pending;
UndoRecord undo;

void Forget(UndoRecord &record)
{
    free(record.text);
    free(record.result);
    ZeroMemory(&record, sizeof record);
}

// The block's text up to its first terminator of `unit` zero bytes, never
// past the block, with a terminator added. The clipboard is open.
char *CopyOfBlockText(UINT format, size_t unit, size_t &size)
{
    HANDLE block = GetClipboardData(format);
    const char *bytes = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (bytes == NULL)
        return NULL;
    size_t units = GlobalSize(block) / unit;
    size_t length = 0;
    while (length < units && memcmp(bytes + length * unit, "\0\0", unit) != 0)
        ++length;
    size = (length + 1) * unit;
    char *copy = static_cast<char *>(calloc(size, 1));
    if (copy != NULL)
        memcpy(copy, bytes, length * unit);
    GlobalUnlock(block);
    return copy;
}

// Called after the read, so that an owner that renders late has already
// done so for the read and is not asked again. The sequence number taken
// before the read tells whether this is still the clipboard that was read.
void CopyForUndo(HWND window, DWORD sequenceBeforeRead)
{
    Forget(pending);
    if (!OpenClipboardPatiently(window))
        return;
    if (GetClipboardSequenceNumber() == sequenceBeforeRead) {
        bool unicode = OwnersTextIsUnicode();
        pending.format = unicode ? CF_UNICODETEXT : CF_TEXT;
        pending.text = CopyOfBlockText(pending.format, unicode ? sizeof(wchar_t) : 1, pending.size);
        HANDLE locale = unicode ? NULL : GetClipboardData(CF_LOCALE);
        const LCID *value = locale != NULL ? static_cast<const LCID *>(GlobalLock(locale)) : NULL;
        if (value != NULL) {
            pending.locale = *value;
            GlobalUnlock(locale);
        }
    }
    CloseClipboard();
    if (pending.text == NULL)
        Forget(pending);
}

void KeepForUndo(const uint8_t *written)
{
    if (pending.text == NULL)
        return;
    char *result = CopyOf(reinterpret_cast<const char *>(written), strlen(reinterpret_cast<const char *>(written)));
    if (result == NULL) {
        Forget(pending);
        return;
    }
    Forget(undo);
    undo = pending;
    undo.result = result;
    undo.sequence = GetClipboardSequenceNumber();
    ZeroMemory(&pending, sizeof pending);
}

// The clipboard still holds the result: the sequence number says nothing
// was put there since, and the text says the number was not taken after a
// write of someone else's. The clipboard is open.
bool ResultStillThere()
{
    if (GetClipboardSequenceNumber() != undo.sequence)
        return false;
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *text = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (text == NULL)
        return false;
    size_t size = strlen(undo.result) + 1;
    bool same = GlobalSize(block) >= size && memcmp(text, undo.result, size) == 0;
    GlobalUnlock(block);
    return same;
}

}  // namespace

bool UndoAvailable() { return undo.text != NULL && GetClipboardSequenceNumber() == undo.sequence; }

void UndoCommand(HWND window)
{
    if (!UndoAvailable()) {
        Report(window, UNDO_FAILED, MB_ICONERROR);
        return;
    }
    // Made before the clipboard is emptied, as the write's are; the result
    // goes back should the platform refuse the old text after the emptying.
    HGLOBAL text = BlockOf(undo.text, undo.size);
    HGLOBAL result = BlockOf(undo.result, strlen(undo.result) + 1);
    HGLOBAL locale = undo.locale != 0 ? BlockOf(&undo.locale, sizeof undo.locale) : NULL;
    bool put = false;
    bool resultBack = false;
    if (text != NULL && result != NULL && OpenClipboardPatiently(window)) {
        if (ResultStillThere() && EmptyClipboard()) {
            put = SetClipboardDataCall(undo.format, text) != NULL;
            if (put && locale != NULL && SetClipboardDataCall(CF_LOCALE, locale) != NULL)
                locale = NULL;
            if (!put)
                resultBack = PutTextBlock(result);
        }
        CloseClipboard();
    }
    // Once taken a block is the platform's; until then it is still ours.
    if (!put && text != NULL)
        GlobalFree(text);
    if (!resultBack && result != NULL)
        GlobalFree(result);
    if (locale != NULL)
        GlobalFree(locale);
    // The result is there again, so the undo can still be asked for.
    if (resultBack)
        undo.sequence = GetClipboardSequenceNumber();
    if (!put) {
        Report(window, UNDO_FAILED, MB_ICONERROR);
        return;
    }
    // One step back only: the text put back is no conversion's result.
    Forget(undo);
    ReportDone(window, UNDO_DONE);
}
