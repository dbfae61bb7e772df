#pragma once

// The vector-unit back-end interface. The CPU back-end pack owns every provider; vu0Cpu and vu1Cpu
// point at the ones the settings choose.

#include "Utilities/Types.h"

class BaseVuCpuProvider
{
public:
    virtual ~BaseVuCpuProvider() = default;

    // May throw Exception::RuntimeError kinds or a standard-library runtime error.
    virtual void Reserve() = 0;
    virtual void Shutdown() = 0;
    virtual void Reset() = 0;
    // Runs the unit's micro program for at most the cycle budget.
    virtual void Execute(u32 cycles) = 0;
    // Runs VU0 for a slice; startUp is set when a micro program has just been started.
    virtual void ExecuteBlock(bool startUp) = 0;
    // Drops recompiled micro code covering the range of micro memory (a back end may drop more).
    virtual void Clear(u32 addr, u32 size) = 0;
    // Size of the code cache in MiB.
    virtual u32 GetCacheReserve() const = 0;
    virtual void SetCacheReserve(u32 reserveInMegs) = 0;
};

// The operations every back end defines, for its class body.
#define TAVRO_VU_BACK_END_OPERATIONS                                                                         \
    void Reserve() override;                                                                                 \
    void Shutdown() override;                                                                                \
    void Reset() override;                                                                                   \
    void Execute(u32 cycles) override;                                                                       \
    void ExecuteBlock(bool startUp) override;                                                                \
    void Clear(u32 addr, u32 size) override;

// Paces VU0 (or the unit of vuIndex) against the EE, for every back end's ExecuteBlock: a
// started program runs 6144 VU cycles at once, a running one a VU cycle per two EE cycles.
// lastEeCycle is the EE cycle up to which the unit has run.
void vuExecuteBlock(BaseVuCpuProvider& cpu, u32 vuIndex, u32& lastEeCycle, bool startUp);

// The current back ends of VU0 and VU1; only SysCpuProviderPack::ApplyConfig changes them.
extern BaseVuCpuProvider* vu0Cpu;
extern BaseVuCpuProvider* vu1Cpu;
