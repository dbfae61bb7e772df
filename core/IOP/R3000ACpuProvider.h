#pragma once

// The IOP back-end table. The CPU back-end pack uses Reserve, Shutdown, Reset and the cache
// reserve pair; the EE event test runs ExecuteBlock; the SIF engines and the IOP memory stores call
// Clear. Filled by field name.

#include "Utilities/Types.h"

struct R3000ACpuProvider
{
    // May throw Exception::RuntimeError kinds when host memory cannot be had.
    void (*Reserve)();
    // Drops all translated code and state.
    void (*Reset)();
    // Runs IOP code without returning (the recompiler's does nothing).
    void (*Execute)();
    // Runs the IOP for eeCycles EE cycles; returns the EE cycles still owed (zero or negative when
    // the IOP ran ahead).
    s32 (*ExecuteBlock)(s32 eeCycles);
    // Discards recompiled code covering count 32-bit words from the IOP address.
    void (*Clear)(u32 addr, u32 count);
    void (*Shutdown)();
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
