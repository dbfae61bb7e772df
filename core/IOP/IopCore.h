#pragma once

// The IOP processor: its register file, the globals that bound one run of it, its reset and its
// exception entry.

#include <cstddef>

#include "Utilities/Types.h"

// Stored byte for byte in savestates: the layout is a file format.
struct IopCpuRegs
{
    u32 GPR[32];
    u32 HI;
    u32 LO;
    u32 CP0[32];
    u32 CP2D[32];
    u32 CP2C[32];
    u32 pc;
    u32 code;
    // Unsigned and wrapping: comparisons subtract first.
    u32 cycle;
    // Bit n is set while IOP event n is pending.
    u32 interrupt;
    // Per event: the cycle it was scheduled at, and its delay.
    u32 sCycle[32];
    s32 eCycle[32];
};

static_assert(sizeof(IopCpuRegs) == 792, "saved raw in the savestate");
static_assert(offsetof(IopCpuRegs, HI) == 0x080 && offsetof(IopCpuRegs, LO) == 0x084 &&
                  offsetof(IopCpuRegs, CP0) == 0x088 && offsetof(IopCpuRegs, CP2D) == 0x108 &&
                  offsetof(IopCpuRegs, CP2C) == 0x188 && offsetof(IopCpuRegs, pc) == 0x208 &&
                  offsetof(IopCpuRegs, code) == 0x20C && offsetof(IopCpuRegs, cycle) == 0x210 &&
                  offsetof(IopCpuRegs, interrupt) == 0x214 && offsetof(IopCpuRegs, sCycle) == 0x218 &&
                  offsetof(IopCpuRegs, eCycle) == 0x298,
              "saved raw in the savestate");

namespace IopCop0
{
constexpr u32 Status = 12;
constexpr u32 Cause = 13;
constexpr u32 EPC = 14;
constexpr u32 PRid = 15;

// Isolate cache: stores through the page tables go nowhere.
constexpr u32 StatusIsC = 1u << 16;
// Bootstrap exception vectors.
constexpr u32 StatusBev = 1u << 22;
} // namespace IopCop0

// IOP exception codes (ExcCode times 4).
constexpr u32 IopExcInterrupt = 0x00;
constexpr u32 IopExcSyscall = 0x20;
constexpr u32 IopExcBreak = 0x24;

extern IopCpuRegs iopRegs;

// EE cycles the current run still has to go; zero or negative while no run is in progress (-1
// after reset). Each IOP instruction takes 8.
extern s32 iopCycleEE;
// EE cycles taken away from the current run to end it early; the run still owes them.
extern s32 iopBreak;

// Resets the processor and the IOP hardware.
void iopCpuReset();
// Enters the exception vector; pc must already hold the address EPC is to name.
void iopException(u32 code, bool inDelaySlot);
