// SuperVU's divider ops (results to the pending Q) and elementary-function ops (results to the
// pending P). The divider changes the status flag of the last status write at once. ESIN, EATAN
// and EEXP run on the x87 unit and take their operand from memory.

#include "System/Config.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86/SuperVU/SuperVuLower.h"
#include "x86/VuEfuRange.h"
#include "x86emitter.h"

using namespace SvuLower;

namespace
{
constexpr u32 StatusInvalid = 0x410; // I and its sticky IS
constexpr u32 StatusDivide = 0x820;  // D and its sticky DS

// The negated operand of EEXP.
u32 svuEexpOperand;

const RecompilerConfig& clamps()
{
    return emuConfig.Cpu.Recompiler;
}

bool hasSse3()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse3Bit;
}
bool hasSse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}

uptr constant(const SvuVector& v)
{
    return svuAddr(&v);
}

uptr statusCell()
{
    return svuAddr(svuLastStatusCell);
}

uptr qWrite()
{
    return svuViOperandAddr(VuRegQ, 0);
}

uptr pWrite()
{
    return svuViOperandAddr(VuRegP, 0);
}

// Host infinities, NaNs and denormals never stay in P.
void pInRange()
{
    xMOV_R32_M32(SvuEax, pWrite());
    emitVuEfuRangeOfEax();
    xMOV_M32_R32(pWrite(), SvuEax);
}

// The reciprocal of a divisor (lane x of reg) with exponent 0 is the unit's own value: stored
// into P here, past the division and the range step, whose end the returned slot jumps to. The
// division follows the call.
u32* zeroReciprocalToP(int reg)
{
    xMOVD_R32_Xmm(SvuEax, reg);
    u8* divide = emitVuZeroReciprocalOfEax();
    xMOV_M32_R32(pWrite(), SvuEax);
    u32* done = xJMP_Rel32(0);
    xPatchRel8(divide);
    return done;
}

void clampLaneX(int reg)
{
    if (clamps().vuOverflow)
        svuClampInPlace[8](reg, -1);
}

void limitToMax(int reg)
{
    if (clamps().vuOverflow)
        xMINSS_Xmm_M32(reg, constant(svuMaxFloat));
}

// ZF clear exactly when the field of reg is +0 or -0; zero is a register free for the test.
void testZeroField(int zero, int reg, int field)
{
    xXORPS_Xmm_Xmm(zero, zero);
    xCMPEQPS_Xmm_Xmm(zero, reg);
    xMOVMSKPS_R32_Xmm(SvuEax, zero);
    xTEST_R32_Imm32(SvuEax, 1 << field);
}

// Status gets I (0/0) or D (x/0) with their sticky bits, by whether the dividend's lane 0 is zero.
void orZeroDivideStatus(int zero, int dividend, int field)
{
    testZeroField(zero, dividend, field);
    u8* dividendNonZero = xJE_Rel8(0);
    xOR_M32_Imm(statusCell(), StatusInvalid);
    u8* done = xJMP_Rel8(0);
    xPatchRel8(dividendNonZero);
    xOR_M32_Imm(statusCell(), StatusDivide);
    xPatchRel8(done);
}

// temp.x = sqrt(|ft.ftf|), the status cleared of I and D and given I for a set sign bit.
void rootOfFt(int t, int temp, bool alwaysLimit)
{
    svuUnpackLaneSS(t, ftfField(), temp);
    xAND_M32_Imm(statusCell(), 0xFCF);
    xMOVMSKPS_R32_Xmm(SvuEax, temp);
    xTEST_R32_Imm32(SvuEax, 1);
    u8* positive = xJE_Rel8(0);
    xOR_M32_Imm(statusCell(), StatusInvalid);
    xPatchRel8(positive);
    xANDPS_Xmm_M128(temp, constant(svuAbsMask));
    if (alwaysLimit)
        xMINSS_Xmm_M32(temp, constant(svuMaxFloat));
    else
        limitToMax(temp);
    xSQRTSS_Xmm_Xmm(temp, temp);
}
} // namespace

// ---- divider -----------------------------------------------------------------------------------

void svuOpDIV(VURegisters&, u32 info)
{
    const int s = infoS(info), t = infoT(info), temp = svuInfoTemp(info);
    const int fsf = fsfField(), ftf = ftfField();
    xAND_M32_Imm(statusCell(), 0xFCF);
    testZeroField(temp, t, ftf);
    u32* divisorNonZero = xJE_Rel32(0);

    orZeroDivideStatus(temp, s, fsf);
    svuUnpackLaneSS(s, fsf, temp);
    svuFlipLane(ftf, t);
    xXORPS_Xmm_Xmm(temp, t);
    svuFlipLane(ftf, t);
    xANDPS_Xmm_M128(temp, constant(svuSignMask));
    xORPS_Xmm_M128(temp, constant(svuMaxFloat));
    u32* done = xJMP_Rel32(0);

    xPatchRel32(divisorNonZero);
    if (clamps().vuExtraOverflow)
    {
        svuClampOperand(fieldBit(fsf), temp, s);
        svuClampOperand(fieldBit(ftf), temp, t);
    }
    svuUnpackLaneSS(s, fsf, temp);
    svuFlipLane(ftf, t);
    xDIVSS_Xmm_Xmm(temp, t);
    svuFlipLane(ftf, t);
    clampLaneX(temp);

    xPatchRel32(done);
    xMOVSS_M32_Xmm(qWrite(), temp);
}

void svuOpSQRT(VURegisters&, u32 info)
{
    const int temp = svuInfoTemp(info);
    rootOfFt(infoT(info), temp, false);
    xMOVSS_M32_Xmm(qWrite(), temp);
}

void svuOpRSQRT(VURegisters&, u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    const int fsf = fsfField();
    rootOfFt(infoT(info), temp, false);
    const SvuScratchXmm x = svuTakeScratchXmm(info, s);

    testZeroField(x.reg, temp, 0);
    u32* rootNonZero = xJE_Rel32(0);
    svuUnpackLaneSS(s, fsf, temp);
    orZeroDivideStatus(x.reg, temp, 0);
    xANDPS_Xmm_M128(temp, constant(svuSignMask));
    xORPS_Xmm_M128(temp, constant(svuMaxFloat));
    xMOVSS_M32_Xmm(qWrite(), temp);
    u32* done = xJMP_Rel32(0);

    xPatchRel32(rootNonZero);
    svuUnpackLaneSS(s, fsf, x.reg);
    if (clamps().vuExtraOverflow)
        clampLaneX(x.reg);
    xDIVSS_Xmm_Xmm(x.reg, temp);
    clampLaneX(x.reg);
    xMOVSS_M32_Xmm(qWrite(), x.reg);

    xPatchRel32(done);
    svuReleaseScratchXmm(x);
}

// ---- elementary-function unit ------------------------------------------------------------------

namespace
{
// The second scratch register of the sums: the info word's D, or another one when D is TEMP (an
// op that used that register for both would lose its sum).
SvuScratchXmm sumRegister(u32 info)
{
    const int d = infoD(info);
    if (d != svuInfoTemp(info))
    {
        xmmRegSlots[d].inUse = 1;
        xmmRegSlots[d].kind = XMMK_TEMP;
        xmmRegSlots[d].mode = 0;
        return {d, false};
    }
    return svuTakeScratchXmm(info, infoS(info));
}

bool clampSumOperands()
{
    return clamps().vuExtraOverflow && clamps().vuOverflow;
}

// d.x = fs.x^2 + fs.y^2 + fs.z^2.
void sumOfSquares(int s, int d, int temp)
{
    if (hasSse41())
    {
        xMOVAPS_Xmm_Xmm(d, s);
        if (clampSumOperands())
            svuClampWithTemp[15](d, temp);
        xDPPS_Xmm_Xmm_Imm8(d, d, 0x71);
        return;
    }
    xMOVAPS_Xmm_Xmm(temp, s);
    if (clampSumOperands())
        svuClampWithTemp[15](temp, d);
    xMULPS_Xmm_Xmm(temp, temp);
    if (hasSse3())
    {
        xHADDPS_Xmm_Xmm(d, temp);
        xADDPS_Xmm_Xmm(d, temp);
        xMOVHLPS_Xmm_Xmm(d, d);
        return;
    }
    xMOVSS_Xmm_Xmm(d, temp);
    xPSHUFLW_Xmm_Xmm_Imm8(temp, temp, 0x4E);
    xADDSS_Xmm_Xmm(d, temp);
    xSHUFPS_Xmm_Xmm_Imm8(temp, temp, 0xD2);
    xADDSS_Xmm_Xmm(d, temp);
}

// dest.x = 1.0 / value.x
void reciprocal(int dest, int value)
{
    xMOVSS_Xmm_M32(dest, constant(svuOneX));
    xDIVSS_Xmm_Xmm(dest, value);
    limitToMax(dest);
}

// An overflowing sum stays infinite up to the range step: its root is the largest magnitude too,
// the reciprocals 0.
template <bool Root, bool Reciprocal>
void sumOp(u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    const SvuScratchXmm d = sumRegister(info);
    sumOfSquares(s, d.reg, temp);
    if (Root)
        xSQRTSS_Xmm_Xmm(d.reg, d.reg);
    if (Reciprocal)
    {
        u32* done = zeroReciprocalToP(d.reg);
        reciprocal(temp, d.reg);
        xMOVSS_M32_Xmm(pWrite(), temp);
        pInRange();
        xPatchRel32(done);
    }
    else
    {
        xMOVSS_M32_Xmm(pWrite(), d.reg);
        pInRange();
    }
    svuReleaseScratchXmm(d);
}
} // namespace

void svuOpESADD(VURegisters&, u32 info)
{
    sumOp<false, false>(info);
}

void svuOpERSADD(VURegisters&, u32 info)
{
    sumOp<false, true>(info);
}

void svuOpELENG(VURegisters&, u32 info)
{
    sumOp<true, false>(info);
}

void svuOpERLENG(VURegisters&, u32 info)
{
    sumOp<true, true>(info);
}

void svuOpESUM(VURegisters&, u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    if (hasSse3())
    {
        xMOVAPS_Xmm_Xmm(temp, s);
        if (clampSumOperands())
            svuClampInPlace[15](temp, -1);
        xHADDPS_Xmm_Xmm(temp, temp);
        xHADDPS_Xmm_Xmm(temp, temp);
    }
    else
    {
        const SvuScratchXmm d = sumRegister(info);
        xMOVHLPS_Xmm_Xmm(temp, s);
        xADDPS_Xmm_Xmm(temp, s);
        xUNPCKLPS_Xmm_Xmm(temp, temp);
        xMOVHLPS_Xmm_Xmm(d.reg, temp);
        xADDSS_Xmm_Xmm(temp, d.reg);
        svuReleaseScratchXmm(d);
    }
    clampLaneX(temp);
    xMOVSS_M32_Xmm(pWrite(), temp);
    pInRange();
}

void svuOpERCPR(VURegisters&, u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    const int fsf = fsfField();
    svuFlipLane(fsf, s);
    xMOVD_R32_Xmm(SvuEax, s);
    svuFlipLane(fsf, s);
    u8* divide = emitVuZeroReciprocalOfEax();
    xMOV_M32_R32(pWrite(), SvuEax);
    u32* done = xJMP_Rel32(0);
    xPatchRel8(divide);
    svuFlipLane(fsf, s);
    if (clamps().vuExtraOverflow)
        svuClampOperand(8, temp, s);
    xMOVSS_Xmm_M32(temp, constant(svuOneX));
    xDIVSS_Xmm_Xmm(temp, s);
    svuFlipLane(fsf, s);
    clampLaneX(temp);
    xMOVSS_M32_Xmm(pWrite(), temp);
    pInRange();
    xPatchRel32(done);
}

void svuOpESQRT(VURegisters&, u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    svuUnpackLaneSS(s, fsfField(), temp);
    xANDPS_Xmm_M128(temp, constant(svuAbsMask));
    limitToMax(temp);
    xSQRTSS_Xmm_Xmm(temp, temp);
    xMOVSS_M32_Xmm(pWrite(), temp);
    pInRange();
}

void svuOpERSQRT(VURegisters&, u32 info)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    svuUnpackLaneSS(s, fsfField(), temp);
    xANDPS_Xmm_M128(temp, constant(svuAbsMask));
    xMINSS_Xmm_M32(temp, constant(svuMaxFloat));
    xSQRTSS_Xmm_Xmm(temp, temp);
    const int x = svuTakeExtraXmm(info);
    u32* done = zeroReciprocalToP(temp);
    if (x >= 0 && x != s)
    {
        xMOVSS_Xmm_M32(x, constant(svuOneX));
        xDIVSS_Xmm_Xmm(x, temp);
        clampLaneX(x);
        xMOVSS_M32_Xmm(pWrite(), x);
    }
    else
    {
        xMOVSS_M32_Xmm(pWrite(), temp);
        xMOVSS_Xmm_M32(temp, constant(svuOneX));
        xDIVSS_Xmm_M32(temp, pWrite());
        clampLaneX(temp);
        xMOVSS_M32_Xmm(pWrite(), temp);
    }
    if (x >= 0)
        xmmRegSlots[x].inUse = 0;
    pInRange();
    xPatchRel32(done);
}

// ---- x87 forms ---------------------------------------------------------------------------------

namespace
{
// The address of field f of fs in memory.
uptr fsField(u32 info, int f)
{
    return svuVfMemoryCopy(infoS(info), fsReg()) + 4 * f;
}
} // namespace

void svuOpESIN(VURegisters&, u32 info)
{
    xFLD_M32(fsField(info, fsfField()));
    xFSIN();
    xFSTP_M32(pWrite());
    pInRange();
}

void svuOpEATAN(VURegisters&, u32 info)
{
    xFLD_M32(fsField(info, fsfField()));
    xFLD1();
    xFPATAN();
    xFSTP_M32(pWrite());
    pInRange();
}

namespace
{
// The two-argument arctangent of field f over x.
void arctangentOverX(u32 info, int f)
{
    const uptr v = fsField(info, 0);
    xFLD_M32(v + 4 * f);
    xFLD_M32(v);
    xFPATAN();
    xFSTP_M32(pWrite());
    pInRange();
}
} // namespace

void svuOpEATANxy(VURegisters&, u32 info)
{
    arctangentOverX(info, 1);
}

void svuOpEATANxz(VURegisters&, u32 info)
{
    arctangentOverX(info, 2);
}

// e^-v as 2^(-v log2 e): 2^f of the fraction f, scaled by 2^n of the integer part n.
void svuOpEEXP(VURegisters&, u32 info)
{
    xMOV_R32_M32(SvuEax, fsField(info, fsfField()));
    xXOR_R32_Imm(SvuEax, s32(0x80000000u));
    xMOV_M32_R32(svuAddr(&svuEexpOperand), SvuEax);
    xFLDL2E();
    xFMUL_M32(svuAddr(&svuEexpOperand));
    xFLD_St(0);
    xFRNDINT();
    xFXCH_St(1);
    xFSUB_St0_St(1);
    xF2XM1();
    xFLD1();
    xFADD_St_St0(1);
    xFSTP_St(0);
    xFSCALE();
    xFSTP_St(1);
    xFSTP_M32(pWrite());
    pInRange();
}
