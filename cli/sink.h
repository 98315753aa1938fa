// Where a conversion's output goes, and what the conversion tells back.
#pragma once

#include <cstddef>
#include <cstdint>

// Receives each piece of output as it is made; returns false when it could
// not be written, which stops the conversion.
typedef bool (*OutputSink)(void *context, const uint8_t *data, size_t size);

// Lends a conversion room for size bytes of output in the sink's own
// memory, so that the converter writes there and the sink, handed a piece
// that starts where it lent, keeps it without a copy. Returns null when it
// has no such room; the conversion then writes into a block of its own.
typedef uint8_t *(*OutputRoom)(void *context, size_t size);

enum ConvertResult {
    CONVERT_DONE,
    CONVERT_NO_MEMORY,    // the engine could not allocate a result
    CONVERT_SINK_FAILED,  // the sink returned false; it knows why
    CONVERT_BAD_INPUT,    // strict, and ConversionFault says where and what
};

// Hands bytes[0..length) to step(piece, n) in pieces of at most size bytes,
// and stops at the first result other than CONVERT_DONE.
template <typename Step>
ConvertResult InPieces(const uint8_t *bytes, size_t length, size_t size, Step step)
{
    while (length > 0) {
        size_t n = length < size ? length : size;
        ConvertResult result = step(bytes, n);
        if (result != CONVERT_DONE)
            return result;
        bytes += n;
        length -= n;
    }
    return CONVERT_DONE;
}
