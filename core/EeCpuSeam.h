#pragma once

// SEAM: a stand-in for the EE processor unit, holding only what the memory system needs of it (the
// register fields the address exceptions snapshot and the TLB miss loads, the back end's code
// clear, and the TLB-miss entry). The EE processor issue replaces this file with the real
// register file, TLB and CPU back ends.

#include "R5900CpuProvider.h"
#include "Utilities/Types.h"

struct cpuRegisters
{
    u32 cycle; // EE cycle counter, read as "now"
    u32 pc;
    u32 IsDelaySlot; // nonzero while the instruction being executed is in a branch-delay slot

    struct Cop0
    {
        u32 Index, Random, EntryLo0, EntryLo1, Context, PageMask, Wired, Reserved7;
        u32 BadVAddr, Count, EntryHi, Compare, Status, Cause, EPC, PRid;
        u32 Config, Reserved17[15];
    } CP0;
};

// Status bits used here.
constexpr u32 COP0_STATUS_EXL = 1u << 1;
constexpr u32 COP0_STATUS_BEV = 1u << 22;

extern cpuRegisters cpuRegs;

// Raises an EE TLB-miss exception for the address with the given Cause value (8 load, 12 store).
// Returns normally: the interrupted access completes with its default result.
void cpuTlbMiss(u32 addr, u32 cause, u32 branchDelay);
