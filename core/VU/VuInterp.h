#pragma once

// The VU interpreters, always available: the CPU back-end pack falls back to them.

#include "BaseVuCpuProvider.h"

class IntVuProvider : public BaseVuCpuProvider
{
protected:
    const u32 m_index;

    explicit IntVuProvider(u32 index) : BaseVuCpuProvider(index, true), m_index(index) {}

public:
    TAVRO_VU_BACK_END_OPERATIONS
    u32 GetCacheReserve() const override;
    void SetCacheReserve(u32 reserveInMegs) override;
    // One instruction pair: TPC masked to the micro memory, the step, one cycle.
    void Step() override;
};

class IntVU0Provider final : public IntVuProvider
{
public:
    IntVU0Provider() : IntVuProvider(0) {}
    const char* GetShortName() const override { return "intVU0"; }
    const wchar_t* GetLongName() const override { return L"VU0 Interpreter"; }
};

class IntVU1Provider final : public IntVuProvider
{
public:
    IntVU1Provider() : IntVuProvider(1) {}
    const char* GetShortName() const override { return "intVU1"; }
    const wchar_t* GetLongName() const override { return L"VU1 Interpreter"; }
};
