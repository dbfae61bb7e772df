#pragma once

// Operand decoding of the instruction word in cpuRegs.code, shared by the interpreter's
// instruction files and the EE disassembler (core/debug); not for other units.

#include "R5900.h"

namespace R5900Fields
{
inline u32 rs()
{
    return (cpuRegs.code >> 21) & 0x1F;
}
inline u32 rt()
{
    return (cpuRegs.code >> 16) & 0x1F;
}
inline u32 rd()
{
    return (cpuRegs.code >> 11) & 0x1F;
}
inline u32 sa()
{
    return (cpuRegs.code >> 6) & 0x1F;
}
// The immediate sign-extended to 64 bits, and zero-extended.
inline s64 simm()
{
    return static_cast<s16>(cpuRegs.code & 0xFFFF);
}
inline u64 zimm()
{
    return cpuRegs.code & 0xFFFF;
}

inline GprRegister& gprRs()
{
    return cpuRegs.GPR[rs()];
}
inline GprRegister& gprRt()
{
    return cpuRegs.GPR[rt()];
}

inline u64 signExtend32(u32 value)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(value)));
}

// Writes to GPR 0 are dropped; only the low doubleword changes.
inline void writeUD0(u32 reg, u64 value)
{
    if (reg)
        cpuRegs.GPR[reg].UD[0] = value;
}
} // namespace R5900Fields
