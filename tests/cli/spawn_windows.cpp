// RunConverter with CreateProcess and three anonymous pipes, as a console
// program is run with its streams redirected. The input is written and
// standard error read on threads of their own, so that neither pipe can
// fill up and block the test.
#include "spawn.h"

#include <gtest/gtest.h>

#include <thread>
#include <windows.h>

namespace {

void ReadAll(HANDLE pipe, std::string &into)
{
    char buffer[65536];
    DWORD got;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got != 0)
        into.append(buffer, got);
    CloseHandle(pipe);
}

// Stops at the first failure: a program that exits without reading all of
// its input (a usage error) breaks the pipe, which is not a fault here.
void WriteAll(HANDLE pipe, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        size_t left = data.size() - done;
        DWORD chunk = static_cast<DWORD>(left < 65536 ? left : 65536);
        DWORD put;
        if (!WriteFile(pipe, data.data() + done, chunk, &put, nullptr) || put == 0)
            break;
        done += put;
    }
    CloseHandle(pipe);
}

// Quotes one argument for the command line that the C runtime splits again.
std::string Quote(const std::string &arg)
{
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos)
        return arg;
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count double only before a quote.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

}  // namespace

bool MakePipe(HANDLE &read, HANDLE &write, bool childReads)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0))
        return false;
    SetHandleInformation(childReads ? write : read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

bool argumentsInUtf8 = false;

namespace {

// The three standard handles, in either width's STARTUPINFO.
template <typename StartupInfo>
StartupInfo Startup(HANDLE input, HANDLE output, HANDLE error)
{
    StartupInfo startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    return startup;
}

}  // namespace

bool StartConverter(const std::vector<std::string> &args, HANDLE input, HANDLE output, HANDLE error,
                    PROCESS_INFORMATION &process, std::string &commandLine, DWORD &startError)
{
    commandLine = Quote(converterPath);
    for (const std::string &arg : args)
        commandLine += " " + Quote(arg);
    // Under Wine on a loaded machine CreateProcess now and then fails with
    // ERROR_INTERNAL_ERROR before the child exists (twice in full test runs
    // beside other builds): that says nothing of the converter, so it is
    // tried again, a bounded number of times.
    for (int attempt = 0;; ++attempt) {
        BOOL started;
        if (argumentsInUtf8) {
            int n = MultiByteToWideChar(CP_UTF8, 0, commandLine.c_str(), -1, nullptr, 0);
            std::wstring wide(static_cast<size_t>(n), L'\0');
            MultiByteToWideChar(CP_UTF8, 0, commandLine.c_str(), -1, &wide[0], n);
            STARTUPINFOW startup = Startup<STARTUPINFOW>(input, output, error);
            started =
                CreateProcessW(nullptr, &wide[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
        } else {
            STARTUPINFOA startup = Startup<STARTUPINFOA>(input, output, error);
            started = CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                     &process);
        }
        // Read before any other call can overwrite it.
        startError = started ? 0 : GetLastError();
        if (started || startError != ERROR_INTERNAL_ERROR || attempt == 4)
            return started != FALSE;
        Sleep(200);
    }
}

void WatchConverter(ConverterWatch &watch, HANDLE process)
{
    // The handle stays open until AwaitConverter has ended the watch.
    watch.thread = std::thread([&watch, process] {
        if (WaitForSingleObject(process, CONVERTER_SECONDS * 1000) == WAIT_TIMEOUT) {
            TerminateProcess(process, 1);
            watch.ended = true;
        }
    });
}

int AwaitConverter(ConverterWatch &watch, HANDLE process)
{
    WaitForSingleObject(process, INFINITE);
    watch.thread.join();
    if (watch.ended)
        ADD_FAILURE() << converterPath << " ran for more than " << CONVERTER_SECONDS << " s and was ended";
    DWORD code;
    return GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
}

std::string ConverterPathFromArgument(const char *argument)
{
    // The cross build hands over a Unix path; Wine shows the Unix root as
    // drive Z:.
    std::string path = argument;
    if (!path.empty() && path[0] == '/')
        path = "Z:" + path;
    for (char &c : path) {
        if (c == '/')
            c = '\\';
    }
    return path;
}

ProgramRun RunConverter(const std::vector<std::string> &args, const std::string &input, const char *outputPath)
{
    ProgramRun run = {-1, "", ""};
    HANDLE inRead, inWrite, outRead, outWrite, errRead, errWrite;
    if (!MakePipe(inRead, inWrite, true) || !MakePipe(outRead, outWrite, false) ||
        !MakePipe(errRead, errWrite, false)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return run;
    }
    if (outputPath != nullptr) {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        CloseHandle(outWrite);
        outWrite = CreateFileA(outputPath, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr);
        if (outWrite == INVALID_HANDLE_VALUE) {
            ADD_FAILURE() << outputPath << ": error " << GetLastError();
            return run;
        }
    }

    std::string commandLine;
    PROCESS_INFORMATION process;
    DWORD startError;
    bool started = StartConverter(args, inRead, outWrite, errWrite, process, commandLine, startError);
    CloseHandle(inRead);
    CloseHandle(outWrite);
    CloseHandle(errWrite);
    if (!started) {
        ADD_FAILURE() << "CreateProcess " << commandLine << ": error " << startError;
        CloseHandle(inWrite);
        CloseHandle(outRead);
        CloseHandle(errRead);
        return run;
    }
    CloseHandle(process.hThread);

    ConverterWatch watch;
    WatchConverter(watch, process.hProcess);
    std::thread writer(WriteAll, inWrite, std::cref(input));
    std::thread errorReader(ReadAll, errRead, std::ref(run.err));
    ReadAll(outRead, run.out);
    writer.join();
    errorReader.join();
    run.status = AwaitConverter(watch, process.hProcess);
    CloseHandle(process.hProcess);
    return run;
}
