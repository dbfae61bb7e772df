#pragma once

// The EE recompiler's block-local constant propagation and the drivers its integer, MMI and FPU
// translators are written against. A translator hands its cases to a driver, which picks the case
// by what is known at compile time, puts the register file in the state the case expects and
// keeps the constant state of the destination. All drivers decode the instruction word in
// cpuRegs.code.

#include "EE/R5900.h"
#include "x86/RegisterAllocator.h"

// Bit r: GPR r holds a value known at compile time.
extern u32 recConstMask;
// Bit r: that value is already stored in cpuRegs (meaningful only while recConstMask has r).
extern u32 recConstFlushed;
// The known values: the full low 64 bits (UD[0]), a 32-bit result sign-extended.
alignas(16) extern GprRegister recConstValues[32];

inline bool recIsConst(int gpr)
{
    return (recConstMask >> gpr) & 1;
}
inline bool recIsConstFlushed(int gpr)
{
    return (recConstFlushed >> gpr) & 1;
}

// Flags word: what the instruction reads and writes.
constexpr u32 CG_READ_LO = 0x01;
constexpr u32 CG_READ_HI = 0x02;
constexpr u32 CG_WRITE_LO = 0x04;
constexpr u32 CG_WRITE_HI = 0x08;
constexpr u32 CG_WRITE_D = 0x10;
constexpr u32 CG_READ_D = 0x20;
constexpr u32 CG_READ_S = 0x40;
constexpr u32 CG_READ_T = 0x80;
constexpr u32 CG_HALF_D = 0x100;    // MMI driver: D also bound with RM_HALF
constexpr u32 CG_READ_ACC = 0x200;  // FPU driver: reads the FPU accumulator
constexpr u32 CG_WRITE_ACC = 0x400; // FPU driver: writes the FPU accumulator

// Info word of the XMM drivers (the integer drivers pass 0). The *_REG names are 4-bit fields
// holding an XMM register number; read and build them with infoGetReg and infoPutReg.
constexpr u32 INFO_XMM = 0x02;
constexpr u32 INFO_S_VALID = 0x04;
constexpr u32 INFO_T_VALID = 0x08;
constexpr u32 INFO_S_WRITTEN = 0x10; // the S register holds a value not yet written back
constexpr u32 INFO_T_WRITTEN = 0x20;
constexpr u32 INFO_LO_VALID = 0x40; // FPU driver: the accumulator's register
constexpr u32 INFO_HI_VALID = 0x80;
constexpr u32 INFO_S_REG = 0xFu << 8;
constexpr u32 INFO_T_REG = 0xFu << 12;
constexpr u32 INFO_D_REG = 0xFu << 16;
constexpr u32 INFO_LO_REG = 0xFu << 20;
constexpr u32 INFO_HI_REG = 0xFu << 24;

constexpr int infoGetReg(u32 info, u32 field)
{
    return static_cast<int>((info & field) / (field & (0u - field)));
}
constexpr u32 infoPutReg(u32 field, int xmm)
{
    return (static_cast<u32>(xmm) * (field & (0u - field))) & field;
}

// The constant case works from recConstValues at compile time; the others emit code and take
// the info word.
using RecConstCase = void (*)();
using RecCodegenCase = void (*)(u32 info);

// D = S op T, and two-operand tests (branches, multiply, divide).
void recCodegenRdRsRt(RecConstCase constCase, RecCodegenCase sConstCase, RecCodegenCase tConstCase,
                      RecCodegenCase runCase, u32 flags);
// rt = rs op immediate.
void recCodegenRtRsImm(RecConstCase constCase, RecCodegenCase runCase);
// rd = rt op sa.
void recCodegenRdRtSa(RecConstCase constCase, RecCodegenCase runCase);
// Binds the operands of an MMI instruction to XMM registers and returns the info word; the
// caller emits the operation and clears the needed marks.
u32 recPrepareMmiXmm(u32 flags);
// Binds the operands of an FPU instruction (fs, ft, fd), calls the translator with the info
// word, then clears the needed marks.
void recCodegenFpuXmm(RecCodegenCase translator, u32 flags);
// The register file holds the GPR's current value afterwards; its copies stay.
void recFlushGpr(int gpr);
