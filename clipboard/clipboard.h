// Clipboard text access and the clipboard commands of the convert menu.
#pragma once

#include <windows.h>

#include "unicode.h"

// What became of a read, a write or a clear of the clipboard.
enum ClipboardOutcome {
    CLIPBOARD_DONE,
    // No text there, no memory, or a block the platform refused.
    CLIPBOARD_FAILED,
    // Another program kept the clipboard open for the whole second this waits.
    CLIPBOARD_BUSY,
    // The program that owns the clipboard did not answer: it was not opened.
    CLIPBOARD_HUNG,
    // Another program changed the clipboard after the text was read.
    CLIPBOARD_CHANGED,
};

// A read's text and what the clipboard was when it was taken.
struct ClipboardRead {
    // As ReadClipboardText gives it; null unless outcome is CLIPBOARD_DONE.
    // Malloc'd; the caller frees it.
    char *text;
    ClipboardOutcome outcome;
    // GetClipboardSequenceNumber as the read left the clipboard.
    DWORD sequence;
    // What a Unicode owner's text lost on its way into code page 932.
    Utf16Lost lost;
};

// ReadClipboardText, telling why there is no text and which contents the
// text came from. Before the clipboard is opened its owner, when that is
// another program's window, must answer a message within a short bound:
// one that has stopped reading its messages would keep the read waiting
// for its text, with the clipboard open and every other program shut out of
// it, for as long as it lives. An owner that answers is waited for however
// long it renders.
ClipboardRead ReadClipboard(HWND window);

// Copies the clipboard's text as code-page-932 bytes into a new buffer of
// exactly L + 1 bytes. When the owner put CF_UNICODETEXT the bytes are made
// from it by the engine's Unicode to Shift_JIS writer (one "?" for each
// character without a form); when it put CF_TEXT they are its bytes up to
// the first NUL and never past the end of its block (a block without a NUL
// is taken whole). Null when there is no text, it can't be copied, another
// program keeps the clipboard open for the whole second this waits, or the
// clipboard's owner does not answer (ReadClipboard tells which).
// Returned buffer is malloc'd; caller must free.
char *ReadClipboardText(HWND window);

// Replaces every format on the clipboard with the text as CF_TEXT, and
// CF_LOCALE naming Japanese so that Unicode readers take the bytes as code
// page 932. 1 when the clipboard took it, 0 when it did not: no memory for
// the blocks, or another program kept the clipboard open for the whole second
// this waits (in both cases the clipboard is as it was), or the platform
// refused the block after the clipboard had been emptied; then `restore`,
// when not null, is put there the same way instead. Every block not taken is
// freed.
int WriteClipboardText(HWND window, const char *text, const char *restore);

// WriteClipboardText, only while the clipboard still holds what a read left
// there (`sequence` is that read's): a newer copy of another program's is
// never replaced. CLIPBOARD_DONE, or why the clipboard is as it was (or,
// after a refused block, holds `restore`).
ClipboardOutcome ReplaceClipboardText(HWND window, const char *text, const char *restore, DWORD sequence);

// Whether the clipboard's owner, when it is another program's window,
// answers within a short bound. Asked before anything that may make the
// owner render or let go of its data: a hung owner would otherwise hold the
// asking thread, and the clipboard open, for as long as it hangs.
bool ClipboardOwnerAnswers();

// Empties the clipboard of every format, its owner asked first as the read
// asks it. CLIPBOARD_DONE only when nothing is left on it.
ClipboardOutcome ClearClipboard(HWND window);

// What the write calls to put a block on the clipboard: SetClipboardData,
// unless a test puts a substitute here.
typedef HANDLE WINAPI SetClipboardDataFunction(UINT format, HANDLE block);
extern SetClipboardDataFunction *SetClipboardDataCall;

void JisEucToSjisCommand(HWND window);
void SjisToJisCommand(HWND window);
void SjisToEucCommand(HWND window);
void AutoConvertCommand(HWND window);
void ClearClipboardCommand(HWND window);

// "元に戻す": puts back the text the last successful conversion read, in the
// form its owner gave it (UTF-16 of a Unicode owner, the bytes and CF_LOCALE
// of a byte owner), and says so; or, when there is nothing to undo or the
// clipboard no longer holds that conversion's result, says that instead.
// One step only: afterwards there is nothing to undo.
void UndoCommand(HWND window);
// Whether UndoCommand has a conversion to undo whose result is still what
// the clipboard holds, asked without opening the clipboard.
bool UndoAvailable();
