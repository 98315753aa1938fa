// Throughput of each converter on realistic corpora, beside its peers doing
// the same conversion on the same buffer (glibc's iconv(3); ICU and
// encoding_rs where the build has them, bench/CMakeLists.txt), and beside
// two floors: a plain memcpy, and calloc of the converter's capacity plus a
// copy (what any converter that returns a fresh zero-filled buffer must at
// least pay).
//
//   scripts/bench            (builds this in Release and runs it)
//
// After Google Benchmark's own table it prints MB/s and the ratios to iconv
// and to the calloc floor, from the medians when repetitions are asked for;
// the "paired" share of the floor times the two in turns, a few
// milliseconds apart, which a drifting machine disturbs least. Last, the
// streams on each path beside every peer, with the ratio of the best path
// to the fastest peer.
//
// Fresh memory: in a loop, malloc would hand the same freed block back on
// every iteration, already faulted in, and calloc + copy would run at memcpy
// speed. A process that converts a text gets new pages from the system and
// pays for their faults, so main fixes malloc's thresholds: every block of
// 1 MiB or more is a new mapping and every free unmaps it, for the floor and
// the converters alike. The "stream" rows feed the same text in 64 KiB
// chunks into one reused output block, as mojika-convert does, and so show
// the conversion without the page faults.
#include <benchmark/benchmark.h>
#include <iconv.h>
#include <malloc.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "convert.h"
#include "corpus.h"
#include "paths.h"
#include "stream.h"
#include "unicode.h"

#if MOJIKA_BENCH_ICU
#include <unicode/ucnv.h>
#endif

#if MOJIKA_BENCH_ENCODING_RS
// The harness of bench/encoding_rs (its src/lib.rs says what it does).
extern "C" size_t mojika_bench_encoding_rs(uint32_t from, uint32_t to, const uint8_t *src, size_t length, uint8_t *dst,
                                           size_t capacity, uint8_t *scratch, size_t scratchCapacity);
#endif

namespace {

const size_t corpusSize = 4 << 20;

struct Corpus {
    const char *name;
    std::string text;
};

// The manual pages of manpages-ja as one UTF-8 text, from the file that
// scripts/bench names in MOJIKA_BENCH_MANPAGES; "" without one. They go to
// Shift_JIS first (what has no form there becomes '?'), so that every
// encoding holds the same text.
std::string ManualPagesSjis()
{
    const char *path = std::getenv("MOJIKA_BENCH_MANPAGES");
    std::FILE *f = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return "";
    std::string utf8;
    char piece[1 << 16];
    size_t n;
    while ((n = std::fread(piece, 1, sizeof piece, f)) > 0)
        utf8.append(piece, n);
    std::fclose(f);
    utf8.erase(std::remove(utf8.begin(), utf8.end(), '\0'), utf8.end());
    return Utf8AsSjis(utf8);
}

std::vector<Corpus> &Corpora()
{
    static std::vector<Corpus> corpora = [] {
        std::string kanji = KanjiSjisCorpus(corpusSize), manpages = ManualPagesSjis();
        std::vector<Corpus> c = {
            {"japanese-sjis", JapaneseSjisCorpus(corpusSize)},
            {"japanese-jis", JapaneseJisCorpus(corpusSize)},
            {"japanese-euc", JapaneseEucCorpus(corpusSize)},
            {"japanese-utf8", JapaneseUtf8Corpus(corpusSize)},
            {"kanji-sjis", kanji},
            {"kanji-jis", SjisAsJis(kanji)},
            {"kanji-euc", SjisAsEuc(kanji)},
            {"kanji-utf8", SjisAsUtf8(kanji)},
            {"ascii", AsciiCorpus(corpusSize)},
            {"alternating", AlternatingCorpus(corpusSize)},
        };
        if (!manpages.empty()) {
            c.push_back({"manpages-sjis", manpages});
            c.push_back({"manpages-jis", SjisAsJis(manpages)});
            c.push_back({"manpages-euc", SjisAsEuc(manpages)});
            c.push_back({"manpages-utf8", SjisAsUtf8(manpages)});
        }
        return c;
    }();
    return corpora;
}

bool HaveCorpus(const char *name)
{
    for (const Corpus &c : Corpora())
        if (std::strcmp(c.name, name) == 0)
            return true;
    return false;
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

const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.c_str()); }

// path: the best path the converter may take (convert/paths.h):
// PATH_AVX512, the best this processor has; PATH_AVX2; PATH_PLAIN, as on a
// processor without blocks.
void RunConverter(benchmark::State &state, uint8_t *(*convert)(const uint8_t *), const char *corpus, ConvertPath path)
{
    const std::string &text = CorpusText(corpus);
    LimitPath(path);
    for (auto _ : state) {
        uint8_t *out = convert(Bytes(text));
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    LimitPath(PATH_AVX512);
    SetBytes(state, text);
}

// A direction's stream functions, for the "stream" rows.
struct StreamCore {
    size_t (*room)(size_t length);
    size_t (*run)(const uint8_t *in, size_t length, uint8_t *out, size_t chunk);
};

template <typename State, size_t (*Chunk)(State &, const uint8_t *, size_t, uint8_t *),
          size_t (*End)(State &, uint8_t *)>
size_t RunChunks(const uint8_t *in, size_t length, uint8_t *out, size_t chunk)
{
    State s = State();
    size_t written = 0;
    for (size_t at = 0; at < length; at += chunk) {
        size_t n = length - at < chunk ? length - at : chunk;
        written += Chunk(s, in + at, n, out);
        benchmark::DoNotOptimize(out);
    }
    return written + End(s, out);
}

const StreamCore streamSjisToEuc = {SjisToEucRoom, RunChunks<SjisToEucState, SjisToEucChunk, SjisToEucEnd>};
const StreamCore streamSjisToJis = {SjisToJisRoom, RunChunks<SjisToJisState, SjisToJisChunk, SjisToJisEnd>};
const StreamCore streamJisEucToSjis = {JisEucToSjisRoom,
                                       RunChunks<JisEucToSjisState, JisEucToSjisChunk, JisEucToSjisEnd>};

// The streams to and from UTF-8 as converters of a whole text into a fresh
// block of their room, as the rows above measure theirs.
template <bool ToUtf8, TextEncoding E>
size_t RunUnicode(const uint8_t *in, size_t length, uint8_t *out, size_t chunk)
{
    UnicodeStream s;
    if (ToUtf8)
        StartToUtf8(s, E, false);
    else
        StartFromUtf8(s, E, false, 'B', 'B');
    size_t written = 0;
    for (size_t at = 0; at < length; at += chunk) {
        size_t n = length - at < chunk ? length - at : chunk;
        written += ToUtf8 ? ToUtf8Chunk(s, in + at, n, out) : FromUtf8Chunk(s, in + at, n, out);
        benchmark::DoNotOptimize(out);
    }
    return written + (ToUtf8 ? ToUtf8End(s, out) : FromUtf8End(s, out));
}

template <bool ToUtf8, TextEncoding E>
uint8_t *UnicodeWhole(const uint8_t *text)
{
    size_t length = std::strlen(reinterpret_cast<const char *>(text));
    uint8_t *out = static_cast<uint8_t *>(std::malloc(ToUtf8 ? ToUtf8Room(length) : FromUtf8Room(length)));
    if (out != nullptr)
        RunUnicode<ToUtf8, E>(text, length, out, length);
    return out;
}

const StreamCore streamSjisToUtf8 = {ToUtf8Room, RunUnicode<true, ENCODING_SHIFT_JIS>};
const StreamCore streamEucToUtf8 = {ToUtf8Room, RunUnicode<true, ENCODING_EUC_JP>};
const StreamCore streamJisToUtf8 = {ToUtf8Room, RunUnicode<true, ENCODING_ISO_2022_JP>};
const StreamCore streamUtf8ToSjis = {FromUtf8Room, RunUnicode<false, ENCODING_SHIFT_JIS>};
const StreamCore streamUtf8ToEuc = {FromUtf8Room, RunUnicode<false, ENCODING_EUC_JP>};
const StreamCore streamUtf8ToJis = {FromUtf8Room, RunUnicode<false, ENCODING_ISO_2022_JP>};

const size_t streamChunk = 64 * 1024;

void RunStream(benchmark::State &state, const StreamCore *core, const char *corpus, ConvertPath path)
{
    const std::string &text = CorpusText(corpus);
    std::vector<uint8_t> out(core->room(streamChunk));
    LimitPath(path);
    for (auto _ : state)
        benchmark::DoNotOptimize(core->run(Bytes(text), text.size(), out.data(), streamChunk));
    LimitPath(PATH_AVX512);
    SetBytes(state, text);
}

void RunDetector(benchmark::State &state, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    for (auto _ : state)
        benchmark::DoNotOptimize(LacksJisKanjiIn(Bytes(text)));
    SetBytes(state, text);
}

// iconv into a buffer as large as ours, skipping what it can't convert
// (half-width katakana have no place in ISO-2022-JP; a bad byte) as the
// iconv command's -c does: with //IGNORE, inside the conversion. Stopping
// at each such character and skipping a byte from outside costs glibc a
// new pass over its internal buffer every time (UTF-8 to CP932 ran at a
// tenth of the iconv command's speed so), which no caller would put up
// with. glibc still reports EILSEQ after it skipped one, having gone on
// past it, so the loop only steps over a byte itself when iconv stopped.
void RunIconv(benchmark::State &state, const char *to, const char *from, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    std::vector<char> out(text.size() * 5 + 1024);
    iconv_t cd = iconv_open((std::string(to) + "//IGNORE").c_str(), from);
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
            char *before = in;
            if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
                break;
            if (errno != EILSEQ && errno != EINVAL)
                break;
            if (in == before) {
                ++in;
                --inLeft;
            }
        }
        iconv(cd, nullptr, nullptr, &o, &outLeft);
        benchmark::DoNotOptimize(o);
    }
    iconv_close(cd);
    SetBytes(state, text);
}

#if MOJIKA_BENCH_ICU
// ICU's names for the encodings, as TextEncoding numbers them. Windows'
// code page 932 for Shift_JIS, as iconv's CP932 and the engine.
const char *const icuNames[] = {"windows-31j", "ISO_2022,locale=ja,version=0", "EUC-JP", "UTF-8"};

// ICU's ucnv_convertEx from one converter to the other through its UTF-16
// pivot, the whole text in one call into a buffer as large as ours, each
// character without a form or bad byte replaced (ICU's default).
void RunIcu(benchmark::State &state, TextEncoding from, TextEncoding to, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    std::vector<char> out(text.size() * 5 + 1024);
    std::vector<UChar> pivot(1 << 14);
    UErrorCode error = U_ZERO_ERROR;
    UConverter *source = ucnv_open(icuNames[from], &error);
    UConverter *target = ucnv_open(icuNames[to], &error);
    if (U_FAILURE(error)) {
        state.SkipWithError("ucnv_open failed");
        return;
    }
    for (auto _ : state) {
        char *o = out.data();
        const char *in = text.data();
        UChar *pivotSource = pivot.data(), *pivotTarget = pivot.data();
        error = U_ZERO_ERROR;
        ucnv_convertEx(target, source, &o, out.data() + out.size(), &in, text.data() + text.size(), pivot.data(),
                       &pivotSource, &pivotTarget, pivot.data() + pivot.size(), true, true, &error);
        if (U_FAILURE(error)) {
            state.SkipWithError(u_errorName(error));
            break;
        }
        benchmark::DoNotOptimize(o);
    }
    ucnv_close(source);
    ucnv_close(target);
    SetBytes(state, text);
}
#endif

#if MOJIKA_BENCH_ENCODING_RS
// encoding_rs through the harness, into a buffer as large as ours (and
// through UTF-8 in scratch between two Japanese encodings).
void RunEncodingRs(benchmark::State &state, TextEncoding from, TextEncoding to, const char *corpus)
{
    const std::string &text = CorpusText(corpus);
    std::vector<uint8_t> out(text.size() * 5 + 1024), scratch(text.size() * 3 + 1024);
    for (auto _ : state) {
        size_t n = mojika_bench_encoding_rs(from, to, Bytes(text), text.size(), out.data(), out.size(), scratch.data(),
                                            scratch.size());
        benchmark::DoNotOptimize(n);
    }
    SetBytes(state, text);
}
#endif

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

// The converter and its calloc floor in turns, each pair within a few
// milliseconds and in alternating order, so that a machine whose speed
// drifts (a shared virtual one) slows both alike: the share of the floor is
// the floor's time over the converter's, summed over the pairs.
void RunShareOfFloor(benchmark::State &state, uint8_t *(*convert)(const uint8_t *), const char *corpus, size_t factor)
{
    using Clock = std::chrono::steady_clock;
    const std::string &text = CorpusText(corpus);
    auto floor = [&]() {
        char *out = static_cast<char *>(std::calloc(factor * text.size() + 1024, 1));
        std::memcpy(out, text.data(), text.size());
        benchmark::DoNotOptimize(out);
        std::free(out);
    };
    auto mine = [&]() {
        uint8_t *out = convert(Bytes(text));
        benchmark::DoNotOptimize(out);
        std::free(out);
    };
    Clock::duration floorTime {}, mineTime {};
    bool floorFirst = true;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        if (floorFirst)
            floor();
        else
            mine();
        Clock::time_point t1 = Clock::now();
        if (floorFirst)
            mine();
        else
            floor();
        Clock::time_point t2 = Clock::now();
        floorTime += floorFirst ? t1 - t0 : t2 - t1;
        mineTime += floorFirst ? t2 - t1 : t1 - t0;
        floorFirst = !floorFirst;
    }
    state.counters["share"] =
        std::chrono::duration<double>(floorTime).count() / std::chrono::duration<double>(mineTime).count();
}

struct Measured {
    const char *converter;
    uint8_t *(*convert)(const uint8_t *);
    const StreamCore *stream;
    const char *corpus;
    const char *iconvTo;  // null: no iconv counterpart
    const char *iconvFrom;
    size_t factor;          // capacity factor, for the calloc floor
    TextEncoding from, to;  // for the other peers
};

// The tray's default escapes, ESC $ B and ESC ( B.
uint8_t *SjisToJisB(const uint8_t *text) { return SjisToJis(text, 'B', 'B'); }

const TextEncoding SJ = ENCODING_SHIFT_JIS, JI = ENCODING_ISO_2022_JP, EU = ENCODING_EUC_JP, U8 = ENCODING_UTF8;

// Every direction on its Japanese corpus, kanji alone, ASCII where a path
// could lose there, and the manual pages (rows whose corpus is missing are
// left out).
const Measured measured[] = {
    {"SjisToEuc", SjisToEuc, &streamSjisToEuc, "japanese-sjis", "EUC-JP", "SHIFT_JIS", 1, SJ, EU},
    {"SjisToEuc", SjisToEuc, &streamSjisToEuc, "kanji-sjis", "EUC-JP", "SHIFT_JIS", 1, SJ, EU},
    {"SjisToEuc", SjisToEuc, &streamSjisToEuc, "manpages-sjis", "EUC-JP", "SHIFT_JIS", 1, SJ, EU},
    {"SjisToEuc", SjisToEuc, &streamSjisToEuc, "ascii", "EUC-JP", "SHIFT_JIS", 1, SJ, EU},
    {"SjisToEuc", SjisToEuc, &streamSjisToEuc, "alternating", "EUC-JP", "SHIFT_JIS", 1, SJ, EU},
    {"SjisToJis", SjisToJisB, &streamSjisToJis, "japanese-sjis", "ISO-2022-JP", "SHIFT_JIS", 2, SJ, JI},
    {"SjisToJis", SjisToJisB, &streamSjisToJis, "kanji-sjis", "ISO-2022-JP", "SHIFT_JIS", 2, SJ, JI},
    {"SjisToJis", SjisToJisB, &streamSjisToJis, "manpages-sjis", "ISO-2022-JP", "SHIFT_JIS", 2, SJ, JI},
    {"SjisToJis", SjisToJisB, &streamSjisToJis, "ascii", "ISO-2022-JP", "SHIFT_JIS", 2, SJ, JI},
    {"SjisToJis", SjisToJisB, &streamSjisToJis, "alternating", "ISO-2022-JP", "SHIFT_JIS", 2, SJ, JI},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "japanese-jis", "SHIFT_JIS", "ISO-2022-JP", 1, JI, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "japanese-euc", "SHIFT_JIS", "EUC-JP", 1, EU, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "kanji-jis", "SHIFT_JIS", "ISO-2022-JP", 1, JI, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "kanji-euc", "SHIFT_JIS", "EUC-JP", 1, EU, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "manpages-jis", "SHIFT_JIS", "ISO-2022-JP", 1, JI, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "manpages-euc", "SHIFT_JIS", "EUC-JP", 1, EU, SJ},
    {"JisEucToSjis", JisEucToSjis, &streamJisEucToSjis, "ascii", "SHIFT_JIS", "EUC-JP", 1, EU, SJ},
    {"SjisToUtf8", UnicodeWhole<true, SJ>, &streamSjisToUtf8, "japanese-sjis", "UTF-8", "CP932", 3, SJ, U8},
    {"SjisToUtf8", UnicodeWhole<true, SJ>, &streamSjisToUtf8, "kanji-sjis", "UTF-8", "CP932", 3, SJ, U8},
    {"SjisToUtf8", UnicodeWhole<true, SJ>, &streamSjisToUtf8, "manpages-sjis", "UTF-8", "CP932", 3, SJ, U8},
    {"SjisToUtf8", UnicodeWhole<true, SJ>, &streamSjisToUtf8, "ascii", "UTF-8", "CP932", 3, SJ, U8},
    {"EucToUtf8", UnicodeWhole<true, EU>, &streamEucToUtf8, "japanese-euc", "UTF-8", "EUC-JP", 3, EU, U8},
    {"EucToUtf8", UnicodeWhole<true, EU>, &streamEucToUtf8, "kanji-euc", "UTF-8", "EUC-JP", 3, EU, U8},
    {"EucToUtf8", UnicodeWhole<true, EU>, &streamEucToUtf8, "manpages-euc", "UTF-8", "EUC-JP", 3, EU, U8},
    {"EucToUtf8", UnicodeWhole<true, EU>, &streamEucToUtf8, "ascii", "UTF-8", "EUC-JP", 3, EU, U8},
    {"JisToUtf8", UnicodeWhole<true, JI>, &streamJisToUtf8, "japanese-jis", "UTF-8", "ISO-2022-JP", 3, JI, U8},
    {"JisToUtf8", UnicodeWhole<true, JI>, &streamJisToUtf8, "kanji-jis", "UTF-8", "ISO-2022-JP", 3, JI, U8},
    {"JisToUtf8", UnicodeWhole<true, JI>, &streamJisToUtf8, "manpages-jis", "UTF-8", "ISO-2022-JP", 3, JI, U8},
    {"JisToUtf8", UnicodeWhole<true, JI>, &streamJisToUtf8, "ascii", "UTF-8", "ISO-2022-JP", 3, JI, U8},
    {"Utf8ToSjis", UnicodeWhole<false, SJ>, &streamUtf8ToSjis, "japanese-utf8", "CP932", "UTF-8", 4, U8, SJ},
    {"Utf8ToSjis", UnicodeWhole<false, SJ>, &streamUtf8ToSjis, "kanji-utf8", "CP932", "UTF-8", 4, U8, SJ},
    {"Utf8ToSjis", UnicodeWhole<false, SJ>, &streamUtf8ToSjis, "manpages-utf8", "CP932", "UTF-8", 4, U8, SJ},
    {"Utf8ToSjis", UnicodeWhole<false, SJ>, &streamUtf8ToSjis, "ascii", "CP932", "UTF-8", 4, U8, SJ},
    {"Utf8ToEuc", UnicodeWhole<false, EU>, &streamUtf8ToEuc, "japanese-utf8", "EUC-JP", "UTF-8", 4, U8, EU},
    {"Utf8ToEuc", UnicodeWhole<false, EU>, &streamUtf8ToEuc, "kanji-utf8", "EUC-JP", "UTF-8", 4, U8, EU},
    {"Utf8ToEuc", UnicodeWhole<false, EU>, &streamUtf8ToEuc, "manpages-utf8", "EUC-JP", "UTF-8", 4, U8, EU},
    {"Utf8ToEuc", UnicodeWhole<false, EU>, &streamUtf8ToEuc, "ascii", "EUC-JP", "UTF-8", 4, U8, EU},
    {"Utf8ToJis", UnicodeWhole<false, JI>, &streamUtf8ToJis, "japanese-utf8", "ISO-2022-JP", "UTF-8", 4, U8, JI},
    {"Utf8ToJis", UnicodeWhole<false, JI>, &streamUtf8ToJis, "kanji-utf8", "ISO-2022-JP", "UTF-8", 4, U8, JI},
    {"Utf8ToJis", UnicodeWhole<false, JI>, &streamUtf8ToJis, "manpages-utf8", "ISO-2022-JP", "UTF-8", 4, U8, JI},
    {"Utf8ToJis", UnicodeWhole<false, JI>, &streamUtf8ToJis, "ascii", "ISO-2022-JP", "UTF-8", 4, U8, JI},
};

std::string Name(const char *kind, const Measured &m) { return std::string(kind) + "/" + m.converter + "/" + m.corpus; }

void RegisterAll()
{
    for (const Measured &m : measured) {
        if (!HaveCorpus(m.corpus))
            continue;
        benchmark::RegisterBenchmark(Name("mojika", m).c_str(), RunConverter, m.convert, m.corpus, PATH_AVX512);
        benchmark::RegisterBenchmark(Name("mojika-avx2", m).c_str(), RunConverter, m.convert, m.corpus, PATH_AVX2);
        benchmark::RegisterBenchmark(Name("mojika-plain", m).c_str(), RunConverter, m.convert, m.corpus, PATH_PLAIN);
        benchmark::RegisterBenchmark(Name("stream", m).c_str(), RunStream, m.stream, m.corpus, PATH_AVX512);
        benchmark::RegisterBenchmark(Name("stream-avx2", m).c_str(), RunStream, m.stream, m.corpus, PATH_AVX2);
        benchmark::RegisterBenchmark(Name("stream-plain", m).c_str(), RunStream, m.stream, m.corpus, PATH_PLAIN);
        if (m.iconvTo != nullptr)
            benchmark::RegisterBenchmark(Name("iconv", m).c_str(), RunIconv, m.iconvTo, m.iconvFrom, m.corpus);
#if MOJIKA_BENCH_ICU
        benchmark::RegisterBenchmark(Name("icu", m).c_str(), RunIcu, m.from, m.to, m.corpus);
#endif
#if MOJIKA_BENCH_ENCODING_RS
        benchmark::RegisterBenchmark(Name("encoding_rs", m).c_str(), RunEncodingRs, m.from, m.to, m.corpus);
#endif
        benchmark::RegisterBenchmark(Name("calloc-floor", m).c_str(), RunCallocFloor, m.corpus, m.factor);
        benchmark::RegisterBenchmark(Name("paired", m).c_str(), RunShareOfFloor, m.convert, m.corpus, m.factor);
    }
    for (const Corpus &c : Corpora()) {
        benchmark::RegisterBenchmark((std::string("memcpy/") + c.name).c_str(), RunMemcpy, c.name);
        benchmark::RegisterBenchmark((std::string("mojika/LacksJisKanjiIn/") + c.name).c_str(), RunDetector, c.name);
    }
}

// Keeps bytes per second by name: the median where repetitions were run,
// otherwise the one result.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;   // bytes per second
    std::map<std::string, double> share;  // of the calloc floor, measured in pairs
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            Keep(run, "bytes_per_second", name, rate);
            Keep(run, "share", name, share);
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    static void Keep(const Run &run, const char *counter, const std::string &name, std::map<std::string, double> &into)
    {
        auto it = run.counters.find(counter);
        if (it == run.counters.end())
            return;
        if (run.run_type == Run::RT_Iteration && into.count(name) && run.repetitions > 1)
            return;
        into[name] = it->second;
    }
};

// One column of the summary: the value, or "-" where there is none.
void PrintRatio(const char *format, double value)
{
    char cell[32] = "-";
    if (value > 0)
        std::snprintf(cell, sizeof cell, format, value);
    std::printf(" %10s", cell);
}

}  // namespace

int main(int argc, char **argv)
{
    // Fresh memory for every large block (see the top of this file). Fixing
    // the thresholds also stops malloc from raising them as blocks are freed.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
    benchmark::Initialize(&argc, argv);
    RegisterAll();
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    // MB/s of the converter; its ratio to iconv on the same conversion; its
    // share of the calloc floor and the floor's own MB/s; MB/s as a stream,
    // in 64 KiB chunks into reused memory, and that against iconv, which
    // also writes into reused memory (the whole-text rows pay for fresh
    // pages, which iconv here does not); and the share of the floor with no
    // wider blocks than AVX2's, and with none.
    std::printf("\nbest path on this processor: %s (of plain, avx2, avx512; paths.h)\n", PathName(ActivePath()));
    std::printf("%-30s %9s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s %10s\n", "converter/corpus", "MB/s",
                "x iconv", "of calloc", "paired", "calloc", "stream", "strm/iconv", "of stream", "avx2", "no blocks",
                "stream avx2", "stream plain");
    auto rateOf = [&collector](const std::string &name) {
        auto it = collector.rate.find(name);
        return it != collector.rate.end() ? it->second : 0.0;
    };
    for (const Measured &m : measured) {
        double mine = rateOf(Name("mojika", m));
        if (mine == 0)
            continue;
        double theirs = rateOf(Name("iconv", m));
        double floor = rateOf(Name("calloc-floor", m));
        double stream = rateOf(Name("stream", m));
        std::string key = std::string(m.converter) + "/" + m.corpus;
        std::printf("%-30s %9.0f", key.c_str(), mine / 1e6);
        PrintRatio("%9.1f", theirs > 0 ? mine / theirs : -1);
        PrintRatio("%9.0f%%", floor > 0 ? 100 * mine / floor : -1);
        auto paired = collector.share.find(Name("paired", m));
        PrintRatio("%9.0f%%", paired != collector.share.end() ? 100 * paired->second : -1);
        PrintRatio("%10.0f", floor / 1e6);
        PrintRatio("%10.0f", stream / 1e6);
        PrintRatio("%9.1f", theirs > 0 && stream > 0 ? stream / theirs : -1);
        PrintRatio("%9.0f%%", stream > 0 ? 100 * mine / stream : -1);
        double avx2 = rateOf(Name("mojika-avx2", m));
        double plain = rateOf(Name("mojika-plain", m));
        PrintRatio("%9.0f%%", floor > 0 && avx2 > 0 ? 100 * avx2 / floor : -1);
        PrintRatio("%9.0f%%", floor > 0 && plain > 0 ? 100 * plain / floor : -1);
        PrintRatio("%10.0f", rateOf(Name("stream-avx2", m)) / 1e6);
        PrintRatio("%10.0f", rateOf(Name("stream-plain", m)) / 1e6);
        std::printf("\n");
    }

    // The streams beside their peers, all writing into reused memory: MB/s
    // on each path, each peer's, and the ratio of mojika's best path to the
    // fastest peer; memcpy of the same corpus for the ceiling.
    std::printf("\n%-30s %10s %10s %10s %10s %10s %10s %-12s %10s %10s\n", "stream/corpus, MB/s", "plain", "avx2",
                "avx512", "iconv", "ICU", "enc_rs", "fastest peer", "ratio", "memcpy");
    for (const Measured &m : measured) {
        double plain = rateOf(Name("stream-plain", m)), avx2 = rateOf(Name("stream-avx2", m));
        double best = rateOf(Name("stream", m));
        if (best == 0)
            continue;
        const struct {
            const char *name;
            double rate;
        } peers[] = {{"iconv", rateOf(Name("iconv", m))},
                     {"ICU", rateOf(Name("icu", m))},
                     {"encoding_rs", rateOf(Name("encoding_rs", m))}};
        const char *fastest = "-";
        double fastestRate = 0;
        for (const auto &peer : peers) {
            if (peer.rate > fastestRate) {
                fastest = peer.name;
                fastestRate = peer.rate;
            }
        }
        std::string key = std::string(m.converter) + "/" + m.corpus;
        double mine = std::max(best, avx2);
        std::printf("%-30s", key.c_str());
        for (double rate : {plain, avx2, best, peers[0].rate, peers[1].rate, peers[2].rate})
            PrintRatio("%8.0f", rate / 1e6);
        std::printf(" %-12s", fastest);
        PrintRatio("%6.1fx", fastestRate > 0 ? mine / fastestRate : -1);
        PrintRatio("%8.0f", rateOf(std::string("memcpy/") + m.corpus) / 1e6);
        std::printf("\n");
    }
    benchmark::Shutdown();
    return 0;
}
