// Each direction's chunk loop built once per path, and the one that runs.
// Not part of the engine's interface.
//
// A direction writes its loop once, as Loop::Run<path>, with the blocks
// that PathBlocks<path> gives (blocks/path_blocks.h) under `if constexpr`,
// and names its widest path by default in
// Loop::widestByDefault (paths.h); these build it for AVX2 and for AVX-512
// (with the target attributes that let the compiler use them) and run the
// one that DirectionPath() names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "blocks/blocks_avx2.h"
#include "blocks/blocks_avx512.h"
#include "paths.h"

namespace convert_detail {

#if CONVERT_BLOCKS32
template <typename Loop, typename State>
BLOCKS32_LOOP size_t RunWithAvx2(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return Loop::template Run<PATH_AVX2>(state, in, length, out);
}
#endif

#if CONVERT_BLOCKS64
template <typename Loop, typename State>
BLOCKS64_LOOP size_t RunWithAvx512(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
    return Loop::template Run<PATH_AVX512>(state, in, length, out);
}
#endif

template <typename Loop, typename State>
inline size_t RunOnActivePath(State &state, const uint8_t *in, size_t length, uint8_t *out)
{
    ConvertPath path = DirectionPath(Loop::widestByDefault);
#if CONVERT_BLOCKS64
    if (path == PATH_AVX512)
        return RunWithAvx512<Loop>(state, in, length, out);
#endif
#if CONVERT_BLOCKS32
    if (path == PATH_AVX2)
        return RunWithAvx2<Loop>(state, in, length, out);
#endif
    (void)path;
    return Loop::template Run<PATH_PLAIN>(state, in, length, out);
}

}  // namespace convert_detail
