// The clipboard read, write and clear and the five convert-menu commands,
// on the real clipboard of this Wine desktop. Compiled with
// -fexec-charset=CP932, so that the Japanese literals are the bytes the
// clipboard holds and the code-page-932 form of what the boxes show.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "clipboard.h"
#include "convert.h"
#include "resource.h"
#include "settings.h"
#include "shell.h"
#include "support.h"

namespace {

// A byte string literal with its inner NULs kept.
template <size_t N>
std::string Bytes(const char (&literal)[N])
{
    // N counts the literal's closing NUL, which is left out. Bytes("ab\0cd\0") has N = 7 and gives
    // the six bytes a, b, NUL, c, d, NUL, where the plain const char * constructor would stop
    // after "ab".
    return std::string(literal, N - 1);
}

const char READ_FAILED[] = "クリップボードからテキストを取り出せませんでした\nデータがないかメモリ不足でしょう";
const char CONVERT_FAILED[] = "変換に失敗しました\n多分メモリ不足でしょう";
const char CLEAR_QUESTION[] = "クリップボードをクリアします。\nよろしいですか？";
const char CLIPBOARD_IN_USE[] =
    "クリップボードはほかのプログラムが使用中です\nしばらくしてからもう一度実行してください";
const char OWNER_NOT_ANSWERING[] =
    "クリップボードを保持しているプログラムが応答しません\nクリップボードは変更していません";
const char CHANGED_DURING_CONVERSION[] = "変換中にクリップボードの内容が変わりました\n新しい内容はそのままです";
const char CLEAR_FAILED[] = "クリップボードをクリアできませんでした";

// The two lines "Re: 会議の件" and "明日 ﾃｽﾄ" in Shift_JIS and in JIS with the
// default escapes; back from JIS the katakana are full-width.
const std::string MAIL_SJIS = Bytes("Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\r\n\x96\xBE\x93\xFA \xC3\xBD\xC4");
// A JIS pair is the EUC pair with both high bits cleared: B2 F1 becomes 32 71, "2q". The space and
// the line break stand outside the escapes, so the text goes back to ASCII before them and a new
// ESC $ B follows.
const std::string MAIL_JIS = Bytes("Re: \x1B$B2q5D$N7o\x1B(B\r\n\x1B$BL@F|\x1B(B \x1B$B%F%9%H\x1B(B");
// Differs from MAIL_SJIS in its last word: the three bytes C3 BD C4 come back as the six bytes 83
// 65 83 58 83 67, so the way to JIS and back is not the identity.
const std::string MAIL_BACK =
    Bytes("Re: \x89\xEF\x8B\x63\x82\xCC\x8C\x8F\r\n\x96\xBE\x93\xFA \x83\x65\x83\x58\x83\x67");

bool HasFormat(UINT format)
{
    std::vector<UINT> formats = ClipboardFormats();
    return std::find(formats.begin(), formats.end(), format) != formats.end();
}

// After a write only CF_TEXT may be there, besides the text formats that the
// platform offers on its own behalf for every CF_TEXT.
void ExpectTextAlone()
{
    std::vector<UINT> formats = ClipboardFormats();
    EXPECT_NE(std::find(formats.begin(), formats.end(), UINT(CF_TEXT)), formats.end());
    // A bitmap or private format found here means that the write added its text without emptying
    // the clipboard first.
    for (UINT format : formats) {
        EXPECT_TRUE(format == CF_TEXT || format == CF_OEMTEXT || format == CF_UNICODETEXT || format == CF_LOCALE)
            << "format " << format;
    }
}

LRESULT CALLBACK PlainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A WM_COMMAND dispatched to this window does nothing, so a direction posted by the automatic
    // command is not carried out by itself.
    return DefWindowProcA(window, message, wParam, lParam);
}

// A hidden window of the test's own stands in for the main window: the
// commands only open the clipboard with it, own their boxes by it and post
// to it.
class ClipboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = PlainWndProc;
        windowClass.hInstance = GetModuleHandleA(NULL);
        windowClass.lpszClassName = "MOJIKA clipboard test";
        // The class stays registered after TearDown, so in later tests of the same process this
        // call fails and the window is made from the class already there. That is why its result
        // is not checked.
        RegisterClassA(&windowClass);
        window = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                                 windowClass.hInstance, NULL);
        ASSERT_NE(window, nullptr);
        // The expected bytes such as MAIL_JIS hold ESC $ B and ESC ( B. Set again before each
        // test, so that other escapes chosen by one test do not reach the next, even when it
        // stopped halfway.
        Settings.kin = 'B';
        Settings.kout = 'B';
    }

    void TearDown() override { DestroyWindow(window); }

    // Runs the command, closing its boxes with `answer`.
    std::vector<SeenBox> Run(void (*command)(HWND), int answer = IDOK)
    {
        // Answering has to be on before the command starts: the command runs on this thread and
        // would not return while its box stays open.
        StartAnsweringBoxes(answer);
        command(window);
        return StopAnsweringBoxes();
    }

    void ExpectBox(const SeenBox &box, const char *text, UINT icon, bool yesNo = false)
    {
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.caption, APP_TITLE);
        EXPECT_EQ(box.icon, icon);
        EXPECT_EQ(box.yesNo, yesNo);
        EXPECT_EQ(box.owner, window);
    }

    // The WM_COMMAND wParams posted to the window, taken off the queue.
    std::vector<WPARAM> PostedCommands()
    {
        std::vector<WPARAM> commands;
        MSG message;
        // The filter takes WM_COMMAND alone and leaves other messages queued. PM_REMOVE makes a
        // second call report just what was posted since the first.
        while (PeekMessageA(&message, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) {
            // A command from a menu carries lParam 0, and the posted one has to look the same.
            EXPECT_EQ(message.lParam, 0);
            commands.push_back(message.wParam);
        }
        return commands;
    }

    std::string Text()
    {
        std::string text;
        // A failed read is recorded but does not stop the test; the caller then compares with
        // whatever text holds.
        EXPECT_TRUE(ClipboardText(text));
        return text;
    }

    // The read gives the text in a copy of exactly L + 1 bytes, with no
    // room to spare.
    void ExpectRead(const std::string &text)
    {
        char *copy = ReadClipboardText(window);
        // Ends ExpectRead alone; the calling test goes on with its next step.
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), text);
        // The comparison above stops at the first NUL and cannot see bytes behind it. For the
        // block "ab\0cd\0" the copy must be 3 bytes, not 6. The size can be asked because the copy
        // comes from malloc, and for the same reason it is released with free.
        EXPECT_EQ(_msize(copy), text.size() + 1);
        free(copy);
    }

    HWND window = NULL;
};

// ---- Reading and writing

TEST_F(ClipboardTest, WrittenTextReadsBackByteForByte)
{
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"ascii", "plain text"},
        {"shift_jis with a line break", MAIL_SJIS},
        {"every byte from 0x01 to 0xFF",
         [] {
             std::string all;
             // Starts at 1 because a zero byte would end the text, which gives 255 bytes. Many of
             // them are lone lead bytes or undefined in Shift_JIS, and must still pass unchanged.
             for (int b = 1; b < 256; ++b)
                 all += static_cast<char>(b);
             return all;
         }()},
        {"100000 bytes", std::string(100000, '\x82')},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(WriteClipboardText(window, c.text.c_str(), NULL), 1);
        EXPECT_EQ(Text(), c.text);
        // Emptying the clipboard makes the window that opened it the owner, so this shows that the
        // write used the window it was given.
        EXPECT_EQ(GetClipboardOwner(), window);
        ExpectRead(c.text);
    }
}

TEST_F(ClipboardTest, ReadStopsAtTheFirstNul)
{
    const struct {
        const char *name;
        std::string block;
        std::string text;
    } cases[] = {
        {"bytes behind the first NUL", Bytes("ab\0cd\0"), "ab"},
        {"NUL first", Bytes("\0cd\0"), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The block goes in with the bytes behind its NUL, and CF_TEXT ends at the first one: from
        // "\0cd\0" the read must give an empty text in a one-byte copy, not a failure.
        PutClipboardBytes(window, CF_TEXT, c.block);
        ExpectRead(c.text);
    }
}

// Wine's clipboard puts a NUL into the last byte of every CF_TEXT block it
// is given, so a block without one is handed to the read directly, as a
// clipboard that keeps blocks as they are would.
HGLOBAL unterminatedBlock;

HANDLE WINAPI UnterminatedClipboardData(UINT) { return unterminatedBlock; }

TEST_F(ClipboardTest, ReadTakesABlockWithoutNulWhole)
{
    const struct {
        const char *name;
        std::string block;
    } cases[] = {
        {"three bytes", "abc"},
        {"one lead byte", "\x82"},
        {"4096 bytes", std::string(4096, 'a')},
    };
    // Just GetClipboardData is replaced below. Opening the clipboard and asking for its formats
    // stay real, so there has to be real text on it.
    PutClipboardText(window, "on the clipboard");
    void *real = ReplaceImport("user32.dll", "GetClipboardData", reinterpret_cast<void *>(UnterminatedClipboardData));
    // ReplaceImport hands back the function that was there before. It is needed to undo the change
    // at the end, since a replaced import would stay in force for the tests that follow.
    ASSERT_NE(real, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        unterminatedBlock = GlobalBlock(c.block);
        // The read has to take the length from the block and add the terminator itself: "abc" must
        // come back in a copy of 4 bytes.
        ExpectRead(c.block);
        // This block was not given to the clipboard, so it stays the test's to free, after the
        // read is done with it.
        GlobalFree(unterminatedBlock);
    }
    ReplaceImport("user32.dll", "GetClipboardData", real);
}

TEST_F(ClipboardTest, ReadOfABitmapFailsAndLeavesIt)
{
    PutClipboardBitmap(window);
    // A clipboard without text gives a null pointer, which callers can tell from the empty text, a
    // copy of one byte.
    EXPECT_EQ(ReadClipboardText(window), nullptr);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
}

TEST_F(ClipboardTest, WriteLeavesTextAloneOnTheClipboard)
{
    // Puts a bitmap and a private format beside the text, so that the checks below can see that
    // the write removed them.
    PutClipboardRichText(window, "before");
    ASSERT_EQ(WriteClipboardText(window, "after", NULL), 1);
    EXPECT_EQ(Text(), "after");
    ExpectTextAlone();
    EXPECT_FALSE(HasFormat(CF_BITMAP));
    EXPECT_FALSE(HasFormat(PrivateFormat()));
}

HGLOBAL WINAPI RefusingGlobalAlloc(UINT, SIZE_T) { return NULL; }

TEST_F(ClipboardTest, WriteWithoutMemoryLeavesTheClipboardAlone)
{
    PutClipboardRichText(window, "before");
    void *real = ReplaceImport("kernel32.dll", "GlobalAlloc", reinterpret_cast<void *>(RefusingGlobalAlloc));
    ASSERT_NE(real, nullptr);
    int written = WriteClipboardText(window, "after", NULL);
    // Put back before the checks, so that the write is the one step that runs without memory.
    ReplaceImport("kernel32.dll", "GlobalAlloc", real);
    EXPECT_EQ(written, 0);
    // The old content can survive only if the write gets its block before it empties the
    // clipboard. In the other order a lack of memory would lose the user's text.
    EXPECT_EQ(Text(), "before");
    EXPECT_TRUE(HasFormat(CF_BITMAP));
    EXPECT_TRUE(HasFormat(PrivateFormat()));
}

// ---- The conversion commands

TEST_F(ClipboardTest, ConversionsReplaceTheTextAndSaySo)
{
    const struct {
        const char *name;
        void (*command)(HWND);
        // The last byte of the kanji-in and kanji-out escapes: '@' and 'J' give ESC $ @ and ESC (
        // J. In that case 8A BF becomes "4A": (8A - 81) * 2 + 21 = 33, one more because BF is 9F
        // or above, so 34; and BF - 7E = 41, all in hexadecimal.
        uint8_t kin, kout;
        std::string in;  // the text block, up to its terminator
        std::string out;
        const char *message;
    } cases[] = {
        {"mail to JIS", SjisToJisCommand, 'B', 'B', MAIL_SJIS, MAIL_JIS, "SJIS から JIS へ変換しました"},
        {"to JIS with ESC $ @ and ESC ( J", SjisToJisCommand, '@', 'J', "\x8A\xBF", "\x1B$@4A\x1B(J",
         "SJIS から JIS へ変換しました"},
        {"mail from JIS", JisEucToSjisCommand, 'B', 'B', MAIL_JIS, MAIL_BACK, "JIS/EUC から SJIS へ変換しました"},
        {"from EUC", JisEucToSjisCommand, 'B', 'B', "\xB2\xF1\xB5\xC4", "\x89\xEF\x8B\x63",
         "JIS/EUC から SJIS へ変換しました"},
        {"to EUC, half-width katakana full-width", SjisToEucCommand, 'B', 'B', "\x89\xEF\x8B\x63 \xC3",
         "\xB2\xF1\xB5\xC4 \xA5\xC6", "SJIS から EUC へ変換しました"},
        {"bytes behind the first NUL stay behind", SjisToEucCommand, 'B', 'B', Bytes("\x89\xEF\0\x8B\x63"), "\xB2\xF1",
         "SJIS から EUC へ変換しました"},
        {"empty text to JIS", SjisToJisCommand, 'B', 'B', "", "", "SJIS から JIS へ変換しました"},
        {"empty text from JIS", JisEucToSjisCommand, 'B', 'B', "", "", "JIS/EUC から SJIS へ変換しました"},
        {"empty text to EUC", SjisToEucCommand, 'B', 'B', "", "", "SJIS から EUC へ変換しました"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Settings.kin = c.kin;
        Settings.kout = c.kout;
        // Along with a bitmap and a private format, which the write removes.
        PutClipboardRichBytes(window, c.in + '\0');
        std::vector<SeenBox> boxes = Run(c.command);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], c.message, MB_ICONINFORMATION);
        EXPECT_EQ(Text(), c.out);
        ExpectTextAlone();
        // A conversion command does its work directly; posting is left to the automatic command.
        EXPECT_TRUE(PostedCommands().empty());
    }
}

TEST_F(ClipboardTest, ConversionsOfABitmapReportTheReadAndKeepIt)
{
    const struct {
        const char *name;
        void (*command)(HWND);
    } cases[] = {
        {"from JIS/EUC", JisEucToSjisCommand},
        {"to JIS", SjisToJisCommand},
        {"to EUC", SjisToEucCommand},
        {"automatic", AutoConvertCommand},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Put there again for each command, so that a command that spoils the clipboard fails its
        // own case and not the next one.
        PutClipboardBitmap(window);
        std::vector<SeenBox> boxes = Run(c.command);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], READ_FAILED, MB_ICONERROR);
        EXPECT_TRUE(IsClipboardFormatAvailable(CF_BITMAP));
        EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
        // This matters for the automatic command: when it cannot read a text it must not post a
        // direction, or the posted conversion would fail again with a second box.
        EXPECT_TRUE(PostedCommands().empty());
    }
}

// calloc is a C function: the default calling convention, not WINAPI.
void *RefusingCalloc(size_t, size_t) { return NULL; }

TEST_F(ClipboardTest, ConverterWithoutMemoryReportsTheConversionAndTouchesNothing)
{
    const struct {
        const char *name;
        void (*command)(HWND);
    } cases[] = {
        {"from JIS/EUC", JisEucToSjisCommand},
        {"to JIS", SjisToJisCommand},
        {"to EUC", SjisToEucCommand},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardRichText(window, MAIL_SJIS);
        // The converters' buffers come from calloc, the read copy from malloc.
        void *real = ReplaceImport("msvcrt.dll", "calloc", reinterpret_cast<void *>(RefusingCalloc));
        // Nothing was replaced in a build that takes calloc from another runtime library, so the
        // failure cannot be brought about there.
        if (real == nullptr)
            GTEST_SKIP() << "calloc is not imported from msvcrt.dll";
        // Written out instead of calling Run, so that the real calloc is back before
        // StopAnsweringBoxes and the checks.
        StartAnsweringBoxes(IDOK);
        c.command(window);
        ReplaceImport("msvcrt.dll", "calloc", real);
        std::vector<SeenBox> boxes = StopAnsweringBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], CONVERT_FAILED, MB_ICONERROR);
        // The conversion fails before the write begins, so the text and the other formats must
        // still be there.
        EXPECT_EQ(Text(), MAIL_SJIS);
        EXPECT_TRUE(HasFormat(CF_BITMAP));
        EXPECT_TRUE(HasFormat(PrivateFormat()));
    }
}

// ---- Every desktop: the code page of the text, whatever the system's

// The owner's own format as it put it there, alone.
struct Source {
    const char *name;
    UINT format;           // CF_UNICODETEXT or CF_TEXT
    std::wstring unicode;  // for CF_UNICODETEXT
    std::string bytes;     // for CF_TEXT, without the terminator
    // The bytes in code page 932 that the read has to hand over: for a CF_TEXT source its own
    // bytes, for a Unicode source their Shift_JIS form.
    std::string converterGets;
    WPARAM automatic;  // what IDM_AUTO posts for it
};

// The text of MAIL_SJIS in Unicode, with half-width katakana at the end. These map to single bytes
// by a fixed distance: FF83 - FEC0 = C3.
const wchar_t MAIL_UNICODE[] = L"Re: \u4F1A\u8B70\u306E\u4EF6\r\n\u660E\u65E5 \uFF83\uFF7D\uFF84";

void PutSource(HWND window, const Source &source)
{
    if (source.format == CF_UNICODETEXT) {
        const char *bytes = reinterpret_cast<const char *>(source.unicode.c_str());
        // The block is counted in bytes and must include the terminator: the mail has 16 units, so
        // (16 + 1) * 2 = 34 bytes.
        PutClipboardBytes(window, CF_UNICODETEXT, std::string(bytes, (source.unicode.size() + 1) * sizeof(wchar_t)));
    } else {
        PutClipboardBytes(window, CF_TEXT, source.bytes + '\0');
    }
}

// What a Unicode program reads: the system's CF_UNICODETEXT.
std::wstring UnicodeText()
{
    std::wstring text;
    // Another program may have the clipboard open for a moment, so opening is tried up to 200
    // times, 10 ms apart, about two seconds in all.
    for (int i = 0; i < 200 && !OpenClipboard(NULL); ++i)
        Sleep(10);
    HANDLE block = GetClipboardData(CF_UNICODETEXT);
    const wchar_t *units = block != NULL ? static_cast<const wchar_t *>(GlobalLock(block)) : NULL;
    if (units != NULL) {
        // The block belongs to the clipboard. It is copied while locked and before CloseClipboard,
        // and is not freed here.
        text = units;
        GlobalUnlock(block);
    }
    CloseClipboard();
    return text;
}

// The locale the clipboard names for its CF_TEXT; 0 without CF_LOCALE.
LCID ClipboardLocale()
{
    LCID locale = 0;
    for (int i = 0; i < 200 && !OpenClipboard(NULL); ++i)
        Sleep(10);
    // The system turns CF_TEXT into CF_UNICODETEXT with the code page of this locale, so it
    // decides what a Unicode program sees.
    HANDLE block = GetClipboardData(CF_LOCALE);
    const LCID *value = block != NULL ? static_cast<const LCID *>(GlobalLock(block)) : NULL;
    if (value != NULL) {
        locale = *value;
        GlobalUnlock(block);
    }
    CloseClipboard();
    return locale;
}

std::string Converted(uint8_t *(*convert)(const uint8_t *), const std::string &text)
{
    // The expected text comes from the converter itself. Tests that use this check what was read
    // and how it was written, not the conversion, whose bytes are spelled out in
    // ConversionsReplaceTheTextAndSaySo.
    uint8_t *converted = convert(reinterpret_cast<const uint8_t *>(text.c_str()));
    std::string bytes(reinterpret_cast<const char *>(converted));
    free(converted);
    return bytes;
}

// RefusedWritePutsTheReadTextBack picks entries 0, 2 and 3 by position, so new sources belong at
// the end. EUC-JP and the malformed bytes expect IDM_SJIS_TO_JIS because they hold no ESC $ B or
// ESC $ @.
const Source SOURCES[] = {
    {"Unicode mail", CF_UNICODETEXT, MAIL_UNICODE, "", MAIL_SJIS, IDM_SJIS_TO_JIS},
    {"Unicode, empty", CF_UNICODETEXT, L"", "", "", IDM_SJIS_TO_JIS},
    {"Shift_JIS mail", CF_TEXT, L"", MAIL_SJIS, MAIL_SJIS, IDM_SJIS_TO_JIS},
    {"JIS mail", CF_TEXT, L"", MAIL_JIS, MAIL_JIS, IDM_JISEUC_TO_SJIS},
    {"EUC-JP", CF_TEXT, L"", "\xB2\xF1\xB5\xC4 \x8E\xC3", "\xB2\xF1\xB5\xC4 \x8E\xC3", IDM_SJIS_TO_JIS},
    {"malformed bytes", CF_TEXT, L"", "\x81\x20\xFF\x80\xA0\x82 A\x1B$Z", "\x81\x20\xFF\x80\xA0\x82 A\x1B$Z",
     IDM_SJIS_TO_JIS},
};

// With the settings' escapes as SetUp leaves them.
uint8_t *SjisToJisAsSet(const uint8_t *text) { return SjisToJis(text, 'B', 'B'); }

const struct {
    WPARAM id;
    void (*command)(HWND);
    uint8_t *(*convert)(const uint8_t *);
    const char *message;
} CONVERSIONS[] = {
    {IDM_JISEUC_TO_SJIS, JisEucToSjisCommand, JisEucToSjis, "JIS/EUC から SJIS へ変換しました"},
    {IDM_SJIS_TO_JIS, SjisToJisCommand, SjisToJisAsSet, "SJIS から JIS へ変換しました"},
    {IDM_SJIS_TO_EUC, SjisToEucCommand, SjisToEuc, "SJIS から EUC へ変換しました"},
};

TEST_F(ClipboardTest, ReadTakesTheOwnersFormatInCodePage932)
{
    for (const Source &source : SOURCES) {
        SCOPED_TRACE(source.name);
        PutSource(window, source);
        ExpectRead(source.converterGets);
    }
}

// Each source through the three conversions and the automatic one: the
// bytes the converter got (shown by what it made of them), the CF_TEXT
// written, what a Unicode program reads, and the box.
TEST_F(ClipboardTest, ConversionsOfEverySourceReadRightInUnicode)
{
    for (const Source &source : SOURCES) {
        // The first pass runs the three conversions, the second just the one that the automatic
        // command should choose: 4 runs for each of the 6 sources, 24 in all.
        for (int automatic = 0; automatic < 2; ++automatic) {
            for (const auto &conversion : CONVERSIONS) {
                if (automatic && conversion.id != source.automatic)
                    continue;
                SCOPED_TRACE(std::string(source.name) + (automatic ? ", automatic: " : ", ") + conversion.message);
                // Set anew for each run, since the conversion before has replaced the clipboard
                // with its result.
                PutSource(window, source);
                if (automatic) {
                    // The automatic command shows no box and posts its choice. The test takes the
                    // message off the queue and runs the matching command itself, as the main
                    // window would.
                    EXPECT_TRUE(Run(AutoConvertCommand).empty());
                    std::vector<WPARAM> posted = PostedCommands();
                    ASSERT_EQ(posted.size(), 1u);
                    EXPECT_EQ(posted[0], source.automatic);
                }
                std::vector<SeenBox> boxes = Run(conversion.command);
                ASSERT_EQ(boxes.size(), 1u);
                ExpectBox(boxes[0], conversion.message, MB_ICONINFORMATION);
                std::string written = Converted(conversion.convert, source.converterGets);
                EXPECT_EQ(Text(), written);
                ExpectTextAlone();
                // 0x0411 is Japanese. Without it the system would read the bytes in the code page
                // of the locale it assumes, and on a desktop that is not Japanese a Unicode
                // program would get the wrong characters.
                EXPECT_EQ(ClipboardLocale(), 0x0411u);
                // A Unicode program reads the bytes as Japanese Windows does.
                EXPECT_EQ(UnicodeText(), FromCp932(written));
            }
        }
    }
}

TEST_F(ClipboardTest, MailFromAUnicodeProgramToJisAndBackReadsAsJapanese)
{
    PutClipboardBytes(window, CF_UNICODETEXT,
                      std::string(reinterpret_cast<const char *>(MAIL_UNICODE), sizeof MAIL_UNICODE));
    Run(SjisToJisCommand);
    EXPECT_EQ(Text(), MAIL_JIS);
    // JIS is seven-bit, so a Unicode program sees the escapes and byte pairs as single ASCII
    // characters.
    EXPECT_EQ(UnicodeText(), L"Re: \x1B$B2q5D$N7o\x1B(B\r\n\x1B$BL@F|\x1B(B \x1B$B%F%9%H\x1B(B");
    Run(JisEucToSjisCommand);
    EXPECT_EQ(Text(), MAIL_BACK);
    // The katakana come back full-width.
    EXPECT_EQ(UnicodeText(), L"Re: \u4F1A\u8B70\u306E\u4EF6\r\n\u660E\u65E5 \u30C6\u30B9\u30C8");
}

// A Unicode owner's characters become Shift_JIS by the engine's own writer,
// identical on every Windows and under Wine: 〜 at 81 60, no best fit for é,
// and 😀 (a surrogate pair) as one "?"; the box then says how many had no
// form and names the first. Run on code page 932 and on 1252.
TEST_F(ClipboardTest, UnicodeCharactersWithoutAFormAreCountedInTheBox)
{
    const struct {
        const char *name;
        std::wstring unicode;
        std::string read;
        const wchar_t *line;  // below the message, or null
    } cases[] = {
        {"the wave dash and its Windows form", L"10\u301C20\uFF5E",
         "10\x81\x60"
         "20\x81\x60",
         nullptr},
        {"minus, double bar, em dash", L"\u2212\u2016\u2014", "\x81\x7C\x81\x61\x81\x5C", nullptr},
        {"an emoji is one character", L"a\U0001F600b", "a?b",
         L"シフトJISにない文字 1 個を ? にしました (最初は「\U0001F600」U+1F600)"},
        {"no best fit for a letter", L"caf\u00E9 \U0001F600", "caf? ?",
         L"シフトJISにない文字 2 個を ? にしました (最初は「\u00E9」U+00E9)"},
        {"a lone surrogate", std::wstring(L"x") + wchar_t(0xD83D), "x?",
         L"シフトJISにない文字 1 個を ? にしました (最初は「」U+D83D)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardBytes(
            window, CF_UNICODETEXT,
            std::string(reinterpret_cast<const char *>(c.unicode.c_str()), (c.unicode.size() + 1) * sizeof(wchar_t)));
        ExpectRead(c.read);
        std::vector<SeenBox> boxes = Run(SjisToEucCommand);
        ASSERT_EQ(boxes.size(), 1u);
        std::wstring message = L"SJIS から EUC へ変換しました";
        if (c.line != nullptr)
            message += std::wstring(L"\n") + c.line;
        ExpectBox(boxes[0], Cp932Of(message.c_str()).c_str(), MB_ICONINFORMATION);
        EXPECT_EQ(Text(), Converted(SjisToEuc, c.read));
    }
}

// The platform refusing the block after the clipboard was emptied.
int refusedTexts;

HANDLE WINAPI RefusingFirstText(UINT format, HANDLE block)
{
    // Counts each CF_TEXT block offered and refuses the first, the converted text. The second, the
    // old text on its way back, goes through, and other formats pass uncounted.
    if (format == CF_TEXT && refusedTexts++ == 0)
        return NULL;
    return SetClipboardData(format, block);
}

HANDLE WINAPI RefusingEveryBlock(UINT, HANDLE) { return NULL; }

TEST_F(ClipboardTest, RefusedWritePutsTheReadTextBack)
{
    const struct {
        const char *name;
        void (*command)(HWND);
        Source source;
    } cases[] = {
        {"to JIS, Shift_JIS source", SjisToJisCommand, SOURCES[2]},
        {"from JIS, JIS source", JisEucToSjisCommand, SOURCES[3]},
        {"to EUC, Unicode source", SjisToEucCommand, SOURCES[0]},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutSource(window, c.source);
        refusedTexts = 0;
        SetClipboardDataCall = RefusingFirstText;
        std::vector<SeenBox> boxes = Run(c.command);
        // The write calls SetClipboardData through this variable. It is set back before the
        // checks, so that later writes are not refused.
        SetClipboardDataCall = SetClipboardData;
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], CONVERT_FAILED, MB_ICONERROR);
        // One refused attempt with the converted text and one accepted attempt with the old one.
        EXPECT_EQ(refusedTexts, 2);
        EXPECT_EQ(Text(), c.source.converterGets);
        ExpectTextAlone();
        EXPECT_EQ(ClipboardLocale(), 0x0411u);
        // The old text returns as CF_TEXT even when the source was Unicode. With the Japanese
        // locale beside it, the system still makes the original characters from those bytes.
        if (c.source.format == CF_UNICODETEXT) {
            EXPECT_EQ(UnicodeText(), c.source.unicode);
        }
    }
}

// A window that does not show balloons (this test's own, which leaves
// every message to the default) still gets the box when the user asked for
// quiet successes: no outcome goes unseen.
TEST_F(ClipboardTest, QuietSuccessOnAWindowWithoutBalloonsIsStillABox)
{
    PutClipboardText(window, MAIL_SJIS);
    Settings.quietNotifications = 1;
    std::vector<SeenBox> boxes = Run(SjisToJisCommand);
    Settings.quietNotifications = 0;
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], "SJIS から JIS へ変換しました", MB_ICONINFORMATION);
    EXPECT_EQ(Text(), MAIL_JIS);
}

// ---- Undo

const char UNDO_DONE[] = "クリップボードを変換前のテキストに戻しました";
const char UNDO_FAILED[] = "元に戻せませんでした\nクリップボードが変換の後に変わっています";

// The first text format the enumeration gives: the owner's own.
UINT OwnersTextFormat()
{
    for (UINT format : ClipboardFormats())
        if (format == CF_UNICODETEXT || format == CF_TEXT || format == CF_OEMTEXT)
            return format;
    return 0;
}

// The clipboard holds the source again as its owner gave it: a Unicode
// program's UTF-16 as UTF-16 (its characters that code page 932 lacks
// among them), a byte owner's block byte for byte.
void ExpectSourceBack(const Source &source)
{
    EXPECT_EQ(OwnersTextFormat(), source.format);
    if (source.format == CF_UNICODETEXT) {
        EXPECT_EQ(UnicodeText(), source.unicode);
    } else {
        std::string text;
        EXPECT_TRUE(ClipboardText(text));
        EXPECT_EQ(text, source.bytes);
    }
}

TEST_F(ClipboardTest, UndoPutsBackEverySourceInItsOwnersForm)
{
    std::vector<Source> sources(std::begin(SOURCES), std::end(SOURCES));
    sources.push_back({"Unicode beyond code page 932", CF_UNICODETEXT, L"caf\u00E9 \u4F1A \U0001F600", "", "", 0});
    for (const Source &source : sources) {
        for (const auto &conversion : CONVERSIONS) {
            SCOPED_TRACE(std::string(source.name) + ", " + conversion.message);
            PutSource(window, source);
            EXPECT_FALSE(UndoAvailable());
            ASSERT_EQ(Run(conversion.command).size(), 1u);
            EXPECT_TRUE(UndoAvailable());
            std::vector<SeenBox> boxes = Run(UndoCommand);
            ASSERT_EQ(boxes.size(), 1u);
            ExpectBox(boxes[0], UNDO_DONE, MB_ICONINFORMATION);
            ExpectSourceBack(source);
            EXPECT_EQ(GetClipboardOwner(), window);
            // One step only.
            EXPECT_FALSE(UndoAvailable());
        }
    }
}

TEST_F(ClipboardTest, UndoOfTwoConversionsGoesBackOneStepWithTheLocaleOfTheFirst)
{
    PutClipboardText(window, MAIL_SJIS);
    Run(SjisToJisCommand);
    Run(JisEucToSjisCommand);
    EXPECT_EQ(Text(), MAIL_BACK);
    ExpectBox(Run(UndoCommand).at(0), UNDO_DONE, MB_ICONINFORMATION);
    EXPECT_EQ(Text(), MAIL_JIS);
    EXPECT_EQ(ClipboardLocale(), 0x0411u);
    EXPECT_EQ(UnicodeText(), FromCp932(MAIL_JIS));
}

// Whatever happens after a conversion but another conversion: whether the
// undo is then still offered, and what it does when asked all the same.
TEST_F(ClipboardTest, UndoIsOfferedOnlyWhileTheClipboardHoldsTheResult)
{
    const struct {
        const char *name;
        std::function<void(HWND)> after;
        bool offered;
    } cases[] = {
        {"nothing", [](HWND) {}, true},
        {"the text read by a program", [](HWND) { UnicodeText(); }, true},
        {"another text copied", [](HWND owner) { PutClipboardText(owner, "copied"); }, false},
        {"the same result copied again", [](HWND owner) { PutClipboardText(owner, MAIL_JIS); }, false},
        {"a picture copied", PutClipboardBitmap, false},
        {"the clipboard emptied", EmptyTheClipboard, false},
        {"undone already", [](HWND owner) { UndoCommand(owner); }, false},
        {"a conversion that failed to read",
         [](HWND owner) {
             PutClipboardBitmap(owner);
             SjisToJisCommand(owner);
         },
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardText(window, MAIL_SJIS);
        Run(SjisToJisCommand);
        StartAnsweringBoxes(IDOK);
        c.after(window);
        StopAnsweringBoxes();
        EXPECT_EQ(UndoAvailable(), c.offered);
        std::vector<UINT> formats = ClipboardFormats();
        std::string text;
        bool hasText = ClipboardText(text);
        std::vector<SeenBox> boxes = Run(UndoCommand);
        ASSERT_EQ(boxes.size(), 1u);
        if (c.offered) {
            ExpectBox(boxes[0], UNDO_DONE, MB_ICONINFORMATION);
            EXPECT_EQ(Text(), MAIL_SJIS);
            continue;
        }
        // Refused, and what was there stays.
        ExpectBox(boxes[0], UNDO_FAILED, MB_ICONERROR);
        EXPECT_EQ(ClipboardFormats(), formats);
        std::string after;
        EXPECT_EQ(ClipboardText(after), hasText);
        EXPECT_EQ(after, text);
    }
}

int refusedBlocks;

HANDLE WINAPI RefusingFirstBlock(UINT format, HANDLE block)
{
    if (refusedBlocks++ == 0)
        return NULL;
    return SetClipboardData(format, block);
}

// The platform refusing the old text after the clipboard was emptied: the
// result goes back, and the undo can be asked for again.
TEST_F(ClipboardTest, UndoRefusedByThePlatformPutsTheResultBack)
{
    PutClipboardText(window, MAIL_SJIS);
    Run(SjisToJisCommand);
    refusedBlocks = 0;
    SetClipboardDataCall = RefusingFirstBlock;
    std::vector<SeenBox> boxes = Run(UndoCommand);
    SetClipboardDataCall = SetClipboardData;
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], UNDO_FAILED, MB_ICONERROR);
    EXPECT_EQ(Text(), MAIL_JIS);
    EXPECT_EQ(ClipboardLocale(), 0x0411u);
    EXPECT_TRUE(UndoAvailable());
    ExpectBox(Run(UndoCommand).at(0), UNDO_DONE, MB_ICONINFORMATION);
    EXPECT_EQ(Text(), MAIL_SJIS);
}

TEST_F(ClipboardTest, WriteThatCanPutNothingFreesItsBlocks)
{
    PutClipboardText(window, "before");
    SetClipboardDataCall = RefusingEveryBlock;
    // The last argument is the text to put back when the new one is refused. Here that block is
    // refused as well, so the result must still be 0.
    int written = WriteClipboardText(window, "after", "before");
    SetClipboardDataCall = SetClipboardData;
    EXPECT_EQ(written, 0);
    // Emptied, and nothing could go back: the one case that loses the text.
    EXPECT_TRUE(ClipboardFormats().empty());
}

// ---- The automatic command

TEST_F(ClipboardTest, AutomaticCommandPostsTheDirectionAndConvertsNothing)
{
    const struct {
        const char *name;
        std::string text;
        WPARAM posted;
    } cases[] = {
        {"JIS mail", MAIL_JIS, IDM_JISEUC_TO_SJIS},
        {"ESC $ B on the second line", "plain\r\n\x1B$B4A\x1B(B", IDM_JISEUC_TO_SJIS},
        {"ESC $ @", "\x1B$@4A\x1B(J", IDM_JISEUC_TO_SJIS},
        {"ESC K alone is not a kanji-in", "\x1BK4A\x1BH", IDM_SJIS_TO_JIS},
        {"Shift_JIS", MAIL_SJIS, IDM_SJIS_TO_JIS},
        {"EUC-JP", "\xB2\xF1\xB5\xC4", IDM_SJIS_TO_JIS},
        {"an escape cut short", "\x1B$", IDM_SJIS_TO_JIS},
        {"empty", "", IDM_SJIS_TO_JIS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardRichText(window, c.text);
        std::vector<SeenBox> boxes = Run(AutoConvertCommand);
        EXPECT_TRUE(boxes.empty());
        std::vector<WPARAM> posted = PostedCommands();
        ASSERT_EQ(posted.size(), 1u);
        EXPECT_EQ(posted[0], c.posted);
        EXPECT_EQ(Text(), c.text);
        // A command that wrote the same text back would pass the check above but lose this format.
        EXPECT_TRUE(HasFormat(PrivateFormat()));
    }
}

// ---- The clear command

TEST_F(ClipboardTest, ClearAnsweredYesRemovesEveryFormat)
{
    PutClipboardRichText(window, "text");
    std::vector<SeenBox> boxes = Run(ClearClipboardCommand, IDYES);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], CLEAR_QUESTION, MB_ICONQUESTION, true);
    EXPECT_TRUE(ClipboardFormats().empty());
}

TEST_F(ClipboardTest, ClearAnsweredNoKeepsEveryFormat)
{
    PutClipboardRichText(window, "text");
    std::vector<SeenBox> boxes = Run(ClearClipboardCommand, IDNO);
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], CLEAR_QUESTION, MB_ICONQUESTION, true);
    // The box is answered before anything is emptied, so a No leaves the text and both other
    // formats.
    EXPECT_EQ(Text(), "text");
    EXPECT_TRUE(HasFormat(CF_BITMAP));
    EXPECT_TRUE(HasFormat(PrivateFormat()));
}

// ---- Another program holding the clipboard open

// Events and the helper program that gets in the way: it opens the
// clipboard and keeps it open, or owns it and does not answer, or renders
// slowly, until told to let go (clipboard_holder.cpp).
HANDLE heldEvent;
HANDLE releaseEvent;
PROCESS_INFORMATION holder;

// What the helper's promised text is when it is rendered, and that text
// converted to Shift_JIS: 漢字.
const char RENDERED[] = "\x1B$B4A;z\x1B(B";
const char RENDERED_SJIS[] = "\x8A\xBF\x8E\x9A";

// Waits for the event or the end of the process, with messages flowing
// meanwhile: opening or emptying the clipboard, the helper asks its owner,
// our window, a question and waits for the answer.
void WaitPumping(HANDLE event, const PROCESS_INFORMATION &process, const char *what)
{
    HANDLE either[2] = {event != NULL ? event : process.hProcess, process.hProcess};
    DWORD start = GetTickCount();
    DWORD woken;
    while ((woken = MsgWaitForMultipleObjects(2, either, FALSE, 100, QS_ALLINPUT)) != WAIT_OBJECT_0) {
        ASSERT_NE(woken, WAIT_OBJECT_0 + 1) << "the helper ended before it " << what;
        ASSERT_LT(GetTickCount() - start, 20000u) << "the helper never " << what;
        PumpMessages(0);
    }
}

void StartHelper(PROCESS_INFORMATION &process, const std::string &arguments)
{
    DWORD error = 0;
    ASSERT_TRUE(StartProcess("\"" + WindowsPath(HOLDER_EXE) + "\" " + arguments, process, &error)) << "error " << error;
}

// mode is hold, hang or slow; after is what follows the events' names.
void StartHolding(const char *after = "", const char *mode = "hold")
{
    char held[64], release[64];
    wsprintfA(held, "mojika-test-held-%lu", GetCurrentProcessId());
    wsprintfA(release, "mojika-test-release-%lu", GetCurrentProcessId());
    if (heldEvent == NULL) {
        heldEvent = CreateEventA(NULL, FALSE, FALSE, held);
        releaseEvent = CreateEventA(NULL, FALSE, FALSE, release);
    }
    StartHelper(holder, std::string(mode) + " " + held + " " + release + " " + after);
    WaitPumping(heldEvent, holder, "took the clipboard");
}

void StopHolding()
{
    SetEvent(releaseEvent);
    // Waiting for the exit, not just signalling, makes sure that the clipboard is closed before
    // the caller looks at it.
    EXPECT_EQ(WaitForSingleObject(holder.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(holder.hProcess, &code);
    // The helper returns 0 only after it opened the clipboard and let go of it; 2, 3 and 4 are its
    // failures. Starting code at 1 makes a failed query show as well.
    EXPECT_EQ(code, 0u);
    CloseHandle(holder.hProcess);
    CloseHandle(holder.hThread);
    // A helper that let go by its time limit has not used up the signal, which would make the next
    // helper close the clipboard at once.
    ResetEvent(releaseEvent);
}

// Another program copying its own text, start to end.
void CopyInAnotherProgram(const char *text)
{
    PROCESS_INFORMATION copier;
    StartHelper(copier, std::string("copy ") + text);
    WaitPumping(NULL, copier, "ended");
    DWORD code = 1;
    GetExitCodeProcess(copier.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(copier.hProcess);
    CloseHandle(copier.hThread);
}

// Which global blocks the code under test allocated and freed.
std::vector<HGLOBAL> allocatedBlocks;
std::vector<HGLOBAL> freedBlocks;
HGLOBAL(WINAPI *realGlobalAlloc)(UINT, SIZE_T);
HGLOBAL(WINAPI *realGlobalFree)(HGLOBAL);

HGLOBAL WINAPI CountingGlobalAlloc(UINT flags, SIZE_T size)
{
    HGLOBAL block = realGlobalAlloc(flags, size);
    allocatedBlocks.push_back(block);
    return block;
}

HGLOBAL WINAPI CountingGlobalFree(HGLOBAL block)
{
    freedBlocks.push_back(block);
    return realGlobalFree(block);
}

class HeldClipboardTest : public ClipboardTest {
protected:
    void CountBlocks()
    {
        allocatedBlocks.clear();
        freedBlocks.clear();
        // Keeps the real function, through which the counting one still allocates: the code under
        // test gets true blocks and is merely recorded.
        realGlobalAlloc = reinterpret_cast<HGLOBAL(WINAPI *)(UINT, SIZE_T)>(
            ReplaceImport("kernel32.dll", "GlobalAlloc", reinterpret_cast<void *>(CountingGlobalAlloc)));
        realGlobalFree = reinterpret_cast<HGLOBAL(WINAPI *)(HGLOBAL)>(
            ReplaceImport("kernel32.dll", "GlobalFree", reinterpret_cast<void *>(CountingGlobalFree)));
        ASSERT_NE(realGlobalAlloc, nullptr);
        ASSERT_NE(realGlobalFree, nullptr);
    }

    void StopCounting()
    {
        ReplaceImport("kernel32.dll", "GlobalAlloc", reinterpret_cast<void *>(realGlobalAlloc));
        ReplaceImport("kernel32.dll", "GlobalFree", reinterpret_cast<void *>(realGlobalFree));
    }

    void ExpectUnchanged(const std::string &text)
    {
        EXPECT_EQ(Text(), text);
        EXPECT_TRUE(HasFormat(CF_BITMAP));
        EXPECT_TRUE(HasFormat(PrivateFormat()));
    }
};

TEST_F(HeldClipboardTest, WriteGivesUpFreesItsBlockAndLeavesTheClipboard)
{
    PutClipboardRichText(window, "before");
    StartHolding();
    // Counting starts after the helper is up and stops before it is released, so the lists hold
    // the blocks of the write alone.
    CountBlocks();
    int written = WriteClipboardText(window, "after", NULL);
    StopCounting();
    StopHolding();
    EXPECT_EQ(written, 0);
    ExpectUnchanged("before");
    ASSERT_EQ(allocatedBlocks.size(), 1u);
    // A block that the clipboard has not taken still belongs to the program, so giving up must
    // free the very block that was allocated.
    EXPECT_EQ(freedBlocks, allocatedBlocks);
}

TEST_F(HeldClipboardTest, WriteWaitsOutAShortHold)
{
    PutClipboardRichText(window, "before");
    StartHolding("200");
    // The write has to keep trying to open the clipboard for longer than the 200 ms hold; a single
    // attempt would return 0 here.
    int written = WriteClipboardText(window, "after", NULL);
    StopHolding();
    EXPECT_EQ(written, 1);
    EXPECT_EQ(Text(), "after");
    ExpectTextAlone();
}

// The five commands that open the clipboard, with the answer that lets the
// clear go ahead.
const struct {
    const char *name;
    void (*command)(HWND);
    int answer;
} OPENING_COMMANDS[] = {
    {"from JIS/EUC", JisEucToSjisCommand, IDOK}, {"to JIS", SjisToJisCommand, IDOK},
    {"to EUC", SjisToEucCommand, IDOK},          {"automatic", AutoConvertCommand, IDOK},
    {"clear", ClearClipboardCommand, IDYES},
};

TEST_F(HeldClipboardTest, ReadAndClearGiveUp)
{
    PutClipboardRichText(window, "before");
    StartHolding();
    char *copy = ReadClipboardText(window);
    std::vector<SeenBox> boxes = Run(ClearClipboardCommand, IDYES);
    StopHolding();
    EXPECT_EQ(copy, nullptr);
    free(copy);
    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(boxes[0], CLEAR_QUESTION, MB_ICONQUESTION, true);
    ExpectBox(boxes[1], CLIPBOARD_IN_USE, MB_ICONERROR);
    ExpectUnchanged("before");
}

// A clipboard that another program keeps open is told as that, not as a
// missing text: trying again later works.
TEST_F(HeldClipboardTest, CommandsReportTheBusyClipboardAndLeaveIt)
{
    for (const auto &c : OPENING_COMMANDS) {
        SCOPED_TRACE(c.name);
        PutClipboardRichText(window, MAIL_SJIS);
        StartHolding();
        std::vector<SeenBox> boxes = Run(c.command, c.answer);
        StopHolding();
        ASSERT_FALSE(boxes.empty());
        ExpectBox(boxes.back(), CLIPBOARD_IN_USE, MB_ICONERROR);
        EXPECT_EQ(boxes.size(), c.command == ClearClipboardCommand ? 2u : 1u);
        ExpectUnchanged(MAIL_SJIS);
        EXPECT_TRUE(PostedCommands().empty());
    }
}

// The code under test's OpenClipboard, through a hook of the test's: the
// hook counts the calls and calls the real one.
int openCalls;
BOOL(WINAPI *realOpenClipboard)(HWND);

bool HookOpenClipboard(BOOL(WINAPI *hook)(HWND))
{
    openCalls = 0;
    realOpenClipboard = reinterpret_cast<BOOL(WINAPI *)(HWND)>(
        ReplaceImport("user32.dll", "OpenClipboard", reinterpret_cast<void *>(hook)));
    return realOpenClipboard != nullptr;
}

void UnhookOpenClipboard()
{
    ReplaceImport("user32.dll", "OpenClipboard", reinterpret_cast<void *>(realOpenClipboard));
}

// Lets the command's read open the clipboard, then has the holder take it
// before the write opens it: another program stepping in between the two.
BOOL WINAPI OpenClipboardThenLoseIt(HWND window)
{
    // The first call comes from the command's read, the second from its write. The helper takes
    // the clipboard inside the second call, before the real function runs, so that attempt and
    // later ones find it held.
    if (++openCalls == 2)
        StartHolding();
    return realOpenClipboard(window);
}

TEST_F(HeldClipboardTest, ConversionWhoseWriteFindsTheClipboardTakenReportsTheBusyClipboard)
{
    PutClipboardRichText(window, MAIL_SJIS);
    ASSERT_TRUE(HookOpenClipboard(OpenClipboardThenLoseIt));
    CountBlocks();
    std::vector<SeenBox> boxes = Run(SjisToJisCommand);
    StopCounting();
    UnhookOpenClipboard();
    StopHolding();
    ASSERT_EQ(boxes.size(), 1u);
    ExpectBox(boxes[0], CLIPBOARD_IN_USE, MB_ICONERROR);
    ExpectUnchanged(MAIL_SJIS);
    EXPECT_EQ(freedBlocks, allocatedBlocks);
}

// ---- Another program copying while a conversion runs

BOOL WINAPI OpenClipboardAfterACopy(HWND window)
{
    if (++openCalls == 2)
        CopyInAnotherProgram("newer-copy");
    return realOpenClipboard(window);
}

TEST_F(HeldClipboardTest, CopyBetweenReadAndWriteIsKeptAndReported)
{
    for (const auto &conversion : CONVERSIONS) {
        SCOPED_TRACE(conversion.message);
        PutClipboardRichText(window, MAIL_SJIS);
        ASSERT_TRUE(HookOpenClipboard(OpenClipboardAfterACopy));
        CountBlocks();
        std::vector<SeenBox> boxes = Run(conversion.command);
        StopCounting();
        UnhookOpenClipboard();
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], CHANGED_DURING_CONVERSION, MB_ICONERROR);
        EXPECT_EQ(Text(), "newer-copy");
        EXPECT_NE(GetClipboardOwner(), window);
        EXPECT_EQ(freedBlocks, allocatedBlocks);
    }
}

// The command the automatic one posts converts the text it looked at, or
// looks again when that text has gone.
TEST_F(ClipboardTest, AutomaticDecisionIsMadeAgainOnANewText)
{
    const struct {
        const char *name;
        std::string decidedOn;
        const char *replacement;  // put there before the posted command runs; NULL: none
        const char *message;
        std::string out;
    } cases[] = {
        {"JIS, unchanged", MAIL_JIS, NULL, "JIS/EUC から SJIS へ変換しました", MAIL_BACK},
        {"Shift_JIS, unchanged", MAIL_SJIS, NULL, "SJIS から JIS へ変換しました", MAIL_JIS},
        {"JIS replaced by Shift_JIS", MAIL_JIS, MAIL_SJIS.c_str(), "SJIS から JIS へ変換しました", MAIL_JIS},
        {"Shift_JIS replaced by JIS", MAIL_SJIS, MAIL_JIS.c_str(), "JIS/EUC から SJIS へ変換しました", MAIL_BACK},
        {"JIS replaced by other JIS", "\x1B$B4A\x1B(B", MAIL_JIS.c_str(), "JIS/EUC から SJIS へ変換しました",
         MAIL_BACK},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        PutClipboardText(window, c.decidedOn);
        EXPECT_TRUE(Run(AutoConvertCommand).empty());
        std::vector<WPARAM> posted = PostedCommands();
        ASSERT_EQ(posted.size(), 1u);
        if (c.replacement != NULL)
            PutClipboardText(window, c.replacement);
        std::vector<SeenBox> boxes = Run(posted[0] == IDM_JISEUC_TO_SJIS ? JisEucToSjisCommand : SjisToJisCommand);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], c.message, MB_ICONINFORMATION);
        EXPECT_EQ(Text(), c.out);
        // The decision was used up: the same command chosen again does as it says.
        PutClipboardText(window, MAIL_SJIS);
        boxes = Run(JisEucToSjisCommand);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], "JIS/EUC から SJIS へ変換しました", MB_ICONINFORMATION);
    }
}

// ---- A clipboard owner that does not answer, or renders slowly

BOOL WINAPI CountingOpenClipboard(HWND window)
{
    ++openCalls;
    return realOpenClipboard(window);
}

TEST_F(HeldClipboardTest, HungOwnerIsReportedAndTheClipboardNeverOpened)
{
    for (const auto &c : OPENING_COMMANDS) {
        SCOPED_TRACE(c.name);
        StartHolding("", "hang");
        HWND hostile = GetClipboardOwner();
        ASSERT_TRUE(HookOpenClipboard(CountingOpenClipboard));
        std::vector<SeenBox> boxes = Run(c.command, c.answer);
        UnhookOpenClipboard();
        ASSERT_FALSE(boxes.empty());
        ExpectBox(boxes.back(), OWNER_NOT_ANSWERING, MB_ICONERROR);
        EXPECT_EQ(boxes.size(), c.command == ClearClipboardCommand ? 2u : 1u);
        EXPECT_EQ(openCalls, 0);
        EXPECT_TRUE(PostedCommands().empty());
        // Its promise is still there, and kept once it answers again.
        SetEvent(releaseEvent);
        EXPECT_EQ(GetClipboardOwner(), hostile);
        EXPECT_EQ(Text(), RENDERED);
        boxes = Run(JisEucToSjisCommand);
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], "JIS/EUC から SJIS へ変換しました", MB_ICONINFORMATION);
        EXPECT_EQ(Text(), RENDERED_SJIS);
        StopHolding();
    }
}

// Longer than the owner is given to answer: the wait for its text is not
// cut short by that bound.
TEST_F(HeldClipboardTest, SlowOwnerIsWaitedFor)
{
    const struct {
        const char *name;
        void (*command)(HWND);
    } cases[] = {
        {"from JIS/EUC", JisEucToSjisCommand},
        {"automatic", AutoConvertCommand},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StartHolding("2500", "slow");
        std::vector<SeenBox> boxes = Run(c.command);
        if (c.command == AutoConvertCommand) {
            EXPECT_TRUE(boxes.empty());
            std::vector<WPARAM> posted = PostedCommands();
            ASSERT_EQ(posted.size(), 1u);
            ASSERT_EQ(posted[0], WPARAM(IDM_JISEUC_TO_SJIS));
            boxes = Run(JisEucToSjisCommand);
        }
        ASSERT_EQ(boxes.size(), 1u);
        ExpectBox(boxes[0], "JIS/EUC から SJIS へ変換しました", MB_ICONINFORMATION);
        EXPECT_EQ(Text(), RENDERED_SJIS);
        EXPECT_EQ(GetClipboardOwner(), window);
        StopHolding();
    }
}

// ---- Clear

BOOL WINAPI RefusingEmptyClipboard() { return FALSE; }

TEST_F(ClipboardTest, ClearThatCannotEmptyTheClipboardSaysSo)
{
    PutClipboardRichText(window, "text");
    void *real = ReplaceImport("user32.dll", "EmptyClipboard", reinterpret_cast<void *>(RefusingEmptyClipboard));
    ASSERT_NE(real, nullptr);
    std::vector<SeenBox> boxes = Run(ClearClipboardCommand, IDYES);
    ReplaceImport("user32.dll", "EmptyClipboard", real);
    ASSERT_EQ(boxes.size(), 2u);
    ExpectBox(boxes[1], CLEAR_FAILED, MB_ICONERROR);
    EXPECT_EQ(Text(), "text");
    EXPECT_TRUE(HasFormat(PrivateFormat()));
}

}  // namespace
