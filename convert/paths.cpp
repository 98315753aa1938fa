// Feature detection and the limit on the paths (paths.h).
#include "paths.h"

#include <cstring>

namespace {

// Indexed by ConvertPath, so the order must follow the enum; LimitPathByName casts an index here
// straight back to a path.
const char *const pathNames[PATH_COUNT] = {"plain", "avx2", "avx512"};

// No limit until one is set; each direction's default then stands
// (DirectionPath).
ConvertPath limit = PATH_AVX512;
// Kept apart from limit because a PATH_AVX512 that was set differs from no limit: it switches off
// the directions' defaults.
bool limitSet = false;

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define PATHS_X86 1
#else
#define PATHS_X86 0
#endif

// The best path of this build that the processor has.
ConvertPath BestOnThisProcessor()
{
#if PATHS_X86
    // Fills in what __builtin_cpu_supports reads, in case a static initializer gets here first.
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
    // Initialized once, even when several threads make the first call together.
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

void LimitPath(ConvertPath widest)
{
    limit = widest;
    limitSet = true;
}

void DefaultPaths()
{
    // ActivePath reads limit without checking limitSet, so clearing the flag alone would leave the
    // old limit in force.
    limit = PATH_AVX512;
    limitSet = false;
}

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

ConvertPath DirectionPath(ConvertPath widestByDefault)
{
    ConvertPath active = ActivePath();
    // Where Best() is PATH_AVX512 and the default PATH_AVX2, this gives PATH_AVX2 with no limit
    // set, but PATH_AVX512 after LimitPath(PATH_AVX512).
    return !limitSet && widestByDefault < active ? widestByDefault : active;
}
