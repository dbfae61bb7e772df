#pragma once

// The IOP processor: its register file, its reset and event test, the scheduling words the EE
// paces it with, and IOP memory accesses with the IOP's hardware-register dispatch.

#include "Utilities/Types.h"

// The fields of the IOP register file that the EE side reads.
struct IopCpuRegs
{
    u32 pc;
    u32 cycle;
};

extern IopCpuRegs iopRegs;

// Run request, next event (an IOP cycle), running budget and the budget handed back.
extern u8 iopRunRequested;
extern u32 iopNextEventCycle;
extern s32 iopCycleBudget;
extern s32 iopBreakCycles;
// Set: the IOP re-tests its events at its next check (after the EE counters are restored).
extern u8 iopEventAction;

void iopCpuReset();
void iopEventTest();

u8 iopRead8(u32 addr);
u16 iopRead16(u32 addr);
u32 iopRead32(u32 addr);
void iopWrite8(u32 addr, u8 value);
void iopWrite16(u32 addr, u16 value);
void iopWrite32(u32 addr, u32 value);
