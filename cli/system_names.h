// File names and messages between mojika-convert and the system
// (system_names.cpp). A name is as the command line gave it, UTF-8 on
// Windows (main makes it so); these take it to the system's calls.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

FILE *OpenInputFile(const char *path);
// Writes one message to standard error, formatted as printf formats: on a
// Windows console as UTF-16, elsewhere on Windows in the ANSI code page.
void WriteMessage(const char *format, ...);
// "mojika-convert: NAME: " and the system's reason for error.
void ReportError(const char *name, int error);
#ifdef _WIN32
// The UTF-16 command line as UTF-8 arguments, the program's name first.
bool Utf8CommandLine(std::vector<std::string> &args);
// Opened for writing, created when absent, not emptied (the caller does
// that once it knows the file is none of its inputs); _O_EXCL when
// exclusive. A descriptor or -1 with errno set.
int OpenOutputFile(const char *path, bool exclusive);
int StatPath(const char *path, struct _stat64 *st);
bool ReplaceFileByName(const char *from, const char *to);
int RemoveFileByName(const char *path);
#endif
