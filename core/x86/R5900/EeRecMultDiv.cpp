// The multiply, divide, HI/LO move and conditional-move translators. Pipeline 0 works on the low
// doublewords of HI and LO, pipeline 1 (MULT1, DIV1, MFHI1...) on their upper doublewords. HI and
// LO may be cached in MMX or XMM registers (allocator codes 32 and 33) but are never constants.
#include "x86/R5900/EeRecInteger.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

using namespace EeRecInt;

namespace
{
constexpr int Hi = MMX_HI, Lo = MMX_LO;

// Word 0-3 of HI or LO in cpuRegs.
uptr hiLoWord(int code, int word)
{
    GprRegister& r = code == Hi ? cpuRegs.HI : cpuRegs.LO;
    return reinterpret_cast<uptr>(&r.UL[word]);
}

// Word 0-3 of a GPR, or of HI or LO by their allocator codes.
uptr regWord(int code, int word)
{
    return code < 32 ? gprWord(code, word) : hiLoWord(code, word);
}

void clearConst(int gpr)
{
    recConstMask &= ~(1u << gpr);
}

void freeXmmSlot(int xmm)
{
    xmmRegSlots[xmm].inUse = 0;
}

int findXmm(int code, int mode)
{
    return _findXMMreg(code, XMMK_EE_GPR, mode);
}

// Two words from src to dst through eax and edx.
void copyDoubleword(uptr dst, uptr src)
{
    xMOV_R32_M32(0, src);
    xMOV_R32_M32(2, src + 4);
    xMOV_M32_R32(dst, 0);
    xMOV_M32_R32(dst + 4, 2);
}

// rd (without an XMM copy) := the doubleword at src: into its MMX copy, else into memory.
void loadDoublewordToGpr(int d, uptr src)
{
    if (const int dm = _findMMXreg(d, RM_WRITE); dm >= 0)
    {
        xMOVQ_Mm_M64(dm, src);
        mmxUsedInBlock = 1;
    }
    else
        copyDoubleword(gprLo(d), src);
}

// The low 64 bits of a register to memory at address, from wherever its value lives.
void storeLow64(int code, uptr address)
{
    if (code < 32 && recIsConst(code))
    {
        xMOV_M32_Imm32(address, static_cast<s32>(constLo(code)));
        xMOV_M32_Imm32(address + 4, static_cast<s32>(constHi(code)));
    }
    else if (const int x = findXmm(code, RM_READ); x >= 0)
        xMOVQ_M64_Xmm(address, x);
    else if (const int m = _findMMXreg(code, RM_READ); m >= 0)
    {
        xMOVQ_M64_Mm(address, m);
        mmxUsedInBlock = 1;
    }
    else
        copyDoubleword(address, regWord(code, 0));
}

// MFHI, MFLO --------------------------------------------------------------------------------------

void moveFromHiLo(int src)
{
    const int d = rd();
    if (d == 0)
        return;
    clearConst(d);
    const uptr dest = gprLo(d);
    const int sx = findXmm(src, RM_READ);
    const int dx = findXmm(d, RM_READ | RM_WRITE);
    if (sx >= 0)
    {
        if (dx >= 0)
        {
            freeXmmSlot(dx);
            xMOVQ_M64_Xmm(dest, sx);
            xMOVHPS_M64_Xmm(gprWord(d, 2), dx);
        }
        else if (const int dm = _findMMXreg(d, RM_WRITE); dm >= 0)
        {
            xMOVDQ2Q_Mm_Xmm(dm, sx);
            mmxUsedInBlock = 1;
        }
        else
            xMOVQ_M64_Xmm(dest, sx);
        return;
    }
    if (const int sm = _findMMXreg(src, RM_READ); sm >= 0)
    {
        mmxUsedInBlock = 1;
        if (dx >= 0)
        {
            xMOVHPS_M64_Xmm(gprWord(d, 2), dx);
            freeXmmSlot(dx);
            xMOVQ_M64_Mm(dest, sm);
        }
        else if (const int dm = _findMMXreg(d, RM_WRITE); dm >= 0)
            xMOVQ_Mm_Mm(dm, sm);
        else
            xMOVQ_M64_Mm(dest, sm);
        return;
    }
    if (dx >= 0)
        xMOVLPS_Xmm_M64(dx, hiLoWord(src, 0));
    else
        loadDoublewordToGpr(d, hiLoWord(src, 0));
}

// MTHI, MTLO --------------------------------------------------------------------------------------

void moveToHiLo(int dst)
{
    const int s = rs();
    if (const int dx = findXmm(dst, RM_READ | RM_WRITE); dx >= 0)
    {
        if (const int sx = findXmm(s, RM_READ); sx >= 0)
        {
            // rs's register becomes dst's: rs's low 64 bits under dst's old upper half.
            _spillXMMreg(sx);
            xPUNPCKHQDQ_Xmm_Xmm(dx, dx);
            xPUNPCKLQDQ_Xmm_Xmm(sx, dx);
            xmmRegSlots[sx] = xmmRegSlots[dx];
            xmmRegSlots[sx].mode |= RM_READ | RM_WRITE;
            xmmRegTypes[sx] = XmmTypeInt;
            freeXmmSlot(dx);
        }
        else if (const int sm = _findMMXreg(s, RM_READ); sm >= 0)
        {
            xMOVHPS_M64_Xmm(hiLoWord(dst, 2), dx);
            freeXmmSlot(dx);
            xMOVQ_M64_Mm(hiLoWord(dst, 0), sm);
            mmxUsedInBlock = 1;
        }
        else
        {
            _storeConstGpr(s);
            xMOVLPS_Xmm_M64(dx, gprLo(s));
        }
        return;
    }
    if (const int dm = _findMMXreg(dst, RM_WRITE); dm >= 0)
    {
        mmxUsedInBlock = 1;
        if (const int sx = findXmm(s, RM_READ); sx >= 0)
            xMOVDQ2Q_Mm_Xmm(dm, sx);
        else if (const int sm = _findMMXreg(s, RM_READ); sm >= 0)
            xMOVQ_Mm_Mm(dm, sm);
        else
        {
            _storeConstGpr(s);
            xMOVQ_Mm_M64(dm, gprLo(s));
        }
        return;
    }
    storeLow64(s, hiLoWord(dst, 0));
}

// MFHI1, MFLO1 ------------------------------------------------------------------------------------

void moveFromHiLo1(int src)
{
    const int d = rd();
    if (d == 0)
        return;
    clearConst(d);
    if (const int sx = findXmm(src, RM_READ); sx >= 0)
    {
        if (const int dx = findXmm(d, RM_READ | RM_WRITE); dx >= 0)
            xMOVHLPS_Xmm_Xmm(dx, sx);
        else
        {
            _releaseMMXreg(d, 2);
            xMOVHPS_M64_Xmm(gprLo(d), sx);
        }
        return;
    }
    if (const int dx = findXmm(d, RM_READ | RM_WRITE); dx >= 0)
    {
        xPUNPCKHQDQ_Xmm_M128(dx, hiLoWord(src, 0));
        xPSHUFD_Xmm_Xmm_Imm8(dx, dx, 0x4E);
    }
    else
        loadDoublewordToGpr(d, hiLoWord(src, 2));
}

// MTHI1, MTLO1 ------------------------------------------------------------------------------------

void moveToHiLo1(int dst)
{
    const int s = rs();
    if (const int dx = findXmm(dst, RM_READ | RM_WRITE); dx >= 0)
    {
        if (const int sx = findXmm(s, RM_READ); sx >= 0)
            xPUNPCKLQDQ_Xmm_Xmm(dx, sx);
        else
        {
            _storeConstGpr(s);
            _releaseMMXreg(s, 0);
            xPUNPCKLQDQ_Xmm_M128(dx, gprLo(s));
        }
        return;
    }
    storeLow64(s, hiLoWord(dst, 2));
}

// MOVZ, MOVN --------------------------------------------------------------------------------------

void movConst()
{
    setConstValue(rd(), constValue(rs()));
}

// The move is skipped when rt's test fails: JNE over it for MOVZ, JE for MOVN.
template <bool OnZero>
u8* emitTestRt()
{
    const int t = rt();
    xMOV_R32_M32(0, gprLo(t));
    xOR_R32_M32(0, gprHi(t));
    return xEmitJccRel8(OnZero ? xCC_NE : xCC_E, 0);
}

void copyRsToRd()
{
    copyDoubleword(gprLo(rd()), gprLo(rs()));
}

template <bool OnZero>
void movS(u32)
{
    const int s = rs(), d = rd();
    u8* const skip = emitTestRt<OnZero>();
    xMOV_M32_Imm32(gprLo(d), static_cast<s32>(constLo(s)));
    xMOV_M32_Imm32(gprHi(d), static_cast<s32>(constHi(s)));
    xPatchRel8(skip);
}

void movT(u32)
{
    copyRsToRd();
}

template <bool OnZero>
void movRun(u32)
{
    u8* const skip = emitTestRt<OnZero>();
    copyRsToRd();
    xPatchRel8(skip);
}

template <bool OnZero>
void recConditionalMove()
{
    const int s = rs(), t = rt(), d = rd();
    if (s == d)
        return;
    if (recIsConst(t))
    {
        if ((constValue(t) == 0) != OnZero)
            return;
    }
    else if (recIsConst(d))
        _storeConstGpr(d); // the move may not happen: rd's old value must be in memory
    recCodegenRdRsRt(movConst, movS<OnZero>, movT, movRun<OnZero>, 0x70);
}

// Writing results to HI and LO --------------------------------------------------------------------

// Before a run-time result replaces one doubleword of HI or LO: the other doubleword of a dirty
// XMM copy goes home and the copy goes; an MMX copy holds only the low doubleword, so it goes
// when that is replaced and is written back otherwise.
void releaseForHalfWrite(int code, bool pipe1)
{
    _releaseMMXreg(code, pipe1 ? 0 : 2);
    const int x = findXmm(code, 0);
    if (x < 0)
        return;
    if (xmmRegSlots[x].mode & RM_WRITE)
    {
        if (pipe1)
            xMOVQ_M64_Xmm(hiLoWord(code, 0), x);
        else
            xMOVHPS_M64_Xmm(hiLoWord(code, 2), x);
    }
    freeXmmSlot(x);
}

// Places eax (low) and edx (high) of a run-time result: LO and rd get the low word, HI the high
// word, each sign-extended.
void recWriteMultResult(bool writeRd, bool pipe1)
{
    const int w = pipe1 ? 2 : 0;
    xMOV_R32_R32(1, 2);
    releaseForHalfWrite(Lo, pipe1);
    xCDQ();
    xMOV_M32_R32(hiLoWord(Lo, w), 0);
    xMOV_M32_R32(hiLoWord(Lo, w + 1), 2);
    const int d = rd();
    if (writeRd && d != 0)
    {
        clearConst(d);
        _releaseGPRxmm(d, 0);
        _releaseMMXreg(d, 2);
        xMOV_M32_R32(gprLo(d), 0);
        xMOV_M32_R32(gprHi(d), 2);
    }
    releaseForHalfWrite(Hi, pipe1);
    xMOV_M32_R32(hiLoWord(Hi, w), 1);
    xSAR_R32_Imm8(1, 31);
    xMOV_M32_R32(hiLoWord(Hi, w + 1), 1);
}

void writeConstDoubleword(int code, u32 value, bool pipe1)
{
    const u64 v = signExtend32(value);
    const u32 lo = static_cast<u32>(v), hi = static_cast<u32>(v >> 32);
    if (!pipe1)
        if (const int m = _findMMXreg(code, RM_WRITE); m >= 0)
        {
            xMOVQ_Mm_M64(m, reinterpret_cast<uptr>(recConstPoolGet(lo, hi)));
            mmxUsedInBlock = 1;
            return;
        }
    if (const int x = findXmm(code, RM_READ | RM_WRITE); x >= 0)
    {
        const uptr pool = reinterpret_cast<uptr>(recConstPoolGet(lo, hi));
        if (pipe1)
            xMOVHPS_Xmm_M64(x, pool);
        else
            xMOVLPS_Xmm_M64(x, pool);
        return;
    }
    const int w = pipe1 ? 2 : 0;
    xMOV_M32_Imm32(hiLoWord(code, w), static_cast<s32>(lo));
    xMOV_M32_Imm32(hiLoWord(code, w + 1), static_cast<s32>(hi));
}

// A compile-time result: LO and HI get l and h sign-extended, rd (already made constant by the
// driver) the value of LO.
void recWriteConstHiLo(u32 l, u32 h, bool writeRd, bool pipe1)
{
    writeConstDoubleword(Lo, l, pipe1);
    writeConstDoubleword(Hi, h, pipe1);
    if (writeRd && rd() != 0)
        setConstValue(rd(), signExtend32(l));
}

// MULT, MULTU, MULT1, MULTU1 ----------------------------------------------------------------------

u64 product(bool isSigned, u32 a, u32 b)
{
    if (isSigned)
        return static_cast<u64>(static_cast<s64>(static_cast<s32>(a)) * static_cast<s32>(b));
    return static_cast<u64>(a) * b;
}

void emitMultiply(bool isSigned, uptr operand)
{
    if (isSigned)
        xIMUL_M32(operand);
    else
        xMUL_M32(operand);
}

template <bool Signed, bool Pipe1>
void multConst()
{
    const u64 p = product(Signed, constLo(rs()), constLo(rt()));
    recWriteConstHiLo(static_cast<u32>(p), static_cast<u32>(p >> 32), true, Pipe1);
}

// One operand constant (an immediate in eax), the other read from memory.
template <bool Signed, bool Pipe1>
void multOneConst(int constant, int other)
{
    xMOV_R32_Imm32(0, constLo(constant));
    emitMultiply(Signed, gprLo(other));
    recWriteMultResult(true, Pipe1);
}

template <bool Signed, bool Pipe1>
void multS(u32)
{
    multOneConst<Signed, Pipe1>(rs(), rt());
}
template <bool Signed, bool Pipe1>
void multT(u32)
{
    multOneConst<Signed, Pipe1>(rt(), rs());
}
template <bool Signed, bool Pipe1>
void multRun(u32)
{
    xMOV_R32_M32(0, gprLo(rs()));
    emitMultiply(Signed, gprLo(rt()));
    recWriteMultResult(true, Pipe1);
}

template <bool Signed, bool Pipe1>
void recMultiply()
{
    const u32 flags = CG_READ_S | CG_READ_T | (rd() ? CG_WRITE_D : 0);
    recCodegenRdRsRt(multConst<Signed, Pipe1>, multS<Signed, Pipe1>, multT<Signed, Pipe1>,
                     multRun<Signed, Pipe1>, flags);
}

// DIV, DIVU, DIV1, DIVU1 --------------------------------------------------------------------------

template <bool Signed, bool Pipe1>
void divConst()
{
    const u32 n = constLo(rs()), d = constLo(rt());
    u32 q, r;
    if (d == 0)
    {
        q = Signed ? (static_cast<s32>(n) < 0 ? 1 : 0xFFFFFFFF) : 0xFFFFFFFF;
        r = n;
    }
    else if (Signed && n == 0x80000000 && d == 0xFFFFFFFF)
    {
        q = 0x80000000;
        r = 0;
    }
    else if (Signed)
    {
        q = static_cast<u32>(static_cast<s32>(n) / static_cast<s32>(d));
        r = static_cast<u32>(static_cast<s32>(n) % static_cast<s32>(d));
    }
    else
    {
        q = n / d;
        r = n % d;
    }
    recWriteConstHiLo(q, r, false, Pipe1);
}

// ecx = divisor, eax = dividend; the division by zero and the signed overflow are answered before
// the host divides.
template <bool Signed, bool Pipe1>
void divBody()
{
    const int s = rs(), t = rt();
    if (recIsConst(t))
        xMOV_R32_Imm32(1, constLo(t));
    else
        xMOV_R32_M32(1, gprLo(t));
    if (recIsConst(s))
        xMOV_R32_Imm32(0, constLo(s));
    else
        xMOV_R32_M32(0, gprLo(s));

    u8* overflowDone = nullptr;
    if (Signed)
    {
        xCMP_R32_Imm(0, static_cast<s32>(0x80000000));
        u8* const notMin = xJNE_Rel8(0);
        xCMP_R32_Imm(1, -1);
        u8* const notMinusOne = xJNE_Rel8(0);
        xXOR_R32_R32(2, 2);
        overflowDone = xJMP_Rel8(0);
        xPatchRel8(notMin);
        xPatchRel8(notMinusOne);
    }
    xCMP_R32_Imm(1, 0);
    u8* const divide = xJNE_Rel8(0);
    xMOV_R32_R32(2, 0);
    if (Signed)
    {
        // 1 for a negative dividend, -1 otherwise.
        xSAR_R32_Imm8(0, 31);
        xSHL_R32_Imm8(0, 1);
        xNOT_R32(0);
    }
    else
        xMOV_R32_Imm32(0, 0xFFFFFFFF);
    u8* const zeroDone = xJMP_Rel8(0);
    xPatchRel8(divide);
    if (Signed)
    {
        xCDQ();
        xIDIV_R32(1);
    }
    else
    {
        xXOR_R32_R32(2, 2);
        xDIV_R32(1);
    }
    xPatchRel8(zeroDone);
    if (overflowDone)
        xPatchRel8(overflowDone);
    recWriteMultResult(false, Pipe1);
}

template <bool Signed, bool Pipe1>
void divRun(u32)
{
    divBody<Signed, Pipe1>();
}

template <bool Signed, bool Pipe1>
void recDivide()
{
    const u32 flags = CG_READ_S | CG_READ_T | (Pipe1 ? 0 : CG_WRITE_LO | CG_WRITE_HI);
    recCodegenRdRsRt(divConst<Signed, Pipe1>, divRun<Signed, Pipe1>, divRun<Signed, Pipe1>,
                     divRun<Signed, Pipe1>, flags);
}

// MADD, MADDU, MADD1, MADDU1 ----------------------------------------------------------------------

void spillCopies(int code)
{
    _releaseGPRxmm(code, 0);
    _releaseMMXreg(code, 0);
}

// eax:ecx = the accumulator (LO, HI words of the pipeline) plus rs * rt; then LO, HI and rd.
template <bool Signed, bool Pipe1>
void recMultiplyAdd()
{
    const int s = rs(), t = rt(), d = rd();
    const int w = Pipe1 ? 2 : 0;
    spillCopies(Lo);
    spillCopies(Hi);
    if (recIsConst(s) && recIsConst(t))
    {
        const u64 p = product(Signed, constLo(s), constLo(t));
        xMOV_R32_M32(0, hiLoWord(Lo, w));
        xMOV_R32_M32(1, hiLoWord(Hi, w));
        xADD_R32_Imm(0, static_cast<s32>(p));
        xADC_R32_Imm(1, static_cast<s32>(p >> 32));
    }
    else
    {
        for (int r : {s, t})
        {
            _releaseGPRxmm(r, 1);
            _releaseMMXreg(r, 1);
        }
        if (recIsConst(s))
        {
            xMOV_R32_Imm32(0, constLo(s));
            emitMultiply(Signed, gprLo(t));
        }
        else if (recIsConst(t))
        {
            xMOV_R32_Imm32(0, constLo(t));
            emitMultiply(Signed, gprLo(s));
        }
        else
        {
            xMOV_R32_M32(0, gprLo(s));
            emitMultiply(Signed, gprLo(t));
        }
        xMOV_R32_R32(1, 2);
        xADD_R32_M32(0, hiLoWord(Lo, w));
        xADC_R32_M32(1, hiLoWord(Hi, w));
    }
    xCDQ();
    if (d != 0)
    {
        clearConst(d);
        _releaseGPRxmm(d, 0);
        _releaseMMXreg(d, 2);
        xMOV_M32_R32(gprLo(d), 0);
        xMOV_M32_R32(gprHi(d), 2);
    }
    xMOV_M32_R32(hiLoWord(Lo, w), 0);
    xMOV_M32_R32(hiLoWord(Lo, w + 1), 2);
    xMOV_M32_R32(hiLoWord(Hi, w), 1);
    xMOV_R32_R32(0, 1);
    xCDQ();
    xMOV_M32_R32(hiLoWord(Hi, w + 1), 2);
}
} // namespace

void recMFHI()
{
    moveFromHiLo(Hi);
}
void recMFLO()
{
    moveFromHiLo(Lo);
}
void recMTHI()
{
    moveToHiLo(Hi);
}
void recMTLO()
{
    moveToHiLo(Lo);
}
void recMFHI1()
{
    moveFromHiLo1(Hi);
}
void recMFLO1()
{
    moveFromHiLo1(Lo);
}
void recMTHI1()
{
    moveToHiLo1(Hi);
}
void recMTLO1()
{
    moveToHiLo1(Lo);
}

void recMOVZ()
{
    recConditionalMove<true>();
}
void recMOVN()
{
    recConditionalMove<false>();
}

void recMULT()
{
    recMultiply<true, false>();
}
void recMULTU()
{
    recMultiply<false, false>();
}
void recMULT1()
{
    recMultiply<true, true>();
}
void recMULTU1()
{
    recMultiply<false, true>();
}

void recDIV()
{
    recDivide<true, false>();
}
void recDIVU()
{
    recDivide<false, false>();
}
void recDIV1()
{
    recDivide<true, true>();
}
void recDIVU1()
{
    recDivide<false, true>();
}

void recMADD()
{
    recMultiplyAdd<true, false>();
}
void recMADDU()
{
    recMultiplyAdd<false, false>();
}
void recMADD1()
{
    recMultiplyAdd<true, true>();
}
void recMADDU1()
{
    recMultiplyAdd<false, true>();
}
