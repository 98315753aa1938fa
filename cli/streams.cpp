// Reading the input and writing the output of mojika-convert.
//
// The input is converted as it is read, a chunk at a time, so that memory
// stays flat whatever its size; a read that fails half way therefore leaves
// the output of what came before it on standard output. Every failure is
// reported with the name of the file (or stream) and the system's reason,
// and ends with status 1.
//
// The automatic mode must see the whole input before it converts any of it
// (one kanji-in escape anywhere means JIS/EUC to Shift_JIS). A regular file
// is read twice, from where it stood when the program started: once to
// look, stopping at the first kanji-in, and again to convert. Anything else
// (a pipe, a terminal) is kept until the choice is made, in memory up to
// SPILL_SIZE and in a temporary file beyond that, and converted from there.
//
// Standard output is written by a thread of its own, so that converting one
// chunk overlaps writing the one before: a pipe takes 64 KiB at a time and
// blocks the writer until its reader has drained them, which would
// otherwise leave the converter idle for as long as it converts. The
// converters write straight into the block that the thread will write, so
// no byte of output is copied on the way. A regular file is likewise read
// ahead by a thread of its own, so that the system's copy of the next block
// overlaps the conversion of this one; a pipe or a terminal is read where it
// is converted, as a read of one may wait for as long as its writer likes.
//
// Both streams are read and written with the system's calls on their
// descriptors: stdio would only add a copy through its own buffer.
#include "cli.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "io_blocks.h"
#include "paths.h"
#include "read_ahead.h"

namespace {

const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";
const char TEMP_NAME[] = "temporary file";

// What the automatic mode keeps in memory before it moves to a file.
const size_t SPILL_SIZE = 4 << 20;

void Report(const char *name, int error) { WriteMessage("mojika-convert: %s: %s\n", name, std::strerror(error)); }

int FileDescriptor(FILE *stream)
{
#ifdef _WIN32
    return _fileno(stream);
#else
    return fileno(stream);
#endif
}

// A standard stream that the program was started without keeps its
// descriptor, open on the null device the wrong way round: otherwise the
// next file opened (the input, the automatic mode's temporary file) would
// take the descriptor and the output go into it. Reading or writing it then
// fails as a closed one would. (Windows gives such a stream no descriptor
// that a file could take.)
void HoldClosedStreams()
{
#ifndef _WIN32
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

// Windows would turn LF into CR LF on the way out and stop reading at the
// first 0x1A on the way in.
void SetBinaryMode()
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
#endif
}

// Whether fd reads a regular file, which can be read a second time.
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

#ifdef _WIN32
// The C library's call takes an unsigned count; no block here comes near
// its limit.
int WriteSome(int fd, const uint8_t *data, size_t size) { return _write(fd, data, static_cast<unsigned>(size)); }
bool SeekToStart(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }
int64_t Position(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }
bool SeekTo(int fd, int64_t offset) { return _lseeki64(fd, offset, SEEK_SET) == offset; }
#else
ssize_t WriteSome(int fd, const uint8_t *data, size_t size) { return write(fd, data, size); }
bool SeekToStart(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }
int64_t Position(int fd) { return lseek(fd, 0, SEEK_CUR); }
bool SeekTo(int fd, int64_t offset) { return lseek(fd, static_cast<off_t>(offset), SEEK_SET) == offset; }
#endif

// Whether the two descriptors are open on the same file.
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

// Whether the output out is the regular file that in reads, and in has
// bytes still to read: the output appended to them would be read again and
// converted again, for as long as the disk lasts. ("f > f" has emptied the
// file before the program starts and leaves nothing to read, as cat sees it
// too.)
bool WouldReadItsOwnOutput(int in, int out)
{
    if (!IsRegularFile(in) || !IsRegularFile(out))
        return false;
#ifdef _WIN32
    struct _stat64 st;
    if (_fstat64(in, &st) != 0 || Position(in) >= st.st_size)
        return false;
#else
    struct stat st;
    if (fstat(in, &st) != 0 || Position(in) >= st.st_size)
        return false;
#endif
    return SameFile(in, out);
}

// The first input of options (a FILE, or standard input) that is the file
// open on out, or null.
const char *NamedInputIsFile(const CliOptions &options, int out)
{
    if (options.files.empty())
        return SameFile(0, out) ? STDIN_NAME : nullptr;
    for (const char *file : options.files) {
        if (std::strcmp(file, "-") == 0) {
            if (SameFile(0, out))
                return STDIN_NAME;
            continue;
        }
        FILE *in = OpenInputFile(file);
        if (in == nullptr)
            continue;  // its own turn reports it
        bool same = SameFile(FileDescriptor(in), out);
        std::fclose(in);
        if (same)
            return file;
    }
    return nullptr;
}

// Empties the regular file open on fd; anything else (a device, a pipe)
// has nothing to empty. False with errno set.
bool EmptyFile(int fd)
{
    if (!IsRegularFile(fd))
        return true;
#ifdef _WIN32
    errno = _chsize_s(fd, 0);
    return errno == 0;
#else
    return ftruncate(fd, 0) == 0;
#endif
}

// Writes all of data; returns false with errno set at the first failure.
bool WriteAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        errno = 0;
        auto n = WriteSome(fd, data, size);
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

// ---- Standard output, written by a thread ----------------------------------

// Output goes into one block while the thread writes the other.
const size_t OUTPUT_BLOCK = 1 << 20;

struct Output {
    std::mutex lock;
    std::condition_variable changed;
    int fd;  // standard output's
    uint8_t *blocks[2];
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

void WriteBlocks(Output *output)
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
bool HandOver(Output &output)
{
    std::unique_lock<std::mutex> guard(output.lock);
    output.full[output.filling] = true;
    output.filling ^= 1;
    output.changed.notify_all();
    output.changed.wait(guard, [&output] { return !output.full[output.filling]; });
    return output.error == 0;
}

// The room a conversion converts into: the rest of the block being filled,
// or, when that is too small, the whole of the next one.
uint8_t *LendRoom(void *context, size_t size)
{
    Output &output = *static_cast<Output *>(context);
    if (size > OUTPUT_BLOCK || output.failed.load(std::memory_order_relaxed))
        return nullptr;
    if (OUTPUT_BLOCK - output.used[output.filling] < size && !HandOver(output))
        return nullptr;
    return output.blocks[output.filling] + output.used[output.filling];
}

bool WriteToOutput(void *context, const uint8_t *data, size_t size)
{
    Output &output = *static_cast<Output *>(context);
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

// Flushes and closes standard output, so that an error the system reports
// only then (a full disk, a full device, a closed descriptor) still fails the
// run. The flush is asked for on its own: the Windows C library's fclose
// does not report a write that fails while it flushes.
bool CloseStdout()
{
    errno = 0;
    bool failed = std::fflush(stdout) != 0;
    failed = std::ferror(stdout) != 0 || failed;
    failed = std::fclose(stdout) != 0 || failed;
    if (failed && errno == 0)
        errno = EIO;
    return !failed;
}

// Where a run failed: the name to report and the system's reason, or the
// bad input that stopped a strict conversion.
struct Failure {
    const char *name;
    int error;
    bool faulted;  // bad input stopped a strict conversion: bad says where
    UnicodeFault bad;
    const char *what = nullptr;  // or a reason of our own after the name ("" for none to report)
};

// The failure that a conversion's result other than CONVERT_DONE means.
Failure ConversionFailure(const Conversion &c, ConvertResult result, const char *name)
{
    if (result == CONVERT_BAD_INPUT)
        return {name, 0, true, ConversionFault(c)};
    return {STDOUT_NAME, 0, false, UnicodeFault()};  // the output knows why
}

// The input that the automatic mode keeps while it looks: the first
// SPILL_SIZE bytes in memory, the rest (if any) after them in a temporary
// file. Only one of the two holds bytes: on spilling, memory moves to the
// file.
struct KeptInput {
    uint8_t *bytes;
    size_t length;
    size_t capacity;
    FILE *spill;
};

bool Keep(KeptInput &kept, const uint8_t *data, size_t size, Failure &failure)
{
    if (size == 0)
        return true;  // nothing to keep, and no block to keep it in yet
    if (kept.spill == nullptr && kept.length + size > SPILL_SIZE) {
        kept.spill = std::tmpfile();
        // Without a temporary file the input stays in memory: the run still
        // succeeds, only it holds the whole input.
        if (kept.spill != nullptr) {
            if (kept.length > 0 && std::fwrite(kept.bytes, 1, kept.length, kept.spill) != kept.length) {
                failure = {TEMP_NAME, errno != 0 ? errno : EIO, false, UnicodeFault()};
                return false;
            }
            kept.length = 0;
        }
    }
    if (kept.spill != nullptr) {
        if (std::fwrite(data, 1, size, kept.spill) != size) {
            failure = {TEMP_NAME, errno != 0 ? errno : EIO, false, UnicodeFault()};
            return false;
        }
        return true;
    }
    if (kept.length + size > kept.capacity) {
        size_t capacity = kept.capacity != 0 ? kept.capacity : 64 * 1024;
        while (capacity < kept.length + size)
            capacity *= 2;
        uint8_t *grown = static_cast<uint8_t *>(std::realloc(kept.bytes, capacity));
        if (grown == nullptr) {
            failure = {"out of memory", 0, false, UnicodeFault()};
            return false;
        }
        kept.bytes = grown;
        kept.capacity = capacity;
    }
    std::memcpy(kept.bytes + kept.length, data, size);
    kept.length += size;
    return true;
}

void Free(KeptInput &kept)
{
    std::free(kept.bytes);
    if (kept.spill != nullptr)
        std::fclose(kept.spill);
    kept = KeptInput();
}

// ---- A regular file, read ahead by a thread --------------------------------

// The thread reads one block while the conversion reads the other.
const size_t INPUT_BLOCK = 512 * 1024;

// Converts the regular file fd from where it stands to its end through c;
// false when there is no memory for the blocks, before anything is read.
bool ConvertReadAhead(Conversion &c, int fd, const char *name, bool &ok, Failure &failure)
{
    ReadAhead input;
    if (!StartReadAhead(input, fd, INPUT_BLOCK))
        return false;
    ok = true;
    for (;;) {
        size_t got = 0;
        const uint8_t *block = NextBlock(input, got);
        if (block == nullptr) {
            failure = {name, errno, false, UnicodeFault()};
            ok = false;
            break;
        }
        ConvertResult result = FeedConversion(c, block, got);
        if (result != CONVERT_DONE) {
            failure = ConversionFailure(c, result, name);
            ok = false;
            break;
        }
        if (got < INPUT_BLOCK)
            break;
    }
    StopReadAhead(input);
    return true;
}

// Converts fd from where it stands to its end through c.
bool ConvertStream(Conversion &c, int fd, const char *name, uint8_t *buffer, Failure &failure)
{
    bool ok;
    if (IsRegularFile(fd) && ConvertReadAhead(c, fd, name, ok, failure))
        return ok;
    for (;;) {
        size_t got = 0;
        if (!ReadChunk(fd, buffer, c.chunkSize, got)) {
            failure = {name, errno, false, UnicodeFault()};
            return false;
        }
        ConvertResult result = FeedConversion(c, buffer, got);
        if (result != CONVERT_DONE) {
            failure = ConversionFailure(c, result, name);
            return false;
        }
        if (got < c.chunkSize)
            return true;
    }
}

// Ends a conversion that read its input (ok) or failed: a strict
// conversion's fault still lets what came before it be finished.
bool Finish(Conversion &c, bool ok, const char *name, Failure &failure)
{
    if (!ok && !failure.faulted) {
        DropConversion(c);
        return false;
    }
    ConvertResult result = FinishConversion(c);
    if (ok && result != CONVERT_DONE) {
        failure = ConversionFailure(c, result, name);
        return false;
    }
    return ok;
}

// Chooses the automatic mode's direction for in (or, for --to without
// --from, the input's encoding), then converts all of in. A regular file is
// scanned and read again; anything else is kept while it is scanned and
// converted from what was kept, then from the rest of in. The automatic
// mode stops looking at the first kanji-in, a guess once it has read enough
// (unicode.h) or at the end.
bool ConvertAuto(const CliOptions &options, int in, const char *name, uint8_t *buffer, Output *output, Failure &failure)
{
    bool guessing = options.mode == CLI_ENCODINGS;
    KanjiInScan scan = KanjiInScan();
    EncodingGuess guess;
    StartGuess(guess);
    bool regular = IsRegularFile(in);
    // Where the input stands, which is where the second reading starts: a
    // standard input that the shell or a script has read a header of must
    // not have the header converted.
    int64_t start = regular ? Position(in) : 0;
    if (start < 0) {
        failure = {name, errno, false, UnicodeFault()};
        return false;
    }
    KeptInput kept = KeptInput();
    // The scan of a file without a kanji-in reads all of it.
    ReadAhead ahead;
    bool readingAhead = regular && StartReadAhead(ahead, in, INPUT_BLOCK);
    bool atEnd = false;
    // UTF-16 is known by the start of the input; none of the three readings
    // of the guess would take it.
    uint8_t utf16 = UTF16_NONE;
    bool first = true, marked = false;
    while (!(guessing ? GuessSettled(guess) || utf16 != UTF16_NONE : scan.found) && !atEnd) {
        size_t got = 0;
        const uint8_t *piece = buffer;
        if (readingAhead) {
            piece = NextBlock(ahead, got);
            atEnd = got < INPUT_BLOCK;
        } else if (ReadChunk(in, buffer, DEFAULT_CHUNK_SIZE, got)) {
            atEnd = got < DEFAULT_CHUNK_SIZE;
        } else {
            piece = nullptr;
        }
        bool read = piece != nullptr;
        if (!read)
            failure = {name, errno, false, UnicodeFault()};
        else if (guessing && first && (utf16 = DetectUtf16(piece, got, marked)) != UTF16_NONE)
            ;  // the guess is made
        else if (guessing)
            GuessChunk(guess, piece, got);
        else
            ScanForKanjiIn(scan, piece, got);
        if (!read || (!regular && !Keep(kept, piece, got, failure))) {
            if (readingAhead)
                StopReadAhead(ahead);
            Free(kept);
            return false;
        }
        first = false;
    }
    if (readingAhead)
        StopReadAhead(ahead);
    CliMode mode = scan.found ? CLI_JISEUC_TO_SJIS : CLI_SJIS_TO_JIS;

    GuessedEncoding guessed = guessing && utf16 == UTF16_NONE ? EndGuess(guess) : GUESS_ASCII;
    if (guessed == GUESS_UNKNOWN) {
        // Mojibake with status 0 would be the worst answer: say so instead.
        failure = {name, 0, false, UnicodeFault(),
                   "the encoding could not be guessed: it reads as no Japanese in any of them; give --from"};
        Free(kept);
        return false;
    }
    Conversion c;
    TextEncoding from = utf16 != UTF16_NONE ? ENCODING_UTF8 : GuessedInput(guessed);
    ConvertResult started =
        guessing ? StartEncodingConversion(c, from, options.to, options, DEFAULT_CHUNK_SIZE, WriteToOutput, output)
                 : StartConversion(c, mode, options.kin, options.kout, DEFAULT_CHUNK_SIZE, WriteToOutput, output);
    if (started != CONVERT_DONE) {
        failure = {"out of memory", 0, false, UnicodeFault()};
        DropConversion(c);
        Free(kept);
        return false;
    }
    StartStages(c, options, marked ? static_cast<uint8_t>(UTF16_BOM) : utf16);
    c.room = LendRoom;
    bool ok = true;
    if (regular) {
        if (!SeekTo(in, start)) {
            failure = {name, errno, false, UnicodeFault()};
            ok = false;
        }
    } else if (kept.spill != nullptr) {
        if (std::fflush(kept.spill) != 0 || !SeekToStart(FileDescriptor(kept.spill))) {
            failure = {TEMP_NAME, errno, false, UnicodeFault()};
            ok = false;
        } else {
            // What is read again is still the input: its faults carry its name.
            ok = ConvertStream(c, FileDescriptor(kept.spill), name, buffer, failure);
            if (!ok && failure.name == name && !failure.faulted)
                failure.name = TEMP_NAME;
        }
    } else {
        ConvertResult result = FeedConversion(c, kept.bytes, kept.length);
        if (result != CONVERT_DONE) {
            failure = ConversionFailure(c, result, name);
            ok = false;
        }
    }
    Free(kept);
    // What was not read yet: all of a regular file, the rest of a pipe.
    if (ok && (regular || !atEnd))
        ok = ConvertStream(c, in, name, buffer, failure);
    return Finish(c, ok, name, failure);
}

bool ConvertInput(const CliOptions &options, int in, const char *name, uint8_t *buffer, Output *output,
                  Failure &failure)
{
    if (options.mode == CLI_AUTO || (options.mode == CLI_ENCODINGS && options.from == FROM_GUESS))
        return ConvertAuto(options, in, name, buffer, output, failure);
    Conversion c;
    ConvertResult started =
        options.mode == CLI_ENCODINGS
            ? StartEncodingConversion(c, static_cast<TextEncoding>(options.from), options.to, options,
                                      DEFAULT_CHUNK_SIZE, WriteToOutput, output)
            : StartConversion(c, options.mode, options.kin, options.kout, DEFAULT_CHUNK_SIZE, WriteToOutput, output);
    if (started != CONVERT_DONE) {
        failure = {"out of memory", 0, false, UnicodeFault()};
        DropConversion(c);
        return false;
    }
    StartStages(c, options, options.fromUtf16);
    c.room = LendRoom;
    return Finish(c, ConvertStream(c, in, name, buffer, failure), name, failure);
}

// Reads in until the guess is settled or in ends, and prints the guess.
bool GuessInput(int in, const char *name, uint8_t *buffer, Output *output, Failure &failure)
{
    EncodingGuess guess;
    StartGuess(guess);
    uint8_t utf16 = UTF16_NONE;
    bool first = true;
    for (;;) {
        size_t got = 0;
        if (!ReadChunk(in, buffer, DEFAULT_CHUNK_SIZE, got)) {
            failure = {name, errno, false, UnicodeFault()};
            return false;
        }
        bool marked;
        if (first && (utf16 = DetectUtf16(buffer, got, marked)) != UTF16_NONE)
            break;
        first = false;
        GuessChunk(guess, buffer, got);
        if (got < DEFAULT_CHUNK_SIZE || GuessSettled(guess))
            break;
    }
    GuessedEncoding result = utf16 == UTF16_NONE ? EndGuess(guess) : GUESS_ASCII;
    const char *guessed = utf16 == UTF16_LE ? "UTF-16LE" : utf16 == UTF16_BE ? "UTF-16BE" : GuessName(result);
    if (!WriteToOutput(output, reinterpret_cast<const uint8_t *>(guessed), std::strlen(guessed)) ||
        !WriteToOutput(output, reinterpret_cast<const uint8_t *>("\n"), 1)) {
        failure = {STDOUT_NAME, 0, false, UnicodeFault()};
        return false;
    }
    if (result == GUESS_UNKNOWN) {
        failure = {name, 0, false, UnicodeFault(), ""};  // the answer says it: status 1, no message
        return false;
    }
    return true;
}

// How one input went: converted, not (its fault reported, the next one may
// still be converted), or the output failed, which ends the run.
enum InputResult { INPUT_DONE, INPUT_FAILED, INPUT_OUTPUT_FAILED };

// Converts (or guesses) the input file, standard input when it is null, into
// the descriptor out, named outName in messages. label puts "FILE: " before
// a guess, when several are printed.
InputResult ConvertOneInput(const CliOptions &options, const char *file, int out, const char *outName, bool label)
{
    const char *name = file != nullptr ? file : STDIN_NAME;
    FILE *in = stdin;
    if (file != nullptr) {
        in = OpenInputFile(file);
        if (in == nullptr) {
            int error = errno;
            // The Windows C library refuses a directory with "Permission
            // denied", which sends the user after the wrong cause; elsewhere
            // the directory opens and its first read says what it is.
            Report(name, IsDirectory(file) ? EISDIR : error);
            return INPUT_FAILED;
        }
    }
    // Each input against the output it goes to, standard output or -o's
    // file: one named twice (a b -o b, with a converted into b first)
    // would otherwise be read as it grows.
    if (WouldReadItsOwnOutput(FileDescriptor(in), out)) {
        WriteMessage("mojika-convert: %s: input file is output file\n", name);
        if (in != stdin)
            std::fclose(in);
        return INPUT_FAILED;
    }
    Output output;
    output.fd = out;
    output.blocks[0] = NewIoBlock(OUTPUT_BLOCK);
    output.blocks[1] = NewIoBlock(OUTPUT_BLOCK);
    output.used[0] = output.used[1] = 0;
    output.full[0] = output.full[1] = false;
    output.filling = 0;
    output.closing = false;
    output.error = 0;
    output.failed = false;
    uint8_t *buffer = NewIoBlock(DEFAULT_CHUNK_SIZE);
    Failure failure = {"out of memory", 0, false, UnicodeFault()};
    bool ok = false;
    if (buffer != nullptr && output.blocks[0] != nullptr && output.blocks[1] != nullptr) {
        std::thread writer(WriteBlocks, &output);
        int fd = FileDescriptor(in);
        ok = true;
        if (options.mode == CLI_GUESS && label) {
            ok = WriteToOutput(&output, reinterpret_cast<const uint8_t *>(name), std::strlen(name)) &&
                 WriteToOutput(&output, reinterpret_cast<const uint8_t *>(": "), 2);
            if (!ok)
                failure = {STDOUT_NAME, 0, false, UnicodeFault()};
        }
        if (ok)
            ok = options.mode == CLI_GUESS ? GuessInput(fd, name, buffer, &output, failure)
                                           : ConvertInput(options, fd, name, buffer, &output, failure);
        // What was converted goes out, also when reading failed half way.
        if (output.used[output.filling] > 0)
            HandOver(output);
        {
            std::lock_guard<std::mutex> guard(output.lock);
            output.closing = true;
        }
        output.changed.notify_all();
        writer.join();
        if (output.error != 0 && (ok || failure.name == STDOUT_NAME)) {
            failure = {STDOUT_NAME, output.error, false, UnicodeFault()};
            ok = false;
        }
    }
    FreeIoBlock(buffer);
    FreeIoBlock(output.blocks[0]);
    FreeIoBlock(output.blocks[1]);
    if (in != stdin)
        std::fclose(in);
    if (ok)
        return INPUT_DONE;
    bool outputFailed = failure.name == STDOUT_NAME;
    if (outputFailed)
        failure.name = outName;
    if (failure.what != nullptr) {
        if (failure.what[0] != 0)
            WriteMessage("mojika-convert: %s: %s\n", failure.name, failure.what);
    } else if (failure.faulted)
        ReportFault(failure.name, failure.bad);
    else if (failure.error == 0)
        WriteMessage("mojika-convert: %s\n", failure.name);
    else
        Report(failure.name, failure.error);
    return outputFailed ? INPUT_OUTPUT_FAILED : INPUT_FAILED;
}

#ifndef _WIN32
// The temporary file beside path that --in-place converts into: made by
// mkstemp, so a name that exists (a file or a link someone put there) is
// never opened, and readable by the owner alone until the conversion is
// done. name receives its path.
int MakeTempBeside(const char *path, std::vector<char> &name)
{
    const char *slash = std::strrchr(path, '/');
    size_t dir = slash != nullptr ? static_cast<size_t>(slash - path) + 1 : 0;
    static const char SUFFIX[] = ".mojika-XXXXXX";
    name.assign(path, path + dir);
    name.push_back('.');
    name.insert(name.end(), path + dir, path + std::strlen(path));
    name.insert(name.end(), SUFFIX, SUFFIX + sizeof SUFFIX);  // with its NUL
    return mkstemp(name.data());
}
#else
// Windows has no mkstemp that opens exclusively by a name of its own; the
// name holds the process and a count, and _O_EXCL refuses one that exists.
int MakeTempBeside(const char *path, std::vector<char> &name)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[64];
        std::snprintf(suffix, sizeof suffix, ".mojika-%d-%d", _getpid(), attempt);
        name.assign(path, path + std::strlen(path));
        name.insert(name.end(), suffix, suffix + std::strlen(suffix) + 1);
        int fd = OpenOutputFile(name.data(), true);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}
#endif

// --in-place for one FILE: converted into a temporary file beside it, which
// takes its place only once the whole conversion and the file's close have
// succeeded. Otherwise the original stays as it was and the temporary file
// goes.
bool ConvertInPlace(const CliOptions &options, const char *path)
{
#ifdef _WIN32
    struct _stat64 st;
    bool regular = StatPath(path, &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    // A link is not followed: the file put in its place would be a new
    // file where the link was, and the file it named left as it was.
    struct stat st;
    bool regular = lstat(path, &st) == 0 && S_ISREG(st.st_mode);
#endif
    if (!regular) {
        bool exists = errno != ENOENT;
#ifdef _WIN32
        exists = exists && StatPath(path, &st) == 0;
#else
        exists = lstat(path, &st) == 0;
#endif
        if (exists)
            WriteMessage("mojika-convert: %s: not a regular file; --in-place converts only those\n", path);
        else
            Report(path, ENOENT);
        return false;
    }
    std::vector<char> temp;
    int fd = MakeTempBeside(path, temp);
    if (fd < 0) {
        Report(path, errno);
        return false;
    }
    InputResult result = ConvertOneInput(options, path, fd, temp.data(), false);
    bool ok = result == INPUT_DONE;
#ifdef _WIN32
    if (_close(fd) != 0 && ok) {
        Report(temp.data(), errno);
        ok = false;
    }
    if (ok && !ReplaceFileByName(temp.data(), path)) {
        Report(path, EACCES);
        ok = false;
    }
#else
    // The owner and the permissions of the original, before the name is
    // taken over; an owner that cannot be given (not root) stays ours.
    if (ok && fchmod(fd, st.st_mode & 07777) != 0) {
        Report(temp.data(), errno);
        ok = false;
    }
    if (ok && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Another user's file keeps its name and permissions; its owner
        // becomes the one running the conversion, as an editor's save does.
    }
    if (ok && fsync(fd) != 0) {
        Report(temp.data(), errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        Report(temp.data(), errno);
        ok = false;
    }
    if (ok && rename(temp.data(), path) != 0) {
        Report(path, errno);
        ok = false;
    }
#endif
#ifdef _WIN32
    if (!ok)
        RemoveFileByName(temp.data());
#else
    if (!ok)
        std::remove(temp.data());
#endif
    return ok;
}

}  // namespace

int PrintUsage() { return PrintText(UsageText); }

int PrintText(const char *text)
{
    std::fputs(text, stdout);
    if (!CloseStdout()) {
        Report(STDOUT_NAME, errno);
        return 1;
    }
    return 0;
}

int RunConversion(const CliOptions &options)
{
    HoldClosedStreams();
    SetBinaryMode();
    // The processor path can be limited from outside, as the tests and the
    // benchmarks limit it, to compare paths on real files.
    const char *path = std::getenv("MOJIKA_PATH");
    if (path != nullptr && *path != '\0' && !LimitPathByName(path)) {
        std::fprintf(stderr, "mojika-convert: MOJIKA_PATH takes plain, avx2 or avx512, not '%.40s'\n", path);
        return 2;
    }

    int status = 0;
    if (options.inPlace) {
        for (const char *file : options.files) {
            if (!ConvertInPlace(options, file))
                status = 1;
        }
        return status;
    }

    // Every input goes to the one output, in order; an input that cannot be
    // read is reported and the next one converted, as cat goes on.
    const char *outName = options.output != nullptr ? options.output : STDOUT_NAME;
    int out = FileDescriptor(stdout);
    if (options.output != nullptr) {
#ifdef _WIN32
        out = OpenOutputFile(options.output, false);
#else
        out = open(options.output, O_WRONLY | O_CREAT, 0666);
#endif
        if (out < 0) {
            Report(options.output, errno);
            return 1;
        }
        // Emptied only once it is known to be none of the inputs: "-o a a"
        // would otherwise lose a before a byte of it was read.
        const char *own = NamedInputIsFile(options, out);
        bool emptied = own == nullptr && EmptyFile(out);
        if (!emptied) {
            if (own != nullptr)
                WriteMessage("mojika-convert: %s: input file is output file\n", own);
            else
                Report(options.output, errno);
#ifdef _WIN32
            _close(out);
#else
            close(out);
#endif
            return 1;
        }
    }
    std::vector<const char *> inputs(options.files);
    if (inputs.empty())
        inputs.push_back(nullptr);
    bool label = options.mode == CLI_GUESS && inputs.size() > 1;
    for (const char *file : inputs) {
        if (file != nullptr && std::strcmp(file, "-") == 0)
            file = nullptr;
        InputResult result = ConvertOneInput(options, file, out, outName, label);
        if (result != INPUT_DONE)
            status = 1;
        if (result == INPUT_OUTPUT_FAILED)
            break;
    }
    if (options.output != nullptr) {
#ifdef _WIN32
        bool closed = _close(out) == 0;
#else
        bool closed = close(out) == 0;
#endif
        if (!closed && status == 0) {
            Report(options.output, errno);
            status = 1;
        }
        return status;
    }
    if (!CloseStdout() && status == 0) {
        Report(STDOUT_NAME, errno);
        return 1;
    }
    return status;
}
