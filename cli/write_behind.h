// Standard output (or -o's file) written by a thread of its own, so that
// converting one block overlaps writing the one before: a pipe takes 64 KiB
// at a time and blocks the writer until its reader has drained them, which
// would otherwise leave the converter idle for as long as it converts. The
// converters write straight into the block that the thread will write
// (LendRoom), so no byte of output is copied on the way.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// Output goes into one block while the thread writes the other.
const size_t OUTPUT_BLOCK = 1 << 20;

// Its fields are the two sides' own, under lock.
struct WriteBehind {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    int fd;
    uint8_t *blocks[2];  // owned, freed by StopWriteBehind
    size_t used[2];
    bool full[2];  // handed to the thread, not yet written
    int filling;   // the block that the sink appends to
    bool closing;  // no block will be handed over any more
    int error;     // errno of the first write that failed, or 0
    // Set with error, and read by the conversion without the lock at each
    // piece it hands over, so that it stops at the first failed write
    // instead of converting the rest of the input for nothing.
    std::atomic<bool> failed;
};

// Starts the thread writing to fd; false when there is no memory for the
// blocks (StopWriteBehind is not called then).
bool StartWriteBehind(WriteBehind &output, int fd);

// An OutputSink and an OutputRoom (sink.h) on a WriteBehind as context.
bool WriteToOutput(void *context, const uint8_t *data, size_t size);
uint8_t *LendRoom(void *context, size_t size);

// Hands over what was written and not yet handed over, waits until the
// thread has written it, and frees the blocks. Returns errno of the first
// write that failed, or 0.
int StopWriteBehind(WriteBehind &output);
