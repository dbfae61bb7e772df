// The MMI translators of lane arithmetic, compares, logic, shifts and absolute values, and the
// helpers every MMI translator file shares.
#include "x86/R5900/EeRecMmi.h"

namespace EeRecMmi
{
MmiRegs mmiPrepare(u32 flags)
{
    const u32 info = recPrepareMmiXmm(flags);
    MmiRegs r;
    if (flags & CG_READ_S)
        r.s = infoGetReg(info, INFO_S_REG);
    if (flags & CG_READ_T)
        r.t = infoGetReg(info, INFO_T_REG);
    if (flags & CG_WRITE_D)
        r.d = infoGetReg(info, INFO_D_REG);
    if (flags & (CG_READ_LO | CG_WRITE_LO))
        r.lo = infoGetReg(info, INFO_LO_REG);
    if (flags & (CG_READ_HI | CG_WRITE_HI))
        r.hi = infoGetReg(info, INFO_HI_REG);
    return r;
}

void mmiFinish()
{
    _unmarkNeededXMMregs();
}

u32 mmiSourceFlags(u32 flags)
{
    return flags | (fieldS() ? CG_READ_S : 0) | (fieldT() ? CG_READ_T : 0);
}

int mmiTemp()
{
    return _takeTempXMMreg(-1, XmmTypeInt);
}

void mmiFree(int xmm)
{
    _spillXMMreg(xmm);
}

void mmiEmitBinary(XmmOp op, int d, int a, int b, bool commutative)
{
    if (d == b && d != a)
    {
        if (commutative)
        {
            op(d, a);
            return;
        }
        const int copy = mmiTemp();
        xMOVAPS_Xmm_Xmm(copy, b);
        xMOVAPS_Xmm_Xmm(d, a);
        op(d, copy);
        mmiFree(copy);
        return;
    }
    xMOVAPS_Xmm_Xmm(d, a);
    op(d, b);
}

void mmiRecBinary(XmmOp op, bool commutative)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    mmiEmitBinary(op, r.d, r.s, r.t, commutative);
    mmiFinish();
}

void mmiEmitEvenWordsOfLoHi(int d, int lo, int hi)
{
    const int hiWords = mmiTemp();
    xPSHUFD_Xmm_Xmm_Imm8(hiWords, hi, 0x88);
    xPSHUFD_Xmm_Xmm_Imm8(d, lo, 0x88);
    xPUNPCKLDQ_Xmm_Xmm(d, hiWords);
    mmiFree(hiWords);
}

void mmiEmitSignExtendLowWords(int d, int src)
{
    if (hostHasSse41())
    {
        xPMOVSXDQ_Xmm_Xmm(d, src);
        return;
    }
    const int signs = mmiTemp();
    xMOVAPS_Xmm_Xmm(signs, src);
    xPSRAD_Xmm_Imm8(signs, 31);
    xMOVAPS_Xmm_Xmm(d, src);
    xPUNPCKLDQ_Xmm_Xmm(d, signs);
    mmiFree(signs);
}
} // namespace EeRecMmi

using namespace EeRecMmi;

namespace
{
alignas(16) const u32 shiftCountMask[4] = {31, 0, 31, 0};

// A source that is GPR 0 was not bound (mmiSourceFlags): for an operation whose identity is 0 on
// both sides, D is the other source, or 0 when both are GPR 0. False when both sources are bound.
bool zeroSourceIdentity(const MmiRegs& r)
{
    if (r.s >= 0 && r.t >= 0)
        return false;
    if (r.s < 0 && r.t < 0)
        xPXOR_Xmm_Xmm(r.d, r.d);
    else
        xMOVAPS_Xmm_Xmm(r.d, r.s >= 0 ? r.s : r.t);
    return true;
}

// D = S op T, where op has 0 as its identity on both sides.
void recByOperand(XmmOp op)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(mmiSourceFlags(CG_WRITE_D));
    if (!zeroSourceIdentity(r))
        mmiEmitBinary(op, r.d, r.s, r.t, true);
    mmiFinish();
}

// D = S + T or S - T per word, saturated to the signed range: a lane overflows where the result's
// sign differs from S's while T's sign equals S's (sum) or differs from it (difference); it then
// saturates towards S's sign.
void recSaturatedSignedWords(bool subtract)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    const int result = mmiTemp(), over = mmiTemp(), sat = mmiTemp();
    xMOVAPS_Xmm_Xmm(result, r.s);
    if (subtract)
        xPSUBD_Xmm_Xmm(result, r.t);
    else
        xPADDD_Xmm_Xmm(result, r.t);
    xMOVAPS_Xmm_Xmm(over, r.s);
    xPXOR_Xmm_Xmm(over, r.t);
    xMOVAPS_Xmm_Xmm(sat, r.s);
    xPXOR_Xmm_Xmm(sat, result);
    if (subtract)
        xPAND_Xmm_Xmm(over, sat);
    else
        xPANDN_Xmm_Xmm(over, sat);
    // over: 0x80000000 in the overflowing lanes. There the result's sign is the opposite of S's,
    // so (result >> 31) ^ 0x80000000 is the limit on S's side.
    xPSRLD_Xmm_Imm8(over, 31);
    xPSLLD_Xmm_Imm8(over, 31);
    xMOVAPS_Xmm_Xmm(sat, result);
    xPSRAD_Xmm_Imm8(sat, 31);
    xPXOR_Xmm_Xmm(sat, over);
    xPSRAD_Xmm_Imm8(over, 31);
    xPAND_Xmm_Xmm(sat, over);
    xPANDN_Xmm_Xmm(over, result);
    xPOR_Xmm_Xmm(over, sat);
    xMOVAPS_Xmm_Xmm(r.d, over);
    mmiFree(result);
    mmiFree(over);
    mmiFree(sat);
    mmiFinish();
}

// 0x80000000 in every word: XORed in, it turns the signed word compare into an unsigned one.
void emitSignBits(int xmm)
{
    xPCMPEQD_Xmm_Xmm(xmm, xmm);
    xPSLLD_Xmm_Imm8(xmm, 31);
}

// D = S op T for the word shifts by the sa field; a count of 0 copies T.
void recShiftBySa(void (*shift)(int, s32), int countMask)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
    const int count = fieldSa() & countMask;
    xMOVAPS_Xmm_Xmm(r.d, r.t);
    if (count)
        shift(r.d, count);
    mmiFinish();
}

// Each 64-bit lane: T's even word shifted by the low 5 bits of S's even word, sign-extended.
// The packed shifts take one count for every lane, so each lane is shifted on its own.
void recVariableShift(void (*shift)(int, int))
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(mmiSourceFlags(CG_WRITE_D));
    if (r.t < 0)
    {
        xPXOR_Xmm_Xmm(r.d, r.d);
        mmiFinish();
        return;
    }
    const int words = mmiTemp();
    if (r.s < 0)
        xPSHUFD_Xmm_Xmm_Imm8(words, r.t, 0x88);
    else
    {
        const int count = mmiTemp(), low = mmiTemp();
        xMOVAPS_Xmm_Xmm(count, r.s);
        xPAND_Xmm_M128(count, reinterpret_cast<uptr>(shiftCountMask));
        xMOVAPS_Xmm_Xmm(low, r.t);
        shift(low, count);
        xPSRLDQ_Xmm_Imm8(count, 8);
        xMOVAPS_Xmm_Xmm(words, r.t);
        shift(words, count);
        xMOVSD_Xmm_Xmm(words, low);
        xPSHUFD_Xmm_Xmm_Imm8(words, words, 0x88);
        mmiFree(count);
        mmiFree(low);
    }
    mmiEmitSignExtendLowWords(r.d, words);
    mmiFree(words);
    mmiFinish();
}

// D = |T| per lane; the most negative value becomes the most positive one.
void recAbsolute(bool words)
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_T | CG_WRITE_D);
    const auto signs = words ? xPSRAD_Xmm_Imm8 : xPSRAW_Xmm_Imm8;
    const int bits = words ? 31 : 15;
    const int mask = mmiTemp();
    if (hostHasSsse3())
        (words ? xPABSD_Xmm_Xmm : xPABSW_Xmm_Xmm)(r.d, r.t);
    else
    {
        xMOVAPS_Xmm_Xmm(mask, r.t);
        signs(mask, bits);
        xMOVAPS_Xmm_Xmm(r.d, r.t);
        xPXOR_Xmm_Xmm(r.d, mask);
        (words ? xPSUBD_Xmm_Xmm : xPSUBW_Xmm_Xmm)(r.d, mask);
    }
    // Only the most negative value is still negative here.
    xMOVAPS_Xmm_Xmm(mask, r.d);
    signs(mask, bits);
    xPXOR_Xmm_Xmm(r.d, mask);
    mmiFree(mask);
    mmiFinish();
}

// Signed word maximum or minimum: PMAXSD/PMINSD, else a greater-than mask choosing the lanes.
void recMaxMinWords(bool max)
{
    if (!fieldD())
        return;
    if (hostHasSse41())
    {
        mmiRecBinary(max ? xPMAXSD_Xmm_Xmm : xPMINSD_Xmm_Xmm, true);
        return;
    }
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    if (r.s == r.t)
        xMOVAPS_Xmm_Xmm(r.d, r.s);
    else
    {
        const int greater = mmiTemp(), chosen = mmiTemp();
        xMOVAPS_Xmm_Xmm(greater, r.s);
        xPCMPGTD_Xmm_Xmm(greater, r.t);
        xMOVAPS_Xmm_Xmm(chosen, max ? r.s : r.t);
        xPAND_Xmm_Xmm(chosen, greater);
        xPANDN_Xmm_Xmm(greater, max ? r.t : r.s);
        xPOR_Xmm_Xmm(chosen, greater);
        xMOVAPS_Xmm_Xmm(r.d, chosen);
        mmiFree(greater);
        mmiFree(chosen);
    }
    mmiFinish();
}
} // namespace

// --- add and subtract ---

void recPADDB()
{
    mmiRecBinary(xPADDB_Xmm_Xmm, true);
}
void recPADDH()
{
    recByOperand(xPADDW_Xmm_Xmm);
}
void recPADDW()
{
    recByOperand(xPADDD_Xmm_Xmm);
}
void recPSUBB()
{
    mmiRecBinary(xPSUBB_Xmm_Xmm, false);
}
void recPSUBH()
{
    mmiRecBinary(xPSUBW_Xmm_Xmm, false);
}
void recPSUBW()
{
    mmiRecBinary(xPSUBD_Xmm_Xmm, false);
}
void recPADDSB()
{
    mmiRecBinary(xPADDSB_Xmm_Xmm, true);
}
void recPADDSH()
{
    mmiRecBinary(xPADDSW_Xmm_Xmm, true);
}
void recPSUBSB()
{
    mmiRecBinary(xPSUBSB_Xmm_Xmm, false);
}
void recPSUBSH()
{
    mmiRecBinary(xPSUBSW_Xmm_Xmm, false);
}
void recPADDSW()
{
    recSaturatedSignedWords(false);
}
void recPSUBSW()
{
    recSaturatedSignedWords(true);
}
void recPADDUB()
{
    recByOperand(xPADDUSB_Xmm_Xmm);
}
void recPADDUH()
{
    mmiRecBinary(xPADDUSW_Xmm_Xmm, true);
}
void recPSUBUB()
{
    mmiRecBinary(xPSUBUSB_Xmm_Xmm, false);
}
void recPSUBUH()
{
    mmiRecBinary(xPSUBUSW_Xmm_Xmm, false);
}

// D = S + T per word, 0xFFFFFFFF where the unsigned sum carries (the sum is then below S).
void recPADDUW()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(mmiSourceFlags(CG_WRITE_D));
    if (!zeroSourceIdentity(r))
    {
        const int sum = mmiTemp(), carry = mmiTemp(), bias = mmiTemp();
        xMOVAPS_Xmm_Xmm(sum, r.s);
        xPADDD_Xmm_Xmm(sum, r.t);
        emitSignBits(bias);
        xMOVAPS_Xmm_Xmm(carry, r.s);
        xPXOR_Xmm_Xmm(carry, bias);
        xPXOR_Xmm_Xmm(bias, sum);
        xPCMPGTD_Xmm_Xmm(carry, bias);
        xPOR_Xmm_Xmm(sum, carry);
        xMOVAPS_Xmm_Xmm(r.d, sum);
        mmiFree(sum);
        mmiFree(carry);
        mmiFree(bias);
    }
    mmiFinish();
}

// D = S - T per word, 0 where T is above S unsigned.
void recPSUBUW()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    const int diff = mmiTemp(), borrow = mmiTemp(), bias = mmiTemp();
    emitSignBits(bias);
    xMOVAPS_Xmm_Xmm(borrow, r.t);
    xPXOR_Xmm_Xmm(borrow, bias);
    xPXOR_Xmm_Xmm(bias, r.s);
    xPCMPGTD_Xmm_Xmm(borrow, bias);
    xMOVAPS_Xmm_Xmm(diff, r.s);
    xPSUBD_Xmm_Xmm(diff, r.t);
    xPANDN_Xmm_Xmm(borrow, diff);
    xMOVAPS_Xmm_Xmm(r.d, borrow);
    mmiFree(diff);
    mmiFree(borrow);
    mmiFree(bias);
    mmiFinish();
}

// Halfwords 0-3 = S - T, halfwords 4-7 = S + T.
void recPADSBH()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(CG_READ_S | CG_READ_T | CG_WRITE_D);
    const int diff = mmiTemp(), sum = mmiTemp();
    xMOVAPS_Xmm_Xmm(diff, r.s);
    xPSUBW_Xmm_Xmm(diff, r.t);
    xMOVAPS_Xmm_Xmm(sum, r.s);
    xPADDW_Xmm_Xmm(sum, r.t);
    xMOVSD_Xmm_Xmm(sum, diff);
    xMOVAPS_Xmm_Xmm(r.d, sum);
    mmiFree(diff);
    mmiFree(sum);
    mmiFinish();
}

// --- compares, maximum, minimum, absolute value ---

void recPCGTB()
{
    mmiRecBinary(xPCMPGTB_Xmm_Xmm, false);
}
void recPCGTH()
{
    mmiRecBinary(xPCMPGTW_Xmm_Xmm, false);
}
void recPCGTW()
{
    mmiRecBinary(xPCMPGTD_Xmm_Xmm, false);
}
void recPCEQB()
{
    mmiRecBinary(xPCMPEQB_Xmm_Xmm, true);
}
void recPCEQH()
{
    mmiRecBinary(xPCMPEQW_Xmm_Xmm, true);
}
void recPCEQW()
{
    mmiRecBinary(xPCMPEQD_Xmm_Xmm, true);
}
void recPMAXH()
{
    mmiRecBinary(xPMAXSW_Xmm_Xmm, true);
}
void recPMINH()
{
    mmiRecBinary(xPMINSW_Xmm_Xmm, true);
}
void recPMAXW()
{
    recMaxMinWords(true);
}
void recPMINW()
{
    recMaxMinWords(false);
}
void recPABSW()
{
    recAbsolute(true);
}
void recPABSH()
{
    recAbsolute(false);
}

// --- logic ---

void recPAND()
{
    mmiRecBinary(xAndTyped_Xmm_Xmm, true);
}
void recPXOR()
{
    mmiRecBinary(xXorTyped_Xmm_Xmm, true);
}
void recPOR()
{
    recByOperand(xOrTyped_Xmm_Xmm);
}

// NOT (S OR T): the OR, or the one bound source, XORed with all ones.
void recPNOR()
{
    if (!fieldD())
        return;
    const MmiRegs r = mmiPrepare(mmiSourceFlags(CG_WRITE_D));
    const int ones = mmiTemp();
    xPCMPEQD_Xmm_Xmm(ones, ones);
    if (!zeroSourceIdentity(r))
        mmiEmitBinary(xPOR_Xmm_Xmm, r.d, r.s, r.t, true);
    xPXOR_Xmm_Xmm(r.d, ones);
    mmiFree(ones);
    mmiFinish();
}

// --- shifts ---

void recPSLLH()
{
    recShiftBySa(xPSLLW_Xmm_Imm8, 15);
}
void recPSRLH()
{
    recShiftBySa(xPSRLW_Xmm_Imm8, 15);
}
void recPSRAH()
{
    recShiftBySa(xPSRAW_Xmm_Imm8, 15);
}
void recPSLLW()
{
    recShiftBySa(xPSLLD_Xmm_Imm8, 31);
}
void recPSRLW()
{
    recShiftBySa(xPSRLD_Xmm_Imm8, 31);
}
void recPSRAW()
{
    recShiftBySa(xPSRAD_Xmm_Imm8, 31);
}
void recPSLLVW()
{
    recVariableShift(xPSLLD_Xmm_Xmm);
}
void recPSRLVW()
{
    recVariableShift(xPSRLD_Xmm_Xmm);
}
void recPSRAVW()
{
    recVariableShift(xPSRAD_Xmm_Xmm);
}
