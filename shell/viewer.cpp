// The clipboard viewer of the program's own. CLIPBRD, the default viewer
// line, has not come with Windows since Vista, so on a fresh install
// "クリップボード表示" would only ever fail; this window stands in for it.
// It shows what the user needs to tell why a conversion went as it did: the
// text as a Unicode program pastes it, the CF_TEXT bytes that the
// converters read with the encoding the engine guesses for them, and every
// format on the clipboard with the locale that says how the bytes are read.
// It follows the clipboard while it is open and closes with Esc.
#include "shell.h"

#include <string>

#include "clipboard.h"
#include "resource.h"
#include "texts.h"
#include "unicode.h"

namespace {

// What the panes show of a long text: enough to see what it is, little
// enough that a clipboard of megabytes opens the window at once. The rest
// is counted, not shown.
const size_t TEXT_SHOWN = 32 * 1024;  // UTF-16 units
const size_t BYTES_SHOWN = 8 * 1024;  // 512 lines of 16
// Another program may hold the clipboard open as it changes; the viewer
// looks again a moment later rather than waiting inside the update.
const UINT VIEWER_RETRY_MS = 250;
enum { VIEWER_RETRY_TIMER = 1 };

HWND viewerWindow;
HFONT viewerFont;
WNDPROC plainEditProc;
// The clipboard the panes show, so that an update that changed nothing
// (the platform rendering a format for a reader) is not shown twice.
DWORD shownSequence;

// What one look at the clipboard found. The texts are the parts shown.
struct ClipboardView {
    bool opened;
    bool hasText;
    std::wstring text;
    size_t textUnits;
    bool hasBytes;
    std::string bytes;
    size_t byteCount;
    GuessedEncoding guess;
    std::wstring formats;
    UINT formatCount;
};

const wchar_t *PredefinedFormatName(UINT format)
{
    switch (format) {
    case CF_TEXT: return L"CF_TEXT";
    case CF_BITMAP: return L"CF_BITMAP";
    case CF_METAFILEPICT: return L"CF_METAFILEPICT";
    case CF_SYLK: return L"CF_SYLK";
    case CF_DIF: return L"CF_DIF";
    case CF_TIFF: return L"CF_TIFF";
    case CF_OEMTEXT: return L"CF_OEMTEXT";
    case CF_DIB: return L"CF_DIB";
    case CF_PALETTE: return L"CF_PALETTE";
    case CF_PENDATA: return L"CF_PENDATA";
    case CF_RIFF: return L"CF_RIFF";
    case CF_WAVE: return L"CF_WAVE";
    case CF_UNICODETEXT: return L"CF_UNICODETEXT";
    case CF_ENHMETAFILE: return L"CF_ENHMETAFILE";
    case CF_HDROP: return L"CF_HDROP";
    case CF_LOCALE: return L"CF_LOCALE";
    case CF_DIBV5: return L"CF_DIBV5";
    }
    return NULL;
}

// One line of the format list: the number, the name, and for CF_LOCALE the
// locale it names. The clipboard is open.
void AddFormatLine(std::wstring &lines, UINT format)
{
    wchar_t line[256 + 64];
    wchar_t name[256] = L"";
    const wchar_t *predefined = PredefinedFormatName(format);
    if (predefined != NULL)
        lstrcpynW(name, predefined, ARRAYSIZE(name));
    else if (GetClipboardFormatNameW(format, name, ARRAYSIZE(name)) == 0)
        lstrcpyW(name, L"?");
    wsprintfW(line, L"%5u  %s", format, name);
    lines += line;
    if (format == CF_LOCALE) {
        HANDLE block = GetClipboardData(CF_LOCALE);
        const LCID *locale = block != NULL ? static_cast<const LCID *>(GlobalLock(block)) : NULL;
        if (locale != NULL) {
            wchar_t localeName[LOCALE_NAME_MAX_LENGTH] = L"";
            LCIDToLocaleName(*locale, localeName, LOCALE_NAME_MAX_LENGTH, 0);
            wsprintfW(line, L"  0x%04X %s", static_cast<UINT>(*locale), localeName);
            lines += line;
            GlobalUnlock(block);
        }
    }
    lines += L"\r\n";
}

// The Unicode text up to its first NUL and never past its block. The
// clipboard is open.
void ReadUnicodeText(ClipboardView &view)
{
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *text = block != NULL ? static_cast<const wchar_t *>(GlobalLock(block)) : NULL;
    if (text == NULL)
        return;
    size_t units = GlobalSize(block) / sizeof(wchar_t);
    size_t length = 0;
    while (length < units && text[length] != L'\0')
        ++length;
    view.hasText = true;
    view.textUnits = length;
    view.text.assign(text, length < TEXT_SHOWN ? length : TEXT_SHOWN);
    GlobalUnlock(block);
}

// The CF_TEXT bytes up to their first NUL and never past the block, and the
// engine's guess over all of them (it stops by itself once it has read
// enough). The clipboard is open.
void ReadByteText(ClipboardView &view)
{
    HANDLE block = GetClipboardData(CF_TEXT);
    const char *text = block != NULL ? static_cast<const char *>(GlobalLock(block)) : NULL;
    if (text == NULL)
        return;
    SIZE_T size = GlobalSize(block);
    const void *nul = memchr(text, 0, size);
    size_t length = nul != NULL ? static_cast<size_t>(static_cast<const char *>(nul) - text) : size;
    view.hasBytes = true;
    view.byteCount = length;
    view.bytes.assign(text, length < BYTES_SHOWN ? length : BYTES_SHOWN);
    EncodingGuess guess;
    StartGuess(guess);
    GuessChunk(guess, reinterpret_cast<const uint8_t *>(text), length);
    view.guess = EndGuess(guess);
    GlobalUnlock(block);
}

// An owner that does not answer is left alone, as the commands leave it:
// the view waits and reads again, as it does for a clipboard held open.
void ReadClipboardView(HWND window, ClipboardView &view)
{
    if (!ClipboardOwnerAnswers() || !OpenClipboard(window))
        return;
    view.opened = true;
    for (UINT format = EnumClipboardFormats(0); format != 0; format = EnumClipboardFormats(format)) {
        AddFormatLine(view.formats, format);
        ++view.formatCount;
    }
    if (IsClipboardFormatAvailable(CF_UNICODETEXT))
        ReadUnicodeText(view);
    if (IsClipboardFormatAvailable(CF_TEXT))
        ReadByteText(view);
    CloseClipboard();
}

// The edit controls want CRLF; a text with bare LFs or CRs would otherwise
// show as one line.
std::wstring WithCrLf(const std::wstring &text)
{
    std::wstring lines;
    lines.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t c = text[i];
        if (c == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
            lines += L"\r\n";
            ++i;
        } else if (c == L'\r' || c == L'\n') {
            lines += L"\r\n";
        } else {
            lines += c;
        }
    }
    return lines;
}

// "00000000  82 A0 82 A2 ..." sixteen bytes a line.
std::wstring HexLines(const std::string &bytes)
{
    static const wchar_t DIGITS[] = L"0123456789ABCDEF";
    std::wstring lines;
    lines.reserve(bytes.size() / 16 * 62 + 62);
    for (size_t at = 0; at < bytes.size(); at += 16) {
        wchar_t offset[16];
        wsprintfW(offset, L"%08X ", static_cast<UINT>(at));
        lines += offset;
        for (size_t i = at; i < at + 16 && i < bytes.size(); ++i) {
            uint8_t byte = static_cast<uint8_t>(bytes[i]);
            lines += L' ';
            lines += DIGITS[byte >> 4];
            lines += DIGITS[byte & 0xF];
        }
        lines += L"\r\n";
    }
    return lines;
}

std::wstring Widened(const char *ascii)
{
    std::wstring wide;
    for (; *ascii != '\0'; ++ascii)
        wide += static_cast<wchar_t>(*ascii);
    return wide;
}

void SetPane(HWND window, int control, const std::wstring &text) { SetDlgItemTextW(window, control, text.c_str()); }

// A pane and its label, which is the control before it; a text cut to its
// first `shown` of `whole` says so in the label.
void ShowPane(HWND window, int pane, const wchar_t *label, size_t whole, size_t shown, const std::wstring &text)
{
    std::wstring labelled = label;
    if (whole > shown) {
        wchar_t cut[64];
        wsprintfW(cut, VIEWER_CUT, static_cast<UINT>(shown));
        labelled += cut;
    }
    SetPane(window, pane - 1, labelled);
    SetPane(window, pane, text);
}

void FillViewer(HWND window)
{
    KillTimer(window, VIEWER_RETRY_TIMER);
    DWORD sequence = GetClipboardSequenceNumber();
    if (sequence == shownSequence && sequence != 0)
        return;
    ClipboardView view = {};
    ReadClipboardView(window, view);
    if (!view.opened) {
        SetPane(window, IDC_VIEWER_TEXT_LABEL, VIEWER_BUSY);
        SetTimer(window, VIEWER_RETRY_TIMER, VIEWER_RETRY_MS, NULL);
        return;
    }
    shownSequence = sequence;
    wchar_t label[512];

    if (view.hasText) {
        wsprintfW(label, VIEWER_TEXT_LABEL, static_cast<UINT>(view.textUnits));
        ShowPane(window, IDC_VIEWER_TEXT, label, view.textUnits, view.text.size(), WithCrLf(view.text));
    } else {
        ShowPane(window, IDC_VIEWER_TEXT, VIEWER_NO_TEXT, 0, 0, L"");
    }
    if (view.hasBytes) {
        wsprintfW(label, VIEWER_BYTES_LABEL, static_cast<UINT>(view.byteCount), Widened(GuessName(view.guess)).c_str());
        ShowPane(window, IDC_VIEWER_BYTES, label, view.byteCount, view.bytes.size(), HexLines(view.bytes));
    } else {
        ShowPane(window, IDC_VIEWER_BYTES, VIEWER_NO_BYTES, 0, 0, L"");
    }

    wsprintfW(label, VIEWER_FORMATS_LABEL, view.formatCount);
    SetPane(window, IDC_VIEWER_FORMATS_LABEL, label);
    SetPane(window, IDC_VIEWER_FORMATS, view.formats);
}

// Esc closes the viewer from whichever pane has the focus.
LRESULT CALLBACK PaneProc(HWND pane, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
        PostMessageW(GetParent(pane), WM_CLOSE, 0, 0);
        return 0;
    }
    return CallWindowProcW(plainEditProc, pane, message, wParam, lParam);
}

int SystemDpi()
{
    HDC screen = GetDC(NULL);
    int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(NULL, screen);
    return dpi > 0 ? dpi : 96;
}

void MakeControl(HWND window, const wchar_t *className, DWORD style, int id)
{
    HWND control = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0, window,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), appInstance, NULL);
    SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(viewerFont), FALSE);
    if (lstrcmpW(className, L"EDIT") == 0) {
        // Read-only text still takes the focus, so that it can be selected
        // and copied; the whole of it is the user's, without a size limit.
        SendMessageW(control, EM_SETLIMITTEXT, 0, 0);
        plainEditProc =
            reinterpret_cast<WNDPROC>(SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PaneProc)));
    }
}

LRESULT CreatePanes(HWND window)
{
    // A fixed-pitch Japanese face keeps the hexadecimal columns straight
    // and shows the text as a Japanese program would.
    viewerFont =
        CreateFontW(-MulDiv(10, SystemDpi(), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, VIEWER_FONT);
    const DWORD pane = WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL |
                       ES_AUTOHSCROLL | ES_NOHIDESEL;
    MakeControl(window, L"STATIC", SS_LEFT | SS_NOPREFIX, IDC_VIEWER_TEXT_LABEL);
    MakeControl(window, L"EDIT", pane, IDC_VIEWER_TEXT);
    MakeControl(window, L"STATIC", SS_LEFT | SS_NOPREFIX, IDC_VIEWER_BYTES_LABEL);
    MakeControl(window, L"EDIT", pane, IDC_VIEWER_BYTES);
    MakeControl(window, L"STATIC", SS_LEFT | SS_NOPREFIX, IDC_VIEWER_FORMATS_LABEL);
    MakeControl(window, L"EDIT", pane, IDC_VIEWER_FORMATS);
    // Without the listener the window would show the clipboard of the moment
    // it opened, and nothing would say it has changed since.
    if (!AddClipboardFormatListener(window))
        return -1;
    shownSequence = 0;
    FillViewer(window);
    return 0;
}

// The text and the bytes side by side over the list of formats, each pane
// under its label. The bytes get the wider part: a line of sixteen is 57
// characters, and the text pane wraps nothing but scrolls.
void LayOutPanes(HWND window, int width, int height)
{
    int unit = MulDiv(8, SystemDpi(), 96);
    int label = unit * 3;
    int left = (width - 3 * unit) * 2 / 5;
    int right = width - 3 * unit - left;
    int lower = height / 3;
    int upper = height - lower - unit;
    MoveWindow(GetDlgItem(window, IDC_VIEWER_TEXT_LABEL), unit, unit, left, label, TRUE);
    MoveWindow(GetDlgItem(window, IDC_VIEWER_TEXT), unit, unit + label, left, upper - unit - label, TRUE);
    MoveWindow(GetDlgItem(window, IDC_VIEWER_BYTES_LABEL), 2 * unit + left, unit, right, label, TRUE);
    MoveWindow(GetDlgItem(window, IDC_VIEWER_BYTES), 2 * unit + left, unit + label, right, upper - unit - label, TRUE);
    MoveWindow(GetDlgItem(window, IDC_VIEWER_FORMATS_LABEL), unit, upper, width - 2 * unit, label, TRUE);
    MoveWindow(GetDlgItem(window, IDC_VIEWER_FORMATS), unit, upper + label, width - 2 * unit, lower - label, TRUE);
}

void EndViewer(HWND window)
{
    RemoveClipboardFormatListener(window);
    KillTimer(window, VIEWER_RETRY_TIMER);
    viewerWindow = NULL;
    DeleteObject(viewerFont);
    viewerFont = NULL;
}

}  // namespace

LRESULT CALLBACK ViewerWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE: return CreatePanes(window);
    case WM_SIZE: LayOutPanes(window, LOWORD(lParam), HIWORD(lParam)); return 0;
    case WM_CLIPBOARDUPDATE: FillViewer(window); return 0;
    // The only timer is the retry of a clipboard that was held open.
    case WM_TIMER: FillViewer(window); return 0;
    case WM_DESTROY: EndViewer(window); return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            return PostMessageW(window, WM_CLOSE, 0, 0), 0;
        break;
    }
    // WM_CLOSE among them: the default destroys the window.
    return DefWindowProcW(window, message, wParam, lParam);
}

bool ShowOwnViewer()
{
    // One viewer: asked again, the open one comes to the front.
    if (viewerWindow != NULL) {
        ShowWindow(viewerWindow, SW_SHOWNORMAL);
        SetForegroundWindow(viewerWindow);
        return true;
    }
    WNDCLASSW windowClass;
    if (!GetClassInfoW(appInstance, VIEWER_CLASS, &windowClass)) {
        ZeroMemory(&windowClass, sizeof windowClass);
        windowClass.lpfnWndProc = ViewerWndProc;
        windowClass.hInstance = appInstance;
        windowClass.hIcon = appIcon;
        windowClass.hCursor = LoadCursorW(NULL, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        windowClass.lpszClassName = VIEWER_CLASS;
        if (!RegisterClassW(&windowClass))
            return false;
    }
    int dpi = SystemDpi();
    // Not owned by the hidden main window, so that it has a taskbar button
    // of its own like any window the user opened.
    viewerWindow = CreateWindowExW(0, VIEWER_CLASS, VIEWER_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                   MulDiv(760, dpi, 96), MulDiv(520, dpi, 96), NULL, NULL, appInstance, NULL);
    if (viewerWindow == NULL)
        return false;
    ShowWindow(viewerWindow, SW_SHOWNORMAL);
    SetForegroundWindow(viewerWindow);
    SetFocus(GetDlgItem(viewerWindow, IDC_VIEWER_TEXT));
    return true;
}
