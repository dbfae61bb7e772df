/*
 * Evaluates VU arithmetic on raw 32-bit patterns and derives the flags that go with it. Operands
 * pass through the clamp first, an evaluation then computes in double under a rounding guard and
 * narrows once to single, and the MAC update turns that float into the pattern to store. The
 * status summary reads the working MAC flag, so it belongs after the last field's update or clear.
 */
#include "VU/VuFloat.h"

#include <xmmintrin.h>

#include <cstring>

namespace
{
constexpr u32 SignBit = 0x80000000;
constexpr u32 LargestMagnitude = 0x7F7FFFFF;
// Round to nearest, all exceptions masked, no flush-to-zero or denormals-are-zero.
constexpr u32 DefaultCsr = 0x1F80;
// Leaves out the low six bits, MXCSR's sticky exception flags: a raised flag alone forces no
// register write.
constexpr u32 CsrControlBits = 0xFFC0;

u32 exponentOf(u32 pattern)
{
    return (pattern >> 23) & 0xFF;
}

u32 bitsOf(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

double valueOf(u32 pattern)
{
    float f;
    std::memcpy(&f, &pattern, 4);
    return f;
}

// The volatile double keeps the compiler from folding the double into a single-precision
// operation; the volatile float keeps the rounding ahead of the guard's restore, which the compiler
// would otherwise be free to move the conversion past.
float toSingle(double d)
{
    volatile double held = d;
    volatile float single = static_cast<float>(held);
    return single;
}
} // namespace

VuDefaultRounding::VuDefaultRounding() : m_saved(_mm_getcsr())
{
    if ((m_saved & CsrControlBits) != DefaultCsr)
        _mm_setcsr(DefaultCsr);
}

VuDefaultRounding::~VuDefaultRounding()
{
    // Repeats the constructor's test, so MXCSR is written back only if it was changed.
    if ((m_saved & CsrControlBits) != DefaultCsr)
        _mm_setcsr(m_saved);
}

// Denormals become a zero of their sign; infinities and NaNs become the largest finite value of
// their sign.
u32 vuClampFloat(u32 pattern)
{
    switch (exponentOf(pattern))
    {
        case 0:
            return pattern & SignBit;
        case 0xFF:
            return (pattern & SignBit) | LargestMagnitude;
        default:
            return pattern;
    }
}

u32 vuMacUpdate(VURegisters& unit, int field, float result)
{
    const u32 r = bitsOf(result);
    const u32 shift = field;
    // Drops this field's four old bits and keeps the other fields': for y the mask 0x8888 shifts
    // to 0x4444.
    u32 mac = unit.macFlag & ~((VuMacZeroX | VuMacSignX | VuMacUnderflowX | VuMacOverflowX) >> shift);
    if (r & SignBit)
        mac |= VuMacSignX >> shift;
    u32 stored = r;
    // Tested before the exponent, because a true zero also has exponent 0 and must not raise
    // underflow.
    if ((r & ~SignBit) == 0)
        mac |= VuMacZeroX >> shift;
    else if (exponentOf(r) == 0)
    {
        mac |= (VuMacZeroX | VuMacUnderflowX) >> shift;
        stored = r & SignBit;
    }
    else if (exponentOf(r) == 0xFF)
    {
        mac |= VuMacOverflowX >> shift;
        stored = (r & SignBit) | LargestMagnitude;
    }
    unit.macFlag = mac;
    return stored;
}

void vuMacClear(VURegisters& unit, int field)
{
    unit.macFlag &= ~((VuMacZeroX | VuMacSignX | VuMacUnderflowX | VuMacOverflowX) >> field);
}

void vuStatusUpdate(VURegisters& unit)
{
    const u32 mac = unit.macFlag;
    // Bits 4 to 11 survive and the low four are rebuilt: a MAC flag of 0x0088 gives summary 3 and
    // ORs in 0xC3.
    const u32 before = unit.statusFlag;
    u32 summary = 0;
    if (mac & 0x000F)
        summary |= 1;
    if (mac & 0x00F0)
        summary |= 2;
    if (mac & 0x0F00)
        summary |= 4;
    if (mac & 0xF000)
        summary |= 8;
    // ZS..OS gather every update's Z..O until the flag is written.
    unit.statusFlag = (before & 0xFF0) | summary | (summary << 6);
}

u32 vuFloatMax(u32 a, u32 b)
{
    const bool aNegative = a & SignBit;
    if (aNegative != bool(b & SignBit))
        return aNegative ? b : a;
    // Between two negatives the larger magnitude is the smaller number, so the choice flips.
    const bool aLarger = (a & ~SignBit) > (b & ~SignBit);
    return aNegative ? (aLarger ? b : a) : (aLarger ? a : b);
}

u32 vuFloatMin(u32 a, u32 b)
{
    const bool aNegative = a & SignBit;
    if (aNegative != bool(b & SignBit))
        return aNegative ? a : b;
    const bool aLarger = (a & ~SignBit) > (b & ~SignBit);
    return aNegative ? (aLarger ? a : b) : (aLarger ? b : a);
}

float vuEvalAdd(u32 a, u32 b)
{
    VuDefaultRounding rounding;
    return toSingle(valueOf(a) + valueOf(b));
}

float vuEvalSub(u32 a, u32 b)
{
    VuDefaultRounding rounding;
    return toSingle(valueOf(a) - valueOf(b));
}

float vuEvalMul(u32 a, u32 b)
{
    VuDefaultRounding rounding;
    return toSingle(valueOf(a) * valueOf(b));
}

float vuEvalMadd(u32 acc, u32 a, u32 b)
{
    VuDefaultRounding rounding;
    // Two 24-bit significands need at most 48 bits, within double's 53, so the product loses
    // nothing.
    volatile double product = valueOf(a) * valueOf(b);
    return toSingle(valueOf(acc) + product);
}

float vuEvalMsub(u32 acc, u32 a, u32 b)
{
    VuDefaultRounding rounding;
    volatile double product = valueOf(a) * valueOf(b);
    return toSingle(valueOf(acc) - product);
}

// For example, 3 with 4 fraction bits gives 3 / 16 = 0.1875.
u32 vuEvalIntToFloat(s32 value, int fractionBits)
{
    VuDefaultRounding rounding;
    // Both steps are exact in double; only the conversion to single rounds.
    return bitsOf(toSingle(static_cast<double>(value) / static_cast<double>(1 << fractionBits)));
}
