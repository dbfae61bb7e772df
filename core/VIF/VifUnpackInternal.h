#pragma once

// What the interpreted unpack and the unpack recompiler share: the VIF registers they read, the
// element sizes and the rules that turn the registers into the shape of an unpack.

#include "Vif.h"

inline VifRegisterBlock vifUnpackRegs(int idx)
{
    return idx ? vif1Regs : vif0Regs;
}
inline u32 vifUnpackReg(int idx, VifRegister reg)
{
    return vifUnpackRegs(idx)[reg];
}
inline void setVifUnpackReg(int idx, VifRegister reg, u32 value)
{
    vifUnpackRegs(idx).set(reg, value);
}

inline VifUnitState& vifUnpackUnit(int idx)
{
    return idx ? vif1State : vif0State;
}

// Bytes of one input element by format (CMD & 0x0F); formats 3, 7 and 11 do not exist.
constexpr u8 vifUnpackElementBytes[16] = {4, 2, 1, 0, 8, 4, 2, 0, 12, 6, 3, 0, 16, 8, 4, 2};
constexpr u32 VifUnpackV4_5 = 15;

// Bytes of input read past the end of an unpack's data at most (a V3-32 or V4-32 fill cycle
// after the last element); the source handed to an unpack is readable that far.
constexpr u32 VifUnpackReadSlack = 16;

constexpr u32 vifDataMemMask(int idx)
{
    return idx ? 0x3FF0u : 0xFF0u;
}
constexpr u32 vifDataMemSize(int idx)
{
    return idx ? 0x4000u : 0x1000u;
}

// The write cycle in force. WL 0 with CL 0 writes like CL = WL (the set-up drops WL 0 with CL set).
struct VifUnpackCycle
{
    u32 cl, wl;

    bool isFill() const { return cl < wl; }
};
inline VifUnpackCycle vifUnpackCycle(int idx)
{
    const u32 cycle = vifUnpackReg(idx, VifCycle);
    VifUnpackCycle c{cycle & 0xFF, (cycle >> 8) & 0xFF};
    if (c.wl == 0)
        c = {1, 1};
    return c;
}

// MODE as the unpack applies it: 0 none, 1 offset, 2 difference. The undefined MODE 3 adds
// nothing (the set-up reports it), and V4-5 ignores MODE.
inline u32 vifUnpackMode(int idx, u32 format)
{
    const u32 mode = vifUnpackReg(idx, VifMode) & 3;
    return (mode == 3 || format == VifUnpackV4_5) ? 0 : mode;
}

// NUM of the UNPACK in the CODE register, 0 meaning 256.
inline u32 vifUnpackCodeNum(int idx)
{
    const u32 num = (vifUnpackReg(idx, VifCode) >> 16) & 0xFF;
    return num ? num : 256;
}
