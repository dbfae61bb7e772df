#pragma once

// Fields of the word in cpuRegs.code as the EE printers read them. Private to core/debug.

#include "EE/R5900InstrFields.h"

namespace EeDisasmFields
{
using R5900Fields::rd;
using R5900Fields::rs;
using R5900Fields::rt;
using R5900Fields::sa;

inline u32 imm()
{
    return cpuRegs.code & 0xFFFF;
}
// pc + 4 + the sign-extended offset in words, wrapping at 32 bits.
inline u32 branchTarget(u32 pc)
{
    return pc + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(imm()))) << 2);
}
} // namespace EeDisasmFields
