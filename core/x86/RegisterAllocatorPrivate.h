#pragma once

// What the allocator's files share; not for its users.

#include "x86/RegisterAllocator.h"

// Clears every table and abandons the compile with Exception::RegisterAllocationFailure.
[[noreturn]] void regAllocFail(const wxChar* what);

// The usage record the free searches consult: curRegUsage, or the all-live state without one.
const RegUsageRecord& regUsage();

// The first slot holding the code or the (kind, register), or -1.
int findMmxSlot(int code);
int findXmmSlot(int kind, int reg);

// The steps every table's free search shares. allowed(r) says which registers the search may
// consider; isTemp(slot) which slots hold a scratch value.

// From the cursor round the table: the first allowed register whose slot is free; the cursor
// moves past it. -1 when there is none.
template <typename Slot, typename Allowed>
int regAllocFirstFree(const Slot (&slots)[8], int& cursor, Allowed allowed)
{
    for (int i = 0; i < 8; ++i)
    {
        const int r = (cursor + i) & 7;
        if (allowed(r) && !slots[r].inUse)
        {
            cursor = (r + 1) & 7;
            return r;
        }
    }
    return -1;
}

// Among the unneeded allowed slots: the first temporary, else the lowest stamp (the lowest
// register on a tie). -1 when every one is needed.
template <typename Slot, typename Allowed, typename IsTemp>
int regAllocOldestOrTemp(const Slot (&slots)[8], Allowed allowed, IsTemp isTemp)
{
    int victim = -1;
    for (int r = 0; r < 8; ++r)
    {
        const Slot& s = slots[r];
        if (!allowed(r) || s.needed)
            continue;
        if (isTemp(s))
            return r;
        if (victim < 0 || s.stamp < slots[victim].stamp)
            victim = r;
    }
    return victim;
}

// Clears every needed mark; a needed slot that was written has become read-valid.
template <typename Slot>
void regAllocUnmarkAll(Slot (&slots)[8])
{
    for (Slot& s : slots)
    {
        if (s.needed && (s.mode & RM_WRITE))
            s.mode |= RM_READ;
        s.needed = 0;
    }
}
