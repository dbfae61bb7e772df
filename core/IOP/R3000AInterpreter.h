#pragma once

// The IOP interpreter: one R3000A instruction at a time through six opcode tables, with branch
// delay slots and the IOP event test after every taken branch. Loads write their register at once
// (no load delay slot is modelled). It fills the Execute and ExecuteBlock slots of iopInterpreter.

#include "Utilities/Types.h"

typedef void (*IopOpHandler)();

extern const IopOpHandler iopOpTable[64];
extern const IopOpHandler iopOpSpecial[64];
extern const IopOpHandler iopOpRegImm[32];
extern const IopOpHandler iopOpCop0[32];
extern const IopOpHandler iopOpCop2[64];
extern const IopOpHandler iopOpCop2Basic[32];

// Set while a branch's delay slot runs.
extern bool iopIsDelaySlot;
// Set by every taken branch; ends the inner loop of iopIntExecuteBlock.
extern bool iopBranchTaken;
// Target of the branch whose delay slot runs.
extern u32 iopBranchTarget;

// Runs one instruction.
void iopIntExecI();
// Runs the IOP for eeCycles EE cycles, looking at the budget only after taken branches; returns
// the EE cycles still owed (zero or negative when it ran ahead).
s32 iopIntExecuteBlock(s32 eeCycles);
