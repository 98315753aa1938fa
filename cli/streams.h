// One input through one conversion to an output descriptor (streams.cpp):
// read as it is converted, or for the automatic mode and a guess kept
// until the choice is made.
#pragma once

#include "options.h"

// The names of the standard streams in messages; a failure names the
// output by this very pointer.
extern const char STDIN_NAME[];
extern const char STDOUT_NAME[];

// How one input went: converted, not (its fault reported, the next one may
// still be converted), or the output failed, which ends the run.
enum InputResult { INPUT_DONE, INPUT_FAILED, INPUT_OUTPUT_FAILED };

// Converts (or guesses) the input file, standard input when it is null, into
// the descriptor out, named outName in messages. label puts "FILE: " before
// a guess, when several are printed.
InputResult ConvertOneInput(const CliOptions &options, const char *file, int out, const char *outName, bool label);
