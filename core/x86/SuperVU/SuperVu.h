#pragma once

// The SuperVU recompiler of each vector unit: cache "SuperVU%u Recompiler Cache", region
// "sVU%urec", 8 MiB below 256 MiB (bit 31 of a link site tags a displacement); a cache that cannot
// be had is Exception::VirtualMemoryMapConflict. The size is fixed: growing the caches leaves it.

#include "x86/VuRecompilerBase.h"

class SuperVuRecompiler : public VuRecompilerBase
{
protected:
    SuperVuRecompiler(u32 index, HostAddressMap::Slot slot) : VuRecompilerBase(index, slot) {}

public:
    TAVRO_VU_BACK_END_OPERATIONS
    void SetCacheReserve(u32) override {}
};

class SuperVU0Recompiler final : public SuperVuRecompiler
{
public:
    SuperVU0Recompiler() : SuperVuRecompiler(0, HostAddressMap::SuperVu0Cache) {}
    const char* GetShortName() const override { return "sVU0"; }
    const wchar_t* GetLongName() const override { return L"SuperVU0 Recompiler"; }
};

class SuperVU1Recompiler final : public SuperVuRecompiler
{
public:
    SuperVU1Recompiler() : SuperVuRecompiler(1, HostAddressMap::SuperVu1Cache) {}
    const char* GetShortName() const override { return "sVU1"; }
    const wchar_t* GetLongName() const override { return L"SuperVU1 Recompiler"; }
};
