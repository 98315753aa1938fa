// Throughput of each converter on realistic corpora, beside glibc's iconv(3)
// doing the same conversion on the same buffer, and beside two floors: a
// plain memcpy, and calloc of the converter's capacity plus a copy (what any
// converter that returns a fresh zero-filled buffer must at least pay).
//
//   build/native/bench/mojika-bench [--benchmark_repetitions=5 ...]
//
// After Google Benchmark's own table it prints MB/s and the ratios to iconv
// and to the calloc floor, from the medians when repetitions are asked for.
#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "convert.h"
#include "corpus.h"
#include "settings.h"

namespace {

const size_t corpusSize = 4 << 20;

struct Corpus {
    const char *name;
    std::string text;
};

std::vector<Corpus> &Corpora()
{
    static std::vector<Corpus> corpora = {
        {"japanese-sjis", JapaneseSjisCorpus(corpusSize)},
        {"japanese-jis", JapaneseJisCorpus(corpusSize)},
        {"japanese-euc", JapaneseEucCorpus(corpusSize)},
        {"ascii", AsciiCorpus(corpusSize)},
        {"alternating", AlternatingCorpus(corpusSize)},
    };
    return corpora;
}

const std::string &CorpusText(const char *name)
{
    for (const Corpus &c : Corpora())
        if (std::strcmp(c.name, name) == 0)
            return c.text;
    std::abort();
}

void SetBytes(benchmark::State &state, const std::string &text)
{
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

const uint8_t *Bytes(const std::string &s)
{
    return reinterpret_cast<const uint8_t *>(s.c_str());
}

void RunConverter(benchmark::State &state, uint8_t *(*convert)(const uint8_t *), const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    for (auto _ : state) {
        uint8_t *out = convert(Bytes(text));
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    SetBytes(state, text);
}

void RunDetector(benchmark::State &state, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    for (auto _ : state)
        benchmark::DoNotOptimize(LacksJisKanjiIn(Bytes(text)));
    SetBytes(state, text);
}

// iconv into a buffer as large as ours; a byte it can't convert (half-width
// katakana have no place in ISO-2022-JP) is skipped, as nkf or a mailer would
// have to decide something for it too.
void RunIconv(benchmark::State &state, const char *to, const char *from, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    std::vector<char> out(text.size() * 5 + 1024);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        state.SkipWithError("iconv_open failed");
        return;
    }
    for (auto _ : state) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char *in = const_cast<char *>(text.data());
        size_t inLeft = text.size();
        char *o = out.data();
        size_t outLeft = out.size();
        while (inLeft > 0) {
            if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            ++in;
            --inLeft;
        }
        iconv(cd, nullptr, nullptr, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    SetBytes(state, text);
}

void RunMemcpy(benchmark::State &state, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    std::vector<char> out(text.size());
    for (auto _ : state) {
        std::memcpy(out.data(), text.data(), text.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    SetBytes(state, text);
}

// factor and base: the converter's capacity rule, factor * L + base.
void RunCallocFloor(benchmark::State &state, const char *corpus, size_t factor)
{
    const std::string &text = CorpusText(corpus);
    for (auto _ : state) {
        char *out = static_cast<char *>(std::calloc(factor * text.size() + 1024, 1));
        std::memcpy(out, text.data(), text.size());
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    SetBytes(state, text);
}

struct Row {
    const char *converter;
    uint8_t *(*convert)(const uint8_t *);
    const char *corpus;
    const char *iconvTo;  // null: no iconv counterpart
    const char *iconvFrom;
    size_t factor;  // capacity factor, for the calloc floor
};

const Row rows[] = {
    {"SjisToEuc", SjisToEuc, "japanese-sjis", "EUC-JP", "SHIFT_JIS", 1},
    {"SjisToEuc", SjisToEuc, "ascii", "EUC-JP", "SHIFT_JIS", 1},
    {"SjisToEuc", SjisToEuc, "alternating", "EUC-JP", "SHIFT_JIS", 1},
    {"SjisToJis", SjisToJis, "japanese-sjis", "ISO-2022-JP", "SHIFT_JIS", 2},
    {"SjisToJis", SjisToJis, "ascii", "ISO-2022-JP", "SHIFT_JIS", 2},
    {"SjisToJis", SjisToJis, "alternating", "ISO-2022-JP", "SHIFT_JIS", 2},
    {"JisEucToSjis", JisEucToSjis, "japanese-jis", "SHIFT_JIS", "ISO-2022-JP", 1},
    {"JisEucToSjis", JisEucToSjis, "japanese-euc", "SHIFT_JIS", "EUC-JP", 1},
    {"JisEucToSjis", JisEucToSjis, "ascii", "SHIFT_JIS", "EUC-JP", 1},
};

std::string Name(const char *kind, const Row &row)
{
    return std::string(kind) + "/" + row.converter + "/" + row.corpus;
}

void RegisterAll()
{
    for (const Row &row : rows) {
        benchmark::RegisterBenchmark(Name("mojika", row).c_str(), RunConverter, row.convert, row.corpus);
        if (row.iconvTo != nullptr)
            benchmark::RegisterBenchmark(Name("iconv", row).c_str(), RunIconv, row.iconvTo, row.iconvFrom,
                                         row.corpus);
        benchmark::RegisterBenchmark(Name("calloc-floor", row).c_str(), RunCallocFloor, row.corpus, row.factor);
    }
    for (const Corpus &c : Corpora()) {
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), RunMemcpy, c.name);
        benchmark::RegisterBenchmark((std::string("mojika/LacksJisKanjiIn/") + c.name).c_str(), RunDetector,
                                     c.name);
    }
}

// Keeps bytes per second by name: the median where repetitions were run,
// otherwise the one result.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end())
                continue;
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            if (run.run_type == Run::RT_Iteration && rate.count(name) && run.repetitions > 1)
                continue;
            rate[name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    Settings.kin = 'B';
    Settings.kout = 'B';
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    std::printf("\n%-40s %10s %10s %12s\n", "converter/corpus", "MB/s", "x iconv", "of calloc");
    for (const Row &row : rows) {
        std::string key = std::string(row.converter) + "/" + row.corpus;
        auto ours = collector.rate.find(Name("mojika", row));
        if (ours == collector.rate.end())
            continue;
        double mine = ours->second;
        auto theirs = collector.rate.find(Name("iconv", row));
        auto floor = collector.rate.find(Name("calloc-floor", row));
        std::printf("%-40s %10.0f", key.c_str(), mine / 1e6);
        if (theirs != collector.rate.end() && theirs->second > 0)
            std::printf(" %10.1f", mine / theirs->second);
        else
            std::printf(" %10s", "-");
        if (floor != collector.rate.end() && floor->second > 0)
            std::printf(" %11.0f%%", 100.0 * mine / floor->second);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
