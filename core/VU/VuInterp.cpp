/*
 * Interprets VU micro programs one instruction pair at a time, spending one cycle of the caller's
 * budget on each while the unit's running bit is set.
 */
#include "VU/VuInterp.h"

#include "VU/VuPairStep.h"
#include "VU/VuRegisters.h"

namespace
{
bool running(u32 vuIndex)
{
    // VU0's register holds both units' running bits, so VU1 is looked up there too.
    return VU0.VI[VuRegVpuStat].UL[0] & (vuIndex == 0 ? 0x1 : 0x100);
}

VURegisters& unitOf(u32 index)
{
    return index == 0 ? VU0 : VU1;
}
} // namespace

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
    // The signed count makes a budget above 0x7FFFFFFF negative, which runs nothing.
    for (s32 n = s32(cycles); n > 0; --n)
    {
        if (running(m_index))
        {
            Step();
            continue;
        }
        // A stopped unit with a countdown pending gets one more pair per call.
        if (unit.branchCountdown || unit.endCountdown)
            Step();
        return;
    }
}

namespace
{
IntVU0Provider startVu0;
IntVU1Provider startVu1;
} // namespace

BaseVuCpuProvider* vu0Cpu = &startVu0;
BaseVuCpuProvider* vu1Cpu = &startVu1;
