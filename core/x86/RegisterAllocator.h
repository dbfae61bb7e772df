#pragma once

// The recompilers' register allocator: slot tables for the x86, MMX and XMM registers that hold
// guest values across a block. Only the operations the memory access code takes its temporary
// registers through are declared so far.

#include "Utilities/Types.h"

// xmmRegTypes values of a slot's data.
enum XmmDataType : int
{
    XmmTypeInt = 0,
    XmmTypeFloat = 1,
};

// True when an XMM slot is free or can be had without evicting a live guest value.
bool _anyFreeXMMreg();
// Spills the given register (or, with -1, takes a free one) and holds it as a temporary of the
// given data type; returns the register number.
int _takeTempXMMreg(int xmm, int type);
// Writes a dirty slot back and frees it.
void _spillXMMreg(int xmm);

bool _anyFreeMMXreg();
// A free MMX register, evicting if needed; -1 when every slot is needed.
int _getFreeMMXreg();

// Set once generated code of the current block touches MMX registers (EMMS is then due before
// calls).
extern u16 mmxUsedInBlock;
