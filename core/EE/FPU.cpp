// The interpreter's EE FPU (COP1): single precision without infinities, NaNs or denormals. Every
// arithmetic operand is clamped to a finite normal value (or a signed zero), every arithmetic
// result is checked for overflow and underflow, and the outcome is reported in FCR31 instead of
// special values.
#include "FPU.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "R5900.h"
#include "R5900CpuProvider.h"
#include "R5900InstrFields.h"
#include "R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "Memory/vtlb.h"

using namespace R5900Fields;

namespace
{
constexpr u32 Sign = 0x80000000;
constexpr u32 MaxFinite = 0x7F7FFFFF;
constexpr u32 ExponentMask = 0x7F800000;

constexpr u32 FlagC = 0x800000;
constexpr u32 FlagI = 0x20000;
constexpr u32 FlagD = 0x10000;
constexpr u32 FlagO = 0x8000;
constexpr u32 FlagU = 0x4000;
constexpr u32 FlagSI = 0x40;
constexpr u32 FlagSD = 0x20;
constexpr u32 FlagSO = 0x10;
constexpr u32 FlagSU = 0x8;

u32& fcr31()
{
    return fpuRegs.fprc[31];
}

u32 fs()
{
    return rd();
}
u32 ft()
{
    return rt();
}
u32 fd()
{
    return sa();
}

u32& fpr(u32 index)
{
    return fpuRegs.fpr[index].UL;
}

float asFloat(u32 bits)
{
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

u32 bitsOf(float f)
{
    u32 bits;
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}

u32 exponentOf(u32 bits)
{
    return (bits >> 23) & 0xFF;
}

u32 clampBits(u32 bits)
{
    switch (exponentOf(bits))
    {
        case 0:
            return bits & Sign;
        case 255:
            return (bits & Sign) | MaxFinite;
        default:
            return bits;
    }
}

// The largest single with the sign of the quotient fs / ft: what a division by zero gives.
u32 signedMax(u32 a, u32 b)
{
    return ((a ^ b) & Sign) | MaxFinite;
}

// Infinities become the largest finite single and denormals a zero, each of the same sign; with
// flags, overflow and underflow are reported with their sticky bits.
u32 checkResult(u32 r, bool flags)
{
    if ((r & ~Sign) == ExponentMask)
    {
        r = (r & Sign) | MaxFinite;
        if (flags)
            fcr31() |= FlagO | FlagSO;
    }
    else if (exponentOf(r) == 0 && (r & 0x7FFFFF))
    {
        r &= Sign;
        if (flags)
            fcr31() |= FlagU | FlagSU;
    }
    return r;
}

// The emulation thread runs with the control word of the settings (typically rounding toward zero
// with denormals flushed). The arithmetic here is defined as round-to-nearest with denormals
// kept, so the handlers set that word aside while they compute.
class NearestRounding
{
    static constexpr u32 Standard = 0x1F80; // all exceptions masked, nearest, no DAZ/FTZ
    u32 m_saved;

public:
    NearestRounding() : m_saved(_mm_getcsr())
    {
        if ((m_saved & ~0x3Fu) != Standard)
            _mm_setcsr(Standard);
    }
    ~NearestRounding()
    {
        if ((m_saved & ~0x3Fu) != Standard)
            _mm_setcsr(m_saved);
    }
    NearestRounding(const NearestRounding&) = delete;
    NearestRounding& operator=(const NearestRounding&) = delete;
};

// Keeps the compiler from moving a value's computation across the control-word switch.
template <typename T>
void pin(T& v)
{
    asm volatile("" : "+x"(v));
}

enum class Op
{
    Add,
    Sub,
    Mul,
    Div,
};

// One operation on two patterns in double precision, rounded to the nearest single.
u32 compute(u32 a, u32 b, Op op)
{
    NearestRounding nearest;
    double x = asFloat(a);
    double y = asFloat(b);
    pin(x);
    pin(y);
    double r = 0;
    switch (op)
    {
        case Op::Add:
            r = x + y;
            break;
        case Op::Sub:
            r = x - y;
            break;
        case Op::Mul:
            r = x * y;
            break;
        case Op::Div:
            r = x / y;
            break;
    }
    float f = static_cast<float>(r);
    pin(f);
    return bitsOf(f);
}

// acc + a * b (or minus) with the exact product and one rounding to double, then to single.
u32 computeAccumulate(u32 acc, u32 a, u32 b, bool subtract)
{
    NearestRounding nearest;
    double z = asFloat(acc);
    double x = asFloat(a);
    double y = asFloat(b);
    pin(z);
    pin(x);
    pin(y);
    double r = subtract ? z - x * y : z + x * y;
    float f = static_cast<float>(r);
    pin(f);
    return bitsOf(f);
}

// The square root of a non-negative pattern, rounded to single.
u32 squareRoot(u32 a)
{
    NearestRounding nearest;
    double x = asFloat(a);
    pin(x);
    float f = static_cast<float>(std::sqrt(x));
    pin(f);
    return bitsOf(f);
}

u32 arithmetic(u32 a, u32 b, Op op)
{
    return checkResult(compute(clampBits(a), clampBits(b), op), true);
}

// MADD.S and MSUB.S: the product is rounded to single and clamped before it meets ACC.
u32 accumulateRounded(bool subtract)
{
    const u32 p = clampBits(compute(clampBits(fpr(fs())), clampBits(fpr(ft())), Op::Mul));
    return checkResult(compute(clampBits(fpuRegs.ACC.UL), p, subtract ? Op::Sub : Op::Add), true);
}

// MADDA.S and MSUBA.S: ACC as it stands, the product unrounded.
void accumulateExact(bool subtract)
{
    fpuRegs.ACC.UL = checkResult(
        computeAccumulate(fpuRegs.ACC.UL, clampBits(fpr(fs())), clampBits(fpr(ft())), subtract), true);
}

// IEEE order of two patterns without the host's compare, so that a denormals-are-zero control
// word cannot change it: -1 below, 0 equal (+0 equals -0), 1 above, 2 unordered.
int compare(u32 a, u32 b)
{
    auto isNan = [](u32 v) { return exponentOf(v) == 255 && (v & 0x7FFFFF); };
    if (isNan(a) || isNan(b))
        return 2;
    auto key = [](u32 v) { return (v & Sign) ? -static_cast<s64>(v & ~Sign) : static_cast<s64>(v & ~Sign); };
    const s64 ka = key(a), kb = key(b);
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

void setCondition(bool c)
{
    if (c)
        fcr31() |= FlagC;
    else
        fcr31() &= ~FlagC;
}

void clearOverflowUnderflow()
{
    fcr31() &= ~(FlagO | FlagU);
}

// I and D tell of the last divide or square root only; SI and SD keep every one since CTC1.
void clearInvalidAndDivide()
{
    fcr31() &= ~(FlagI | FlagD);
}

bool condition()
{
    return fcr31() & FlagC;
}

u32 memoryAddress()
{
    return gprRs().UL[0] + static_cast<u32>(simm());
}
} // namespace

float fpuClampOperand(u32 pattern)
{
    return asFloat(clampBits(pattern));
}

namespace R5900Interp
{
void ADD_S()
{
    fpr(fd()) = arithmetic(fpr(fs()), fpr(ft()), Op::Add);
}
void SUB_S()
{
    fpr(fd()) = arithmetic(fpr(fs()), fpr(ft()), Op::Sub);
}
void MUL_S()
{
    fpr(fd()) = arithmetic(fpr(fs()), fpr(ft()), Op::Mul);
}
void ADDA_S()
{
    fpuRegs.ACC.UL = arithmetic(fpr(fs()), fpr(ft()), Op::Add);
}
void SUBA_S()
{
    fpuRegs.ACC.UL = arithmetic(fpr(fs()), fpr(ft()), Op::Sub);
}
void MULA_S()
{
    fpuRegs.ACC.UL = arithmetic(fpr(fs()), fpr(ft()), Op::Mul);
}
void MADD_S()
{
    fpr(fd()) = accumulateRounded(false);
}
void MSUB_S()
{
    fpr(fd()) = accumulateRounded(true);
}
void MADDA_S()
{
    accumulateExact(false);
}
void MSUBA_S()
{
    accumulateExact(true);
}

void DIV_S()
{
    const u32 a = fpr(fs()), b = fpr(ft());
    clearInvalidAndDivide();
    if (exponentOf(b) == 0)
    {
        fcr31() |= exponentOf(a) ? FlagD | FlagSD : FlagI | FlagSI;
        fpr(fd()) = signedMax(a, b);
        return;
    }
    fpr(fd()) = checkResult(compute(clampBits(a), clampBits(b), Op::Div), false);
}

void SQRT_S()
{
    const u32 b = fpr(ft());
    u32 r;
    clearInvalidAndDivide();
    if ((b & 0xFF800000) == Sign) // a negative zero or denormal: a zero, not an invalid operand
        r = Sign;
    else
    {
        if (b & Sign)
            fcr31() |= FlagI | FlagSI;
        r = squareRoot(clampBits(b) & ~Sign);
    }
    fpr(fd()) = r;
}

void RSQRT_S()
{
    const u32 a = fpr(fs()), b = fpr(ft());
    clearInvalidAndDivide();
    if (exponentOf(b) == 0)
    {
        fcr31() |= FlagD | FlagSD;
        fpr(fd()) = signedMax(a, b);
        return;
    }
    if (b & Sign)
        fcr31() |= FlagI | FlagSI;
    const u32 s = squareRoot(clampBits(b) & ~Sign);
    fpr(fd()) = checkResult(compute(clampBits(a), s, Op::Div), false);
}

void MOV_S()
{
    fpr(fd()) = fpr(fs());
}
void ABS_S()
{
    fpr(fd()) = fpr(fs()) & ~Sign;
    clearOverflowUnderflow();
}
void NEG_S()
{
    fpr(fd()) = fpr(fs()) ^ Sign;
    clearOverflowUnderflow();
}

// fs wins unordered pairs. Of two equal values only a pair of zeros can differ: MAX.S gives +0
// unless both are -0, MIN.S -0 unless both are +0, in either order.
void MAX_S()
{
    const u32 a = fpr(fs()), b = fpr(ft());
    const int c = compare(b, a);
    fpr(fd()) = c == 1 ? b : c == 0 ? a & b : a;
    clearOverflowUnderflow();
}
void MIN_S()
{
    const u32 a = fpr(fs()), b = fpr(ft());
    const int c = compare(a, b);
    fpr(fd()) = c == 1 ? b : c == 0 ? a | b : a;
    clearOverflowUnderflow();
}

void C_F()
{
    fcr31() &= ~FlagC;
}
void C_EQ()
{
    setCondition(compare(fpr(fs()), fpr(ft())) == 0);
}
void C_LT()
{
    setCondition(compare(fpr(fs()), fpr(ft())) == -1);
}
void C_LE()
{
    const int c = compare(fpr(fs()), fpr(ft()));
    setCondition(c == -1 || c == 0);
}

void CVT_S()
{
    NearestRounding nearest;
    s32 i = fpuRegs.fpr[fs()].SL;
    asm volatile("" : "+r"(i));
    float f = static_cast<float>(i);
    pin(f);
    fpr(fd()) = bitsOf(f);
}

// Truncates toward zero; magnitudes from 2^31 up (infinities and NaNs too) saturate by sign.
void CVT_W()
{
    const u32 a = fpr(fs());
    if ((a & ExponentMask) > 0x4E800000)
        fpr(fd()) = (a & Sign) ? 0x80000000 : 0x7FFFFFFF;
    else
        fpuRegs.fpr[fd()].SL = static_cast<s32>(asFloat(a));
}

void MFC1()
{
    writeUD0(rt(), signExtend32(fpr(fs())));
}
void CFC1()
{
    if (fs() == 0 || fs() == 31)
        writeUD0(rt(), signExtend32(fpuRegs.fprc[fs()]));
}
void MTC1()
{
    fpr(fs()) = gprRt().UL[0];
}
void CTC1()
{
    if (fs() == 31)
        fcr31() = gprRt().UL[0];
}

void BC1F()
{
    intCoprocessorBranch(!condition(), false);
}
void BC1T()
{
    intCoprocessorBranch(condition(), false);
}
void BC1FL()
{
    intCoprocessorBranch(!condition(), true);
}
void BC1TL()
{
    intCoprocessorBranch(condition(), true);
}

// Misaligned accesses are logged and dropped: no address error, no access.
void LWC1()
{
    const u32 addr = memoryAddress();
    if (addr & 3)
    {
        Console.WriteError("FPU (LWC1 Opcode): Invalid Unaligned Memory Address");
        return;
    }
    cpuTlbMissTaken = 0;
    const u32 value = vtlbRead32(addr);
    // The refill handler returns to this load; the register must not change.
    if (!cpuTlbMissTaken)
        fpr(ft()) = value;
}

void SWC1()
{
    const u32 addr = memoryAddress();
    if (addr & 3)
    {
        Console.WriteError("FPU (SWC1 Opcode): Invalid Unaligned Memory Address");
        return;
    }
    vtlbWrite32(addr, fpr(ft()));
}
} // namespace R5900Interp
