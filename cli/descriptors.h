// The system's calls on descriptors, one name for the POSIX and the
// Windows C library's spelling of each (descriptors.cpp). Both streams are
// read and written with these: stdio would only add a copy through its own
// buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

int FileDescriptor(FILE *stream);

// A standard stream that the program was started without keeps its
// descriptor, open on the null device the wrong way round: otherwise the
// next file opened (the input, the automatic mode's temporary file) would
// take the descriptor and the output go into it. Reading or writing it then
// fails as a closed one would. (Windows gives such a stream no descriptor
// that a file could take.)
void HoldClosedStreams();

// Windows would turn LF into CR LF on the way out and stop reading at the
// first 0x1A on the way in.
void SetBinaryMode();

// Whether fd reads a regular file, which can be read a second time.
bool IsRegularFile(int fd);
// The size of the file open on fd, or -1.
int64_t FileSize(int fd);
bool IsDirectory(const char *path);
// Whether the two descriptors are open on the same file.
bool SameFile(int a, int b);

bool SeekToStart(int fd);
// Where fd stands, or -1 with errno set.
int64_t Position(int fd);
bool SeekTo(int fd, int64_t offset);

// Reads up to size bytes; got is what came, less than size only at the end
// (a pipe gives what its writer wrote, so the reads go on until the block is
// full). Returns false with errno set when a read failed.
bool ReadChunk(int fd, uint8_t *buffer, size_t size, size_t &got);
// Writes all of data; returns false with errno set at the first failure.
bool WriteAll(int fd, const uint8_t *data, size_t size);

// path opened for writing, created when absent, not emptied; -1 with errno
// set.
int OpenOutput(const char *path);
// Empties the regular file open on fd; anything else (a device, a pipe)
// has nothing to empty. False with errno set.
bool EmptyFile(int fd);
// 0, or -1 with errno set.
int CloseDescriptor(int fd);
