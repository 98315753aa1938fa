// What the streams to and from UTF-8 share: the step that reads one
// character, and the loop that runs steps over chunks, keeps the bytes of
// a character that a chunk ends inside of, and handles bad sequences and
// characters without a form. Not part of the engine's interface.
//
// A step returns how many bytes it used and the code point, NO_CHARACTER
// for a bad sequence or NO_OUTPUT for an escape; 0 bytes when the input
// ends inside the character and more may come (never when final).
//
// A writer W supplies, for the loop here:
//   bool W::Put(UnicodeStream &, uint8_t *&o, uint32_t u)  false: no form
//   void W::Replace(UnicodeStream &, uint8_t *&o)           U+FFFD or '?'
//   const uint8_t *W::Fast(UnicodeStream &, const uint8_t *p,
//                          const uint8_t *end, uint8_t *&o)   the common
//       characters without a step; returns where it stopped
//   const char *W::NoForm                                     the fault text
// and a writer of a Japanese encoding (utf8/from_utf8.cpp), for its Fast
// and its blocks (blocks/from_utf8_avx2.h, blocks/from_utf8_avx512.h), also:
//   bool W::jis                 ISO-2022-JP: escapes around the runs
//   bool W::singles             the code table holds one-byte forms
//   void W::Open(UnicodeStream &, uint8_t *&o)      opens a kanji run if
//       none is open (nothing but towards ISO-2022-JP)
//   void W::CloseRun(UnicodeStream &, uint8_t *&o)  closes one (ISO-2022-JP)
#pragma once

#include <cstring>

#include "shared/chunks.h"
#include "unicode.h"
#include "utf8/charmap.h"

namespace convert_detail {

// The character set in force in ISO-2022-JP, for its reader and its writer.
enum JisMode { JIS_ASCII, JIS_ROMAN, JIS_KANA, JIS_KANJI };

struct Step {
    size_t used;
    uint32_t u;
    const char *what;
};

inline Step Bad(size_t used, const char *what) { return {used, NO_CHARACTER, what}; }

inline Step Got(size_t used, uint32_t u) { return {used, u, nullptr}; }

typedef Step (*StepFunction)(UnicodeStream &, const uint8_t *, const uint8_t *, bool);

// The readers (to_utf8.cpp).
Step Utf8Step(UnicodeStream &s, const uint8_t *p, const uint8_t *end, bool final);
StepFunction StepFor(TextEncoding e);

// The writer of UTF-8, less its Fast: every character has a form.
struct Utf8Output {
    static constexpr const char *NoForm = "a character without a form in UTF-8";

    static bool Put(UnicodeStream &, uint8_t *&o, uint32_t u)
    {
        o = PutUtf8(o, u);
        return true;
    }

    static void Replace(UnicodeStream &, uint8_t *&o) { o = PutUtf8(o, 0xFFFD); }
};

// Writes what a step read, whose first byte (first) is at input offset at;
// false when the stream stops there.
template <class W>
bool EmitStep(UnicodeStream &s, const Step &step, uint64_t at, uint8_t first, uint8_t *&o)
{
    bool atStart = !s.started;
    s.started = true;
    if (step.u == NO_OUTPUT)
        return true;
    if (step.u == NO_CHARACTER) {
        ++s.faults;
        if (s.strict) {
            s.failed = true;
            s.fault = {at, step.what, first, false, static_cast<uint32_t>(step.used)};
            return false;
        }
        if (s.fallback != FALLBACK_SKIP)
            W::Replace(s, o);
        return true;
    }
    // Only a UTF-8 input starts unstarted: its byte-order mark is no part
    // of the text.
    if (atStart && step.u == 0xFEFF)
        return true;
    if (W::Put(s, o, step.u))
        return true;
    ++s.faults;
    if (s.strict) {
        s.failed = true;
        s.fault = {at, W::NoForm, step.u, true, 0};
        return false;
    }
    // The one place a character without a form is met: what it becomes is
    // decided here, for every writer alike.
    // U+FFFD is what a bad sequence became on the way through UTF-8: it is
    // replaced as the bad sequence itself would have been.
    if (s.fallback == FALLBACK_HTML && step.u != 0xFFFD) {
        uint8_t digits[8];
        int n = 0;
        for (uint32_t u = step.u; n == 0 || u > 0; u /= 10)
            digits[n++] = static_cast<uint8_t>('0' + u % 10);
        // ASCII has a form in every encoding.
        W::Put(s, o, '&');
        W::Put(s, o, '#');
        while (n > 0)
            W::Put(s, o, digits[--n]);
        W::Put(s, o, ';');
    } else if (s.fallback != FALLBACK_SKIP) {
        W::Replace(s, o);
    }
    return true;
}

// Finishes the character held from the last chunk with the first bytes of
// in; returns how many bytes of in that used, length when the character is
// still not complete (it is held again), or SIZE_MAX when the stream
// stopped.
template <class W>
size_t FinishHeld(UnicodeStream &s, StepFunction step, const uint8_t *in, size_t length, bool final, uint8_t *&o)
{
    uint8_t tmp[8];
    size_t n = s.count;
    size_t extra = JoinHeld(tmp, sizeof tmp, s.held, n, in, length);
    s.count = 0;
    size_t at = 0;
    while (at < n) {
        Step r = step(s, tmp + at, tmp + n + extra, final);
        if (r.used == 0) {
            Hold(s.held, s.count, tmp + at, n + extra - at);
            return length;
        }
        if (!EmitStep<W>(s, r, s.consumed - (n - at), tmp[at], o))
            return SIZE_MAX;
        at += r.used;
    }
    return at - n;
}

template <class W>
size_t RunChunk(UnicodeStream &s, StepFunction step, const uint8_t *in, size_t length, uint8_t *out)
{
    if (s.failed || length == 0)
        return 0;
    uint8_t *o = out;
    size_t start = 0;
    if (s.count > 0) {
        start = FinishHeld<W>(s, step, in, length, false, o);
        if (start == SIZE_MAX || start == length) {
            s.consumed += length;
            return static_cast<size_t>(o - out);
        }
    }
    const uint8_t *p = in + start;
    const uint8_t *end = in + length;
    while (p < end) {
        if (s.started) {
            p = W::Fast(s, p, end, o);
            if (p == end)
                break;
        }
        Step r = step(s, p, end, false);
        if (r.used == 0) {
            Hold(s.held, s.count, p, static_cast<size_t>(end - p));
            break;
        }
        if (!EmitStep<W>(s, r, s.consumed + static_cast<uint64_t>(p - in), *p, o))
            break;
        p += r.used;
    }
    s.consumed += length;
    return static_cast<size_t>(o - out);
}

// Whatever is held is read as the end of the input leaves it.
template <class W>
uint8_t *RunEnd(UnicodeStream &s, StepFunction step, uint8_t *o)
{
    static const uint8_t nothing = 0;  // no input, but a pointer for the copy
    if (!s.failed && s.count > 0)
        FinishHeld<W>(s, step, &nothing, 0, true, o);
    s.count = 0;
    return o;
}

}  // namespace convert_detail
