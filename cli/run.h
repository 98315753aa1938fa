// What main runs once the command line is read (run.cpp).
#pragma once

struct CliOptions;

// Writes UsageText to standard output; returns the exit status, 0, or 1 when
// it could not be written.
int PrintUsage();

// Writes text to standard output, as PrintUsage does.
int PrintText(const char *text);

// Runs a parsed command: reads each FILE or standard input, converts it and
// writes the result to standard output (or -o's file, or each FILE itself),
// both in binary mode. Reports any failure on standard error and returns
// the exit status, 0 or 1.
int RunConversion(const CliOptions &options);
