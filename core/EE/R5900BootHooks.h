#pragma once

// The fixed points where EE execution meets the rest of the machine: the fast-boot hook at the
// BIOS's OSDSYS launch, the hook at the game's entry point, and the debugger system call that
// serves the guest's DECI2 console. Emulation thread only.

#include <cstddef>

#include "Utilities/Types.h"

// Saved raw in the savestate section "deci2": 264 bytes, no padding.
struct Deci2State
{
    u32 deci2Addr;    // EE address of the guest's DECI2 block; 0 while closed
    u32 deci2Handler; // the second word given at open; kept, never used
    char deci2Buffer[256];
};
static_assert(sizeof(Deci2State) == 264 && offsetof(Deci2State, deci2Handler) == 4 &&
                  offsetof(Deci2State, deci2Buffer) == 8,
              "deci2 layout");

extern Deci2State deci2State;
// Where the last fast boot found "rom0:OSDSYS" and the word that pointed at it.
extern u32 osdsysStringAddr;
extern u32 osdsysArgSlot;

// The first arrival at elfEntryPoint starts the game (coreThread's game-start processing, then the
// back end's execution-state check, which may end the slice); later arrivals only log.
void eeEntryPointHook();
// Fast boot at pc 0x82000 (clears eeFastBootPending): loads the game's ELF (coreThread's ELF
// override, when it has one) and points the BIOS's "rom0:OSDSYS" argument at
// the game's boot path (copied to 0x01100000).
void eeOsdsysHook();
// DECI2 function 1 open, 2 close, 3 send; the others do nothing. params: host view of the guest's
// parameter block (words 0-2), null when it is not in plain memory. Word n of a guest block is the
// 32-bit word at byte offset 4n.
void deci2Call(s32 function, const u32* params);
// Clears deci2State (the EE reset).
void deci2Reset();
// SYSCALL's debugger service for the call number in GPR 3 (0x7C in the low byte of its absolute
// value): console text (a0 = 0x10) or a DECI2 call. False when a guest read took a TLB miss,
// whose refill handler runs instead of the system-call exception.
bool eeSyscallDebugService();
