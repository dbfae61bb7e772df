#pragma once

// Room for generated test code in the EE recompiler's slot of the host address map, reserved once
// per test process and committed as the code is written.

#include <memory>

#include <gtest/gtest.h>

#include "System/CodeCacheReserve.h"

inline u8* testCodeCache()
{
    static std::unique_ptr<CodeCacheReserve> cache;
    if (!cache)
    {
        createPageFaultEvents();
        reserveSlotCache(cache, HostAddressMap::EeRecCache, 1);
    }
    return static_cast<u8*>(cache->GetPtr());
}
