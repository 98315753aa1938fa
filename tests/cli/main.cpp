// The tests of mojika-convert take the converter's path as their argument:
//   cli_tests PATH-OF-mojika-convert [GoogleTest options]
#include <gtest/gtest.h>

#include <cstdio>

#include "spawn.h"

std::string converterPath;

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: cli_tests PATH-OF-mojika-convert\n");
        return 2;
    }
    converterPath = ConverterPathFromArgument(argv[1]);
    return RUN_ALL_TESTS();
}
