// A regular file read ahead by a thread.
#include "read_ahead.h"

#include <cerrno>

#include "descriptors.h"
#include "io_blocks.h"

namespace {

// Reads blocks until the end of the file, a failed read, or stopping.
void ReadBlocks(ReadAhead *input)
{
    std::unique_lock<std::mutex> guard(input->lock);
    // The thread fills blocks 0, 1, 0, ... and NextBlock takes them in the same alternation, so
    // file order holds without a queue.
    for (int next = 0;; next ^= 1) {
        input->changed.wait(guard, [input, next] { return !input->full[next] || input->stopping; });
        if (input->stopping)
            return;
        // The read runs unlocked so that NextBlock can hand blocks over meanwhile; the caller
        // leaves this block alone until full is set.
        guard.unlock();
        size_t got = 0;
        bool ok = ReadChunk(input->fd, input->blocks[next], input->blockSize, got);
        // errno belongs to each thread, so it is kept here for NextBlock to set again in the
        // caller's.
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
    // Started last, since the thread reads the fields set above; it keeps input's address, so
    // input must stay in place until the join.
    input.thread = std::thread(ReadBlocks, &input);
    return true;
}

const uint8_t *NextBlock(ReadAhead &input, size_t &got)
{
    std::unique_lock<std::mutex> guard(input.lock);
    // The caller is done with the block it was given; the other one may
    // be full already, read ahead.
    if (input.held >= 0) {
        input.full[input.held] = false;
        input.held = -1;
        input.changed.notify_all();
    }
    // After the last block or a failure the thread has returned, and waiting would never end.
    if (input.ended) {
        got = 0;
        return input.blocks[0];
    }
    int next = input.next;
    input.changed.wait(guard, [&input, next] { return input.full[next]; });
    got = input.got[next];
    input.held = next;
    input.next ^= 1;
    // The same test that ends ReadBlocks. With blocks of 4, a file of 8 bytes gives 4, 4, then 0.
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
    // A held block is still marked full, but was already given.
    return (input.full[0] && input.held != 0) + (input.full[1] && input.held != 1);
}

void StopReadAhead(ReadAhead &input)
{
    {
        std::lock_guard<std::mutex> guard(input.lock);
        input.stopping = true;
    }
    input.changed.notify_all();
    // Joined before the blocks are freed, as a read may still be writing into one.
    input.thread.join();
    FreeIoBlock(input.blocks[0]);
    FreeIoBlock(input.blocks[1]);
}
