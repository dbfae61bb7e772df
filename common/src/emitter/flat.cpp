/*
 * Turns plain register numbers, absolute addresses and immediates into typed operands and hands
 * them to the emitter's instruction objects and functions, which choose the encoding. Macros stamp
 * out nearly all entries, one macro per argument shape, and the few entries that need a fixed
 * flag, a return value, a check or an unusual argument order are written by hand. The operand type
 * given in an entry matters as much as the call, because it selects the operand width. The x87
 * entries go another way: they write their opcode bytes directly, so the order of those writes is
 * the instruction itself. No state is kept here between calls.
 */
#include "flat.h"

#include "x86emitter.h"

namespace
{
// Builds the operand [base + disp] in whichever memory type the caller names. Mem appears only in
// the return type and cannot be deduced, so each use spells it out: plain xMem where a register or
// the instruction itself gives the size, xMem32 where an immediate is stored and nothing else
// tells the width.
template <class Mem>
Mem xBaseDisp(int base, s32 disp)
{
    // The base is wrapped in xReg32 like any register operand, so the refusal of -1 and of numbers
    // above 7 covers it too. The displacement stays signed: base 5 with disp -8 addresses [ebp-8].
    return Mem::FromAddressExpr(xReg32(base).AddDisp(disp));
}

// Emits one of two equivalent bitwise instructions. The float and integer forms give the same 128
// bits, so the choice cannot change a result; it only decides whether the operation runs as a
// float or an integer one, which can cost a delay when it differs from how the data was produced.
void xEmitTyped(const xSimdOpcode& floatForm, const xSimdOpcode& intForm, int to, int from)
{
    // The source register alone is passed for the decision, so the type recorded for the
    // destination plays no part. The register order changes between the two calls: the choice
    // takes from, the emission takes to first.
    xTypedForm(floatForm, intForm, xRegXmm(from)).EmitRegReg(xRegXmm(to), xRegXmm(from));
}

// The x87 memory forms address the float absolutely: ModRM mod 00, r/m 101, disp32.
void xEmitX87Mem(u8 opcode, int digit, uptr address)
{
    // The three writes must stay in this order, since the processor decodes opcode, then ModRM,
    // then displacement.
    xWrite8(opcode);
    // The digit goes into the reg field, where it extends the opcode instead of naming a register.
    // Digit 3 gives (0 << 6) | (3 << 3) | 5 = 0x1D, so xFSTP_M32 starts with D9 1D, while digit 0
    // gives 0x05 and the same D9 becomes the load of xFLD_M32.
    xWriteModRm(0, digit, 5);
    // The displacement field holds exactly 32 bits, so the cast keeps the low half of a wider uptr
    // and changes nothing where uptr is 32 bits. Reading it as an absolute address depends on
    // 32-bit mode; in 64-bit mode the same ModRM is relative to the next instruction.
    xWrite32(static_cast<u32>(address));
}

// Writes an instruction whose bytes are known in full, with no ModRM computed and no operand
// checked. Both the operand-free entries and xEmitX87St end here.
void xEmitTwoBytes(u8 first, u8 second)
{
    // The first byte takes the lower address. Merging the two into one 16-bit write would need
    // them swapped, because x86 stores the low byte first.
    xWrite8(first);
    xWrite8(second);
}

// The x87 register forms add the stack index to their second byte, where st(8) would be the next
// instruction's st(0).
void xEmitX87St(u8 first, u8 second, int i)
{
    // The unsigned cast lets one comparison reject both ends: -1 becomes 0xFFFFFFFF, which is
    // above 7. It has to run before the first write so that a refused index leaves no half
    // instruction behind. For xFLD_St, index 8 would give 0xC0 + 8 = 0xC8, the second byte of
    // xFXCH_St(0).
    if (static_cast<u32>(i) > 7)
        xEmitterFail(L"x87 stack index is not 0-7");
    // The sum fits a byte for the second bytes used below: the largest is 0xE0 + 7 = 0xE7. Each of
    // them has its low three bits clear, so the index fills exactly those bits; xFSTP_St(1) writes
    // DD D9.
    xEmitTwoBytes(first, static_cast<u8>(second + i));
}
using xMem = xMemOperand;
using xMem8 = xMemOperand8;
using xMem16 = xMemOperand16;
using xMem32 = xMemOperand32;
} // namespace

// One macro per argument shape; each line below defines one entry. Reg and Mem name the operand
// types built from the arguments, call is the object method that emits the instruction.
#define FLAT_RR(name, RegTo, RegFrom, call)                                                                  \
    void name(int to, int from)                                                                              \
    {                                                                                                        \
        call(RegTo(to), RegFrom(from));                                                                      \
    }
// Register first, absolute address second. The entries below pass plain xMem because the register
// type or the instruction fixes the size, as in xCMP_R16_M16, where xReg16 makes the access 16
// bits wide. For the compares, the register named to is only the first operand and is not written.
#define FLAT_RM(name, Reg, Mem, call)                                                                        \
    void name(int to, uptr from)                                                                             \
    {                                                                                                        \
        call(Reg(to), Mem::FromDisp(from));                                                                  \
    }
// The mirror of FLAT_RM, with memory as the destination, so the address comes first. Both
// parameters are integers that convert to each other, so a call with its arguments swapped can
// still compile; the entry's name is what tells the order.
#define FLAT_MR(name, Mem, Reg, call)                                                                        \
    void name(uptr to, int from)                                                                             \
    {                                                                                                        \
        call(Mem::FromDisp(to), Reg(from));                                                                  \
    }
// The immediate goes on as given: the objects truncate it to the operand width where that is the
// rule, and refuse a shift count or a compared value that the width would change.
#define FLAT_RI(name, Reg, call)                                                                             \
    void name(int to, s32 imm)                                                                               \
    {                                                                                                        \
        call(Reg(to), imm);                                                                                  \
    }
// With an address and an immediate there is no register to tell the width, so Mem must be a sized
// type. xADD_M32_Imm and xADD_M16_Imm make the same call and differ only in xMem32 against xMem16;
// at 16 bits an immediate of 0x12345 is added as 0x2345.
#define FLAT_MI(name, Mem, call)                                                                             \
    void name(uptr to, s32 imm)                                                                              \
    {                                                                                                        \
        call(Mem::FromDisp(to), imm);                                                                        \
    }
// Further operands are fixed by the instruction and must be loaded by the caller: the Cl shifts
// take their count from cl, and DIV and IDIV divide edx:eax, so edx needs a value first (xCDQ sets
// it for a signed division). With xReg8, numbers 4-7 mean ah, ch, dh and bh in the x86 encoding
// without a REX prefix, not the low bytes of esp to edi.
#define FLAT_R(name, Reg, call)                                                                              \
    void name(int r)                                                                                         \
    {                                                                                                        \
        call(Reg(r));                                                                                        \
    }
// The address is that of the operand in memory. For xJMP_M32 this means the jump goes to the
// address stored at m, not to m itself. xMUL_M32 and xIMUL_M32 multiply eax by the value at m and
// leave the 64-bit product in edx:eax, overwriting edx.
#define FLAT_M(name, Mem, call)                                                                              \
    void name(uptr m)                                                                                        \
    {                                                                                                        \
        call(Mem::FromDisp(m));                                                                              \
    }
// Here the immediate is cut to its low 8 bits before the call, unlike in FLAT_RI, so an oversized
// value is not refused: 0x1E4 acts as 0xE4. It is a control byte, such as a lane selector, and not
// a quantity. The two register types are separate because xPEXTRW and xPINSRW cross between
// general and XMM registers.
#define FLAT_RRI(name, RegTo, RegFrom, call)                                                                 \
    void name(int to, int from, s32 imm)                                                                     \
    {                                                                                                        \
        call(RegTo(to), RegFrom(from), static_cast<u8>(imm));                                                \
    }
// Loads through a base register. The second argument is a register number, not an address, so the
// value that register holds when the emitted code runs decides what is read; only disp is fixed at
// emission.
#define FLAT_RB(name, Reg, Mem, call)                                                                        \
    void name(int to, int base, s32 disp)                                                                    \
    {                                                                                                        \
        call(Reg(to), xBaseDisp<Mem>(base, disp));                                                           \
    }
// Stores through a base register. The displacement stays last, so the source register sits between
// the two halves of the memory operand: xMOV_BaseDisp_R32(5, 0, -8) stores eax at [ebp-8]. All
// three are integers, so the compiler does not notice a swapped base and source.
#define FLAT_BR(name, Mem, Reg, call)                                                                        \
    void name(int base, int from, s32 disp)                                                                  \
    {                                                                                                        \
        call(xBaseDisp<Mem>(base, disp), Reg(from));                                                         \
    }
// These instructions name no operand but still have fixed effects: CDQ overwrites edx with the
// sign of eax, CWDE widens ax into eax, and LAHF puts flags into ah. The MMX registers share
// storage with the x87 stack, so xEMMS belongs between MMX code and x87 code.
#define FLAT_NONE(name, call)                                                                                \
    void name()                                                                                              \
    {                                                                                                        \
        call();                                                                                              \
    }

// Group 1

FLAT_RR(xADD_R32_R32, xReg32, xReg32, xADD.EmitRegReg)
FLAT_RI(xADD_R32_Imm, xReg32, xADD.EmitRegImm)
FLAT_RM(xADD_R32_M32, xReg32, xMem, xADD.EmitRegMem)
FLAT_MR(xADD_M32_R32, xMem, xReg32, xADD.EmitMemReg)
FLAT_RI(xADD_R16_Imm, xReg16, xADD.EmitRegImm)
FLAT_MI(xADD_M32_Imm, xMem32, xADD.EmitMemImm)
FLAT_MI(xADD_M16_Imm, xMem16, xADD.EmitMemImm)

FLAT_RR(xCMP_R32_R32, xReg32, xReg32, xCMP.EmitRegReg)
FLAT_RI(xCMP_R32_Imm, xReg32, xCMP.EmitRegImm)
FLAT_RM(xCMP_R32_M32, xReg32, xMem, xCMP.EmitRegMem)
FLAT_RR(xCMP_R16_R16, xReg16, xReg16, xCMP.EmitRegReg)
FLAT_RI(xCMP_R16_Imm, xReg16, xCMP.EmitRegImm)
FLAT_RM(xCMP_R16_M16, xReg16, xMem, xCMP.EmitRegMem)
FLAT_RI(xCMP_R8_Imm, xReg8, xCMP.EmitRegImm)
FLAT_MI(xCMP_M32_Imm, xMem32, xCMP.EmitMemImm)
FLAT_MI(xCMP_M16_Imm, xMem16, xCMP.EmitMemImm)

FLAT_RR(xOR_R32_R32, xReg32, xReg32, xOR.EmitRegReg)
FLAT_RI(xOR_R32_Imm, xReg32, xOR.EmitRegImm)
FLAT_RM(xOR_R32_M32, xReg32, xMem, xOR.EmitRegMem)
FLAT_MR(xOR_M32_R32, xMem, xReg32, xOR.EmitMemReg)
FLAT_RR(xOR_R16_R16, xReg16, xReg16, xOR.EmitRegReg)
FLAT_RI(xOR_R16_Imm, xReg16, xOR.EmitRegImm)
FLAT_RM(xOR_R16_M16, xReg16, xMem, xOR.EmitRegMem)
FLAT_RR(xOR_R8_R8, xReg8, xReg8, xOR.EmitRegReg)
FLAT_MI(xOR_M32_Imm, xMem32, xOR.EmitMemImm)
FLAT_MI(xOR_M8_Imm, xMem8, xOR.EmitMemImm)

FLAT_RI(xADC_R32_Imm, xReg32, xADC.EmitRegImm)
FLAT_RM(xADC_R32_M32, xReg32, xMem, xADC.EmitRegMem)
FLAT_MI(xADC_M32_Imm, xMem32, xADC.EmitMemImm)
FLAT_RR(xSBB_R32_R32, xReg32, xReg32, xSBB.EmitRegReg)

FLAT_RR(xAND_R32_R32, xReg32, xReg32, xAND.EmitRegReg)
FLAT_RI(xAND_R32_Imm, xReg32, xAND.EmitRegImm)
FLAT_RM(xAND_R32_M32, xReg32, xMem, xAND.EmitRegMem)
FLAT_MR(xAND_M32_R32, xMem, xReg32, xAND.EmitMemReg)
FLAT_RR(xAND_R16_R16, xReg16, xReg16, xAND.EmitRegReg)
FLAT_RI(xAND_R16_Imm, xReg16, xAND.EmitRegImm)
FLAT_RM(xAND_R16_M16, xReg16, xMem, xAND.EmitRegMem)
FLAT_RI(xAND_R8_Imm, xReg8, xAND.EmitRegImm)
FLAT_MI(xAND_M32_Imm, xMem32, xAND.EmitMemImm)

FLAT_RR(xSUB_R32_R32, xReg32, xReg32, xSUB.EmitRegReg)
FLAT_RI(xSUB_R32_Imm, xReg32, xSUB.EmitRegImm)
FLAT_RM(xSUB_R32_M32, xReg32, xMem, xSUB.EmitRegMem)
FLAT_MR(xSUB_M32_R32, xMem, xReg32, xSUB.EmitMemReg)
FLAT_RR(xSUB_R16_R16, xReg16, xReg16, xSUB.EmitRegReg)
FLAT_RI(xSUB_R16_Imm, xReg16, xSUB.EmitRegImm)
FLAT_MI(xSUB_M32_Imm, xMem32, xSUB.EmitMemImm)

FLAT_RR(xXOR_R32_R32, xReg32, xReg32, xXOR.EmitRegReg)
FLAT_RI(xXOR_R32_Imm, xReg32, xXOR.EmitRegImm)
FLAT_RM(xXOR_R32_M32, xReg32, xMem, xXOR.EmitRegMem)
FLAT_MR(xXOR_M32_R32, xMem, xReg32, xXOR.EmitMemReg)
FLAT_MI(xXOR_M32_Imm, xMem32, xXOR.EmitMemImm)

// Shifts

FLAT_R(xSHL_R32_Cl, xReg32, xSHL.EmitRegCl)
FLAT_RI(xSHL_R32_Imm8, xReg32, xSHL.EmitRegImm)
FLAT_RI(xSHL_R16_Imm8, xReg16, xSHL.EmitRegImm)
FLAT_RI(xSHL_R8_Imm8, xReg8, xSHL.EmitRegImm)
FLAT_MI(xSHL_M32_Imm8, xMem32, xSHL.EmitMemImm)
FLAT_R(xSHR_R32_Cl, xReg32, xSHR.EmitRegCl)
FLAT_RI(xSHR_R32_Imm8, xReg32, xSHR.EmitRegImm)
FLAT_MI(xSHR_M32_Imm8, xMem32, xSHR.EmitMemImm)
FLAT_R(xSAR_R32_Cl, xReg32, xSAR.EmitRegCl)
FLAT_RI(xSAR_R32_Imm8, xReg32, xSAR.EmitRegImm)
FLAT_RI(xSAR_R16_Imm8, xReg16, xSAR.EmitRegImm)
FLAT_MI(xSAR_M32_Imm8, xMem32, xSAR.EmitMemImm)

// Moves

FLAT_RR(xMOV_R32_R32, xReg32, xReg32, xMOV.EmitReg32Reg32)
FLAT_RM(xMOV_R32_M32, xReg32, xMem, xMOV.EmitRegMem)
FLAT_MR(xMOV_M32_R32, xMem, xReg32, xMOV.EmitMemReg)
FLAT_MR(xMOV_M16_R16, xMem, xReg16, xMOV.EmitMemReg)
FLAT_MI(xMOV_M32_Imm32, xMem32, xMOV.EmitMemImm)
FLAT_MI(xMOV_M16_Imm16, xMem16, xMOV.EmitMemImm)
FLAT_RB(xMOV_R32_BaseDisp, xReg32, xMem, xMOV.EmitRegMem)
FLAT_BR(xMOV_BaseDisp_R32, xMem, xReg32, xMOV.EmitMemReg)

void xMOV_BaseDisp_Imm32(int base, s32 imm, s32 disp)
{
    // xMem32 is what makes this a 32-bit store, as neither the immediate nor the base register
    // says so. The immediate comes before the displacement: arguments (5, 1, 8) store the dword 1
    // at [ebp+8].
    xMOV.EmitMemImm(xBaseDisp<xMem32>(base, disp), imm);
}

// Unary, multiply, divide

FLAT_R(xINC_R32, xReg32, xINC.EmitReg)
FLAT_R(xDEC_R32, xReg32, xDEC.EmitReg)
FLAT_R(xNOT_R32, xReg32, xNOT.EmitReg)
FLAT_M(xNOT_M32, xMem32, xNOT.EmitMem)
FLAT_R(xNEG_R32, xReg32, xNEG.EmitReg)
FLAT_R(xNEG_R16, xReg16, xNEG.EmitReg)
FLAT_R(xDIV_R32, xReg32, xDIV.EmitReg)
FLAT_R(xIDIV_R32, xReg32, xIDIV.EmitReg)
FLAT_M(xMUL_M32, xMem32, xMUL.EmitMem)
FLAT_M(xIMUL_M32, xMem32, xIMUL.EmitMem)

// Extensions

FLAT_RR(xMOVSX_R32_R16, xReg32, xReg16, xMOVSX.EmitRegReg16)
FLAT_RR(xMOVZX_R32_R16, xReg32, xReg16, xMOVZX.EmitRegReg16)
FLAT_RR(xMOVSX_R32_R8, xReg32, xReg8, xMOVSX.EmitRegReg8)
FLAT_RR(xMOVZX_R32_R8, xReg32, xReg8, xMOVZX.EmitRegReg8)
FLAT_RM(xMOVZX_R32_M16, xReg32, xMem, xMOVZX.EmitRegMem16)
FLAT_RB(xMOVZX_R32_BaseDisp16, xReg32, xMem, xMOVZX.EmitRegMem16)

// Test, bit scan, conditionals

FLAT_RI(xTEST_R32_Imm32, xReg32, xTEST.EmitRegImm)
FLAT_RR(xTEST_R32_R32, xReg32, xReg32, xTEST.EmitReg32Reg32)
FLAT_RR(xTEST_R16_R16, xReg16, xReg16, xTEST.EmitRegReg)
FLAT_RI(xTEST_R8_Imm8, xReg8, xTEST.EmitRegImm)
FLAT_MI(xTEST_M32_Imm32, xMem32, xTEST.EmitMemImm)
FLAT_RR(xBSR_R32_R32, xReg32, xReg32, xBSR.EmitRegReg)
FLAT_RR(xCMOVE_R32_R32, xReg32, xReg32, xCMOV.E.EmitRegReg)
FLAT_R(xSETL_R8, xReg8, xSET.L.EmitReg)
FLAT_R(xSETG_R8, xReg8, xSET.G.EmitReg)
FLAT_R(xSETA_R8, xReg8, xSET.A.EmitReg)
FLAT_R(xSETB_R8, xReg8, xSET.B.EmitReg)
FLAT_R(xSETNE_R8, xReg8, xSET.NE.EmitReg)
FLAT_R(xSETE_R8, xReg8, xSET.E.EmitReg)

// LEA

void xLEA_R32_BaseDisp(int to, int base, s32 disp)
{
    // The last argument says that the flags need not be preserved, so a shorter instruction that
    // changes them may be emitted in place of LEA. Callers must not keep a compare result alive
    // across any of the three LEA entries.
    xLEA.Emit(xReg32(to), xBaseDisp<xMem>(base, disp), false);
}

// Sets to = base + index, with neither scale nor displacement. Both sources keep their values
// unless to names one of them: arguments (0, 3, 1) give eax = ebx + ecx.
void xLEA_R32_BaseIndex(int to, int base, int index)
{
    // Both numbers become register objects before they are added, so each gets the same refusal of
    // -1 and of numbers above 7 as any other operand.
    xLEA.Emit(xReg32(to), xMem::FromAddressExpr(xReg32(base).AddReg(xReg32(index))), false);
}

// Sets to = index << shift by means of a scaled address without a base. The range is 0-3 because
// x86 addressing has a two-bit scale field, which can only multiply by 1, 2, 4 or 8.
void xLEA_R32_IndexShift(int to, int index, int shift)
{
    // 1 << shift beyond 31 is undefined, and wraps to another factor on x86.
    if (static_cast<u32>(shift) > 3)
        xEmitterFail(L"Index shift is not 0-3");
    // MulFactor takes the multiplier, not the shift count: shift 3 passes 8, so an index holding 5
    // yields 40. Passing shift directly would multiply by 3.
    xLEA.Emit(xReg32(to), xMem::FromAddressExpr(xReg32(index).MulFactor(1 << shift)), false);
}

// Stack and branches

FLAT_R(xPUSH_R32, xReg32, xEmitPushReg)
FLAT_NONE(xCDQ, xEmitCdq)
FLAT_NONE(xCWDE, xEmitCwde)
FLAT_NONE(xLAHF, xEmitLahf)
FLAT_R(xJMP_R32, xReg32, xJMP.EmitReg)
FLAT_M(xJMP_M32, xMem, xJMP.EmitMem)

u32* xPUSH_Imm32(s32 imm)
{
    // The cast keeps the bit pattern, so -1 is pushed as 0xFFFFFFFF. The result points into the
    // emitted code and not at the stack; writing through it changes what later runs of that code
    // push. Returning it is also why no macro is used, since those all define void functions.
    return xEmitPushImm32(static_cast<u32>(imm));
}

// MMX

FLAT_NONE(xEMMS, xEMMS_Impl)
FLAT_RM(xMOVQ_Mm_M64, xRegMmx, xMem, xMOVQ_Mm_M64_Impl)
FLAT_MR(xMOVQ_M64_Mm, xMem, xRegMmx, xMOVQ_M64_Mm_Impl)
FLAT_RR(xMOVQ_Mm_Mm, xRegMmx, xRegMmx, xMOVQ_Mm_Mm_Impl)
FLAT_RM(xMOVD_Mm_M32, xRegMmx, xMem, xMOVD_Mm_M32_Impl)
FLAT_MR(xMOVD_M32_Mm, xMem, xRegMmx, xMOVD_M32_Mm_Impl)
FLAT_RR(xMOVD_Mm_R32, xRegMmx, xReg32, xMOVD_Mm_R32_Impl)
FLAT_RR(xMOVD_R32_Mm, xReg32, xRegMmx, xMOVD_R32_Mm_Impl)
FLAT_RR(xPAND_Mm_Mm, xRegMmx, xRegMmx, xPAND.EmitMmxRegReg)
FLAT_RR(xPOR_Mm_Mm, xRegMmx, xRegMmx, xPOR.EmitMmxRegReg)
FLAT_RR(xPXOR_Mm_Mm, xRegMmx, xRegMmx, xPXOR.EmitMmxRegReg)
FLAT_RR(xPSLLQ_Mm_Mm, xRegMmx, xRegMmx, xPSLL.Q.EmitMmxRegReg)
FLAT_RI(xPSLLQ_Mm_Imm8, xRegMmx, xPSLL.Q.EmitMmxImm)
FLAT_RR(xPSRLQ_Mm_Mm, xRegMmx, xRegMmx, xPSRL.Q.EmitMmxRegReg)
FLAT_RI(xPSRLQ_Mm_Imm8, xRegMmx, xPSRL.Q.EmitMmxImm)
FLAT_RI(xPSRAD_Mm_Imm8, xRegMmx, xPSRA.D.EmitMmxImm)
FLAT_RR(xPSUBD_Mm_Mm, xRegMmx, xRegMmx, xPSUB.D.EmitMmxRegReg)
FLAT_RR(xPCMPGTD_Mm_Mm, xRegMmx, xRegMmx, xPCMPGT.D.EmitMmxRegReg)
FLAT_RR(xPUNPCKHDQ_Mm_Mm, xRegMmx, xRegMmx, xPUNPCK.HDQ.EmitMmxRegReg)
FLAT_RR(xPUNPCKLDQ_Mm_Mm, xRegMmx, xRegMmx, xPUNPCK.LDQ.EmitMmxRegReg)
FLAT_RRI(xPSHUFW_Mm_Mm_Imm8, xRegMmx, xRegMmx, xPSHUF.W.EmitMmxRegRegImm8)

// Packed integer

FLAT_RR(xPAND_Xmm_Xmm, xRegXmm, xRegXmm, xPAND.EmitRegReg)
FLAT_RM(xPAND_Xmm_M128, xRegXmm, xMem, xPAND.EmitRegMem)
FLAT_RR(xPANDN_Xmm_Xmm, xRegXmm, xRegXmm, xPANDN.EmitRegReg)
FLAT_RR(xPOR_Xmm_Xmm, xRegXmm, xRegXmm, xPOR.EmitRegReg)
FLAT_RM(xPOR_Xmm_M128, xRegXmm, xMem, xPOR.EmitRegMem)
FLAT_RR(xPXOR_Xmm_Xmm, xRegXmm, xRegXmm, xPXOR.EmitRegReg)
FLAT_RM(xPXOR_Xmm_M128, xRegXmm, xMem, xPXOR.EmitRegMem)

FLAT_RR(xPADDB_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.B.EmitRegReg)
FLAT_RR(xPADDW_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.W.EmitRegReg)
FLAT_RR(xPADDD_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.D.EmitRegReg)
FLAT_RR(xPADDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.Q.EmitRegReg)
FLAT_RR(xPADDSB_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.SB.EmitRegReg)
FLAT_RR(xPADDSW_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.SW.EmitRegReg)
FLAT_RR(xPADDUSB_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.USB.EmitRegReg)
FLAT_RR(xPADDUSW_Xmm_Xmm, xRegXmm, xRegXmm, xPackedAdd.USW.EmitRegReg)
FLAT_RM(xPADDD_Xmm_M128, xRegXmm, xMem, xPackedAdd.D.EmitRegMem)
FLAT_RM(xPADDQ_Xmm_M128, xRegXmm, xMem, xPackedAdd.Q.EmitRegMem)

FLAT_RR(xPSUBB_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.B.EmitRegReg)
FLAT_RR(xPSUBW_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.W.EmitRegReg)
FLAT_RR(xPSUBD_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.D.EmitRegReg)
FLAT_RR(xPSUBQ_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.Q.EmitRegReg)
FLAT_RR(xPSUBSB_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.SB.EmitRegReg)
FLAT_RR(xPSUBSW_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.SW.EmitRegReg)
FLAT_RR(xPSUBUSB_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.USB.EmitRegReg)
FLAT_RR(xPSUBUSW_Xmm_Xmm, xRegXmm, xRegXmm, xPSUB.USW.EmitRegReg)
FLAT_RM(xPSUBD_Xmm_M128, xRegXmm, xMem, xPSUB.D.EmitRegMem)
FLAT_RM(xPSUBQ_Xmm_M128, xRegXmm, xMem, xPSUB.Q.EmitRegMem)

FLAT_RR(xPCMPEQB_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPEQ.B.EmitRegReg)
FLAT_RR(xPCMPEQW_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPEQ.W.EmitRegReg)
FLAT_RR(xPCMPEQD_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPEQ.D.EmitRegReg)
FLAT_RR(xPCMPGTB_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPGT.B.EmitRegReg)
FLAT_RR(xPCMPGTW_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPGT.W.EmitRegReg)
FLAT_RR(xPCMPGTD_Xmm_Xmm, xRegXmm, xRegXmm, xPCMPGT.D.EmitRegReg)
FLAT_RM(xPCMPEQD_Xmm_M128, xRegXmm, xMem, xPCMPEQ.D.EmitRegMem)
FLAT_RM(xPCMPGTD_Xmm_M128, xRegXmm, xMem, xPCMPGT.D.EmitRegMem)

FLAT_RR(xPUNPCKHDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.HDQ.EmitRegReg)
FLAT_RR(xPUNPCKLDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.LDQ.EmitRegReg)
FLAT_RR(xPUNPCKHBW_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.HBW.EmitRegReg)
FLAT_RR(xPUNPCKLBW_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.LBW.EmitRegReg)
FLAT_RR(xPUNPCKLWD_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.LWD.EmitRegReg)
FLAT_RR(xPUNPCKHWD_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.HWD.EmitRegReg)
FLAT_RR(xPUNPCKLQDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.LQDQ.EmitRegReg)
FLAT_RR(xPUNPCKHQDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPUNPCK.HQDQ.EmitRegReg)
FLAT_RM(xPUNPCKLQDQ_Xmm_M128, xRegXmm, xMem, xPUNPCK.LQDQ.EmitRegMem)
FLAT_RM(xPUNPCKHQDQ_Xmm_M128, xRegXmm, xMem, xPUNPCK.HQDQ.EmitRegMem)

FLAT_RR(xPMULLW_Xmm_Xmm, xRegXmm, xRegXmm, xPMUL.LW.EmitRegReg)
FLAT_RR(xPMULHW_Xmm_Xmm, xRegXmm, xRegXmm, xPMUL.HW.EmitRegReg)
FLAT_RR(xPMULUDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPMUL.UDQ.EmitRegReg)
FLAT_RR(xPMULDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPMUL.DQ.EmitRegReg)
FLAT_RR(xPMAXSW_Xmm_Xmm, xRegXmm, xRegXmm, xPMAX.SW.EmitRegReg)
FLAT_RR(xPMINSW_Xmm_Xmm, xRegXmm, xRegXmm, xPMIN.SW.EmitRegReg)
FLAT_RR(xPMAXSD_Xmm_Xmm, xRegXmm, xRegXmm, xPMAX.SD.EmitRegReg)
FLAT_RR(xPMINSD_Xmm_Xmm, xRegXmm, xRegXmm, xPMIN.SD.EmitRegReg)
FLAT_RR(xPACKSSDW_Xmm_Xmm, xRegXmm, xRegXmm, xPACK.SSDW.EmitRegReg)
FLAT_RR(xPACKUSWB_Xmm_Xmm, xRegXmm, xRegXmm, xPACK.USWB.EmitRegReg)
FLAT_RR(xPABSW_Xmm_Xmm, xRegXmm, xRegXmm, xPABS.W.EmitRegReg)
FLAT_RR(xPABSD_Xmm_Xmm, xRegXmm, xRegXmm, xPABS.D.EmitRegReg)
FLAT_RR(xPMADDWD_Xmm_Xmm, xRegXmm, xRegXmm, xPMADD.WD.EmitRegReg)
FLAT_RR(xPMOVSXDQ_Xmm_Xmm, xRegXmm, xRegXmm, xPMOVSX.EmitDQ)
FLAT_RM(xPMINSD_Xmm_M128, xRegXmm, xMem, xPMIN.SD.EmitRegMem)
FLAT_RM(xPMINUD_Xmm_M128, xRegXmm, xMem, xPMIN.UD.EmitRegMem)

// Packed shifts

FLAT_RI(xPSLLQ_Xmm_Imm8, xRegXmm, xPSLL.Q.EmitXmmImm)
FLAT_RR(xPSLLD_Xmm_Xmm, xRegXmm, xRegXmm, xPSLL.D.EmitRegReg)
FLAT_RI(xPSLLD_Xmm_Imm8, xRegXmm, xPSLL.D.EmitXmmImm)
FLAT_RI(xPSLLW_Xmm_Imm8, xRegXmm, xPSLL.W.EmitXmmImm)
FLAT_RI(xPSLLDQ_Xmm_Imm8, xRegXmm, xPSLL.Q.EmitByteShiftImm)
FLAT_RI(xPSRLQ_Xmm_Imm8, xRegXmm, xPSRL.Q.EmitXmmImm)
FLAT_RR(xPSRLD_Xmm_Xmm, xRegXmm, xRegXmm, xPSRL.D.EmitRegReg)
FLAT_RI(xPSRLD_Xmm_Imm8, xRegXmm, xPSRL.D.EmitXmmImm)
FLAT_RI(xPSRLW_Xmm_Imm8, xRegXmm, xPSRL.W.EmitXmmImm)
FLAT_RI(xPSRLDQ_Xmm_Imm8, xRegXmm, xPSRL.Q.EmitByteShiftImm)
FLAT_RR(xPSRAD_Xmm_Xmm, xRegXmm, xRegXmm, xPSRA.D.EmitRegReg)
FLAT_RI(xPSRAD_Xmm_Imm8, xRegXmm, xPSRA.D.EmitXmmImm)
FLAT_RI(xPSRAW_Xmm_Imm8, xRegXmm, xPSRA.W.EmitXmmImm)

// Float arithmetic

FLAT_RM(xANDPS_Xmm_M128, xRegXmm, xMem, xAND.PS.EmitRegMem)
FLAT_RR(xANDPS_Xmm_Xmm, xRegXmm, xRegXmm, xAND.PS.EmitRegReg)
FLAT_RM(xANDPD_Xmm_M128, xRegXmm, xMem, xAND.PD.EmitRegMem)
FLAT_RR(xANDNPS_Xmm_Xmm, xRegXmm, xRegXmm, xANDN.PS.EmitRegReg)
FLAT_RM(xORPS_Xmm_M128, xRegXmm, xMem, xOR.PS.EmitRegMem)
FLAT_RR(xORPS_Xmm_Xmm, xRegXmm, xRegXmm, xOR.PS.EmitRegReg)
FLAT_RM(xXORPS_Xmm_M128, xRegXmm, xMem, xXOR.PS.EmitRegMem)
FLAT_RR(xXORPS_Xmm_Xmm, xRegXmm, xRegXmm, xXOR.PS.EmitRegReg)
FLAT_RR(xXORPD_Xmm_Xmm, xRegXmm, xRegXmm, xXOR.PD.EmitRegReg)

FLAT_RR(xSUBPS_Xmm_Xmm, xRegXmm, xRegXmm, xSUB.PS.EmitRegReg)
FLAT_RM(xSUBSS_Xmm_M32, xRegXmm, xMem, xSUB.SS.EmitRegMem)
FLAT_RR(xSUBSS_Xmm_Xmm, xRegXmm, xRegXmm, xSUB.SS.EmitRegReg)
FLAT_RR(xSUBSD_Xmm_Xmm, xRegXmm, xRegXmm, xSUB.SD.EmitRegReg)
FLAT_RR(xADDPS_Xmm_Xmm, xRegXmm, xRegXmm, xADD.PS.EmitRegReg)
FLAT_RM(xADDSS_Xmm_M32, xRegXmm, xMem, xADD.SS.EmitRegMem)
FLAT_RR(xADDSS_Xmm_Xmm, xRegXmm, xRegXmm, xADD.SS.EmitRegReg)
FLAT_RR(xADDSD_Xmm_Xmm, xRegXmm, xRegXmm, xADD.SD.EmitRegReg)
FLAT_RM(xMULPS_Xmm_M128, xRegXmm, xMem, xIMUL.PS.EmitRegMem)
FLAT_RR(xMULPS_Xmm_Xmm, xRegXmm, xRegXmm, xIMUL.PS.EmitRegReg)
FLAT_RM(xMULSS_Xmm_M32, xRegXmm, xMem, xIMUL.SS.EmitRegMem)
FLAT_RR(xMULSS_Xmm_Xmm, xRegXmm, xRegXmm, xIMUL.SS.EmitRegReg)
FLAT_RR(xMULSD_Xmm_Xmm, xRegXmm, xRegXmm, xIMUL.SD.EmitRegReg)
FLAT_RM(xDIVSS_Xmm_M32, xRegXmm, xMem, xIDIV.SS.EmitRegMem)
FLAT_RR(xDIVSS_Xmm_Xmm, xRegXmm, xRegXmm, xIDIV.SS.EmitRegReg)
FLAT_RR(xDIVSD_Xmm_Xmm, xRegXmm, xRegXmm, xIDIV.SD.EmitRegReg)

FLAT_RM(xMINPS_Xmm_M128, xRegXmm, xMem, xMIN.PS.EmitRegMem)
FLAT_RR(xMINPD_Xmm_Xmm, xRegXmm, xRegXmm, xMIN.PD.EmitRegReg)
FLAT_RM(xMINSS_Xmm_M32, xRegXmm, xMem, xMIN.SS.EmitRegMem)
FLAT_RR(xMINSS_Xmm_Xmm, xRegXmm, xRegXmm, xMIN.SS.EmitRegReg)
FLAT_RR(xMINSD_Xmm_Xmm, xRegXmm, xRegXmm, xMIN.SD.EmitRegReg)
FLAT_RM(xMAXPS_Xmm_M128, xRegXmm, xMem, xMAX.PS.EmitRegMem)
FLAT_RR(xMAXPD_Xmm_Xmm, xRegXmm, xRegXmm, xMAX.PD.EmitRegReg)
FLAT_RM(xMAXSS_Xmm_M32, xRegXmm, xMem, xMAX.SS.EmitRegMem)
FLAT_RR(xMAXSS_Xmm_Xmm, xRegXmm, xRegXmm, xMAX.SS.EmitRegReg)
FLAT_RR(xMAXSD_Xmm_Xmm, xRegXmm, xRegXmm, xMAX.SD.EmitRegReg)

FLAT_RR(xSQRTSS_Xmm_Xmm, xRegXmm, xRegXmm, xSQRT.SS.EmitRegReg)
FLAT_RR(xSQRTSD_Xmm_Xmm, xRegXmm, xRegXmm, xSQRT.SD.EmitRegReg)
FLAT_RR(xHADDPS_Xmm_Xmm, xRegXmm, xRegXmm, xHADD.PS.EmitRegReg)
FLAT_RM(xUCOMISS_Xmm_M32, xRegXmm, xMem, xUCOMI.SS.EmitRegMem)
FLAT_RR(xUCOMISS_Xmm_Xmm, xRegXmm, xRegXmm, xUCOMI.SS.EmitRegReg)
FLAT_RM(xUCOMISD_Xmm_M64, xRegXmm, xMem, xUCOMI.SD.EmitRegMem)
FLAT_RR(xUCOMISD_Xmm_Xmm, xRegXmm, xRegXmm, xUCOMI.SD.EmitRegReg)

// Compares

FLAT_RR(xCMPEQPS_Xmm_Xmm, xRegXmm, xRegXmm, xCMPEQ.EmitPsRegReg)
FLAT_RR(xCMPEQSS_Xmm_Xmm, xRegXmm, xRegXmm, xCMPEQ.EmitSsRegReg)
FLAT_RR(xCMPLTPS_Xmm_Xmm, xRegXmm, xRegXmm, xCMPLT.EmitPsRegReg)
FLAT_RR(xCMPNLEPS_Xmm_Xmm, xRegXmm, xRegXmm, xCMPNLE.EmitPsRegReg)

// Shuffles, inserts, extracts

FLAT_RRI(xSHUFPS_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xSHUFPS_Impl)
FLAT_RRI(xPSHUFD_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xPSHUF.D.EmitRegRegImm8)
FLAT_RRI(xPSHUFLW_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xPSHUF.LW.EmitRegRegImm8)
FLAT_RRI(xPSHUFHW_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xPSHUF.HW.EmitRegRegImm8)
FLAT_RR(xUNPCKLPS_Xmm_Xmm, xRegXmm, xRegXmm, xUNPCKL.PS.EmitRegReg)
FLAT_RR(xUNPCKHPS_Xmm_Xmm, xRegXmm, xRegXmm, xUNPCKH.PS.EmitRegReg)
FLAT_RRI(xPEXTRW_R32_Xmm_Imm8, xReg32, xRegXmm, xPEXTRW_Impl)
FLAT_RRI(xPINSRW_Xmm_R32_Imm8, xRegXmm, xReg32, xPINSRW_Impl)
FLAT_RRI(xINSERTPS_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xINSERTPS_Impl)
FLAT_RRI(xDPPS_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xDPPS.EmitRegRegImm8)
FLAT_RRI(xBLENDPS_Xmm_Xmm_Imm8, xRegXmm, xRegXmm, xBLEND.PS.EmitRegRegImm8)

void xSHUFPS_Xmm_M128_Imm8(int to, uptr from, s32 imm)
{
    // The memory source has its own function, separate from the xSHUFPS_Impl used for two
    // registers. The SSE form of SHUFPS faults unless its 128-bit operand is 16-byte aligned. The
    // low two result lanes come from to and the high two from memory, two selector bits each: 0xE4
    // keeps lanes 0 and 1 of to and takes lanes 2 and 3 of from.
    xSHUFPS_Mem_Impl(xRegXmm(to), xMem::FromDisp(from), static_cast<u8>(imm));
}

// The base-register variant of xSHUFPS_Xmm_M128_Imm8. The selector and the displacement are
// neighbours of the same type, so swapping them compiles and yields a wrong shuffle from a wrong
// address. Arguments (1, 5, 0x44, 16) combine lanes 0 and 1 of xmm1 with the first two floats at
// [ebp+16].
void xSHUFPS_Xmm_BaseDisp_Imm8(int to, int base, s32 imm, s32 disp)
{
    // Only the selector is cut to 8 bits; the displacement keeps its full signed range.
    xSHUFPS_Mem_Impl(xRegXmm(to), xBaseDisp<xMem>(base, disp), static_cast<u8>(imm));
}

// Replaces one 32-bit lane of to with a general register and keeps the other three. The low two
// bits of imm pick the lane, so 2 writes bits 64-95. PINSRD belongs to SSE4.1, so the emitted code
// needs a processor that has it.
void xPINSRD_Xmm_R32_Imm8(int to, int from, s32 imm)
{
    // Written out because the call takes a fourth argument, while FLAT_RRI passes exactly three.
    xPINSR.EmitRegReg32Imm8(xRegXmm(to), xReg32(from), static_cast<u8>(imm), true);
}

// SSE moves

FLAT_RM(xMOVUPS_Xmm_M128, xRegXmm, xMem, xMOVUPS.EmitLoad)
FLAT_MR(xMOVUPS_M128_Xmm, xMem, xRegXmm, xMOVUPS.EmitStore)
FLAT_RM(xMOVAPS_Xmm_M128, xRegXmm, xMem, xMOVAPS.EmitLoad)
FLAT_MR(xMOVAPS_M128_Xmm, xMem, xRegXmm, xMOVAPS.EmitStore)
FLAT_RR(xMOVAPS_Xmm_Xmm, xRegXmm, xRegXmm, xMOVAPS.EmitRegReg)
FLAT_RR(xMOVAPS_Xmm_Xmm_B, xRegXmm, xRegXmm, xMOVAPS.EmitRegReg)
FLAT_RM(xMOVD_Xmm_M32, xRegXmm, xMem, xMOVD_Xmm_M32_Impl)
FLAT_RR(xMOVD_Xmm_R32, xRegXmm, xReg32, xMOVD_Xmm_R32_Impl)
FLAT_MR(xMOVD_M32_Xmm, xMem, xRegXmm, xMOVD_M32_Xmm_Impl)
FLAT_RR(xMOVD_R32_Xmm, xReg32, xRegXmm, xMOVD_R32_Xmm_Impl)
FLAT_RM(xMOVQ_Xmm_M64, xRegXmm, xMem, xMOVQ_Xmm_M64_Impl)
FLAT_RR(xMOVQ_Xmm_Xmm, xRegXmm, xRegXmm, xMOVQ_Xmm_Xmm_Impl)
FLAT_MR(xMOVQ_M64_Xmm, xMem, xRegXmm, xMOVQ_M64_Xmm_Impl)
FLAT_RR(xMOVDQ2Q_Mm_Xmm, xRegMmx, xRegXmm, xMOVDQ2Q_Mm_Xmm_Impl)
FLAT_RR(xMOVQ2DQ_Xmm_Mm, xRegXmm, xRegMmx, xMOVQ2DQ_Impl)
FLAT_RM(xMOVSS_Xmm_M32, xRegXmm, xMem, xMOVSS_Xmm_M32_Impl)
FLAT_MR(xMOVSS_M32_Xmm, xMem, xRegXmm, xMOVSS_M32_Xmm_Impl)
FLAT_RR(xMOVSS_Xmm_Xmm, xRegXmm, xRegXmm, xMOVSS_Xmm_Xmm_Impl)
FLAT_RR(xMOVSD_Xmm_Xmm, xRegXmm, xRegXmm, xMOVSD_Xmm_Xmm_Impl)
FLAT_RM(xMOVLPS_Xmm_M64, xRegXmm, xMem, xMOVL.EmitLoad)
FLAT_MR(xMOVLPS_M64_Xmm, xMem, xRegXmm, xMOVL.EmitStore)
FLAT_RM(xMOVHPS_Xmm_M64, xRegXmm, xMem, xMOVH.EmitLoad)
FLAT_MR(xMOVHPS_M64_Xmm, xMem, xRegXmm, xMOVH.EmitStore)
FLAT_RR(xMOVLHPS_Xmm_Xmm, xRegXmm, xRegXmm, xMOVLHPS.EmitRegReg)
FLAT_RR(xMOVHLPS_Xmm_Xmm, xRegXmm, xRegXmm, xMOVHLPS.EmitRegReg)
FLAT_RR(xMOVMSKPS_R32_Xmm, xReg32, xRegXmm, xMOVMSKPS_Impl)

FLAT_RB(xMOVUPS_Xmm_BaseDisp, xRegXmm, xMem, xMOVUPS.EmitLoad)
FLAT_BR(xMOVUPS_BaseDisp_Xmm, xMem, xRegXmm, xMOVUPS.EmitStore)
FLAT_RB(xMOVAPS_Xmm_BaseDisp, xRegXmm, xMem, xMOVAPS.EmitLoad)
FLAT_BR(xMOVAPS_BaseDisp_Xmm, xMem, xRegXmm, xMOVAPS.EmitStore)
FLAT_RB(xMOVSS_Xmm_BaseDisp, xRegXmm, xMem, xMOVSS_Xmm_M32_Impl)
FLAT_BR(xMOVSS_BaseDisp_Xmm, xMem, xRegXmm, xMOVSS_M32_Xmm_Impl)
FLAT_RB(xMOVLPS_Xmm_BaseDisp, xRegXmm, xMem, xMOVL.EmitLoad)
FLAT_BR(xMOVLPS_BaseDisp_Xmm, xMem, xRegXmm, xMOVL.EmitStore)
FLAT_RB(xMOVHPS_Xmm_BaseDisp, xRegXmm, xMem, xMOVH.EmitLoad)
FLAT_BR(xMOVHPS_BaseDisp_Xmm, xMem, xRegXmm, xMOVH.EmitStore)

// Conversions

FLAT_RR(xCVTTSS2SI_R32_Xmm, xReg32, xRegXmm, xCVTTSS2SI_Impl)
FLAT_RM(xCVTTSS2SI_R32_M32, xReg32, xMem, xCVTTSS2SI_Mem_Impl)
FLAT_RM(xCVTSI2SS_Xmm_M32, xRegXmm, xMem, xCVTSI2SS_Mem_Impl)
FLAT_RR(xCVTSS2SD_Xmm_Xmm, xRegXmm, xRegXmm, xCVTSS2SD_Impl)
FLAT_RR(xCVTSD2SS_Xmm_Xmm, xRegXmm, xRegXmm, xCVTSD2SS_Impl)
FLAT_RR(xCVTDQ2PS_Xmm_Xmm, xRegXmm, xRegXmm, xCVTDQ2PS_Impl)
FLAT_RR(xCVTTPS2DQ_Xmm_Xmm, xRegXmm, xRegXmm, xCVTTPS2DQ_Impl)

// Typed XMM

void xStoreTyped_M32_Xmm(uptr to, int from)
{
    // A store cannot go through xEmitTyped, which works on two registers. The source again decides
    // between MOVSS and MOVD, and both write the same low 32 bits, leaving the bytes after them in
    // memory alone.
    xEmitTypedStore32(xMem::FromDisp(to), xRegXmm(from));
}

// Sets to |= from across all 128 bits, by ORPS or POR.
void xOrTyped_Xmm_Xmm(int to, int from)
{
    // The float opcode has to come first here and in the three functions below, since xEmitTyped
    // tells the two apart only by position. The PS member is the packed float opcode held by the
    // same object that emits the integer OR.
    xEmitTyped(xOR.PS, xPOR, to, from);
}

// Sets to ^= from. With to equal to from the register becomes zero, and the form still follows the
// type of that register.
void xXorTyped_Xmm_Xmm(int to, int from)
{
    xEmitTyped(xXOR.PS, xPXOR, to, from);
}

// Sets to &= from, by ANDPS or PAND. Swapping the registers gives the same bits but puts them in
// the other register and may pick the other form.
void xAndTyped_Xmm_Xmm(int to, int from)
{
    xEmitTyped(xAND.PS, xPAND, to, from);
}

// Sets to = ~to & from: the destination is the operand that gets inverted, so here the argument
// order changes the value. With 0x80000000 in a lane of to as a mask and 0xBF800000 (-1.0f) in
// from, the result is 0x7FFFFFFF & 0xBF800000 = 0x3F800000, which is 1.0f.
void xAndNotTyped_Xmm_Xmm(int to, int from)
{
    xEmitTyped(xANDN.PS, xPANDN, to, from);
}

// x87: the register forms add the stack index to the second opcode byte.

#define FLAT_X87(name, first, second)                                                                        \
    void name()                                                                                              \
    {                                                                                                        \
        xEmitTwoBytes(first, second);                                                                        \
    }
// Here second is the byte for st(0), and the index is added when the entry is called. A new entry
// needs a value with its low three bits clear, or the addition would carry into the bits that
// select the operation.
#define FLAT_X87_ST(name, first, second)                                                                     \
    void name(int i)                                                                                         \
    {                                                                                                        \
        xEmitX87St(first, second, i);                                                                        \
    }
// The digit is the number after the slash in the usual opcode notation, so D8 /1 is written as
// 0xD8, 1. It must be 0-7 to fit the reg field of ModRM.
#define FLAT_X87_M32(name, opcode, digit)                                                                    \
    void name(uptr address)                                                                                  \
    {                                                                                                        \
        xEmitX87Mem(opcode, digit, address);                                                                 \
    }

// Many entries share the first byte D9 without clashing: register and constant forms have a second
// byte of 0xC0 or more, while the memory forms have mod 00 and stay below 0x40. xFADD_St_St0 uses
// DC so that the result lands in st(i), and xFSUB_St0_St uses D8 so that it lands in st(0). Loads
// push and the FSTP forms pop, so the same value has another index afterwards. xFEMMS is no x87
// instruction but fits the two-byte shape.
FLAT_X87_M32(xFLD_M32, 0xD9, 0)
FLAT_X87_ST(xFLD_St, 0xD9, 0xC0)
FLAT_X87(xFLD1, 0xD9, 0xE8)
FLAT_X87(xFLDL2E, 0xD9, 0xEA)
FLAT_X87_M32(xFSTP_M32, 0xD9, 3)
FLAT_X87_ST(xFSTP_St, 0xDD, 0xD8)
FLAT_X87(xFRNDINT, 0xD9, 0xFC)
FLAT_X87_ST(xFXCH_St, 0xD9, 0xC8)
FLAT_X87(xF2XM1, 0xD9, 0xF0)
FLAT_X87(xFSCALE, 0xD9, 0xFD)
FLAT_X87(xFPATAN, 0xD9, 0xF3)
FLAT_X87(xFSIN, 0xD9, 0xFE)
FLAT_X87_ST(xFADD_St_St0, 0xDC, 0xC0)
FLAT_X87_ST(xFSUB_St0_St, 0xD8, 0xE0)
FLAT_X87_M32(xFMUL_M32, 0xD8, 1)
FLAT_X87(xFEMMS, 0x0F, 0x0E)

#undef FLAT_RR
#undef FLAT_RM
#undef FLAT_MR
#undef FLAT_RI
#undef FLAT_MI
#undef FLAT_R
#undef FLAT_M
#undef FLAT_RRI
#undef FLAT_RB
#undef FLAT_BR
#undef FLAT_NONE
#undef FLAT_X87
#undef FLAT_X87_ST
#undef FLAT_X87_M32
