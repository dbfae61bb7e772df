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

// The progress of the current command: macroblocks done (CSC, PACK), six words of step state kept
// by the command's machine, and the command word (0xFFFFFFFF when none). Stored raw in "IPU".
struct IpuCommandState
{
    u32 index;
    u32 progress[6];
    u32 current;
};
static_assert(sizeof(IpuCommandState) == 32, "IpuCommandState is a stored layout");

extern IpuCommandState ipuCommandState;
// The thresholds of SETTH.
extern u8 ipuTH0;
extern u8 ipuTH1;

// The bit reader. ipuFillWindow is false when the input FIFO cannot supply the bits; the readers
// below it expect the bits to have been asked for. Bits are taken most significant first.
bool ipuFillWindow(u32 bits);
// The next 32 bits at BP, not consumed (bits past what the window holds are unspecified).
u32 ipuPeekBits32();
void ipuAdvanceBits(u32 bits);
// Eight bytes from BP, consumed; false when they are not there yet.
bool ipuGetBits64(u8* destination);
// The next 8 bits, not consumed; false when they are not there yet.
bool ipuPeekBits8(u8* value);
// Returns the quadwords taken; the output FIFO drains into the fromIPU channel first.
u32 ipuFifoOutWrite(const u128* source, u32 count);
