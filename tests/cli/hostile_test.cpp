// mojika-convert on inputs and outputs nobody should hand it: empty files,
// a gigabyte of one byte value, a directory, a file that is gone or cannot
// be read, a standard output that is closed or whose reader has gone. Every
// run either succeeds with the whole output or fails with status 1 and one
// line that names the file or stream and the reason; a partial output never
// comes with status 0.
//
// The big inputs are 16 MiB here; MOJIKA_HOSTILE_BYTES sets another size,
// 1073741824 for the gigabyte of the long run. They are made as they are
// fed (a pipe) or as a sparse file, and the output is checked as it comes,
// so neither is ever held whole.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "files.h"
#include "spawn.h"

namespace {

uint64_t BigSize()
{
    const char *size = std::getenv("MOJIKA_HOSTILE_BYTES");
    uint64_t bytes = size != nullptr ? std::strtoull(size, nullptr, 10) : 0;
    // Even, so that pairs of one byte value come out whole.
    return bytes >= 2 ? bytes & ~uint64_t {1} : uint64_t {16} << 20;
}

std::string TempPath(const std::string &name) { return UniqueTempPath("mojika-hostile", name); }

// A file of `size` NUL bytes that takes no room on the disk.
void MakeSparseFile(const std::string &path, uint64_t size)
{
#ifdef _WIN32
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << path;
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    EXPECT_TRUE(SetFilePointerEx(file, end, nullptr, FILE_BEGIN));
    EXPECT_TRUE(SetEndOfFile(file));
    CloseHandle(file);
#else
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    EXPECT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    close(fd);
#endif
}

// --- What the output must be: a prefix, one unit over and over, a suffix.
// Checked byte by byte as it arrives.

struct Pattern {
    std::string prefix;
    std::string unit;
    uint64_t units;
    std::string suffix;
};

struct PatternCheck {
    const Pattern *pattern;
    uint64_t seen;
    bool wrong;
    uint64_t wrongAt;

    uint64_t Expected() const
    {
        return pattern->prefix.size() + pattern->unit.size() * pattern->units + pattern->suffix.size();
    }

    char At(uint64_t offset) const
    {
        const Pattern &p = *pattern;
        if (offset < p.prefix.size())
            return p.prefix[static_cast<size_t>(offset)];
        offset -= p.prefix.size();
        uint64_t body = p.unit.size() * p.units;
        if (offset < body)
            return p.unit[static_cast<size_t>(offset % p.unit.size())];
        return p.suffix[static_cast<size_t>(offset - body)];
    }

    void Take(const char *data, size_t size)
    {
        for (size_t i = 0; i < size && !wrong; ++i, ++seen) {
            if (seen >= Expected() || data[i] != At(seen)) {
                wrong = true;
                wrongAt = seen;
            }
        }
    }
};

// --- Running the converter with streams a shell could give it

enum Input {
    INPUT_NONE,   // standard input is an empty pipe; FILE names the input
    INPUT_BYTES,  // standard input is a pipe fed `lead`, then `count` bytes of `byte`
    INPUT_FILE,   // standard input is `file`, open `offset` bytes into it
};

enum Output {
    OUTPUT_CHECKED,   // a pipe, read and checked against the pattern
    OUTPUT_KEPT,      // a pipe, kept whole (small outputs only)
    OUTPUT_CLOSED,    // no standard output at all
    OUTPUT_BROKEN,    // a pipe whose reader has gone: every write fails
    OUTPUT_APPENDED,  // `file`, open to append to it, as a shell's >>
#ifndef _WIN32
    OUTPUT_FULL,  // /dev/full: every write fails with ENOSPC
#endif
};

struct Streams {
    Input input;
    uint8_t byte;
    uint64_t count;
    Output output;
    const Pattern *pattern;
    const char *lead = "";
    const char *file = nullptr;
    uint64_t offset = 0;
};

struct Outcome {
    int status;
    std::string err;
    std::string out;     // OUTPUT_KEPT
    PatternCheck check;  // OUTPUT_CHECKED
    uint64_t fed;        // bytes that standard input's pipe took
};

const size_t FEED_CHUNK = 1 << 20;

#ifdef _WIN32

void Feed(HANDLE pipe, const char *lead, uint8_t byte, uint64_t count, uint64_t *fed)
{
    DWORD put;
    size_t leadSize = std::strlen(lead);
    if (leadSize > 0 && WriteFile(pipe, lead, static_cast<DWORD>(leadSize), &put, nullptr))
        *fed += put;
    std::string chunk(FEED_CHUNK, static_cast<char>(byte));
    while (count > 0) {
        DWORD size = static_cast<DWORD>(count < chunk.size() ? count : chunk.size());
        if (!WriteFile(pipe, chunk.data(), size, &put, nullptr) || put == 0)
            break;
        count -= put;
        *fed += put;
    }
    CloseHandle(pipe);
}

// An inheritable handle on file for the child's standard input (read from
// offset) or output (appended to).
HANDLE OpenForChild(const char *file, bool input, uint64_t offset)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE h = CreateFileA(file, input ? GENERIC_READ : GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    SetFilePointerEx(h, at, nullptr, input ? FILE_BEGIN : FILE_END);
    return h;
}

template <typename Take>
void Drain(HANDLE pipe, Take take)
{
    std::vector<char> buffer(FEED_CHUNK);
    DWORD got;
    while (ReadFile(pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr) && got != 0)
        take(buffer.data(), got);
    CloseHandle(pipe);
}

Outcome RunConverterWith(const std::vector<std::string> &args, const Streams &streams)
{
    Outcome outcome = {-1, "", "", {streams.pattern, 0, false, 0}, 0};
    HANDLE inRead, inWrite, outRead = nullptr, outWrite = nullptr, errRead, errWrite;
    bool outPipe = streams.output != OUTPUT_CLOSED && streams.output != OUTPUT_APPENDED;
    if (!MakePipe(inRead, inWrite, true) || !MakePipe(errRead, errWrite, false) ||
        (outPipe && !MakePipe(outRead, outWrite, false))) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return outcome;
    }
    if (streams.input == INPUT_FILE) {
        CloseHandle(inRead);
        inRead = OpenForChild(streams.file, true, streams.offset);
    }
    if (streams.output == OUTPUT_APPENDED)
        outWrite = OpenForChild(streams.file, false, 0);
    if (inRead == nullptr || (streams.output == OUTPUT_APPENDED && outWrite == nullptr)) {
        ADD_FAILURE() << streams.file << ": error " << GetLastError();
        return outcome;
    }
    // With OUTPUT_CLOSED outWrite stays null: no handle at all, what a
    // program started with its output closed has. A broken pipe loses its
    // reader before the child starts: closed afterwards, a child quick
    // enough could write a small output whole into the pipe first.
    if (streams.output == OUTPUT_BROKEN)
        CloseHandle(outRead);
    std::string commandLine;
    PROCESS_INFORMATION process;
    DWORD startError;
    bool started = StartConverter(args, inRead, outWrite, errWrite, process, commandLine, startError);
    CloseHandle(inRead);
    CloseHandle(errWrite);
    if (outWrite != nullptr)
        CloseHandle(outWrite);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << commandLine << ": error " << startError;
        return outcome;
    }
    CloseHandle(process.hThread);
    ConverterWatch watch;
    WatchConverter(watch, process.hProcess);
    std::thread feeder(Feed, inWrite, streams.lead, streams.byte, streams.input == INPUT_BYTES ? streams.count : 0,
                       &outcome.fed);
    std::thread errors([&outcome, errRead] {
        Drain(errRead, [&outcome](const char *data, size_t size) { outcome.err.append(data, size); });
    });
    if (streams.output == OUTPUT_CHECKED)
        Drain(outRead, [&outcome](const char *data, size_t size) { outcome.check.Take(data, size); });
    else if (streams.output == OUTPUT_KEPT)
        Drain(outRead, [&outcome](const char *data, size_t size) { outcome.out.append(data, size); });
    feeder.join();
    errors.join();
    outcome.status = AwaitConverter(watch, process.hProcess);
    CloseHandle(process.hProcess);
    return outcome;
}

#else

void Feed(int fd, const char *lead, uint8_t byte, uint64_t count, uint64_t *fed)
{
    size_t leadSize = std::strlen(lead);
    if (leadSize > 0 && write(fd, lead, leadSize) == static_cast<ssize_t>(leadSize))
        *fed += leadSize;
    std::string chunk(FEED_CHUNK, static_cast<char>(byte));
    while (count > 0) {
        size_t size = count < chunk.size() ? static_cast<size_t>(count) : chunk.size();
        ssize_t put = write(fd, chunk.data(), size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        count -= static_cast<uint64_t>(put);
        *fed += static_cast<uint64_t>(put);
    }
    close(fd);
}

template <typename Take>
void Drain(int fd, Take take)
{
    std::vector<char> buffer(FEED_CHUNK);
    for (;;) {
        ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        take(buffer.data(), static_cast<size_t>(got));
    }
    close(fd);
}

Outcome RunConverterWith(const std::vector<std::string> &args, const Streams &streams)
{
    Outcome outcome = {-1, "", "", {streams.pattern, 0, false, 0}, 0};
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2] = {-1, -1}, err[2];
    bool outPipe =
        streams.output != OUTPUT_CLOSED && streams.output != OUTPUT_APPENDED && streams.output != OUTPUT_FULL;
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || (outPipe && pipe2(out, O_CLOEXEC) != 0)) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return outcome;
    }
    if (streams.input == INPUT_FILE) {
        close(in[0]);
        in[0] = open(streams.file, O_RDONLY | O_CLOEXEC);
        if (in[0] >= 0)
            lseek(in[0], static_cast<off_t>(streams.offset), SEEK_SET);
    }
    if (streams.output == OUTPUT_APPENDED)
        out[1] = open(streams.file, O_WRONLY | O_APPEND | O_CLOEXEC);
    else if (streams.output == OUTPUT_FULL)
        out[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (in[0] < 0 || (!outPipe && streams.output != OUTPUT_CLOSED && out[1] < 0)) {
        ADD_FAILURE() << (streams.file != nullptr ? streams.file : "/dev/full") << ": " << std::strerror(errno);
        return outcome;
    }
    // With OUTPUT_CLOSED out[1] stays -1: the child's standard output is
    // closed. A broken pipe loses its reader before the child starts, as on
    // Windows.
    if (streams.output == OUTPUT_BROKEN)
        close(out[0]);
    pid_t pid;
    int spawned = StartConverter(args, in[0], out[1], err[1], pid);
    close(in[0]);
    close(err[1]);
    if (out[1] >= 0)
        close(out[1]);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn: " << std::strerror(spawned);
        return outcome;
    }
    ConverterWatch watch;
    WatchConverter(watch, pid);
    std::thread feeder(Feed, in[1], streams.lead, streams.byte, streams.input == INPUT_BYTES ? streams.count : 0,
                       &outcome.fed);
    std::thread errors([&outcome, &err] {
        Drain(err[0], [&outcome](const char *data, size_t size) { outcome.err.append(data, size); });
    });
    if (streams.output == OUTPUT_CHECKED)
        Drain(out[0], [&outcome](const char *data, size_t size) { outcome.check.Take(data, size); });
    else if (streams.output == OUTPUT_KEPT)
        Drain(out[0], [&outcome](const char *data, size_t size) { outcome.out.append(data, size); });
    feeder.join();
    errors.join();
    outcome.status = AwaitConverter(watch, pid);
    return outcome;
}

#endif

const std::vector<std::string> ALL_MODES = {"sjis-to-jis", "sjis-to-euc", "jiseuc-to-sjis", "auto"};

// --- Empty input

TEST(Hostile, EmptyInputGivesEmptyOutputAndSuccess)
{
    const std::string path = TempPath("empty");
    WriteBytes(path, "");
    for (const std::string &mode : ALL_MODES) {
        for (bool fromFile : {true, false}) {
            SCOPED_TRACE(mode + (fromFile ? " on an empty file" : " on empty standard input"));
            std::vector<std::string> args = {mode};
            if (fromFile)
                args.push_back(path);
            Outcome run = RunConverterWith(args, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "");
        }
    }
    std::remove(path.c_str());
}

// --- A great deal of one byte value, written out by hand for each case

struct BigCase {
    const char *name;
    const char *mode;
    uint8_t byte;
    bool sparseFile;  // the input is a sparse file of NUL bytes rather than a pipe
    // The output for N input bytes: prefix, then the unit N / perUnit times, then suffix.
    const char *prefix;
    std::string unit;
    uint64_t perUnit;
    const char *suffix;
};

const BigCase BIG_CASES[] = {
    // Every NUL is copied and ends the text before it.
    {"NUL bytes from a sparse file to JIS", "sjis-to-jis", 0x00, true, "", std::string(1, '\0'), 1, ""},
    {"NUL bytes from a sparse file, auto (read twice)", "auto", 0x00, true, "", std::string(1, '\0'), 1, ""},
    {"NUL bytes through a pipe to Shift_JIS", "jiseuc-to-sjis", 0x00, false, "", std::string(1, '\0'), 1, ""},
    {"ASCII letters to EUC-JP", "sjis-to-euc", 'A', false, "", "A", 1, ""},
    // 0x82 0x82 is the full-width b, JIS 0x23 0x62, EUC-JP 0xA3 0xE2: one
    // run as long as the input.
    {"one lead byte over and over to JIS", "sjis-to-jis", 0x82, false, "\x1B\x24\x42", "\x23\x62", 2, "\x1B\x28\x42"},
    {"one lead byte over and over, auto", "auto", 0x82, false, "\x1B\x24\x42", "\x23\x62", 2, "\x1B\x28\x42"},
    {"one lead byte over and over to EUC-JP", "sjis-to-euc", 0x82, false, "", "\xA3\xE2", 2, ""},
    // Half-width ｱ becomes the full-width ア, JIS 0x25 0x22: twice the size.
    {"half-width katakana to JIS", "sjis-to-jis", 0xB1, false, "\x1B\x24\x42", "\x25\x22", 1, "\x1B\x28\x42"},
    // 0xA1 0xA1 in EUC-JP is the ideographic space, 0x81 0x40 in Shift_JIS.
    {"EUC-JP pairs to Shift_JIS", "jiseuc-to-sjis", 0xA1, false, "", "\x81\x40", 2, ""},
    // ESC followed by ESC is no escape the reader knows: copied.
    {"escape bytes to Shift_JIS", "jiseuc-to-sjis", 0x1B, false, "", "\x1B", 1, ""},
    {"0xFF, no character's byte, to JIS", "sjis-to-jis", 0xFF, false, "", "\xFF", 1, ""},
};

TEST(Hostile, AGreatDealOfOneByteValueConvertsWhole)
{
    const uint64_t size = BigSize();
    const std::string sparse = TempPath("sparse");
    MakeSparseFile(sparse, size);
    for (const BigCase &c : BIG_CASES) {
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(size) + " bytes");
        Pattern pattern = {c.prefix, c.unit, size / c.perUnit, c.suffix};
        std::vector<std::string> args = {c.mode};
        if (c.sparseFile)
            args.push_back(sparse);
        Outcome run =
            RunConverterWith(args, {c.sparseFile ? INPUT_NONE : INPUT_BYTES, c.byte, size, OUTPUT_CHECKED, &pattern});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(run.check.wrong) << "output differs at offset " << run.check.wrongAt;
        EXPECT_EQ(run.check.seen, run.check.Expected());
    }
    std::remove(sparse.c_str());
}

// --- Inputs that cannot be read

void ExpectFailureNaming(const Outcome &run, const std::string &name, int error)
{
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "mojika-convert: " + name + ": " + std::strerror(error) + LINE_END);
}

TEST(Hostile, ADirectoryIsReportedAsOneInEveryMode)
{
    const std::string dir = TempPath("directory");
#ifdef _WIN32
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr));
#else
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
#endif
    for (const std::string &mode : ALL_MODES) {
        SCOPED_TRACE(mode);
        ExpectFailureNaming(RunConverterWith({mode, dir}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr}), dir, EISDIR);
    }
#ifdef _WIN32
    RemoveDirectoryA(dir.c_str());
#else
    rmdir(dir.c_str());
#endif
}

TEST(Hostile, AFileThatIsGoneNamesItAndTheReason)
{
    // Written and removed again: the name was good a moment ago.
    const std::string gone = TempPath("gone");
    WriteBytes(gone, "\x89\xEF\x8B\x63");
    ASSERT_EQ(std::remove(gone.c_str()), 0);
    const std::string folderGone = TempPath("no-folder") + "/file";
    const std::string paths[] = {gone, folderGone};
    for (const std::string &path : paths) {
        for (const std::string &mode : ALL_MODES) {
            SCOPED_TRACE(mode + " " + path);
            ExpectFailureNaming(RunConverterWith({mode, path}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr}), path, ENOENT);
        }
    }
}

#ifdef _WIN32
// Another program holds the file open and shares it with nobody.
TEST(Hostile, AFileHeldByAnotherProgramCannotBeRead)
{
    const std::string path = TempPath("held");
    WriteBytes(path, "\x89\xEF\x8B\x63");
    HANDLE holder = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    for (const std::string &mode : ALL_MODES) {
        SCOPED_TRACE(mode);
        ExpectFailureNaming(RunConverterWith({mode, path}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr}), path, EACCES);
    }
    CloseHandle(holder);
    DeleteFileA(path.c_str());
}

#else
TEST(Hostile, AFileThatCannotBeReadNamesItAndTheReason)
{
    // A link to nowhere, and the converter's own memory, whose first page
    // is never mapped.
    const std::string dangling = TempPath("dangling");
    ASSERT_EQ(symlink((TempPath("nowhere")).c_str(), dangling.c_str()), 0);
    for (const std::string &mode : ALL_MODES) {
        SCOPED_TRACE(mode);
        ExpectFailureNaming(RunConverterWith({mode, dangling}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr}), dangling,
                            ENOENT);
        ExpectFailureNaming(RunConverterWith({mode, "/proc/self/mem"}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr}),
                            "/proc/self/mem", EIO);
    }
    unlink(dangling.c_str());
}

// A named pipe as FILE cannot be read twice: the automatic mode must keep
// what it reads instead of going back to the start.
TEST(Hostile, ANamedPipeAsFileIsReadOnce)
{
    const std::string fifo = TempPath("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Re: 会議 and the same in JIS.
    const std::string sjis = "\x52\x65\x3A\x20\x89\xEF\x8B\x63";
    const std::string jis = "\x52\x65\x3A\x20\x1B\x24\x42\x32\x71\x35\x44\x1B\x28\x42";
    // The writer waits for the converter to open the pipe, polling for a
    // minute: a converter that never opens it must fail the test, not hang
    // it.
    bool opened = false;
    std::thread writer([&fifo, &sjis, &opened] {
        for (int tries = 0; tries < 6000 && !opened; ++tries) {
            int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));  // ENXIO: no reader yet
                continue;
            }
            opened = true;
            fcntl(fd, F_SETFL, 0);
            WriteAll(fd, sjis);
        }
    });
    Outcome run = RunConverterWith({"auto", fifo}, {INPUT_NONE, 0, 0, OUTPUT_KEPT, nullptr});
    writer.join();
    EXPECT_TRUE(opened) << "mojika-convert never opened " << fifo;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, jis);
    unlink(fifo.c_str());
}
#endif

// --- A standard output that is closed, or whose reader has gone

TEST(Hostile, AClosedOrBrokenStandardOutputFailsTheRun)
{
    const std::string small = TempPath("small");
    WriteBytes(small, "\x89\xEF\x8B\x63\x0D\x0A");
    // Past the automatic mode's 4 MiB in memory, so that it moves to a
    // temporary file, which must not take the place of the closed output.
    const uint64_t spilling = uint64_t {6} << 20;
    // Read ahead of the conversion, many blocks of it.
    const std::string large = TempPath("large");
    WriteBytes(large, std::string(static_cast<size_t>(spilling), 'A'));
    struct {
        const char *name;
        std::vector<std::string> args;
        Input input;
        uint64_t count;
    } cases[] = {
        {"help", {"--help"}, INPUT_NONE, 0},
        {"a small file to JIS", {"sjis-to-jis", small}, INPUT_NONE, 0},
        {"a small file to EUC-JP", {"sjis-to-euc", small}, INPUT_NONE, 0},
        {"a small file to Shift_JIS", {"jiseuc-to-sjis", small}, INPUT_NONE, 0},
        {"a small file, auto", {"auto", small}, INPUT_NONE, 0},
        {"a few bytes on standard input", {"sjis-to-jis"}, INPUT_BYTES, 3},
        {"6 MiB on standard input to JIS", {"sjis-to-jis"}, INPUT_BYTES, spilling},
        {"6 MiB on standard input, auto", {"auto"}, INPUT_BYTES, spilling},
        {"6 MiB on standard input, guessed", {"--to=utf-8"}, INPUT_BYTES, spilling},
        {"a 6 MiB file to UTF-8", {"--from=sjis", "--to=utf-8", large}, INPUT_NONE, 0},
        {"a 6 MiB file, auto", {"auto", large}, INPUT_NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Outcome closed = RunConverterWith(c.args, {c.input, 'A', c.count, OUTPUT_CLOSED, nullptr});
        EXPECT_EQ(closed.status, 1);
        EXPECT_EQ(closed.err, "mojika-convert: standard output: " + std::string(std::strerror(EBADF)) + LINE_END);
        // The reason is the platform's: a broken pipe, or an invalid argument.
        Outcome broken = RunConverterWith(c.args, {c.input, 'A', c.count, OUTPUT_BROKEN, nullptr});
        EXPECT_EQ(broken.status, 1);
        EXPECT_EQ(broken.err.rfind("mojika-convert: standard output: ", 0), 0u) << broken.err;
        EXPECT_EQ(broken.err.find('\n'), broken.err.size() - 1) << broken.err;
    }
    std::remove(small.c_str());
    std::remove(large.c_str());
}

// --- A write that fails ends the run, whatever is still to read

// Fed without end, a converter that went on reading after its output had
// failed would never exit (the watch ends it and fails the test); one that
// stops has read what was in flight: the pipe's buffer, a chunk or two and
// the two output blocks, or the 64 KiB a guess keeps before it settles.
TEST(Hostile, TheFirstFailedWriteEndsTheRunOnEveryRoute)
{
    const uint64_t IN_FLIGHT = uint64_t {64} << 20;
    struct {
        const char *name;
        std::vector<std::string> args;
        const char *lead;
        uint8_t byte;
    } routes[] = {
        // NULs, each of which is a text's end on the MODE routes
        {"sjis-to-jis", {"sjis-to-jis"}, "", 0x00},
        {"sjis-to-euc", {"sjis-to-euc"}, "", 0x00},
        {"jiseuc-to-sjis", {"jiseuc-to-sjis"}, "", 0x00},
        // Without a kanji-in, auto reads to the end before it writes.
        {"auto", {"auto"}, "\x1B$B", 0x00},
        {"auto, kanji", {"auto"}, "\x1B$B", 0x30},
        {"Shift_JIS to EUC-JP", {"--from=sjis", "--to=euc-jp"}, "", 0x00},
        {"Shift_JIS to EUC-JP, strict", {"--from=sjis", "--to=euc-jp", "--strict"}, "", 0x00},
        {"EUC-JP to Shift_JIS", {"--from=euc-jp", "--to=sjis"}, "", 'a'},
        {"UTF-8 to UTF-8", {"--from=utf-8", "--to=utf-8"}, "", 0x00},
        {"EUC-JP to UTF-8", {"--from=euc-jp", "--to=utf-8"}, "", 0x00},
        {"UTF-8 to JIS", {"--from=utf-8", "--to=jis"}, "", 0x00},
        {"EUC-JP to JIS", {"--from=euc-jp", "--to=jis"}, "", 0x00},
        {"Shift_JIS to UTF-8 with a mark", {"--from=sjis", "--to=utf-8", "--bom"}, "", 0x82},
        // A guess settles on 64 KiB beyond ASCII, of a text it takes for
        // Japanese (0xA4 0xA4 is EUC-JP's hiragana い).
        {"guessed, to UTF-8", {"--to=utf-8"}, "", 0xA4},
        {"--guess", {"--guess"}, "", 0xA4},
        // The stages around a conversion hand on to the same output.
        {"EUC-JP to UTF-16LE", {"--from=euc-jp", "--to=utf-16le"}, "", 0xA4},
        {"UTF-16BE to Shift_JIS", {"--from=utf-16be", "--to=sjis"}, "", 0x30},
        {"guessed UTF-16, to EUC-JP", {"--to=euc-jp"}, "\xFF\xFE", 0x30},
        {"--eol, a MODE word", {"--eol=crlf", "sjis-to-jis"}, "", '\n'},
        {"--eol, EUC-JP to UTF-8", {"--eol=cr", "--from=euc-jp", "--to=utf-8"}, "", '\n'},
        {"nkf's -w16L, guessed", {"-w16L"}, "", 0xA4},
        {"encoded words, guessed", {"--mime-encode", "--to=euc-jp"}, "", 0xA4},
    };
    struct {
        const char *name;
        Output output;
        int error;  // 0: the platform's own
    } outputs[] = {
        {"a pipe closed early, SIGPIPE ignored", OUTPUT_BROKEN, 0},
#ifndef _WIN32
        {"a full device", OUTPUT_FULL, ENOSPC},
#endif
    };
    for (const auto &o : outputs) {
        for (const auto &r : routes) {
            SCOPED_TRACE(std::string(r.name) + " into " + o.name);
            Streams streams = {INPUT_BYTES, r.byte, UINT64_MAX, o.output, nullptr};
            streams.lead = r.lead;
            Outcome run = RunConverterWith(r.args, streams);
            EXPECT_EQ(run.status, 1);
            if (o.error != 0) {
                EXPECT_EQ(run.err,
                          "mojika-convert: standard output: " + std::string(std::strerror(o.error)) + LINE_END);
            }
            EXPECT_EQ(run.err.rfind("mojika-convert: standard output: ", 0), 0u) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
            EXPECT_LT(run.fed, IN_FLIGHT);
        }
        // Several FILEs: the run ends with the first, whose output failed,
        // and never gets to the next one (which would be reported missing).
        SCOPED_TRACE(std::string("two FILEs into ") + o.name);
        const std::string first = TempPath("first-of-two");
        WriteBytes(first, std::string(size_t {1} << 20, 'A'));
        const std::string missing = TempPath("never-made");
        for (const std::vector<std::string> &args : {std::vector<std::string> {"sjis-to-jis", first, missing},
                                                     std::vector<std::string> {"--to=utf-16le", first, missing}}) {
            SCOPED_TRACE(args[0]);
            Outcome run = RunConverterWith(args, {INPUT_NONE, 0, 0, o.output, nullptr});
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err.rfind("mojika-convert: standard output: ", 0), 0u) << run.err;
            EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
        }
        std::remove(first.c_str());
    }
}

// --- Standard input from where it stands, and not into itself

// A script that has read a header line off the file hands the rest on: the
// two passes of auto and of a guess start where the first began, and the
// output is that of the rest alone.
TEST(Hostile, StandardInputIsReadFromWhereItStands)
{
    // A kanji-in and UTF-8 in the header: read, they would turn auto to
    // Shift_JIS and change the guess.
    const std::string header = "\x1B$B \xE4\xBC\x9A\n";
    const std::string rest = "\x52\x65\x3A\x20\x89\xEF\x8B\x63\x82\xCC\x8C\x8F\x0D\x0A";
    const std::string path = TempPath("seeked");
    WriteBytes(path, header + rest);
    const std::string restPath = TempPath("rest");
    WriteBytes(restPath, rest);
    const std::vector<std::string> lines[] = {
        {"auto"},
        {"sjis-to-jis"},
        {"--to=utf-8"},
        {"--from=sjis", "--to=euc-jp"},
        {"--from=sjis", "--to=utf-8"},
        {"--guess"},
        {"--from=sjis", "--to=utf-16le"},
        {"--eol=lf", "sjis-to-jis"},
        {"--to=utf-16be", "--eol=cr"},
        {"-g"},
    };
    for (const std::vector<std::string> &args : lines) {
        SCOPED_TRACE(args.back());
        Streams streams = {INPUT_FILE, 0, 0, OUTPUT_KEPT, nullptr};
        streams.file = restPath.c_str();
        Outcome alone = RunConverterWith(args, streams);
        ASSERT_EQ(alone.status, 0);
        streams.file = path.c_str();
        streams.offset = header.size();
        Outcome seeked = RunConverterWith(args, streams);
        EXPECT_EQ(seeked.status, 0);
        EXPECT_EQ(seeked.err, "");
        EXPECT_EQ(seeked.out, alone.out);
    }
    std::remove(path.c_str());
    std::remove(restPath.c_str());
}

// Output appended to the file being read would be read again, without end:
// refused before anything is read or written, as cat refuses it. A file
// emptied by "f > f" has nothing to read, and another file is no matter.
TEST(Hostile, OutputIntoItsOwnInputIsRefused)
{
    const std::string sjis = "\x89\xEF\x8B\x63\x0D\x0A";
    const std::string path = TempPath("self");
    const std::string other = TempPath("other");
    struct {
        const char *name;
        std::vector<std::string> args;
        bool fromStandardInput;
    } cases[] = {
        {"FILE", {"sjis-to-jis", path}, false},
        {"FILE, auto", {"auto", path}, false},
        {"FILE, guessed", {"--to=utf-8", path}, false},
        {"standard input", {"sjis-to-euc"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, sjis);
        Streams streams = {c.fromStandardInput ? INPUT_FILE : INPUT_NONE, 0, 0, OUTPUT_APPENDED, nullptr};
        streams.file = path.c_str();
        Outcome run = RunConverterWith(c.args, streams);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "mojika-convert: " + (c.fromStandardInput ? std::string("standard input") : path) +
                               ": input file is output file" + LINE_END);
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char kept[64];
        EXPECT_EQ(std::string(kept, std::fread(kept, 1, sizeof kept, f)), sjis);
        std::fclose(f);

        WriteBytes(path, "");
        run = RunConverterWith(c.args, streams);
        EXPECT_EQ(run.status, 0) << run.err;

        WriteBytes(path, sjis);
        WriteBytes(other, "");
        streams.file = other.c_str();
        std::vector<std::string> args = c.args;
        if (c.fromStandardInput) {
            streams.input = INPUT_NONE;
            args.push_back(path);
        }
        run = RunConverterWith(args, streams);
        EXPECT_EQ(run.status, 0) << run.err;
    }
    std::remove(path.c_str());
    std::remove(other.c_str());
}

// Every input is held against the output it goes to: each of several FILEs
// against standard output, and -o's FILE against every input before it is
// emptied, which would lose the input before a byte of it was read.
TEST(Hostile, EveryInputIsHeldAgainstTheOutput)
{
    const std::string sjis = "\x89\xEF\x8B\x63\x0D\x0A";
    const std::string jis = "\x1B$B2q5D\x1B(B\x0D\x0A";
    const std::string path = TempPath("self-of-several");
    const std::string other = TempPath("other-of-several");
    const std::string refused = "mojika-convert: " + path + ": input file is output file" + LINE_END;
    struct {
        const char *name;
        std::vector<std::string> args;
        Output output;  // OUTPUT_APPENDED: onto path
        bool fromPath;  // standard input reads path
        std::string err;
        std::string pathAfter;  // what path holds after the run
    } cases[] = {
        {"the second of two FILEs", {"sjis-to-jis", other, path}, OUTPUT_APPENDED, false, refused, sjis + jis},
        {"the first of two FILEs, the other still converted",
         {"--from=sjis", "--to=jis", path, other},
         OUTPUT_APPENDED,
         false,
         refused,
         sjis + jis},
        {"-o FILE, the same FILE", {"sjis-to-jis", "-o", path, path}, OUTPUT_KEPT, false, refused, sjis},
        {"-o FILE, the second FILE", {"--to=utf-16", other, path, "-o", path}, OUTPUT_KEPT, false, refused, sjis},
        {"-o FILE, nkf's -O", {"-O", "-j", path, path}, OUTPUT_KEPT, false, refused, sjis},
        {"-o FILE, standard input",
         {"sjis-to-euc", "-o", path},
         OUTPUT_KEPT,
         true,
         "mojika-convert: standard input: input file is output file" + LINE_END,
         sjis},
        {"-o FILE, another FILE", {"sjis-to-jis", "-o", path, other}, OUTPUT_KEPT, false, "", jis},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, sjis);
        WriteBytes(other, sjis);
        Streams streams = {c.fromPath ? INPUT_FILE : INPUT_NONE, 0, 0, c.output, nullptr};
        streams.file = path.c_str();
        Outcome run = RunConverterWith(c.args, streams);
        EXPECT_EQ(run.status, c.err.empty() ? 0 : 1);
        EXPECT_EQ(run.err, c.err);
        if (c.output == OUTPUT_KEPT) {
            EXPECT_EQ(run.out, "");
        }
        FILE *f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char kept[64];
        EXPECT_EQ(std::string(kept, std::fread(kept, 1, sizeof kept, f)), c.pathAfter);
        std::fclose(f);
    }
    std::remove(path.c_str());
    std::remove(other.c_str());
}

}  // namespace
