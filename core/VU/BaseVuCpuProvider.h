#pragma once

// The vector-unit back-end interface. The CPU back-end pack owns every provider; vu0Cpu and vu1Cpu
// point at the ones the settings choose.

#include <atomic>

#include "Utilities/Types.h"

// The root of a CPU back end: its names and its reservation count.
class CpuProviderBase
{
public:
    // Non-zero while a back end holds a reservation; only a back end that counts them moves it.
    std::atomic<u32> usageCount{0};

    // Warns when the back end goes with a reservation still counted.
    virtual ~CpuProviderBase();
    virtual const char* GetShortName() const = 0;
    virtual const wchar_t* GetLongName() const = 0;
};

class BaseVuCpuProvider : public CpuProviderBase
{
public:
    const bool isInterpreter;
    const u32 vuIndex;
    // The EE cycle up to which the unit has run; moved only by the pacing below, and neither
    // reset with the machine nor saved.
    u32 lastEeCycle = 0;

    explicit BaseVuCpuProvider(u32 index = 0, bool interpreter = false)
        : isInterpreter(interpreter), vuIndex(index)
    {
    }

    // May throw Exception::RuntimeError kinds or a standard-library runtime error.
    virtual void Reserve() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    // Runs the unit's micro program for at most the cycle budget.
    virtual void Execute(u32 cycles) = 0;
    // Paces the unit against the EE, the same for every back end: a started program runs 6144 VU
    // cycles at once, a running one a VU cycle per two EE cycles.
    virtual void ExecuteBlock(bool startUp);
    // The entry of generated code for COP2 instructions, with VU0's back end: 128 VU cycles.
    static void TAVRO_FASTCALL ExecuteBlockFromJit(BaseVuCpuProvider* cpu);
    // Drops recompiled micro code covering the range of micro memory (a back end may drop more).
    virtual void Clear(u32 addr, u32 size) = 0;
    // Size of the code cache in MiB.
    virtual u32 GetCacheReserve() const = 0;
    virtual void SetCacheReserve(u32 reserveInMegs) = 0;
    // One instruction pair; only the interpreters step, the recompilers leave it empty.
    virtual void Step() {}
    // The start of every emulated vsync, VU0 first; the back ends here ignore it.
    virtual void VsyncNotify() {}
};

// The operations every back end defines, for its class body.
#define TAVRO_VU_BACK_END_OPERATIONS                                                                         \
    void Reserve() override;                                                                                 \
    void Shutdown() override;                                                                                \
    void Reset() override;                                                                                   \
    void Execute(u32 cycles) override;                                                                       \
    void Clear(u32 addr, u32 size) override;

// The current back ends of VU0 and VU1; only SysCpuProviderPack::ApplyConfig changes them.
extern BaseVuCpuProvider* vu0Cpu;
extern BaseVuCpuProvider* vu1Cpu;
