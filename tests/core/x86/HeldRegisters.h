#pragma once

// Allocator states for tests of code that takes temporaries: every slot outside the given masks
// (bit n = register n) holds a temporary the current instruction needs, so the free searches can
// hand out only the registers left free.

#include "x86/RegisterAllocator.h"

inline void holdRegistersExcept(u8 freeXmm, u8 freeMmx)
{
    regAllocResetAll();
    mmxUsedInBlock = 0;
    for (int r = 0; r < 8; ++r)
    {
        if (!(freeXmm & (1u << r)))
            xmmRegSlots[r] = {
                .inUse = 1, .reg = 0, .kind = XMMK_TEMP, .mode = 0, .needed = 1, .vu = 0, .stamp = 0};
        if (!(freeMmx & (1u << r)))
            mmxRegSlots[r] = {.inUse = 1, .reg = MMX_TEMP, .mode = 0, .needed = 1, .stamp = 0};
    }
}

// Bit n set while XMM slot n is free.
inline u8 freeXmmSlots()
{
    u8 mask = 0;
    for (int r = 0; r < 8; ++r)
        if (!xmmRegSlots[r].inUse)
            mask |= static_cast<u8>(1u << r);
    return mask;
}
