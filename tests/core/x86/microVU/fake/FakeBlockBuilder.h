#pragma once

// A block compiler for the microVU tests: each block covers a given number of pairs and records its
// range and entry as the real compiler does. It returns a distinct fake code address, or, when
// told the cycles a block takes, real code that counts them and leaves through the exit stub as a
// program end does.

#include "Utilities/Types.h"

struct FakeBlockBuilder
{
    u32 pairsPerBlock = 1;
    u32 builds = 0;
    s32 emitCycles = -1; // generates code when not negative
    u32 padBytes = 0;    // the emit position moves on by as much after the code
    bool probe = false;  // the code stores the status instances and xmm7 below
    bool throwOnBuild = false;
    u32 probedStatus[4] = {};
    alignas(16) u32 probedXmm7[4] = {};
};

extern FakeBlockBuilder fakeBlockBuilder;

// The code address the fake gives its n-th block (from 0) when it generates none.
inline void* fakeBlockCode(u32 n)
{
    return reinterpret_cast<void*>(uptr(0x1000 + n * 16));
}
