// Starting mojika-convert as a separate process, the way a shell would, so
// that the tests see its exit status and its two output streams.
#pragma once

#include <string>
#include <vector>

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
