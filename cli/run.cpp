// The run of mojika-convert: every input in turn to the one output (standard
// output or -o's file), or --in-place each FILE into itself; and the texts
// that --help, --version and --list print.
#include "run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

#include "descriptors.h"
#include "options.h"
#include "paths.h"
#include "streams.h"
#include "system_names.h"

namespace {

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
            ReportError(path, ENOENT);
        return false;
    }
    std::vector<char> temp;
    int fd = MakeTempBeside(path, temp);
    if (fd < 0) {
        ReportError(path, errno);
        return false;
    }
    InputResult result = ConvertOneInput(options, path, fd, temp.data(), false);
    bool ok = result == INPUT_DONE;
#ifdef _WIN32
    if (_close(fd) != 0 && ok) {
        ReportError(temp.data(), errno);
        ok = false;
    }
    if (ok && !ReplaceFileByName(temp.data(), path)) {
        ReportError(path, EACCES);
        ok = false;
    }
#else
    // The owner and the permissions of the original, before the name is
    // taken over; an owner that cannot be given (not root) stays ours.
    if (ok && fchmod(fd, st.st_mode & 07777) != 0) {
        ReportError(temp.data(), errno);
        ok = false;
    }
    if (ok && fchown(fd, st.st_uid, st.st_gid) != 0 && fchown(fd, static_cast<uid_t>(-1), st.st_gid) != 0) {
        // Another user's file keeps its name and permissions; its owner
        // becomes the one running the conversion, as an editor's save does.
    }
    if (ok && fsync(fd) != 0) {
        ReportError(temp.data(), errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        ReportError(temp.data(), errno);
        ok = false;
    }
    if (ok && rename(temp.data(), path) != 0) {
        ReportError(path, errno);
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
        ReportError(STDOUT_NAME, errno);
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
        out = OpenOutput(options.output);
        if (out < 0) {
            ReportError(options.output, errno);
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
                ReportError(options.output, errno);
            CloseDescriptor(out);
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
        bool closed = CloseDescriptor(out) == 0;
        if (!closed && status == 0) {
            ReportError(options.output, errno);
            status = 1;
        }
        return status;
    }
    if (!CloseStdout() && status == 0) {
        ReportError(STDOUT_NAME, errno);
        return 1;
    }
    return status;
}
