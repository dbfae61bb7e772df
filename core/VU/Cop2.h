#pragma once

// The EE side of coprocessor 2: the routines that start VU0 and VU1 micro programs, let a running
// VU0 program catch up with the EE or wait for it to end, and the FBRST resets of both units. The
// VIF command loops and the recompilers call them as well as the COP2 instructions.

#include <array>

#include "Utilities/Types.h"

// A micro program's start as a byte address in the unit's micro memory; NoStartAddress continues
// at TPC.
constexpr u32 NoStartAddress = 0xFFFFFFFF;

// Starts VU0 and gives it its first slice; a running program is finished first.
void vu0ExecMicro(u32 address);
// Starts VU1 after its running program and runs it for up to 3,000,000 cycles.
void vu1ExecMicro(u32 address);
// Runs VU0 until its program ends or executes a pair with the M bit, charging the EE two cycles
// per VU cycle.
void vu0Sync();
// Runs VU0 until its program ends, charging the EE as vu0Sync does.
void vu0WaitMicro();
// Run the unit's program to its end without charging the EE. False when it still runs because
// the emulation thread asked the EE to leave between two slices (a suspend, pause or exit): the
// waiter lets the EE leave and waits again afterwards. waited receives the VU cycles that ran.
bool vu0Finish(u64* waited = nullptr);
bool vu1Finish(u64* waited = nullptr);
// The VU0 and VU1 resets of an FBRST write.
void vif0ResetVu0();
void vif1ResetVu1();

// The CTC2 writes of FBRST and CMSAR1, for the interpreter and the recompiler alike.
void cop2WriteFbrst(u32 value);
void cop2WriteCmsar1(u32 value);
// VU0's working status or clip flag (reg 16 or 18), which a CTC2 of the register writes as well.
u32& cop2WorkingFlag(u32 reg);

// The bodies of VCALLMS (the immediate times 8 as the start) and VCALLMSR (CMSAR0 times 8).
void cop2CallMicro();
void cop2CallMicroReg();

// The COP2 dispatches below the rs table and their tables; handlers decode cpuRegs.code.
using Cop2Handler = void (*)();
void cop2BranchDispatch();
void cop2Special1Dispatch();
void cop2Special2Dispatch();
extern const std::array<Cop2Handler, 32> cop2RsTable;
extern const std::array<Cop2Handler, 32> cop2Bc2Table;
// The macro-mode tables: SPECIAL1 by bits 0-5, SPECIAL2 by bits 6-10 times 4 plus bits 0-1.
extern const std::array<Cop2Handler, 64> cop2Special1Table;
extern const std::array<Cop2Handler, 128> cop2Special2Table;
