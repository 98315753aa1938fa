// Reading the input and writing the output of mojika-convert.
//
// The input is read whole before anything is written, so a file that fails
// half way leaves standard output empty, and the automatic mode can look at
// all of it before it chooses. Every failure is reported with the name of
// the file (or stream) and the system's reason, and ends with status 1.
#include "cli.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "settings.h"

namespace {

const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";

void Report(const char *name, int error)
{
    std::fprintf(stderr, "mojika-convert: %s: %s\n", name, std::strerror(error));
}

// Windows would turn LF into CR LF on the way out and stop reading at the
// first 0x1A on the way in.
void SetBinaryMode()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// The size of the regular file behind stream, or 0 for anything else.
size_t RegularFileSize(FILE *stream)
{
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(_fileno(stream), &st) != 0 || (st.st_mode & _S_IFMT) != _S_IFREG)
        return 0;
#else
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
#endif
    if (st.st_size <= 0 || static_cast<unsigned long long>(st.st_size) > SIZE_MAX / 2)
        return 0;
    return static_cast<size_t>(st.st_size);
}

// Reads all of stream into a new buffer with one 0 byte behind the data, as
// ConvertBytes wants it. Returns null with errno set on failure. Returned
// buffer is malloc'd; caller must free.
uint8_t *ReadStream(FILE *stream, size_t &length)
{
    // A file's size is known up front: room for it, its terminator and one
    // byte more, so that the read that meets the end needs no growing.
    // Pipes and terminals grow the buffer by doubling.
    size_t size = RegularFileSize(stream);
    size_t capacity = size != 0 ? size + 2 : 64 * 1024;
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(capacity));
    if (bytes == nullptr) {
        errno = ENOMEM;
        return nullptr;
    }
    length = 0;
    for (;;) {
        if (capacity - 1 == length) {
            uint8_t *grown = nullptr;
            if (capacity <= SIZE_MAX / 2)
                grown = static_cast<uint8_t *>(std::realloc(bytes, capacity * 2));
            if (grown == nullptr) {
                std::free(bytes);
                errno = ENOMEM;
                return nullptr;
            }
            bytes = grown;
            capacity *= 2;
        }
        size_t room = capacity - 1 - length;
        errno = 0;
        size_t got = std::fread(bytes + length, 1, room, stream);
        length += got;
        if (got < room) {
            if (std::ferror(stream)) {
                int error = errno != 0 ? errno : EIO;
                std::free(bytes);
                errno = error;
                return nullptr;
            }
            break;
        }
    }
    bytes[length] = 0;
    return bytes;
}

bool WriteToStdout(void *, const uint8_t *data, size_t size)
{
    return std::fwrite(data, 1, size, stdout) == size;
}

// Flushes and closes standard output, so that an error the system reports
// only then (a full disk, a full device) still fails the run.
bool CloseStdout()
{
    errno = 0;
    bool failed = std::ferror(stdout) != 0;
    failed = std::fclose(stdout) != 0 || failed;
    if (failed && errno == 0)
        errno = EIO;
    return !failed;
}

}  // namespace

int PrintUsage()
{
    std::fputs(UsageText, stdout);
    if (!CloseStdout()) {
        Report(STDOUT_NAME, errno);
        return 1;
    }
    return 0;
}

int RunConversion(const CliOptions &options)
{
    SetBinaryMode();
    Settings.kin = options.kin;
    Settings.kout = options.kout;

    const char *name = options.file != nullptr ? options.file : STDIN_NAME;
    FILE *in = stdin;
    if (options.file != nullptr) {
        in = std::fopen(options.file, "rb");
        if (in == nullptr) {
            Report(name, errno);
            return 1;
        }
    }
    size_t length = 0;
    uint8_t *bytes = ReadStream(in, length);
    int readError = errno;
    if (in != stdin)
        std::fclose(in);
    if (bytes == nullptr) {
        Report(name, readError);
        return 1;
    }

    errno = 0;
    ConvertResult result =
        ConvertBytes(options.mode, bytes, length, DEFAULT_CHUNK_SIZE, WriteToStdout, nullptr);
    int writeError = errno != 0 ? errno : EIO;
    std::free(bytes);
    if (result == CONVERT_NO_MEMORY) {
        std::fprintf(stderr, "mojika-convert: out of memory\n");
        return 1;
    }
    if (result == CONVERT_SINK_FAILED) {
        Report(STDOUT_NAME, writeError);
        return 1;
    }
    if (!CloseStdout()) {
        Report(STDOUT_NAME, errno);
        return 1;
    }
    return 0;
}
