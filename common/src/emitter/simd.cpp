/*
 * Turns SIMD descriptors and operands into machine code at the emit position. An encoder checks
 * its operands, then xWriteSimdOpcode writes the prefix and opcode bytes, then the ModRM part
 * follows and last an immediate if there is one. The fixed encoders pair a constant descriptor
 * with an operand order, because the ModRM reg field holds the destination in some instructions
 * and the source in others. The typed store and the save area work on two arrays indexed by XMM
 * register number.
 */
#include "simd.h"

#include "instructions.h"

s32 xmmRegTypes[8] = {};
// The alignment is required: the save area is accessed with MOVAPS, which faults on an address off
// a 16-byte boundary.
alignas(16) u8 xmmSaveArea[8][16];

void xWriteSimdOpcode(u8 prefix, u16 opcode)
{
    // Opcode 0 marks an empty descriptor, so it is refused before a byte is written.
    if (opcode == 0)
        xEmitterFail(L"The SIMD descriptor has no opcode");
    const u8 low = static_cast<u8>(opcode);
    const bool threeByte = low == 0x38 || low == 0x3A;
    if (prefix != 0)
    {
        if (threeByte)
        {
            // Written as one little-endian word, the low byte of the opcode lands before the high
            // one: prefix 0x66 with opcode 0x3C38 becomes 66 0F 38 3C.
            xWrite32(prefix | 0x0F00u | static_cast<u32>(opcode) << 16);
            return;
        }
        xWrite16(static_cast<u16>(0x0F00 | prefix));
        xWrite8(low);
        return;
    }
    xWrite8(0x0F);
    if (threeByte)
        xWrite16(opcode);
    else
        xWrite8(low);
}

void xSimdOpcode::EmitModRm(const xRegBase& reg, const xRegBase& rm) const
{
    xCheckRegs(reg, rm);
    xWriteSimdOpcode(prefix, opcode);
    xEmitModRmRegReg(reg, rm);
}

void xSimdOpcode::EmitModRm(const xRegBase& reg, const xMemOperand& rm) const
{
    // Only the register is checked here. The memory width is up to the caller, since it differs
    // between instructions sharing this path.
    xCheckReg(reg);
    xWriteSimdOpcode(prefix, opcode);
    xEmitModRmRegMem(reg, rm);
}

void xSimdOpcode::EmitRegRegImm8(const xRegXmm& to, const xRegXmm& from, u8 imm) const
{
    CheckXmmForm();
    EmitModRm(to, from);
    xWrite8(imm);
}

void xSimdOpcode::EmitMmxRegReg(const xRegMmx& to, const xRegMmx& from) const
{
    CheckMmxForm();
    xCheckRegs(to, from);
    // Passes 0 in place of the descriptor's own prefix, which is what selects MMX registers: PAND
    // is 66 0F DB on XMM and 0F DB on MMX.
    xWriteSimdOpcode(0, opcode);
    xEmitModRmRegReg(to, from);
}

void xSimdOpcode::EmitMmxRegRegImm8(const xRegMmx& to, const xRegMmx& from, u8 imm) const
{
    EmitMmxRegReg(to, from);
    xWrite8(imm);
}

// Shifts by immediate

namespace
{
// The immediate shifts have a single register operand, which goes in the rm field, while the reg
// field carries the digit that completes the opcode. A word shift right of xmm1 by 4 (0x71, digit
// 2) is 66 0F 71 D1 04.
void xEmitShiftImm(u8 prefix, u16 opcode, int digit, const xRegBase& reg, int n)
{
    xCheckReg(reg);
    xCheckShiftCount(n);
    xWriteSimdOpcode(prefix, opcode);
    xEmitModRmDigit(digit, reg);
    xWrite8(static_cast<u8>(n));
}
} // namespace

void xSimdShiftOpcode::EmitXmmImm(const xRegXmm& xmm, int n) const
{
    xEmitShiftImm(0x66, immOpcode, immDigit, xmm, n);
}

void xSimdShiftOpcode::EmitMmxImm(const xRegMmx& mm, int n) const
{
    xEmitShiftImm(0, immOpcode, immDigit, mm, n);
}

void xSimdShiftOpcode::EmitByteShiftImm(const xRegXmm& xmm, int n) const
{
    // The digit after the shift's own is defined only for opcode 0x73; beside 0x71 or 0x72 it
    // would encode no instruction.
    if (immOpcode != 0x73)
        xEmitterFail(L"Byte shifts exist only beside the quadword shifts");
    xEmitShiftImm(0x66, 0x73, immDigit + 1, xmm, n);
}

// Compares

void xCmpPredicate::EmitPsRegReg(const xRegXmm& to, const xRegXmm& from) const
{
    // All eight comparisons share one opcode and differ in the immediate, so xCMPLE emits the same
    // bytes as xCMPEQ except for a final 2 instead of 0.
    xCMP.PS.EmitRegRegImm8(to, from, static_cast<u8>(predicate));
}

void xCmpPredicate::EmitSsRegReg(const xRegXmm& to, const xRegXmm& from) const
{
    xCMP.SS.EmitRegRegImm8(to, from, static_cast<u8>(predicate));
}

// Moves

bool xMovApsInstr::Aligned(const xMemOperand& m) const
{
    // Only an absolute address is known at emit time; with a base or index register the alignment
    // depends on run-time values. Displacement 0x1230 qualifies, 0x1238 does not. With
    // forceAligned the caller must guarantee the alignment.
    return forceAligned || (m.IsAbsolute() && (m.displacement & 15) == 0);
}

void xMovApsInstr::EmitRegReg(const xRegXmm& to, const xRegXmm& from) const
{
    xCheckRegs(to, from);
    // Alignment does not matter between registers, so the unaligned objects use 0x28 too.
    if (to != from)
        xSimdOpcode{prefix, 0x28}.EmitModRm(to, from);
}

void xMovApsInstr::EmitLoad(const xRegXmm& to, const xMemOperand& m) const
{
    xCheckMemWidth(m, 16);
    xSimdOpcode{prefix, static_cast<u16>(Aligned(m) ? 0x28 : 0x10)}.EmitModRm(to, m);
}

void xMovApsInstr::EmitStore(const xMemOperand& m, const xRegXmm& from) const
{
    xCheckMemWidth(m, 16);
    // The XMM register sits in the reg field for stores as well, so from is passed first and the
    // opcode alone gives the direction.
    xSimdOpcode{prefix, static_cast<u16>(Aligned(m) ? 0x29 : 0x11)}.EmitModRm(from, m);
}

void xMovHalfInstr::EmitLoad(const xRegXmm& to, const xMemOperand& m) const
{
    xCheckMemWidth(m, 8);
    xSimdOpcode{0, opcode}.EmitModRm(to, m);
}

void xMovHalfInstr::EmitStore(const xMemOperand& m, const xRegXmm& from) const
{
    xCheckMemWidth(m, 8);
    // The store opcode follows the load opcode: 0x16 becomes 0x17 and 0x12 becomes 0x13.
    xSimdOpcode{0, static_cast<u16>(opcode + 1)}.EmitModRm(from, m);
}

void xMovHalfInstr::EmitRegReg(const xRegXmm& to, const xRegXmm& from) const
{
    // With a register operand the load opcodes mean MOVLHPS (0x16) and MOVHLPS (0x12). These move
    // between opposite halves, so a register paired with itself still changes and must not be
    // skipped.
    xSimdOpcode{0, opcode}.EmitModRm(to, from);
}

// The sign- and zero-extending moves sit at base + 1 (BD), + 3 (WD) and + 5 (DQ) of the 38 map.
void xPmovExtendInstr::EmitBD(const xRegXmm& to, const xMemOperand& m32) const
{
    xCheckMemWidth(m32, 4);
    // The opcode proper is in the high byte, so adding 0x100 raises it by one: 0x2038 becomes
    // 0x2138, PMOVSXBD. Four source bytes fill four doublewords, hence the 4-byte operand.
    xSimdOpcode{0x66, static_cast<u16>(opcode + 0x100)}.EmitModRm(to, m32);
}

void xPmovExtendInstr::EmitWD(const xRegXmm& to, const xMemOperand& m64) const
{
    xCheckMemWidth(m64, 8);
    xSimdOpcode{0x66, static_cast<u16>(opcode + 0x300)}.EmitModRm(to, m64);
}

void xPmovExtendInstr::EmitDQ(const xRegXmm& to, const xRegXmm& from) const
{
    xSimdOpcode{0x66, static_cast<u16>(opcode + 0x500)}.EmitModRm(to, from);
}

void xSimdInsertOp::EmitRegReg32Imm8(const xRegXmm& xmm, const xReg32& r, u8 imm, bool dword) const
{
    xSimdOpcode{0x66, dword ? dwordOpcode : byteOpcode}.EmitModRm(xmm, r);
    xWrite8(imm);
}

// Fixed encoders

namespace
{
// memSize: the width of the memory form, where there is one.
constexpr xSimdOpcode kMovdToXmm{0x66, 0x6E, 4}, kMovdFromXmm{0x66, 0x7E, 4};
constexpr xSimdOpcode kMovdToMm{0x00, 0x6E, 4}, kMovdFromMm{0x00, 0x7E, 4};
constexpr xSimdOpcode kMovqToXmm{0xF3, 0x7E, 8}, kMovqFromXmm{0x66, 0xD6, 8};
constexpr xSimdOpcode kMovqToMm{0x00, 0x6F, 8}, kMovqFromMm{0x00, 0x7F, 8};
constexpr xSimdOpcode kMovq2dq{0xF3, 0xD6}, kMovdq2q{0xF2, 0xD6};
// The load and store of MOVSS have separate opcodes; kMovsd serves the register form alone and so
// gives no memory width.
constexpr xSimdOpcode kMovssLoad{0xF3, 0x10, 4}, kMovssStore{0xF3, 0x11, 4}, kMovsd{0xF2, 0x10};
constexpr xSimdOpcode kMovmskps{0x00, 0x50}, kShufps{0x00, 0xC6};
constexpr xSimdOpcode kPinsrw{0x66, 0xC4}, kPextrw{0x66, 0xC5};
constexpr xSimdOpcode kInsertps{0x66, 0x213A}, kExtractps{0x66, 0x173A, 4};
constexpr xSimdOpcode kCvtdq2ps{0x00, 0x5B}, kCvttps2dq{0xF3, 0x5B};
constexpr xSimdOpcode kCvtss2sd{0xF3, 0x5A}, kCvtsd2ss{0xF2, 0x5A};
constexpr xSimdOpcode kCvtsi2ss{0xF3, 0x2A, 4}, kCvttss2si{0xF3, 0x2C, 4};
constexpr xSimdOpcode kGroup15{0x00, 0xAE}; // LDMXCSR /2, FXSAVE /0

// Takes any register kind, which EmitRegMem does not, and so repeats the width check against the
// descriptor's memSize.
void xEmitMemForm(const xSimdOpcode& op, const xRegBase& reg, const xMemOperand& m)
{
    xCheckMemWidth(m, op.memSize);
    op.EmitModRm(reg, m);
}

void xEmitImm8Form(const xSimdOpcode& op, const xRegBase& reg, const xRegBase& rm, u8 imm)
{
    op.EmitModRm(reg, rm);
    xWrite8(imm);
}
void xEmitImm8Form(const xSimdOpcode& op, const xRegBase& reg, const xMemOperand& rm, u8 imm)
{
    xEmitMemForm(op, reg, rm);
    xWrite8(imm);
}
} // namespace

void xMOVD_Xmm_R32_Impl(const xRegXmm& to, const xReg32& from)
{
    kMovdToXmm.EmitModRm(to, from);
}
void xMOVD_Xmm_M32_Impl(const xRegXmm& to, const xMemOperand& from)
{
    xEmitMemForm(kMovdToXmm, to, from);
}
void xMOVD_R32_Xmm_Impl(const xReg32& to, const xRegXmm& from)
{
    // Opcode 0x7E moves out of the XMM register, which stays in the reg field, so the operands are
    // swapped compared with the load.
    kMovdFromXmm.EmitModRm(from, to);
}
void xMOVD_M32_Xmm_Impl(const xMemOperand& to, const xRegXmm& from)
{
    xEmitMemForm(kMovdFromXmm, from, to);
}
void xMOVD_Mm_R32_Impl(const xRegMmx& to, const xReg32& from)
{
    kMovdToMm.EmitModRm(to, from);
}
void xMOVD_Mm_M32_Impl(const xRegMmx& to, const xMemOperand& from)
{
    xEmitMemForm(kMovdToMm, to, from);
}
void xMOVD_R32_Mm_Impl(const xReg32& to, const xRegMmx& from)
{
    kMovdFromMm.EmitModRm(from, to);
}
void xMOVD_M32_Mm_Impl(const xMemOperand& to, const xRegMmx& from)
{
    xEmitMemForm(kMovdFromMm, from, to);
}

void xMOVQ_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from)
{
    kMovqToXmm.EmitModRm(to, from);
}
void xMOVQ_Xmm_M64_Impl(const xRegXmm& to, const xMemOperand& from)
{
    xEmitMemForm(kMovqToXmm, to, from);
}
void xMOVQ_M64_Xmm_Impl(const xMemOperand& to, const xRegXmm& from)
{
    xEmitMemForm(kMovqFromXmm, from, to);
}
void xMOVQ_Mm_Mm_Impl(const xRegMmx& to, const xRegMmx& from)
{
    xCheckRegs(to, from);
    // An MMX register is 64 bits wide, so this move to itself would change nothing.
    if (to != from)
        kMovqToMm.EmitModRm(to, from);
}
void xMOVQ_Mm_M64_Impl(const xRegMmx& to, const xMemOperand& from)
{
    xEmitMemForm(kMovqToMm, to, from);
}
void xMOVQ_M64_Mm_Impl(const xMemOperand& to, const xRegMmx& from)
{
    xEmitMemForm(kMovqFromMm, from, to);
}
void xMOVQ2DQ_Impl(const xRegXmm& to, const xRegMmx& from)
{
    kMovq2dq.EmitModRm(to, from);
}
void xMOVDQ2Q_Mm_Xmm_Impl(const xRegMmx& to, const xRegXmm& from)
{
    kMovdq2q.EmitModRm(to, from);
}

void xMOVSS_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from)
{
    xCheckRegs(to, from);
    // The register form replaces only the low 32 bits and keeps the rest, so a self-move has no
    // effect. The load from memory clears the upper 96 bits instead.
    if (to != from)
        kMovssLoad.EmitModRm(to, from);
}
void xMOVSS_Xmm_M32_Impl(const xRegXmm& to, const xMemOperand& from)
{
    xEmitMemForm(kMovssLoad, to, from);
}
void xMOVSS_M32_Xmm_Impl(const xMemOperand& to, const xRegXmm& from)
{
    xEmitMemForm(kMovssStore, from, to);
}
void xMOVSD_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from)
{
    xCheckRegs(to, from);
    if (to != from)
        kMovsd.EmitModRm(to, from);
}
void xMOVMSKPS_Impl(const xReg32& to, const xRegXmm& from)
{
    kMovmskps.EmitModRm(to, from);
}

void xSHUFPS_Impl(const xRegXmm& to, const xRegXmm& from, u8 imm)
{
    xEmitImm8Form(kShufps, to, from, imm);
}
void xSHUFPS_Mem_Impl(const xRegXmm& to, const xMemOperand& from, u8 imm)
{
    xEmitImm8Form(kShufps, to, from, imm);
}
void xPINSRW_Impl(const xRegXmm& to, const xReg32& from, u8 imm)
{
    xEmitImm8Form(kPinsrw, to, from, imm);
}
void xPEXTRW_Impl(const xReg32& to, const xRegXmm& from, u8 imm)
{
    // Here the general register is the reg field and the XMM register the rm field, the reverse of
    // xPEXTR.
    xEmitImm8Form(kPextrw, to, from, imm);
}
void xINSERTPS_Impl(const xRegXmm& to, const xRegXmm& from, u8 imm)
{
    xEmitImm8Form(kInsertps, to, from, imm);
}
void xEXTRACTPS_Impl(const xMemOperand& to, const xRegXmm& from, u8 imm)
{
    xEmitImm8Form(kExtractps, from, to, imm);
}

void xCVTDQ2PS_Impl(const xRegXmm& to, const xRegXmm& from)
{
    kCvtdq2ps.EmitModRm(to, from);
}
void xCVTTPS2DQ_Impl(const xRegXmm& to, const xRegXmm& from)
{
    kCvttps2dq.EmitModRm(to, from);
}
void xCVTSS2SD_Impl(const xRegXmm& to, const xRegXmm& from)
{
    kCvtss2sd.EmitModRm(to, from);
}
void xCVTSD2SS_Impl(const xRegXmm& to, const xRegXmm& from)
{
    kCvtsd2ss.EmitModRm(to, from);
}
void xCVTSI2SS_Mem_Impl(const xRegXmm& to, const xMemOperand& from)
{
    xEmitMemForm(kCvtsi2ss, to, from);
}
void xCVTTSS2SI_Impl(const xReg32& to, const xRegXmm& from)
{
    kCvttss2si.EmitModRm(to, from);
}
void xCVTTSS2SI_Mem_Impl(const xReg32& to, const xMemOperand& from)
{
    xEmitMemForm(kCvttss2si, to, from);
}

void xLDMXCSR_Impl(const xMemOperand& from)
{
    xCheckMemWidth(from, 4);
    xWriteSimdOpcode(kGroup15.prefix, kGroup15.opcode);
    // The reg field carries the digit 2 rather than a register, so this bypasses EmitModRm and
    // checks the width itself.
    xEmitModRmMem(2, from);
}
void xFXSAVE_Impl(const xMemOperand& to)
{
    // FXSAVE writes 512 bytes and needs a 16-byte aligned address; the caller has to provide both.
    xWriteSimdOpcode(kGroup15.prefix, kGroup15.opcode);
    xEmitModRmMem(0, to);
}
void xEMMS_Impl()
{
    xWriteSimdOpcode(0, 0x77);
}

// Typed forms and the save area

void xEmitTypedStore32(const xMemOperand& to, const xRegXmm& from)
{
    xCheckReg(from);
    // Both forms store the same low 32 bits, so the flag affects the choice of instruction but not
    // the result.
    if (xmmRegTypes[from.id])
        xMOVSS_M32_Xmm_Impl(to, from);
    else
        xMOVD_M32_Xmm_Impl(to, from);
}

void xStoreXmmToSaveArea(const xRegXmm& xmm)
{
    xCheckReg(xmm);
    // The slot address is fixed in the emitted code. With one slot per register, a second save
    // before the reload overwrites the first.
    xMOVAPS.EmitStore(xPtr128[xmmSaveArea[xmm.id]], xmm);
}

void xLoadXmmFromSaveArea(const xRegXmm& xmm)
{
    xCheckReg(xmm);
    xMOVAPS.EmitLoad(xmm, xPtr128[xmmSaveArea[xmm.id]]);
}
