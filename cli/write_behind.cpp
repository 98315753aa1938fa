// Standard output written by a thread.
#include "write_behind.h"

#include <cerrno>
#include <cstring>

#include "descriptors.h"
#include "io_blocks.h"

namespace {

void WriteBlocks(WriteBehind *output)
{
    std::unique_lock<std::mutex> guard(output->lock);
    for (int next = 0;; next ^= 1) {
        output->changed.wait(guard, [output, next] { return output->full[next] || output->closing; });
        if (!output->full[next])
            return;  // closing, and everything handed over is written
        guard.unlock();
        bool written = output->error != 0 || WriteAll(output->fd, output->blocks[next], output->used[next]);
        int error = errno;
        guard.lock();
        if (!written && output->error == 0) {
            output->error = error;
            output->failed.store(true, std::memory_order_relaxed);
        }
        output->full[next] = false;
        output->used[next] = 0;
        output->changed.notify_all();
    }
}

// Hands the block being filled to the thread and waits for the other one to
// be free. Returns false once a write has failed.
bool HandOver(WriteBehind &output)
{
    std::unique_lock<std::mutex> guard(output.lock);
    output.full[output.filling] = true;
    output.filling ^= 1;
    output.changed.notify_all();
    output.changed.wait(guard, [&output] { return !output.full[output.filling]; });
    return output.error == 0;
}

}  // namespace

bool StartWriteBehind(WriteBehind &output, int fd)
{
    output.fd = fd;
    output.blocks[0] = NewIoBlock(OUTPUT_BLOCK);
    output.blocks[1] = NewIoBlock(OUTPUT_BLOCK);
    if (output.blocks[0] == nullptr || output.blocks[1] == nullptr) {
        FreeIoBlock(output.blocks[0]);
        FreeIoBlock(output.blocks[1]);
        return false;
    }
    output.used[0] = output.used[1] = 0;
    output.full[0] = output.full[1] = false;
    output.filling = 0;
    output.closing = false;
    output.error = 0;
    output.failed = false;
    output.thread = std::thread(WriteBlocks, &output);
    return true;
}

// The room a conversion converts into: the rest of the block being filled,
// or, when that is too small, the whole of the next one.
uint8_t *LendRoom(void *context, size_t size)
{
    WriteBehind &output = *static_cast<WriteBehind *>(context);
    if (size > OUTPUT_BLOCK || output.failed.load(std::memory_order_relaxed))
        return nullptr;
    if (OUTPUT_BLOCK - output.used[output.filling] < size && !HandOver(output))
        return nullptr;
    return output.blocks[output.filling] + output.used[output.filling];
}

bool WriteToOutput(void *context, const uint8_t *data, size_t size)
{
    WriteBehind &output = *static_cast<WriteBehind *>(context);
    if (output.failed.load(std::memory_order_relaxed))
        return false;
    if (data == output.blocks[output.filling] + output.used[output.filling]) {
        output.used[output.filling] += size;  // converted in lent room: already in place
        return true;
    }
    while (size > 0) {
        size_t &used = output.used[output.filling];
        size_t n = OUTPUT_BLOCK - used < size ? OUTPUT_BLOCK - used : size;
        std::memcpy(output.blocks[output.filling] + used, data, n);
        used += n;
        data += n;
        size -= n;
        if (used == OUTPUT_BLOCK && !HandOver(output))
            return false;
    }
    return true;
}

int StopWriteBehind(WriteBehind &output)
{
    // What was converted goes out, also when reading failed half way.
    if (output.used[output.filling] > 0)
        HandOver(output);
    {
        std::lock_guard<std::mutex> guard(output.lock);
        output.closing = true;
    }
    output.changed.notify_all();
    output.thread.join();
    FreeIoBlock(output.blocks[0]);
    FreeIoBlock(output.blocks[1]);
    return output.error;
}
