// RunConverter with posix_spawn and three pipes. The input is written and
// standard error read on threads of their own, so that a program that writes
// a lot before it has read everything cannot block the test.
#include "spawn.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace {

void ReadAll(int fd, std::string &into)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        into.append(buffer, static_cast<size_t>(got));
    }
    close(fd);
}

}  // namespace

// Stopping at the first failure: a program that exits without reading all
// of its input (a usage error) closes the pipe, which is not a fault here.
void WriteAll(int fd, const std::string &data)
{
    size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    close(fd);
}

int StartConverter(const std::vector<std::string> &args, int input, int output, int error, pid_t &pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input, 0);
    if (output < 0)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, output, 1);
    posix_spawn_file_actions_adddup2(&actions, error, 2);

    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(converterPath.c_str()));
    for (const std::string &arg : args)
        argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);

    int spawned = posix_spawn(&pid, converterPath.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

void WatchConverter(ConverterWatch &watch, pid_t pid)
{
    watch.thread = std::thread([&watch, pid] {
        std::unique_lock<std::mutex> held(watch.lock);
        if (watch.exited.wait_for(held, std::chrono::seconds(CONVERTER_SECONDS), [&watch] { return watch.done; }))
            return;
        // Not yet reaped (AwaitConverter reaps it only after done is set),
        // so the pid is still the converter's.
        kill(pid, SIGKILL);
        watch.ended = true;
    });
}

int AwaitConverter(ConverterWatch &watch, pid_t pid)
{
    // Waited for without reaping, so that the watch can never end another
    // process that has been given the same pid.
    siginfo_t info;
    while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> held(watch.lock);
        watch.done = true;
    }
    watch.exited.notify_one();
    watch.thread.join();
    int status;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (watch.ended)
        ADD_FAILURE() << converterPath << " ran for more than " << CONVERTER_SECONDS << " s and was ended";
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ConverterPathFromArgument(const char *argument) { return argument; }

ProgramRun RunConverter(const std::vector<std::string> &args, const std::string &input, const char *outputPath)
{
    ProgramRun run = {-1, "", ""};
    // A closed input pipe must show as a failed write, not end the tests.
    std::signal(SIGPIPE, SIG_IGN);

    int in[2], out[2], err[2];
    // Close-on-exec everywhere, so that the child holds only the ends that
    // dup2 gives it and sees the end of its input when the writer closes.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "pipe2: " << std::strerror(errno);
        return run;
    }
    int outFile = -1;
    if (outputPath != nullptr) {
        outFile = open(outputPath, O_WRONLY | O_CLOEXEC);
        if (outFile < 0) {
            ADD_FAILURE() << outputPath << ": " << std::strerror(errno);
            return run;
        }
    }

    pid_t pid;
    int spawned = StartConverter(args, in[0], outFile >= 0 ? outFile : out[1], err[1], pid);
    close(in[0]);
    close(out[1]);
    close(err[1]);
    if (outFile >= 0)
        close(outFile);
    if (spawned != 0) {
        ADD_FAILURE() << "posix_spawn " << converterPath << ": " << std::strerror(spawned);
        close(in[1]);
        close(out[0]);
        close(err[0]);
        return run;
    }

    ConverterWatch watch;
    WatchConverter(watch, pid);
    std::thread writer(WriteAll, in[1], std::cref(input));
    std::thread errorReader(ReadAll, err[0], std::ref(run.err));
    ReadAll(out[0], run.out);
    writer.join();
    errorReader.join();
    run.status = AwaitConverter(watch, pid);
    return run;
}
