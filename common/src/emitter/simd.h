// SIMD instruction encoders: descriptors (mandatory prefix and opcode) written by one generic
// encoder per operand shape, the instructions with irregular encodings, the per-register data type
// record and the XMM save area.
#pragma once

#include "xEmitCore.h"

// Prefix, 0F, [map byte,] opcode. An opcode whose low byte is 0x38 or 0x3A lives in that
// three-byte map with the high byte as the opcode; otherwise the low byte is the 0F-map opcode.
void xWriteSimdOpcode(u8 prefix, u16 opcode);

// The register files an instruction takes: XMM only, XMM and MMX (the MMX form drops the prefix),
// or MMX only (PSHUFW).
enum class xSimdRegs : u8
{
    Xmm,
    XmmAndMmx,
    Mmx,
};

// One SIMD instruction. prefix is 0x00 (none), 0x66, 0xF2 or 0xF3. A form an instruction lacks
// has no descriptor at all; a descriptor without an opcode, or the XMM or MMX form of an
// instruction that has none, is refused when emitted. Memory operands of EmitRegMem are untyped
// or of memSize bytes (16, or 4 and 8 for the scalar float forms); the fixed encoders below check
// their own widths.
struct xSimdOpcode
{
    u8 prefix;
    u16 opcode;
    u8 memSize = 16;
    xSimdRegs regs = xSimdRegs::Xmm;

    constexpr bool IsThreeByteMap() const { return (opcode & 0xFF) == 0x38 || (opcode & 0xFF) == 0x3A; }

    void EmitRegReg(const xRegXmm& to, const xRegXmm& from) const
    {
        CheckXmmForm();
        EmitModRm(to, from);
    }
    void EmitRegMem(const xRegXmm& to, const xMemOperand& m) const
    {
        CheckXmmForm();
        xCheckMemWidth(m, memSize);
        EmitModRm(to, m);
    }
    void EmitRegRegImm8(const xRegXmm& to, const xRegXmm& from, u8 imm) const;
    // The MMX forms drop the prefix (66-prefixed integer instructions, PSHUFW).
    void EmitMmxRegReg(const xRegMmx& to, const xRegMmx& from) const;
    void EmitMmxRegRegImm8(const xRegMmx& to, const xRegMmx& from, u8 imm) const;

    // Opcode bytes and ModRM(reg, rm) for registers of any kind; the fixed encoders build on these.
    void EmitModRm(const xRegBase& reg, const xRegBase& rm) const;
    void EmitModRm(const xRegBase& reg, const xMemOperand& rm) const;

private:
    void CheckXmmForm() const
    {
        if (regs == xSimdRegs::Mmx)
            xEmitterFail(L"The instruction has no XMM form");
    }
    void CheckMmxForm() const
    {
        if (regs == xSimdRegs::Xmm)
            xEmitterFail(L"The instruction has no MMX form");
    }
};

// Descriptors of the instructions that also have an MMX form, and of the MMX-only PSHUFW.
constexpr xSimdOpcode xSimdWithMmx(u8 prefix, u16 opcode)
{
    return {prefix, opcode, 16, xSimdRegs::XmmAndMmx};
}
constexpr xSimdOpcode xSimdMmxOnly(u8 prefix, u16 opcode)
{
    return {prefix, opcode, 8, xSimdRegs::Mmx};
}

// A packed shift: by a register (count in the low quadword) or by an immediate, whose opcode is
// 0x71 (words), 0x72 (doublewords) or 0x73 (quadwords) with a ModRM digit.
struct xSimdShiftOpcode
{
    xSimdOpcode regForm;
    u16 immOpcode;
    u16 immDigit;

    void EmitRegReg(const xRegXmm& to, const xRegXmm& count) const { regForm.EmitRegReg(to, count); }
    void EmitRegMem(const xRegXmm& to, const xMemOperand& count) const { regForm.EmitRegMem(to, count); }
    void EmitMmxRegReg(const xRegMmx& to, const xRegMmx& count) const { regForm.EmitMmxRegReg(to, count); }
    // Counts are 0-255.
    void EmitXmmImm(const xRegXmm& xmm, int n) const;
    void EmitMmxImm(const xRegMmx& mm, int n) const;
    // PSRLDQ / PSLLDQ: on the Q member of a family, the digit after its own (/3, /7); n in bytes.
    // Refused on the W and D members.
    void EmitByteShiftImm(const xRegXmm& xmm, int n) const;
};

// CMPccPS / CMPccSS with one predicate.
struct xCmpPredicate
{
    s32 predicate;

    void EmitPsRegReg(const xRegXmm& to, const xRegXmm& from) const;
    void EmitSsRegReg(const xRegXmm& to, const xRegXmm& from) const;
};

inline constexpr xCmpPredicate xCMPEQ{0}, xCMPLT{1}, xCMPLE{2}, xCMPUNORD{3}, xCMPNEQ{4}, xCMPNLT{5},
    xCMPNLE{6}, xCMPORD{7};

// Full-register moves. Every one uses the single-precision encodings: the bits move unchanged
// whatever they hold, and those encodings are the shortest. Memory operands are untyped or 128-bit.
struct xMovApsInstr
{
    u8 prefix;
    bool forceAligned;

    // Nothing when to and from are the same register.
    void EmitRegReg(const xRegXmm& to, const xRegXmm& from) const;
    // The aligned opcode also for the unaligned objects when m is an absolute address on a
    // 16-byte boundary.
    void EmitLoad(const xRegXmm& to, const xMemOperand& m) const;
    void EmitStore(const xMemOperand& m, const xRegXmm& from) const;

private:
    bool Aligned(const xMemOperand& m) const;
};

inline constexpr xMovApsInstr xMOVAPS{0, true}, xMOVUPS{0, false}, xMOVDQA{0, true}, xMOVDQU{0, false},
    xMOVAPD{0, true}, xMOVUPD{0, false};

// 64-bit moves of the high or low half (MOVHPS, MOVLPS; memory untyped or 64-bit), and the register
// forms MOVLHPS, MOVHLPS.
struct xMovHalfInstr
{
    u16 opcode;

    void EmitLoad(const xRegXmm& to, const xMemOperand& m) const;
    void EmitStore(const xMemOperand& m, const xRegXmm& from) const;
    void EmitRegReg(const xRegXmm& to, const xRegXmm& from) const;
};

inline constexpr xMovHalfInstr xMOVH{0x16}, xMOVL{0x12}, xMOVLHPS{0x16}, xMOVHLPS{0x12};

// PMOVSX / PMOVZX; opcode is the 0F 38 base (20 or 30).
struct xPmovExtendInstr
{
    u16 opcode;

    void EmitBD(const xRegXmm& to, const xMemOperand& m32) const;
    void EmitWD(const xRegXmm& to, const xMemOperand& m64) const;
    void EmitDQ(const xRegXmm& to, const xRegXmm& from) const;
};

inline constexpr xPmovExtendInstr xPMOVSX{0x2038}, xPMOVZX{0x3038};

// PINSRB/PINSRD and PEXTRB/PEXTRD. Both directions keep the XMM register in the ModRM reg field,
// so one encoder serves both: PINSR xmm, r32, imm and PEXTR r32, xmm, imm.
struct xSimdInsertOp
{
    u16 byteOpcode;
    u16 dwordOpcode;

    void EmitRegReg32Imm8(const xRegXmm& xmm, const xReg32& r, u8 imm, bool dword) const;
};

inline constexpr xSimdInsertOp xPINSR{0x203A, 0x223A}, xPEXTR{0x143A, 0x163A};

// Fixed encoders. The Xmm_Xmm and Mm_Mm forms marked "same register: none" emit nothing for a
// move of a register to itself. Memory operands are untyped or of the width the name gives (M32,
// M64; 128 bits for SHUFPS, 32 for EXTRACTPS, CVTSI2SS, CVTTSS2SI and LDMXCSR).
void xMOVD_Xmm_R32_Impl(const xRegXmm& to, const xReg32& from);
void xMOVD_Xmm_M32_Impl(const xRegXmm& to, const xMemOperand& from);
void xMOVD_R32_Xmm_Impl(const xReg32& to, const xRegXmm& from);
void xMOVD_M32_Xmm_Impl(const xMemOperand& to, const xRegXmm& from);
void xMOVD_Mm_R32_Impl(const xRegMmx& to, const xReg32& from);
void xMOVD_Mm_M32_Impl(const xRegMmx& to, const xMemOperand& from);
void xMOVD_R32_Mm_Impl(const xReg32& to, const xRegMmx& from);
void xMOVD_M32_Mm_Impl(const xMemOperand& to, const xRegMmx& from);
// Clears the upper quadword, so a register to itself is not dropped.
void xMOVQ_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from);
void xMOVQ_Xmm_M64_Impl(const xRegXmm& to, const xMemOperand& from);
void xMOVQ_M64_Xmm_Impl(const xMemOperand& to, const xRegXmm& from);
void xMOVQ_Mm_Mm_Impl(const xRegMmx& to, const xRegMmx& from); // same register: none
void xMOVQ_Mm_M64_Impl(const xRegMmx& to, const xMemOperand& from);
void xMOVQ_M64_Mm_Impl(const xMemOperand& to, const xRegMmx& from);
void xMOVQ2DQ_Impl(const xRegXmm& to, const xRegMmx& from);
void xMOVDQ2Q_Mm_Xmm_Impl(const xRegMmx& to, const xRegXmm& from);
void xMOVSS_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from); // same register: none
void xMOVSS_Xmm_M32_Impl(const xRegXmm& to, const xMemOperand& from);
void xMOVSS_M32_Xmm_Impl(const xMemOperand& to, const xRegXmm& from);
void xMOVSD_Xmm_Xmm_Impl(const xRegXmm& to, const xRegXmm& from); // same register: none
void xMOVMSKPS_Impl(const xReg32& to, const xRegXmm& from);
void xSHUFPS_Impl(const xRegXmm& to, const xRegXmm& from, u8 imm);
void xSHUFPS_Mem_Impl(const xRegXmm& to, const xMemOperand& from, u8 imm);
void xPINSRW_Impl(const xRegXmm& to, const xReg32& from, u8 imm);
void xPEXTRW_Impl(const xReg32& to, const xRegXmm& from, u8 imm);
void xINSERTPS_Impl(const xRegXmm& to, const xRegXmm& from, u8 imm);
void xEXTRACTPS_Impl(const xMemOperand& to, const xRegXmm& from, u8 imm);
void xCVTDQ2PS_Impl(const xRegXmm& to, const xRegXmm& from);
void xCVTTPS2DQ_Impl(const xRegXmm& to, const xRegXmm& from);
void xCVTSS2SD_Impl(const xRegXmm& to, const xRegXmm& from);
void xCVTSD2SS_Impl(const xRegXmm& to, const xRegXmm& from);
void xCVTSI2SS_Mem_Impl(const xRegXmm& to, const xMemOperand& from);
void xCVTTSS2SI_Impl(const xReg32& to, const xRegXmm& from);
void xCVTTSS2SI_Mem_Impl(const xReg32& to, const xMemOperand& from);
void xLDMXCSR_Impl(const xMemOperand& from);
void xFXSAVE_Impl(const xMemOperand& to);
void xEMMS_Impl();

// One flag per XMM register: nonzero while it holds float data, 0 for integer data. Written by
// the register allocators, read by the typed forms below.
extern s32 xmmRegTypes[8];

// The float form when the source register holds float data, else the integer form (ORPS or POR);
// destination and source keep their roles either way.
inline const xSimdOpcode& xTypedForm(const xSimdOpcode& floatForm, const xSimdOpcode& intForm,
                                     const xRegXmm& source)
{
    xCheckReg(source);
    return xmmRegTypes[source.id] ? floatForm : intForm;
}
// MOVSS m32, xmm for float data, else MOVD m32, xmm.
void xEmitTypedStore32(const xMemOperand& to, const xRegXmm& from);

// One 16-byte slot per XMM register, where generated code parks a register it borrows.
alignas(16) extern u8 xmmSaveArea[8][16];

void xStoreXmmToSaveArea(const xRegXmm& xmm);
void xLoadXmmFromSaveArea(const xRegXmm& xmm);
