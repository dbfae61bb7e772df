#pragma once

// The memory tests' recompilers, in place of the real ones: switched on, each reserves its code
// cache exactly as the real recompiler does (name, region name, base and range of the host address
// map, and the failure each one reports) but compiles nothing; switched off, it cannot be reserved.

#include "System/CodeCacheReserve.h"

struct FakeRecompilers
{
    bool ee;
    bool iop;
    bool microVu[2];
    bool superVu[2];
};
extern FakeRecompilers fakeRecompilersBuilt;

// The EE and IOP recompilers' caches, null until their first Reserve and after Shutdown.
CodeCacheReserve* eeRecCodeCache();
CodeCacheReserve* iopRecCodeCache();
