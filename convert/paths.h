// The processor paths of the engine, and the one place that chooses among
// them.
//
// A path is how a converter takes the bulk of a text. Every path gives the
// plain step's bytes, byte for byte; they differ only in speed. In the
// enum's order, worst first, so that a better path compares greater:
//
//   PATH_PLAIN   no blocks: runs of ASCII and of pairs (SSE2 where the build
//                has it) and the plain step; every build, every processor
//   PATH_AVX2    32-byte blocks (AVX2), x86 builds
//   PATH_AVX512  64-byte blocks (AVX-512 BW, VBMI, VBMI2 and BMI2), 64-bit
//                x86 builds only
//
// The processor is looked at once, at the first conversion. The path that
// runs is the best one that this build has, this processor allows and the
// limit lets through. Until a limit is set, each direction also takes no
// better path than its own default: a path keeps its place in a direction
// by the figures in convert/README.md (the 64-byte blocks lose on some
// corpus there in every direction but those from UTF-8 and from Shift_JIS
// and EUC-JP to UTF-8, which alone take PATH_AVX512 by default; the others
// stop at PATH_AVX2). A run's limit is set with LimitPath (tests, fuzz
// targets, benchmarks) or, for mojika-convert, with the environment
// variable MOJIKA_PATH=plain|avx2|avx512; once set, it is the same for
// every direction.
#pragma once

enum ConvertPath { PATH_PLAIN, PATH_AVX2, PATH_AVX512, PATH_COUNT };

// "plain", "avx2" or "avx512".
const char *PathName(ConvertPath path);

// Whether this build has the path, and whether this processor can run it
// too. PATH_PLAIN is always both.
bool PathBuilt(ConvertPath path);
bool PathRuns(ConvertPath path);

// Lets no path better than widest run, until the next call (PATH_AVX512,
// the best there is, lifts the limit). A limit above what the processor has
// runs the best it has.
void LimitPath(ConvertPath widest);

// LimitPath by name; false, and the limit unchanged, for a name that is
// none of PathName's.
bool LimitPathByName(const char *name);

// The path that the converters take now: the best that runs, within the
// limit (each direction within its default too, while no limit is set).
ConvertPath ActivePath();

// The path that a direction whose default is widestByDefault takes now:
// ActivePath(), and no better than widestByDefault while no limit is set.
ConvertPath DirectionPath(ConvertPath widestByDefault);

// No limit set: each direction takes its default again.
void DefaultPaths();
