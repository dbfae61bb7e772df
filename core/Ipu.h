#pragma once

// The IPU as the EE's register handlers see it: the command and control writes, the command
// processor, the two FIFOs and the bit reader's counts that register reads compose.

#include <cstddef>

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

// The toIPU channel (IPU1, channel 4); saved byte for byte, so its layout is the stored one.
struct Ipu1DmaState
{
    u8 inProgress;   // a block of QWC quadwords is being transferred
    u8 transferMode; // 0 normal, 1 chain, 2 finished
    u8 dmaFinished;  // no tag follows the current block
    u8 reserved3[10];
    u8 chainTagId; // id of the tag of the current block
    u8 reserved14[2];
    u32 nextTadr; // TADR to take after a next tag's block
};
static_assert(sizeof(Ipu1DmaState) == 20 && offsetof(Ipu1DmaState, chainTagId) == 13 &&
                  offsetof(Ipu1DmaState, nextTadr) == 16,
              "Ipu1DmaState is a stored layout");

extern Ipu1DmaState ipu1DmaState;

// One toIPU step: fills the IPU input FIFO as far as it has room; returns the quadwords moved.
int ipu1DmaRun();
