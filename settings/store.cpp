// The settings record in MOJIKA.INI, section Options, keys KIN, KOUT,
// ClipboardViewer, QuietNotifications and the four Hotkey keys. The file
// stays in the Windows directory, where earlier runs left it; when that
// file cannot be written (a standard user has no right to the Windows
// directory on current Windows, the file is read-only, or the platform's
// rewrite would cut it short) the settings go to a
// per-user copy under the application-data folder, which is then read in
// preference on every later start, so that a change is never thrown away
// without a trace.
#include "store.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdint>
#include <cstring>

#include "settings.h"
#include "store_paths.h"

namespace {

const char SECTION[] = "Options";
const char FILE_NAME[] = "MOJIKA.INI";
const char PER_USER_TAIL[] = "\\MOJIKA\\MOJIKA.INI";
// The keys of Settings.hotkeys, in its order.
const char *const HOTKEY_KEYS[HOTKEY_COUNT] = {"HotkeyAuto", "HotkeyJisEucToSjis", "HotkeySjisToJis",
                                               "HotkeySjisToEuc"};

// Empty until first needed, then filled with the real locations unless
// SetSettingsFiles named others.
char primaryFile[MAX_PATH] = "";
char perUserFile[MAX_PATH] = "";

void CopyPath(char *to, const char *from) { lstrcpynA(to, from, MAX_PATH); }

const char *PrimaryFile()
{
    // Without a directory the platform keeps the file in the Windows
    // directory, where installed copies have always had it.
    if (primaryFile[0] == '\0')
        CopyPath(primaryFile, FILE_NAME);
    return primaryFile;
}

const char *PerUserFile()
{
    if (perUserFile[0] == '\0') {
        char folder[MAX_PATH];
        if (SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, SHGFP_TYPE_CURRENT, folder) != S_OK)
            return NULL;
        if (strlen(folder) + sizeof PER_USER_TAIL > MAX_PATH)
            return NULL;
        lstrcatA(folder, PER_USER_TAIL);
        CopyPath(perUserFile, folder);
    }
    return perUserFile;
}

// A directory of that name is no settings file: taking it for one would
// hide the settings in the Windows directory behind the defaults.
bool FileExists(const char *path)
{
    if (path == NULL)
        return false;
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The folder of the per-user file does not exist before its first use.
void CreateFolderOf(const char *path)
{
    char folder[MAX_PATH];
    CopyPath(folder, path);
    // Walked by characters: in a Japanese name the trail byte of a
    // double-byte character can be 0x5C, the backslash.
    char *slash = NULL;
    for (char *at = folder; *at != '\0'; at = CharNextA(at)) {
        if (*at == '\\')
            slash = at;
    }
    if (slash == NULL)
        return;
    *slash = '\0';
    CreateDirectoryA(folder, NULL);
}

// The file the profile functions open: a name without a folder is the file
// of that name in the Windows directory.
void ProfilePath(const char *file, char *path)
{
    bool hasFolder = false;
    // By characters, as the trail byte of a double-byte character can be 0x5C.
    for (const char *at = file; *at != '\0'; at = CharNextA(at)) {
        if (*at == '\\' || *at == '/' || *at == ':')
            hasFolder = true;
    }
    if (hasFolder) {
        CopyPath(path, file);
        return;
    }
    UINT length = GetWindowsDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + strlen(file) >= MAX_PATH) {
        CopyPath(path, file);
        return;
    }
    lstrcatA(path, "\\");
    lstrcatA(path, file);
}

// The profile reader takes the first NUL byte of a byte text for the end of
// the file, and the writer puts back only what was read: a save would cut
// off everything behind that byte, the sections of other programs with it.
// A file that opens with a UTF-16 byte-order mark is read as UTF-16, where
// zero bytes are part of the characters.
bool CutOffByRewrite(const char *file)
{
    char path[MAX_PATH];
    ProfilePath(file, path);
    HANDLE handle = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                                OPEN_EXISTING, 0, NULL);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    uint8_t chunk[16 * 1024];
    DWORD got = 0;
    bool first = true;
    bool cut = false;
    while (!cut && ReadFile(handle, chunk, sizeof chunk, &got, NULL) && got > 0) {
        if (first && got >= 2 && ((chunk[0] == 0xFF && chunk[1] == 0xFE) || (chunk[0] == 0xFE && chunk[1] == 0xFF)))
            break;
        first = false;
        cut = memchr(chunk, 0, got) != NULL;
    }
    CloseHandle(handle);
    return cut;
}

// The one place that names the section: every value of the store is read
// and written through these two.
void ReadOption(const char *file, const char *key, const char *fallback, char *value, DWORD size)
{
    GetPrivateProfileStringA(SECTION, key, fallback, value, size, file);
}

bool WriteOption(const char *file, const char *key, const char *value)
{
    return WritePrivateProfileStringA(SECTION, key, value, file) != FALSE;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// On reading, the platform drops the blanks around a value and one pair of
// quotes that opens and closes it, so a line such as
// "C:\a b\viewer.exe" "file" would come back without its outer quotes and
// no longer start the program. Such a value is written inside one more pair
// of double quotes, which the reading takes off again.
void ProtectForFile(const char *value, char *protectedValue)
{
    size_t length = strlen(value);
    char first = value[0];
    char last = length > 0 ? value[length - 1] : '\0';
    bool quoted = length >= 2 && (first == '"' || first == '\'') && last == first;
    if (length > 0 && (quoted || IsBlank(first) || IsBlank(last))) {
        protectedValue[0] = '"';
        memcpy(protectedValue + 1, value, length);
        protectedValue[length + 1] = '"';
        protectedValue[length + 2] = '\0';
    } else {
        memcpy(protectedValue, value, length + 1);
    }
}

// A hotkey as the file holds it, the control's number in decimal: a key
// from 0x01 to 0xFE and no modifier flag beyond the four. Anything else,
// a hand-edited value or one from a later version, is no hotkey rather
// than some other key.
uint16_t HotkeyOfText(const char *text)
{
    unsigned number = 0;
    const char *digit = text;
    for (; *digit >= '0' && *digit <= '9' && number <= 0xFFFF; ++digit)
        number = number * 10 + static_cast<unsigned>(*digit - '0');
    bool valid = digit != text && *digit == '\0' && number <= 0x0FFF;
    unsigned key = number & 0xFF;
    return valid && key != 0 && key != 0xFF ? static_cast<uint16_t>(number) : 0;
}

// Plain ASCII upper-casing: lead bytes and half-width katakana stay as they are.
uint8_t AsciiUpper(uint8_t c) { return (c >= 'a' && c <= 'z') ? static_cast<uint8_t>(c - 0x20) : c; }

// True when the file took the record. A failed write is seen in the result
// of the call; the one-character keys are also read back, because they are
// the values that no reading of the platform alters, so they show whether
// the writes reached the file that the next start will read.
bool WriteRecord(const char *file)
{
    char kin[2];
    char kout[2];
    char viewer[VIEWER_LINE_SIZE + 2];
    wsprintfA(kin, "%c", Settings.kin);
    wsprintfA(kout, "%c", Settings.kout);
    ProtectForFile(Settings.clipboardViewer, viewer);
    // Every key is tried even after a failure, so that a file that takes
    // only some of them still holds as much as it can.
    bool written = WriteOption(file, "KIN", kin);
    written = WriteOption(file, "KOUT", kout) && written;
    written = WriteOption(file, "ClipboardViewer", viewer) && written;
    // Off is no key at all, which reads as off: the file of someone who never
    // turns the balloons on stays the three keys it always was.
    written = WriteOption(file, "QuietNotifications", Settings.quietNotifications ? "1" : NULL) && written;
    // No hotkey is no key, as above; a hotkey is its control's number.
    for (int i = 0; i < HOTKEY_COUNT; ++i) {
        char number[8];
        wsprintfA(number, "%u", Settings.hotkeys[i]);
        written = WriteOption(file, HOTKEY_KEYS[i], Settings.hotkeys[i] != 0 ? number : NULL) && written;
    }
    char readBack[10];
    ReadOption(file, "KIN", "", readBack, sizeof readBack);
    written = written && strcmp(readBack, kin) == 0;
    ReadOption(file, "KOUT", "", readBack, sizeof readBack);
    return written && strcmp(readBack, kout) == 0;
}

}  // namespace

void SetSettingsFiles(const char *primary, const char *perUser)
{
    CopyPath(primaryFile, primary != NULL ? primary : "");
    CopyPath(perUserFile, perUser != NULL ? perUser : "");
}

const char *SettingsFile()
{
    const char *perUser = PerUserFile();
    return FileExists(perUser) ? perUser : PrimaryFile();
}

void LoadSettings()
{
    const char *file = SettingsFile();
    char value[10];

    ReadOption(file, "KIN", "B", value, sizeof value);
    uint8_t kin = AsciiUpper(static_cast<uint8_t>(value[0]));
    Settings.kin = (kin == '@' || kin == 'B') ? kin : 'B';

    ReadOption(file, "KOUT", "B", value, sizeof value);
    uint8_t kout = AsciiUpper(static_cast<uint8_t>(value[0]));
    Settings.kout = (kout == 'B' || kout == 'H' || kout == 'J') ? kout : 'B';

    // A value too long for the buffer is cut at the end of a character, and
    // the bytes behind the cut keep what they held: cleared first, they end
    // the text there.
    memset(Settings.clipboardViewer, 0, sizeof Settings.clipboardViewer);
    ReadOption(file, "ClipboardViewer", DEFAULT_VIEWER, Settings.clipboardViewer, sizeof Settings.clipboardViewer);

    // Only a 1 turns the boxes off: a file from before the key, or one
    // edited by hand into anything else, keeps them.
    ReadOption(file, "QuietNotifications", "0", value, sizeof value);
    Settings.quietNotifications = strcmp(value, "1") == 0 ? 1 : 0;

    for (int i = 0; i < HOTKEY_COUNT; ++i) {
        ReadOption(file, HOTKEY_KEYS[i], "0", value, sizeof value);
        Settings.hotkeys[i] = HotkeyOfText(value);
    }
}

void SaveSettings()
{
    const char *file = SettingsFile();
    const char *perUser = PerUserFile();
    // Already the per-user file, or no application-data folder: there is
    // nowhere else to keep the settings.
    bool lastPlace = perUser == NULL || file == perUser;
    // A damaged MOJIKA.INI is left as it is, as a read-only one would be;
    // the per-user file is the store's own and is repaired by the write.
    if ((lastPlace || !CutOffByRewrite(file)) && WriteRecord(file))
        return;
    if (lastPlace)
        return;
    CreateFolderOf(perUser);
    WriteRecord(perUser);
}
