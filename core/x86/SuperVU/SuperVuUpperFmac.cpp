// SuperVU's multiply-accumulate family: ADD, SUB, MUL, MADD and MSUB in their vector, broadcast,
// I and Q forms into a VF register or ACC, the outer products OPMULA and OPMSUB, and the scratch
// registers every upper emitter shares.

#include <array>

#include "System/Config.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86/SuperVU/SuperVuUpper.h"
#include "x86emitter.h"

namespace
{
alignas(16) SvuVector borrowSlots[4];
alignas(16) const SvuVector vf0Value = {{0, 0, 0, 0x3F800000}};

constexpr std::array<SvuVector, 16> clearLanes()
{
    std::array<SvuVector, 16> t{};
    for (u32 m = 0; m < 16; ++m)
        for (int i = 0; i < 4; ++i)
            t[m].lane[i] = (m & (8u >> i)) ? 0 : 0xFFFFFFFF;
    return t;
}

// 0 in the lanes of the mask, all ones in the others.
alignas(16) constexpr std::array<SvuVector, 16> svuClearLaneMask = clearLanes();
} // namespace

SvuUpperScratch::SvuUpperScratch(u32 info, u32 busy, int spare) : m_info(info), m_busy(busy), m_spare(spare)
{
    if (spare >= 0)
        m_busy |= 1u << spare;
}

SvuUpperScratch::~SvuUpperScratch()
{
    while (m_borrowedCount > 0)
    {
        --m_borrowedCount;
        xMOVAPS_Xmm_M128(m_borrowed[m_borrowedCount], svuAddr(&borrowSlots[m_borrowedCount]));
    }
    for (int i = 0; i < m_takenCount; ++i)
        _spillXMMreg(m_taken[i]);
}

int SvuUpperScratch::take()
{
    if (m_spare >= 0)
    {
        const int spare = m_spare;
        m_spare = -1;
        return spare;
    }
    const int r = svuTakeExtraXmm(m_info);
    if (r >= 0 && !(m_busy & (1u << r)) && m_takenCount < 4)
    {
        m_taken[m_takenCount++] = r;
        m_busy |= 1u << r;
        return r;
    }
    // A register the allocator counts as free may still be one of the instruction's temporaries.
    if (r >= 0)
        xmmRegSlots[r].inUse = 0;
    for (int i = 0; i < 8; ++i)
        if (!(m_busy & (1u << i)) && m_borrowedCount < 4)
        {
            xMOVAPS_M128_Xmm(svuAddr(&borrowSlots[m_borrowedCount]), i);
            m_borrowed[m_borrowedCount++] = i;
            m_busy |= 1u << i;
            return i;
        }
    throw Exception::RegisterAllocationFailure(L"SuperVU: no XMM register left for an upper instruction");
}

int SvuUpperScratch::clampTemp()
{
    if (m_clampTemp < 0)
        m_clampTemp = take();
    return m_clampTemp;
}

SvuUpperFields svuUpperFields()
{
    const u32 c = svuCurrentVU->code;
    return {(c >> 21) & 15, (c >> 16) & 31, (c >> 11) & 31, (c >> 6) & 31, c & 3};
}

SvuUpperRegs svuUpperRegs(u32 info)
{
    const VuRecInstruction& rec = *svuCurrentInst;
    return {int((info >> 8) & 15),  int((info >> 12) & 15), int((info >> 16) & 15), int((info >> 20) & 15),
            int((info >> 24) & 15), rec.xmmSrc0[1] >= 0,    rec.xmmSrc1[1] >= 0};
}

void svuLoadSource(int dst, int reg, bool bound)
{
    if (!bound)
        xMOVAPS_Xmm_M128(dst, svuAddr(&vf0Value));
    else if (dst != reg)
        xMOVAPS_Xmm_Xmm(dst, reg);
}

namespace
{
enum FmacOp
{
    OpAdd,
    OpSub,
    OpMul,
    OpMadd,
    OpMsub,
};

enum FmacSrc
{
    SrcVector,
    SrcBroadcast,
    SrcI,
    SrcQ,
};

bool extraClamps()
{
    const auto& rc = emuConfig.Cpu.Recompiler;
    return rc.vuExtraOverflow && rc.vuOverflow;
}

void zeroLanes(int reg, u32 mask)
{
    if (mask == 15)
        xXORPS_Xmm_Xmm(reg, reg);
    else
        xANDPS_Xmm_M128(reg, svuAddr(&svuClearLaneMask[mask]));
}

int laneOf(u32 mask)
{
    return (mask & 8) ? 0 : (mask & 4) ? 1 : (mask & 2) ? 2 : 3;
}

alignas(16) u32 addSubWords[3]; // fs lane, operand copy, saved ECX

// The console's alignment of the smaller operand in a one-lane ADDi or ADDq: with d the difference
// of the exponents, the smaller keeps only its sign from d = 25 on and loses its low d - 1 bits
// below that. w holds fs; on return its lane of the mask holds the sum.
void addAligned(int w, u32 mask, uptr operand)
{
    const int lane = laneOf(mask);
    const uptr fsWord = svuAddr(&addSubWords[0]), opWord = svuAddr(&addSubWords[1]);
    svuFlipLane(lane, w);
    xMOVD_M32_Xmm(fsWord, w);
    xMOV_R32_M32(SvuEax, operand);
    xMOV_M32_R32(opWord, SvuEax);
    xMOV_M32_R32(svuAddr(&addSubWords[2]), SvuEcx);
    xMOV_R32_M32(SvuEax, fsWord);
    xSHR_R32_Imm8(SvuEax, 23);
    xAND_R32_Imm(SvuEax, 0xFF);
    xMOV_R32_M32(SvuEcx, opWord);
    xSHR_R32_Imm8(SvuEcx, 23);
    xAND_R32_Imm(SvuEcx, 0xFF);
    xSUB_R32_R32(SvuEax, SvuEcx); // e(fs) - e(operand)

    auto dropLowBits = [](uptr word)
    {
        xMOV_R32_R32(SvuEcx, SvuEax);
        xDEC_R32(SvuEcx);
        xMOV_R32_Imm32(SvuEax, 0xFFFFFFFFu);
        xSHL_R32_Cl(SvuEax);
        xAND_M32_R32(word, SvuEax);
    };
    xCMP_R32_Imm(SvuEax, 25);
    u8* below25 = xJL_Rel8(0);
    xAND_M32_Imm(opWord, s32(0x80000000u));
    u8* done1 = xJMP_Rel8(0);
    xPatchRel8(below25);
    xCMP_R32_Imm(SvuEax, 0);
    u8* notPositive = xJLE_Rel8(0);
    dropLowBits(opWord);
    u8* done2 = xJMP_Rel8(0);
    xPatchRel8(notPositive);
    u8* done3 = xJE_Rel8(0);
    xCMP_R32_Imm(SvuEax, -25);
    u8* farBelow = xJLE_Rel8(0);
    xNEG_R32(SvuEax);
    dropLowBits(fsWord);
    u8* done4 = xJMP_Rel8(0);
    xPatchRel8(farBelow);
    xAND_M32_Imm(fsWord, s32(0x80000000u));
    for (u8* d : {done1, done2, done3, done4})
        xPatchRel8(d);
    xMOV_R32_M32(SvuEcx, svuAddr(&addSubWords[2]));

    xMOVSS_Xmm_M32(w, fsWord);
    xADDSS_Xmm_M32(w, opWord);
    svuFlipLane(lane, w);
}

// w = ACC + w, or ACC - w, which is ACC + (-w) bit for bit, zeros included. With the operand clamps
// ACC is clamped on a copy in spare.
void addAccumulator(int w, int spare, int acc, u32 mask, bool subtract, SvuUpperScratch& pool)
{
    if (extraClamps())
    {
        xMOVAPS_Xmm_Xmm(spare, acc);
        svuClampOperand(int(mask), pool.clampTemp(), spare);
        acc = spare;
    }
    if (subtract)
        xXORPS_Xmm_M128(w, svuAddr(&svuSignMask));
    xADDPS_Xmm_Xmm(w, acc);
}

// dst = fs, from its bound register, else from a register that holds it or from its home.
void loadFs(int dst, const SvuUpperRegs& g, u32 fs)
{
    if (g.sBound || fs == 0)
    {
        svuLoadSource(dst, g.s, g.sBound);
        return;
    }
    const bool vu1 = svuCurrentVU == &VU1;
    for (int i = 0; i < 8; ++i)
    {
        const XMMRegSlot& slot = xmmRegSlots[i];
        if (slot.inUse && slot.kind == XMMK_VF && slot.reg == fs && bool(slot.vu) == vu1 &&
            (slot.mode & (RM_READ | RM_WRITE)))
        {
            xMOVAPS_Xmm_Xmm(dst, i);
            return;
        }
    }
    xMOVAPS_Xmm_M128(dst, svuAddr(&svuCurrentVU->VF[fs]));
}

uptr immediateWord(int src)
{
    return src == SrcI ? svuAddr(svuLastIImmediate) : svuAddr(&svuCurrentVU->VI[VuRegQ].UL[0]);
}

// R: D, or TEMP for a result aimed at VF0, which is computed only for its flags; -1 when there is
// nothing to compute.
int resultRegister(const SvuUpperFields& f, const SvuUpperRegs& g, bool toAcc, u32 info)
{
    if (toAcc || f.fd != 0)
        return g.d;
    return (info & 0x10) ? g.temp : -1;
}

// Operands are clamped on copies: the registers keep the values MAX, MINI and the stores read raw.
template <int Op, int Src, bool ToAcc>
void fmac(VURegisters&, u32 info)
{
    constexpr bool readsAcc = Op == OpMadd || Op == OpMsub;
    const auto& rc = emuConfig.Cpu.Recompiler;
    const SvuUpperFields f = svuUpperFields();
    const SvuUpperRegs g = svuUpperRegs(info);
    const int r = resultRegister(f, g, ToAcc, info);
    if (r < 0)
        return;
    if (f.mask == 0)
    {
        svuUpdateMacStatus(r, info);
        return;
    }
    const bool extra = extraClamps();
    const bool readsT = Src == SrcVector || Src == SrcBroadcast;
    // The result is formed in R itself when every lane is written and R is read by nothing after
    // fs; otherwise in TEMP and merged.
    const bool inPlace =
        r == g.temp || (f.mask == 15 && !(readsT && g.tBound && r == g.t) && !(readsAcc && r == g.acc));
    {
        u32 busy = svuXmmBit(g.temp) | svuXmmBit(r);
        if (g.sBound)
            busy |= svuXmmBit(g.s);
        if (readsT && g.tBound)
            busy |= svuXmmBit(g.t);
        if (readsAcc)
            busy |= svuXmmBit(g.acc);
        const bool tempFree = inPlace && r != g.temp;
        SvuUpperScratch pool(info, tempFree ? busy & ~svuXmmBit(g.temp) : busy, tempFree ? g.temp : -1);

        if (Op == OpSub && Src == SrcVector && f.fs == f.ft)
        {
            // x - x is +0 for every value the VU holds.
            zeroLanes(r, f.mask);
        }
        else if (Op == OpMul && Src == SrcBroadcast && f.ft == 0 && f.bc != 3)
        {
            // VF0's x, y and z are zero: the product is a zero with fs's sign, whatever fs holds.
            // The analysis leaves fs unread when every lane is written.
            const int w = inPlace ? r : g.temp;
            loadFs(w, g, f.fs);
            xANDPS_Xmm_M128(w, svuAddr(&svuSignMask));
            if (w != r)
                svuMergeXYZW(int(f.mask), w, r);
        }
        else
        {
            const int w = inPlace ? r : g.temp;
            svuLoadSource(w, g.s, g.sBound);
            if ((Op == OpMul || Op == OpMadd) && Src == SrcBroadcast)
                (rc.vuSignOverflow ? svuClampSignWithTemp : svuClampWithTemp)[f.mask](w, pool.clampTemp());
            else if (extra && f.fs)
                svuClampOperand(f.mask, pool.clampTemp(), w);

            const bool addSubFix = Op == OpAdd && (Src == SrcI || Src == SrcQ) && !ToAcc &&
                                   emuConfig.Gamefixes.VuAddSubHack && (f.mask & (f.mask - 1)) == 0 &&
                                   !(g.sBound && r == g.s) && r != g.temp;
            int x = -1;
            uptr word = 0;
            if (Src == SrcVector)
            {
                if (extra || !g.tBound)
                {
                    x = pool.take();
                    svuLoadSource(x, g.t, g.tBound);
                    if (extra && f.ft)
                        svuClampOperand(f.mask, pool.clampTemp(), x);
                }
                else
                    x = g.t;
            }
            else if (Src == SrcBroadcast)
            {
                x = pool.take();
                svuLoadSource(x, g.t, g.tBound);
                svuBroadcastLane(x, x, int(f.bc));
                if (extra && f.ft)
                    svuClampOperand(f.mask, pool.clampTemp(), x);
            }
            else
            {
                word = immediateWord(Src);
                if (extra)
                    word = svuClampMemFloat(word);
                if (!addSubFix)
                {
                    x = pool.take();
                    xMOVSS_Xmm_M32(x, word);
                    xSHUFPS_Xmm_Xmm_Imm8(x, x, 0);
                }
            }

            if (addSubFix)
                addAligned(w, f.mask, word);
            else if (Op == OpAdd)
                xADDPS_Xmm_Xmm(w, x);
            else if (Op == OpSub)
                xSUBPS_Xmm_Xmm(w, x);
            else
                xMULPS_Xmm_Xmm(w, x);

            if (readsAcc)
            {
                if (extra)
                    svuClampReg(w, int(f.mask));
                addAccumulator(w, x, g.acc, f.mask, Op == OpMsub, pool);
            }
            if (w != r)
                svuMergeXYZW(int(f.mask), w, r);
        }
    }
    svuUpdateMacStatus(r, info);
}

// OPMULA: ACC.xyz = fs.yzx * ft.zxy; OPMSUB: fd.xyz = ACC - fs.yzx * ft.zxy. Always x, y and z.
template <bool ToAcc>
void outerProduct(VURegisters& vu, u32 info)
{
    constexpr u32 Xyz = 14;
    const SvuUpperFields f = svuUpperFields();
    const SvuUpperRegs g = svuUpperRegs(info);
    const int r = resultRegister(f, g, ToAcc, info);
    if (r < 0)
        return;
    const bool extra = extraClamps();
    {
        u32 busy = svuXmmBit(g.temp) | svuXmmBit(r) | svuXmmBit(g.acc);
        if (g.sBound)
            busy |= svuXmmBit(g.s);
        if (g.tBound)
            busy |= svuXmmBit(g.t);
        SvuUpperScratch pool(info, busy);
        const int w = g.temp;
        const int x = pool.take();
        svuLoadSource(w, g.s, g.sBound);
        xPSHUFD_Xmm_Xmm_Imm8(w, w, 0xC9);
        svuLoadSource(x, g.t, g.tBound);
        xPSHUFD_Xmm_Xmm_Imm8(x, x, 0xD2);
        if (extra)
        {
            if (f.fs)
                svuClampOperand(Xyz, pool.clampTemp(), w);
            if (f.ft)
                svuClampOperand(Xyz, pool.clampTemp(), x);
        }
        xMULPS_Xmm_Xmm(w, x);
        if (!ToAcc)
        {
            addAccumulator(w, x, g.acc, Xyz, true, pool);
        }
        if (w != r)
            svuMergeXYZW(Xyz, w, r);
    }
    // The flags cover x, y and z whatever the dest field says.
    const u32 code = vu.code;
    vu.code = (code & ~(15u << 21)) | (Xyz << 21);
    svuUpdateMacStatus(r, info);
    vu.code = code;
}
} // namespace

#define SVU_FMAC(name, op, src, acc)                                                                         \
    void svuOp##name(VURegisters& vu, u32 info)                                                              \
    {                                                                                                        \
        fmac<op, src, acc>(vu, info);                                                                        \
    }
#define SVU_FMAC_BC(name, op, acc)                                                                           \
    SVU_FMAC(name##x, op, SrcBroadcast, acc)                                                                 \
    SVU_FMAC(name##y, op, SrcBroadcast, acc)                                                                 \
    SVU_FMAC(name##z, op, SrcBroadcast, acc)                                                                 \
    SVU_FMAC(name##w, op, SrcBroadcast, acc)
#define SVU_FMAC_ALL(name, op)                                                                               \
    SVU_FMAC(name, op, SrcVector, false)                                                                     \
    SVU_FMAC(name##i, op, SrcI, false)                                                                       \
    SVU_FMAC(name##q, op, SrcQ, false)                                                                       \
    SVU_FMAC_BC(name, op, false)                                                                             \
    SVU_FMAC(name##A, op, SrcVector, true)                                                                   \
    SVU_FMAC(name##Ai, op, SrcI, true)                                                                       \
    SVU_FMAC(name##Aq, op, SrcQ, true)                                                                       \
    SVU_FMAC_BC(name##A, op, true)

SVU_FMAC_ALL(ADD, OpAdd)
SVU_FMAC_ALL(SUB, OpSub)
SVU_FMAC_ALL(MUL, OpMul)
SVU_FMAC_ALL(MADD, OpMadd)
SVU_FMAC_ALL(MSUB, OpMsub)

void svuOpOPMULA(VURegisters& vu, u32 info)
{
    outerProduct<true>(vu, info);
}

void svuOpOPMSUB(VURegisters& vu, u32 info)
{
    outerProduct<false>(vu, info);
}
