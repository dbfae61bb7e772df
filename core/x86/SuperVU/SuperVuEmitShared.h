#pragma once

// Compile-time routines the SuperVU op emitters share: lane moves, the masked merge, the float
// clamps and the MAC and status update. Lane masks are VU destination fields (x = 8 ... w = 1);
// XMM lane 0 holds x.

#include "Utilities/Types.h"

struct alignas(16) SvuVector
{
    u32 lane[4];
};

extern const SvuVector svuMaxFloat, svuMinFloat, svuSignMask, svuAbsMask, svuMantissaMask, svuOneX, svuOnes,
    svuMinusOnes, svuIntOnes;
extern const SvuVector svuClampSignedBound[16], svuClampUnsignedBound[16];

using SvuClampRoutine = void (*)(int reg, int temp);
using SvuMergeRoutine = void (*)(int dest, int src);
extern const SvuMergeRoutine svuMergeTable[16];
extern const SvuClampRoutine svuClampInPlace[16]; // temp unused
extern const SvuClampRoutine svuClampWithTemp[16];
extern const SvuClampRoutine svuClampSignWithTemp[16];

// A temporary XMM register other than the info word's TEMP, or -1 when none is free.
int svuTakeExtraXmm(u32 info);
void svuBroadcastLane(int src, int dest, int field);
void svuUnpackLaneSS(int src, int field, int dest);
void svuFlipDestLane(int reg);
void svuFlipLane(int field, int reg);
void svuUnpackDestLaneSS(int src, int dest);
// May overwrite src unless SSE4.1 is there.
void svuMergeXYZW(int mask, int src, int dest);
void svuClampReg(int reg, int mask);
void svuClampOperand(int mask, int temp, int reg);
// The float at the address clamped into a scratch copy whose address is returned (the word itself,
// which may be an instruction word in micro memory, is never changed); the address itself when
// clamping is off.
uptr svuClampMemFloat(uptr address);
void svuUpdateMacStatus(int result, u32 info);

inline int svuInfoTemp(u32 info)
{
    return int((info >> 24) & 15);
}
