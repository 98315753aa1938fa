// The blocks that the system copies the input into and the output out of.
//
// They start on a page boundary. A block from malloc starts 16 bytes past
// one (large blocks get pages of their own, behind malloc's header), and
// there the kernel's copy between the page cache or a pipe and the block
// ran several times slower on the AMD EPYC of convert/README.md: reading
// 64 MiB in 512 KiB pieces took 42 ms into such a block and 6-7 ms into one
// on a page boundary. The copy slows where the destination lies a little
// past the source within a page, and the page cache's and a pipe's pages
// start on one; elsewhere the alignment costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

const size_t IO_BLOCK_ALIGNMENT = 4096;

// Null when there is no memory.
inline uint8_t *NewIoBlock(size_t size)
{
    return static_cast<uint8_t *>(::operator new(size, std::align_val_t(IO_BLOCK_ALIGNMENT), std::nothrow));
}

// Takes null too.
inline void FreeIoBlock(uint8_t *block)
{
    if (block != nullptr)
        ::operator delete(block, std::align_val_t(IO_BLOCK_ALIGNMENT));
}
