// Feature detection and the limit on the paths (paths.h).
#include "paths.h"

#include <cstring>

namespace {

const char *const pathNames[PATH_COUNT] = {"plain", "avx2", "avx512"};

// The 64-byte blocks were reworked on processors without AVX-512, so their
// present form has run on none. Until it has been tested and measured on one
// that has them (convert/README.md), they run only where asked for; the
// 32-byte blocks are the widest path taken by default.
const ConvertPath DEFAULT_WIDEST = PATH_AVX2;

ConvertPath limit = DEFAULT_WIDEST;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PATHS_X86 1
#else
#define PATHS_X86 0
#endif

// The best path of this build that the processor has.
ConvertPath BestOnThisProcessor()
{
#if PATHS_X86
    __builtin_cpu_init();
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("bmi2"))
        return PATH_AVX512;
#endif
    if (__builtin_cpu_supports("avx2"))
        return PATH_AVX2;
#endif
    return PATH_PLAIN;
}

ConvertPath Best()
{
    static const ConvertPath best = BestOnThisProcessor();
    return best;
}

}  // namespace

const char *PathName(ConvertPath path) { return path >= 0 && path < PATH_COUNT ? pathNames[path] : "?"; }

bool PathBuilt(ConvertPath path)
{
    switch (path) {
    case PATH_PLAIN: return true;
    case PATH_AVX2: return PATHS_X86 != 0;
    case PATH_AVX512:
#if PATHS_X86 && defined(__x86_64__)
        return true;
#else
        return false;
#endif
    default: return false;
    }
}

bool PathRuns(ConvertPath path) { return PathBuilt(path) && path <= Best(); }

void LimitPath(ConvertPath widest) { limit = widest; }

bool LimitPathByName(const char *name)
{
    for (int p = 0; p < PATH_COUNT; ++p) {
        if (std::strcmp(name, pathNames[p]) == 0) {
            LimitPath(static_cast<ConvertPath>(p));
            return true;
        }
    }
    return false;
}

ConvertPath ActivePath()
{
    ConvertPath best = Best();
    return best < limit ? best : limit;
}
