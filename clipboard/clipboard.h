// Clipboard text access and the clipboard commands of the convert menu.
#pragma once

#include <windows.h>

// Copies the clipboard's text as code-page-932 bytes into a new buffer of
// exactly L + 1 bytes. When the owner put CF_UNICODETEXT the bytes are made
// from it by the engine's Unicode to Shift_JIS writer (one "?" for each
// character without a form); when it put CF_TEXT they are its bytes up to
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
