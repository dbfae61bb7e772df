// The MMI multiply and divide translators on HI and LO as 128-bit accumulators.
#include "x86/R5900/EeRecMmi.h"

using namespace EeRecMmi;

namespace
{
enum class Accumulate
{
    None,
    Add,
    Subtract,
};

// The multiplies also write LO and HI, so they run with D 0 and then skip only D.
u32 multiplyFlags(Accumulate acc)
{
    u32 flags = CG_READ_S | CG_READ_T | CG_WRITE_LO | CG_WRITE_HI;
    if (acc != Accumulate::None)
        flags |= CG_READ_LO | CG_READ_HI;
    if (fieldD())
        flags |= CG_WRITE_D;
    return flags;
}

// The eight signed halfword products p0-p7 of S and T as words: a = (p0..p3), b = (p4..p7).
void emitHalfwordProducts(const MmiRegs& r, int a, int b, int scratch)
{
    xMOVAPS_Xmm_Xmm(a, r.s);
    xPMULLW_Xmm_Xmm(a, r.t);
    xMOVAPS_Xmm_Xmm(scratch, r.s);
    xPMULHW_Xmm_Xmm(scratch, r.t);
    xMOVAPS_Xmm_Xmm(b, a);
    xPUNPCKLWD_Xmm_Xmm(a, scratch);
    xPUNPCKHWD_Xmm_Xmm(b, scratch);
}

// LO = (p0, p1, p4, p5) and HI = (p2, p3, p6, p7), set, added or subtracted; D = (LO.w0, HI.w0,
// LO.w2, HI.w2) afterwards, which is (p0, p2, p4, p6) for the plain multiply.
void recHalfwordMultiply(Accumulate acc)
{
    const MmiRegs r = mmiPrepare(multiplyFlags(acc));
    const int low = mmiTemp(), high = mmiTemp(), scratch = mmiTemp();
    emitHalfwordProducts(r, low, high, scratch);
    xMOVAPS_Xmm_Xmm(scratch, low);
    xPUNPCKLQDQ_Xmm_Xmm(scratch, high);
    xPUNPCKHQDQ_Xmm_Xmm(low, high);
    switch (acc)
    {
        case Accumulate::None:
            xMOVAPS_Xmm_Xmm(r.lo, scratch);
            xMOVAPS_Xmm_Xmm(r.hi, low);
            break;
        case Accumulate::Add:
            xPADDD_Xmm_Xmm(r.lo, scratch);
            xPADDD_Xmm_Xmm(r.hi, low);
            break;
        case Accumulate::Subtract:
            xPSUBD_Xmm_Xmm(r.lo, scratch);
            xPSUBD_Xmm_Xmm(r.hi, low);
            break;
    }
    mmiFree(low);
    mmiFree(high);
    mmiFree(scratch);
    if (r.d >= 0)
        mmiEmitEvenWordsOfLoHi(r.d, r.lo, r.hi);
    mmiFinish();
}

// Per word k: r = the sum (or upper minus lower) of its two halfword products, x = the upper
// product (or its NOT); LO = (r0, x0, r2, x2), HI = (r1, x1, r3, x3), D = (r0, r1, r2, r3).
void recHorizontalMultiply(bool subtract)
{
    const MmiRegs r = mmiPrepare(multiplyFlags(Accumulate::None));
    const int odd = mmiTemp(), sums = mmiTemp(), even = mmiTemp();
    emitHalfwordProducts(r, odd, sums, even);
    xMOVAPS_Xmm_Xmm(even, odd);
    xSHUFPS_Xmm_Xmm_Imm8(even, sums, 0x88);
    xSHUFPS_Xmm_Xmm_Imm8(odd, sums, 0xDD);
    xMOVAPS_Xmm_Xmm(sums, odd);
    if (subtract)
    {
        xPSUBD_Xmm_Xmm(sums, even);
        xPCMPEQD_Xmm_Xmm(even, even);
        xPXOR_Xmm_Xmm(odd, even);
    }
    else
        xPADDD_Xmm_Xmm(sums, even);
    if (r.d >= 0)
        xMOVAPS_Xmm_Xmm(r.d, sums);
    // even := (r0, x0, r1, x1), sums := (r2, x2, r3, x3)
    xMOVAPS_Xmm_Xmm(even, sums);
    xPUNPCKLDQ_Xmm_Xmm(even, odd);
    xPUNPCKHDQ_Xmm_Xmm(sums, odd);
    xMOVAPS_Xmm_Xmm(r.lo, even);
    xPUNPCKLQDQ_Xmm_Xmm(r.lo, sums);
    xMOVAPS_Xmm_Xmm(r.hi, even);
    xPUNPCKHQDQ_Xmm_Xmm(r.hi, sums);
    mmiFree(odd);
    mmiFree(sums);
    mmiFree(even);
    mmiFinish();
}

// Words 0 and 2 of S and T: the 64-bit products (set, added to or subtracted from HI:LO of those
// words) go to D; LO and HI get their low and high words sign-extended. The signed product needs
// PMULDQ; without SSE4.1 the interpreter runs the instruction.
void recWordMultiply(bool isSigned, Accumulate acc, void (*interpreter)())
{
    if (isSigned && !hostHasSse41())
    {
        recEmitInterpCallInline(interpreter);
        return;
    }
    const MmiRegs r = mmiPrepare(multiplyFlags(acc));
    const int product = mmiTemp();
    xMOVAPS_Xmm_Xmm(product, r.s);
    (isSigned ? xPMULDQ_Xmm_Xmm : xPMULUDQ_Xmm_Xmm)(product, r.t);
    if (acc != Accumulate::None)
    {
        const int sum = mmiTemp();
        mmiEmitEvenWordsOfLoHi(sum, r.lo, r.hi);
        (acc == Accumulate::Add ? xPADDQ_Xmm_Xmm : xPSUBQ_Xmm_Xmm)(sum, product);
        xMOVAPS_Xmm_Xmm(product, sum);
        mmiFree(sum);
    }
    if (r.d >= 0)
        xMOVAPS_Xmm_Xmm(r.d, product);
    const int words = mmiTemp();
    xPSHUFD_Xmm_Xmm_Imm8(words, product, 0x88);
    mmiEmitSignExtendLowWords(r.lo, words);
    xPSHUFD_Xmm_Xmm_Imm8(words, product, 0xDD);
    mmiEmitSignExtendLowWords(r.hi, words);
    mmiFree(words);
    mmiFree(product);
    mmiFinish();
}
} // namespace

void recPMULTH()
{
    recHalfwordMultiply(Accumulate::None);
}
void recPMADDH()
{
    recHalfwordMultiply(Accumulate::Add);
}
void recPMSUBH()
{
    recHalfwordMultiply(Accumulate::Subtract);
}
void recPHMADH()
{
    recHorizontalMultiply(false);
}
void recPHMSBH()
{
    recHorizontalMultiply(true);
}

void recPMULTW()
{
    recWordMultiply(true, Accumulate::None, R5900Interp::PMULTW);
}
void recPMADDW()
{
    recWordMultiply(true, Accumulate::Add, R5900Interp::PMADDW);
}
void recPMSUBW()
{
    recWordMultiply(true, Accumulate::Subtract, R5900Interp::PMSUBW);
}
void recPMULTUW()
{
    recWordMultiply(false, Accumulate::None, R5900Interp::PMULTUW);
}
void recPMADDUW()
{
    recWordMultiply(false, Accumulate::Add, R5900Interp::PMADDUW);
}

// The divides keep their fixed results for zero and overflow in the interpreter's routines.
void recPDIVW()
{
    recEmitInterpCallInline(R5900Interp::PDIVW);
}
void recPDIVUW()
{
    recEmitInterpCallInline(R5900Interp::PDIVUW);
}
void recPDIVBW()
{
    recEmitInterpCallInline(R5900Interp::PDIVBW);
}
