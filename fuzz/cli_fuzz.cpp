// mojika-convert's argument parser and byte-string conversion on arbitrary
// input. The fuzz input is laid out as
//
//   control byte, argument count byte, that many NUL-terminated arguments,
//   then the bytes to convert (NUL bytes and all).
//
// The control byte picks the chunk size (1-64 bytes, or the default when bit
// 6 is set) and, with bit 7, a sink that fails on one of its calls; the high
// bits of the count byte pick the mode when the arguments do not parse.
//
// ParseArguments must give one of its three answers, leave argv alone, end
// an error message within its buffer on one line (unless it quotes an
// argument that holds a line break), and, when it runs,
// give options that the arguments name. ConvertBytes must leave its bytes as
// it found them and, however small the chunks, hand the sink exactly what
// the engine makes of each NUL-separated piece in one piece, the NUL bytes
// between them copied; after a failing call it must stop. Converting into
// room that the sink lends (each time a block of exactly the size asked
// for) must give the same bytes.
#include <cstdlib>
#include <cstring>
#include <string>

#include "conversion.h"
#include "convert.h"
#include "fuzz_support.h"

using namespace fuzz_support;

namespace {

const int MAX_ARGUMENTS = 8;

[[noreturn]] void FailCli(const char *what, int argc, char *const *argv, const uint8_t *bytes, size_t length)
{
    std::fprintf(stderr, "\nPROPERTY VIOLATED: %s\n  arguments:", what);
    for (int i = 1; i < argc; ++i)
        std::fprintf(stderr, " '%s'", argv[i]);
    std::fprintf(stderr, "\n");
    Fail(what, bytes, length);
}

bool IsMode(CliMode mode)
{
    return mode == CLI_SJIS_TO_JIS || mode == CLI_SJIS_TO_EUC || mode == CLI_JISEUC_TO_SJIS || mode == CLI_AUTO;
}

const char *ModeName(CliMode mode)
{
    switch (mode) {
    case CLI_SJIS_TO_JIS: return "sjis-to-jis";
    case CLI_SJIS_TO_EUC: return "sjis-to-euc";
    case CLI_JISEUC_TO_SJIS: return "jiseuc-to-sjis";
    case CLI_AUTO: return "auto";
    default: return "";
    }
    return "";
}

// Whether some argument sets option name to value, as --name=value or as
// --name followed by value.
bool NamesOption(int argc, char *const *argv, const char *name, uint8_t value)
{
    const char joined[] = {'=', static_cast<char>(value), 0};
    const char alone[] = {static_cast<char>(value), 0};
    const size_t n = std::strlen(name);
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], name, n) != 0)
            continue;
        if (std::strcmp(argv[i] + n, joined) == 0)
            return true;
        if (argv[i][n] == 0 && i + 1 < argc && std::strcmp(argv[i + 1], alone) == 0)
            return true;
    }
    return false;
}

void CheckParse(int argc, char *const *argv, size_t messageSize, CliOptions &options, ParseResult &result,
                const uint8_t *bytes, size_t length)
{
    // Copies of the arguments, to see that the parser wrote into none.
    std::string before[MAX_ARGUMENTS + 1];
    for (int i = 0; i < argc; ++i)
        before[i] = argv[i];

    // A heap block of exactly messageSize bytes, so that a message written
    // past it is an ASan report.
    char *message = static_cast<char *>(std::malloc(messageSize));
    if (message == nullptr)
        std::abort();
    result = ParseArguments(argc, argv, options, message, messageSize);

    for (int i = 0; i < argc; ++i) {
        if (before[i] != argv[i])
            FailCli("ParseArguments changed an argument", argc, argv, bytes, length);
    }
    if (result == PARSE_ERROR) {
        const void *end = std::memchr(message, 0, messageSize);
        if (end == nullptr)
            FailCli("the error message is not terminated within its buffer", argc, argv, bytes, length);
        if (messageSize > 1 && message[0] == 0)
            FailCli("an error came with an empty message", argc, argv, bytes, length);
        // The message quotes the argument it rejects as it was given, so a
        // line break can only come from there.
        bool argumentHasBreak = false;
        for (int i = 1; i < argc; ++i)
            argumentHasBreak = argumentHasBreak || std::strpbrk(argv[i], "\r\n") != nullptr;
        if (!argumentHasBreak && std::strpbrk(message, "\r\n") != nullptr)
            FailCli("the error message holds a line break", argc, argv, bytes, length);
    } else if (result == PARSE_RUN && (options.mode == CLI_ENCODINGS || options.mode == CLI_GUESS)) {
        // nkf's options (-s, -g, -Lu: one dash and a letter) stand for --to
        // or --guess, or bring nkf's --to=utf-8.
        bool named = false;
        for (int i = 1; i < argc; ++i)
            named = named || std::strcmp(argv[i], "--guess") == 0 || std::strncmp(argv[i], "--to", 4) == 0 ||
                    (argv[i][0] == '-' && argv[i][1] != '-' && argv[i][1] != 0);
        if (!named)
            FailCli("ParseArguments ran --to or --guess that no argument gives", argc, argv, bytes, length);
    } else if (result == PARSE_RUN) {
        if (!IsMode(options.mode))
            FailCli("ParseArguments gave no mode", argc, argv, bytes, length);
        if (options.kin != '@' && options.kin != 'B')
            FailCli("ParseArguments gave a kin other than @ or B", argc, argv, bytes, length);
        if (options.kout != 'B' && options.kout != 'H' && options.kout != 'J')
            FailCli("ParseArguments gave a kout other than B, H or J", argc, argv, bytes, length);
        bool modeNamed = false;
        for (int i = 1; i < argc; ++i)
            modeNamed = modeNamed || std::strcmp(argv[i], ModeName(options.mode)) == 0;
        if (!modeNamed)
            FailCli("ParseArguments ran a mode that no argument names", argc, argv, bytes, length);
        if (options.kin != 'B' && !NamesOption(argc, argv, "--kin", options.kin))
            FailCli("ParseArguments took a kin that no argument gives", argc, argv, bytes, length);
        if (options.kout != 'B' && !NamesOption(argc, argv, "--kout", options.kout))
            FailCli("ParseArguments took a kout that no argument gives", argc, argv, bytes, length);
        if (options.file != nullptr) {
            bool isArgument = false;
            for (int i = 1; i < argc; ++i)
                isArgument = isArgument || options.file == argv[i];
            if (!isArgument)
                FailCli("the FILE does not point at an argument", argc, argv, bytes, length);
            if (std::strcmp(options.file, "-") == 0)
                FailCli("'-' was taken for a file name", argc, argv, bytes, length);
        }
    } else if (result != PARSE_HELP && result != PARSE_VERSION && result != PARSE_LIST) {
        FailCli("ParseArguments gave no answer of its five", argc, argv, bytes, length);
    }
    std::free(message);
}

// What mojika-convert should write: each NUL-separated piece through the
// engine in one piece, the NUL bytes copied. The automatic mode goes to
// JisEucToSjis for all of it when any piece holds a kanji-in escape.
std::string Expected(CliMode mode, uint8_t kin, uint8_t kout, const uint8_t *bytes, size_t length)
{
    if (mode == CLI_AUTO) {
        mode = CLI_SJIS_TO_JIS;
        for (size_t start = 0; start <= length;) {
            const uint8_t *piece = bytes + start;
            if (LacksJisKanjiIn(piece) == 0)
                mode = CLI_JISEUC_TO_SJIS;
            start += std::strlen(reinterpret_cast<const char *>(piece)) + 1;
        }
    }
    auto convert = [mode, kin, kout](const uint8_t *piece) {
        return mode == CLI_SJIS_TO_JIS   ? SjisToJis(piece, kin, kout)
               : mode == CLI_SJIS_TO_EUC ? SjisToEuc(piece)
                                         : JisEucToSjis(piece);
    };
    std::string expected;
    size_t start = 0;
    for (;;) {
        const uint8_t *piece = bytes + start;
        const size_t pieceLength = std::strlen(reinterpret_cast<const char *>(piece));
        uint8_t *out = convert(piece);
        if (out == nullptr)
            std::abort();
        expected.append(reinterpret_cast<char *>(out));
        std::free(out);
        start += pieceLength;
        if (start == length)
            return expected;
        expected.push_back(0);
        ++start;
    }
}

void CheckConvert(CliMode mode, uint8_t kin, uint8_t kout, size_t chunkSize, int failAt, int argc, char *const *argv,
                  const uint8_t *data, size_t length)
{
    // ConvertBytes wants its bytes in a block of length + 1, the last 0;
    // exactly that, so that ASan sees a step past it.
    uint8_t *bytes = static_cast<uint8_t *>(std::malloc(length + 1));
    if (bytes == nullptr)
        std::abort();
    if (length != 0)
        std::memcpy(bytes, data, length);
    bytes[length] = 0;

    Collector c = {std::string(), 0, failAt, false, false, {nullptr, 0}, false};
    const ConvertResult result = ConvertBytes(mode, kin, kout, bytes, length, chunkSize, Collect, &c);

    if (std::memcmp(bytes, data, length) != 0 || bytes[length] != 0)
        FailCli("ConvertBytes did not leave its bytes as it found them", argc, argv, data, length);
    if (c.calledAfterFailure)
        FailCli("ConvertBytes went on writing after the sink failed", argc, argv, data, length);
    if (c.failed) {
        if (result != CONVERT_SINK_FAILED)
            FailCli("ConvertBytes did not report the failed sink", argc, argv, data, length);
    } else {
        if (result != CONVERT_DONE)
            FailCli("ConvertBytes failed with a working sink", argc, argv, data, length);
        if (c.output != Expected(mode, kin, kout, bytes, length))
            FailCli("ConvertBytes wrote other bytes than the engine makes of the pieces whole", argc, argv, data,
                    length);
        Collector lent = {std::string(), 0, 0, false, false, {nullptr, 0}, false};
        if (ConvertBytes(mode, kin, kout, bytes, length, chunkSize, Collect, &lent, Lend) != CONVERT_DONE ||
            lent.output != c.output)
            FailCli("ConvertBytes wrote other bytes into room the sink lent", argc, argv, data, length);
        if (lent.outsideRoom)
            FailCli("ConvertBytes handed on more bytes than the room it was lent", argc, argv, data, length);
        std::free(lent.room.block);
    }
    std::free(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t control = data[0];
    const uint8_t count = data[1];
    size_t at = 2;

    // argv as main gets it: the program's name, the arguments, a null
    // pointer; each argument a heap block of its exact size.
    char *argv[MAX_ARGUMENTS + 2];
    int argc = 0;
    argv[argc++] = const_cast<char *>("mojika-convert");
    const int wanted = count % MAX_ARGUMENTS;
    while (argc <= wanted && at < size) {
        const void *nul = std::memchr(data + at, 0, size - at);
        const size_t n =
            nul != nullptr ? static_cast<size_t>(static_cast<const uint8_t *>(nul) - (data + at)) : size - at;
        char *arg = static_cast<char *>(std::malloc(n + 1));
        if (arg == nullptr)
            std::abort();
        std::memcpy(arg, data + at, n);
        arg[n] = 0;
        argv[argc++] = arg;
        at += nul != nullptr ? n + 1 : n;
    }
    argv[argc] = nullptr;

    const uint8_t *bytes = data + at;
    const size_t length = size - at;

    CliOptions options;
    ParseResult result;
    // From a one-byte buffer, which only the terminator fits, up to the
    // 256 bytes mojika-convert gives it.
    const size_t messageSize = 1 + (count >> 3) * 8u;
    CheckParse(argc, argv, messageSize, options, result, bytes, length);

    CliMode mode = static_cast<CliMode>((count >> 3) & 3);
    uint8_t kin = 'B';
    uint8_t kout = 'B';
    // --from/--to and --guess have a target of their own (unicode_fuzz.cpp);
    // their bytes go through the mode that the count byte picks.
    if (result == PARSE_RUN && IsMode(options.mode)) {
        mode = options.mode;
        kin = options.kin;
        kout = options.kout;
    }
    const size_t chunkSize = (control & 0x40) != 0 ? DEFAULT_CHUNK_SIZE : 1u + (control & 0x3F);
    const int failAt = (control & 0x80) != 0 ? 1 + (count >> 5) : 0;
    CheckConvert(mode, kin, kout, chunkSize, failAt, argc, argv, bytes, length);

    for (int i = 1; i < argc; ++i)
        std::free(argv[i]);
    return 0;
}
