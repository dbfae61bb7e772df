#pragma once

#include "Utilities/Types.h"

// Every fixed reservation of the program: where each one wants to be, how large it is and the range
// it may move within when its base is taken. Guest memories must stay below 0x80000000 (the VTLB's
// sign test); the SuperVU caches must end below 256 MiB. The code caches keep to the same ceiling so
// no reserve here ever comes from the top of the address space that mmap(NULL) hands out.
namespace HostAddressMap
{
// Lowest base the fallback search tries; keeps reserves clear of the first 16 MiB.
constexpr uptr SearchFloor = 0x01000000;
// Ceiling for a reserve that has a preferred base but no upper bound of its own.
constexpr uptr DefaultUpperBound = 0x80000000;

struct Entry
{
    const char* name; // display name of the reserve
    u32 size;         // bytes reserved by default
    uptr base;        // preferred base
    uptr upperBound;  // the reserve must end at or below this
};

enum Slot
{
    EeMainMemory,
    IopMainMemory,
    VuOnChipMemory,
    EeRecCache,
    IopRecCache,
    Vif0UnpackCache,
    Vif1UnpackCache,
    MicroVu0Cache,
    MicroVu1Cache,
    SuperVu0Cache,
    SuperVu1Cache,
    SlotCount
};

constexpr u32 MiB = 0x100000;

// Sorted by slot; the recompiler cache sizes are the ones the recompilers ask for first.
constexpr Entry entries[SlotCount] = {
    {"EE Main Memory", 0x2884000, 0x20000000, DefaultUpperBound},
    {"IOP Main Memory (2mb)", 0x210100, 0x24000000, DefaultUpperBound},
    {"VU0/1 on-chip memory", 0xA000, 0x28000000, DefaultUpperBound},
    {"R5900-32 Recompiler Cache", 64 * MiB, 0x30000000, DefaultUpperBound},
    {"R3000A Recompiler Cache", 32 * MiB, 0x34000000, DefaultUpperBound},
    {"VIF0 Unpack Recompiler Cache", 8 * MiB, 0x36000000, DefaultUpperBound},
    {"VIF1 Unpack Recompiler Cache", 8 * MiB, 0x38000000, DefaultUpperBound},
    {"Micro VU0 Recompiler Cache", 64 * MiB, 0x3C000000, DefaultUpperBound},
    {"Micro VU1 Recompiler Cache", 64 * MiB, 0x40000000, DefaultUpperBound},
    {"SuperVU0 Recompiler Cache", 8 * MiB, 0x0E800000, 0x10000000},
    {"SuperVU1 Recompiler Cache", 8 * MiB, 0x0F000000, 0x10000000},
};

constexpr uptr pageAlignedEnd(const Entry& e)
{
    return e.base + ((e.size + 0xFFFu) & ~uptr(0xFFF));
}

constexpr bool entriesFitAndDoNotOverlap()
{
    for (int i = 0; i < SlotCount; ++i)
    {
        const Entry& a = entries[i];
        if (a.base < SearchFloor || (a.base & 0xFFF) || pageAlignedEnd(a) > a.upperBound)
            return false;
        for (int j = i + 1; j < SlotCount; ++j)
        {
            const Entry& b = entries[j];
            if (a.base < pageAlignedEnd(b) && b.base < pageAlignedEnd(a))
                return false;
        }
    }
    return true;
}

static_assert(entriesFitAndDoNotOverlap(), "fixed host reservations overlap or leave their range");

constexpr const Entry& entry(Slot slot)
{
    return entries[slot];
}

// The slot's size in whole MiB: the default cache reserve of the code cache that lives there.
constexpr u32 megsOf(Slot slot)
{
    return entry(slot).size / MiB;
}
} // namespace HostAddressMap
