// The streams to and from UTF-8 on arbitrary input. The fuzz input is one
// control byte, then the bytes to convert:
//
//   bits 0-1  the encoding read (Shift_JIS, ISO-2022-JP, EUC-JP, UTF-8)
//   bits 2-3  the encoding written from UTF-8
//   bits 4-5  the chunk size: 1, 2, 3 or 7 bytes
//   bit 6     kin '@' and kout 'J' instead of 'B' and 'B'
//
// Properties, each with and without strict mode:
//   - every path that the processor runs gives the plain path's bytes and
//     stops at its fault;
//   - UTF-8 output is always valid UTF-8;
//   - any chunk size gives the same bytes and the same fault as the whole;
//   - strict mode stops at the first bad sequence: the input before its
//     offset reads without a fault and gives exactly the strict output;
//   - written text is in the form its encoding prefers: read back and
//     written again, it gives the same bytes, and reads without a fault;
//   - ISO-2022-JP output is 7-bit and ends outside a kanji run;
//   - each character reads and writes as an oracle that shares nothing with
//     the engine's tables has it (mapping_oracle.h): the input's bytes, two
//     at a time, pick characters from the oracle's table of the encoding
//     read, and the text they make, each character followed by a space,
//     must read as the oracle's code points and write as its codes.
// Inputs go up to 64 KiB, past the 4096 bytes the blocks of a path
// handle at once.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mapping_oracle.h"
#include "paths.h"
#include "unicode.h"

using namespace fuzz_support;

namespace {

const uint64_t NO_FAULT = UINT64_MAX;

struct Result {
    std::string bytes;
    uint64_t fault;
};

Result Run(bool toUtf8, TextEncoding e, bool strict, uint8_t kin, uint8_t kout, const std::string &in, size_t chunk)
{
    UnicodeStream s;
    if (toUtf8)
        StartToUtf8(s, e, strict);
    else
        StartFromUtf8(s, e, strict, kin, kout);
    size_t piece = chunk < in.size() ? chunk : in.size();
    std::vector<uint8_t> out(toUtf8 ? ToUtf8Room(piece) : FromUtf8Room(piece));
    Result r;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(in.data());
    for (size_t at = 0; at < in.size(); at += chunk) {
        size_t n = in.size() - at < chunk ? in.size() - at : chunk;
        size_t m = toUtf8 ? ToUtf8Chunk(s, p + at, n, out.data()) : FromUtf8Chunk(s, p + at, n, out.data());
        r.bytes.append(reinterpret_cast<char *>(out.data()), m);
    }
    size_t m = toUtf8 ? ToUtf8End(s, out.data()) : FromUtf8End(s, out.data());
    r.bytes.append(reinterpret_cast<char *>(out.data()), m);
    r.fault = s.failed ? s.fault.offset : NO_FAULT;
    return r;
}

[[noreturn]] void Violated(const char *what, const std::string &in)
{
    Fail(what, reinterpret_cast<const uint8_t *>(in.data()), in.size());
}

// Every path that this processor runs gives the plain path's bytes and
// stops at its fault, whole (a block needs 65 bytes of a chunk).
void CheckPathsAgree(bool toUtf8, TextEncoding e, uint8_t kin, uint8_t kout, const std::string &in)
{
    for (bool strict : {false, true}) {
        LimitPath(PATH_PLAIN);
        Result plain = Run(toUtf8, e, strict, kin, kout, in, SIZE_MAX);
        for (int p = PATH_PLAIN + 1; p < PATH_COUNT; ++p) {
            if (!FuzzedHere(static_cast<ConvertPath>(p)))
                continue;
            LimitPath(static_cast<ConvertPath>(p));
            Result r = Run(toUtf8, e, strict, kin, kout, in, SIZE_MAX);
            if (r.bytes != plain.bytes || r.fault != plain.fault) {
                std::fprintf(stderr, "\non the %s path%s:", PathName(static_cast<ConvertPath>(p)),
                             strict ? ", strict" : "");
                Violated("a path gave other bytes than the plain path", in);
            }
        }
        LimitPath(PATH_AVX512);
    }
}

// One direction: every path, chunking, and where a strict stream stops.
Result CheckDirection(bool toUtf8, TextEncoding e, uint8_t kin, uint8_t kout, const std::string &in, size_t chunk)
{
    CheckPathsAgree(toUtf8, e, kin, kout, in);
    Result whole = Run(toUtf8, e, false, kin, kout, in, SIZE_MAX);
    Result strict = Run(toUtf8, e, true, kin, kout, in, SIZE_MAX);
    if (Run(toUtf8, e, false, kin, kout, in, chunk).bytes != whole.bytes)
        Violated("a chunk size gave other bytes", in);
    Result strictChunked = Run(toUtf8, e, true, kin, kout, in, chunk);
    if (strictChunked.bytes != strict.bytes || strictChunked.fault != strict.fault)
        Violated("a chunk size gave another strict result", in);
    if (whole.fault != NO_FAULT)
        Violated("a lenient stream reported a fault", in);
    if (strict.fault == NO_FAULT) {
        if (strict.bytes != whole.bytes)
            Violated("strict and lenient differ without a fault", in);
    } else {
        if (strict.fault >= in.size())
            Violated("a fault past the input", in);
        Result before = Run(toUtf8, e, true, kin, kout, in.substr(0, strict.fault), SIZE_MAX);
        if (before.fault != NO_FAULT)
            Violated("the input before the first fault has a fault", in);
        if (before.bytes != strict.bytes)
            Violated("strict output is not that of the input before the fault", in);
    }
    if (toUtf8 && (!IsValidUtf8(whole.bytes) || !IsValidUtf8(strict.bytes)))
        Violated("UTF-8 output is not valid UTF-8", in);
    if (!toUtf8 && e == ENCODING_UTF8 && !IsValidUtf8(whole.bytes))
        Violated("UTF-8 output is not valid UTF-8", in);
    if (!toUtf8 && e == ENCODING_ISO_2022_JP) {
        for (char c : whole.bytes)
            if (static_cast<uint8_t>(c) >= 0x80)
                Violated("ISO-2022-JP output holds a byte above 0x7F", in);
        size_t esc = whole.bytes.rfind('\x1B');
        if (esc != std::string::npos && whole.bytes.compare(esc, 2, "\x1B(") != 0)
            Violated("ISO-2022-JP output ends inside a kanji run", in);
    }
    return whole;
}

void CheckMappings(TextEncoding from, TextEncoding to, uint8_t kin, const std::string &in, size_t chunk)
{
    using namespace mapping_oracle;
    if (from == ENCODING_UTF8)
        return;  // UTF-8 has no table: the other properties judge it
    const Tables &t = Get();
    const auto &table = t.read[from];
    std::string text, utf8, written;
    for (size_t i = 0; i + 1 < in.size(); i += 2) {
        const size_t pick = static_cast<size_t>(static_cast<uint8_t>(in[i])) << 8 | static_cast<uint8_t>(in[i + 1]);
        const auto &entry = table[pick % table.size()];
        text += InText(from, entry.first, kin, 'B') + " ";
        AppendUtf8(utf8, entry.second);
        utf8 += ' ';
        if (to != ENCODING_UTF8) {
            auto w = t.written[to].find(entry.second);
            written += (w != t.written[to].end() ? InText(to, w->second, kin, 'B') : std::string("?")) + " ";
        }
    }
    Result read = Run(true, from, true, kin, 'B', text, chunk);
    if (read.fault != NO_FAULT || read.bytes != utf8) {
        PrintBytes("oracle's UTF-8", reinterpret_cast<const uint8_t *>(utf8.data()), utf8.size());
        PrintBytes("engine's UTF-8", reinterpret_cast<const uint8_t *>(read.bytes.data()), read.bytes.size());
        Violated("a character reads other than the oracle has it", in);
    }
    if (to != ENCODING_UTF8) {
        Result w = Run(false, to, false, kin, 'B', utf8, chunk);
        bool same = to == ENCODING_ISO_2022_JP ? JisCharacters(w.bytes) == JisCharacters(written) : w.bytes == written;
        if (!same) {
            PrintBytes("oracle's", reinterpret_cast<const uint8_t *>(written.data()), written.size());
            PrintBytes("engine's", reinterpret_cast<const uint8_t *>(w.bytes.data()), w.bytes.size());
            Violated("a character is written other than the oracle has it", in);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t control = data[0];
    const TextEncoding from = static_cast<TextEncoding>(control & 3);
    const TextEncoding to = static_cast<TextEncoding>((control >> 2) & 3);
    static const size_t CHUNKS[] = {1, 2, 3, 7};
    const size_t chunk = CHUNKS[(control >> 4) & 3];
    const uint8_t kin = (control & 0x40) != 0 ? '@' : 'B';
    const uint8_t kout = (control & 0x40) != 0 ? 'J' : 'B';
    const std::string in(reinterpret_cast<const char *>(data + 1), size - 1);

    // Read, then write what was read; and the input itself as UTF-8.
    const std::string utf8 = CheckDirection(true, from, kin, kout, in, chunk).bytes;
    const std::string written = CheckDirection(false, to, kin, kout, utf8, chunk).bytes;
    CheckDirection(false, to, kin, kout, in, chunk);

    // Written text is in its preferred form: what is read back writes the
    // same bytes again.
    // Not for UTF-8 that starts with U+FEFF: every reading takes one at the
    // start for a byte-order mark, so a text of several loses one each time.
    Result strictWritten = Run(false, to, true, kin, kout, utf8, SIZE_MAX);
    bool startsWithMark = to == ENCODING_UTF8 && written.compare(0, 3, "\xEF\xBB\xBF") == 0;
    if (strictWritten.fault == NO_FAULT && !startsWithMark) {
        Result back = Run(true, to, true, kin, kout, written, SIZE_MAX);
        if (back.fault != NO_FAULT)
            Violated("written text does not read back without a fault", in);
        if (Run(false, to, false, kin, kout, back.bytes, SIZE_MAX).bytes != written)
            Violated("written text, read back and written again, changed", in);
    }

    CheckMappings(from, to, kin, in, chunk);
    return 0;
}
