// Several FILEs, -o and --in-place, from the outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files.h"
#include "spawn.h"

using namespace std::string_literals;

namespace {

// 亜 in Shift_JIS, and in EUC-JP.
const std::string SJIS = "\x88\x9F\r\n";
const std::string EUC = "\xB0\xA1\r\n";

std::string ReadBytes(const std::string &path)
{
    std::string bytes;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return "(missing)";
    char block[4096];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f)) > 0)
        bytes.append(block, n);
    std::fclose(f);
    return bytes;
}

// A directory of the test's own, so that what a run leaves in it shows.
std::string TempDirectory(const std::string &name)
{
    std::string dir = UniqueTempPath("mojika-files", name);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(dir);
    return dir + "/";
}

std::vector<std::string> Listing(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Files, SeveralGoToTheOutputInOrder)
{
    std::string dir = TempDirectory("order");
    WriteBytes(dir + "a", SJIS);
    WriteBytes(dir + "b", "b\x88\x9F");
    // Standard input among them at its place; each file a text of its own.
    ProgramRun run = RunConverter({"--from=sjis", "--to=euc", dir + "a", "-", dir + "b"}, "x");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, EUC + "xb\xB0\xA1");
    EXPECT_EQ(run.err, "");
    run = RunConverter({"sjis-to-euc", dir + "a", dir + "b"}, "");
    EXPECT_EQ(run.out, EUC + "b\xB0\xA1");

    // A file that cannot be read is named, and the others still converted.
    run = RunConverter({"--to=euc", dir + "a", dir + "missing", dir + "b"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, EUC + "b\xB0\xA1");
    EXPECT_EQ(run.err, "mojika-convert: " + dir + "missing: " + std::strerror(ENOENT) + LINE_END);

    // --guess names each file it guesses when there are several.
    run = RunConverter({"--guess", dir + "a", dir + "b"}, "");
    EXPECT_EQ(run.out, dir + "a: Shift_JIS\n" + dir + "b: Shift_JIS\n");
    std::filesystem::remove_all(dir);
}

TEST(Files, OutputGoesToTheFileOfMinusO)
{
    std::string dir = TempDirectory("output");
    WriteBytes(dir + "a", SJIS);
    WriteBytes(dir + "out", "older and longer than what comes");
    ProgramRun run = RunConverter({"--to=euc", dir + "a", "-o", dir + "out"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadBytes(dir + "out"), EUC);
    run = RunConverter({"-o" + "="s + dir + "new", "sjis-to-euc"}, SJIS);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(dir + "new"), EUC);
    // An output that cannot be made is named.
    run = RunConverter({"--to=euc", "-o", dir + "none/out"}, SJIS);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mojika-convert: " + dir + "none/out: " + std::strerror(ENOENT) + LINE_END);
    std::filesystem::remove_all(dir);
}

TEST(Files, InPlaceReplacesEachFileOnlyWhenItsConversionSucceeded)
{
    std::string dir = TempDirectory("in-place");
    WriteBytes(dir + "a", SJIS);
    WriteBytes(dir + "b", "\x88\x9F\x81");  // a lead byte at the end
#ifndef _WIN32
    ASSERT_EQ(chmod((dir + "a").c_str(), 0640), 0);
#endif
    ProgramRun run = RunConverter({"--from=sjis", "--to=euc", "--strict", "--in-place", dir + "a", dir + "b"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "mojika-convert: " + dir + "b: byte 2 (0x81): a Shift_JIS lead byte at the end of the input" + LINE_END);
    EXPECT_EQ(ReadBytes(dir + "a"), EUC);
    EXPECT_EQ(ReadBytes(dir + "b"), "\x88\x9F\x81");  // untouched
    // No temporary file is left behind, after the failure either.
    EXPECT_EQ(Listing(dir), (std::vector<std::string> {"a", "b"}));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(stat((dir + "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
#endif
    // nkf's name for it, and a MODE.
    run = RunConverter({"--overwrite", "jiseuc-to-sjis", dir + "a"}, "");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(ReadBytes(dir + "a"), SJIS);
    // A missing FILE is named and nothing is made.
    run = RunConverter({"--in-place", "--to=utf-8", dir + "missing"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "mojika-convert: " + dir + "missing: " + std::strerror(ENOENT) + LINE_END);
    EXPECT_EQ(Listing(dir), (std::vector<std::string> {"a", "b"}));
    std::filesystem::remove_all(dir);
}

#ifdef _WIN32
// A name that the ANSI code page cannot spell (メモ on a 1252 desktop) opens,
// is written and is replaced in place; a message names it in that code page.
TEST(Files, ANameOfAnyCodePageOpens)
{
    std::string dir = TempDirectory("wide");
    std::string utf8 = dir + "\xE3\x83\xA1\xE3\x83\xA2.txt";  // メモ.txt
    auto wide = [](const std::string &bytes, UINT codePage) {
        int n = MultiByteToWideChar(codePage, 0, bytes.c_str(), -1, nullptr, 0);
        std::wstring w(static_cast<size_t>(n), L'\0');
        MultiByteToWideChar(codePage, 0, bytes.c_str(), -1, &w[0], n);
        w.resize(w.size() - 1);
        return w;
    };
    std::wstring name = wide(utf8, CP_UTF8);
    FILE *f = _wfopen(name.c_str(), L"wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(SJIS.data(), 1, SJIS.size(), f);
    std::fclose(f);
    argumentsInUtf8 = true;
    ProgramRun run = RunConverter({"--to=euc", utf8}, "");
    ProgramRun written = RunConverter({"--to=euc", "-o", utf8 + ".euc", utf8}, "");
    ProgramRun inPlace = RunConverter({"--in-place", "--from=sjis", "--to=utf-8", utf8}, "");
    ProgramRun missing = RunConverter({"--to=euc", utf8 + "x"}, "");
    argumentsInUtf8 = false;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, EUC);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(inPlace.status, 0);
    EXPECT_EQ(missing.status, 1);
    std::wstring missingName = wide(utf8 + "x", CP_UTF8);
    int n = WideCharToMultiByte(CP_ACP, 0, missingName.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string inAnsi(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, missingName.c_str(), -1, &inAnsi[0], n, nullptr, nullptr);
    inAnsi.resize(inAnsi.size() - 1);
    EXPECT_EQ(missing.err, "mojika-convert: " + inAnsi + ": " + std::strerror(ENOENT) + LINE_END);
    // What the files hold, read by their UTF-16 names.
    auto read = [](const std::wstring &path) {
        std::string bytes;
        FILE *in = _wfopen(path.c_str(), L"rb");
        if (in == nullptr)
            return std::string("(missing)");
        char block[256];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, in)) > 0)
            bytes.append(block, got);
        std::fclose(in);
        return bytes;
    };
    EXPECT_EQ(read(name + L".euc"), EUC);
    EXPECT_EQ(read(name), "\xE4\xBA\x9C\r\n");
    std::filesystem::remove_all(dir);
}
#endif

#ifndef _WIN32
// A link is not converted through: its target stays as it was, and so does
// the link.
TEST(Files, InPlaceRefusesALink)
{
    std::string dir = TempDirectory("link");
    WriteBytes(dir + "target", SJIS);
    ASSERT_EQ(symlink((dir + "target").c_str(), (dir + "link").c_str()), 0);
    ProgramRun run = RunConverter({"--in-place", "--to=euc", dir + "link"}, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "mojika-convert: " + dir + "link: not a regular file; --in-place converts only those" + LINE_END);
    EXPECT_EQ(ReadBytes(dir + "target"), SJIS);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "link"));
    EXPECT_EQ(Listing(dir), (std::vector<std::string> {"link", "target"}));
    std::filesystem::remove_all(dir);
}
#endif

}  // namespace
