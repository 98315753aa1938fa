// Temporary files for the tests that start mojika-convert: names that no
// other test run uses, and files written with exactly the bytes given.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "spawn.h"

inline int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// <temp>/<prefix>-<process>-<name>: the process id keeps two runs of the
// tests at the same time, the native one and the one under Wine, apart.
inline std::string UniqueTempPath(const std::string &prefix, const std::string &name)
{
    return testing::TempDir() + prefix + "-" + std::to_string(ProcessId()) + "-" + name;
}

// Binary, so that the bytes on the disk are the bytes given on every platform.
inline void WriteBytes(const std::string &path, const std::string &bytes)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path << ": " << std::strerror(errno);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
}

// The converter with args turns in into out, read from standard input and
// from the file path (written with in first): status 0, and nothing on
// standard error.
inline void ExpectConverted(const std::vector<std::string> &args, const std::string &in, const std::string &out,
                            const std::string &path)
{
    ProgramRun run = RunConverter(args, in);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, out);
    EXPECT_EQ(run.err, "");
    WriteBytes(path, in);
    std::vector<std::string> withFile = args;
    withFile.push_back(path);
    run = RunConverter(withFile, "stdin");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, out);
}

// Messages and help are text, and end their lines as the platform does; only
// the converted bytes are binary.
#ifdef _WIN32
const std::string LINE_END = "\r\n";
#else
const std::string LINE_END = "\n";
#endif
