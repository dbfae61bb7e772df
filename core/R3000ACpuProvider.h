#pragma once

// The IOP back-end table. The CPU back-end pack uses Reserve, Shutdown, Reset and the cache
// reserve pair; the EE event test runs ExecuteBlock; the SIF engines call Clear. Its order follows
// the EE and VU back ends: life cycle, execution, Clear, cache reserve. Filled by field name.

#include "Utilities/Types.h"

struct R3000ACpuProvider
{
    // May throw Exception::RuntimeError kinds when host memory cannot be had.
    void (*Reserve)();
    void (*Shutdown)();
    void (*Reset)();
    // The two execute entries take the EE cycles of the slice and return what is left of them.
    s32 (*ExecuteBlock)(s32 eeCycles);
    s32 (*ExecuteBlockDebug)(s32 eeCycles);
    // Discards recompiled code covering count 32-bit words from the IOP address.
    void (*Clear)(u32 addr, u32 count);
    // Size of the code cache in MiB.
    u32 (*GetCacheReserve)();
    void (*SetCacheReserve)(u32 reserveInMegs);
};

// The current IOP back end; only SysCpuProviderPack::ApplyConfig changes it.
extern R3000ACpuProvider* iopCpu;

// Reserve, Shutdown, Reset and Clear do nothing; its cache reserve reads 0.
extern R3000ACpuProvider iopInterpreter;
// The IOP recompiler.
extern R3000ACpuProvider iopRecompiler;
