// The FPU arithmetic of the full mode: SSE never sees a PS2 single. Operands become doubles, in
// which exponent 255 is an ordinary exponent; the operation runs in double precision; the result
// comes back with the PS2's range rules and the overflow and underflow flags. The sources are
// copied first and only the destination is written.
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecFpu.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

u32 dblRoundMxcsrNearest, dblRoundMxcsrNegInf;

namespace
{
uptr addr(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

constexpr int Eax = 0;
constexpr u32 RoundNearest = 0, RoundNegInf = 1;

// Only the low lane or the low double of each matters.
alignas(16) const u32 exp255Positive[4] = {0x7F800000, 0, 0, 0};
alignas(16) const u32 exp255Negative[4] = {0xFF800000, 0, 0, 0};
alignas(16) const u32 singleExponentUnit[4] = {0x00800000, 0, 0, 0};
alignas(16) const u32 doubleExponentUnit[4] = {0, 0x00100000, 0, 0};
alignas(16) const u32 double2p128[4] = {0, 0x47F00000, 0, 0};
alignas(16) const u32 double2p129[4] = {0, 0x48000000, 0, 0};
alignas(16) const u32 double2m126[4] = {0, 0x38100000, 0, 0};
alignas(16) const u32 doubleAbsMask[4] = {0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, 0x7FFFFFFF};
alignas(16) const u32 minMaxPatternMask[4] = {0xFFFFFFFF, 0x80000000, 0, 0};
alignas(16) const u32 minMaxExponent[4] = {0, 0x40000000, 0, 0};

void clearOverflowUnderflow()
{
    xAND_M32_Imm(fpuFcr31Addr(), static_cast<s32>(~(FPU_FLAG_O | FPU_FLAG_U)));
}

void setOverflow(bool acc)
{
    xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_O | FPU_FLAG_SO));
    if (acc)
        xOR_M32_Imm(fpuAccFlagAddr(), 1);
}

// The low lane of r, a PS2 single, becomes the low double of r.
void singleToDouble(int r)
{
    // An exponent-255 pattern with a mantissa compares unordered, which sets ZF too.
    xUCOMISS_Xmm_M32(r, addr(exp255Positive));
    u8* const special1 = xJE_Rel8(0);
    xUCOMISS_Xmm_M32(r, addr(exp255Negative));
    u8* const special2 = xJE_Rel8(0);
    xCVTSS2SD_Xmm_Xmm(r, r);
    u8* const end = xJMP_Rel8(0);
    xPatchRel8(special1);
    xPatchRel8(special2);
    // +-1.m * 2^128: converted with exponent 254, then one up in the double.
    xPSUBD_Xmm_M128(r, addr(singleExponentUnit));
    xCVTSS2SD_Xmm_Xmm(r, r);
    xPADDQ_Xmm_M128(r, addr(doubleExponentUnit));
    xPatchRel8(end);
}

// The low double of r becomes a PS2 single in the low lane of r; scratch is destroyed.
void doubleToSingle(int r, int scratch, bool update, bool acc, bool addsub)
{
    if (update)
    {
        clearOverflowUnderflow();
        if (acc)
            xAND_M32_Imm(fpuAccFlagAddr(), static_cast<s32>(0xFFFFFFFE));
    }
    xMOVAPS_Xmm_Xmm(scratch, r);
    xANDPD_Xmm_M128(scratch, addr(doubleAbsMask));
    xUCOMISD_Xmm_M64(scratch, addr(double2p128));
    u32* const big = xJAE_Rel32(0);
    xUCOMISD_Xmm_M64(scratch, addr(double2m126));
    u32* const small = xJB_Rel32(0);
    xCVTSD2SS_Xmm_Xmm(r, r);
    u32* const end1 = xJMP_Rel32(0);

    xPatchRel32(big);
    xUCOMISD_Xmm_M64(scratch, addr(double2p129));
    u8* const huge1 = xJAE_Rel8(0);
    // 2^128 <= |x| < 2^129: the exponent-255 pattern with x's sign and mantissa. Converted in the
    // scratch register first: a mantissa that rounds up reaches 2^129, which is the huge case.
    xMOVAPS_Xmm_Xmm(scratch, r);
    xPSUBQ_Xmm_M128(scratch, addr(doubleExponentUnit));
    xCVTSD2SS_Xmm_Xmm(scratch, scratch);
    xMOVD_R32_Xmm(Eax, scratch);
    xAND_R32_Imm(Eax, 0x7FFFFFFF);
    xCMP_R32_Imm(Eax, 0x7F800000);
    u8* const huge2 = xJE_Rel8(0);
    xPADDD_Xmm_M128(scratch, addr(singleExponentUnit));
    xMOVSS_Xmm_Xmm(r, scratch);
    u32* const end2 = xJMP_Rel32(0);

    // |x| >= 2^129: 0x7FFFFFFF with x's sign.
    xPatchRel8(huge1);
    xPatchRel8(huge2);
    xCVTSD2SS_Xmm_Xmm(r, r);
    xORPS_Xmm_M128(r, addr(fpuAbsMask));
    if (update)
        setOverflow(acc);
    u32* const end3 = xJMP_Rel32(0);

    // |x| < 2^-126
    xPatchRel32(small);
    u8* zero = nullptr;
    u32* end4 = nullptr;
    if (update)
    {
        xXORPD_Xmm_Xmm(scratch, scratch);
        xUCOMISD_Xmm_Xmm(r, scratch);
        zero = xJE_Rel8(0);
        xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_U | FPU_FLAG_SU));
        if (addsub)
        {
            // x's sign with the top 23 bits of the double's fraction and a zero exponent field.
            xMOVAPS_Xmm_Xmm(scratch, r);
            xPSLLQ_Xmm_Imm8(r, 12);
            xPSRLQ_Xmm_Imm8(r, 41);
            xPSRLQ_Xmm_Imm8(scratch, 63);
            xPSLLQ_Xmm_Imm8(scratch, 31);
            xPOR_Xmm_Xmm(r, scratch);
            end4 = xJMP_Rel32(0);
        }
    }
    if (zero)
        xPatchRel8(zero);
    xCVTSD2SS_Xmm_Xmm(r, r);
    xANDPS_Xmm_M128(r, addr(fpuSignMask));

    for (u32* j : {end1, end2, end3})
        xPatchRel32(j);
    if (end4)
        xPatchRel32(end4);
}

// d = s * t through double precision; s and t are temporaries the caller holds.
void mulDouble(int d, int s, int t, bool acc)
{
    u8* general = nullptr;
    u32* end = nullptr;
    if (emuConfig.Gamefixes.FpuMulHack)
    {
        // The special result skips everything else, FCR31 included.
        fpuEmitMulHackCall(s, t);
        general = xJE_Rel8(0);
        xMOVD_Xmm_R32(d, Eax);
        end = xJMP_Rel32(0);
        xPatchRel8(general);
    }
    singleToDouble(s);
    singleToDouble(t);
    xMULSD_Xmm_Xmm(s, t);
    doubleToSingle(s, t, true, acc, false);
    xMOVSS_Xmm_Xmm(d, s);
    if (end)
        xPatchRel32(end);
}

void addSubDouble(u32 info, int d, bool subtract, bool acc)
{
    FpuXmmTemp t0, t1;
    fpuLoadS(t0.Reg(), info);
    fpuLoadT(t1.Reg(), info);
    fpuAlignOperands(t0.Reg(), t1.Reg());
    singleToDouble(t0.Reg());
    singleToDouble(t1.Reg());
    if (subtract)
        xSUBSD_Xmm_Xmm(t0.Reg(), t1.Reg());
    else
        xADDSD_Xmm_Xmm(t0.Reg(), t1.Reg());
    doubleToSingle(t0.Reg(), t1.Reg(), true, acc, true);
    xMOVSS_Xmm_Xmm(d, t0.Reg());
}

void mulCase(u32 info, int d, bool acc)
{
    FpuXmmTemp t0, t1;
    fpuLoadS(t0.Reg(), info);
    fpuLoadT(t1.Reg(), info);
    mulDouble(d, t0.Reg(), t1.Reg(), acc);
}

// d = ACC +- fs * ft with the product's and the accumulator's overflow carried through.
void maddMsubDouble(u32 info, int d, bool subtract, bool acc)
{
    FpuXmmTemp t0, t1;
    const int p = t0.Reg(), a = t1.Reg();
    fpuLoadS(p, info);
    fpuLoadT(a, info);
    // The product in p; O tells whether it overflowed (the accumulator flag is left alone).
    mulDouble(p, p, a, false);
    fpuLoadAcc(a, info);
    fpuAlignOperands(a, p);

    xTEST_M32_Imm32(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_O));
    u8* const productOverflow = xJNE_Rel8(0);
    singleToDouble(p);
    xTEST_M32_Imm32(fpuAccFlagAddr(), 1);
    u8* const accOverflow = xJNE_Rel8(0);
    singleToDouble(a);
    u32* const compute = xJMP_Rel32(0);

    xPatchRel8(productOverflow);
    if (subtract)
        xXORPS_Xmm_M128(p, addr(fpuSignMask));
    xMOVAPS_Xmm_Xmm(a, p);
    xPatchRel8(accOverflow);
    // 0x7FFFFFFF with the sign of the product (negated for MSUB) or of the accumulator.
    xORPS_Xmm_M128(a, addr(fpuAbsMask));
    clearOverflowUnderflow();
    setOverflow(acc);
    u32* const end = xJMP_Rel32(0);

    xPatchRel32(compute);
    if (subtract)
        xSUBSD_Xmm_Xmm(a, p);
    else
        xADDSD_Xmm_Xmm(a, p);
    doubleToSingle(a, p, true, acc, true);
    xPatchRel32(end);
    xMOVSS_Xmm_Xmm(d, a);
}

// The patterns ordered as sign-magnitude integers: each becomes a double with a fixed exponent,
// its sign and the whole pattern in the low fraction bits, so no NaN can arise.
void minMaxDouble(u32 info, bool minimum)
{
    FpuXmmTemp t0, t1;
    fpuLoadS(t0.Reg(), info);
    fpuLoadT(t1.Reg(), info);
    clearOverflowUnderflow();
    for (int t : {t0.Reg(), t1.Reg()})
    {
        xPSHUFD_Xmm_Xmm_Imm8(t, t, 0);
        xPAND_Xmm_M128(t, addr(minMaxPatternMask));
        xPOR_Xmm_M128(t, addr(minMaxExponent));
    }
    if (minimum)
        xMINSD_Xmm_Xmm(t0.Reg(), t1.Reg());
    else
        xMAXSD_Xmm_Xmm(t0.Reg(), t1.Reg());
    // The low lane still holds the chosen operand's pattern.
    xMOVSS_Xmm_Xmm(fpuRegD(info), t0.Reg());
}

void compareDouble(u32 info, int cc)
{
    {
        FpuXmmTemp t0, t1;
        fpuLoadS(t0.Reg(), info);
        fpuLoadT(t1.Reg(), info);
        singleToDouble(t0.Reg());
        singleToDouble(t1.Reg());
        xUCOMISD_Xmm_Xmm(t0.Reg(), t1.Reg());
    }
    fpuEmitConditionTail(cc);
}

// d = d / t. A division never changes O or U.
void divChecked(int t, int d)
{
    const char* const error = "FPU: DIV Allocation Error!";
    FpuXmmTemp x(error);
    FpuX86Temp r(error);
    fpuClearInvalidAndDivide();
    u32* const nonzero = fpuJumpUnlessZero(t, x.Reg(), r.Reg());
    fpuZeroDivisorFlags(d, x.Reg(), r.Reg());
    xXORPS_Xmm_Xmm(d, t);
    xORPS_Xmm_M128(d, addr(fpuAbsMask));
    u32* const end = xJMP_Rel32(0);
    xPatchRel32(nonzero);
    singleToDouble(d);
    singleToDouble(t);
    xDIVSD_Xmm_Xmm(d, t);
    doubleToSingle(d, t, false, false, false);
    xPatchRel32(end);
}

// d = d / sqrt(|t|).
void rsqrtChecked(int t, int d)
{
    const char* const error = "FPU: RSQRT Allocation Error!";
    FpuXmmTemp x(error);
    FpuX86Temp r(error);
    fpuClearInvalidAndDivide();
    fpuAbsOfNegative(t, r.Reg());
    u32* const nonzero = fpuJumpUnlessZero(t, x.Reg(), r.Reg());
    fpuZeroDivisorFlags(d, x.Reg(), r.Reg());
    xORPS_Xmm_M128(d, addr(fpuAbsMask));
    u32* const end = xJMP_Rel32(0);
    xPatchRel32(nonzero);
    singleToDouble(t);
    singleToDouble(d);
    xSQRTSD_Xmm_Xmm(t, t);
    xDIVSD_Xmm_Xmm(d, t);
    doubleToSingle(d, t, false, false, false);
    xPatchRel32(end);
}
} // namespace

void recADD_S_xmm_dbl(u32 info)
{
    addSubDouble(info, fpuRegD(info), false, false);
}
void recADDA_S_xmm_dbl(u32 info)
{
    addSubDouble(info, fpuRegAcc(info), false, true);
}
void recSUB_S_xmm_dbl(u32 info)
{
    addSubDouble(info, fpuRegD(info), true, false);
}
void recSUBA_S_xmm_dbl(u32 info)
{
    addSubDouble(info, fpuRegAcc(info), true, true);
}
void recMUL_S_xmm_dbl(u32 info)
{
    mulCase(info, fpuRegD(info), false);
}
void recMULA_S_xmm_dbl(u32 info)
{
    mulCase(info, fpuRegAcc(info), true);
}
void recMADD_S_xmm_dbl(u32 info)
{
    maddMsubDouble(info, fpuRegD(info), false, false);
}
void recMADDA_S_xmm_dbl(u32 info)
{
    maddMsubDouble(info, fpuRegAcc(info), false, true);
}
void recMSUB_S_xmm_dbl(u32 info)
{
    maddMsubDouble(info, fpuRegD(info), true, false);
}
void recMSUBA_S_xmm_dbl(u32 info)
{
    maddMsubDouble(info, fpuRegAcc(info), true, true);
}
void recMAX_S_xmm_dbl(u32 info)
{
    minMaxDouble(info, false);
}
void recMIN_S_xmm_dbl(u32 info)
{
    minMaxDouble(info, true);
}
void recC_EQ_xmm_dbl(u32 info)
{
    compareDouble(info, xCC_E);
}
void recC_LE_xmm_dbl(u32 info)
{
    compareDouble(info, xCC_BE);
}
void recC_LT_xmm_dbl(u32 info)
{
    compareDouble(info, xCC_B);
}

void recDIV_S_xmm_dbl(u32 info)
{
    const bool negDiv = emuConfig.Gamefixes.FpuNegDivHack;
    const bool switched = fpuBeginRounding(negDiv ? RoundNegInf : RoundNearest,
                                           negDiv ? dblRoundMxcsrNegInf : dblRoundMxcsrNearest);
    {
        FpuXmmTemp t0, t1;
        fpuLoadS(t0.Reg(), info);
        fpuLoadT(t1.Reg(), info);
        divChecked(t1.Reg(), t0.Reg());
        xMOVSS_Xmm_Xmm(fpuRegD(info), t0.Reg());
    }
    fpuEndRounding(switched);
}

void recSQRT_S_xmm_dbl(u32 info)
{
    const char* const error = "FPU: SQRT Allocation Error!";
    const int d = fpuRegD(info);
    FpuX86Temp r(error);
    FpuXmmTemp x(error);
    const bool switched = fpuBeginRounding(RoundNearest, dblRoundMxcsrNearest);
    fpuLoadT(d, info);
    fpuClearInvalidAndDivide();
    fpuRootOperand(d, r.Reg());
    singleToDouble(d);
    xSQRTSD_Xmm_Xmm(d, d);
    doubleToSingle(d, x.Reg(), false, false, false);
    fpuEndRounding(switched);
}

void recRSQRT_S_xmm_dbl(u32 info)
{
    const bool switched = fpuBeginRounding(RoundNearest, dblRoundMxcsrNearest);
    {
        FpuXmmTemp t0, t1;
        fpuLoadS(t0.Reg(), info);
        fpuLoadT(t1.Reg(), info);
        rsqrtChecked(t1.Reg(), t0.Reg());
        xMOVSS_Xmm_Xmm(fpuRegD(info), t0.Reg());
    }
    fpuEndRounding(switched);
}

void recABS_S_xmm_dbl(u32 info)
{
    const int d = fpuRegD(info);
    fpuLoadS(d, info);
    clearOverflowUnderflow();
    xANDPS_Xmm_M128(d, addr(fpuAbsMask));
}

void recNEG_S_xmm_dbl(u32 info)
{
    const int d = fpuRegD(info);
    fpuLoadS(d, info);
    clearOverflowUnderflow();
    xXORPS_Xmm_M128(d, addr(fpuSignMask));
}
