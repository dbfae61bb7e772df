#pragma once

// The EE side of coprocessor 2: the routines that start VU0 and VU1 micro programs and wait for
// them. The VIF command loops call them as well as the COP2 instructions.

#include "Utilities/Types.h"

// A micro program's start as a byte address in the unit's micro memory; NoStartAddress continues
// at TPC.
constexpr u32 NoStartAddress = 0xFFFFFFFF;

// Starts VU0 and gives it its first slice; a running program is finished first.
void vu0ExecMicro(u32 address);
// Starts VU1 after its running program and runs it for up to 3,000,000 cycles.
void vu1ExecMicro(u32 address);
// Run the unit's program to its end without charging the EE.
void vu0Finish();
void vu1Finish();
