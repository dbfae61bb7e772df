// IOP translators of the arithmetic, logic, set-on-less, shift, multiply, divide and HI/LO
// instructions. Registers stay in IopCpuRegs and are worked on with memory operands; known values
// fold at compile time.
#include <climits>

#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
// These accessors decode the current instruction's fields and reach the compile-time values. S and
// T are meaningful only where the driver has found that register known; constRd and constRt name
// the slot that receives a folded result.
u32& constRd()
{
    return iopRecConstValues[iopRd()];
}
u32& constRt()
{
    return iopRecConstValues[iopRt()];
}
u32 S()
{
    return iopRecConstValues[iopRs()];
}
u32 T()
{
    return iopRecConstValues[iopRt()];
}
uptr gpr(int r)
{
    return iopGprAddr(r);
}

// [to] = [from] through reg, unless they are one register.
void copyGpr(int to, int from, int reg)
{
    if (to == from)
        return;
    xMOV_R32_M32(reg, gpr(from));
    xMOV_M32_R32(gpr(to), reg);
}

// [dst] = [src] + imm, with a missing source register read as 0.
void addImmediate(int dst, int src, u32 imm)
{
    // Register 0 reads as 0, so the sum is the immediate itself and no load is needed.
    if (src == 0)
        xMOV_M32_Imm32(gpr(dst), static_cast<s32>(imm));
    else if (src == dst)
        xADD_M32_Imm(gpr(dst), static_cast<s32>(imm));
    else
    {
        xMOV_R32_M32(0, gpr(src));
        if (imm)
            xADD_R32_Imm(0, static_cast<s32>(imm));
        xMOV_M32_R32(gpr(dst), 0);
    }
}

// [dst] = [src] op imm for AND, OR, XOR and NOR (the logical codes of the allocator).
void logicImmediate(int code, int dst, int src, u32 imm)
{
    // NOR is an OR followed by NOT, and XOR with all ones is a plain NOT, so both share this path.
    // An OR with 0 is left out. For example, 0xF0 NOR 0x0F becomes NOT 0xFF = 0xFFFFFF00.
    if (code == LOGICAL_NOR || (code == LOGICAL_XOR && imm == 0xFFFFFFFF))
    {
        if (src == dst)
        {
            if (code == LOGICAL_NOR && imm)
                xOR_M32_Imm(gpr(dst), static_cast<s32>(imm));
            xNOT_M32(gpr(dst));
            return;
        }
        xMOV_R32_M32(1, gpr(src));
        if (code == LOGICAL_NOR && imm)
            xOR_R32_Imm(1, static_cast<s32>(imm));
        xNOT_R32(1);
        xMOV_M32_R32(gpr(dst), 1);
        return;
    }
    // AND with 0 clears the destination, while OR and XOR with 0 leave the source unchanged. NOR
    // has already returned above.
    if (imm == 0)
    {
        if (code == LOGICAL_AND)
            xMOV_M32_Imm32(gpr(dst), 0);
        else
            copyGpr(dst, src, 1);
        return;
    }
    if (src == dst)
    {
        _emitLogicalOpMemImm(code, imm, gpr(dst));
        return;
    }
    xMOV_R32_M32(0, gpr(src));
    _emitLogicalOpEaxImm(code, imm);
    xMOV_M32_R32(gpr(dst), 0);
}

// [rd] = [rs] op [rt] at run time.
void logicRegisters(int code)
{
    const int rd = iopRd(), rs = iopRs(), rt = iopRt();
    // When rd is also a source, the other operand is applied to it in memory. This relies on the
    // operations being commutative, so it does not matter which source rd matches.
    if (rd == rs || rd == rt)
    {
        xMOV_R32_M32(1, gpr(rd == rs ? rt : rs));
        if (code == LOGICAL_AND)
            xAND_M32_R32(gpr(rd), 1);
        else if (code == LOGICAL_XOR)
            xXOR_M32_R32(gpr(rd), 1);
        else
            xOR_M32_R32(gpr(rd), 1);
        if (code == LOGICAL_NOR)
            xNOT_M32(gpr(rd));
        return;
    }
    xMOV_R32_M32(1, gpr(rs));
    _emitLogicalOp(gpr(rt), code);
    if (code == LOGICAL_NOR)
        xNOT_R32(1);
    xMOV_M32_R32(gpr(rd), 1);
}

// XOR eax, eax; CMP [reg], imm; SETcc al; MOV [rd], eax.
void setOnCompareImm(int dst, int reg, u32 imm, int cc)
{
    // The XOR must precede the compare because it changes the flags. It is needed because SETcc
    // writes only al, and the other 24 bits of eax would otherwise reach the destination.
    xXOR_R32_R32(0, 0);
    xCMP_M32_Imm(gpr(reg), static_cast<s32>(imm));
    xSetccInstr(cc).EmitReg(xReg8(0));
    xMOV_M32_R32(gpr(dst), 0);
}

// Shifts: kind 0 SLL, 1 SRL, 2 SRA.
u32 shiftFold(int kind, u32 v, u32 n)
{
    // The count must be below 32, as C++ leaves larger shifts undefined; the variable shifts mask
    // it first. SRA goes through a signed value to copy the sign: 0x80000000 by 4 gives
    // 0xF8000000.
    switch (kind)
    {
        case 0:
            return v << n;
        case 1:
            return v >> n;
        default:
            return static_cast<u32>(static_cast<s32>(v) >> n);
    }
}

void shiftImmediate(int kind, int dst, int src, u32 n)
{
    // A shift by 0 is a move, and copyGpr emits nothing at all when both registers are the same.
    if (n == 0)
    {
        copyGpr(dst, src, 0);
        return;
    }
    if (dst == src)
    {
        if (kind == 0)
            xSHL_M32_Imm8(gpr(dst), static_cast<s32>(n));
        else if (kind == 1)
            xSHR_M32_Imm8(gpr(dst), static_cast<s32>(n));
        else
            xSAR_M32_Imm8(gpr(dst), static_cast<s32>(n));
        return;
    }
    xMOV_R32_M32(0, gpr(src));
    if (kind == 0)
        xSHL_R32_Imm8(0, static_cast<s32>(n));
    else if (kind == 1)
        xSHR_R32_Imm8(0, static_cast<s32>(n));
    else
        xSAR_R32_Imm8(0, static_cast<s32>(n));
    xMOV_M32_R32(gpr(dst), 0);
}

// eax already holds the value, ecx the count.
void shiftEaxByClTo(int kind, int dst)
{
    // No masking is emitted: x86 uses only the low five bits of cl for a 32-bit shift, just as the
    // guest's variable shifts use the low five bits of rs.
    if (kind == 0)
        xSHL_R32_Cl(0);
    else if (kind == 1)
        xSHR_R32_Cl(0);
    else
        xSAR_R32_Cl(0);
    xMOV_M32_R32(gpr(dst), 0);
}

// Shift by the amount encoded in the instruction. The value comes from rt and the result goes to
// rd; the int that the drivers pass is not used.
template <int Kind>
struct Shift
{
    static void fold(int) { constRd() = shiftFold(Kind, T(), static_cast<u32>(iopSa())); }
    static void run(int) { shiftImmediate(Kind, iopRd(), iopRt(), static_cast<u32>(iopSa())); }
};

// Shift of rt by the amount in rs. A known count turns it into an immediate shift, with the mask
// applied at compile time: a count of 33 shifts by 1. A known value with an unknown count still
// needs cl.
template <int Kind>
struct VariableShift
{
    static void fold(int) { constRd() = shiftFold(Kind, T(), S() & 31); }
    static void sConst(int) { shiftImmediate(Kind, iopRd(), iopRt(), S() & 31); }
    static void tConst(int)
    {
        xMOV_R32_Imm32(0, T());
        xMOV_R32_M32(1, gpr(iopRs()));
        shiftEaxByClTo(Kind, iopRd());
    }
    static void run(int)
    {
        xMOV_R32_M32(0, gpr(iopRt()));
        xMOV_R32_M32(1, gpr(iopRs()));
        shiftEaxByClTo(Kind, iopRd());
    }
};

// The four operations are commutative, so a known rs and a known rt both reduce to the other
// register combined with an immediate. The Imm variants write rt instead of rd and zero-extend the
// immediate.
template <int Code>
struct Logic
{
    static void fold(int) { constRd() = recLogicFold<u32>(Code, S(), T()); }
    static void sConst(int) { logicImmediate(Code, iopRd(), iopRt(), S()); }
    static void tConst(int) { logicImmediate(Code, iopRd(), iopRs(), T()); }
    static void run(int) { logicRegisters(Code); }
    static void foldImm(int) { constRt() = recLogicFold<u32>(Code, S(), iopImmZ()); }
    static void runImm(int) { logicImmediate(Code, iopRt(), iopRs(), iopImmZ()); }
};

// Division with the R3000A's results where the host would fault: by zero LO is -1 (1 for a
// negative dividend when signed) and HI the dividend; 0x80000000 / -1 gives LO 0x80000000, HI 0.
void divideFold(bool isSigned, u32 n, u32 d, u32& lo, u32& hi)
{
    // The two special cases come first because the C++ division below is undefined for them.
    if (d == 0)
    {
        lo = isSigned && static_cast<s32>(n) < 0 ? 1u : 0xFFFFFFFFu;
        hi = n;
    }
    else if (isSigned && n == 0x80000000u && d == 0xFFFFFFFFu)
    {
        lo = 0x80000000u;
        hi = 0;
    }
    else if (isSigned)
    {
        // C++ truncates towards zero and gives the remainder the dividend's sign: -7 / 2 yields LO
        // = -3 and HI = -1.
        lo = static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(d));
        hi = static_cast<u32>(static_cast<s32>(n) % static_cast<s32>(d));
    }
    else
    {
        lo = n / d;
        hi = n % d;
    }
}

void storeHiLoImm(u32 lo, u32 hi)
{
    xMOV_M32_Imm32(iopLoAddr(), static_cast<s32>(lo));
    xMOV_M32_Imm32(iopHiAddr(), static_cast<s32>(hi));
}

void storeEaxEdxToLoHi()
{
    // Matches what the one-operand multiply and divide leave behind: the low half or quotient in
    // eax, the high half or remainder in edx.
    xMOV_M32_R32(iopLoAddr(), 0);
    xMOV_M32_R32(iopHiAddr(), 2);
}

// HI = the dividend in eax; LO = -1, or for a signed division of a negative dividend 1.
void storeDivisionByZero(bool isSigned)
{
    // HI is stored first because the signed path then reuses eax. A dividend of -5 becomes -1,
    // then -2, and NOT gives 1; a dividend of 5 becomes 0, 0, and then -1.
    xMOV_M32_R32(iopHiAddr(), 0);
    if (!isSigned)
    {
        xMOV_M32_Imm32(iopLoAddr(), -1);
        return;
    }
    // NOT (2 * (n >> 31)).
    xSAR_R32_Imm8(0, 31);
    xADD_R32_R32(0, 0);
    xNOT_R32(0);
    xMOV_M32_R32(iopLoAddr(), 0);
}

// eax = dividend, ecx = divisor; the guards are left out where the divisor is known.
void emitDivide(bool isSigned, bool divisorKnown, u32 divisor)
{
    // Emits up to three paths: the plain division, the signed overflow and the division by zero. A
    // null pointer marks a jump that was not emitted and so must not be patched. A known divisor
    // must not be 0, which Divide::tConst ensures.
    u8* byZero = nullptr;
    u8* plain = nullptr;
    u8* overflowDone = nullptr;
    if (!divisorKnown)
    {
        xTEST_R32_R32(1, 1);
        byZero = xJE_Rel8(0);
    }
    // With a known divisor, overflow is possible only for -1, so other values need no guard.
    if (isSigned && (!divisorKnown || divisor == 0xFFFFFFFF))
    {
        xCMP_R32_Imm(1, -1);
        plain = xJNE_Rel8(0);
        xCMP_R32_Imm(0, INT_MIN);
        u8* notMin = xJNE_Rel8(0);
        // For 0x80000000 / -1, IDIV would raise a divide error. eax already holds the expected
        // quotient, so clearing edx for the remainder is enough and the division is jumped over.
        xXOR_R32_R32(2, 2);
        overflowDone = xJMP_Rel8(0);
        // Either failed comparison leads to the normal division.
        xPatchRel8(notMin);
        xPatchRel8(plain);
    }
    // The divide takes a 64-bit dividend in edx:eax, so edx has to be the sign extension for IDIV
    // and 0 for DIV.
    if (isSigned)
    {
        xCDQ();
        xIDIV_R32(1);
    }
    else
    {
        xXOR_R32_R32(2, 2);
        xDIV_R32(1);
    }
    if (overflowDone)
        xPatchRel8(overflowDone);
    storeEaxEdxToLoHi();
    if (!byZero)
        return;
    // The finished division must jump over the zero path, which would otherwise overwrite LO and
    // HI.
    u8* done = xJMP_Rel8(0);
    xPatchRel8(byZero);
    storeDivisionByZero(isSigned);
    xPatchRel8(done);
}

// Operand loading for the divide cases: dividend rs in eax, divisor rt in ecx. Only a known
// divisor lets guards be dropped; a known dividend does not, because the divisor may still be 0 at
// run time.
template <bool Signed>
struct Divide
{
    static void fold(int)
    {
        u32 lo, hi;
        divideFold(Signed, S(), T(), lo, hi);
        storeHiLoImm(lo, hi);
    }
    static void sConst(int)
    {
        xMOV_R32_M32(1, gpr(iopRt()));
        xMOV_R32_Imm32(0, S());
        emitDivide(Signed, false, 0);
    }
    static void tConst(int)
    {
        // A divisor known to be 0 needs no division and no test, just the fixed results.
        if (T() == 0)
        {
            xMOV_R32_M32(0, gpr(iopRs()));
            storeDivisionByZero(Signed);
            return;
        }
        xMOV_R32_M32(0, gpr(iopRs()));
        xMOV_R32_Imm32(1, T());
        emitDivide(Signed, true, T());
    }
    static void run(int)
    {
        xMOV_R32_M32(1, gpr(iopRt()));
        xMOV_R32_M32(0, gpr(iopRs()));
        emitDivide(Signed, false, 0);
    }
};

template <bool Signed>
struct Multiply
{
    static void fold(int)
    {
        // The operands are widened before multiplying so that the upper half is kept. Signed -2 *
        // 3 gives LO 0xFFFFFFFA and HI 0xFFFFFFFF; the unsigned product of the same bits has HI 2.
        const u64 p = Signed
                          ? static_cast<u64>(static_cast<s64>(static_cast<s32>(S())) * static_cast<s32>(T()))
                          : static_cast<u64>(S()) * T();
        storeHiLoImm(static_cast<u32>(p), static_cast<u32>(p >> 32));
    }
    // Serves both one-known cases, since the order of the factors does not matter. The one-operand
    // forms multiply eax by memory and leave 64 bits in edx:eax.
    static void emit(u32 known, int other)
    {
        xMOV_R32_Imm32(0, known);
        if (Signed)
            xIMUL_M32(gpr(other));
        else
            xMUL_M32(gpr(other));
        storeEaxEdxToLoHi();
    }
    static void sConst(int) { emit(S(), iopRt()); }
    static void tConst(int) { emit(T(), iopRs()); }
    static void run(int)
    {
        xMOV_R32_M32(0, gpr(iopRs()));
        if (Signed)
            xIMUL_M32(gpr(iopRt()));
        else
            xMUL_M32(gpr(iopRt()));
        storeEaxEdxToLoHi();
    }
};
} // namespace

// Immediate forms ----------------------------------------------------------------------------------

void iopRecADDI()
{
    // The sum wraps modulo 2^32; no overflow check is emitted.
    iopRecCodegenRtRsImm([](int) { constRt() = S() + iopImmS(); },
                         [](int) { addImmediate(iopRt(), iopRs(), iopImmS()); });
}

void iopRecSLTI()
{
    iopRecCodegenRtRsImm([](int) { constRt() = static_cast<s32>(S()) < static_cast<s32>(iopImmS()) ? 1 : 0; },
                         [](int) { setOnCompareImm(iopRt(), iopRs(), iopImmS(), xCC_L); });
}

void iopRecSLTIU()
{
    // The immediate is sign-extended but compared as unsigned: 0xFFFF becomes 0xFFFFFFFF, so every
    // other value of rs is below it. That is why the condition is xCC_B rather than xCC_L.
    iopRecCodegenRtRsImm([](int) { constRt() = S() < iopImmS() ? 1 : 0; },
                         [](int) { setOnCompareImm(iopRt(), iopRs(), iopImmS(), xCC_B); });
}

void iopRecANDI()
{
    iopRecCodegenRtRsImm(Logic<LOGICAL_AND>::foldImm, Logic<LOGICAL_AND>::runImm);
}

void iopRecORI()
{
    iopRecCodegenRtRsImm(Logic<LOGICAL_OR>::foldImm, Logic<LOGICAL_OR>::runImm);
}

void iopRecXORI()
{
    iopRecCodegenRtRsImm(Logic<LOGICAL_XOR>::foldImm, Logic<LOGICAL_XOR>::runImm);
}

void iopRecLUI()
{
    const int rt = iopRt();
    if (rt == 0)
        return;
    _releaseX86reg(X86K_IOP_GPR, rt, 2);
    // The result depends on nothing at run time, so it is only recorded as known: an immediate of
    // 0x1234 makes rt 0x12340000. The store is left to a later flush.
    iopRecSetConst(rt, iopImmZ() << 16);
}

// Register forms -----------------------------------------------------------------------------------

void iopRecADD()
{
    static constexpr IopRecCases cases = {
        .constCase = [](int) { constRd() = S() + T(); },
        .sConstCase = [](int) { addImmediate(iopRd(), iopRt(), S()); },
        .tConstCase = [](int) { addImmediate(iopRd(), iopRs(), T()); },
        .runCase =
            [](int)
        {
            const int rs = iopRs(), rt = iopRt();
            // Register 0 contributes nothing, so only a nonzero source is loaded; with two zero
            // sources the result is simply 0.
            if (rs == 0 && rt == 0)
                xXOR_R32_R32(0, 0);
            else
            {
                xMOV_R32_M32(0, gpr(rs ? rs : rt));
                if (rs && rt)
                    xADD_R32_M32(0, gpr(rt));
            }
            xMOV_M32_R32(gpr(iopRd()), 0);
        },
    };
    iopRecCodegenRdRsRt(cases);
}

void iopRecSUB()
{
    static constexpr IopRecCases cases = {
        .constCase = [](int) { constRd() = S() - T(); },
        .sConstCase =
            [](int)
        {
            // Subtraction is not commutative, so the known rs has to be loaded as the minuend. A
            // known rt is easier: 5 - 3 becomes 5 + 0xFFFFFFFD, which wraps to 2.
            xMOV_R32_Imm32(0, S());
            xSUB_R32_M32(0, gpr(iopRt()));
            xMOV_M32_R32(gpr(iopRd()), 0);
        },
        .tConstCase = [](int) { addImmediate(iopRd(), iopRs(), 0u - T()); },
        .runCase =
            [](int)
        {
            const int rd = iopRd(), rs = iopRs(), rt = iopRt();
            // Only rd == rs can be subtracted in place. When rd is rt, the path below finishes the
            // difference in eax before overwriting rt.
            if (rd == rs)
            {
                xMOV_R32_M32(0, gpr(rt));
                xSUB_M32_R32(gpr(rd), 0);
                return;
            }
            xMOV_R32_M32(0, gpr(rs));
            xSUB_R32_M32(0, gpr(rt));
            xMOV_M32_R32(gpr(rd), 0);
        },
    };
    iopRecCodegenRdRsRt(cases);
}

namespace
{
// The four cases of an operation's struct, for the drivers.
template <class Ops>
constexpr IopRecCases casesOf = {
    .constCase = Ops::fold,
    .sConstCase = Ops::sConst,
    .tConstCase = Ops::tConst,
    .runCase = Ops::run,
};
} // namespace

void iopRecAND()
{
    iopRecCodegenRdRsRt(casesOf<Logic<LOGICAL_AND>>);
}

void iopRecOR()
{
    iopRecCodegenRdRsRt(casesOf<Logic<LOGICAL_OR>>);
}

void iopRecXOR()
{
    iopRecCodegenRdRsRt(casesOf<Logic<LOGICAL_XOR>>);
}

void iopRecNOR()
{
    iopRecCodegenRdRsRt(casesOf<Logic<LOGICAL_NOR>>);
}

void iopRecSLT()
{
    // With rs known, the compare has its operands swapped, rt against S, so "S less than rt" is
    // tested as greater (xCC_G).
    static constexpr IopRecCases cases = {
        .constCase = [](int) { constRd() = static_cast<s32>(S()) < static_cast<s32>(T()) ? 1 : 0; },
        .sConstCase = [](int) { setOnCompareImm(iopRd(), iopRt(), S(), xCC_G); },
        .tConstCase = [](int) { setOnCompareImm(iopRd(), iopRs(), T(), xCC_L); },
        .runCase =
            [](int)
        {
            xMOV_R32_M32(0, gpr(iopRs()));
            xCMP_R32_M32(0, gpr(iopRt()));
            xSETL_R8(0);
            // SETL writes only al. eax held an operand of the compare, so it could not be cleared
            // beforehand and the upper bits are removed here.
            xAND_R32_Imm(0, 0xFF);
            xMOV_M32_R32(gpr(iopRd()), 0);
        },
    };
    iopRecCodegenRdRsRt(cases);
}

void iopRecSLTU()
{
    static constexpr IopRecCases cases = {
        .constCase = [](int) { constRd() = S() < T() ? 1 : 0; },
        .sConstCase = [](int) { setOnCompareImm(iopRd(), iopRt(), S(), xCC_A); },
        .tConstCase = [](int) { setOnCompareImm(iopRd(), iopRs(), T(), xCC_B); },
        .runCase =
            [](int)
        {
            xMOV_R32_M32(0, gpr(iopRs()));
            xCMP_R32_M32(0, gpr(iopRt()));
            // The unsigned compare sets carry when rs is below rt. SBB of eax with itself turns
            // that into -1 or 0, and NEG makes it 1 or 0.
            xSBB_R32_R32(0, 0);
            xNEG_R32(0);
            xMOV_M32_R32(gpr(iopRd()), 0);
        },
    };
    iopRecCodegenRdRsRt(cases);
}

// Shifts -------------------------------------------------------------------------------------------

void iopRecSLL()
{
    iopRecCodegenRdRtSa(Shift<0>::fold, Shift<0>::run);
}

void iopRecSRL()
{
    iopRecCodegenRdRtSa(Shift<1>::fold, Shift<1>::run);
}

void iopRecSRA()
{
    iopRecCodegenRdRtSa(Shift<2>::fold, Shift<2>::run);
}

void iopRecSLLV()
{
    iopRecCodegenRdRsRt(casesOf<VariableShift<0>>);
}

void iopRecSRLV()
{
    iopRecCodegenRdRsRt(casesOf<VariableShift<1>>);
}

void iopRecSRAV()
{
    iopRecCodegenRdRsRt(casesOf<VariableShift<2>>);
}

// Multiply, divide, HI and LO --------------------------------------------------------------------

void iopRecMULT()
{
    iopRecCodegenRsRt(casesOf<Multiply<true>>, true);
    // compileInstruction clears the penalty before calling the translator and adds it afterwards,
    // on top of the instruction's own cycle: a multiply counts 8 cycles and a divide 41.
    iopRecCyclePenalty = 7;
}

void iopRecMULTU()
{
    iopRecCodegenRsRt(casesOf<Multiply<false>>, true);
    iopRecCyclePenalty = 7;
}

void iopRecDIV()
{
    iopRecCodegenRsRt(casesOf<Divide<true>>, true);
    iopRecCyclePenalty = 40;
}

void iopRecDIVU()
{
    iopRecCodegenRsRt(casesOf<Divide<false>>, true);
    iopRecCyclePenalty = 40;
}

namespace
{
// HI and LO are not tracked as known values; even a folded product or quotient is stored to memory
// by storeHiLoImm. The move therefore loads at run time, and a move to register 0 is dropped.
void moveFromHiLo(uptr from)
{
    const int rd = iopRd();
    if (rd == 0)
        return;
    iopRecPrepareDest(rd);
    xMOV_R32_M32(0, from);
    xMOV_M32_R32(gpr(rd), 0);
}

void moveToHiLo(uptr to)
{
    const int rs = iopRs();
    // A known value may not have been flushed to the register's memory yet, so it is stored as an
    // immediate instead of being read from there.
    if (iopRecIsConst(rs))
    {
        xMOV_M32_Imm32(to, static_cast<s32>(S()));
        return;
    }
    iopRecPrepareSource(rs);
    xMOV_R32_M32(0, gpr(rs));
    xMOV_M32_R32(to, 0);
}
} // namespace

void iopRecMFHI()
{
    moveFromHiLo(iopHiAddr());
}

void iopRecMFLO()
{
    moveFromHiLo(iopLoAddr());
}

void iopRecMTHI()
{
    moveToHiLo(iopHiAddr());
}

void iopRecMTLO()
{
    moveToHiLo(iopLoAddr());
}
