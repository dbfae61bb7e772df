#pragma once

// One instruction-pair step of a micro program, with the FMAC, FDIV and EFU pipelines that carry
// flags, Q and P to their registers. The caller masks TPC before a step and adds 1 to the cycle
// after it.

#include "VU/VuRegisters.h"

void vu0ExecInstructionPair();
void vu1ExecInstructionPair();
// Waits for the oldest pending FMAC write of VF r in a field of mask.
void vuStallOnFmac(VURegisters& unit, u32 r, u32 mask);
// Drains every pipeline: the end of a program and XGKICK.
void vuCompletePipelines(VURegisters& unit);
