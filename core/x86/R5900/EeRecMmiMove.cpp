// The MMI translators that move data: extend, pack, interleave and copy, the lane shuffles, the
// colour forms, the 128-bit HI/LO moves, the SA moves, QFSRV and PLZCW.
#include <cstddef>

#include "Utilities/Console.h"
#include "x86/R5900/EeRecMmi.h"

using namespace EeRecMmi;

namespace
{
template <u32 value>
struct alignas(16) WordConstant
{
    u32 words[4] = {value, value, value, value};
};
const WordConstant<0x0000FFFF> lowHalfwordMask;
const WordConstant<0x000000F8> colourMask0;
const WordConstant<0x0000F800> colourMask1;
const WordConstant<0x00F80000> colourMask2;
const WordConstant<0x80000000> colourMask3;
const WordConstant<0x0000001F> packMask0;
const WordConstant<0x000003E0> packMask1;
const WordConstant<0x00007C00> packMask2;
const WordConstant<0x00008000> packMask3;

template <u32 value>
uptr addressOf(const WordConstant<value>& c)
{
    return reinterpret_cast<uptr>(c.words);
}

// QFSRV's two sources side by side when they are not neighbours in cpuRegs.
alignas(16) u8 funnelScratch[32];

uptr gprWordAddress(int gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}

// The interleave of the low or high halves of T and S (T's lanes in the even places). With S 0
// each lane of T is unpacked with itself and shifted right by the lane size, zero-extending it.
void recExtend(XmmOp unpack, void (*shiftRight)(int, s32), int laneBits)
{
    if (!fieldD())
        return;
    if (fieldS() == 0)
    {
        const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
        xMOVAPS_Xmm_Xmm(r.d, r.t);
        unpack(r.d, r.d);
        shiftRight(r.d, laneBits);
    }
    else
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
        mmiEmitBinary(unpack, r.d, r.t, r.s, false);
    }
    mmiFinish();
}

// The even halfwords or bytes of T, then those of S (0 for S 0): each lane's low part is
// sign-extended over the lane, so the signed-saturating pack keeps it unchanged.
void recPackEven(void (*shiftLeft)(int, s32), void (*shiftRightArith)(int, s32), XmmOp pack, int bits)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(fieldS() ? CG_READ_S | CG_READ_T | CG_WRITE_D : CG_READ_T | CG_WRITE_D);
    const int low = mmiTemp(), high = mmiTemp();
    xMOVAPS_Xmm_Xmm(low, r.t);
    shiftLeft(low, bits);
    shiftRightArith(low, bits);
    if (r.s < 0)
        xPXOR_Xmm_Xmm(high, high);
    else
    {
        xMOVAPS_Xmm_Xmm(high, r.s);
        shiftLeft(high, bits);
        shiftRightArith(high, bits);
    }
    pack(low, high);
    xMOVAPS_Xmm_Xmm(r.d, low);
    mmiFree(low);
    mmiFree(high);
    mmiFinish();
}

// One field of a colour conversion: T shifted, then masked.
struct ColourField
{
    void (*shift)(int, s32);
    int count;
    uptr mask;
};

void recColour(const ColourField (&fields)[4])
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
    const int result = mmiTemp(), part = mmiTemp();
    for (int i = 0; i < 4; ++i)
    {
        const int into = i ? part : result;
        xMOVAPS_Xmm_Xmm(into, r.t);
        fields[i].shift(into, fields[i].count);
        xPAND_Xmm_M128(into, fields[i].mask);
        if (i)
            xPOR_Xmm_Xmm(result, part);
    }
    xMOVAPS_Xmm_Xmm(r.d, result);
    mmiFree(result);
    mmiFree(part);
    mmiFinish();
}

// D = T with its halfwords shuffled within each 64-bit half.
void recShuffleHalfwords(int order)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
    xPSHUFLW_Xmm_Xmm_Imm8(r.d, r.t, order);
    xPSHUFHW_Xmm_Xmm_Imm8(r.d, r.d, order);
    mmiFinish();
}

void recShuffleWords(int order)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
    xPSHUFD_Xmm_Xmm_Imm8(r.d, r.t, order);
    mmiFinish();
}

// D = HI or D = LO.
void recMoveFromHiLo(u32 readFlag)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(readFlag | CG_WRITE_D);
    xMOVAPS_Xmm_Xmm(r.d, readFlag == CG_READ_HI ? r.hi : r.lo);
    mmiFinish();
}

void recMoveToHiLo(u32 writeFlag)
{
    const MmiRegs r = mmiPrepare(CG_READ_S | writeFlag);
    xMOVAPS_Xmm_Xmm(writeFlag == CG_WRITE_HI ? r.hi : r.lo, r.s);
    mmiFinish();
}

// The count of the bits below bit 31 that equal it, of eax, into ecx.
void emitLeadingSignBits()
{
    xMOV_R32_Imm32(1, 31);
    xTEST_R32_R32(0, 0);
    u8* const positive = xJNS_Rel8(0);
    xNOT_R32(0);
    xPatchRel8(positive);
    xBSR_R32_R32(0, 0);
    u8* const zero = xJE_Rel8(0);
    xSUB_R32_R32(1, 0);
    xDEC_R32(1);
    xPatchRel8(zero);
}

u32 leadingSignBits(u32 w)
{
    const u32 differs = w ^ static_cast<u32>(static_cast<s32>(w) >> 31);
    return differs ? static_cast<u32>(__builtin_clz(differs)) - 1 : 31;
}

// The SA register from a value and a mask.
void recMoveToSa(u32 flip, u32 mask, int scale)
{
    const int s = fieldS();
    const uptr sa = reinterpret_cast<uptr>(&cpuRegs.SA);
    if (recIsConst(s))
    {
        xMOV_M32_Imm32(sa, static_cast<s32>(((recConstValues[s].UL[0] ^ flip) & mask) * scale));
        return;
    }
    recLoadGprToX86(s, 0);
    if (flip)
        xXOR_R32_Imm(0, static_cast<s32>(flip));
    xAND_R32_Imm(0, static_cast<s32>(mask));
    if (scale == 2)
        xADD_R32_R32(0, 0);
    xMOV_M32_R32(sa, 0);
}
} // namespace

// --- extend, pack, interleave and copy ---

void recPEXTLB()
{
    recExtend(xPUNPCKLBW_Xmm_Xmm, xPSRLW_Xmm_Imm8, 8);
}
void recPEXTLH()
{
    recExtend(xPUNPCKLWD_Xmm_Xmm, xPSRLD_Xmm_Imm8, 16);
}
void recPEXTLW()
{
    recExtend(xPUNPCKLDQ_Xmm_Xmm, xPSRLQ_Xmm_Imm8, 32);
}
void recPEXTUB()
{
    recExtend(xPUNPCKHBW_Xmm_Xmm, xPSRLW_Xmm_Imm8, 8);
}
void recPEXTUH()
{
    recExtend(xPUNPCKHWD_Xmm_Xmm, xPSRLD_Xmm_Imm8, 16);
}
void recPEXTUW()
{
    recExtend(xPUNPCKHDQ_Xmm_Xmm, xPSRLQ_Xmm_Imm8, 32);
}

void recPPACB()
{
    recPackEven(
        xPSLLW_Xmm_Imm8, xPSRAW_Xmm_Imm8,
        [](int to, int from) { xPACK.SSWB.EmitRegReg(xRegsXmm[to], xRegsXmm[from]); }, 8);
}
void recPPACH()
{
    recPackEven(xPSLLD_Xmm_Imm8, xPSRAD_Xmm_Imm8, xPACKSSDW_Xmm_Xmm, 16);
}

// Words 0 and 2 of T, then of S (0 for S 0).
void recPPACW()
{
    if (!fieldD())
        return;
    if (fieldS() == 0)
    {
        const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
        xPSHUFD_Xmm_Xmm_Imm8(r.d, r.t, 0x88);
        xMOVQ_Xmm_Xmm(r.d, r.d);
    }
    else
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
        const int result = mmiTemp();
        xMOVAPS_Xmm_Xmm(result, r.t);
        xSHUFPS_Xmm_Xmm_Imm8(result, r.s, 0x88);
        xMOVAPS_Xmm_Xmm(r.d, result);
        mmiFree(result);
    }
    mmiFinish();
}

// T's low four halfwords interleaved with S's high four.
void recPINTH()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    const int sHigh = mmiTemp();
    xMOVAPS_Xmm_Xmm(sHigh, r.s);
    xPUNPCKHQDQ_Xmm_Xmm(sHigh, sHigh);
    mmiEmitBinary(xPUNPCKLWD_Xmm_Xmm, r.d, r.t, sHigh, false);
    mmiFree(sHigh);
    mmiFinish();
}

// The even halfwords of T and S interleaved: per word, T's low halfword | S's low halfword << 16.
void recPINTEH()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(mmiSourceFlags(CG_WRITE_D));
    if (r.s < 0 && r.t < 0)
        xPXOR_Xmm_Xmm(r.d, r.d);
    else if (r.s < 0)
    {
        xMOVAPS_Xmm_Xmm(r.d, r.t);
        xPAND_Xmm_M128(r.d, addressOf(lowHalfwordMask));
    }
    else if (r.t < 0)
    {
        xMOVAPS_Xmm_Xmm(r.d, r.s);
        xPSLLD_Xmm_Imm8(r.d, 16);
    }
    else
    {
        const int high = mmiTemp(), low = mmiTemp();
        xMOVAPS_Xmm_Xmm(high, r.s);
        xPSLLD_Xmm_Imm8(high, 16);
        xMOVAPS_Xmm_Xmm(low, r.t);
        xPAND_Xmm_M128(low, addressOf(lowHalfwordMask));
        xPOR_Xmm_Xmm(high, low);
        xMOVAPS_Xmm_Xmm(r.d, high);
        mmiFree(high);
        mmiFree(low);
    }
    mmiFinish();
}

// D.low = T.low, D.high = S.low.
void recPCPYLD()
{
    if (!fieldD())
        return;
    if (fieldS() == 0)
    {
        const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
        xMOVQ_Xmm_Xmm(r.d, r.t);
    }
    else
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
        mmiEmitBinary(xPUNPCKLQDQ_Xmm_Xmm, r.d, r.t, r.s, false);
    }
    mmiFinish();
}

// D.low = S.high, D.high = T.high.
void recPCPYUD()
{
    if (!fieldD())
        return;
    if (fieldT() == 0)
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_WRITE_D);
        xMOVAPS_Xmm_Xmm(r.d, r.s);
        xPSRLDQ_Xmm_Imm8(r.d, 8);
    }
    else
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
        mmiEmitBinary(xPUNPCKHQDQ_Xmm_Xmm, r.d, r.s, r.t, false);
    }
    mmiFinish();
}

// --- shuffles ---

void recPCPYH()
{
    recShuffleHalfwords(0x00);
}
void recPEXEH()
{
    recShuffleHalfwords(0xC6);
}
void recPREVH()
{
    recShuffleHalfwords(0x1B);
}
void recPEXCH()
{
    recShuffleHalfwords(0xD8);
}
void recPEXEW()
{
    recShuffleWords(0xC6);
}
void recPROT3W()
{
    recShuffleWords(0xC9);
}
void recPEXCW()
{
    recShuffleWords(0xD8);
}

// --- 1-5-5-5 colours ---

void recPEXT5()
{
    static const ColourField fields[4] = {{xPSLLD_Xmm_Imm8, 3, addressOf(colourMask0)},
                                          {xPSLLD_Xmm_Imm8, 6, addressOf(colourMask1)},
                                          {xPSLLD_Xmm_Imm8, 9, addressOf(colourMask2)},
                                          {xPSLLD_Xmm_Imm8, 16, addressOf(colourMask3)}};
    recColour(fields);
}
void recPPAC5()
{
    static const ColourField fields[4] = {{xPSRLD_Xmm_Imm8, 3, addressOf(packMask0)},
                                          {xPSRLD_Xmm_Imm8, 6, addressOf(packMask1)},
                                          {xPSRLD_Xmm_Imm8, 9, addressOf(packMask2)},
                                          {xPSRLD_Xmm_Imm8, 16, addressOf(packMask3)}};
    recColour(fields);
}

// --- HI and LO ---

void recPMFHI()
{
    recMoveFromHiLo(CG_READ_HI);
}
void recPMFLO()
{
    recMoveFromHiLo(CG_READ_LO);
}
void recPMTHI()
{
    recMoveToHiLo(CG_WRITE_HI);
}
void recPMTLO()
{
    recMoveToHiLo(CG_WRITE_LO);
}

void recPMFHL()
{
    if (!fieldD())
        return;
    const int form = fieldSa();
    if (form == 2)
    {
        // The saturating 64-bit form has no short SSE2 sequence.
        recEmitInterpCallInline(R5900Interp::PMFHL);
        return;
    }
    if (form > 4)
    {
        Console.WriteError("PMFHL??  *tavro head esplode!*");
        return;
    }
    const MmiRegs r = mmiPrepare(CG_READ_LO | CG_READ_HI | CG_WRITE_D);
    switch (form)
    {
        case 0: // LW: (LO.w0, HI.w0, LO.w2, HI.w2)
            mmiEmitEvenWordsOfLoHi(r.d, r.lo, r.hi);
            break;
        case 1: // UW: (LO.w1, HI.w1, LO.w3, HI.w3)
        {
            const int hiWords = mmiTemp();
            xPSHUFD_Xmm_Xmm_Imm8(hiWords, r.hi, 0xDD);
            xPSHUFD_Xmm_Xmm_Imm8(r.d, r.lo, 0xDD);
            xPUNPCKLDQ_Xmm_Xmm(r.d, hiWords);
            mmiFree(hiWords);
            break;
        }
        case 3: // LH: the even halfwords of each word pair, then the LW order
        {
            const int lo = mmiTemp(), hi = mmiTemp();
            xPSHUFLW_Xmm_Xmm_Imm8(lo, r.lo, 0x88);
            xPSHUFHW_Xmm_Xmm_Imm8(lo, lo, 0x88);
            xPSHUFLW_Xmm_Xmm_Imm8(hi, r.hi, 0x88);
            xPSHUFHW_Xmm_Xmm_Imm8(hi, hi, 0x88);
            mmiEmitEvenWordsOfLoHi(r.d, lo, hi);
            mmiFree(lo);
            mmiFree(hi);
            break;
        }
        default: // SH: the words saturated to halfwords, LO's and HI's pairs alternating
        {
            const int packed = mmiTemp();
            xMOVAPS_Xmm_Xmm(packed, r.lo);
            xPACKSSDW_Xmm_Xmm(packed, r.hi);
            xPSHUFD_Xmm_Xmm_Imm8(r.d, packed, 0xD8);
            mmiFree(packed);
            break;
        }
    }
    mmiFinish();
}

// LO.w0 = S.w0, LO.w2 = S.w2, HI.w0 = S.w1, HI.w2 = S.w3; words 1 and 3 of LO and HI are kept.
void recPMTHL()
{
    if (fieldSa() != 0)
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_LO | CG_READ_HI | CG_WRITE_LO | CG_WRITE_HI);
    const int work = mmiTemp();
    // (S.w1, S.w3, HI.w1, HI.w3), then (S.w1, HI.w1, S.w3, HI.w3)
    xMOVAPS_Xmm_Xmm(work, r.s);
    xSHUFPS_Xmm_Xmm_Imm8(work, r.hi, 0xDD);
    xSHUFPS_Xmm_Xmm_Imm8(work, work, 0xD8);
    xMOVAPS_Xmm_Xmm(r.hi, work);
    if (hostHasSse41())
        xBLENDPS_Xmm_Xmm_Imm8(r.lo, r.s, 5);
    else
    {
        // (S.w0, S.w2, LO.w1, LO.w3), then (S.w0, LO.w1, S.w2, LO.w3)
        xMOVAPS_Xmm_Xmm(work, r.s);
        xSHUFPS_Xmm_Xmm_Imm8(work, r.lo, 0xD8);
        xSHUFPS_Xmm_Xmm_Imm8(work, work, 0xD8);
        xMOVAPS_Xmm_Xmm(r.lo, work);
    }
    mmiFree(work);
    mmiFinish();
}

// --- funnel shift and SA ---

// D = the 16 bytes at byte SA of the 32 bytes T (low) : S (high).
void recQFSRV()
{
    const int s = fieldS(), t = fieldT();
    if (!fieldD())
        return;
    const uptr sa = reinterpret_cast<uptr>(&cpuRegs.SA);
    if (s == t + 1)
    {
        // Neighbours in cpuRegs: read straight from the register file.
        recFlushGpr(t);
        recFlushGpr(s);
        const MmiRegs r = mmiPrepare(CG_WRITE_D);
        xMOV_R32_M32(0, sa);
        xAND_R32_Imm(0, 15);
        xMOVUPS_Xmm_BaseDisp(r.d, 0, static_cast<s32>(reinterpret_cast<uptr>(&cpuRegs.GPR[t])));
    }
    else
    {
        const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
        const uptr scratch = reinterpret_cast<uptr>(funnelScratch);
        xMOV_R32_M32(0, sa);
        xAND_R32_Imm(0, 15);
        xMOVAPS_M128_Xmm(scratch, r.t);
        xMOVAPS_M128_Xmm(scratch + 16, r.s);
        xMOVUPS_Xmm_BaseDisp(r.d, 0, static_cast<s32>(scratch));
    }
    mmiFinish();
}

// D's low doubleword = SA; the upper one is kept.
void recMFSA()
{
    const int d = fieldD();
    if (!d)
        return;
    const uptr sa = reinterpret_cast<uptr>(&cpuRegs.SA);
    if (const int xmm = _findXMMreg(d, XMMK_EE_GPR, RM_READ | RM_WRITE); xmm >= 0)
    {
        const int value = mmiTemp();
        xMOVD_Xmm_M32(value, sa);
        xMOVSD_Xmm_Xmm(xmm, value);
        mmiFree(value);
    }
    else if (const int mmx = _findMMXreg(d, RM_WRITE); mmx >= 0)
    {
        xMOVD_Mm_M32(mmx, sa);
        mmxUsedInBlock = 1;
    }
    else
    {
        xMOV_R32_M32(0, sa);
        xMOV_M32_R32(gprWordAddress(d, 0), 0);
        xMOV_M32_Imm32(gprWordAddress(d, 1), 0);
    }
    recConstMask &= ~(1u << d);
    _unmarkNeededXMMregs();
    _unmarkNeededMMXregs();
}

void recMTSA()
{
    recMoveToSa(0, 15, 1);
}
void recMTSAB()
{
    recMoveToSa(static_cast<u32>(R5900Fields::zimm()), 15, 1);
}
void recMTSAH()
{
    recMoveToSa(static_cast<u32>(R5900Fields::zimm()), 7, 2);
}

// --- leading sign bits ---

// D's words 0 and 1: the number of bits below bit 31 equal to it, of S's words 0 and 1; D's upper
// doubleword is kept.
void recPLZCW()
{
    const int s = fieldS(), d = fieldD();
    if (!d)
        return;
    const u32 bit = 1u << d;
    if (recIsConst(s))
    {
        const u32 w0 = leadingSignBits(recConstValues[s].UL[0]);
        const u32 w1 = leadingSignBits(recConstValues[s].UL[1]);
        // The constant covers the low doubleword: a dirty XMM copy keeps the upper one at home.
        _releaseMMXreg(d, 2);
        _releaseGPRxmm(d, 2);
        recConstValues[d].UL[0] = w0;
        recConstValues[d].UL[1] = w1;
        recConstMask |= bit;
        recConstFlushed &= ~bit;
        return;
    }
    recFlushGpr(s);
    _releaseMMXreg(d, 2);
    _releaseGPRxmm(d, 2);
    recConstMask &= ~bit;
    for (int word = 0; word < 2; ++word)
    {
        xMOV_R32_M32(0, gprWordAddress(s, word));
        emitLeadingSignBits();
        xMOV_M32_R32(gprWordAddress(d, word), 1);
    }
}
