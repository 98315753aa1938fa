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

// Windows itself calls a window hung after five seconds without reading its
// messages, and SMTO_ABORTIFHUNG gives up at once on such a one; this bound
// covers the first seconds of a hang. A program that reads its messages
// answers WM_NULL within milliseconds even on a loaded machine, and two
// seconds is about as long as a user waits on a menu choice before trying
// it again.
const DWORD OWNER_ANSWER_MS = 2000;

// Only the owner's window is asked: GetClipboardData sends it WM_RENDERFORMAT
// and EmptyClipboard WM_DESTROYCLIPBOARD, and neither comes back until it
// has answered. Our own window answers whenever we do, and an owner whose
// window has gone holds nothing up.
bool OwnerAnswers()
{
    HWND owner = GetClipboardOwner();
    if (owner == NULL || GetWindowThreadProcessId(owner, NULL) == GetCurrentThreadId())
        return true;
    DWORD_PTR ignored;
    if (SendMessageTimeoutA(owner, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, OWNER_ANSWER_MS, &ignored) != 0)
        return true;
    return !IsWindow(owner);
}

// Opens the clipboard for a read or a clear, which may make its owner work.
ClipboardOutcome OpenClipboardSafely(HWND window)
{
    if (!OwnerAnswers())
        return CLIPBOARD_HUNG;
    return OpenClipboardPatiently(window) ? CLIPBOARD_DONE : CLIPBOARD_BUSY;
}

void Report(HWND window, const wchar_t *text, UINT icon) { MessageBoxW(window, text, APP_TITLE_W, MB_OK | icon); }

// A failure of the clipboard's own is told as what it is; `otherwise` is the
// command's text for the rest (no text, no memory).
void ReportFailure(HWND window, ClipboardOutcome outcome, const wchar_t *otherwise)
{
    const wchar_t *text = otherwise;
    if (outcome == CLIPBOARD_BUSY)
        text = CLIPBOARD_IN_USE;
    else if (outcome == CLIPBOARD_HUNG)
        text = OWNER_NOT_ANSWERING;
    else if (outcome == CLIPBOARD_CHANGED)
        text = CHANGED_DURING_CONVERSION;
    Report(window, text, MB_ICONERROR);
}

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

// The message of a conversion done, with a line below it when characters
// were lost on the way into code page 932. That one is always a box, also
// for a user who asked for quiet: a balloon fades before a loss is noticed.
void ReportConverted(HWND window, const wchar_t *doneMessage, const Utf16Lost &lost)
{
    if (lost.count == 0) {
        ReportDone(window, doneMessage);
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

// The undo's two hooks, at the end of the file: the text as it was read,
// taken while the read holds the clipboard open, and the result once
// written.
void TakeUndoCopy();
void KeepForUndo(const uint8_t *written);

// The write, with `unchangedSince` the read's sequence number when it must
// find the clipboard as that read left it, or null when any contents go.
ClipboardOutcome WriteText(HWND window, const char *text, const char *restore, const DWORD *unchangedSince)
{
    HGLOBAL block = BlockOf(text, strlen(text) + 1);
    if (block == NULL)
        return CLIPBOARD_FAILED;
    // Made before the clipboard is emptied, so that putting the old text
    // back cannot fail for want of memory.
    HGLOBAL old = NULL;
    if (restore != NULL) {
        old = BlockOf(restore, strlen(restore) + 1);
        if (old == NULL) {
            GlobalFree(block);
            return CLIPBOARD_FAILED;
        }
    }

    // The clipboard is emptied only once it is ours: a write that cannot
    // open it leaves the old contents in place. Once it is open no other
    // program can change it, so the comparison holds up to the write.
    ClipboardOutcome outcome = OpenClipboardPatiently(window) ? CLIPBOARD_DONE : CLIPBOARD_BUSY;
    if (outcome == CLIPBOARD_DONE && unchangedSince != NULL && GetClipboardSequenceNumber() != *unchangedSince) {
        CloseClipboard();
        outcome = CLIPBOARD_CHANGED;
    }
    if (outcome != CLIPBOARD_DONE) {
        GlobalFree(block);
        if (old != NULL)
            GlobalFree(old);
        return outcome;
    }
    // EmptyClipboard is what makes this window the owner that SetClipboardData
    // needs. Only a SetClipboardData failing after it can leave the clipboard
    // empty; then the read text goes back and the user is told the
    // conversion failed.
    bool taken = EmptyClipboard() && PutTextBlock(block);
    bool restored = false;
    if (!taken && old != NULL)
        restored = PutTextBlock(old);
    CloseClipboard();
    // Once taken a block is the platform's; until then it is still ours.
    if (!taken)
        GlobalFree(block);
    if (old != NULL && !restored)
        GlobalFree(old);
    return taken ? CLIPBOARD_DONE : CLIPBOARD_FAILED;
}

typedef uint8_t *(*Converter)(const uint8_t *text);

struct Conversion {
    WPARAM command;
    Converter convert;
    const wchar_t *doneMessage;
};

// The engine takes the escapes as arguments; the tray's come from the
// settings as they stand when the command runs.
uint8_t *SjisToJisAsSet(const uint8_t *text) { return SjisToJis(text, Settings.kin, Settings.kout); }

const Conversion JISEUC_TO_SJIS = {IDM_JISEUC_TO_SJIS, JisEucToSjis, JISEUC_TO_SJIS_DONE};
const Conversion SJIS_TO_JIS = {IDM_SJIS_TO_JIS, SjisToJisAsSet, SJIS_TO_JIS_DONE};
const Conversion SJIS_TO_EUC = {IDM_SJIS_TO_EUC, SjisToEuc, SJIS_TO_EUC_DONE};

// The automatic command's choice for a text.
const Conversion &AutoConversion(const char *text)
{
    return LacksJisKanjiIn(reinterpret_cast<const uint8_t *>(text)) == 0 ? JISEUC_TO_SJIS : SJIS_TO_JIS;
}

// What the automatic command decided, kept until the command it posted
// runs: that command is to convert the very text the decision was made on.
// The clipboard is another program's between the two, so a new text there
// gets a decision of its own. Globals, said plainly: one window, one
// decision waiting at a time.
bool autoDecisionWaiting;
WPARAM autoDecisionCommand;
DWORD autoDecisionSequence;

// Whether the command is the one the automatic command posted, forgetting
// the decision either way; then `sequence` is the decided text's.
bool TakeAutoDecision(WPARAM command, DWORD *sequence)
{
    bool posted = autoDecisionWaiting && autoDecisionCommand == command;
    autoDecisionWaiting = false;
    *sequence = autoDecisionSequence;
    return posted;
}

// ReadClipboard; with forUndo the owner's own text is kept for the undo
// too, from the one opening of the clipboard, so that the owner renders
// once and what is kept is exactly what was read.
ClipboardRead ReadTextOnce(HWND window, bool forUndo)
{
    ClipboardRead read = {NULL, CLIPBOARD_FAILED, 0, Utf16Lost()};
    // Asked first so that a clipboard without text is never opened.
    if (!IsClipboardFormatAvailable(CF_TEXT))
        return read;
    read.outcome = OpenClipboardSafely(window);
    if (read.outcome != CLIPBOARD_DONE)
        return read;
    char *copy = OwnersTextIsUnicode() ? CopyUnicodeText(read.lost) : CopyByteText();
    if (forUndo && copy != NULL)
        TakeUndoCopy();
    CloseClipboard();
    // Taken once the clipboard is closed: a text its owner rendered for the
    // read may count as a change, on some platform only when it is closed.
    read.sequence = GetClipboardSequenceNumber();
    read.text = copy;
    read.outcome = copy != NULL ? CLIPBOARD_DONE : CLIPBOARD_FAILED;
    return read;
}

// The read copy outlives the message box on purpose: nothing is freed until
// the user has seen the outcome.
void ConvertClipboard(HWND window, const Conversion &asked)
{
    DWORD decidedSequence;
    bool decided = TakeAutoDecision(asked.command, &decidedSequence);
    ClipboardRead read = ReadTextOnce(window, true);
    if (read.text == NULL) {
        ReportFailure(window, read.outcome, READ_FAILED);
        return;
    }
    const Conversion &conversion = decided && read.sequence != decidedSequence ? AutoConversion(read.text) : asked;
    uint8_t *converted = conversion.convert(reinterpret_cast<const uint8_t *>(read.text));
    ClipboardOutcome written = CLIPBOARD_FAILED;
    if (converted != NULL) {
        // Should the write fail after emptying the clipboard, the text that
        // was read goes back: a failed conversion loses nothing.
        written = ReplaceClipboardText(window, reinterpret_cast<const char *>(converted), read.text, read.sequence);
        if (written == CLIPBOARD_DONE)
            KeepForUndo(converted);
        free(converted);
    }
    if (written == CLIPBOARD_DONE)
        ReportConverted(window, conversion.doneMessage, read.lost);
    else
        ReportFailure(window, written, CONVERT_FAILED);
    free(read.text);
}

}  // namespace

ClipboardRead ReadClipboard(HWND window) { return ReadTextOnce(window, false); }

char *ReadClipboardText(HWND window) { return ReadClipboard(window).text; }

bool ClipboardOwnerAnswers() { return OwnerAnswers(); }

int WriteClipboardText(HWND window, const char *text, const char *restore)
{
    return WriteText(window, text, restore, NULL) == CLIPBOARD_DONE;
}

ClipboardOutcome ReplaceClipboardText(HWND window, const char *text, const char *restore, DWORD sequence)
{
    return WriteText(window, text, restore, &sequence);
}

ClipboardOutcome ClearClipboard(HWND window)
{
    ClipboardOutcome outcome = OpenClipboardSafely(window);
    if (outcome != CLIPBOARD_DONE)
        return outcome;
    // Emptied is what the clipboard then says of itself, not what the call
    // returned: a user clearing something private must not be told wrong.
    bool emptied = EmptyClipboard() && CountClipboardFormats() == 0;
    CloseClipboard();
    return emptied ? CLIPBOARD_DONE : CLIPBOARD_FAILED;
}

void JisEucToSjisCommand(HWND window) { ConvertClipboard(window, JISEUC_TO_SJIS); }

void SjisToJisCommand(HWND window) { ConvertClipboard(window, SJIS_TO_JIS); }

void SjisToEucCommand(HWND window) { ConvertClipboard(window, SJIS_TO_EUC); }

void AutoConvertCommand(HWND window)
{
    ClipboardRead read = ReadClipboard(window);
    if (read.text == NULL) {
        ReportFailure(window, read.outcome, READ_FAILED);
        return;
    }
    autoDecisionCommand = AutoConversion(read.text).command;
    autoDecisionSequence = read.sequence;
    autoDecisionWaiting = true;
    free(read.text);
    // Posted rather than called: the chosen command then runs as if picked
    // from the menu, reading the clipboard afresh and reporting on its own.
    PostMessageA(window, WM_COMMAND, autoDecisionCommand, 0);
}

void ClearClipboardCommand(HWND window)
{
    if (MessageBoxW(window, CLEAR_QUESTION, APP_TITLE_W, MB_ICONQUESTION | MB_YESNO) != IDYES)
        return;
    // Nothing is shown after a clear that worked, so one that did not must
    // say so: the user would believe the clipboard empty.
    ClipboardOutcome outcome = ClearClipboard(window);
    if (outcome != CLIPBOARD_DONE)
        ReportFailure(window, outcome, CLEAR_FAILED);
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

// Called by the read with the clipboard open, after it has taken the text:
// the owner has rendered its format for the read and is not asked again.
void TakeUndoCopy()
{
    Forget(pending);
    bool unicode = OwnersTextIsUnicode();
    pending.format = unicode ? CF_UNICODETEXT : CF_TEXT;
    pending.text = CopyOfBlockText(pending.format, unicode ? sizeof(wchar_t) : 1, pending.size);
    HANDLE locale = unicode ? NULL : GetClipboardData(CF_LOCALE);
    const LCID *value = locale != NULL ? static_cast<const LCID *>(GlobalLock(locale)) : NULL;
    if (value != NULL) {
        pending.locale = *value;
        GlobalUnlock(locale);
    }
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
