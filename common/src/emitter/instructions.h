// Integer instruction objects. Each global object stands for one instruction or one family sharing
// an encoding pattern; every method writes at the emit position in the shortest encoding its
// operands allow and drops instructions that would have no effect. Register operands of 16 bits
// get the 0x66 prefix; 8-bit operands clear the opcode's width bit.
//
// Where a register fixes the operand size, a memory operand may be untyped or of that width; where
// the memory operand alone decides it (immediate and one-operand forms), it must be typed 8, 16 or
// 32 bits. Registers must be 0-7, never the empty register. Immediates are written in the
// operand's width; those of CMP and TEST must fit it. A shift count must fit in a byte. Any other
// operand is refused (xEmitterFail) before a byte is written.
#pragma once

#include "simd_float_tables.h"
#include "xEmitCore.h"

// Size of a general-purpose register operand; rejects MMX/XMM registers at compile time.
template <int Size>
constexpr int xGprSize()
{
    static_assert(Size == 1 || Size == 2 || Size == 4, "general-purpose register expected");
    return Size;
}

template <int Size>
constexpr int xGprSize16or32()
{
    static_assert(Size == 2 || Size == 4, "16- or 32-bit register expected");
    return Size;
}

// [66] 0F op ModRM(reg, rm): the shape of every two-byte integer form (destination in the reg field).
void xEmitOpcode0F(int size, int opcode, const xRegBase& reg, const xRegBase& rm);
void xEmitOpcode0F(int size, int opcode, const xMemOperand& rm, const xRegBase& reg);

// Group 1 (ADD, OR, ADC, SBB, AND, SUB, XOR, CMP), told apart by the ModRM digit.
class xGroup1Instr
{
public:
    s32 digit;

    constexpr explicit xGroup1Instr(int d) : digit(d) {}

    template <int S>
    void EmitRegReg(const xRegister<S>& dst, const xRegister<S>& src) const
    {
        RegReg(xGprSize<S>(), dst, src);
    }
    template <int S>
    void EmitRegMem(const xRegister<S>& r, const xMemOperand& m) const
    {
        xCheckMemWidth(m, S);
        RegMem(xGprSize<S>(), 2, r, m);
    }
    template <int S>
    void EmitMemReg(const xMemOperand& m, const xRegister<S>& r) const
    {
        xCheckMemWidth(m, S);
        RegMem(xGprSize<S>(), 0, r, m);
    }
    template <int S>
    void EmitRegImm(const xRegister<S>& r, s32 imm) const
    {
        RegImm(xGprSize<S>(), r, imm);
    }
    // The width comes from the typed (or sized) memory operand.
    void EmitMemImm(const xMemOperand& m, s32 imm) const;

private:
    void RegReg(int size, const xRegBase& dst, const xRegBase& src) const;
    void RegMem(int size, int direction, const xRegBase& r, const xMemOperand& m) const;
    void RegImm(int size, const xRegBase& r, s32 imm) const;
};

// With the SSE forms of the same operation: ADD and SUB have all four, AND, OR and XOR the packed
// ones, ADC and SBB none. A form an instruction lacks is no member, so naming it does not compile.
template <class SimdForms>
class xAluInstr : public xGroup1Instr, public SimdForms
{
public:
    constexpr xAluInstr(int d, const SimdForms& simd) : xGroup1Instr(d), SimdForms(simd) {}
};

// CMPPS, CMPPD, CMPSS, CMPSD take the predicate as their immediate (see xCmpPredicate).
class xCmpInstr : public xGroup1Instr, public xSimdFloatOps
{
public:
    constexpr xCmpInstr() : xGroup1Instr(7), xSimdFloatOps(xSimdFloatFamily(0xC2)) {}
};

inline constexpr xAluInstr<xSimdFloatOps> xADD{0, xSimdFloatFamily(0x58)}, xSUB{5, xSimdFloatFamily(0x5C)};
inline constexpr xAluInstr<xSimdPackedFloatOps> xOR{1, xSimdPackedFamily(0x56)},
    xAND{4, xSimdPackedFamily(0x54)}, xXOR{6, xSimdPackedFamily(0x57)};
inline constexpr xAluInstr<xSimdNoForms> xADC{2, {}}, xSBB{3, {}};
inline constexpr xCmpInstr xCMP{};

// Group 2 rotates and shifts. A count of 0 emits nothing; counts are 0-255.
class xShiftInstr
{
public:
    s32 digit;

    constexpr explicit xShiftInstr(int d) : digit(d) {}

    // Count in CL.
    template <int S>
    void EmitRegCl(const xRegister<S>& r) const
    {
        Emit(xGprSize<S>(), r, -1);
    }
    template <int S>
    void EmitRegImm(const xRegister<S>& r, int n) const
    {
        xCheckShiftCount(n);
        Emit(xGprSize<S>(), r, n);
    }
    void EmitMemImm(const xMemOperand& m, int n) const;

private:
    void Emit(int size, const xRegBase& r, int n) const;
};

inline constexpr xShiftInstr xROL{0}, xROR{1}, xRCL{2}, xRCR{3}, xSHL{4}, xSHR{5}, xSAR{7};

// Group 3 one-operand forms (NOT, NEG, MUL, DIV; IMUL and IDIV below).
class xUnaryInstr
{
public:
    s32 digit;

    constexpr explicit xUnaryInstr(int d) : digit(d) {}

    template <int S>
    void EmitReg(const xRegister<S>& r) const
    {
        EmitGroup3Reg(digit, xGprSize<S>(), r);
    }
    void EmitMem(const xMemOperand& m) const { EmitGroup3Mem(digit, m); }

    static void EmitGroup3Reg(int digit, int size, const xRegBase& r);
    static void EmitGroup3Mem(int digit, const xMemOperand& m);
};

inline constexpr xUnaryInstr xNOT{2}, xNEG{3}, xMUL{4}, xDIV{6};

// With DIVPS, DIVPD, DIVSS, DIVSD.
class xIdivInstr : public xSimdFloatOps
{
public:
    constexpr xIdivInstr() : xSimdFloatOps(xSimdFloatFamily(0x5E)) {}

    template <int S>
    void EmitReg(const xRegister<S>& r) const
    {
        xUnaryInstr::EmitGroup3Reg(7, xGprSize<S>(), r);
    }
};

// One-operand IMUL (EDX:EAX = EAX * m), with MULPS, MULPD, MULSS, MULSD.
class xImulInstr : public xSimdFloatOps
{
public:
    constexpr xImulInstr() : xSimdFloatOps(xSimdFloatFamily(0x59)) {}

    void EmitMem(const xMemOperand& m) const { xUnaryInstr::EmitGroup3Mem(5, m); }
};

inline constexpr xIdivInstr xIDIV{};
inline constexpr xImulInstr xIMUL{};

class xIncDecInstr
{
public:
    bool isDec;

    constexpr explicit xIncDecInstr(bool dec) : isDec(dec) {}

    template <int S>
    void EmitReg(const xRegister<S>& r) const
    {
        Emit(xGprSize<S>(), r);
    }

private:
    void Emit(int size, const xRegBase& r) const;
};

inline constexpr xIncDecInstr xINC{false}, xDEC{true};

// MOV between registers: nothing when source and destination are the same register.
void xEmitMovRegRegImpl(int size, const xRegBase& dst, const xRegBase& src);
template <int S>
void xEmitMovRegReg(const xRegister<S>& dst, const xRegister<S>& src)
{
    xEmitMovRegRegImpl(xGprSize<S>(), dst, src);
}

// MOV r, imm; with preserveFlags false a zero becomes XOR r, r. A caller that patches the
// immediate later must load a non-zero placeholder.
void xEmitMovRegImmImpl(int size, const xRegBase& r, s32 imm, bool preserveFlags);
template <int S>
void xEmitMovRegImm(const xRegister<S>& r, s32 imm, bool preserveFlags)
{
    xEmitMovRegImmImpl(xGprSize<S>(), r, imm, preserveFlags);
}

// Flat entry for the recompilers: register number in x86 order; the flags are not preserved.
inline void xMOV_R32_Imm32(int reg, u32 imm)
{
    xEmitMovRegImm(xReg32(reg), static_cast<s32>(imm), false);
}

class xMovInstr
{
public:
    void EmitReg32Reg32(const xReg32& dst, const xReg32& src) const { xEmitMovRegReg(dst, src); }
    template <int S>
    void EmitMemReg(const xMemOperand& m, const xRegister<S>& r) const
    {
        xCheckMemWidth(m, S);
        Transfer(xGprSize<S>(), 0x88, r, m);
    }
    template <int S>
    void EmitRegMem(const xRegister<S>& r, const xMemOperand& m) const
    {
        xCheckMemWidth(m, S);
        Transfer(xGprSize<S>(), 0x8A, r, m);
    }
    // The memory operand must be typed.
    void EmitMemImm(const xMemOperand& m, s32 imm) const;

private:
    void Transfer(int size, u8 opcode, const xRegBase& r, const xMemOperand& m) const;
};

inline constexpr xMovInstr xMOV{};

class xMovExtendInstr
{
public:
    bool signExtend;

    constexpr explicit xMovExtendInstr(bool sign) : signExtend(sign) {}

    template <int S>
    void EmitRegReg8(const xRegister<S>& dst, const xReg8& src) const
    {
        xEmitOpcode0F(xGprSize16or32<S>(), Opcode(0xB6), dst, src);
    }
    template <int S>
    void EmitRegMem8(const xRegister<S>& dst, const xMemOperand& m) const
    {
        xCheckMemWidth(m, 1);
        xEmitOpcode0F(xGprSize16or32<S>(), Opcode(0xB6), m, dst);
    }
    void EmitRegReg16(const xReg32& dst, const xReg16& src) const
    {
        xEmitOpcode0F(4, Opcode(0xB7), dst, src);
    }
    void EmitRegMem16(const xReg32& dst, const xMemOperand& m) const
    {
        xCheckMemWidth(m, 2);
        xEmitOpcode0F(4, Opcode(0xB7), m, dst);
    }

private:
    // MOVSX sits 8 above the MOVZX opcode of the same source width.
    constexpr int Opcode(int zeroExtendOpcode) const { return zeroExtendOpcode + (signExtend ? 8 : 0); }
};

inline constexpr xMovExtendInstr xMOVSX{true}, xMOVZX{false};

class xCmovInstr
{
public:
    s32 cc;

    constexpr explicit xCmovInstr(int c) : cc(c) {}

    template <int S>
    void EmitRegReg(const xRegister<S>& dst, const xRegister<S>& src) const
    {
        xEmitOpcode0F(xGprSize16or32<S>(), 0x40 | cc, dst, src);
    }
    template <int S>
    void EmitRegMem(const xRegister<S>& dst, const xMemOperand& m) const
    {
        xCheckMemWidth(m, S);
        xEmitOpcode0F(xGprSize16or32<S>(), 0x40 | cc, m, dst);
    }
};

class xSetccInstr
{
public:
    s32 cc;

    constexpr explicit xSetccInstr(int c) : cc(c) {}

    void EmitReg(const xReg8& r) const;
};

// The 20 condition spellings in table order; Z/E, NZ/NE, C/B and NC/AE are aliases.
template <class Instr>
struct xConditionTable
{
    Instr A, AE, B, BE, G, GE, L, LE, Z, E, NZ, NE, O, NO, C, NC, S, NS, PE, PO;
};

inline constexpr xConditionTable<xCmovInstr> xCMOV{
    xCmovInstr{xCC_A},  xCmovInstr{xCC_AE}, xCmovInstr{xCC_B},  xCmovInstr{xCC_BE}, xCmovInstr{xCC_G},
    xCmovInstr{xCC_GE}, xCmovInstr{xCC_L},  xCmovInstr{xCC_LE}, xCmovInstr{xCC_E},  xCmovInstr{xCC_E},
    xCmovInstr{xCC_NE}, xCmovInstr{xCC_NE}, xCmovInstr{xCC_O},  xCmovInstr{xCC_NO}, xCmovInstr{xCC_B},
    xCmovInstr{xCC_AE}, xCmovInstr{xCC_S},  xCmovInstr{xCC_NS}, xCmovInstr{xCC_PE}, xCmovInstr{xCC_PO}};
inline constexpr xConditionTable<xSetccInstr> xSET{
    xSetccInstr{xCC_A},  xSetccInstr{xCC_AE}, xSetccInstr{xCC_B},  xSetccInstr{xCC_BE}, xSetccInstr{xCC_G},
    xSetccInstr{xCC_GE}, xSetccInstr{xCC_L},  xSetccInstr{xCC_LE}, xSetccInstr{xCC_E},  xSetccInstr{xCC_E},
    xSetccInstr{xCC_NE}, xSetccInstr{xCC_NE}, xSetccInstr{xCC_O},  xSetccInstr{xCC_NO}, xSetccInstr{xCC_B},
    xSetccInstr{xCC_AE}, xSetccInstr{xCC_S},  xSetccInstr{xCC_NS}, xSetccInstr{xCC_PE}, xSetccInstr{xCC_PO}};

class xBitScanInstr
{
public:
    u16 opcode;

    constexpr explicit xBitScanInstr(u16 op) : opcode(op) {}

    template <int S>
    void EmitRegReg(const xRegister<S>& dst, const xRegister<S>& src) const
    {
        xEmitOpcode0F(xGprSize16or32<S>(), opcode, dst, src);
    }
};

inline constexpr xBitScanInstr xBSF{0xBC}, xBSR{0xBD};

// SHLD/SHRD by an immediate count; a count of 0 emits nothing.
class xDoubleShiftInstr
{
public:
    u16 opcode;

    constexpr explicit xDoubleShiftInstr(u16 op) : opcode(op) {}

    template <int S>
    void EmitMemRegImm(const xMemOperand& m, const xRegister<S>& r, int n) const
    {
        xCheckMemWidth(m, S);
        xCheckShiftCount(n);
        Emit(xGprSize16or32<S>(), m, r, n);
    }

private:
    void Emit(int size, const xMemOperand& m, const xRegBase& r, int n) const;
};

inline constexpr xDoubleShiftInstr xSHLD{0xA4}, xSHRD{0xAC};

class xTestInstr
{
public:
    void EmitReg32Reg32(const xReg32& a, const xReg32& b) const { RegReg(4, a, b); }
    template <int S>
    void EmitRegReg(const xRegister<S>& a, const xRegister<S>& b) const
    {
        RegReg(xGprSize16or32<S>(), a, b);
    }
    template <int S>
    void EmitRegImm(const xRegister<S>& r, s32 imm) const
    {
        RegImm(xGprSize<S>(), r, imm);
    }
    void EmitMemImm(const xMemOperand& m, s32 imm) const;

private:
    void RegReg(int size, const xRegBase& a, const xRegBase& b) const;
    void RegImm(int size, const xRegBase& r, s32 imm) const;
};

inline constexpr xTestInstr xTEST{};

// Indirect JMP and CALL.
class xBranchInstr
{
public:
    bool isJmp;

    constexpr explicit xBranchInstr(bool jmp) : isJmp(jmp) {}

    void EmitReg(const xReg32& r) const;
    void EmitMem(const xMemOperand& m) const;
};

inline constexpr xBranchInstr xJMP{true}, xCALL{false};

// LEA, or cheaper equivalents (MOV, ADD, SHL, XOR) when preserveFlags is false.
void xEmitLea(const xReg32& dst, const xMemOperand& m, bool preserveFlags);

class xLeaInstr
{
public:
    void Emit(const xReg32& dst, const xMemOperand& m, bool preserveFlags) const
    {
        xEmitLea(dst, m, preserveFlags);
    }
};

inline constexpr xLeaInstr xLEA{};

void xEmitPushReg(const xReg32& r);
void xEmitPopReg(const xReg32& r);
// Returns the address of the pushed value, for later patching.
u32* xEmitPushImm32(u32 value);

inline void xEmitLeave()
{
    xWrite8(0xC9);
}
inline void xEmitRet()
{
    xWrite8(0xC3);
}
inline void xEmitCdq()
{
    xWrite8(0x99);
}
inline void xEmitCwde()
{
    xWrite8(0x98);
}
inline void xEmitLahf()
{
    xWrite8(0x9F);
}
