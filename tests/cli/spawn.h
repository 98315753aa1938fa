// Starting mojika-convert as a separate process, the way a shell would, so
// that the tests see its exit status and its two output streams.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/types.h>
#endif

// Every converter that a test starts is watched from a thread of its own,
// and ended when it runs for longer than this: a converter that hangs fails
// its test, in minutes and naming itself, instead of holding the whole run
// until ctest's time-out. Generous enough for the gigabyte run under Wine
// on two busy cores.
const int CONVERTER_SECONDS = 600;

struct ConverterWatch {
    std::thread thread;
    std::mutex lock;
    std::condition_variable exited;
    bool done = false;   // the converter has exited (AwaitConverter saw it)
    bool ended = false;  // the watch had to end it
};

// WatchConverter starts the watch over a converter just started;
// AwaitConverter then waits for the converter to exit once its streams are
// done, ends the watch, and returns the exit status (-1 when it did not
// exit normally), failing the current test when the watch had to end it.
#ifdef _WIN32
void WatchConverter(ConverterWatch &watch, HANDLE process);
int AwaitConverter(ConverterWatch &watch, HANDLE process);
#else
void WatchConverter(ConverterWatch &watch, pid_t pid);
int AwaitConverter(ConverterWatch &watch, pid_t pid);
#endif

struct ProgramRun {
    int status;       // the exit status, or -1 when the program did not exit normally
    std::string out;  // everything it wrote to standard output
    std::string err;  // and to standard error
};

// The converter under test, from the test program's command line.
extern std::string converterPath;

// Runs the converter with args and input on its standard input (a pipe).
// Its standard output goes to a pipe, or to the file outputPath when that
// is given. Fails the current test when the program cannot be started.
ProgramRun RunConverter(const std::vector<std::string> &args, const std::string &input,
                        const char *outputPath = nullptr);

// Makes the test program's path of the converter one that the platform can
// start (a Wine build gets a Unix path from the build).
std::string ConverterPathFromArgument(const char *argument);

// The start of the process alone, for runners that need streams of their
// own (fed and checked as they flow, closed, or broken) rather than the
// pipes of RunConverter. The caller owns the ends it passes and closes them
// once the child has started, or failed to.
#ifdef _WIN32
// When set, StartConverter takes the arguments for UTF-8 and starts the
// converter with them in UTF-16 (CreateProcessW), so that a test can give
// it a name that the ANSI code page cannot spell.
extern bool argumentsInUtf8;

// An inheritable pipe end for the child, the other end kept back; both ends
// are the caller's to close.
bool MakePipe(HANDLE &read, HANDLE &write, bool childReads);

// Starts the converter with args and the three inheritable handles as its
// standard streams; a null output means none at all. On success process
// holds the child's handles, which the caller closes. commandLine is the
// line given to CreateProcess, for messages; startError the error when it
// could not start.
bool StartConverter(const std::vector<std::string> &args, HANDLE input, HANDLE output, HANDLE error,
                    PROCESS_INFORMATION &process, std::string &commandLine, DWORD &startError);
#else
// Writes data to fd, up to the first failed write, and closes fd.
void WriteAll(int fd, const std::string &data);

// Starts the converter with args, input and error as its standard input and
// error, and output as its standard output, which is closed in the child
// when output is negative. Returns 0 with the child in pid, or the error
// number from posix_spawn.
int StartConverter(const std::vector<std::string> &args, int input, int output, int error, pid_t &pid);
#endif
