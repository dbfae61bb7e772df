// The fast FPU arithmetic: SSE single precision under the EE's control word, the smaller addend
// truncated before an addition or subtraction, fixed results and FCR31 flags in place of the
// infinities and NaNs of division and square root, and the clamps the settings ask for.
//
// Operands are worked on in the destination and in temporaries: a clamp or an alignment never
// changes a source register, which may be the cached copy of a guest register that lives on.
#include "Utilities/Console.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecFpu.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

u32 fpuRoundMxcsrNearest, fpuRoundMxcsrNegInf;

namespace
{
uptr addr(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

constexpr int Eax = 0, Ecx = 1, Edx = 2;
constexpr u32 RoundNearest = 0, RoundNegInf = 1;

enum class Op
{
    Add,
    Mul,
};

void emitAddSub(int d, int t, bool subtract)
{
    if (subtract)
        xSUBSS_Xmm_Xmm(d, t);
    else
        xADDSS_Xmm_Xmm(d, t);
}

// x = a mask without its low ecx-1 bits (ecx 1-24; ecx is used up).
void emitLowBitsMask(int r, int x)
{
    xDEC_R32(Ecx);
    xMOV_R32_Imm32(r, 0xFFFFFFFF);
    xSHL_R32_Cl(r);
    xMOVD_Xmm_R32(x, r);
}

// Both operands' registers hold fs and ft in the order the gamefix sees them.
void mulWithHack(int d, int t, int first, int second)
{
    if (!emuConfig.Gamefixes.FpuMulHack)
    {
        xMULSS_Xmm_Xmm(d, t);
        return;
    }
    fpuEmitMulHackCall(first, second);
    u8* const plain = xJE_Rel8(0);
    xMOVD_Xmm_R32(d, Eax);
    u8* const end = xJMP_Rel8(0);
    xPatchRel8(plain);
    xMULSS_Xmm_Xmm(d, t);
    xPatchRel8(end);
}

// d = d op t; reversed: d holds ft and t holds fs (only the multiply gamefix cares).
void emitOp(Op op, int d, int t, bool reversed)
{
    switch (op)
    {
        case Op::Add:
            fpuAddSubAligned(d, t, false);
            break;
        case Op::Mul:
            if (reversed)
                mulWithHack(d, t, t, d);
            else
                mulWithHack(d, t, d, t);
            break;
    }
}

bool neitherSource(u32 info)
{
    return !fpuHasS(info) && !fpuHasT(info);
}

// d = fs op ft; the multiply gamefix sees fs first whichever register d is.
int commutativeOp(int d, u32 info, Op op)
{
    FpuXmmTemp t0;
    const bool clamp = fpuExtraOn();
    if (neitherSource(info))
        Console.WriteLine(4, "FPU: recCommutativeOp case 4");
    const bool dIsT = fpuHasT(info) && d == fpuRegT(info) && !(fpuHasS(info) && d == fpuRegS(info));
    if (dIsT)
        fpuLoadS(t0.Reg(), info);
    else
    {
        fpuLoadT(t0.Reg(), info);
        fpuLoadS(d, info);
    }
    if (clamp)
    {
        fpuFloat2(d);
        fpuFloat2(t0.Reg());
    }
    emitOp(op, d, t0.Reg(), dIsT);
    return d;
}

// d = MAX.S or MIN.S of fs and ft. MAXSS and MINSS give their second operand on ties and
// unordered pairs, so ft is the first and fs the second whichever register d is, and fs wins. A tie
// of +0 and -0 then takes the sign both share (MAX.S) or either has (MIN.S): the bit to clear or to
// set is found before the operation, from ft's sign where the two compare equal.
void minMaxOp(u32 info, bool minimum)
{
    const int d = fpuRegD(info);
    FpuXmmTemp s, m;
    if (neitherSource(info))
        Console.WriteLine(4, "FPU: recCommutativeOp case 4");
    fpuLoadS(s.Reg(), info);
    fpuLoadT(d, info);
    fpuFloat2(d, m.Reg());
    fpuFloat2(s.Reg(), m.Reg());
    xMOVAPS_Xmm_Xmm(m.Reg(), s.Reg());
    xCMPEQSS_Xmm_Xmm(m.Reg(), d);
    xANDPS_Xmm_M128(m.Reg(), addr(fpuSignMask));
    if (minimum)
    {
        xANDPS_Xmm_Xmm(m.Reg(), d);
        xMINSS_Xmm_Xmm(d, s.Reg());
        xORPS_Xmm_Xmm(d, m.Reg());
        return;
    }
    FpuXmmTemp n;
    xMOVAPS_Xmm_Xmm(n.Reg(), d);
    xANDNPS_Xmm_Xmm(n.Reg(), m.Reg());
    xMAXSS_Xmm_Xmm(d, s.Reg());
    xANDNPS_Xmm_Xmm(n.Reg(), d);
    xMOVAPS_Xmm_Xmm(d, n.Reg());
}

void clampResult(int d)
{
    if (fpuOverflowOn())
        fpuClamp(d);
}

// Places fs in d and ft in t: t first, since d may be ft's register.
void placeOperands(int d, int t, u32 info)
{
    fpuLoadT(t, info);
    fpuLoadS(d, info);
}

void subOp(int d, u32 info)
{
    FpuXmmTemp t0;
    if (neitherSource(info))
        Console.WriteWarning("FPU: SUB case 4");
    placeOperands(d, t0.Reg(), info);
    if (fpuExtraOn())
    {
        fpuFloat2(d);
        fpuFloat2(t0.Reg());
    }
    fpuAddSubAligned(d, t0.Reg(), true);
    clampResult(d);
}

void fpuDivChecked(int d, int t)
{
    FpuXmmTemp x;
    FpuX86Temp r("FPU: DIV Allocation Error!");
    fpuClearInvalidAndDivide();
    u32* const nonzero = fpuJumpUnlessZero(t, x.Reg(), r.Reg());
    fpuZeroDivisorFlags(d, x.Reg(), r.Reg());
    xXORPS_Xmm_Xmm(d, t);
    xANDPS_Xmm_M128(d, addr(fpuSignMask));
    xORPS_Xmm_M128(d, addr(clampMaxValues));
    u32* const end = xJMP_Rel32(0);
    xPatchRel32(nonzero);
    if (fpuExtraOn())
    {
        fpuFloat2(d, x.Reg());
        fpuFloat2(t, x.Reg());
    }
    xDIVSS_Xmm_Xmm(d, t);
    clampResult(d);
    xPatchRel32(end);
}

void fpuRsqrtChecked(int d, int t)
{
    FpuXmmTemp x;
    FpuX86Temp r("FPU: RSQRT Allocation Error!");
    fpuClearInvalidAndDivide();
    fpuAbsOfNegative(t, r.Reg());
    u32* const nonzero = fpuJumpUnlessZero(t, x.Reg(), r.Reg());
    fpuZeroDivisorFlags(d, x.Reg(), r.Reg());
    xANDPS_Xmm_M128(d, addr(fpuSignMask));
    xORPS_Xmm_M128(d, addr(clampMaxValues));
    u32* const end = xJMP_Rel32(0);
    xPatchRel32(nonzero);
    if (fpuExtraOn())
    {
        xMINSS_Xmm_M32(t, addr(clampMaxValues));
        fpuFloat2(d, x.Reg());
    }
    xSQRTSS_Xmm_Xmm(t, t);
    xDIVSS_Xmm_Xmm(d, t);
    clampResult(d);
    xPatchRel32(end);
}

// The product fs * ft, plain MULSS (the multiply gamefix does not apply to the accumulate forms),
// in d when d is not ACC's register, else in the returned temporary p.
void accumulateProduct(int d, u32 info, bool dIsAcc, FpuXmmTemp& p)
{
    const auto clamp2 = [](int a, int b)
    {
        if (fpuExtraOn())
        {
            fpuFloat2(a);
            fpuFloat2(b);
        }
    };
    if (dIsAcc)
    {
        FpuXmmTemp t1;
        fpuLoadS(p.Reg(), info);
        fpuLoadT(t1.Reg(), info);
        clamp2(p.Reg(), t1.Reg());
        xMULSS_Xmm_Xmm(p.Reg(), t1.Reg());
        return;
    }
    placeOperands(d, p.Reg(), info);
    clamp2(d, p.Reg());
    xMULSS_Xmm_Xmm(d, p.Reg());
}

void clamp1(int a, int b)
{
    if (fpuExtraOn() && fpuOverflowOn())
    {
        fpuClamp(a);
        fpuClamp(b);
    }
}

void maddAccumulate(int d, u32 info, bool dIsAcc)
{
    FpuXmmTemp t0;
    accumulateProduct(d, info, dIsAcc, t0);
    if (!dIsAcc)
        fpuLoadAcc(t0.Reg(), info);
    clamp1(d, t0.Reg());
    fpuAddSubAligned(d, t0.Reg(), false);
    clampResult(d);
}

void msubAccumulate(int d, u32 info, bool dIsAcc)
{
    FpuXmmTemp t0;
    accumulateProduct(d, info, dIsAcc, t0);
    if (dIsAcc)
    {
        clamp1(d, t0.Reg());
        fpuAddSubAligned(d, t0.Reg(), true);
    }
    else
    {
        fpuLoadAcc(t0.Reg(), info);
        clamp1(d, t0.Reg());
        fpuAddSubAligned(t0.Reg(), d, true);
        xMOVSS_Xmm_Xmm(d, t0.Reg());
    }
    clampResult(d);
}
} // namespace

// The I and D flags with their sticky bits after a zero divisor: 0/0 is invalid.
void fpuZeroDivisorFlags(int d, int x, int r)
{
    xXORPS_Xmm_Xmm(x, x);
    xCMPEQSS_Xmm_Xmm(x, d);
    xMOVMSKPS_R32_Xmm(r, x);
    xAND_R32_Imm(r, 1);
    u8* const nonzero = xJE_Rel8(0);
    xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_I | FPU_FLAG_SI));
    u8* const done = xJMP_Rel8(0);
    xPatchRel8(nonzero);
    xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_D | FPU_FLAG_SD));
    xPatchRel8(done);
}

// JE taken when t is not zero (compared with +0: -0 and, under denormals-are-zero, denormals
// count as zero).
u32* fpuJumpUnlessZero(int t, int x, int r)
{
    xXORPS_Xmm_Xmm(x, x);
    xCMPEQSS_Xmm_Xmm(x, t);
    xMOVMSKPS_R32_Xmm(r, x);
    xAND_R32_Imm(r, 1);
    return xJE_Rel32(0);
}

void fpuClearInvalidAndDivide()
{
    xAND_M32_Imm(fpuFcr31Addr(), static_cast<s32>(~(FPU_FLAG_I | FPU_FLAG_D)));
}

// A negative t sets I and SI and is replaced by its absolute value.
void fpuAbsOfNegative(int t, int r)
{
    xMOVMSKPS_R32_Xmm(r, t);
    xAND_R32_Imm(r, 1);
    u8* const positive = xJE_Rel8(0);
    xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_I | FPU_FLAG_SI));
    xANDPS_Xmm_M128(t, addr(fpuAbsMask));
    xPatchRel8(positive);
}

// A negative zero or denormal becomes -0, whose root is -0 without a flag; any other negative
// is replaced by its absolute value with I and SI set.
void fpuRootOperand(int t, int r)
{
    xMOVD_R32_Xmm(r, t);
    xAND_R32_Imm(r, static_cast<s32>(0xFF800000));
    xCMP_R32_Imm(r, static_cast<s32>(0x80000000));
    u8* const notZero = xJNE_Rel8(0);
    xANDPS_Xmm_M128(t, addr(fpuSignMask));
    u8* const done = xJMP_Rel8(0);
    xPatchRel8(notZero);
    fpuAbsOfNegative(t, r);
    xPatchRel8(done);
}

void fpuEmitMulHackCall(int first, int second)
{
    fpuFreeScratch(Ecx);
    fpuFreeScratch(Edx);
    xMOVD_R32_Xmm(Ecx, first);
    xMOVD_R32_Xmm(Edx, second);
    xCALL_Func(reinterpret_cast<const void*>(&fpuMulHackResult));
    xTEST_R32_R32(Eax, Eax);
}

u32 TAVRO_FASTCALL fpuMulHackResult(u32 first, u32 second)
{
    return first == 0x3E800000 && second == 0x40490FDB ? 0x3F490FDA : 0;
}

namespace
{
enum class AlignThen
{
    Nothing,
    Add,
    Subtract,
};

// The exponent alignment: e = exponent field of d - exponent field of t decides which operand
// loses low mantissa bits (e - 1 of t, or -e - 1 of d) or counts as a zero of its sign (|e| >= 25).
void alignOperands(int d, int t, AlignThen then)
{
    FpuX86Temp ecx(nullptr, Ecx);
    FpuX86Temp r("FPU: ADD/SUB Allocation Error!");
    FpuXmmTemp x("FPU: ADD/SUB Allocation Error!");
    const int rr = r.Reg(), xr = x.Reg();
    const auto op = [d, then](int right)
    {
        if (then != AlignThen::Nothing)
            emitAddSub(d, right, then == AlignThen::Subtract);
    };

    xMOVD_R32_Xmm(Ecx, d);
    xMOVD_R32_Xmm(rr, t);
    xSHR_R32_Imm8(Ecx, 23);
    xSHR_R32_Imm8(rr, 23);
    xAND_R32_Imm(Ecx, 0xFF);
    xAND_R32_Imm(rr, 0xFF);
    xSUB_R32_R32(Ecx, rr);

    xCMP_R32_Imm(Ecx, 25);
    u8* const tTiny = xJGE_Rel8(0);
    xCMP_R32_Imm(Ecx, 0);
    u8* const tSmaller = xJG_Rel8(0);
    u8* const same = xJE_Rel8(0);
    xCMP_R32_Imm(Ecx, -25);
    u8* const dTiny = xJLE_Rel8(0);

    // -24 <= e <= -1
    xNEG_R32(Ecx);
    emitLowBitsMask(rr, xr);
    xANDPS_Xmm_Xmm(d, xr);
    op(t);
    u8* const end1 = xJMP_Rel8(0);

    // e >= 25
    xPatchRel8(tTiny);
    if (then == AlignThen::Nothing)
        xANDPS_Xmm_M128(t, addr(fpuSignMask));
    else
    {
        xMOVAPS_Xmm_Xmm(xr, t);
        xANDPS_Xmm_M128(xr, addr(fpuSignMask));
        op(xr);
    }
    u8* const end2 = xJMP_Rel8(0);

    // 1 <= e <= 24
    xPatchRel8(tSmaller);
    emitLowBitsMask(rr, xr);
    if (then == AlignThen::Nothing)
        xANDPS_Xmm_Xmm(t, xr);
    else
    {
        xANDPS_Xmm_Xmm(xr, t);
        op(xr);
    }
    u8* const end3 = xJMP_Rel8(0);

    xPatchRel8(same);
    op(t);
    u8* const end4 = xJMP_Rel8(0);

    // e <= -25
    xPatchRel8(dTiny);
    xANDPS_Xmm_M128(d, addr(fpuSignMask));
    op(t);

    for (u8* j : {end1, end2, end3, end4})
        xPatchRel8(j);
}
} // namespace

void fpuAddSubAligned(int d, int t, bool subtract)
{
    alignOperands(d, t, subtract ? AlignThen::Subtract : AlignThen::Add);
}

void fpuAlignOperands(int a, int b)
{
    alignOperands(a, b, AlignThen::Nothing);
}

void recADD_S_xmm(u32 info)
{
    clampResult(commutativeOp(fpuRegD(info), info, Op::Add));
}
void recADDA_S_xmm(u32 info)
{
    clampResult(commutativeOp(fpuRegAcc(info), info, Op::Add));
}
void recMUL_S_xmm(u32 info)
{
    clampResult(commutativeOp(fpuRegD(info), info, Op::Mul));
}
void recMULA_S_xmm(u32 info)
{
    clampResult(commutativeOp(fpuRegAcc(info), info, Op::Mul));
}
void recMAX_S_xmm(u32 info)
{
    minMaxOp(info, false);
}
void recMIN_S_xmm(u32 info)
{
    minMaxOp(info, true);
}
void recSUB_S_xmm(u32 info)
{
    subOp(fpuRegD(info), info);
}
void recSUBA_S_xmm(u32 info)
{
    subOp(fpuRegAcc(info), info);
}

void recDIV_S_xmm(u32 info)
{
    const int d = fpuRegD(info);
    FpuXmmTemp t0;
    const bool negDiv = emuConfig.Gamefixes.FpuNegDivHack;
    const bool switched = fpuBeginRounding(negDiv ? RoundNegInf : RoundNearest,
                                           negDiv ? fpuRoundMxcsrNegInf : fpuRoundMxcsrNearest);
    placeOperands(d, t0.Reg(), info);
    fpuDivChecked(d, t0.Reg());
    fpuEndRounding(switched);
}

void recSQRT_S_xmm(u32 info)
{
    const int d = fpuRegD(info);
    const bool switched = fpuBeginRounding(RoundNearest, fpuRoundMxcsrNearest);
    fpuLoadT(d, info);
    {
        FpuX86Temp r("FPU: SQRT Allocation Error!");
        fpuClearInvalidAndDivide();
        fpuRootOperand(d, r.Reg());
    }
    if (fpuOverflowOn())
        xMINSS_Xmm_M32(d, addr(clampMaxValues));
    xSQRTSS_Xmm_Xmm(d, d);
    if (fpuExtraOn() && fpuOverflowOn())
        fpuClamp(d);
    fpuEndRounding(switched);
}

void recRSQRT_S_xmm(u32 info)
{
    const int d = fpuRegD(info);
    FpuXmmTemp t0;
    placeOperands(d, t0.Reg(), info);
    fpuRsqrtChecked(d, t0.Reg());
}

void recMADD_S_xmm(u32 info)
{
    maddAccumulate(fpuRegD(info), info, false);
}
void recMADDA_S_xmm(u32 info)
{
    maddAccumulate(fpuRegAcc(info), info, true);
}
void recMSUB_S_xmm(u32 info)
{
    msubAccumulate(fpuRegD(info), info, false);
}
void recMSUBA_S_xmm(u32 info)
{
    msubAccumulate(fpuRegAcc(info), info, true);
}
