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
// Standard output is written by a thread of its own (write_behind.h), and
// a regular file is likewise read ahead by one (read_ahead.h); a pipe or a
// terminal is read where it is converted, as a read of one may wait for as
// long as its writer likes.
#include "streams.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "conversion.h"
#include "descriptors.h"
#include "io_blocks.h"
#include "read_ahead.h"
#include "system_names.h"
#include "write_behind.h"

const char STDIN_NAME[] = "standard input";
const char STDOUT_NAME[] = "standard output";

namespace {

const char TEMP_NAME[] = "temporary file";

// What the automatic mode keeps in memory before it moves to a file.
const size_t SPILL_SIZE = 4 << 20;

// The --strict message for fault in input name.
void ReportFault(const char *name, const UnicodeFault &fault)
{
    if (fault.noForm)
        WriteMessage("mojika-convert: %s: byte %" PRIu64 ": U+%04" PRIX32 ", %s\n", name, fault.offset, fault.value,
                     fault.what);
    else
        WriteMessage("mojika-convert: %s: byte %" PRIu64 " (0x%02" PRIX32 "): %s\n", name, fault.offset, fault.value,
                     fault.what);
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
    int64_t size = FileSize(in);
    if (size < 0 || Position(in) >= size)
        return false;
    return SameFile(in, out);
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
bool ConvertAuto(const CliOptions &options, int in, const char *name, uint8_t *buffer, WriteBehind *output,
                 Failure &failure)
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

bool ConvertInput(const CliOptions &options, int in, const char *name, uint8_t *buffer, WriteBehind *output,
                  Failure &failure)
{
    if (options.mode == CLI_AUTO || (options.mode == CLI_ENCODINGS && options.from == FROM_GUESS))
        return ConvertAuto(options, in, name, buffer, output, failure);
    Conversion c;
    ConvertResult started =
        options.mode == CLI_ENCODINGS
            ? StartEncodingConversion(c, *options.from, options.to, options, DEFAULT_CHUNK_SIZE, WriteToOutput, output)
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
bool GuessInput(int in, const char *name, uint8_t *buffer, WriteBehind *output, Failure &failure)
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

}  // namespace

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
            ReportError(name, IsDirectory(file) ? EISDIR : error);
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
    WriteBehind output;
    uint8_t *buffer = NewIoBlock(DEFAULT_CHUNK_SIZE);
    Failure failure = {"out of memory", 0, false, UnicodeFault()};
    bool ok = false;
    if (buffer != nullptr && StartWriteBehind(output, out)) {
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
        int error = StopWriteBehind(output);
        if (error != 0 && (ok || failure.name == STDOUT_NAME)) {
            failure = {STDOUT_NAME, error, false, UnicodeFault()};
            ok = false;
        }
    }
    FreeIoBlock(buffer);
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
        ReportError(failure.name, failure.error);
    return outputFailed ? INPUT_OUTPUT_FAILED : INPUT_FAILED;
}
