#pragma once

// What the integer translators (ALU, shifts, multiply/divide) share: the operand fields of the
// instruction being compiled, the register-file words of a GPR and its compile-time constant.

#include "EE/R5900.h"
#include "x86/R5900/CodegenDrivers.h"

namespace EeRecInt
{
inline int rs()
{
    return static_cast<int>((cpuRegs.code >> 21) & 0x1F);
}
inline int rt()
{
    return static_cast<int>((cpuRegs.code >> 16) & 0x1F);
}
inline int rd()
{
    return static_cast<int>((cpuRegs.code >> 11) & 0x1F);
}
inline int sa()
{
    return static_cast<int>((cpuRegs.code >> 6) & 0x1F);
}
inline s32 simm()
{
    return static_cast<s16>(cpuRegs.code & 0xFFFF);
}
inline u32 zimm()
{
    return cpuRegs.code & 0xFFFF;
}

// Word 0 is bits 0-31, word 1 bits 32-63 of the register in cpuRegs.
inline uptr gprWord(int gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}
inline uptr gprLo(int gpr)
{
    return gprWord(gpr, 0);
}
inline uptr gprHi(int gpr)
{
    return gprWord(gpr, 1);
}

inline u64 constValue(int gpr)
{
    return recConstValues[gpr].UD[0];
}
inline u32 constLo(int gpr)
{
    return recConstValues[gpr].UL[0];
}
inline u32 constHi(int gpr)
{
    return recConstValues[gpr].UL[1];
}
inline void setConstValue(int gpr, u64 value)
{
    recConstValues[gpr].UD[0] = value;
}
inline u64 signExtend32(u32 value)
{
    return static_cast<u64>(static_cast<s64>(static_cast<s32>(value)));
}
} // namespace EeRecInt
