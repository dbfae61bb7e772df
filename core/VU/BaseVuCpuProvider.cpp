#include "BaseVuCpuProvider.h"

#include "EE/R5900.h"
#include "Utilities/Console.h"
#include "VuRegisters.h"

namespace
{
constexpr u32 StartUpBudget = 6144;
constexpr s32 StartUpLead = 0x3000;
constexpr s32 StartUpEventDistance = 0x3800;
constexpr s32 RunningEventDistance = 2048;
constexpr u32 JitBudget = 128;
constexpr s32 JitLead = 256;
// The farthest the pacing itself puts lastEeCycle behind the EE; the event test runs at least
// every few thousand EE cycles. A distance beyond it (or a lead beyond the start-up lead) is left
// from before a reset or a savestate load, where the EE cycle moved under it: running the unit
// for that distance would run it for up to a billion cycles at once.
constexpr s32 LargestCatchUp = 0x10000;

u32 runningBit(u32 vuIndex)
{
    return vuIndex == 0 ? 0x1 : 0x100;
}

bool running(u32 vuIndex)
{
    return VU0.VI[VuRegVpuStat].UL[0] & runningBit(vuIndex);
}

void bringEventForward(s32 distance)
{
    if (s32(eeNextEventCycle - cpuRegs.cycle) > distance)
        eeNextEventCycle = cpuRegs.cycle + distance;
}
} // namespace

void BaseVuCpuProvider::ExecuteBlock(bool startUp)
{
    if (!running(vuIndex))
        return;
    if (startUp)
    {
        Execute(StartUpBudget);
        if (running(vuIndex))
        {
            bringEventForward(StartUpEventDistance);
            lastEeCycle = cpuRegs.cycle + StartUpLead;
        }
        return;
    }
    s32 d = s32((cpuRegs.cycle - lastEeCycle) & ~1u);
    if (d > LargestCatchUp || d < -StartUpLead)
    {
        lastEeCycle = cpuRegs.cycle;
        d = 0;
    }
    if (d > 0)
    {
        Execute(u32(d / 2));
        if (running(vuIndex))
        {
            bringEventForward(RunningEventDistance);
            lastEeCycle = cpuRegs.cycle;
        }
    }
    else
        bringEventForward(-d);
}

void BaseVuCpuProvider::ExecuteBlockFromJit(BaseVuCpuProvider* cpu)
{
    if (!running(cpu->vuIndex))
        return;
    cpu->Execute(JitBudget);
    if (running(cpu->vuIndex))
    {
        cpu->lastEeCycle += JitLead;
        bringEventForward(JitLead);
    }
}

CpuProviderBase::~CpuProviderBase()
{
    if (const u32 count = usageCount.load())
        Console.WriteWarning("Cleanup miscount detected on CPU provider.  Count=%d", int(count));
}
