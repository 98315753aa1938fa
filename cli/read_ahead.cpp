// Reading a descriptor, and a regular file read ahead by a thread.
#include "read_ahead.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "io_blocks.h"

namespace {

#ifdef _WIN32
// The C library's call takes an unsigned count; no block here comes near
// its limit.
int ReadSome(int fd, uint8_t *buffer, size_t size) { return _read(fd, buffer, static_cast<unsigned>(size)); }
#else
ssize_t ReadSome(int fd, uint8_t *buffer, size_t size) { return read(fd, buffer, size); }
#endif

// Reads blocks until the end of the file, a failed read, or stopping.
void ReadBlocks(ReadAhead *input)
{
    std::unique_lock<std::mutex> guard(input->lock);
    for (int next = 0;; next ^= 1) {
        // The thread and NextBlock both begin at block 0 and alternate, so the blocks reach the
        // caller in file order without a queue.
        input->changed.wait(guard, [input, next] { return !input->full[next] || input->stopping; });
        if (input->stopping)
            return;
        // The read runs unlocked so that NextBlock can take the other block meanwhile; this one is
        // not full, so the caller does not touch it.
        guard.unlock();
        size_t got = 0;
        bool ok = ReadChunk(input->fd, input->blocks[next], input->blockSize, got);
        // errno belongs to each thread, so it is carried over in error[] and set again by
        // NextBlock in the caller's.
        int error = ok ? 0 : errno;
        guard.lock();
        input->got[next] = got;
        input->error[next] = error;
        input->full[next] = true;
        input->changed.notify_all();
        if (!ok || got < input->blockSize)
            return;
    }
}

}  // namespace

bool ReadChunk(int fd, uint8_t *buffer, size_t size, size_t &got)
{
    got = 0;
    while (got < size) {
        // Cleared so that a failure which sets no errno is told from an old value and becomes EIO.
        errno = 0;
        auto n = ReadSome(fd, buffer + got, size - got);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == 0)
                errno = EIO;
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

bool StartReadAhead(ReadAhead &input, int fd, size_t blockSize)
{
    input.fd = fd;
    input.blockSize = blockSize;
    input.blocks[0] = NewIoBlock(blockSize);
    input.blocks[1] = NewIoBlock(blockSize);
    if (input.blocks[0] == nullptr || input.blocks[1] == nullptr) {
        FreeIoBlock(input.blocks[0]);
        FreeIoBlock(input.blocks[1]);
        return false;
    }
    input.full[0] = input.full[1] = false;
    input.stopping = false;
    input.next = 0;
    input.held = -1;
    input.ended = false;
    input.thread = std::thread(ReadBlocks, &input);
    return true;
}

const uint8_t *NextBlock(ReadAhead &input, size_t &got)
{
    std::unique_lock<std::mutex> guard(input.lock);
    // The caller is done with the block it was given; the other one may
    // be full already, read ahead.
    if (input.held >= 0) {
        // From here the thread may overwrite the block, so the caller's old pointer is dead.
        input.full[input.held] = false;
        input.held = -1;
        input.changed.notify_all();
    }
    if (input.ended) {
        got = 0;
        return input.blocks[0];
    }
    int next = input.next;
    input.changed.wait(guard, [&input, next] { return input.full[next]; });
    got = input.got[next];
    input.held = next;
    input.next ^= 1;
    // Nothing more will be filled after a short or failed block, so a later call must not wait.
    // With 512 KiB blocks, a 1024 KiB file gives 512, 512 and then 0, which sets ended.
    input.ended = got < input.blockSize || input.error[next] != 0;
    if (input.error[next] != 0) {
        errno = input.error[next];
        return nullptr;
    }
    return input.blocks[next];
}

int BlocksReadAhead(ReadAhead &input)
{
    std::lock_guard<std::mutex> guard(input.lock);
    // A held block stays full until it is given back, so it is left out of the count.
    return (input.full[0] && input.held != 0) + (input.full[1] && input.held != 1);
}

void StopReadAhead(ReadAhead &input)
{
    {
        // Set under the lock, or the thread could miss the notification between testing stopping
        // and going to sleep.
        std::lock_guard<std::mutex> guard(input.lock);
        input.stopping = true;
    }
    input.changed.notify_all();
    // Joined before the blocks are freed, since a read may still be filling one.
    input.thread.join();
    FreeIoBlock(input.blocks[0]);
    FreeIoBlock(input.blocks[1]);
}
