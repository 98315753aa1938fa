// A regular file read ahead by a thread of its own, so that the system's
// copy of the next block overlaps the work on this one (a descriptor read
// a block at a time where it is used is ReadChunk, descriptors.h).
//
// A pipe or a terminal is never read ahead: a read of one may wait for as
// long as its writer likes, and a thread stopped in it could not be joined.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

// Two blocks: the thread reads into one while the caller works on the
// other. Its fields are the two sides' own, under lock.
struct ReadAhead {
    std::mutex lock;
    std::condition_variable changed;
    std::thread thread;
    int fd;
    size_t blockSize;
    uint8_t *blocks[2];  // owned, freed by StopReadAhead
    size_t got[2];
    int error[2];   // errno of a read that failed, or 0
    bool full[2];   // read, and not yet given back by the caller
    bool stopping;  // no more blocks are wanted
    int next;       // the block that NextBlock gives next
    int held;       // the block that NextBlock gave last, or -1
    bool ended;     // the thread has read its last block
};

// Starts reading the regular file fd from where it stands, blockSize bytes
// at a time; false when there is no memory for the blocks (nothing is read
// then, and StopReadAhead is not called).
bool StartReadAhead(ReadAhead &input, int fd, size_t blockSize);

// The next block of the file, valid until the next call: got is less than
// blockSize only at the end, and 0 after it. Gives back the block of the
// call before. Returns null with errno set when the read failed.
const uint8_t *NextBlock(ReadAhead &input, size_t &got);

// How many blocks the thread has read that NextBlock has not given yet.
int BlocksReadAhead(ReadAhead &input);

// Stops the thread (after the read it is in, if any) and frees the blocks.
void StopReadAhead(ReadAhead &input);
