// mojika-convert: the conversion engine as a command-line filter.
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "run.h"
#include "system_names.h"
#include "version.h"

int main(int argc, char **argv)
{
#ifdef _WIN32
    // The C library's argv is in the ANSI code page, which cannot spell
    // every name: the arguments come from the UTF-16 command line instead.
    std::vector<std::string> args;
    std::vector<char *> words;
    if (Utf8CommandLine(args)) {
        for (std::string &arg : args)
            words.push_back(&arg[0]);
        words.push_back(nullptr);
        argc = static_cast<int>(args.size());
        argv = words.data();
    }
#endif
    CliOptions options;
    char message[256];
    switch (ParseArguments(argc, argv, options, message, sizeof message)) {
    case PARSE_HELP: return PrintUsage();
    case PARSE_VERSION: return PrintText("mojika-convert (MOJIKA) " MOJIKA_VERSION "\n");
    case PARSE_LIST: return PrintText(EncodingList());
    case PARSE_ERROR: WriteMessage("mojika-convert: %s\n", message); return 2;
    case PARSE_RUN: break;
    }
    return RunConversion(options);
}
