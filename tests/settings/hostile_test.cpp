// The settings store against files nobody should have to read: binary
// garbage, keys outside any section, a section twice, values of a megabyte,
// lines without '=', a MOJIKA.INI that is a directory or read-only. First
// through the store's own functions, then through mojika.exe itself, which
// must start with the values the file allows, run, and leave the file's
// other keys and sections in place when it ends.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files.h"
#include "resource.h"
#include "settings.h"
#include "shell.h"
#include "store.h"
#include "store_paths.h"
#include "support.h"

namespace {

// --- Building the files

// A literal with NUL bytes inside, all of it.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

// Reproducible noise: every byte value turns up, NUL, CR, LF, '[', ']' and
// '=' among them, unless withNul is false.
std::string Garbage(size_t size, bool withNul)
{
    std::string bytes;
    uint32_t state = 0x2545F491u;
    while (bytes.size() < size) {
        state = state * 1664525u + 1013904223u;
        char byte = static_cast<char>(state >> 24);
        if (byte == '\0' && !withNul)
            continue;
        bytes += byte;
    }
    return bytes;
}

// An ASCII text as UTF-16LE bytes.
std::string Utf16(const std::string &ascii)
{
    std::string bytes;
    for (char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

std::string Repeat(const std::string &piece, size_t times)
{
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (size_t i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

void WriteBytes(const std::string &path, const std::string &bytes)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, NULL);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size()) << path;
}

// Files of a megabyte are compared without printing them: the sizes and
// the first byte that differs say enough.
::testing::AssertionResult SameBytes(const std::string &actual, const std::string &expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << actual.size() << " bytes where " << expected.size()
                                         << " were expected, first different at offset " << at << ": \""
                                         << actual.substr(at, 40) << "\" instead of \"" << expected.substr(at, 40)
                                         << "\"";
}

bool IsDirectory(const std::string &path)
{
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Every section but Options as the profile functions see it, one
// "[name]" line and its key=value lines each: what a save must not change,
// however the platform writes the file out.
std::string OtherSections(const std::string &path)
{
    std::vector<char> names(1 << 16);
    DWORD got = GetPrivateProfileSectionNamesA(names.data(), static_cast<DWORD>(names.size()), path.c_str());
    std::string seen;
    std::vector<char> lines(4 << 20);
    for (const char *name = names.data(); name < names.data() + got && *name != '\0'; name += strlen(name) + 1) {
        if (lstrcmpiA(name, "Options") == 0)
            continue;
        seen += std::string("[") + name + "]\n";
        DWORD size = GetPrivateProfileSectionA(name, lines.data(), static_cast<DWORD>(lines.size()), path.c_str());
        for (const char *line = lines.data(); line < lines.data() + size && *line != '\0'; line += strlen(line) + 1)
            seen += std::string(line) + "\n";
    }
    return seen;
}

// A read-only file. Wine run as root writes to such a file anyway, as root
// may on Linux; the handle returned also holds it open against writers, so
// that the store meets the refusal a standard user meets.
HANDLE MakeReadOnly(const std::string &path)
{
    EXPECT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY)) << path;
    return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
}

const char DEFAULTS_WRITTEN[] = "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n";
const std::string V519(519, 'v');
const std::string MEGABYTE_OF_V(1 << 20, 'v');
// 表示 (0x95 0x5C 0x8E 0xA6) over and over: 519 bytes end inside a character.
const std::string MEGABYTE_OF_JAPANESE = Repeat("\x95\x5C\x8E\xA6", 1 << 18);

// --- The hostile files

enum PrimaryAfter {
    UNCHANGED,  // the file is left byte for byte as it was
    EXACTLY,    // the file holds `after`
    REPARSED,   // the platform rewrites it as it parsed it; only the other sections are checked
};

struct HostileCase {
    const char *name;
    std::string file;
    // The record LoadSettings makes of it.
    uint8_t kin;
    uint8_t kout;
    std::string viewer;
    PrimaryAfter primaryAfter;
    std::string after;
    std::string perUser;  // empty: no per-user file
};

// What the platform keeps of MEGABYTE_OF_JAPANESE as a 520-byte line.
std::string JapaneseCut()
{
    if (GetACP() == 932)
        return Repeat("\x95\x5C\x8E\xA6", 129) + "\x95\x5C";
    return MEGABYTE_OF_JAPANESE.substr(0, 519);
}

std::vector<HostileCase> HostileCases()
{
    return {
        // Binary garbage. The profile reader stops at the first NUL and the
        // writer would then put back only what it read, so a file with a
        // NUL stays untouched and the settings go to the per-user file.
        {"binary garbage", Garbage(4096, true), 'B', 'B', "CLIPBRD", UNCHANGED, "", DEFAULTS_WRITTEN},
        {"a NUL byte ahead of a section", Bytes("[Options]\r\nKIN=@\r\n\0\r\n[Other]\r\nKey=1\r\n"), '@', 'B',
         "CLIPBRD", UNCHANGED, "", "[Options]\r\nKIN=@\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n"},
        // What a power cut can leave of a file that was being written.
        {"only zero bytes", std::string(4096, '\0'), 'B', 'B', "CLIPBRD", UNCHANGED, "", DEFAULTS_WRITTEN},
        {"UTF-16 without a byte-order mark", Utf16("[Options]\r\nKIN=@\r\n[Other]\r\nKey=1\r\n"), 'B', 'B', "CLIPBRD",
         UNCHANGED, "", DEFAULTS_WRITTEN},
        // A real Unicode settings file has NULs too, and is read and written as such.
        {"UTF-16 with a byte-order mark", "\xFF\xFE" + Utf16("[Options]\r\nKIN=@\r\nKOUT=J\r\n[Other]\r\nKey=1\r\n"),
         '@', 'J', "CLIPBRD", EXACTLY,
         "\xFF\xFE" + Utf16("[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nKey=1\r\n"), ""},
        {"garbage without NUL before real sections",
         Garbage(4096, false) + "\r\n[Options]\r\nKIN=@\r\nKOUT=h\r\n[Other]\r\nKey=1\r\n", '@', 'H', "CLIPBRD",
         REPARSED, "", ""},

        // Keys before any section header are not in Options.
        {"no section", "KIN=@\r\nKOUT=J\r\nClipboardViewer=v.exe\r\n", 'B', 'B', "CLIPBRD", EXACTLY,
         "KIN=@\r\nKOUT=J\r\nClipboardViewer=v.exe\r\n"
         "[Options]\r\nKIN=B\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n",
         ""},
        // The first Options section is the one read and written; the
        // second is left as it is.
        {"section repeated",
         "[Options]\r\nKIN=@\r\n[Other]\r\nX=1\r\n[Options]\r\nKOUT=J\r\nKIN=B\r\nClipboardViewer=second\r\n", '@', 'B',
         "CLIPBRD", EXACTLY,
         "[Options]\r\nKIN=@\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nX=1\r\n"
         "[Options]\r\nKOUT=J\r\nKIN=B\r\nClipboardViewer=second\r\n",
         ""},
        {"section repeated in other letter case", "[options]\r\nKOUT=h\r\n[OPTIONS]\r\nKIN=@\r\n", 'B', 'H', "CLIPBRD",
         EXACTLY, "[options]\r\nKOUT=H\r\nKIN=B\r\nClipboardViewer=CLIPBRD\r\n[OPTIONS]\r\nKIN=@\r\n", ""},

        // A key without '=' has no value: it is missing for the store.
        {"lines without '='",
         "[Options]\r\nKIN\r\nKOUT=h\r\njust some words\r\nClipboardViewer\r\n[Other]\r\nno value here\r\n", 'B', 'H',
         "CLIPBRD", EXACTLY,
         "[Options]\r\nKIN=B\r\nKOUT=H\r\njust some words\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nno value here\r\n",
         ""},
        {"a megabyte line without '='", "[Options]\r\n" + MEGABYTE_OF_V + "\r\nKOUT=H\r\n", 'B', 'H', "CLIPBRD",
         EXACTLY, "[Options]\r\n" + MEGABYTE_OF_V + "\r\nKOUT=H\r\nKIN=B\r\nClipboardViewer=CLIPBRD\r\n", ""},

        // Values of a megabyte: the viewer line keeps its first 519 bytes,
        // the escape bytes their first character.
        {"1 MB ClipboardViewer",
         "[Before]\r\nA=1\r\n[Options]\r\nClipboardViewer=" + MEGABYTE_OF_V + "\r\nKIN=@\r\n[After]\r\nB=2\r\n", '@',
         'B', V519, EXACTLY,
         "[Before]\r\nA=1\r\n[Options]\r\nClipboardViewer=" + V519 + "\r\nKIN=@\r\nKOUT=B\r\n[After]\r\nB=2\r\n", ""},
        // On Japanese Windows the cut never splits a character: 129 whole
        // 表示 and one 表, 518 bytes. The line is in the system's code page,
        // and in a single-byte one every byte is a character: 519 bytes.
        {"1 MB Japanese ClipboardViewer", "[Options]\r\nClipboardViewer=" + MEGABYTE_OF_JAPANESE + "\r\n", 'B', 'B',
         JapaneseCut(), EXACTLY, "[Options]\r\nClipboardViewer=" + JapaneseCut() + "\r\nKIN=B\r\nKOUT=B\r\n", ""},
        {"1 MB KIN and KOUT", "[Options]\r\nKIN=@" + MEGABYTE_OF_V + "\r\nKOUT=j" + MEGABYTE_OF_V + "\r\n", '@', 'J',
         "CLIPBRD", EXACTLY, "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n", ""},

        {"lines ended by LF or CR alone", "[Options]\nKIN=@\rKOUT=J\n[Other]\nA=1", '@', 'J', "CLIPBRD", EXACTLY,
         "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n[Other]\r\nA=1\r\n", ""},
    };
}

// Each test gets a folder of its own, and every row of a table its own file
// names, so that no profile cache of the platform can answer for a file
// written a moment ago.
class HostileStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = MakeTestFolder("mojika-hostile");
        UseFiles("MOJIKA.INI");
        Scramble();
    }

    void TearDown() override
    {
        SetSettingsFiles(NULL, NULL);
        RemoveTree(folder);
    }

    // Anything but the values LoadSettings must set.
    static void Scramble()
    {
        Settings.kin = 'x';
        Settings.kout = 'x';
        memset(Settings.clipboardViewer, 'x', sizeof Settings.clipboardViewer);
    }

    // <folder>\<name> and <folder>\user-<name>\MOJIKA.INI.
    void UseFiles(const std::string &name)
    {
        primary = folder + "\\" + name;
        perUserFolder = folder + "\\user-" + name;
        perUser = perUserFolder + "\\MOJIKA.INI";
        SetSettingsFiles(primary.c_str(), perUser.c_str());
    }

    void ExpectRecord(uint8_t kin, uint8_t kout, const std::string &viewer)
    {
        EXPECT_EQ(Settings.kin, kin);
        EXPECT_EQ(Settings.kout, kout);
        ASSERT_NE(memchr(Settings.clipboardViewer, '\0', sizeof Settings.clipboardViewer), nullptr);
        EXPECT_EQ(std::string(Settings.clipboardViewer), viewer);
    }

    std::string folder;
    std::string primary;
    std::string perUserFolder;
    std::string perUser;
};

TEST_F(HostileStoreTest, LoadsWhatTheRulesGiveAndSavesWithoutHarm)
{
    int row = 0;
    for (const HostileCase &c : HostileCases()) {
        SCOPED_TRACE(c.name);
        UseFiles("hostile-" + std::to_string(row++) + ".ini");
        WriteBytes(primary, c.file);
        const std::string otherSections = OtherSections(primary);
        Scramble();
        LoadSettings();
        ExpectRecord(c.kin, c.kout, c.viewer);

        SaveSettings();
        const std::string after = ReadFileBytes(primary);
        if (c.primaryAfter == UNCHANGED) {
            EXPECT_TRUE(SameBytes(after, c.file));
        } else if (c.primaryAfter == EXACTLY) {
            EXPECT_TRUE(SameBytes(after, c.after));
        }
        EXPECT_EQ(OtherSections(primary), otherSections);
        EXPECT_EQ(ReadFileBytes(perUser), c.perUser.empty() ? "(no file)" : c.perUser);

        // What was saved is what the next start reads.
        Scramble();
        LoadSettings();
        ExpectRecord(c.kin, c.kout, c.viewer);
    }
}

// --- MOJIKA.INI as a directory, and read-only

TEST_F(HostileStoreTest, DirectoryInPlaceOfTheFileSendsTheSettingsToThePerUserFile)
{
    ASSERT_TRUE(CreateDirectoryA(primary.c_str(), NULL));
    WriteBytes(primary + "\\inside.txt", "left alone");
    LoadSettings();
    ExpectRecord('B', 'B', "CLIPBRD");
    Settings.kout = 'J';
    SaveSettings();
    EXPECT_TRUE(IsDirectory(primary));
    EXPECT_EQ(ReadFileBytes(primary + "\\inside.txt"), "left alone");
    EXPECT_EQ(ReadFileBytes(perUser), "[Options]\r\nKIN=B\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n");
    Scramble();
    LoadSettings();
    ExpectRecord('B', 'J', "CLIPBRD");
}

// A directory where the per-user file would be is no per-user file: the
// settings of the file in the Windows directory still count.
TEST_F(HostileStoreTest, DirectoryInPlaceOfThePerUserFileIsPassedOver)
{
    WriteBytes(primary, "[Options]\r\nKIN=@\r\nKOUT=J\r\nClipboardViewer=mine.exe\r\n");
    CreateDirectoryA(perUserFolder.c_str(), NULL);
    ASSERT_TRUE(CreateDirectoryA(perUser.c_str(), NULL));
    LoadSettings();
    ExpectRecord('@', 'J', "mine.exe");
    EXPECT_STREQ(SettingsFile(), primary.c_str());
    Settings.kout = 'H';
    SaveSettings();
    EXPECT_EQ(ReadFileBytes(primary), "[Options]\r\nKIN=@\r\nKOUT=H\r\nClipboardViewer=mine.exe\r\n");
    EXPECT_TRUE(IsDirectory(perUser));
}

TEST_F(HostileStoreTest, BothFilesDirectoriesGiveTheDefaultsAndWriteNothing)
{
    ASSERT_TRUE(CreateDirectoryA(primary.c_str(), NULL));
    CreateDirectoryA(perUserFolder.c_str(), NULL);
    ASSERT_TRUE(CreateDirectoryA(perUser.c_str(), NULL));
    LoadSettings();
    ExpectRecord('B', 'B', "CLIPBRD");
    SaveSettings();
    EXPECT_TRUE(IsDirectory(primary));
    EXPECT_TRUE(IsDirectory(perUser));
}

// A hostile file that is read-only as well: read as the rules say, left as
// it is, the record kept in the per-user file. Keys are found without
// regard to letter case, so the bare "kout" is the KOUT that counts, and it
// has no value.
TEST_F(HostileStoreTest, ReadOnlyHostileFileIsReadAndLeftAlone)
{
    const std::string file =
        "KIN=J\r\n[options]\r\nKIN=@zz\r\nkout\r\nKOUT=jj\r\n[Options]\r\nKOUT=H\r\n[Other]\r\nK=1\r\n";
    WriteBytes(primary, file);
    HANDLE holder = MakeReadOnly(primary);
    LoadSettings();
    ExpectRecord('@', 'B', "CLIPBRD");
    SaveSettings();
    MakeWritable(primary, holder);
    EXPECT_EQ(ReadFileBytes(primary), file);
    EXPECT_EQ(ReadFileBytes(perUser), "[Options]\r\nKIN=@\r\nKOUT=B\r\nClipboardViewer=CLIPBRD\r\n");
}

// --- mojika.exe with a hostile MOJIKA.INI in the Windows directory of this
// build folder's Wine prefix

struct ProgramCase {
    const char *name;
    std::string file;
    bool directory;  // MOJIKA.INI is a directory instead
    bool readOnly;
    // What the settings dialog shows.
    uint8_t kin;
    uint8_t kout;
    std::string viewer;
    // The files when the program has ended; "(no file)" for none.
    std::string after;
    std::string perUser;
};

std::vector<ProgramCase> ProgramCases()
{
    const std::string everything = "KIN=@\r\n"
                                   "[Options]\r\nKIN\r\nKOUT=hh\r\njust some words\r\nClipboardViewer=" +
                                   MEGABYTE_OF_V +
                                   "\r\n"
                                   "[Other]\r\nKey=1\r\n"
                                   "[Options]\r\nKIN=@\r\n";
    return {
        {"binary garbage", Garbage(8192, true), false, false, 'B', 'B', "CLIPBRD", Garbage(8192, true),
         DEFAULTS_WRITTEN},
        {"a directory", "", true, false, 'B', 'B', "CLIPBRD", "(no file)", DEFAULTS_WRITTEN},
        {"read-only", "[Options]\r\nKIN=b\r\nKOUT=Japanese\r\n[Other]\r\nKey=1\r\n", false, true, 'B', 'J', "CLIPBRD",
         "[Options]\r\nKIN=b\r\nKOUT=Japanese\r\n[Other]\r\nKey=1\r\n",
         "[Options]\r\nKIN=B\r\nKOUT=J\r\nClipboardViewer=CLIPBRD\r\n"},
        {"no section, a section twice, lines without '=', a 1 MB viewer line", everything, false, false, 'B', 'H', V519,
         "KIN=@\r\n"
         "[Options]\r\nKIN=B\r\nKOUT=H\r\njust some words\r\nClipboardViewer=" +
             V519 +
             "\r\n"
             "[Other]\r\nKey=1\r\n"
             "[Options]\r\nKIN=@\r\n",
         "(no file)"},
    };
}

bool IsChecked(HWND dialog, int control)
{
    return SendDlgItemMessageA(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

struct FindDialog {
    DWORD thread;
    HWND found;
};

BOOL CALLBACK FindDialogOfThread(HWND window, LPARAM context)
{
    FindDialog *find = reinterpret_cast<FindDialog *>(context);
    char name[16] = "";
    GetClassNameA(window, name, sizeof name);
    if (strcmp(name, "#32770") == 0 && IsWindowVisible(window)) {
        find->found = window;
        return FALSE;
    }
    return TRUE;
}

class HostileProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(FindWindowA(APP_TITLE, NULL), nullptr) << "a copy of the program is running already";
        settingsFile = WindowsSettingsFile();
        perUserFolder = PerUserSettingsFolder();
        // This prefix is the build folder's own: whatever an earlier run
        // left there is ours to remove.
        RemoveSettings();
    }

    void TearDown() override { RemoveSettings(); }

    void RemoveSettings()
    {
        RemoveTree(settingsFile);
        RemoveTree(perUserFolder);
    }

    // The settings dialog the program opens on IDM_SETTINGS.
    HWND OpenSettings(HWND window)
    {
        PostMessageA(window, WM_COMMAND, IDM_SETTINGS, 0);
        FindDialog find = {GetWindowThreadProcessId(window, NULL), NULL};
        for (int i = 0; i < 200 && find.found == NULL; ++i) {
            Sleep(50);
            EnumThreadWindows(find.thread, FindDialogOfThread, reinterpret_cast<LPARAM>(&find));
        }
        return find.found;
    }

    std::string settingsFile;
    std::string perUserFolder;
};

TEST_F(HostileProgramTest, StartsWithTheRulesValuesAndEndsWithoutHarm)
{
    for (const ProgramCase &c : ProgramCases()) {
        SCOPED_TRACE(c.name);
        RemoveSettings();
        HANDLE holder = INVALID_HANDLE_VALUE;
        if (c.directory) {
            ASSERT_TRUE(CreateDirectoryA(settingsFile.c_str(), NULL));
        } else {
            WriteBytes(settingsFile, c.file);
        }
        if (c.readOnly)
            holder = MakeReadOnly(settingsFile);

        PROCESS_INFORMATION process = {};
        DWORD error = 0;
        ASSERT_TRUE(StartProcess("\"" + WindowsPath(MOJIKA_EXE) + "\"", process, &error)) << "error " << error;
        HWND window = ProgramWindow(process);
        EXPECT_NE(window, nullptr) << "the program did not make its window";

        if (window != NULL) {
            HWND dialog = OpenSettings(window);
            EXPECT_NE(dialog, nullptr) << "no settings dialog";
            if (dialog != NULL) {
                EXPECT_EQ(IsChecked(dialog, IDC_KIN_AT), c.kin == '@');
                EXPECT_EQ(IsChecked(dialog, IDC_KIN_B), c.kin == 'B');
                EXPECT_EQ(IsChecked(dialog, IDC_KOUT_B), c.kout == 'B');
                EXPECT_EQ(IsChecked(dialog, IDC_KOUT_H), c.kout == 'H');
                EXPECT_EQ(IsChecked(dialog, IDC_KOUT_J), c.kout == 'J');
                char viewer[1024] = "";
                GetDlgItemTextA(dialog, IDC_VIEWER_PATH, viewer, sizeof viewer);
                EXPECT_EQ(std::string(viewer), c.viewer);
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
            }
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        DWORD code = STILL_ACTIVE;
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &code);
        if (code == STILL_ACTIVE)
            TerminateProcess(process.hProcess, 99);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
        EXPECT_EQ(code, 0u);

        if (c.readOnly)
            MakeWritable(settingsFile, holder);
        if (c.directory) {
            EXPECT_TRUE(IsDirectory(settingsFile));
        } else {
            EXPECT_TRUE(SameBytes(ReadFileBytes(settingsFile), c.after));
        }
        EXPECT_EQ(ReadFileBytes(perUserFolder + "\\MOJIKA.INI"), c.perUser);
    }
}

}  // namespace
