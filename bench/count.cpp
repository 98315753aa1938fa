// The benchmarks' helper for whole-process measurements (scripts/bench-cli):
//
//   mojika-count write CORPUS MIB         the corpus, MIB mebibytes of it, on
//                                         standard output
//   mojika-count convert CONVERTER CORPUS [PATH]
//                                         converts a 4 MiB corpus once, on no
//                                         better path than PATH (plain, avx2
//                                         or avx512: convert/paths.h; the
//                                         best the processor has if left out)
//   mojika-count baseline CONVERTER CORPUS only builds the corpus
//   mojika-count drain                    reads standard input to its end
//                                         and drops it
//
// Under valgrind --tool=callgrind, convert less baseline is what the
// conversion costs in instructions; each prints the corpus's size, so the
// script can divide. CONVERTER is SjisToEuc, SjisToJis, JisEucToSjis or
// LacksJisKanjiIn; CORPUS one of corpus.h's: japanese-sjis, japanese-jis,
// japanese-euc, japanese-utf8, ascii, alternating.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "convert.h"
#include "corpus.h"
#include "paths.h"

namespace {

bool MakeCorpus(const char *name, size_t size, std::string &text)
{
    if (std::strcmp(name, "japanese-sjis") == 0)
        text = JapaneseSjisCorpus(size);
    else if (std::strcmp(name, "japanese-jis") == 0)
        text = JapaneseJisCorpus(size);
    else if (std::strcmp(name, "japanese-euc") == 0)
        text = JapaneseEucCorpus(size);
    else if (std::strcmp(name, "japanese-utf8") == 0)
        text = JapaneseUtf8Corpus(size);
    else if (std::strcmp(name, "ascii") == 0)
        text = AsciiCorpus(size);
    else if (std::strcmp(name, "alternating") == 0)
        text = AlternatingCorpus(size);
    else
        return false;
    return true;
}

// With the tray's default escapes, ESC $ B and ESC ( B.
uint8_t *SjisToJisB(const uint8_t *text) { return SjisToJis(text, 'B', 'B'); }

int Usage()
{
    std::fputs("usage: mojika-count write CORPUS MIB\n"
               "       mojika-count convert|baseline CONVERTER CORPUS [plain|avx2|avx512]\n"
               "       mojika-count drain\n",
               stderr);
    return 2;
}

// The reader at the end of every timed command's pipe. It must keep up
// with the fastest writer, cat, or the timings measure the reader instead:
// a reader in Python does not, at 64 KiB a wakeup. The reads go into one
// buffer, touched once, and are as large as the pipe will give. It starts
// on a page boundary, as cat's does: the kernel's copy out of the pipe is
// several times slower into a buffer 16 bytes past one (cli/io_blocks.h).
int Drain()
{
    alignas(4096) static uint8_t buffer[1 << 20];
    for (;;) {
        ssize_t got = read(0, buffer, sizeof buffer);
        if (got == 0)
            return 0;
        if (got < 0 && errno != EINTR) {
            std::perror("mojika-count: standard input");
            return 1;
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 2 && std::strcmp(argv[1], "drain") == 0)
        return Drain();
    if (argc != 4 && !(argc == 5 && std::strcmp(argv[1], "write") != 0))
        return Usage();

    std::string text;
    if (std::strcmp(argv[1], "write") == 0) {
        size_t mib = std::strtoul(argv[3], nullptr, 10);
        if (mib == 0 || !MakeCorpus(argv[2], mib << 20, text))
            return Usage();
        return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
    }
    bool convert = std::strcmp(argv[1], "convert") == 0;
    if (!convert && std::strcmp(argv[1], "baseline") != 0)
        return Usage();
    const char *converter = argv[2];
    if (!MakeCorpus(argv[3], 4 << 20, text))
        return Usage();
    // The corpus is made on the best path in both runs (JIS and EUC-JP
    // corpora are converted from Shift_JIS), so that only the conversion
    // counted differs.
    if (argc == 5 && !LimitPathByName(argv[4]))
        return Usage();
    const uint8_t *in = reinterpret_cast<const uint8_t *>(text.c_str());
    size_t out = 0;
    if (std::strcmp(converter, "LacksJisKanjiIn") == 0) {
        if (convert)
            out = static_cast<size_t>(LacksJisKanjiIn(in));
    } else {
        uint8_t *(*f)(const uint8_t *) = std::strcmp(converter, "SjisToEuc") == 0      ? SjisToEuc
                                         : std::strcmp(converter, "SjisToJis") == 0    ? SjisToJisB
                                         : std::strcmp(converter, "JisEucToSjis") == 0 ? JisEucToSjis
                                                                                       : nullptr;
        if (f == nullptr)
            return Usage();
        if (convert) {
            uint8_t *result = f(in);
            if (result == nullptr)
                return 1;
            out = result[0];  // no strlen: the count is the converter's alone
            std::free(result);
        }
    }
    std::printf("%zu %zu\n", text.size(), out);
    return 0;
}
