#pragma once

// The microVU recompiler of each vector unit: cache "Micro VU%u Recompiler Cache", region
// "mVU%urec"; a cache that cannot be had fails through recompilerReserveFailed.

#include "x86/VuRecompilerBase.h"

class MicroVuRecompiler : public VuRecompilerBase
{
protected:
    MicroVuRecompiler(u32 index, HostAddressMap::Slot slot) : VuRecompilerBase(index, slot) {}

public:
    ~MicroVuRecompiler() override;
    TAVRO_VU_BACK_END_OPERATIONS
};

class MicroVU0Recompiler final : public MicroVuRecompiler
{
public:
    MicroVU0Recompiler() : MicroVuRecompiler(0, HostAddressMap::MicroVu0Cache) {}
    const char* GetShortName() const override { return "mVU0"; }
    const wchar_t* GetLongName() const override { return L"microVU0 Recompiler"; }
};

class MicroVU1Recompiler final : public MicroVuRecompiler
{
public:
    MicroVU1Recompiler() : MicroVuRecompiler(1, HostAddressMap::MicroVu1Cache) {}
    const char* GetShortName() const override { return "mVU1"; }
    const wchar_t* GetLongName() const override { return L"microVU1 Recompiler"; }
};
