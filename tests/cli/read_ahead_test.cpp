// A regular file read ahead by a thread: the blocks come in the file's
// order, whole, however far ahead the thread has read, and its end and its
// failures come where they are.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "files.h"
#include "read_ahead.h"

namespace {

int OpenForReading(const std::string &path)
{
#ifdef _WIN32
    return _open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    return open(path.c_str(), O_RDONLY);
#endif
}

void Close(int fd)
{
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

// Waits, with a bound, until the thread has read `blocks` blocks ahead.
bool AwaitBlocksReadAhead(ReadAhead &input, int blocks)
{
    for (int tries = 0; tries < 10000; ++tries) {
        if (BlocksReadAhead(input) >= blocks)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Every byte different from its neighbours' a block away.
std::string Numbered(size_t size)
{
    std::string text;
    for (size_t i = 0; text.size() < size; ++i)
        text += std::to_string(i) + ' ';
    text.resize(size);
    return text;
}

TEST(ReadAhead, GivesTheBlocksInOrderWhenBothAreReadAhead)
{
    const size_t BLOCK = 4096;
    const std::string path = UniqueTempPath("mojika-ahead", "numbered");
    // Whole blocks, and whole blocks and a piece: the end is an empty block
    // after the last full one, or the short one.
    for (size_t size : {size_t {0}, BLOCK - 1, BLOCK, 5 * BLOCK, 5 * BLOCK + 17}) {
        SCOPED_TRACE(std::to_string(size) + " bytes");
        const std::string text = Numbered(size);
        WriteBytes(path, text);
        int fd = OpenForReading(path);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ReadAhead input;
        ASSERT_TRUE(StartReadAhead(input, fd, BLOCK));
        std::string read;
        // Before each block the thread has read as far ahead as it may: both
        // blocks at first (the second empty at the end), then the one that
        // the caller does not hold.
        int ahead = size >= BLOCK ? 2 : 1;
        for (;;) {
            EXPECT_TRUE(AwaitBlocksReadAhead(input, ahead));
            size_t got = 0;
            const uint8_t *block = NextBlock(input, got);
            if (block == nullptr) {
                ADD_FAILURE() << "a read failed: " << std::strerror(errno);
                break;
            }
            read.append(reinterpret_cast<const char *>(block), got);
            if (got < BLOCK)
                break;
            ahead = 1;
        }
        size_t got = 1;
        EXPECT_NE(NextBlock(input, got), nullptr);
        EXPECT_EQ(got, 0u) << "a block after the end";
        StopReadAhead(input);
        Close(fd);
        EXPECT_TRUE(read == text) << read.size() << " bytes read of " << text.size();
    }
    std::remove(path.c_str());
}

// Stopped part way, the thread ends at once however far it has read.
TEST(ReadAhead, StopsPartWay)
{
    const std::string path = UniqueTempPath("mojika-ahead", "stopped");
    WriteBytes(path, Numbered(64 * 1024));
    int fd = OpenForReading(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ReadAhead input;
    ASSERT_TRUE(StartReadAhead(input, fd, 1024));
    size_t got = 0;
    EXPECT_NE(NextBlock(input, got), nullptr);
    EXPECT_EQ(got, 1024u);
    EXPECT_TRUE(AwaitBlocksReadAhead(input, 1));
    StopReadAhead(input);
    Close(fd);
    std::remove(path.c_str());
}

#ifndef _WIN32
// A directory opens and fails at its first read: that read's reason.
TEST(ReadAhead, AFailedReadGivesItsReason)
{
    std::string dir = testing::TempDir();
    int fd = open(dir.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    ReadAhead input;
    ASSERT_TRUE(StartReadAhead(input, fd, 1024));
    size_t got = 0;
    errno = 0;
    EXPECT_EQ(NextBlock(input, got), nullptr);
    EXPECT_EQ(errno, EISDIR);
    StopReadAhead(input);
    close(fd);
}
#endif

}  // namespace
