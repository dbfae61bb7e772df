#pragma once

// A block compiler for the program-cache tests: each block covers a given number of pairs, records
// its range and entry as the real compiler does, and returns a distinct fake code address.

#include "Utilities/Types.h"

struct FakeBlockBuilder
{
    u32 pairsPerBlock = 1;
    u32 builds = 0;
};

extern FakeBlockBuilder fakeBlockBuilder;

// The code address the fake gives its n-th block (from 0).
inline void* fakeBlockCode(u32 n)
{
    return reinterpret_cast<void*>(uptr(0x1000 + n * 16));
}
