/*
 * Emits the host SSE code for VU arithmetic: add, subtract, multiply, divide, minimum and maximum,
 * on four fields or on lane x alone, with the result left in dst. The arithmetic goes through one
 * helper that clamps around the operation as the settings ask, while minimum and maximum choose
 * between the host instruction and an exact compare on widened bit patterns. A negative temporary
 * number means none was given, so one is taken from the allocator or borrowed through a spill. The
 * flag update then turns a result into sign and zero bits, using the instances recorded in the
 * pair's op info.
 */
#include "x86/microVU/MicroVuFmac.h"

#include "System/Config.h"
#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86emitter.h"

const MicroVUConst128 mVUabsMask{{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}};
const MicroVUConst128 mVUsignMask{{0x80000000, 0x80000000, 0x80000000, 0x80000000}};
const MicroVUConst128 mVUposMax{{0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF}};
const MicroVUConst128 mVUnegMax{{0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF}};

namespace
{
// Free as scratch because the four status instances live in ebx, ebp, esi and edi.
constexpr int rEax = 0, rEcx = 1;

// The lane-x-only bounds leave lanes y-w alone: no value is above them.
const MicroVUConst128 signedUpper{{0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF}};
const MicroVUConst128 signedUpperX{{0x7F7FFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}};
const MicroVUConst128 signedLower{{0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF}};
const MicroVUConst128 signedLowerX{{0xFF7FFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
// A float's 32 bits become the low mantissa of a double with its sign and exponent 0x400, so a
// double compare orders floats by sign and raw bit pattern.
const MicroVUConst128 minMaxKeep{{0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000}};
const MicroVUConst128 minMaxExponent{{0x00000000, 0x40000000, 0x00000000, 0x40000000}};

// Read while code is being emitted, so the choice is baked into the block.
const RecompilerConfig& clampConfig()
{
    return emuConfig.Cpu.Recompiler;
}

bool hostHasSse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}

// The minimum must come first: MINPS returns its second operand when either is a NaN, so a NaN of
// either sign becomes the positive maximum. Infinities go to the nearest bound, -inf to
// 0xFF7FFFFF.
void minMaxWithMaxima(int reg, bool single)
{
    if (single)
    {
        xMINSS_Xmm_M32(reg, mVUconstAddr(mVUposMax));
        xMAXSS_Xmm_M32(reg, mVUconstAddr(mVUnegMax));
    }
    else
    {
        xMINPS_Xmm_M128(reg, mVUconstAddr(mVUposMax));
        xMAXPS_Xmm_M128(reg, mVUconstAddr(mVUnegMax));
    }
}

// A temporary the caller gave, or one of the allocator's that `release` gives back.
class Temp
{
public:
    // With wanted false and no register given, nothing is taken and the number stays negative, so
    // it must not be used.
    Temp(MicroVUState& mVU, int given, bool wanted = true)
        : m_mVU(mVU), m_reg(given), m_owned(wanted && given < 0)
    {
        if (m_owned)
            m_reg = mVU.regAllocator.takeTemp();
    }
    ~Temp()
    {
        if (m_owned)
            m_mVU.regAllocator.clearNeeded(m_reg);
    }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    operator int() const { return m_reg; }

private:
    MicroVUState& m_mVU;
    int m_reg;
    bool m_owned;
};

using SseOp = void (*)(int to, int from);

// Under "vuExtraOverflow" both operands are clamped first and, without the signed clamp, the
// result too.
void clampedOp(MicroVUState& mVU, int dst, int src, int temp, bool single, SseOp op)
{
    const RecompilerConfig& rc = clampConfig();
    const int mask = single ? 8 : 15;
    if (rc.vuExtraOverflow)
    {
        mVUclampOverflowSigned(dst, true, mVU, temp, mask);
        // src is clamped in its own register, so the caller gets it back changed.
        mVUclampOverflowSigned(src, true, mVU, temp, mask);
    }
    op(dst, src);
    if (rc.vuExtraOverflow && !rc.vuSignOverflow)
        minMaxWithMaxima(dst, single);
}

// imm must name each source lane twice, because a double needs two lanes. 1.0f, 0x3F800000,
// becomes 0x400000003F800000. The fixed exponent makes every input a normal double, so NaN and
// denormal patterns compare like other values.
void packedShuffleToDoubles(int to, int from, int imm)
{
    xPSHUFD_Xmm_Xmm_Imm8(to, from, imm);
    xPAND_Xmm_M128(to, mVUconstAddr(minMaxKeep));
    xPOR_Xmm_M128(to, mVUconstAddr(minMaxExponent));
}

void minMaxPD(int to, int from, bool isMin)
{
    if (isMin)
        xMINPD_Xmm_Xmm(to, from);
    else
        xMAXPD_Xmm_Xmm(to, from);
}

// The host instruction is shorter than the exact compare but follows host rules: with a NaN in
// either operand the result is src.
void fastMinMax(int dst, int src, bool isMin, bool single)
{
    const xSimdFloatOps& ops = isMin ? xMIN : xMAX;
    (single ? ops.SS : ops.PS).EmitRegReg(xRegXmm(dst), xRegXmm(src));
}

// The mask 0xFFFFFFFF << (cl) in lane x of mask; scratch is all ones again afterwards.
void shiftedMaskToLaneX(int mask, int scratch)
{
    xMOV_R32_Imm32(rEax, 0xFFFFFFFF);
    xSHL_R32_Cl(rEax);
    xMOVD_Xmm_R32(scratch, rEax);
    xMOVSS_Xmm_Xmm(mask, scratch);
    xPCMPEQB_Xmm_Xmm(scratch, scratch);
}

void signOnlyToLaneX(int mask, int scratch)
{
    xMOV_R32_Imm32(rEax, 0x80000000);
    xMOVD_Xmm_R32(scratch, rEax);
    xMOVSS_Xmm_Xmm(mask, scratch);
    xPCMPEQB_Xmm_Xmm(scratch, scratch);
}

// Leaves the biased exponent without the sign: 1.0f gives 127.
void exponentOfLaneX(int r32, int xmm)
{
    xMOVD_R32_Xmm(r32, xmm);
    xSHR_R32_Imm8(r32, 23);
    xAND_R32_Imm(r32, 0xFF);
}

// Mirrors the four bits, so x moves from bit 3 to bit 0: 12 (x and y) becomes 3.
u32 reverseFields(u32 xyzw)
{
    return ((xyzw & 1) << 3) | ((xyzw & 2) << 1) | ((xyzw & 4) >> 1) | ((xyzw & 8) >> 3);
}

// Field position inside a flag nibble: x 3, y 2, z 1, w 0.
int fieldShift(int xyzw)
{
    return xyzw == 8 ? 3 : xyzw == 4 ? 2 : xyzw == 2 ? 1 : 0;
}
} // namespace

void mVUclampOverflow(int reg, int xyzw, bool extraFlag)
{
    const RecompilerConfig& rc = clampConfig();
    // Under vuExtraOverflow a call without extraFlag emits nothing.
    if ((!rc.vuExtraOverflow && rc.vuOverflow) || (rc.vuExtraOverflow && extraFlag))
        minMaxWithMaxima(reg, mVUisSingleField(xyzw));
}

void mVUclampOverflowSigned(int reg, bool extraFlag, MicroVUState& mVU, int temp, int xyzw)
{
    const RecompilerConfig& rc = clampConfig();
    if (!rc.vuSignOverflow || (rc.vuExtraOverflow && !extraFlag))
    {
        mVUclampOverflow(reg, xyzw, extraFlag);
        return;
    }
    const bool single = mVUisSingleField(xyzw);
    if (hostHasSse41())
    {
        // As signed integers, only positive infinity and positive NaNs lie above 0x7F7FFFFF. As
        // unsigned ones, only their negative counterparts lie above 0xFF7FFFFF. Two integer
        // minimums therefore clamp both ends and keep a NaN's sign.
        xPMINSD_Xmm_M128(reg, mVUconstAddr(single ? signedUpperX : signedUpper));
        xPMINUD_Xmm_M128(reg, mVUconstAddr(single ? signedLowerX : signedLower));
        return;
    }
    const bool borrowed = temp < 0;
    // Any register other than reg will do, since its value is saved and restored around the clamp;
    // reg 7 wraps to 0.
    const int t = borrowed ? (reg + 1) % 8 : temp;
    const uptr spill = reinterpret_cast<uptr>(mVU.clampSpill);
    if (borrowed)
        xMOVAPS_M128_Xmm(spill, t);
    // The sign is saved first because the float clamp turns a negative NaN into the positive
    // maximum; ORing it back gives 0xFF7FFFFF. Lanes the single clamp leaves alone only get their
    // own sign again.
    xMOVAPS_Xmm_Xmm(t, reg);
    xANDPS_Xmm_M128(t, mVUconstAddr(mVUsignMask));
    minMaxWithMaxima(reg, single);
    xORPS_Xmm_Xmm(reg, t);
    if (borrowed)
        xMOVAPS_Xmm_M128(t, spill);
}

void mVUopADDPS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, false, xADDPS_Xmm_Xmm);
}

// The game fix works in lane x only; the four-field addition is the plain one.
void mVUopAddSubFixPS(MicroVUState& mVU, int dst, int src, int temp1, int temp2)
{
    mVUopADDPS(mVU, dst, src, temp1, temp2);
}

void mVUopSUBPS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, false, xSUBPS_Xmm_Xmm);
}

void mVUopMULPS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, false, xMULPS_Xmm_Xmm);
}

void mVUopADDSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, true, xADDSS_Xmm_Xmm);
}

void mVUopAddSubFixSS(MicroVUState& mVU, int dst, int src, int temp1, int temp2)
{
    if (emuConfig.Gamefixes.VuAddSubHack)
        mVUaddSubGamefix(mVU, dst, src, temp1, temp2);
    else
        mVUopADDSS(mVU, dst, src, temp1, temp2);
}

void mVUopSUBSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, true, xSUBSS_Xmm_Xmm);
}

void mVUopMULSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, true, xMULSS_Xmm_Xmm);
}

void mVUopDIVSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    clampedOp(mVU, dst, src, temp1, true, xDIVSS_Xmm_Xmm);
}

void mVUopMAXPS(MicroVUState& mVU, int dst, int src, int temp1, int temp2)
{
    if (emuConfig.Speedhacks.vuMinMax)
        fastMinMax(dst, src, false, false);
    else
        mVUminMaxExactPS(mVU, dst, src, temp1, temp2, false);
}

void mVUopMINPS(MicroVUState& mVU, int dst, int src, int temp1, int temp2)
{
    if (emuConfig.Speedhacks.vuMinMax)
        fastMinMax(dst, src, true, false);
    else
        mVUminMaxExactPS(mVU, dst, src, temp1, temp2, true);
}

void mVUopMAXSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    if (emuConfig.Speedhacks.vuMinMax)
        fastMinMax(dst, src, false, true);
    else
        mVUminMaxExactSS(mVU, dst, src, temp1, false);
}

void mVUopMINSS(MicroVUState& mVU, int dst, int src, int temp1, int)
{
    if (emuConfig.Speedhacks.vuMinMax)
        fastMinMax(dst, src, true, true);
    else
        mVUminMaxExactSS(mVU, dst, src, temp1, true);
}

void mVUminMaxExactPS(MicroVUState& mVU, int dst, int src, int temp1, int temp2, bool isMin)
{
    const Temp t1(mVU, temp1), t2(mVU, temp2);
    // z and w of dst must be saved in t1 before dst is overwritten with its widened x and y.
    packedShuffleToDoubles(t1, dst, 0xFA); // z and w
    packedShuffleToDoubles(t2, src, 0xFA);
    minMaxPD(t1, t2, isMin);
    packedShuffleToDoubles(t2, src, 0x50); // x and y
    packedShuffleToDoubles(dst, dst, 0x50);
    minMaxPD(dst, t2, isMin);
    // Takes the low half of each double, which is the untouched float pattern: x and y from dst, z
    // and w from t1.
    xSHUFPS_Xmm_Xmm_Imm8(dst, t1, 0x88);
}

void mVUminMaxExactSS(MicroVUState& mVU, int dst, int src, int temp, bool isMin)
{
    const Temp t(mVU, temp);
    // dst becomes dst.x, dst.x, src.x, src.x, so one mask step widens both operands. Only lane x
    // of dst is meaningful afterwards; src is unchanged.
    xSHUFPS_Xmm_Xmm_Imm8(dst, src, 0x00);
    xPAND_Xmm_M128(dst, mVUconstAddr(minMaxKeep));
    xPOR_Xmm_M128(dst, mVUconstAddr(minMaxExponent));
    xPSHUFD_Xmm_Xmm_Imm8(t, dst, 0xEE);
    minMaxPD(dst, t, isMin);
}

// Before adding, clears low bits of the operand with the smaller exponent. With d the exponent
// difference, |d| - 1 bits go, and from 25 on only the sign stays. Exponents 130 and 127 give d =
// 3, so src is masked with 0xFFFFFFFC. src comes back truncated, and eax and ecx are overwritten.
void mVUaddSubGamefix(MicroVUState& mVU, int dst, int src, int temp1, int temp2)
{
    const Temp t1(mVU, temp1), t2(mVU, temp2);
    xMOVAPS_Xmm_Xmm(t1, dst);
    xMOVAPS_Xmm_Xmm(t2, src);
    exponentOfLaneX(rEcx, dst);
    exponentOfLaneX(rEax, src);
    // The difference has to be in ecx, since the later shift takes its count from cl.
    xSUB_R32_R32(rEcx, rEax);
    // The operands become the masks; t1 and t2 keep the values.
    xPCMPEQB_Xmm_Xmm(dst, dst);
    // Lanes y to w of both masks stay all ones, so the final ANDs restore those lanes.
    xPCMPEQB_Xmm_Xmm(src, src);

    xCMP_R32_Imm(rEcx, 25);
    u8* srcSignOnly = xJGE_Rel8(0);
    xCMP_R32_Imm(rEcx, 0);
    u8* srcShifted = xJG_Rel8(0);
    // Reuses the flags of the compare with 0, as the jump before it leaves them intact. Equal
    // exponents need no mask.
    u8* same = xJE_Rel8(0);
    xCMP_R32_Imm(rEcx, -25);
    u8* dstSignOnly = xJLE_Rel8(0);

    xNEG_R32(rEcx); // -25 < d < 0
    xDEC_R32(rEcx);
    shiftedMaskToLaneX(dst, src);
    u8* done1 = xJMP_Rel8(0);

    xPatchRel8(dstSignOnly);
    signOnlyToLaneX(dst, src);
    u8* done2 = xJMP_Rel8(0);

    xPatchRel8(srcShifted);
    xDEC_R32(rEcx);
    shiftedMaskToLaneX(src, dst);
    u8* done3 = xJMP_Rel8(0);

    xPatchRel8(srcSignOnly);
    signOnlyToLaneX(src, dst);

    xPatchRel8(done1);
    xPatchRel8(done2);
    xPatchRel8(done3);
    xPatchRel8(same);
    xANDPS_Xmm_Xmm(dst, t1);
    xANDPS_Xmm_Xmm(src, t2);
    xADDSS_Xmm_Xmm(dst, src);
}

// Both tables must keep the same order, so that an index picks the same operation in either width.
const MicroVUFmacOp mVUfmacOpsPS[6] = {mVUopADDPS, mVUopSUBPS, mVUopMULPS,
                                       mVUopMAXPS, mVUopMINPS, mVUopAddSubFixPS};
const MicroVUFmacOp mVUfmacOpsSS[6] = {mVUopADDSS, mVUopSUBSS, mVUopMULSS,
                                       mVUopMAXSS, mVUopMINSS, mVUopAddSubFixSS};

void mVUemitFlagUpdate(MicroVUState& mVU, int reg, int temp1, int temp2)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const bool doStatus = info.statusFlag.update;
    const bool doMac = info.macFlag.update;
    if (!doStatus && !doMac)
        return;
    const int xyzw = (mVU.code >> 21) & 15;
    const bool single = mVUisSingleField(xyzw);

    const Temp zeroTest(mVU, temp1);
    int tested = reg;
    // MOVMSKPS puts lane x at bit 0; the MAC value wants x at bit 3.
    const bool reversed = doMac && !single;
    const Temp lanesReversed(mVU, temp2, reversed);
    if (reversed)
    {
        xPSHUFD_Xmm_Xmm_Imm8(lanesReversed, reg, 0x1B);
        tested = lanesReversed;
    }

    const int status = mVUstatusReg(info.statusFlag.writeInst);
    if (doStatus)
    {
        // Starting from the previous instance carries the sticky bits forward; the non-sticky ones
        // are cleared only when this pair replaces them.
        xMOV_R32_R32(status, mVUstatusReg(info.statusFlag.prevWriteInst));
        if (info.statusFlag.updateNonSticky)
            xAND_R32_Imm(status, s32(0xFFFC00FF));
    }

    xMOVMSKPS_R32_Xmm(rEax, tested);
    xXORPS_Xmm_Xmm(zeroTest, zeroTest);
    // -0 compares equal to zero, so it sets both its sign and its zero bit.
    xCMPEQPS_Xmm_Xmm(zeroTest, tested);
    xMOVMSKPS_R32_Xmm(rEcx, zeroTest);

    // Without a MAC write the lanes are not reversed, so the field mask is. Bit order inside a
    // status nibble doesn't matter, because mVUstatusToVu only tests whether the nibble is
    // nonzero.
    const u32 m = single ? 1 : doMac ? u32(xyzw) : reverseFields(u32(xyzw));
    xAND_R32_Imm(rEax, s32(m));
    xAND_R32_Imm(rEcx, s32(m));
    const int p = single ? fieldShift(xyzw) : 0;
    // Signs go to bits 4-7, zeros to bits 0-3. For y alone p is 2, so the sign lands in bit 6 and
    // the MAC zero in bit 2.
    xSHL_R32_Imm8(rEax, 4 + p);
    if (single && doMac && p)
        xSHL_R32_Imm8(rEcx, p);
    xOR_R32_R32(rEax, rEcx);

    if (doMac)
    {
        const u32 inst = info.macFlag.writeInst;
        VURegisters& unit = mVU.index ? VU1 : VU0;
        const uptr dest =
            inst < 4 ? reinterpret_cast<uptr>(&mVU.macFlagInst[inst]) : reinterpret_cast<uptr>(&unit.VI[17]);
        xMOV_M32_R32(dest, rEax);
    }
    if (doStatus)
    {
        xOR_R32_R32(status, rEax);
        if (info.statusFlag.updateNonSticky)
        {
            // The sticky copy sits in bits 0-7 and the current one in bits 8-15: a negative x
            // gives 0x80 and 0x8000. This shift destroys eax, so the MAC store must come before
            // it.
            xSHL_R32_Imm8(rEax, 8);
            xOR_R32_R32(status, rEax);
        }
    }
}
