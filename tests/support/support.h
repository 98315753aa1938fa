// Helpers shared by the Windows tests of the clipboard commands and the tray
// shell: setting and reading the real clipboard byte for byte, answering the
// message boxes a command shows, replacing one of this program's imports,
// and starting the tests' own helper programs.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// ---- Clipboard -------------------------------------------------------------

// Replaces the clipboard's contents with one block holding exactly these
// bytes (no terminator is added) in the given format.
void PutClipboardBytes(HWND owner, UINT format, const std::string &bytes);
// A movable global block of exactly these bytes, over memory that held x's.
HGLOBAL GlobalBlock(const std::string &bytes);
// CF_TEXT with its terminator.
void PutClipboardText(HWND owner, const std::string &text);
// Text, a small bitmap and a private format together, as a word processor
// would leave them; the first takes the CF_TEXT block byte for byte.
void PutClipboardRichBytes(HWND owner, const std::string &block);
void PutClipboardRichText(HWND owner, const std::string &text);
void PutClipboardBitmap(HWND owner);
void EmptyTheClipboard(HWND owner);
// The CF_TEXT bytes up to the first NUL; false when there is no text.
bool ClipboardText(std::string &text);
std::vector<UINT> ClipboardFormats();
// The private format PutClipboardRichText adds.
UINT PrivateFormat();

// ---- Texts -------------------------------------------------------------------

// A text shown on screen as the code-page-932 bytes a Japanese reader's copy
// holds, so that the tests compare it with their Shift_JIS literals on any
// system code page; and back.
std::string Cp932Of(const wchar_t *text);
std::wstring FromCp932(const std::string &bytes);

// ---- Message boxes ---------------------------------------------------------

struct SeenBox {
    std::string text;     // of the Static 0xFFFF, read as UTF-16, in code page 932
    std::string caption;  // read the same way
    UINT icon;            // MB_ICONERROR, MB_ICONINFORMATION, MB_ICONQUESTION, MB_ICONWARNING or 0
    bool yesNo;           // has Yes and No buttons rather than OK
    HWND owner;
};

// From now on every dialog box this thread shows ("#32770": message boxes
// and the settings dialog) is recorded and then closed with the command
// `answer` (IDOK, IDYES, IDNO, IDCANCEL). A thread timer does it, so it also
// works inside the boxes' own modal loops.
void StartAnsweringBoxes(int answer);
// Stops and returns what was seen since the start.
std::vector<SeenBox> StopAnsweringBoxes();
// Pumps this thread's messages until `count` boxes were seen (or 20 seconds
// have passed), then stops as StopAnsweringBoxes does: for boxes that come
// from a posted message.
std::vector<SeenBox> StopAnsweringBoxesAfter(size_t count);

// ---- Processes and files -----------------------------------------------------

// A build path as Windows sees it: the cross build names its files by their
// Linux paths, which Wine shows on drive Z:.
std::string WindowsPath(const char *buildPath);
// CreateProcess of the command line, with no handles inherited; false (and
// GetLastError's code in error) when it would not start. Under Wine on a
// loaded machine CreateProcess now and then fails with ERROR_INTERNAL_ERROR
// before the child exists, which says nothing of the program started: that
// is tried again, a bounded number of times.
bool StartProcess(const std::string &commandLine, PROCESS_INFORMATION &process, DWORD *error = nullptr);
// Folder for this program's scratch files, with a trailing backslash.
std::string ScratchFolder();
std::string ReadFileBytes(const std::string &path);
// Pumps this thread's messages for about `ms` milliseconds.
void PumpMessages(DWORD ms);
// Asks until the condition holds, pumping this thread's messages between
// the questions, for at most `ms` milliseconds; whether it came to hold.
// Every wait of the tests is one of these: a slow machine only takes longer.
bool Eventually(const std::function<bool()> &condition, DWORD ms = 20000);

// ---- The program -------------------------------------------------------------

// The started program's main window, once it has made it: null when it has
// not within 30 seconds, or has ended.
HWND ProgramWindow(const PROCESS_INFORMATION &process);
// NIM_MODIFY with nothing to change: succeeds exactly when the window's tray
// icon is there.
bool IconShown(HWND window);
// Where the program keeps MOJIKA.INI in this prefix: in the Windows
// directory, or in this per-user folder where that file can't be written.
std::string WindowsSettingsFile();
std::string PerUserSettingsFolder();

// ---- Imports -----------------------------------------------------------------

// Points this program's import of `function` from `dll` at `replacement`;
// returns the address it had, or NULL when the program has no such import.
// Every call that the program's own code makes goes through the new address.
void *ReplaceImport(const char *dll, const char *function, void *replacement);
