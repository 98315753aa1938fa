// Clipboard text access and the clipboard commands of the convert menu.
#pragma once

#include <windows.h>

// Copies the clipboard's CF_TEXT, up to its first NUL and never past the end
// of its block (a block without a NUL is taken whole), into a new buffer of
// exactly L + 1 bytes. Null when there is no text, it can't be copied, or
// another program keeps the clipboard open for the whole second this waits.
// Returned buffer is malloc'd; caller must free.
char *ReadClipboardText(HWND window);

// Replaces every format on the clipboard with the text as CF_TEXT. 1 when the
// clipboard took it, 0 when it did not: no memory for the block, or another
// program kept the clipboard open for the whole second this waits (in both
// cases the clipboard is as it was), or the platform refused the block after
// the clipboard had been emptied. The block is freed whenever it is not taken.
int WriteClipboardText(HWND window, const char *text);

void JisEucToSjisCommand(HWND window);
void SjisToJisCommand(HWND window);
void SjisToEucCommand(HWND window);
void AutoConvertCommand(HWND window);
void ClearClipboardCommand(HWND window);
