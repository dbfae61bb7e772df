#include "Utilities/SafeArray.h"

#include <cstdint>

void* SafeArrayDetail::ResizeBlock(void* block, int count, size_t elementSize)
{
    // Counts are ints and sizes 32 bits wide: an unchecked product could wrap to a small block.
    if (count <= 0 || static_cast<size_t>(count) > SIZE_MAX / elementSize)
        return nullptr;
    return realloc(block, static_cast<size_t>(count) * elementSize);
}
