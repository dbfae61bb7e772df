/*
 * Owns one heap block aligned to 16 bytes and frees it on destruction. Alloc discards the old
 * contents, while Resize carries them over; size 0 leaves no block in either.
 */
#include "Utilities/ScopedAlloc.h"

#include <cstdlib>
#include <cstring>

#include "Utilities/Exceptions.h"

static void* alignedAlloc16(size_t size)
{
    void* block = nullptr;
    return posix_memalign(&block, 16, size) == 0 ? block : nullptr;
}

ScopedAlignedAlloc::ScopedAlignedAlloc(size_t size)
{
    Alloc(size);
}

ScopedAlignedAlloc::~ScopedAlignedAlloc()
{
    free(m_buffer);
}

void ScopedAlignedAlloc::Alloc(size_t size)
{
    free(m_buffer);
    m_buffer = nullptr;
    // Emptied before allocating, so a failed Alloc leaves a consistent empty object.
    m_size = 0;
    if (size == 0)
        return;
    m_buffer = alignedAlloc16(size);
    if (!m_buffer)
        throw Exception::OutOfMemory(L"ScopedAlignedAlloc");
    m_size = size;
}

void ScopedAlignedAlloc::Resize(size_t size)
{
    // There is no aligned realloc: move the contents to a new block.
    void* block = size ? alignedAlloc16(size) : nullptr;
    // Thrown before any member changes: a failed Resize keeps the old block and size.
    if (size && !block)
        throw Exception::OutOfMemory(L"ScopedAlignedAlloc::Resize");
    // Copies the smaller of the two sizes; bytes gained by growing stay uninitialised.
    if (block && m_buffer)
        memcpy(block, m_buffer, size < m_size ? size : m_size);
    free(m_buffer);
    m_buffer = block;
    m_size = size;
}
