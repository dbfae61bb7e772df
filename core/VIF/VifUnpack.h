#pragma once

// The interpreted VIF unpack: the UNPACK set-up, the write-mask tables of the generated per-cycle
// routines, the element writers and the loops that run an unpack vector by vector (the ranges
// that wrap past the end of VU data memory; everything else runs generated code).

#include "Utilities/Types.h"

// Per (cycle row r, field f) at 4r + f: a per-cycle routine writes each field as
// (data & keepData) | (old destination & keepDest) | fill.
struct VifWriteMasks
{
    alignas(16) u32 keepData[16];
    alignas(16) u32 keepDest[16];
    alignas(16) u32 fill[16];
};
extern VifWriteMasks vifWriteMasks;

// Fills vifWriteMasks from the unit's MASK register and its ROW and COL values.
void vifPrepareWriteMasks(int idx);

// Writes the NUM register's count of vectors from source into the unit's VU data memory at
// dataAddr, wrapping at its end, with the cycle, mask and mode rules; leaves NUM at 0.
void vif0UnpackLoop(const u8* source);
void vif1UnpackLoop(const u8* source);

// One element writer: the converted components of the element at source, written to the
// destination vector with the unit's MODE and, when masked, its MASK row for the unit's
// cycleIndex.
using VifElementWriter = void (*)(u32* dest, const u8* source);
// The unit's writer for (mode 0-2, usn, CMD & 0x1F); null for the three formats that do not exist.
VifElementWriter vifElementWriter(int idx, u32 mode, bool usn, u32 cmd);
