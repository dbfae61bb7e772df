// STAND-IN for the IOP processor state, memory map, event scheduling and interrupts (issue 40,
// I1): the registers stay zero, the reset and the event test do nothing, IOP memory reads give 0
// and writes are dropped. That issue defines these names in its own files and deletes this one.
#include "IOP/IopCore.h"

IopCpuRegs iopRegs = {};

u8 iopRunRequested = 0;
// Far enough ahead that the IOP never pulls the EE's next event test in.
u32 iopNextEventCycle = 0x00100000;
s32 iopCycleBudget = 0;
s32 iopBreakCycles = 0;
u8 iopEventAction = 0;

void iopCpuReset() {}
void iopEventTest() {}

u8 iopRead8(u32)
{
    return 0;
}

u16 iopRead16(u32)
{
    return 0;
}

u32 iopRead32(u32)
{
    return 0;
}

void iopWrite8(u32, u8) {}
void iopWrite16(u32, u16) {}
void iopWrite32(u32, u32) {}
