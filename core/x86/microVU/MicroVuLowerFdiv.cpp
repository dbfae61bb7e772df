// Lower translators of the divider (Q) and the elementary-function unit (P). Both results live in
// xmm7: lanes 0 and 1 the two Q instances, lanes 2 and 3 the two P instances.

#include <algorithm>
#include <type_traits>

#include "System/Config.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVuFmac.h"
#include "x86/VuEfuRange.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86emitter.h"

using namespace MicroVuLower;

namespace
{
// The function-unit constants; the sign and range masks are the FMAC helpers'.
enum Constant
{
    // These values index constantBits, so the order and group sizes must match it: arctangent at 2
    // to 9, sine at 10 to 13, exponential at 14 to 19, 20 in all. A new constant goes in the same
    // place in both.
    One,
    QuarterPi,
    Atan1, // arctangent c1 .. c8
    Sin2 = Atan1 + 8,
    Exp1 = Sin2 + 4,
    ConstantCount = Exp1 + 6,
};

constexpr u32 constantBits[ConstantCount] = {
    0x3F800000, 0x3F490FDB,
    // arctangent
    0x3F7FFFF5, 0xBEAAA61C, 0x3E4C40A6, 0xBE0E6C63, 0x3DC577DF, 0xBD6501C4, 0x3CB31652, 0xBB84D7E7,
    // sine
    0xBE2AAAA4, 0x3C08873E, 0xB94FB21F, 0x362E9C14,
    // exponential
    0x3E7FFFA8, 0x3D0007F4, 0x3B29D3FF, 0x3933E553, 0x36B63510, 0x353961AC};

struct alignas(16) ConstantTable
{
    // Each constant fills four lanes at 16-byte alignment, so an entry can serve as a scalar or as
    // a full aligned SSE operand.
    u32 v[ConstantCount][4];
};

constexpr ConstantTable makeTable()
{
    ConstantTable t{};
    for (int i = 0; i < ConstantCount; ++i)
        for (u32& lane : t.v[i])
            lane = constantBits[i];
    return t;
}
constexpr ConstantTable constants = makeTable();

uptr c(int which)
{
    return reinterpret_cast<uptr>(constants.v[which]);
}

constexpr u32 DivInvalid = 0x1040000, DivByZero = 0x2080000;

bool sse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}
bool clampResult()
{
    // DIV and RSQRT clamp their result under either option, whereas SQRT clamps its operand and
    // looks at vuOverflow alone.
    return emuConfig.Cpu.Recompiler.vuOverflow || emuConfig.Cpu.Recompiler.vuExtraOverflow;
}

void setDivStatus(MicroVUState& mVU, u32 bits)
{
    xMOV_M32_Imm32(wordAddress(mVU.divStatusBits), s32(bits));
}

// Leaves ZF set exactly when lane 0 of v is not +-0.
void zeroTest(int t, int v)
{
    // Comparing with zero fills lane 0 of t with ones for +0 and -0 alike, and MOVMSKPS brings its
    // sign to bit 0 of eax. A NaN compares unequal and counts as nonzero. Both t and eax are
    // overwritten.
    xXORPS_Xmm_Xmm(t, t);
    xCMPEQSS_Xmm_Xmm(t, v);
    xMOVMSKPS_R32_Xmm(Eax, t);
    xTEST_R32_Imm32(Eax, 1);
}

// A zero divisor: invalid for 0/0, divide by zero otherwise.
void storeZeroDivideStatus(MicroVUState& mVU, int t, int dividend)
{
    // zeroTest sets ZF for a nonzero dividend, so the JE leads to the divide-by-zero store and
    // falling through means 0/0. Exactly one of the two values is stored.
    zeroTest(t, dividend);
    u8* nonZero = xJE_Rel8(0);
    setDivStatus(mVU, DivInvalid);
    u8* done = xJMP_Rel8(0);
    xPatchRel8(nonZero);
    setDivStatus(mVU, DivByZero);
    xPatchRel8(done);
}

// A negative operand is invalid; its magnitude is used.
void absoluteWithStatus(MicroVUState& mVU, int v)
{
    // Writes the status only when the sign bit is set, so the caller must have cleared it
    // beforehand. For an operand of -4, SQRT reports invalid and gives 2. The test looks at the
    // sign bit alone, so -0 takes this path too.
    xMOVMSKPS_R32_Xmm(Eax, v);
    xTEST_R32_Imm32(Eax, 1);
    u8* positive = xJE_Rel8(0);
    setDivStatus(mVU, DivInvalid);
    xANDPS_Xmm_M128(v, mVUconstAddr(mVUabsMask));
    xPatchRel8(positive);
}

void clampToFinite(int v)
{
    // MINSS returns its second operand when either one is a NaN, so this first step turns a NaN,
    // like +inf, into the largest positive value. The second step then only has -inf left to
    // replace.
    xMINSS_Xmm_M32(v, mVUconstAddr(mVUposMax));
    xMAXSS_Xmm_M32(v, mVUconstAddr(mVUnegMax));
}

void writeQ(const MicroVUState& mVU, int r)
{
    // Only the lane of the instance being written may change, since the others hold the second Q
    // and both P values. Without SSE4.1, lanes 0 and 1 are swapped (0xE1), lane 0 is replaced and
    // the same shuffle swaps them back.
    if (mVUinfo(const_cast<MicroVUState&>(mVU)).qWriteInst == 0)
        xMOVSS_Xmm_Xmm(QpReg, r);
    else if (sse41())
        xINSERTPS_Xmm_Xmm_Imm8(QpReg, r, 0x10);
    else
    {
        xPSHUFD_Xmm_Xmm_Imm8(QpReg, QpReg, 0xE1);
        xMOVSS_Xmm_Xmm(QpReg, r);
        xPSHUFD_Xmm_Xmm_Imm8(QpReg, QpReg, 0xE1);
    }
}

int laneCopy(MicroVUState& mVU, u32 reg, u32 field)
{
    return mVU.regAllocator.bindReg(int(reg), 0, fieldMask(field), true);
}

void release(MicroVUState& mVU, std::initializer_list<int> regs)
{
    for (int r : regs)
        mVU.regAllocator.clearNeeded(r);
}

void analyzeDivider(MicroVUState& mVU, u8 latency)
{
    // The new latency goes to the scratch state while the stall comes from the current state, so
    // the operation waits for the previous Q and not for its own. The larger wait wins because
    // stalls run at the same time.
    mVU.stallScratch.qStall = latency;
    MicroVUOpInfo& info = mVUinfo(mVU);
    info.stallCycles = std::max(info.stallCycles, mVUcurState(mVU).qStall);
}

// An EFU op may start one cycle before the previous result is complete.
void analyzeEfu(MicroVUState& mVU, u8 latency)
{
    mVU.stallScratch.pStall = latency;
    MicroVUOpInfo& info = mVUinfo(mVU);
    const u8 p = mVUcurState(mVU).pStall;
    // With 5 cycles left the operation waits 4. The test for 0 is needed because 0 - 1 would
    // become 255 in a u8.
    info.stallCycles = std::max<u8>(info.stallCycles, p ? u8(p - 1) : 0);
}

// The P instance written is swapped into lane 0 around the computation.
void swapPInstance(MicroVUState& mVU)
{
    // 0x27 swaps lanes 0 and 3, 0xC6 swaps lanes 0 and 2. Each is its own inverse, so a second
    // call puts P back in its lane and Q in lane 0. Between the two calls a body may change lane 0
    // of xmm7 only.
    xPSHUFD_Xmm_Xmm_Imm8(QpReg, QpReg, mVUinfo(mVU).pWriteInst ? 0x27 : 0xC6);
}

void sumXYZ(MicroVUState& mVU, int r)
{
    if (sse41())
    {
        // Mask 0x71 multiplies lanes x, y and z and puts the sum in lane 0; w is left out.
        xDPPS_Xmm_Xmm_Imm8(r, r, 0x71);
        xMOVSS_Xmm_Xmm(QpReg, r);
        return;
    }
    // Without DPPS the squares are added one at a time: 0xE1 brings y squared to lane 0, then 0xD2
    // brings z squared there. For (1, 2, 3) P goes from 1 to 5 to 14.
    mVUopMULPS(mVU, r, r);
    xMOVSS_Xmm_Xmm(QpReg, r);
    xPSHUFD_Xmm_Xmm_Imm8(r, r, 0xE1);
    mVUopADDSS(mVU, QpReg, r);
    xPSHUFD_Xmm_Xmm_Imm8(r, r, 0xD2);
    mVUopADDSS(mVU, QpReg, r);
}

// P = 1 / P, through r; the reciprocal of a P with exponent 0 is the unit's own value, which
// jumps past the range step at the returned slot.
u32* reciprocalOfP(MicroVUState& mVU, int r)
{
    xMOVD_R32_Xmm(Eax, QpReg);
    u8* divide = emitVuZeroReciprocalOfEax();
    xMOVD_Xmm_R32(r, Eax);
    xMOVSS_Xmm_Xmm(QpReg, r);
    // The jump is left open: efuOp patches it to land behind the range step. A caller has to hand
    // the slot on, as an unpatched jump would not reach that point.
    u32* pastRange = xJMP_Rel32(0);
    xPatchRel8(divide);
    xMOVSS_Xmm_M32(r, c(One));
    mVUopDIVSS(mVU, r, QpReg);
    xMOVSS_Xmm_Xmm(QpReg, r);
    return pastRange;
}

// Host infinities, NaNs and denormals never reach P; t is a temporary.
void rangeOfP(int t)
{
    // The value comes back through t because MOVD into an xmm register clears its upper lanes.
    // Loading xmm7 directly would wipe the other Q and P instances; MOVSS between registers
    // replaces lane 0 only.
    xMOVD_R32_Xmm(Eax, QpReg);
    emitVuEfuRangeOfEax();
    xMOVD_Xmm_R32(t, Eax);
    xMOVSS_Xmm_Xmm(QpReg, t);
}

// P = pi/4 + sum of ck u^(2k-1), k = 1 .. 8.
void arctangentSeries(MicroVUState& mVU, int u, int t1, int t2)
{
    xMOVSS_Xmm_Xmm(QpReg, u);
    xMULSS_Xmm_M32(QpReg, c(Atan1));
    xMOVAPS_Xmm_Xmm(t2, u);
    for (int k = 1; k < 8; ++k)
    {
        // t2 holds the current odd power of u, so two multiplications lead to the next one: u,
        // u^3, u^5 up to u^15. t1 takes the product with the coefficient so that the power
        // survives.
        mVUopMULSS(mVU, t2, u);
        mVUopMULSS(mVU, t2, u);
        xMOVAPS_Xmm_Xmm(t1, t2);
        xMULSS_Xmm_M32(t1, c(Atan1 + k));
        mVUopADDSS(mVU, QpReg, t1);
    }
    // The callers pass u = (v - 1) / (v + 1), and the arctangent of v is pi/4 plus that of u. For
    // v = 1, u is 0 and the result is just pi/4.
    xADDSS_Xmm_M32(QpReg, c(QuarterPi));
}

enum EfuInput
{
    ByDest,
    ByField
};

// The shape every EFU op shares: analysis of its operand and latency, the P swap around its body and
// the range step after it (which a body's returned jump slot skips). The step's temporary is taken
// first: nothing the allocator emits may fall between a body's jump and its target.
template <EfuInput Input, u8 Latency, typename Body>
void efuOp(MicroVUState& mVU, int pass, Body body)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), Input == ByDest ? int(dest(code)) : fieldMask(fsf(code)));
        analyzeEfu(mVU, Latency);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    swapPInstance(mVU);
    const int t = mVU.regAllocator.takeTemp();
    if constexpr (std::is_void_v<decltype(body())>)
    {
        body();
        rangeOfP(t);
    }
    else
    {
        u32* pastRange = body();
        rangeOfP(t);
        // Patched ahead of the closing swap, so the skipping path still runs the swap. Landing
        // after it would leave P in lane 0 and Q in P's place.
        if (pastRange)
            xPatchRel32(pastRange);
    }
    mVU.regAllocator.clearNeeded(t);
    swapPInstance(mVU);
}

int destCopy(MicroVUState& mVU)
{
    return mVU.regAllocator.bindReg(int(fs(mVU.code)), 0, int(dest(mVU.code)), true);
}
int fieldCopy(MicroVUState& mVU)
{
    return laneCopy(mVU, fs(mVU.code), fsf(mVU.code));
}

template <bool Reciprocal, bool Root>
void sumOfSquares(MicroVUState& mVU, int pass)
{
    // This gives 11 cycles for the plain sum, 18 for its reciprocal or its root, and 24 for the
    // reciprocal root.
    constexpr u8 latency = Root ? (Reciprocal ? 24 : 18) : (Reciprocal ? 18 : 11);
    efuOp<ByDest, latency>(mVU, pass,
                           [&]
                           {
                               const int r = destCopy(mVU);
                               sumXYZ(mVU, r);
                               if (Root)
                                   xSQRTSS_Xmm_Xmm(QpReg, QpReg);
                               u32* pastRange = Reciprocal ? reciprocalOfP(mVU, r) : nullptr;
                               release(mVU, {r});
                               return pastRange;
                           });
}

template <int Lane>
void arctangentOfRatio(MicroVUState& mVU, int pass)
{
    efuOp<ByDest, 54>(mVU, pass,
                      [&]
                      {
                          MicroVURegAlloc& ra = mVU.regAllocator;
                          // All four fields are loaded whatever the dest mask says, because x has
                          // to be in lane 0 and y or z in its own lane for the shuffle by Lane.
                          const int t1 = ra.bindReg(int(fs(mVU.code)), 0, 0xF, true);
                          const int u = ra.takeTemp(), t2 = ra.takeTemp();
                          xPSHUFD_Xmm_Xmm_Imm8(u, t1, Lane);
                          // Lane 0 of xmm7 serves as scratch for y (or z) while u becomes y - x
                          // and t1 becomes x + y. For x = 1 and y = 3, u is 2 / 4 = 0.5, the same
                          // as (v - 1) / (v + 1) with v = y / x = 3.
                          xMOVSS_Xmm_Xmm(QpReg, u);
                          mVUopSUBSS(mVU, u, t1);
                          mVUopADDSS(mVU, t1, QpReg);
                          mVUopDIVSS(mVU, u, t1);
                          arctangentSeries(mVU, u, t1, t2);
                          release(mVU, {t1, u, t2});
                      });
}
} // namespace

// ---- divider -----------------------------------------------------------------------------------

void mVUlowerDIV(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), fieldMask(fsf(code)));
        analyzeVfRead(mVU, 1, ft(code), fieldMask(ftf(code)));
        analyzeDivider(mVU, 7);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    // The divisor is only read, so a field that is already in lane 0 needs no copy. The dividend
    // always gets one because it turns into the result. All registers are taken before the first
    // emitted jump, so both paths find the same allocation.
    const int t_ = ftf(code) == 0 ? ra.bindReg(int(ft(code))) : laneCopy(mVU, ft(code), ftf(code));
    const int s = laneCopy(mVU, fs(code), fsf(code));
    const int t = ra.takeTemp();
    zeroTest(t, t_);
    u32* nonZero = xEmitJccRel32(xCC_E, 0);
    storeZeroDivideStatus(mVU, t, s);
    // The XOR leaves the sign of the quotient in the top bit, and the result is the largest finite
    // value with that sign. So 5 / -0 gives the negative maximum and 0 / 0 the positive one.
    xXORPS_Xmm_Xmm(s, t_);
    xANDPS_Xmm_M128(s, mVUconstAddr(mVUsignMask));
    xORPS_Xmm_M128(s, mVUconstAddr(mVUposMax));
    u32* done = xJMP_Rel32(0);
    xPatchRel32(nonZero);
    // Clears the status of an earlier division. The zero-divisor path skips this because it has
    // stored its own value.
    setDivStatus(mVU, 0);
    mVUopDIVSS(mVU, s, t_);
    if (clampResult())
        clampToFinite(s);
    xPatchRel32(done);
    writeQ(mVU, s);
    release(mVU, {s, t_, t});
}

void mVUlowerSQRT(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 1, ft(code), fieldMask(ftf(code)));
        analyzeDivider(mVU, 7);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const int t_ = laneCopy(mVU, ft(code), ftf(code));
    setDivStatus(mVU, 0);
    absoluteWithStatus(mVU, t_);
    // The sign is already gone, so only the upper limit is needed. Clamping before the root keeps
    // an infinity or NaN out of it.
    if (emuConfig.Cpu.Recompiler.vuOverflow)
        xMINSS_Xmm_M32(t_, mVUconstAddr(mVUposMax));
    xSQRTSS_Xmm_Xmm(t_, t_);
    writeQ(mVU, t_);
    release(mVU, {t_});
}

void mVUlowerRSQRT(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), fieldMask(fsf(code)));
        analyzeVfRead(mVU, 1, ft(code), fieldMask(ftf(code)));
        analyzeDivider(mVU, 13);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const int s = laneCopy(mVU, fs(code), fsf(code));
    const int t_ = laneCopy(mVU, ft(code), ftf(code));
    const int t = mVU.regAllocator.takeTemp();
    setDivStatus(mVU, 0);
    // Order matters: the clear comes first, then the sign check may report invalid. A zero root
    // afterwards replaces that status with the one for a zero divisor.
    absoluteWithStatus(mVU, t_);
    xSQRTSS_Xmm_Xmm(t_, t_);
    zeroTest(t, t_);
    u32* nonZero = xEmitJccRel32(xCC_E, 0);
    storeZeroDivideStatus(mVU, t, s);
    // A root carries no minus sign here, so the dividend alone gives the sign of the result: -1
    // over the root of 0 yields the negative maximum. DIV has to combine both signs.
    xANDPS_Xmm_M128(s, mVUconstAddr(mVUsignMask));
    xORPS_Xmm_M128(s, mVUconstAddr(mVUposMax));
    u32* done = xJMP_Rel32(0);
    xPatchRel32(nonZero);
    mVUopDIVSS(mVU, s, t_);
    if (clampResult())
        clampToFinite(s);
    xPatchRel32(done);
    writeQ(mVU, s);
    release(mVU, {s, t_, t});
}

void mVUlowerWAITQ(MicroVUState& mVU, int pass)
{
    // Has an effect in the analysis only: the pair is stalled until the pending Q is complete, and
    // no code is emitted.
    if (pass == mVUpassAnalyze)
    {
        MicroVUOpInfo& info = mVUinfo(mVU);
        info.stallCycles = std::max(info.stallCycles, mVUcurState(mVU).qStall);
    }
}

// ---- elementary-function unit ------------------------------------------------------------------

void mVUlowerESADD(MicroVUState& mVU, int pass)
{
    sumOfSquares<false, false>(mVU, pass);
}

void mVUlowerERSADD(MicroVUState& mVU, int pass)
{
    sumOfSquares<true, false>(mVU, pass);
}

void mVUlowerELENG(MicroVUState& mVU, int pass)
{
    sumOfSquares<false, true>(mVU, pass);
}

void mVUlowerERLENG(MicroVUState& mVU, int pass)
{
    sumOfSquares<true, true>(mVU, pass);
}

void mVUlowerEATANxy(MicroVUState& mVU, int pass)
{
    arctangentOfRatio<0x01>(mVU, pass);
}

void mVUlowerEATANxz(MicroVUState& mVU, int pass)
{
    arctangentOfRatio<0x02>(mVU, pass);
}

void mVUlowerESUM(MicroVUState& mVU, int pass)
{
    efuOp<ByDest, 12>(mVU, pass,
                      [&]
                      {
                          const int s = destCopy(mVU), t = mVU.regAllocator.takeTemp();
                          // 0x1B reverses the lanes, so the first sum is (x+w, y+z, y+z, x+w), and
                          // adding lane 1 to lane 0 completes it. For (1, 2, 3, 4) that is 5 + 5 =
                          // 10.
                          xPSHUFD_Xmm_Xmm_Imm8(t, s, 0x1B);
                          mVUopADDPS(mVU, s, t);
                          xPSHUFD_Xmm_Xmm_Imm8(t, s, 0x01);
                          mVUopADDSS(mVU, s, t);
                          xMOVSS_Xmm_Xmm(QpReg, s);
                          release(mVU, {s, t});
                      });
}

template <bool Reciprocal>
void rootOfField(MicroVUState& mVU, int pass)
{
    efuOp<ByField, Reciprocal ? 18 : 12>(mVU, pass,
                                         [&]
                                         {
                                             const int s = fieldCopy(mVU);
                                             // The sign is dropped without touching any status,
                                             // unlike in SQRT. Once the root is in P the operand
                                             // is no longer needed, so s can be the scratch
                                             // register of the reciprocal.
                                             xANDPS_Xmm_M128(s, mVUconstAddr(mVUabsMask));
                                             xSQRTSS_Xmm_Xmm(QpReg, s);
                                             u32* pastRange = Reciprocal ? reciprocalOfP(mVU, s) : nullptr;
                                             release(mVU, {s});
                                             return pastRange;
                                         });
}

void mVUlowerESQRT(MicroVUState& mVU, int pass)
{
    rootOfField<false>(mVU, pass);
}

void mVUlowerERSQRT(MicroVUState& mVU, int pass)
{
    rootOfField<true>(mVU, pass);
}

void mVUlowerERCPR(MicroVUState& mVU, int pass)
{
    efuOp<ByField, 12>(mVU, pass,
                       [&]
                       {
                           const int s = fieldCopy(mVU);
                           xMOVSS_Xmm_Xmm(QpReg, s);
                           u32* pastRange = reciprocalOfP(mVU, s);
                           release(mVU, {s});
                           return pastRange;
                       });
}

void mVUlowerWAITP(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        MicroVUOpInfo& info = mVUinfo(mVU);
        const u8 p = mVUcurState(mVU).pStall;
        // Uses the same count as analyzeEfu, one cycle less than what is left, so a pending 1
        // causes no stall.
        info.stallCycles = std::max<u8>(info.stallCycles, p ? u8(p - 1) : 0);
    }
}

void mVUlowerEATAN(MicroVUState& mVU, int pass)
{
    efuOp<ByField, 54>(mVU, pass,
                       [&]
                       {
                           MicroVURegAlloc& ra = mVU.regAllocator;
                           const int s = fieldCopy(mVU), t1 = ra.takeTemp(), t2 = ra.takeTemp();
                           // x is copied before s changes, so that s becomes x - 1 and P becomes x
                           // + 1. Their quotient is the u that arctangentSeries expects; x = 1
                           // gives u = 0 and the result pi/4.
                           xMOVSS_Xmm_Xmm(QpReg, s);
                           xSUBSS_Xmm_M32(s, c(One));
                           xADDSS_Xmm_M32(QpReg, c(One));
                           mVUopDIVSS(mVU, s, QpReg);
                           arctangentSeries(mVU, s, t1, t2);
                           release(mVU, {s, t1, t2});
                       });
}

void mVUlowerEEXP(MicroVUState& mVU, int pass)
{
    efuOp<ByField, 44>(mVU, pass,
                       [&]
                       {
                           MicroVURegAlloc& ra = mVU.regAllocator;
                           const int s = fieldCopy(mVU), t1 = ra.takeTemp(), t2 = ra.takeTemp();
                           // P is built as the polynomial 1 + c1 x + c2 x^2 up to c6 x^6, with t2
                           // holding the running power from x^2 on and t1 each term.
                           xMOVSS_Xmm_Xmm(QpReg, s);
                           xMULSS_Xmm_M32(QpReg, c(Exp1));
                           xADDSS_Xmm_M32(QpReg, c(One));
                           xMOVAPS_Xmm_Xmm(t1, s);
                           mVUopMULSS(mVU, t1, s);
                           xMOVAPS_Xmm_Xmm(t2, t1);
                           xMULSS_Xmm_M32(t1, c(Exp1 + 1));
                           mVUopADDSS(mVU, QpReg, t1);
                           for (int k = 2; k < 5; ++k)
                           {
                               mVUopMULSS(mVU, t2, s);
                               xMOVAPS_Xmm_Xmm(t1, t2);
                               xMULSS_Xmm_M32(t1, c(Exp1 + k));
                               mVUopADDSS(mVU, QpReg, t1);
                           }
                           mVUopMULSS(mVU, t2, s);
                           xMULSS_Xmm_M32(t2, c(Exp1 + 5));
                           mVUopADDSS(mVU, QpReg, t2);
                           // Two squarings raise the polynomial to the fourth power, and the
                           // result is 1 divided by that. For x = 0 the polynomial is 1 and so is
                           // P.
                           mVUopMULSS(mVU, QpReg, QpReg);
                           mVUopMULSS(mVU, QpReg, QpReg);
                           xMOVSS_Xmm_M32(t2, c(One));
                           mVUopDIVSS(mVU, t2, QpReg);
                           xMOVSS_Xmm_Xmm(QpReg, t2);
                           release(mVU, {s, t1, t2});
                       });
}

void mVUlowerESIN(MicroVUState& mVU, int pass)
{
    efuOp<ByField, 29>(mVU, pass,
                       [&]
                       {
                           MicroVURegAlloc& ra = mVU.regAllocator;
                           const int s = fieldCopy(mVU), t1 = ra.takeTemp(), t2 = ra.takeTemp();
                           // The first term of the series is x itself, without a coefficient. t1
                           // keeps x squared for the whole computation and t2 starts as x cubed.
                           xMOVSS_Xmm_Xmm(QpReg, s);
                           xMOVAPS_Xmm_Xmm(t1, s);
                           mVUopMULSS(mVU, t1, s);
                           xMOVAPS_Xmm_Xmm(t2, s);
                           mVUopMULSS(mVU, t2, t1);
                           for (int k = 0; k < 3; ++k)
                           {
                               // The first round uses x^3 as it stands; the next ones step to x^5
                               // and x^7, and the code after the loop adds the x^9 term. From here
                               // on s is only scratch for the terms, so x is lost.
                               if (k)
                                   mVUopMULSS(mVU, t2, t1);
                               xMOVAPS_Xmm_Xmm(s, t2);
                               xMULSS_Xmm_M32(s, c(Sin2 + k));
                               mVUopADDSS(mVU, QpReg, s);
                           }
                           mVUopMULSS(mVU, t2, t1);
                           xMULSS_Xmm_M32(t2, c(Sin2 + 3));
                           mVUopADDSS(mVU, QpReg, t2);
                           release(mVU, {s, t1, t2});
                       });
}

void mVUlowerMFP(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        // VF0 is constant, so a move into it has no effect and the lower instruction is dropped.
        if (ft(code))
            analyzeVfWrite(mVU, ft(code), int(dest(code)));
        else
            mVUinfo(mVU).lowerIsNop = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const int r = mVU.regAllocator.bindReg(-1, int(ft(code)), int(dest(code)), true);
    // The P instances are in lanes 2 and 3, so instance 0 reads lane 2 and instance 1 lane 3. The
    // analysis picks the instance, which lets a pair still read the old P while a new one is
    // pending.
    mVUbroadcastField(r, QpReg, 2 + mVUinfo(mVU).pReadInst);
    mVU.regAllocator.clearNeeded(r);
}
