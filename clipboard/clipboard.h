// Clipboard text access and the clipboard commands of the convert menu.
#pragma once

#include <windows.h>

// Copies the clipboard's text as code-page-932 bytes into a new buffer of
// exactly L + 1 bytes. When the owner put CF_UNICODETEXT the bytes are made
// from it with code page 932; when it put CF_TEXT they are its bytes up to
// the first NUL and never past the end of its block (a block without a NUL
// is taken whole). Null when there is no text, it can't be copied, or
// another program keeps the clipboard open for the whole second this waits.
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
