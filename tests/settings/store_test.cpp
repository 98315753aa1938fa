// The settings store against real files under Wine: what LoadSettings makes
// of each value, the bytes SaveSettings leaves, and where the settings go
// when the file in the Windows directory cannot be written.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "files.h"
#include "settings.h"
#include "store.h"
#include "store_paths.h"

namespace {

std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    FILE *file = fopen(path.c_str(), "rb");
    if (file == NULL)
        return "(no file)";
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, got);
    fclose(file);
    return bytes;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

bool Exists(const std::string &path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Makes a file read-only. Wine run as root still opens such a file for
// writing, as root may on Linux; there the file is also held open against
// writers, so that the store meets the refusal that a standard user meets.
// Returns the handle that holds it, or INVALID_HANDLE_VALUE.
HANDLE MakeReadOnly(const std::string &path)
{
    if (!SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) {
        ADD_FAILURE() << "cannot make " << path << " read-only";
        return INVALID_HANDLE_VALUE;
    }
    HANDLE probe =
        CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (probe == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    CloseHandle(probe);
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
}

// Each test gets a folder of its own with the primary file and a per-user
// folder beside it, and every row of a table its own file name, so that no
// profile cache of the platform can answer for a file written a moment ago.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("mojika-store");
        UseFiles("MOJIKA.INI");
        // Anything but the values LoadSettings must set.
        Settings.kin = 'x';
        Settings.kout = 'x';
        memset(Settings.clipboardViewer, 'x', sizeof Settings.clipboardViewer);
        // Off, so that the tests that save without loading write the file of
        // the classic three keys.
        Settings.quietNotifications = 0;
        memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    }

    void TearDown() override
    {
        SetSettingsFiles(NULL, NULL);
        RemoveTree(folder);
    }

    // Points the store at <folder>\<name> and <folder>\user-<name>\MOJIKA.INI.
    void UseFiles(const std::string &name)
    {
        primary = folder + "\\" + name;
        perUserFolder = folder + "\\user-" + name;
        perUser = perUserFolder + "\\MOJIKA.INI";
        SetSettingsFiles(primary.c_str(), perUser.c_str());
    }

    std::string folder;
    std::string primary;
    std::string perUserFolder;
    std::string perUser;
};

// --- No file

TEST_F(StoreTest, NoFileGivesTheDefaults)
{
    LoadSettings();
    EXPECT_EQ(Settings.kin, 'B');
    EXPECT_EQ(Settings.kout, 'B');
    EXPECT_STREQ(Settings.clipboardViewer, "CLIPBRD");
    EXPECT_FALSE(Exists(primary)) << "reading must not create the file";
}

TEST_F(StoreTest, FirstSaveWritesTheThreeKeysInOrder)
{
    LoadSettings();
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n");
    EXPECT_FALSE(Exists(perUser)) << "a writable primary file needs no per-user copy";
}

// --- KIN and KOUT: the first byte, upper-cased by the ASCII rule only

struct EscapeCase {
    const char *name;
    const char *key;
    const char *value;  // NULL: the key is absent
    uint8_t expected;
};

const EscapeCase escapeCases[] = {
    // KIN
    {"kin lower b", "KIN", "b", 'B'},
    {"kin at", "KIN", "@", '@'},
    {"kin upper B", "KIN", "B", 'B'},
    {"kin A", "KIN", "A", 'B'},
    {"kin digit", "KIN", "1", 'B'},
    {"kin empty", "KIN", "", 'B'},
    {"kin absent", "KIN", NULL, 'B'},
    {"kin at then more", "KIN", "@xyz", '@'},
    {"kin B then more", "KIN", "Bxx", 'B'},
    {"kin lower b then more", "KIN", "bxx", 'B'},
    // 0x60 sits just below 'a': clearing bit 5 would make it '@'.
    {"kin backquote", "KIN", "`", 'B'},
    // Half-width katakana ﾀ (0xC0) is '@' with the high bit set.
    {"kin half-width ta", "KIN", "\xC0", 'B'},
    // 漢 (0x8A 0xBF): a Shift_JIS lead byte first.
    {"kin lead byte", "KIN", "\x8A\xBF", 'B'},
    // KOUT
    {"kout lower h", "KOUT", "h", 'H'},
    {"kout lower j", "KOUT", "j", 'J'},
    {"kout lower b", "KOUT", "b", 'B'},
    {"kout H", "KOUT", "H", 'H'},
    {"kout J", "KOUT", "J", 'J'},
    {"kout Japanese", "KOUT", "Japanese", 'J'},
    {"kout X", "KOUT", "X", 'B'},
    {"kout empty", "KOUT", "", 'B'},
    {"kout absent", "KOUT", NULL, 'B'},
    {"kout at", "KOUT", "@", 'B'},
    // ﾈ (0xC8) and ﾊ (0xCA) are 'H' and 'J' with the high bit set.
    {"kout half-width ne", "KOUT", "\xC8", 'B'},
    {"kout half-width ha", "KOUT", "\xCA", 'B'},
    // 日 (0x93 0xFA).
    {"kout lead byte", "KOUT", "\x93\xFA", 'B'},
};

TEST_F(StoreTest, EscapeBytesAreCheckedOnReading)
{
    int row = 0;
    for (const EscapeCase &c : escapeCases) {
        SCOPED_TRACE(c.name);
        UseFiles("escape-" + std::to_string(row++) + ".ini");
        std::string file = "[Options]\r\n";
        if (c.value != NULL)
            file += std::string(c.key) + "=" + c.value + "\r\n";
        WriteBytes(primary, file);
        LoadSettings();
        bool isKin = strcmp(c.key, "KIN") == 0;
        EXPECT_EQ(isKin ? Settings.kin : Settings.kout, c.expected);
        // The other key is absent and takes its default.
        EXPECT_EQ(isKin ? Settings.kout : Settings.kin, 'B');
    }
}

TEST_F(StoreTest, BadEscapeStaysInTheFileUntilSaved)
{
    WriteBytes(primary, "[Options]\r\nKIN=A\r\nKOUT=Xyz\r\nClipboardViewer=v.exe\r\n");
    LoadSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=A\r\nKOUT=Xyz\r\nClipboardViewer=v.exe\r\n");
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=v.exe\r\n");
}

// --- QuietNotifications: on for a 1 alone

TEST_F(StoreTest, QuietNotificationsAreOnlyForAOne)
{
    const struct {
        const char *name;
        const char *line;  // NULL for no key
        uint8_t expected;
    } cases[] = {
        {"no key", NULL, 0},
        {"1", "QuietNotifications=1", 1},
        {"1 between blanks", "QuietNotifications=  1 ", 1},
        {"lower-case key", "quietnotifications=1", 1},
        {"0", "QuietNotifications=0", 0},
        {"empty", "QuietNotifications=", 0},
        {"2", "QuietNotifications=2", 0},
        {"11", "QuietNotifications=11", 0},
        {"yes", "QuietNotifications=yes", 0},
        {"1 and more", "QuietNotifications=1 x", 0},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseFiles("quiet-" + std::to_string(row++) + ".ini");
        std::string file = "[Options]\r\nKIN=B\r\n";
        if (c.line != NULL)
            file += std::string(c.line) + "\r\n";
        WriteBytes(primary, file);
        Settings.quietNotifications = 7;
        LoadSettings();
        EXPECT_EQ(Settings.quietNotifications, c.expected);
    }
}

TEST_F(StoreTest, QuietNotificationsAreInTheFileOnlyWhileOn)
{
    const std::string classic = "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n";
    LoadSettings();
    Settings.quietNotifications = 1;
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), classic + "QuietNotifications=1\r\n");
    Settings.quietNotifications = 0;
    LoadSettings();
    EXPECT_EQ(Settings.quietNotifications, 1);
    Settings.quietNotifications = 0;
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), classic);
    LoadSettings();
    EXPECT_EQ(Settings.quietNotifications, 0);
}

// --- The hotkeys: the control's number, a key with the four flags at most

TEST_F(StoreTest, HotkeysAreCheckedOnReading)
{
    const struct {
        const char *name;
        const char *value;  // NULL for no key
        uint16_t expected;
    } cases[] = {
        {"no key", NULL, 0},
        {"Ctrl+Alt+J", "1610", 0x064A},
        {"Shift+F9", "376", 0x0178},
        {"every flag", "3914", 0x0F4A},
        {"the first key", "1537", 0x0601},
        {"the last key", "1790", 0x06FE},
        {"blanks around", "  1610 ", 0x064A},
        {"0", "0", 0},
        {"key 0 with flags", "1536", 0},
        {"key 0xFF", "1791", 0},
        {"a fifth flag", "4170", 0},
        {"too large", "70000", 0},
        {"far too large", "99999999999999999999", 0},
        {"negative", "-1610", 0},
        {"hexadecimal", "0x64A", 0},
        {"a name", "Ctrl+Alt+J", 0},
        {"empty", "", 0},
        {"digits and more", "1610x", 0},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseFiles("hotkey-" + std::to_string(row++) + ".ini");
        std::string file = "[Options]\r\n";
        if (c.value != NULL)
            file += std::string("HotkeySjisToJis=") + c.value + "\r\n";
        WriteBytes(primary, file);
        memset(Settings.hotkeys, 0x55, sizeof Settings.hotkeys);
        LoadSettings();
        EXPECT_EQ(Settings.hotkeys[2], c.expected);
        // The other three are absent: none.
        EXPECT_EQ(Settings.hotkeys[0] | Settings.hotkeys[1] | Settings.hotkeys[3], 0);
    }
}

TEST_F(StoreTest, HotkeysAreInTheFileOnlyWhileSet)
{
    const std::string classic = "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n";
    LoadSettings();
    const uint16_t hotkeys[HOTKEY_COUNT] = {0x064A, 0, 0x0178, 0x0F4A};
    memcpy(Settings.hotkeys, hotkeys, sizeof hotkeys);
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), classic + "HotkeyAuto=1610\r\nHotkeySjisToJis=376\r\nHotkeySjisToEuc=3914\r\n");
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    LoadSettings();
    for (int i = 0; i < HOTKEY_COUNT; ++i)
        EXPECT_EQ(Settings.hotkeys[i], hotkeys[i]) << "hotkey " << i;
    memset(Settings.hotkeys, 0, sizeof Settings.hotkeys);
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), classic);
}

// --- ClipboardViewer

TEST_F(StoreTest, ViewerLineAsRead)
{
    const std::string long519(519, 'v');
    struct {
        const char *name;
        std::string line;  // the whole line in the file; empty: no key
        std::string expected;
    } cases[] = {
        {"absent", "", "CLIPBRD"},
        {"empty", "ClipboardViewer=", ""},
        {"program and arguments", "ClipboardViewer=C:\\Tools\\view.exe /a b", "C:\\Tools\\view.exe /a b"},
        // 表示 (0x95 0x5C 0x8E 0xA6): the trail byte 0x5C is a backslash.
        {"Japanese path", "ClipboardViewer=C:\\\x95\x5C\x8E\xA6\\v.exe", "C:\\\x95\x5C\x8E\xA6\\v.exe"},
        {"519 bytes", "ClipboardViewer=" + long519, long519},
        {"one byte too long", "ClipboardViewer=" + long519 + "w", long519},
        {"far too long", "ClipboardViewer=" + long519 + std::string(300, 'w'), long519},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseFiles("viewer-" + std::to_string(row++) + ".ini");
        WriteBytes(primary, "[Options]\r\nKIN=@\r\n" + c.line + "\r\n");
        LoadSettings();
        EXPECT_EQ(std::string(Settings.clipboardViewer), c.expected);
        EXPECT_EQ(Settings.kin, '@');
    }
}

TEST_F(StoreTest, EmptyViewerLineIsWrittenBackEmpty)
{
    WriteBytes(primary, "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=\r\n");
    LoadSettings();
    EXPECT_STREQ(Settings.clipboardViewer, "");
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=\r\n");
    LoadSettings();
    EXPECT_STREQ(Settings.clipboardViewer, "");
}

// --- Round trip

TEST_F(StoreTest, SavedRecordReadsBackTheSame)
{
    const struct {
        const char *name;
        uint8_t kin;
        uint8_t kout;
        std::string viewer;
    } cases[] = {
        {"defaults", 'B', 'B', "CLIPBRD"},
        {"at and H", '@', 'H', "notepad.exe"},
        {"B and J", 'B', 'J', "C:\\Tools\\view.exe /a"},
        {"at and B, empty line", '@', 'B', ""},
        {"Japanese path", '@', 'J', "C:\\\x95\x5C\x8E\xA6\\\x83\x72\x83\x85\x81\x5B\x83\x8F.exe"},
        {"519 bytes", 'B', 'H', std::string(519, 'v')},
        // The platform takes one pair of enclosing quotes and the blanks
        // around a value off on reading; the store must give them back.
        {"quoted program", 'B', 'B', "\"C:\\Program Files\\Viewer\\view.exe\""},
        {"quoted program and argument", 'B', 'B', "\"C:\\a b\\view.exe\" \"a file\""},
        {"single quotes", 'B', 'B', "'view.exe'"},
        {"two quotes", 'B', 'B', "\"\""},
        {"one quote", 'B', 'B', "\""},
        {"leading blank", 'B', 'B', " view.exe"},
        {"trailing blanks", 'B', 'B', "view.exe  "},
        {"tab", 'B', 'B', "\tview.exe"},
        {"quote inside only", 'B', 'B', "view.exe \"a file\" b"},
    };
    int row = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        UseFiles("round-" + std::to_string(row++) + ".ini");
        Settings.kin = c.kin;
        Settings.kout = c.kout;
        lstrcpyA(Settings.clipboardViewer, c.viewer.c_str());
        SaveSettings();
        Settings.kin = 'x';
        Settings.kout = 'x';
        memset(Settings.clipboardViewer, 'x', sizeof Settings.clipboardViewer);
        LoadSettings();
        EXPECT_EQ(Settings.kin, c.kin);
        EXPECT_EQ(Settings.kout, c.kout);
        EXPECT_EQ(std::string(Settings.clipboardViewer), c.viewer);
        EXPECT_FALSE(Exists(perUser));
    }
}

TEST_F(StoreTest, PlainValuesAreWrittenWithoutQuotes)
{
    Settings.kin = '@';
    Settings.kout = 'J';
    lstrcpyA(Settings.clipboardViewer, "C:\\a b\\view.exe \"x\" y");
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=C:\\a b\\view.exe \"x\" y\r\n");
}

// --- Everything else in the file is left alone

TEST_F(StoreTest, OtherKeysAndSectionsSurvive)
{
    WriteBytes(primary, "; kept by hand\r\n"
                        "[Before]\r\nName=first\r\n"
                        "[Options]\r\nKIN=b\r\nExtra=1\r\nKOUT=h\r\n"
                        "[After]\r\nClipboardViewer=not ours\r\n");
    LoadSettings();
    EXPECT_EQ(Settings.kin, 'B');
    EXPECT_EQ(Settings.kout, 'H');
    EXPECT_STREQ(Settings.clipboardViewer, "CLIPBRD") << "a key of another section is not ours";
    Settings.kin = '@';
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "; kept by hand\r\n"
                                  "[Before]\r\nName=first\r\n"
                                  "[Options]\r\nKIN=@\r\nExtra=1\r\nKOUT=H\r\nClipboardViewer=CLIPBRD\r\n"
                                  "[After]\r\nClipboardViewer=not ours\r\n");
}

// --- A primary file that cannot be written

TEST_F(StoreTest, ReadOnlyFileSendsTheSettingsToThePerUserFile)
{
    const std::string original = "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nKey=1\r\n";
    WriteBytes(primary, original);
    HANDLE holder = MakeReadOnly(primary);
    LoadSettings();
    Settings.kin = '@';
    Settings.kout = 'J';
    lstrcpyA(Settings.clipboardViewer, "C:\\Tools\\view.exe");
    SaveSettings();

    EXPECT_EQ(ReadBytes(primary), original);
    EXPECT_EQ(ReadBytes(perUser), "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=C:\\Tools\\view.exe\r\n");
    EXPECT_STREQ(SettingsFile(), perUser.c_str());

    // The next start reads the per-user file, not the stale primary one.
    Settings.kin = 'x';
    Settings.kout = 'x';
    LoadSettings();
    EXPECT_EQ(Settings.kin, '@');
    EXPECT_EQ(Settings.kout, 'J');
    EXPECT_STREQ(Settings.clipboardViewer, "C:\\Tools\\view.exe");

    // And its save stays there, even once the primary file could be written again.
    MakeWritable(primary, holder);
    Settings.kout = 'H';
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), original);
    EXPECT_EQ(ReadBytes(perUser), "[Options]\r\nKIN=@\r\nKOUT=H\r\nClipboardViewer=C:\\Tools\\view.exe\r\n");
}

TEST_F(StoreTest, PerUserFileIsPreferredAndItsOtherKeysSurvive)
{
    WriteBytes(primary, "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=primary.exe\r\n");
    CreateDirectoryA(perUserFolder.c_str(), NULL);
    WriteBytes(perUser, "[Options]\r\nKOUT=j\r\nMine=2\r\n[Other]\r\nKey=3\r\n");
    LoadSettings();
    EXPECT_EQ(Settings.kin, 'B');
    EXPECT_EQ(Settings.kout, 'J');
    EXPECT_STREQ(Settings.clipboardViewer, "CLIPBRD") << "the per-user file is read alone";
    Settings.kin = '@';
    SaveSettings();
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=primary.exe\r\n");
    EXPECT_EQ(ReadBytes(perUser),
              "[Options]\r\nKOUT=J\r\nMine=2\r\nKIN=@\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nKey=3\r\n");
}

TEST_F(StoreTest, UnwritableFolderSendsTheSettingsToThePerUserFile)
{
    // No file yet, and a primary name whose folder does not exist: the
    // write fails just as it does for a user without rights to the folder.
    primary = folder + "\\missing\\MOJIKA.INI";
    SetSettingsFiles(primary.c_str(), perUser.c_str());
    LoadSettings();
    SaveSettings();
    EXPECT_FALSE(Exists(primary));
    EXPECT_EQ(ReadBytes(perUser), "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n");
}

// --- The real locations

// With no names set the store uses the Windows directory and the user's
// application-data folder of this (test) Wine prefix.
class RealLocationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSettingsFiles(NULL, NULL);
        char windows[MAX_PATH];
        GetWindowsDirectoryA(windows, sizeof windows);
        primary = std::string(windows) + "\\MOJIKA.INI";
        char appData[MAX_PATH];
        ASSERT_EQ(SHGetFolderPathA(NULL, CSIDL_APPDATA, NULL, SHGFP_TYPE_CURRENT, appData), S_OK);
        perUserFolder = std::string(appData) + "\\MOJIKA";
        perUser = perUserFolder + "\\MOJIKA.INI";
        if (Exists(primary) || Exists(perUserFolder))
            GTEST_SKIP() << "settings of this machine are in the way";
        cleanUp = true;
    }

    void TearDown() override
    {
        if (!cleanUp)
            return;
        SetFileAttributesA(primary.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileA(primary.c_str());
        DeleteFileA(perUser.c_str());
        RemoveDirectoryA(perUserFolder.c_str());
    }

    std::string primary;
    std::string perUserFolder;
    std::string perUser;
    bool cleanUp = false;
};

TEST_F(RealLocationTest, FileIsReadFromTheWindowsDirectory)
{
    WriteBytes(primary, "[Options]\r\nKIN=@\r\nKOUT=H\r\nClipboardViewer=in windows\r\n");
    LoadSettings();
    EXPECT_EQ(Settings.kin, '@');
    EXPECT_EQ(Settings.kout, 'H');
    EXPECT_STREQ(Settings.clipboardViewer, "in windows");
    EXPECT_STREQ(SettingsFile(), "MOJIKA.INI");
}

TEST_F(RealLocationTest, ReadOnlyFileMovesToApplicationData)
{
    WriteBytes(primary, "[Options]\r\nKIN=B\r\n");
    HANDLE holder = MakeReadOnly(primary);
    LoadSettings();
    Settings.kout = 'J';
    SaveSettings();
    MakeWritable(primary, holder);
    EXPECT_EQ(ReadBytes(primary), "[Options]\r\nKIN=B\r\n");
    EXPECT_EQ(ReadBytes(perUser), "[Options]\r\nKIN=B\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n");
    EXPECT_STREQ(SettingsFile(), perUser.c_str());
}

}  // namespace
