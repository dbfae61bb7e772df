#include "DisMemoryPeek.h"

#include <cstring>

#include "Memory/vtlb.h"

bool disPeekEeWord(u32 address, u32& word)
{
    if (!vtlbVirtualMap)
        return false;
    address &= ~3u;
    const u32 sum = address + static_cast<u32>(vtlbVirtualMap->entries[address >> VTLB_PAGE_BITS]);
    // A negative sum marks a handler's page (every host address behind guest memory is below 2 GiB).
    if (static_cast<s32>(sum) < 0)
        return false;
    std::memcpy(&word, reinterpret_cast<const void*>(static_cast<uptr>(sum)), sizeof(word));
    return true;
}
