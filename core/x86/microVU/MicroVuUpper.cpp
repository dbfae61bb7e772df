/*
 * Emits the SSE code for the upper instructions of a VU. An emitter is called with a pass number:
 * the analysis pass records register reads, writes and stalls, the flag scan marks the state, and
 * the emit pass binds guest registers to XMM registers and writes code. The passes share the
 * instruction word in mVU.code and the per-instruction info, where the emit pass finds the chosen
 * Q and clip flag instances. Registers taken from the allocator stay reserved until clearNeeded. A
 * result of one field is computed in lane x with scalar operations, wider masks with packed ones.
 */
#include "x86/microVU/MicroVuUpper.h"

#include <algorithm>

#include "System/Config.h"
#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuFmac.h"
#include "x86emitter.h"

// Powers of two as float bits: 0x3D800000 is 1/16, 0x39800000 is 1/4096 and 0x38000000 is 1/32768.
// Packed SSE operations need a 16-byte aligned memory operand, hence the alignment.
alignas(16) const u32 mVUitofScale4[4] = {0x3D800000, 0x3D800000, 0x3D800000, 0x3D800000};
alignas(16) const u32 mVUitofScale12[4] = {0x39800000, 0x39800000, 0x39800000, 0x39800000};
alignas(16) const u32 mVUitofScale15[4] = {0x38000000, 0x38000000, 0x38000000, 0x38000000};
// The inverse factors 16, 4096 and 32768, applied before the conversion to integer.
alignas(16) const u32 mVUftoiScale4[4] = {0x41800000, 0x41800000, 0x41800000, 0x41800000};
alignas(16) const u32 mVUftoiScale12[4] = {0x45800000, 0x45800000, 0x45800000, 0x45800000};
alignas(16) const u32 mVUftoiScale15[4] = {0x47000000, 0x47000000, 0x47000000, 0x47000000};

namespace
{
constexpr int rEax = 0, rEcx = 1;
// Holds the Q instances, instance 0 in lane x and instance 1 in lane y; it is read here without a
// bind through the allocator.
constexpr int qpInstReg = 7;

// Destination mask, bit 3 for x down to bit 0 for w: 8 is x alone, 1 is w alone, 15 is all four.
int fieldMask(u32 code)
{
    return (code >> 21) & 15;
}
int fdOf(u32 code)
{
    return (code >> 6) & 31;
}
int fsOf(u32 code)
{
    return (code >> 11) & 31;
}
int ftOf(u32 code)
{
    return (code >> 16) & 31;
}
int bcOf(u32 code)
{
    return code & 3;
}

// Read while code is being emitted, so a block keeps the choice that was in force when it was
// compiled.
bool extraOverflow()
{
    return emuConfig.Cpu.Recompiler.vuExtraOverflow;
}

// f: 0 x .. 3 w.
void markField(MicroVUVfUse& use, int f)
{
    (f == 0 ? use.x : f == 1 ? use.y : f == 2 ? use.z : use.w) = true;
}

// Slot 0 takes Fs and slot 1 Ft. The instruction waits for its slowest field, so the stall is the
// maximum over the fields read by both operands. Register 0 is skipped and never adds a stall.
void recordRead(MicroVUState& mVU, int slot, int reg, int xyzw)
{
    if (!reg)
        return;
    MicroVUOpInfo& info = mVUinfo(mVU);
    const MicroVUPipeState& cur = mVUcurState(mVU);
    MicroVUVfUse& use = info.upperVfRead[slot];
    use.reg = u8(reg);
    for (int f = 0; f < 4; ++f)
        if (xyzw & (8 >> f))
        {
            info.stallCycles = std::max(info.stallCycles, cur.vfStall[reg][f]);
            markField(use, f);
        }
}

// The new stall counts go to the scratch record and not to the state that recordRead looks at, so
// an instruction with the same source and target does not wait for itself.
void recordWrite(MicroVUState& mVU, int reg, int xyzw)
{
    if (!reg)
        return;
    MicroVUOpInfo& info = mVUinfo(mVU);
    MicroVUStallScratch& sc = mVU.stallScratch;
    info.upperVfWrite.reg = u8(reg);
    sc.upperVfReg = u8(reg);
    for (int f = 0; f < 4; ++f)
        if (xyzw & (8 >> f))
        {
            sc.upperVfStall[f] = 4;
            markField(info.upperVfWrite, f);
        }
}

void mVUrecordFmacUse(MicroVUState& mVU, int operandForm, bool accDest, bool noFlags)
{
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    MicroVUOpInfo& info = mVUinfo(mVU);
    info.statusFlag.update = true;
    recordRead(mVU, 0, fsOf(code), xyzw);
    // A broadcast reads one field of Ft whatever the destination mask is: bc 2 gives 8 >> 2 = 2,
    // the z bit.
    if (operandForm == mVUformFt)
        recordRead(mVU, 1, ftOf(code), xyzw);
    else if (operandForm == mVUformBroadcast)
        recordRead(mVU, 1, ftOf(code), 8 >> bcOf(code));
    if (!accDest)
        recordWrite(mVU, fdOf(code), xyzw);
    if (noFlags)
        info.statusFlag.update = false;
}

// Passes the templates share; true when the caller is to emit.
bool commonPass(MicroVUState& mVU, int pass, bool updatesFlags)
{
    // MAX and MINI come here with updatesFlags false, so the scan passes over them.
    if (pass == mVUpassFlagScan && updatesFlags)
        mVUcurState(mVU).flagsExact |= 8;
    return pass == mVUpassEmit;
}

// Brings field y, z or w of a natural-layout register to lane x; its own inverse.
void laneSwap(int reg, int xyzw)
{
    // Field x is already in place, and masks of several fields are worked on in natural layout.
    if (!mVUisSingleField(xyzw) || xyzw == 8)
        return;
    // Each constant exchanges two lanes and keeps the others: 0x27 swaps x with w, 0xC6 x with z,
    // 0xE1 x with y.
    xPSHUFD_Xmm_Xmm_Imm8(reg, reg, xyzw == 1 ? 0x27 : xyzw == 2 ? 0xC6 : 0xE1);
}

void clampOperand(MicroVUState& mVU, int reg, int xyzw)
{
    mVUclampOverflowSigned(reg, false, mVU, mVUnoTemp, xyzw);
}

// The second operand, and the temporary it occupies (-1 when it is a cached register or the Q
// instance register itself).
int mVUloadFtOperand(MicroVUState& mVU, int operandForm, int& tempFt)
{
    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    const bool single = mVUisSingleField(xyzw);
    int r;
    tempFt = -1;
    switch (operandForm)
    {
        case mVUformFt:
            // A scalar operation reads lane x, so a lone y, z or w is bound under its mask, which
            // puts it there. With extra overflow handling a full private copy is taken, so that
            // clamping cannot alter the cached Ft.
            if (single && xyzw != 8)
                r = tempFt = ra.bindReg(ftOf(code), 0, xyzw, true);
            else if (extraOverflow())
                r = tempFt = ra.bindReg(ftOf(code), 0, 15, true);
            else
                r = ra.bindReg(ftOf(code));
            break;
        case mVUformBroadcast:
        {
            const int src = ra.bindReg(ftOf(code));
            // The broadcast needs a register of its own because the cached source must keep its
            // four fields. The source is released here, so the caller has only the result to
            // release.
            r = tempFt = ra.takeTemp();
            mVUbroadcastField(r, src, bcOf(code));
            ra.clearNeeded(src);
            break;
        }
        case mVUformI:
            r = tempFt = ra.bindReg(mVUiReg, 0, xyzw, true);
            break;
        default:
        {
            const int inst = mVUinfo(mVU).qReadInst;
            // Instance 0 lies in lane x, all that a scalar operation reads, so the instance
            // register can serve directly. Otherwise one lane is repeated in all four: 0x55 takes
            // lane y, 0x00 lane x.
            if (!extraOverflow() && single && inst == 0)
                r = qpInstReg;
            else
            {
                r = tempFt = ra.takeTemp();
                xPSHUFD_Xmm_Xmm_Imm8(r, qpInstReg, inst ? 0x55 : 0x00);
            }
            break;
        }
    }
    return r;
}

// One index serves both tables, so their rows must keep the order of MicroVUArithKind.
const MicroVUFmacOp& opFor(int arithKind, bool single)
{
    return single ? mVUfmacOpsSS[arithKind] : mVUfmacOpsPS[arithKind];
}

// SUB and SUBA of a register from itself: zero in every field, with no arithmetic.
void mVUsubSameZero(MicroVUState& mVU, int dest)
{
    MicroVURegAlloc& ra = mVU.regAllocator;
    // Source -1 loads no old value, since the register is cleared at once. The flags are still
    // updated, from the zero result.
    const int r = ra.bindReg(-1, dest, fieldMask(mVU.code));
    xPXOR_Xmm_Xmm(r, r);
    mVUemitFlagUpdate(mVU, r);
    ra.clearNeeded(r);
}

// Instances 0 to 3 are in the compiler's own array; a higher number selects the clip flag register
// of the VU that mVU.index names.
uptr clipInstance(MicroVUState& mVU, u32 inst)
{
    VURegisters& unit = mVU.index ? VU1 : VU0;
    return inst < 4 ? reinterpret_cast<uptr>(&mVU.clipFlagInst[inst])
                    : reinterpret_cast<uptr>(&unit.VI[VuRegClipFlag]);
}

// ABS, FTOI and ITOF: Fs read, Ft written, no flags.
void recordConversion(MicroVUState& mVU)
{
    const u32 code = mVU.code;
    recordRead(mVU, 0, fsOf(code), fieldMask(code));
    recordWrite(mVU, ftOf(code), fieldMask(code));
}

// The register of a conversion: Ft written from Fs, in place when it replaces all of Fs.
int bindConversion(MicroVUState& mVU)
{
    const u32 code = mVU.code;
    const int fs = fsOf(code), ft = ftOf(code), xyzw = fieldMask(code);
    // With fs equal to ft, a partial mask still needs a copy, because the conversions work on all
    // four lanes.
    return mVU.regAllocator.bindReg(fs, ft, xyzw, !(fs == ft && xyzw == 15));
}
} // namespace

// The operation overwrites its first operand, so Fs is bound as a copy. For an Fd result that copy
// becomes Fd; for an ACC result it is merged into ACC afterwards.
void mVUfmacArith(int pass, int operandForm, MicroVUState& mVU, int arithKind, bool accDest, int clampSel)
{
    const bool noFlags = arithKind == mVUarithMax || arithKind == mVUarithMini;
    if (pass == mVUpassAnalyze)
    {
        mVUrecordFmacUse(mVU, operandForm, accDest, noFlags);
        return;
    }
    if (!commonPass(mVU, pass, !noFlags))
        return;

    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    const bool single = mVUisSingleField(xyzw);
    // On x86 an infinity minus itself would give NaN. Only the plain Ft form qualifies: a
    // broadcast with equal register numbers subtracts one field from the others, for example x
    // from y.
    if (arithKind == mVUarithSub && operandForm == mVUformFt && fsOf(code) == ftOf(code))
    {
        mVUsubSameZero(mVU, accDest ? mVUaccReg : fdOf(code));
        return;
    }

    int tempFt;
    const int ftReg = mVUloadFtOperand(mVU, operandForm, tempFt);
    int s, a = -1;
    if (accDest)
    {
        s = ra.bindReg(fsOf(code), 0, xyzw, true);
        // A full mask replaces all of ACC, so -1 skips the load; a partial mask needs the old
        // value for the fields that stay.
        a = ra.bindReg(xyzw == 15 ? -1 : mVUaccReg, mVUaccReg, 15, false);
        // A lone y, z or w of ACC is brought to lane x, where s holds its scalar result.
        laneSwap(a, xyzw);
    }
    else
        s = ra.bindReg(fsOf(code), fdOf(code), xyzw, true);

    if (clampSel & mVUclampFt)
        clampOperand(mVU, ftReg, xyzw);
    if (clampSel & mVUclampFs)
        clampOperand(mVU, s, xyzw);
    opFor(arithKind, single)(mVU, s, ftReg, mVUnoTemp, mVUnoTemp);

    if (accDest)
    {
        // MOVSS between registers replaces lane x only, so the other three fields of ACC survive.
        if (single)
            xMOVSS_Xmm_Xmm(a, s);
        else
            mVUblendXYZW(a, s, xyzw, false);
        // The flags are taken while a single result is still in lane x, so the swap back has to
        // come after.
        mVUemitFlagUpdate(mVU, a, s, tempFt);
        laneSwap(a, xyzw);
        ra.clearNeeded(a);
    }
    else
        mVUemitFlagUpdate(mVU, s, tempFt);
    ra.clearNeeded(s);
    ra.clearNeeded(ftReg);
}

// The product is formed in the copy of Fs, then added to or subtracted from ACC. ACC is source and
// target at once, so unlike in mVUfmacArith it is loaded even for a full mask.
void mVUfmacAccMulAdd(int operandForm, int pass, MicroVUState& mVU, int arithKind, int clampSel)
{
    if (pass == mVUpassAnalyze)
    {
        mVUrecordFmacUse(mVU, operandForm, true, false);
        return;
    }
    if (!commonPass(mVU, pass, true))
        return;

    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    const bool single = mVUisSingleField(xyzw);
    int tempFt;
    const int ftReg = mVUloadFtOperand(mVU, operandForm, tempFt);
    const int s = ra.bindReg(fsOf(code), 0, xyzw, true);
    const int a = ra.bindReg(mVUaccReg, mVUaccReg, 15, false);
    laneSwap(a, xyzw);

    if (clampSel & mVUclampFt)
        clampOperand(mVU, ftReg, xyzw);
    if (clampSel & mVUclampFs)
        clampOperand(mVU, s, xyzw);
    opFor(mVUarithMul, single)(mVU, s, ftReg, mVUnoTemp, mVUnoTemp);

    if (single || xyzw == 15)
    {
        opFor(arithKind, single)(mVU, a, s, mVUnoTemp, mVUnoTemp);
        mVUemitFlagUpdate(mVU, a, s, tempFt);
        laneSwap(a, xyzw);
    }
    else
    {
        // The packed operation changes all four lanes, so it runs on a copy. For mask 12 the blend
        // takes x and y from t and leaves z and w of ACC alone.
        const int t = ra.takeTemp();
        xMOVAPS_Xmm_Xmm(t, a);
        opFor(arithKind, false)(mVU, t, s, mVUnoTemp, mVUnoTemp);
        mVUblendXYZW(a, t, xyzw, false);
        mVUemitFlagUpdate(mVU, a, s, tempFt);
        ra.clearNeeded(t);
    }
    ra.clearNeeded(a);
    ra.clearNeeded(s);
    ra.clearNeeded(ftReg);
}

// Register d starts as Fs, becomes the product and then the sum, so it can be bound to Fd from the
// start. ACC is only an input.
void mVUfmacMulAdd(int operandForm, int pass, MicroVUState& mVU, int clampSel)
{
    if (pass == mVUpassAnalyze)
    {
        mVUrecordFmacUse(mVU, operandForm, false, false);
        return;
    }
    if (!commonPass(mVU, pass, true))
        return;

    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    const bool single = mVUisSingleField(xyzw);
    int tempFt;
    const int ftReg = mVUloadFtOperand(mVU, operandForm, tempFt);
    const int a = ra.bindReg(mVUaccReg);
    const int d = ra.bindReg(fsOf(code), fdOf(code), xyzw, true);
    // The cached ACC itself is swapped, and swapped back below.
    laneSwap(a, xyzw);

    if (clampSel & mVUclampFt)
        clampOperand(mVU, ftReg, xyzw);
    if (clampSel & mVUclampFs)
        clampOperand(mVU, d, xyzw);
    if (clampSel & mVUclampAcc)
        clampOperand(mVU, a, xyzw);
    if (single)
    {
        mVUopMULSS(mVU, d, ftReg);
        mVUopADDSS(mVU, d, a);
    }
    else
    {
        mVUopMULPS(mVU, d, ftReg);
        mVUopADDPS(mVU, d, a);
    }
    // ACC has to be in natural layout again before it is released, because later instructions use
    // the cached register. The flags come from d and do not depend on this swap.
    laneSwap(a, xyzw);
    mVUemitFlagUpdate(mVU, d, tempFt);
    ra.clearNeeded(d);
    ra.clearNeeded(ftReg);
    ra.clearNeeded(a);
}

// Fd = ACC - Fs * Ft. Subtraction overwrites its left operand, so here the copy of ACC becomes Fd
// and the product stays in the scratch register s. Binding ACC under the mask already puts a lone
// field in lane x, so no laneSwap is needed.
void mVUfmacMulSub(int operandForm, int pass, MicroVUState& mVU)
{
    if (pass == mVUpassAnalyze)
    {
        mVUrecordFmacUse(mVU, operandForm, false, false);
        return;
    }
    if (!commonPass(mVU, pass, true))
        return;

    MicroVURegAlloc& ra = mVU.regAllocator;
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    int tempFt;
    const int ftReg = mVUloadFtOperand(mVU, operandForm, tempFt);
    const int s = ra.bindReg(fsOf(code), 0, xyzw, true);
    const int d = ra.bindReg(mVUaccReg, fdOf(code), xyzw, true);
    if (mVUisSingleField(xyzw))
    {
        mVUopMULSS(mVU, s, ftReg);
        mVUopSUBSS(mVU, d, s);
    }
    else
    {
        mVUopMULPS(mVU, s, ftReg);
        mVUopSUBPS(mVU, d, s);
    }
    mVUemitFlagUpdate(mVU, d, s, tempFt);
    ra.clearNeeded(d);
    ra.clearNeeded(ftReg);
    ra.clearNeeded(s);
}

void mVUupperABS(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
        recordConversion(mVU);
    // A target of VF0 emits nothing.
    if (pass != mVUpassEmit || !ftOf(mVU.code))
        return;
    const int r = bindConversion(mVU);
    xANDPS_Xmm_M128(r, mVUconstAddr(mVUabsMask));
    mVU.regAllocator.clearNeeded(r);
}

// Scales, truncates to integer and then repairs positive overflow. With the factor 16, an input of
// 2.5 becomes 40.
void mVUupperFTOI(int pass, MicroVUState& mVU, const void* scale)
{
    if (pass == mVUpassAnalyze)
        recordConversion(mVU);
    if (pass != mVUpassEmit || !ftOf(mVU.code))
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int r = bindConversion(mVU);
    const int t1 = ra.takeTemp(), t2 = ra.takeTemp();
    // The sign has to be saved first: the conversion replaces r, and it turns an out-of-range
    // input of either sign into 0x80000000.
    xMOVAPS_Xmm_Xmm(t1, r);
    if (scale)
        xMULPS_Xmm_M128(r, reinterpret_cast<uptr>(scale));
    xCVTTPS2DQ_Xmm_Xmm(r, r);
    // All ones where the input was positive or +0: an overflow there becomes 0x7FFFFFFF.
    xPXOR_Xmm_M128(t1, mVUconstAddr(mVUsignMask));
    xPSRAD_Xmm_Imm8(t1, 31);
    // Only lanes that came out as 0x80000000 keep their mask, and adding all ones subtracts 1,
    // giving 0x7FFFFFFF. For a negative overflow the mask is zero and 0x80000000 stays.
    xMOVAPS_Xmm_Xmm(t2, r);
    xPCMPEQD_Xmm_M128(t2, mVUconstAddr(mVUsignMask));
    xANDPS_Xmm_Xmm(t1, t2);
    xPADDD_Xmm_Xmm(r, t1);
    ra.clearNeeded(r);
    ra.clearNeeded(t1);
    ra.clearNeeded(t2);
}

// Scaling follows the conversion, so the fraction is kept: 40 with the factor 1/16 gives 2.5.
void mVUupperITOF(int pass, MicroVUState& mVU, const void* scale)
{
    if (pass == mVUpassAnalyze)
        recordConversion(mVU);
    if (pass != mVUpassEmit || !ftOf(mVU.code))
        return;
    const int r = bindConversion(mVU);
    xCVTDQ2PS_Xmm_Xmm(r, r);
    if (scale)
        xMULPS_Xmm_M128(r, reinterpret_cast<uptr>(scale));
    mVU.regAllocator.clearNeeded(r);
}

// First half of a cross product: ACC.x = Fs.y * Ft.z, ACC.y = Fs.z * Ft.x, ACC.z = Fs.x * Ft.y.
void mVUupperOPMULA(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).statusFlag.update = true;
        recordRead(mVU, 0, fsOf(code), xyzw);
        recordRead(mVU, 1, ftOf(code), xyzw);
        return;
    }
    if (!commonPass(mVU, pass, true))
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int t = ra.bindReg(ftOf(code), 0, xyzw, true);
    const int a = ra.bindReg(fsOf(code), mVUaccReg, xyzw, true);
    xPSHUFD_Xmm_Xmm_Imm8(a, a, 0xC9); // yzx
    xPSHUFD_Xmm_Xmm_Imm8(t, t, 0xD2); // zxy
    mVUopMULPS(mVU, a, t);
    ra.clearNeeded(t);
    mVUemitFlagUpdate(mVU, a);
    ra.clearNeeded(a);
}

// Second half: Fd = ACC - Fs.yzx * Ft.zxy. After OPMULA on A and B, this with Fs = B and Ft = A
// gives x = A.y * B.z - B.y * A.z.
void mVUupperOPMSUB(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    const int xyzw = fieldMask(code);
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).statusFlag.update = true;
        recordRead(mVU, 0, fsOf(code), xyzw);
        recordRead(mVU, 1, ftOf(code), xyzw);
        recordWrite(mVU, fdOf(code), xyzw);
        return;
    }
    if (!commonPass(mVU, pass, true))
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int t = ra.bindReg(ftOf(code), 0, 15, true);
    const int s = ra.bindReg(fsOf(code), 0, 15, true);
    const int d = ra.bindReg(mVUaccReg, fdOf(code), xyzw, true);
    xPSHUFD_Xmm_Xmm_Imm8(s, s, 0xC9);
    xPSHUFD_Xmm_Xmm_Imm8(t, t, 0xD2);
    mVUopMULPS(mVU, s, t);
    mVUopSUBPS(mVU, d, s);
    ra.clearNeeded(s);
    ra.clearNeeded(t);
    mVUemitFlagUpdate(mVU, d);
    ra.clearNeeded(d);
}

// Shifts six new bits into the clip flag, from bit 0 up +x, -x, +y, -y, +z, -z, each set where the
// field of Fs lies beyond |w| of Ft. Fs = (2, -3, 0.5) with w = 1 sets bits 0 and 3, which adds 9.
void mVUupperCLIP(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).clipFlag.update = true;
        recordRead(mVU, 0, fsOf(code), fieldMask(code));
        recordRead(mVU, 1, ftOf(code), 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const int f = ra.bindReg(fsOf(code), 0, 15, true);
    const int w = ra.bindReg(ftOf(code), 0, 1, true);
    const int t = ra.takeTemp();

    // Field w was bound alone and so lies in lane x; it is spread to all lanes to be compared with
    // each field.
    xPSHUFD_Xmm_Xmm_Imm8(w, w, 0x00);
    // The older results come from prevWriteInst and the new value goes to writeInst, which can be
    // a different place.
    xMOV_R32_M32(rEax, clipInstance(mVU, info.clipFlag.prevWriteInst));
    xSHL_R32_Imm8(rEax, 6);
    xANDPS_Xmm_M128(w, mVUconstAddr(mVUabsMask));
    xMOVAPS_Xmm_Xmm(t, w);
    xPOR_Xmm_M128(t, mVUconstAddr(mVUsignMask));
    xCMPNLEPS_Xmm_Xmm(t, f); // Fs < -|w|, or unordered
    xCMPLTPS_Xmm_Xmm(w, f);  // Fs > +|w|
    // Each unpack overwrites its first operand, so the upper comparison is needed twice; f is free
    // for it once both comparisons are done.
    xMOVAPS_Xmm_Xmm(f, w);
    xUNPCKLPS_Xmm_Xmm(w, t); // +x -x +y -y
    xUNPCKHPS_Xmm_Xmm(f, t); // +z -z +w -w
    xMOVMSKPS_R32_Xmm(rEcx, f);
    // Drops the two bits that come from field w of Fs, which is not part of the result.
    xAND_R32_Imm(rEcx, 3);
    xSHL_R32_Imm8(rEcx, 4);
    xOR_R32_R32(rEax, rEcx);
    xMOVMSKPS_R32_Xmm(rEcx, w);
    xAND_R32_Imm(rEcx, 15);
    xOR_R32_R32(rEax, rEcx);
    // 24 bits keep this result and the three before it.
    xAND_R32_Imm(rEax, 0xFFFFFF);
    xMOV_M32_R32(clipInstance(mVU, info.clipFlag.writeInst), rEax);

    ra.clearNeeded(f);
    ra.clearNeeded(w);
    ra.clearNeeded(t);
}

void mVUupperNOP(MicroVUState&, int) {}

// The fd bits select a table row here, not a register; five bits cannot exceed the 32 rows. The
// pass is handed on, so the analysis and the emission reach the same emitter.
void mVUupperFdDispatch0(MicroVUState& mVU, int pass)
{
    mVUupperFdTables[0][fdOf(mVU.code)](mVU, pass);
}

void mVUupperFdDispatch1(MicroVUState& mVU, int pass)
{
    mVUupperFdTables[1][fdOf(mVU.code)](mVU, pass);
}

void mVUupperFdDispatch2(MicroVUState& mVU, int pass)
{
    mVUupperFdTables[2][fdOf(mVU.code)](mVU, pass);
}

void mVUupperFdDispatch3(MicroVUState& mVU, int pass)
{
    mVUupperFdTables[3][fdOf(mVU.code)](mVU, pass);
}
