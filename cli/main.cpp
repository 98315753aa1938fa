// mojika-convert: the conversion engine as a command-line filter.
#include <cstdio>

#include "cli.h"
#include "version.h"

int main(int argc, char **argv)
{
    CliOptions options;
    char message[256];
    switch (ParseArguments(argc, argv, options, message, sizeof message)) {
    case PARSE_HELP: return PrintUsage();
    case PARSE_VERSION: return PrintText("mojika-convert (MOJIKA) " MOJIKA_VERSION "\n");
    case PARSE_LIST: return PrintText(EncodingList());
    case PARSE_ERROR: std::fprintf(stderr, "mojika-convert: %s\n", message); return 2;
    case PARSE_RUN: break;
    }
    return RunConversion(options);
}
