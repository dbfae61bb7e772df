#pragma once

// The IPU as the EE's register handlers see it: the command and control writes, the command
// processor, the two FIFOs and the bit reader's counts that register reads compose.

#include "Utilities/Types.h"
#include "vtlb.h"

// The window of two quadwords over the input FIFO; stored raw in the "IPU" section.
struct IpuBitReader
{
    u128 window[2];
    u32 BP;  // bit position in the first quadword, 0-127
    u32 IFC; // quadwords in the input FIFO, 0-8
    u32 FP;  // quadwords present in the window, 0-2
    u32 reserved;
};
static_assert(sizeof(IpuBitReader) == 48, "IpuBitReader is a stored layout");

extern IpuBitReader ipuBitReader;
// The source of IPU_CTRL.CBP (its low 6 bits).
extern u32 ipuCodedBlockPattern;

// Runs the current command until it completes or needs data it cannot get.
void ipuProcessCommand();
// A guest write of IPU_CMD (the command word) and of IPU_CTRL.
void ipuCmdWrite(u32 command);
void ipuCtrlWrite(u32 value);
// Each returns the quadwords it moved: into the input FIFO (at most 8 - IFC), out of the output
// FIFO.
u32 ipuFifoInWrite(const u128* source, u32 count);
u32 ipuFifoOutRead(u128* destination, u32 count);
