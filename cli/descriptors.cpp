// The system's calls on descriptors, on POSIX and on Windows.
#include "descriptors.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "system_names.h"
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The C library's calls take an unsigned count; no block here comes near
// their limit.
int ReadSome(int fd, uint8_t *buffer, size_t size) { return _read(fd, buffer, static_cast<unsigned>(size)); }
int WriteSome(int fd, const uint8_t *data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
#else
ssize_t ReadSome(int fd, uint8_t *buffer, size_t size) { return read(fd, buffer, size); }
ssize_t WriteSome(int fd, const uint8_t *data, size_t size) { return write(fd, data, size); }
#endif

}  // namespace

int FileDescriptor(FILE *stream)
{
#ifdef _WIN32
    return _fileno(stream);
#else
    return fileno(stream);
#endif
}

// Goes upward from 0 because open returns the lowest free descriptor: with the lower ones already
// held, a closed one is filled at its own number. With 0 open and 1 and 2 closed, the first open
// gives 1 and the second gives 2.
void HoldClosedStreams()
{
#ifndef _WIN32
    // Indexed by descriptor: 0 gets write-only, so a read from it fails, while 1 and 2 get
    // read-only, so writes to them fail.
    const int flags[] = {O_WRONLY, O_RDONLY, O_RDONLY};
    for (int fd = 0; fd < 3; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int held = open("/dev/null", flags[fd]);
        if (held != fd && held >= 0)
            close(held);  // a lower one was free after all: leave it
    }
#endif
}

void SetBinaryMode()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

bool IsRegularFile(int fd)
{
#ifdef _WIN32
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

// The size means something for a regular file; for a pipe or a terminal the call can succeed with
// a number that says nothing of how much will come.
int64_t FileSize(int fd)
{
#ifdef _WIN32
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 ? st.st_size : -1;
#else
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_size : -1;
#endif
}

bool IsDirectory(const char *path)
{
#ifdef _WIN32
    struct _stat64 st;
    return StatPath(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFDIR;
#else
    struct stat st;
    return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
#endif
}

// Both halves of the identity count, since inode numbers repeat from one file system to another. A
// descriptor that cannot be queried gives false, the same answer as two different files.
bool SameFile(int a, int b)
{
#ifdef _WIN32
    // The C library's inode is always 0 here: the volume and the file index
    // are what name a file.
    BY_HANDLE_FILE_INFORMATION x, y;
    HANDLE ha = reinterpret_cast<HANDLE>(_get_osfhandle(a));
    HANDLE hb = reinterpret_cast<HANDLE>(_get_osfhandle(b));
    return GetFileInformationByHandle(ha, &x) && GetFileInformationByHandle(hb, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
           x.nFileIndexLow == y.nFileIndexLow;
#else
    struct stat x, y;
    return fstat(a, &x) == 0 && fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
#endif
}

#ifdef _WIN32
bool SeekToStart(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
int64_t Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
bool SeekTo(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }
#else
bool SeekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
int64_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }
bool SeekTo(int fd, int64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }
#endif

// With size 8 and a pipe that gives 5 bytes and then 3, got goes 0, 5, 8. After a failure got
// still counts the bytes that came before it.
bool ReadChunk(int fd, uint8_t *buffer, size_t size, size_t &got)
{
    got = 0;
    while (got < size) {
        // Cleared so that an old EINTR or other leftover is not taken for this call's error.
        errno = 0;
        // The count is int on Windows and ssize_t on POSIX, signed in both, which the test below
        // zero relies on.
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

// After a failure part of the data may already be written, and the caller is not told how much. A
// size of 0 succeeds without a system call.
bool WriteAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        errno = 0;
        auto n = WriteSome(fd, data, size);
        // A write of 0 bytes counts as a failure too, or the loop could go round forever; it sets
        // no errno, hence EIO below.
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            if (errno == 0)
                errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

int OpenOutput(const char *path)
{
#ifdef _WIN32
    return OpenOutputFile(path, false);
#else
    // Without O_TRUNC an existing file keeps its contents until EmptyFile is called.
    return open(path, O_WRONLY | O_CREAT, 0666);
#endif
}

bool EmptyFile(int fd)
{
    if (!IsRegularFile(fd))
        return true;
#ifdef _WIN32
    // _chsize_s returns the error code itself, 0 for success.
    errno = _chsize_s(fd, 0);
    return errno == 0;
#else
    // The file position stays where it was: a later write from past 0 would leave zero bytes
    // before it.
    return ftruncate(fd, 0) == 0;
#endif
}

int CloseDescriptor(int fd)
{
#ifdef _WIN32
    return _close(fd);
#else
    return close(fd);
#endif
}
