/*
 * Checks the VU's single-field float arithmetic on raw 32-bit patterns, so signed zeros, denormals
 * and infinities can be told apart exactly. Arithmetic cases go through runField, which clamps the
 * operands, evaluates one operation and classifies the result into the MAC flag of a
 * caller-supplied unit. The status tests then feed MAC values to vuStatusUpdate, whose outcome
 * also depends on the status word left by the previous call. Units are locals of the tests, so no
 * flags pass from one test to another.
 */
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include "VU/VuFloat.h"

namespace
{
constexpr u32 Largest = 0x7F7FFFFF;

enum class Op
{
    Add,
    Sub,
    Mul,
    Madd,
};

// One field through the whole discipline: clamp, evaluate, classify.
u32 runField(VURegisters& unit, Op op, u32 a, u32 b, u32 acc = 0)
{
    // Clamping comes first because the evaluators take bit patterns: an infinity must already be
    // the largest finite value, or +inf + -inf would give a NaN instead of zero.
    a = vuClampFloat(a);
    b = vuClampFloat(b);
    acc = vuClampFloat(acc);
    float r = 0;
    switch (op)
    {
        case Op::Add:
            r = vuEvalAdd(a, b);
            break;
        case Op::Sub:
            r = vuEvalSub(a, b);
            break;
        case Op::Mul:
            r = vuEvalMul(a, b);
            break;
        case Op::Madd:
            r = vuEvalMadd(acc, a, b);
            break;
    }
    // Field 0 is x, whose flags are the top bit of each MAC nibble. The returned word is what
    // would be stored, so an underflowed r comes back as a signed zero.
    return vuMacUpdate(unit, 0, r);
}

// Denormals become a zero of the same sign, and patterns with exponent 255, NaNs included, become
// the largest finite value of the same sign.
TEST(VuFloatTest, OperandClamp)
{
    const struct
    {
        u32 in, out;
    } cases[] = {
        {0x00400000, 0x00000000}, {0x80000001, 0x80000000}, {0x00000000, 0x00000000},
        {0x80000000, 0x80000000}, {0x7F800000, Largest},    {0x7FC00001, Largest},
        {0xFF800000, 0xFF7FFFFF}, {0xFFFFFFFF, 0xFF7FFFFF}, {Largest, Largest},
        {0x00800000, 0x00800000}, {0x3F800000, 0x3F800000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vuClampFloat(c.in), c.out) << std::hex << c.in;
}

TEST(VuFloatTest, FieldResultsAndTheirMacBits)
{
    // MAC bits of field x: Z 0x8, S 0x80, U 0x800, O 0x8000.
    const struct
    {
        const char* name;
        Op op;
        // Only Madd reads acc; the other rows leave it 0.
        u32 a, b, acc;
        u32 stored, mac;
    } cases[] = {
        {"largest + largest overflows", Op::Add, Largest, Largest, 0, Largest, 0x8000},
        {"negated, overflow keeps the sign", Op::Add, 0xFF7FFFFF, 0xFF7FFFFF, 0, 0xFF7FFFFF, 0x8080},
        {"+inf + -inf cancel after the clamp", Op::Add, 0x7F800000, 0xFF800000, 0, 0, 0x0008},
        {"(-0) + (-0) is -0", Op::Add, 0x80000000, 0x80000000, 0, 0x80000000, 0x0088},
        {"x - x is +0", Op::Sub, 0xBF800000, 0xBF800000, 0, 0, 0x0008},
        {"denormal result underflows", Op::Sub, 0x00C00000, 0x00800000, 0, 0, 0x0808},
        {"negative denormal keeps its sign", Op::Sub, 0x00800000, 0x00C00000, 0, 0x80000000, 0x0888},
        {"2^-100 squared rounds to zero", Op::Mul, 0x0D800000, 0x0D800000, 0, 0, 0x0008},
        {"2^-63 * 2^-64 is the denormal 2^-127", Op::Mul, 0x20000000, 0x1F800000, 0, 0, 0x0808},
        {"-1 * +0 is -0", Op::Mul, 0xBF800000, 0x00000000, 0, 0x80000000, 0x0088},
        {"denormal operand is a zero", Op::Mul, 0x00400000, 0x3F800000, 0, 0, 0x0008},
        {"largest * 2 overflows", Op::Mul, Largest, 0x40000000, 0, Largest, 0x8000},
        {"ordinary product", Op::Mul, 0x40000000, 0x40400000, 0, 0x40C00000, 0},
        // (1 + 2^-12)^2 - 1 = 2^-11 + 2^-24, exact in double; rounding the product first gives 2^-11.
        {"multiply-add keeps the exact product", Op::Madd, 0x3F800800, 0x3F800800, 0xBF800000, 0x3A000400, 0},
    };
    for (const auto& c : cases)
    {
        VURegisters unit = {};
        // Starting from all ones proves both directions: x bits that don't apply must be cleared,
        // and the other fields' bits must survive.
        unit.macFlag = 0xFFFF;
        EXPECT_EQ(runField(unit, c.op, c.a, c.b, c.acc), c.stored) << c.name;
        EXPECT_EQ(unit.macFlag & 0x8888, c.mac) << c.name;
        EXPECT_EQ(unit.macFlag & 0x7777, 0x7777u) << c.name << ": other fields untouched";
    }
}

TEST(VuFloatTest, HostControlWordDoesNotChangeResults)
{
    const u32 saved = _mm_getcsr();
    // Flush-to-zero, denormals-are-zero and round toward zero.
    _mm_setcsr(0x1F80 | 0x8000 | 0x0040 | 0x6000);
    VURegisters unit = {};
    const u32 madd = runField(unit, Op::Madd, 0x3F800800, 0x3F800800, 0xBF800000);
    const u32 underflow = runField(unit, Op::Sub, 0x00C00000, 0x00800000);
    // Copied now because the next runField on the same unit rewrites the x bits.
    const u32 macAfterUnderflow = unit.macFlag;
    // The addend is 0.75 of the last place of 1.0, so rounding to nearest gives 0x3F800001 while
    // the truncation set above would give 0x3F800000.
    const u32 rounded = runField(unit, Op::Add, 0x3F800000, 0x33C00000); // 1 + 1.5 * 2^-24 rounds up
    const u32 csr = _mm_getcsr();
    _mm_setcsr(saved);
    EXPECT_EQ(madd, 0x3A000400u);
    EXPECT_EQ(underflow, 0u);
    EXPECT_EQ(macAfterUnderflow & 0x0808, 0x0808u) << "underflow is seen with DAZ/FTZ set";
    EXPECT_EQ(rounded, 0x3F800001u);
    // The mask leaves out the low six bits, the exception flags, which arithmetic may set.
    EXPECT_EQ(csr & 0xFFC0, 0x1F80u | 0x8000 | 0x0040 | 0x6000) << "the caller's control word is kept";
}

TEST(VuFloatTest, FieldsOutsideTheMaskAreClearedAndStickyStatusBitsGatherEveryUpdate)
{
    VURegisters unit = {};
    unit.macFlag = 0xFFFF;
    for (int f = 1; f < 4; ++f)
        vuMacClear(unit, f);
    // Clearing y, z and w removes bits 2, 1 and 0 of each nibble, leaving x's.
    EXPECT_EQ(unit.macFlag, 0x8888u);

    unit.statusFlag = 0xC30; // I, D, IS, DS kept
    unit.macFlag = 0x0008;   // zero
    vuStatusUpdate(unit);
    EXPECT_EQ(unit.statusFlag, 0xC30u | 0x040 | 0x1) << "ZS with Z at once";
    unit.macFlag = 0x0080; // non-zero, negative
    vuStatusUpdate(unit);
    EXPECT_EQ(unit.statusFlag, 0xC30u | 0x0C0 | 0x2) << "ZS kept, SS joins";
    unit.macFlag = 0x0000;
    vuStatusUpdate(unit);
    EXPECT_EQ(unit.statusFlag, 0xC30u | 0x0C0) << "the sticky bits outlast the flags";
    // Overflow in all four fields sets O (0x8) and its sticky copy six bits higher (0x200). The
    // next update replaces O with U but keeps 0x200, giving 0x300 with U's own 0x100.
    unit.macFlag = 0xF000;
    unit.statusFlag = 0xFFFFF000;
    vuStatusUpdate(unit);
    EXPECT_EQ(unit.statusFlag, 0x8u | 0x200) << "bits above 11 are dropped";
    unit.macFlag = 0x0F00;
    vuStatusUpdate(unit);
    EXPECT_EQ(unit.statusFlag, 0x4u | 0x300);
}

// Operands are ordered as bit patterns, not as host floats: +0 is above -0, and 0x7FC00000 is
// above infinity and returned unclamped.
TEST(VuFloatTest, MaxAndMinCompareSignAndMagnitude)
{
    const struct
    {
        u32 a, b, max, min;
    } cases[] = {
        {0x00000000, 0x80000000, 0x00000000, 0x80000000}, {0x80000000, 0x00000000, 0x00000000, 0x80000000},
        {0x3F800000, 0x40000000, 0x40000000, 0x3F800000}, {0xBF800000, 0xC0000000, 0xBF800000, 0xC0000000},
        {0xBF800000, 0x3F800000, 0x3F800000, 0xBF800000}, {0x7FC00000, 0x3F800000, 0x7FC00000, 0x3F800000},
        {0x7FC00000, 0x7F800000, 0x7FC00000, 0x7F800000}, {0x40000000, 0x40000000, 0x40000000, 0x40000000},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(vuFloatMax(c.a, c.b), c.max) << std::hex << c.a << " " << c.b;
        // Swapped operands must agree; a host float comparison could depend on their order for
        // signed zeros and NaNs.
        EXPECT_EQ(vuFloatMax(c.b, c.a), c.max) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(vuFloatMin(c.a, c.b), c.min) << std::hex << c.a << " " << c.b;
        EXPECT_EQ(vuFloatMin(c.b, c.a), c.min) << std::hex << c.a << " " << c.b;
    }
}
} // namespace
