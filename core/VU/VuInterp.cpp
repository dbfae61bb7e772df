#include "VU/VuInterp.h"

#include "R5900.h"
#include "VU/VuPairStep.h"
#include "VU/VuRegisters.h"

namespace
{
constexpr u32 StartUpBudget = 6144;
constexpr s32 StartUpLead = 0x3000;
constexpr s32 StartUpEventDistance = 0x3800;
constexpr s32 RunningEventDistance = 2048;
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

VURegisters& unitOf(u32 index)
{
    return index == 0 ? VU0 : VU1;
}
} // namespace

void vuExecuteBlock(BaseVuCpuProvider& cpu, u32 vuIndex, u32& lastEeCycle, bool startUp)
{
    if (!running(vuIndex))
        return;
    if (startUp)
    {
        cpu.Execute(StartUpBudget);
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
        cpu.Execute(u32(d / 2));
        if (running(vuIndex))
        {
            bringEventForward(RunningEventDistance);
            lastEeCycle = cpuRegs.cycle;
        }
    }
    else
        bringEventForward(-d);
}

void IntVuProvider::Reserve() {}
void IntVuProvider::Shutdown() {}
void IntVuProvider::Reset() {}
void IntVuProvider::Clear(u32, u32) {}

u32 IntVuProvider::GetCacheReserve() const
{
    return 0;
}

void IntVuProvider::SetCacheReserve(u32) {}

void IntVuProvider::Step()
{
    VURegisters& unit = unitOf(m_index);
    unit.VI[VuRegTpc].UL[0] &= vuMicroMask(unit);
    if (m_index == 0)
        vu0ExecInstructionPair();
    else
        vu1ExecInstructionPair();
    unit.cycle += 1;
}

void IntVuProvider::Execute(u32 cycles)
{
    const VURegisters& unit = unitOf(m_index);
    for (s32 n = s32(cycles); n > 0; --n)
    {
        if (running(m_index))
        {
            Step();
            continue;
        }
        if (unit.branchCountdown || unit.endCountdown)
            Step();
        return;
    }
}

void IntVuProvider::ExecuteBlock(bool startUp)
{
    vuExecuteBlock(*this, m_index, m_lastEeCycle, startUp);
}

namespace
{
IntVU0Provider startVu0;
IntVU1Provider startVu1;
} // namespace

BaseVuCpuProvider* vu0Cpu = &startVu0;
BaseVuCpuProvider* vu1Cpu = &startVu1;
