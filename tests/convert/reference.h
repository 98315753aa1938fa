// The reference converters: the plain algorithm of each direction, written
// out byte by byte on top of the pair transforms (whose own tests pin them to
// hand-made tables), with none of the engine's chunks, runs or blocks. Every
// processor path of the engine must give exactly their bytes; the fast-path
// tests and the fuzz targets both hold the engine to them.
#pragma once

#include <cstdint>
#include <string>

namespace reference {

// Each reads text as a text: up to its first NUL, or all of it.
std::string SjisToEuc(const std::string &text);
// Runs open with ESC $ kin and close with ESC ( kout.
std::string SjisToJis(const std::string &text, uint8_t kin, uint8_t kout);
std::string JisEucToSjis(const std::string &text);

}  // namespace reference
