#pragma once

// The EE back-end table. The CPU back-end pack uses Reserve, Shutdown, Reset and the cache reserve
// pair; page protection and TLB mapping call Clear.

#include "Utilities/Types.h"

namespace Exception
{
class BaseException;
class Ps2Generic;
} // namespace Exception

struct R5900CpuProvider
{
    // May throw Exception::RuntimeError kinds when host memory cannot be had.
    void (*Reserve)();
    void (*Shutdown)();
    void (*Reset)();
    void (*Step)();
    // Runs EE code until the execution-state check leaves it, then returns normally.
    void (*Execute)();
    void (*CheckExecutionState)();
    void (*RethrowException)(const Exception::BaseException& ex);
    void (*RethrowCpuException)(const Exception::Ps2Generic& ex);
    // Discards recompiled code covering count 32-bit words from the guest address.
    void (*Clear)(u32 addr, u32 count);
    // Size of the code cache in MiB.
    u32 (*GetCacheReserve)();
    void (*SetCacheReserve)(u32 reserveInMegs);
};

// The current EE back end; only SysCpuProviderPack::ApplyConfig changes it.
extern R5900CpuProvider* eeCpu;

// Reserve, Shutdown and Clear do nothing; its cache reserve reads 0.
extern R5900CpuProvider eeInterpreter;
