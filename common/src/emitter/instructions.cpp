/*
 * Encodes x86 integer instructions for 32-bit code as raw bytes. The header's templates turn the
 * register type into a plain size of 1, 2 or 4 and call the functions here, which choose an opcode
 * form from size, operands and immediate. Operands are checked first, because a refusal after the
 * first write would leave half an instruction in the stream. Bytes then go to the shared emit
 * position in the order the CPU decodes them: size prefix, opcode, ModRM with its address bytes,
 * immediate.
 */
#include "instructions.h"

namespace
{
// The operand-size prefix and the width bit shared by every sized integer form.
void xEmitSizedOpcode(int size, int opcode)
{
    if (size == 2)
        xWrite8(0x66);
    // Bit 0 of these opcodes selects byte or full width: ADD with digit 0 is 00 for 8-bit
    // registers and 01 for 16- and 32-bit ones, the prefix telling those two apart.
    xWrite8(static_cast<u8>(opcode | (size != 1 ? 1 : 0)));
}

void xEmitSizePrefix(int size)
{
    if (size == 2)
        xWrite8(0x66);
}

// The immediate truncated to the operand width, read back as signed; decides the imm8 forms.
s32 xImmOfWidth(int size, s32 imm)
{
    // Reading the value back as signed exposes short forms: 0xFFFF for a 16-bit operand becomes
    // -1, which fits a sign-extended byte.
    return size == 1 ? static_cast<s8>(imm) : size == 2 ? static_cast<s16>(imm) : imm;
}

// A compare or test against bits an 8- or 16-bit operand does not have would become another
// compare once truncated (test al, 0x100 is test al, 0, which always sets ZF): the immediate must
// fit the width, signed or unsigned. The other forms keep only the low bits of their result, so
// they take the truncated immediate as written.
void xCheckCompareImm(int size, s32 imm)
{
    if (size == 1 ? (imm < -0x80 || imm > 0xFF) : (size == 2 && (imm < -0x8000 || imm > 0xFFFF)))
        xEmitterFail(L"Compared immediate does not fit the operand");
}

// opcode /0 with an immediate of the memory operand's full width (MOV, TEST).
void xEmitMemImmFullWidth(int opcode, const xMemOperand& m, s32 imm, bool compares)
{
    const int size = xMemOperandWidth(m);
    if (compares)
        xCheckCompareImm(size, imm);
    xEmitSizedOpcode(size, opcode);
    xEmitModRmMem(0, m);
    xWriteImmOfSize(size, imm);
}
} // namespace

void xEmitOpcode0F(int size, int opcode, const xRegBase& reg, const xRegBase& rm)
{
    xCheckRegs(reg, rm);
    // Only the prefix is added, not the width bit, since bit 0 has another meaning in these
    // opcodes: setting it would turn CMOVE (0F 44) into CMOVNE (0F 45).
    xEmitSizePrefix(size);
    xWrite8(0x0F);
    xWrite8(static_cast<u8>(opcode));
    xEmitModRmRegReg(reg, rm);
}

void xEmitOpcode0F(int size, int opcode, const xMemOperand& rm, const xRegBase& reg)
{
    xCheckReg(reg);
    xEmitSizePrefix(size);
    xWrite8(0x0F);
    xWrite8(static_cast<u8>(opcode));
    xEmitModRmRegMem(reg, rm);
}

// Group 1

void xGroup1Instr::RegReg(int size, const xRegBase& dst, const xRegBase& src) const
{
    xCheckRegs(dst, src);
    // The digit doubles as the opcode row: CMP is 7, so 7 << 3 gives 38, or 39 with the width bit.
    // This form has its destination in the r/m field, hence src is passed as reg.
    xEmitSizedOpcode(size, digit << 3);
    xEmitModRmRegReg(src, dst);
}

void xGroup1Instr::RegMem(int size, int direction, const xRegBase& r, const xMemOperand& m) const
{
    xCheckReg(r);
    // A direction of 2 makes the register the destination, 0 the memory operand. A 32-bit SUB load
    // is 28 | 2 | 1 = 2B.
    xEmitSizedOpcode(size, digit << 3 | direction);
    xEmitModRmRegMem(r, m);
}

void xGroup1Instr::RegImm(int size, const xRegBase& r, s32 imm) const
{
    xCheckReg(r);
    if (digit == xCMP.digit)
        xCheckCompareImm(size, imm);
    // Truncation must follow the compare check, because a truncated value would pass it every
    // time.
    imm = xImmOfWidth(size, imm);
    // Tried before the accumulator form because it is shorter for 32 bits: ADD EAX, 5 takes 3
    // bytes as 83 C0 05 but 5 bytes as 05 plus a full immediate. The CPU sign-extends the byte to
    // the operand width.
    if (size != 1 && xIsImm8(imm))
    {
        xEmitSizePrefix(size);
        xWrite8(0x83);
        xEmitModRmDigit(digit, r);
        xWrite8(static_cast<u8>(imm));
    }
    else if (r.IsAccumulator())
    {
        xEmitSizedOpcode(size, digit << 3 | 4);
        xWriteImmOfSize(size, imm);
    }
    else
    {
        xEmitSizedOpcode(size, 0x80);
        xEmitModRmDigit(digit, r);
        xWriteImmOfSize(size, imm);
    }
}

void xGroup1Instr::EmitMemImm(const xMemOperand& m, s32 imm) const
{
    const int size = xMemOperandWidth(m);
    if (digit == xCMP.digit)
        xCheckCompareImm(size, imm);
    imm = xImmOfWidth(size, imm);
    // Byte operands have a one-byte immediate anyway, so they share the short path but keep opcode
    // 80; 83 is for wider operands.
    const bool short8 = size == 1 || xIsImm8(imm);
    xEmitSizePrefix(size);
    xWrite8(size == 1 ? 0x80 : short8 ? 0x83 : 0x81);
    xEmitModRmMem(digit, m);
    xWriteImmOfSize(short8 ? 1 : size, imm);
}

// Group 2

void xShiftInstr::Emit(int size, const xRegBase& r, int n) const
{
    xCheckReg(r);
    if (n == 0)
        return;
    // A negative n is the internal mark for a count in CL. Immediate counts pass xCheckShiftCount
    // in the callers, so they cannot be mistaken for it. A count of 1 has its own opcode and needs
    // no immediate byte.
    xEmitSizedOpcode(size, n < 0 ? 0xD2 : n == 1 ? 0xD0 : 0xC0);
    xEmitModRmDigit(digit, r);
    if (n > 1)
        xWrite8(static_cast<u8>(n));
}

void xShiftInstr::EmitMemImm(const xMemOperand& m, int n) const
{
    const int size = xMemOperandWidth(m);
    xCheckShiftCount(n);
    // Nothing is lost by emitting no code, as a zero shift leaves both operand and flags
    // unchanged. The checks above still run.
    if (n == 0)
        return;
    xEmitSizedOpcode(size, n == 1 ? 0xD0 : 0xC0);
    xEmitModRmMem(digit, m);
    if (n > 1)
        xWrite8(static_cast<u8>(n));
}

// Group 3

void xUnaryInstr::EmitGroup3Reg(int digit, int size, const xRegBase& r)
{
    xCheckReg(r);
    xEmitSizedOpcode(size, 0xF6);
    xEmitModRmDigit(digit, r);
}

// Static, with the digit as a parameter, so that xImulInstr can use it without being an
// xUnaryInstr.
void xUnaryInstr::EmitGroup3Mem(int digit, const xMemOperand& m)
{
    xEmitSizedOpcode(xMemOperandWidth(m), 0xF6);
    xEmitModRmMem(digit, m);
}

void xIncDecInstr::Emit(int size, const xRegBase& r) const
{
    xCheckReg(r);
    if (size == 1)
    {
        xWrite8(0xFE);
        xEmitModRmDigit(isDec ? 1 : 0, r);
        return;
    }
    xEmitSizePrefix(size);
    // The register number sits in the opcode itself, so DEC ECX is the single byte 49. These
    // values are REX prefixes in 64-bit mode, so the form holds for 32-bit code only.
    xWrite8(static_cast<u8>((isDec ? 0x48 : 0x40) | r.id));
}

// Moves

void xEmitMovRegRegImpl(int size, const xRegBase& dst, const xRegBase& src)
{
    xCheckRegs(dst, src);
    if (dst.id == src.id)
        return;
    xEmitSizedOpcode(size, 0x88);
    xEmitModRmRegReg(src, dst);
}

void xEmitMovRegImmImpl(int size, const xRegBase& r, s32 imm, bool preserveFlags)
{
    xCheckReg(r);
    // XOR overwrites the flags, so it is used only when the caller gives them up. For 32 bits it
    // takes 2 bytes instead of 5.
    if (!preserveFlags && imm == 0)
    {
        xEmitSizedOpcode(size, xXOR.digit << 3);
        xEmitModRmRegReg(r, r);
        return;
    }
    xEmitSizePrefix(size);
    // The width bit here is bit 3, not bit 0, because the low three bits hold the register;
    // xEmitSizedOpcode would corrupt the register number.
    xWrite8(static_cast<u8>((size == 1 ? 0xB0 : 0xB8) | r.id));
    xWriteImmOfSize(size, imm);
}

void xMovInstr::Transfer(int size, u8 opcode, const xRegBase& r, const xMemOperand& m) const
{
    xCheckReg(r);
    if (r.IsAccumulator() && m.IsAbsolute())
    {
        // moffs forms: A0/A1 load, A2/A3 store; opcode 8A (load) maps to A0, 88 (store) to A2.
        xEmitSizedOpcode(size, opcode == 0x8A ? 0xA0 : 0xA2);
        // The address is 4 bytes even for AL or AX; the operand size affects only the data moved.
        xWrite32(static_cast<u32>(m.displacement));
        return;
    }
    xEmitSizedOpcode(size, opcode);
    xEmitModRmRegMem(r, m);
}

void xMovInstr::EmitMemImm(const xMemOperand& m, s32 imm) const
{
    // MOV has no sign-extended byte form, so a 32-bit store of 1 still carries four immediate
    // bytes.
    xEmitMemImmFullWidth(0xC6, m, imm, false);
}

// Conditionals, double shifts, test

void xSetccInstr::EmitReg(const xReg8& r) const
{
    xCheckReg(r);
    xWrite8(0x0F);
    xWrite8(static_cast<u8>(0x90 | cc));
    xEmitModRmDigit(0, r);
}

void xDoubleShiftInstr::Emit(int size, const xMemOperand& m, const xRegBase& r, int n) const
{
    xCheckReg(r);
    if (n == 0)
        return;
    // Here r is the source of the bits shifted in, while the memory operand is the destination.
    xEmitOpcode0F(size, opcode, m, r);
    xWrite8(static_cast<u8>(n));
}

void xTestInstr::RegReg(int size, const xRegBase& a, const xRegBase& b) const
{
    xCheckRegs(a, b);
    xEmitSizedOpcode(size, 0x84);
    xEmitModRmRegReg(b, a);
}

void xTestInstr::RegImm(int size, const xRegBase& r, s32 imm) const
{
    xCheckReg(r);
    xCheckCompareImm(size, imm);
    if (r.IsAccumulator())
    {
        xEmitSizedOpcode(size, 0xA8);
    }
    else
    {
        xEmitSizedOpcode(size, 0xF6);
        xEmitModRmDigit(0, r);
    }
    // TEST lacks a sign-extended byte form, so both paths end with a full-width immediate.
    xWriteImmOfSize(size, imm);
}

void xTestInstr::EmitMemImm(const xMemOperand& m, s32 imm) const
{
    xEmitMemImmFullWidth(0xF6, m, imm, true);
}

// Branches and stack

void xBranchInstr::EmitReg(const xReg32& r) const
{
    xCheckReg(r);
    xWrite8(0xFF);
    // Digits 4 and 2 are the near forms of JMP and CALL.
    xEmitModRmDigit(isJmp ? 4 : 2, r);
}

void xBranchInstr::EmitMem(const xMemOperand& m) const
{
    xCheckMemWidth(m, 4);
    xWrite8(0xFF);
    xEmitModRmMem(isJmp ? 4 : 2, m);
}

void xEmitPushReg(const xReg32& r)
{
    xCheckReg(r);
    xWrite8(static_cast<u8>(0x50 | r.id));
}

void xEmitPopReg(const xReg32& r)
{
    xCheckReg(r);
    xWrite8(static_cast<u8>(0x58 | r.id));
}

u32* xEmitPushImm32(u32 value)
{
    // The 4-byte form is used even for small values, so any 32-bit value can be patched in later.
    xWrite8(0x68);
    return xWrite32(value);
}

// LEA

void xEmitLea(const xReg32& dst, const xMemOperand& m, bool preserveFlags)
{
    xCheckReg(dst);
    const s32 d = m.displacement;
    const bool flagsFree = !preserveFlags;
    if (m.IsAbsolute())
    {
        xEmitMovRegImm(dst, d, preserveFlags);
        return;
    }
    if (m.base.IsEmpty() && m.scale == 0)
    {
        // Without a base, a lone register is held in index. MOV leaves the flags alone, so a zero
        // displacement may take this path even when they must survive; a nonzero one needs ADD and
        // otherwise falls through to LEA.
        if (d == 0 || flagsFree)
        {
            xEmitMovRegReg(dst, m.index);
            if (d != 0)
                xADD.EmitRegImm(dst, d);
            return;
        }
    }
    else if (m.base.IsEmpty())
    {
        // LEA with a scaled index and no base must carry a 4-byte displacement, 7 bytes in all;
        // MOV plus SHL needs at most 5. The scale is a shift count, so 3 means times 8.
        if (flagsFree && d == 0)
        {
            xEmitMovRegReg(dst, m.index);
            xSHL.EmitRegImm(dst, static_cast<u8>(m.scale));
            return;
        }
    }
    else if (m.scale == 0)
    {
        if (m.index == esp && (flagsFree || d == 0))
        {
            xEmitMovRegReg(dst, esp);
            if (d != 0)
                xADD.EmitRegImm(dst, d);
            return;
        }
        // dst must differ from index because the MOV would destroy it: for EAX = ECX + EAX, the
        // ADD would then double ECX. If dst is the base, the MOV vanishes and ADD alone remains.
        if (m.index != esp && flagsFree && d == 0 && dst != m.index)
        {
            xEmitMovRegReg(dst, m.base);
            xADD.EmitRegReg(dst, m.index);
            return;
        }
    }
    // The general form is the plain memory encoding, which also covers the remaining cases.
    xWrite8(0x8D);
    xEmitModRmRegMem(dst, m);
}
