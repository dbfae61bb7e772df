// The recompiled FPU on the edge values of its rules, in the modes the settings offer: each row
// is a snippet, the mode, the operands and what fd (or ACC, or C) and FCR31 must hold after it.
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "EeRecFpuFixture.h"

namespace
{
constexpr u32 I = 0x20040, D = 0x10020, O = 0x8010, U = 0x4008, C = 0x800000;
constexpr u32 FlagI = 0x20000, FlagD = 0x10000, FlagO = 0x8000, FlagU = 0x4000;
constexpr u32 One = 0x3F800000, MinusOne = 0xBF800000, Two = 0x40000000, Half = 0x3F000000;
constexpr u32 Fmax = 0x7F7FFFFF, MinusFmax = 0xFF7FFFFF, Inf = 0x7F800000, MinusInf = 0xFF800000;

// Selects which destination checkRows compares with result; FCR31 and the accumulator flag are
// compared whichever is chosen.
enum class Out
{
    Fd,
    Acc,
    None, // a compare: only FCR31
};

// One run of a snippet: the inputs, then the state expected after it. The pointers are not owned,
// so the text they refer to has to outlive the checkRows call.
struct Row
{
    const char* what;
    const char* label;
    RecFpuMode mode;
    // fs goes to $f1 and ft to $f2. The one-operand snippets differ in which they read: the SQRT.S
    // rows place the operand in ft, while the ABS.S, NEG.S and conversion rows place it in fs.
    u32 fs, ft, acc, fcr31In;
    Out out;
    u32 result, fcr31;
    // Left out in most rows, which thereby also demand that an accumulator flag of 0 stays 0.
    u32 accFlagIn = 0, accFlag = 0;
};

// With rounding to nearest an overflowing sum becomes infinite, which rounding toward zero never
// produces. This mode and the next one therefore show a result with and without the clamp.
constexpr RecFpuMode NearestNoClamp{"nearest, no clamp", 0, MxcsrNearest};
constexpr RecFpuMode NearestOverflow{"nearest, overflow", 1, MxcsrNearest};
constexpr RecFpuMode CompareHack{"FpuCompare", 1, MxcsrDefault, true};
constexpr RecFpuMode MulHack{"FpuMul", 1, MxcsrDefault, false, true};
constexpr RecFpuMode FullMulHack{"full, FpuMul", 3, MxcsrDefault, false, true};

class EeRecFpuEdgeTest : public EeRecFpuTest
{
protected:
    // Expects fcr31 to match in full, so a row also fails on a flag that should not have been
    // touched. The sources are compared as well, since a clamp applied in place would alter $f1 or
    // $f2.
    void checkRows(const std::vector<Row>& rows)
    {
        for (const Row& r : rows)
        {
            SCOPED_TRACE(testing::Message() << r.what << " (" << r.label << ", " << r.mode.name << ")");
            // Comes before each run because applyMode also resets the recompiler, so code compiled
            // under the previous row's mode is not used again.
            applyMode(r.mode);
            runRec(r.label, r.fs, r.ft, r.acc, r.fcr31In, r.accFlagIn);
            if (r.out == Out::Fd)
            {
                EXPECT_EQ(fpuRegs.fpr[3].UL, r.result) << std::hex << fpuRegs.fpr[3].UL;
            }
            else if (r.out == Out::Acc)
            {
                EXPECT_EQ(fpuRegs.ACC.UL, r.result) << std::hex << fpuRegs.ACC.UL;
            }
            EXPECT_EQ(fpuRegs.fprc[31], r.fcr31) << std::hex << fpuRegs.fprc[31];
            EXPECT_EQ(fpuRegs.ACCflag, r.accFlag);
            EXPECT_EQ(fpuRegs.fpr[1].UL, r.fs) << "a source is left as it was";
            EXPECT_EQ(fpuRegs.fpr[2].UL, r.ft) << "a source is left as it was";
        }
    }

    // The rows for every mode in the list.
    static std::vector<Row> inModes(std::initializer_list<RecFpuMode> modes, std::initializer_list<Row> rows)
    {
        // Builds one row per mode and input row, grouped by mode. The rows are copied because the
        // elements of an initializer list are constant and the mode has to be replaced.
        std::vector<Row> all;
        for (const RecFpuMode& m : modes)
            for (Row r : rows)
            {
                r.mode = m;
                all.push_back(r);
            }
        return all;
    }
};

// Fills the mode column of rows passed to inModes, which overwrites it before the row is run.
const RecFpuMode Any{"", 0, 0};

// SSE's own conversion returns 0x80000000 for each value out of range, so 3.0e9 needs a correction
// to reach 0x7FFFFFFF, while -3.0e9 already fits. NaN patterns and infinities saturate by their
// sign bit in the same way. The last two rows start with FCR31 full of ones: MOV.S must keep all
// of it, and C.F must clear 0x800000 alone.
TEST_F(EeRecFpuEdgeTest, ConversionsSaturateBySignInEveryMode)
{
    checkRows(inModes(
        {FpuNoClamp, FpuOverflow, FpuExtra, FpuFull},
        {
            {"3.0e9", "t_cvt_w", Any, 0x4F32D05E, 0, 0, 0, Out::Fd, 0x7FFFFFFF, 0},
            {"-3.0e9", "t_cvt_w", Any, 0xCF32D05E, 0, 0, 0, Out::Fd, 0x80000000, 0},
            {"-2^31", "t_cvt_w", Any, 0xCF000000, 0, 0, 0, Out::Fd, 0x80000000, 0},
            {"-0.5", "t_cvt_w", Any, 0xBF000000, 0, 0, 0, Out::Fd, 0, 0},
            {"a NaN pattern, sign clear", "t_cvt_w", Any, 0x7FC00000, 0, 0, 0, Out::Fd, 0x7FFFFFFF, 0},
            {"-inf", "t_cvt_w", Any, MinusInf, 0, 0, 0, Out::Fd, 0x80000000, 0},
            {"16777217 under the EE's rounding", "t_cvt_s", Any, 16777217, 0, 0, 0, Out::Fd, 0x4B800000, 0},
            {"-1", "t_cvt_s", Any, 0xFFFFFFFF, 0, 0, 0, Out::Fd, MinusOne, 0},
            {"MOV.S moves any pattern", "t_mov", Any, 0x7FC00001, 0, 0, 0xFFFFFFFF, Out::Fd, 0x7FC00001,
             0xFFFFFFFF},
            {"C.F", "t_c_f", Any, 0, 0, 0, 0xFFFFFFFF, Out::None, 0, 0xFF7FFFFF},
        }));
}

// Operands beyond the finite range become fmax of their sign before the compare, even in the mode
// without clamps: 0xFFC00000 <= -fmax holds there. FpuCompare leaves +inf as it is, so +inf ==
// fmax turns false and C, set beforehand, has to be cleared; -inf still becomes -fmax.
TEST_F(EeRecFpuEdgeTest, FastComparesClampTheirOperands)
{
    checkRows({
        {"-1 < -2", "t_c_lt", FpuOverflow, MinusOne, 0xC0000000, 0, C, Out::None, 0, 0},
        {"-2 < -1", "t_c_lt", FpuOverflow, 0xC0000000, MinusOne, 0, 0, Out::None, 0, C},
        {"+0 == -0", "t_c_eq", FpuOverflow, 0, 0x80000000, 0, 0, Out::None, 0, C},
        {"a NaN clamps to fmax", "t_c_eq", FpuOverflow, 0x7FC00000, Fmax, 0, 0, Out::None, 0, C},
        {"a negative NaN to -fmax", "t_c_le", FpuNoClamp, 0xFFC00000, MinusFmax, 0, 0, Out::None, 0, C},
        {"FpuCompare: +inf is not clamped", "t_c_eq", CompareHack, Inf, Fmax, 0, C, Out::None, 0, 0},
        {"FpuCompare: -inf becomes -fmax", "t_c_eq", CompareHack, MinusInf, MinusFmax, 0, 0, Out::None, 0, C},
        {"+inf <= fmax", "t_c_le", FpuOverflow, Inf, Fmax, 0, 0, Out::None, 0, C},
    });
}

// The sign is changed first and the result clamped afterwards, so ABS.S of -inf gives fmax with
// the clamp and the infinity pattern without it. A NaN ends as +fmax whichever sign it had. The O
// and U bits given to NEG.S come back unchanged, since the fast modes do not maintain them here.
TEST_F(EeRecFpuEdgeTest, FastSignOperationsFollowTheOverflowClamp)
{
    checkRows({
        {"ABS.S of -inf", "t_abs", FpuOverflow, MinusInf, 0, 0, 0, Out::Fd, Fmax, 0},
        {"ABS.S of -inf", "t_abs", FpuNoClamp, MinusInf, 0, 0, 0, Out::Fd, Inf, 0},
        {"NEG.S of a NaN", "t_neg", FpuOverflow, 0x7FC00000, 0, 0, 0, Out::Fd, Fmax, 0},
        {"NEG.S of a negative NaN", "t_neg", FpuOverflow, 0xFFC00000, 0, 0, 0, Out::Fd, Fmax, 0},
        {"NEG.S of 1", "t_neg", FpuNoClamp, One, 0, 0, O | U, Out::Fd, MinusOne, O | U},
    });
}

// The smaller operand loses low bits before the sum. In the first row the exponents differ by 2,
// so one bit goes: 0x3E800001 becomes 0.25 and 1 - 0.25 is 0x3F400000, where the untouched operand
// would give 0x3F3FFFFF toward zero. At a distance of 25, 0x33000000 counts as zero and 1 stays 1.
// In the last row +inf becomes fmax before the sum, so adding -fmax gives 0; a clamp on the result
// alone would give fmax.
TEST_F(EeRecFpuEdgeTest, FastAddAndSubtractAlignTheSmallerOperand)
{
    checkRows({
        {"lowest bit cleared at a distance of 2", "t_sub", FpuOverflow, One, 0x3E800001, 0, 0, Out::Fd,
         0x3F400000, 0},
        {"a distance of 25 counts as zero", "t_sub", FpuOverflow, One, 0x33000000, 0, 0, Out::Fd, One, 0},
        {"the smaller minuend is aligned too", "t_sub", FpuOverflow, 0x3E800001, One, 0, 0, Out::Fd,
         0xBF400000, 0},
        {"equal exponents: a plain add", "t_add", FpuOverflow, One, 0x3FC00000, 0, 0, Out::Fd, 0x40200000, 0},
        {"ADDA.S", "t_adda", FpuOverflow, One, One, 0, 0, Out::Acc, Two, 0},
        {"SUBA.S", "t_suba", FpuOverflow, One, 0x33000000, 0, 0, Out::Acc, One, 0},
        {"fmax + fmax, nearest, no clamp", "t_add", NearestNoClamp, Fmax, Fmax, 0, 0, Out::Fd, Inf, 0},
        {"fmax + fmax, nearest, clamped", "t_add", NearestOverflow, Fmax, Fmax, 0, 0, Out::Fd, Fmax, 0},
        {"fmax + fmax, toward zero", "t_add", FpuNoClamp, Fmax, Fmax, 0, 0, Out::Fd, Fmax, 0},
        {"fmax + fmax, toward zero, clamped", "t_add", FpuOverflow, Fmax, Fmax, 0, 0, Out::Fd, Fmax, 0},
        {"extra: an infinite operand is clamped first", "t_add", FpuExtra, Inf, MinusFmax, 0, 0, Out::Fd, 0,
         0},
    });
}

// Every exponent distance from 1 to 25, either operand the smaller, with all mantissa bits set so
// that each dropped bit shows: the smaller operand loses its low distance - 1 bits before the sum
// (rounded toward zero under the default control word), and counts as a zero of its sign from 25 on.
TEST_F(EeRecFpuEdgeTest, FastAddAndSubtractDropTheLowBitsOfEveryDistance)
{
    // Computes the expected value with the host's own SSE add or subtract under the EE's default
    // control word. The caller has already dropped the bits, so the alignment rule is stated by
    // the test and not taken from the recompiler.
    const auto sum = [](u32 a, u32 b, bool subtract)
    {
        // The previous control word is put back, because the test's own floating-point work shares
        // it.
        const u32 saved = _mm_getcsr();
        _mm_setcsr(MxcsrDefault);
        float x, y;
        std::memcpy(&x, &a, 4);
        std::memcpy(&y, &b, 4);
        const __m128 r =
            subtract ? _mm_sub_ss(_mm_set_ss(x), _mm_set_ss(y)) : _mm_add_ss(_mm_set_ss(x), _mm_set_ss(y));
        _mm_setcsr(saved);
        const float f = _mm_cvtss_f32(r);
        u32 bits;
        std::memcpy(&bits, &f, 4);
        return bits;
    };
    std::vector<std::string> names;
    std::vector<Row> rows;
    // Room for all 200 names up front: the rows keep c_str() pointers into these strings, and a
    // reallocation of the vector would move them and leave those pointers dangling.
    names.reserve(2 * 2 * 2 * 25);
    for (const bool subtract : {false, true})
        for (const bool sign : {false, true})
            for (const bool smallerFirst : {false, true})
                for (u32 distance = 1; distance <= 25; ++distance)
                {
                    // The larger operand has exponent 127, so 127 - distance below is the smaller
                    // one's exponent, 126 down to 102.
                    const u32 large = 0x3FFFFFFF; // 1.99999988
                    const u32 small = (sign ? 0x80000000 : 0) | (127 - distance) << 23 | 0x7FFFFF;
                    // At distance 1 the mask is empty and nothing is dropped; at 2 the lowest bit
                    // goes; at 24 the mask is 0x7FFFFF, leaving a bare power of two. From 25 on
                    // just the sign remains.
                    const u32 kept =
                        distance >= 25 ? small & 0x80000000 : small & ~((1u << (distance - 1)) - 1);
                    // Swapping the operands exercises both alignment directions. For SUB.S it also
                    // swaps minuend and subtrahend, so the expected sum is formed in the same
                    // order.
                    const u32 fs = smallerFirst ? small : large, ft = smallerFirst ? large : small;
                    const u32 result = smallerFirst ? sum(kept, large, subtract) : sum(large, kept, subtract);
                    names.push_back(std::string(subtract ? "SUB.S" : "ADD.S") + ", distance " +
                                    std::to_string(distance) + (sign ? ", negative" : "") +
                                    (smallerFirst ? ", the smaller first" : ""));
                    rows.push_back({names.back().c_str(), subtract ? "t_sub" : "t_add", FpuOverflow, fs, ft,
                                    0, 0, Out::Fd, result, 0});
                }
    checkRows(rows);
}

TEST_F(EeRecFpuEdgeTest, FastMultiplyTakesTheGamefixOnlyInItsOrder)
{
    checkRows({
        {"MUL.S 0.25 * pi", "t_mul", MulHack, 0x3E800000, 0x40490FDB, 0, 0, Out::Fd, 0x3F490FDA, 0},
        {"MUL.S pi * 0.25", "t_mul", MulHack, 0x40490FDB, 0x3E800000, 0, 0, Out::Fd, 0x3F490FDB, 0},
        {"MULA.S 0.25 * pi", "t_mula", MulHack, 0x3E800000, 0x40490FDB, 0, 0, Out::Acc, 0x3F490FDA, 0},
        {"MUL.S without the gamefix", "t_mul", FpuOverflow, 0x3E800000, 0x40490FDB, 0, 0, Out::Fd, 0x3F490FDB,
         0},
        {"MADD.S never applies it", "t_madd", MulHack, 0x3E800000, 0x40490FDB, 0, 0, Out::Fd, 0x3F490FDB, 0},
        {"MADD.S", "t_madd", FpuOverflow, Two, Two, One, 0, Out::Fd, 0x40A00000, 0},
        {"MSUB.S", "t_msub", FpuOverflow, Two, Two, One, 0, Out::Fd, 0xC0400000, 0},
        {"MADDA.S", "t_madda", FpuOverflow, Two, Two, One, 0, Out::Acc, 0x40A00000, 0},
        {"MSUBA.S", "t_msuba", FpuOverflow, Two, Two, One, 0, Out::Acc, 0xC0400000, 0},
        {"MSUB.S, extra clamps", "t_msub", FpuExtra, Inf, One, Fmax, 0, Out::Fd, 0, 0},
        {"an overflowing product is clamped", "t_mul", NearestOverflow, Fmax, Two, 0, 0, Out::Fd, Fmax, 0},
    });
}

TEST_F(EeRecFpuEdgeTest, FastDivideAndRootsGiveFixedResultsAndFlags)
{
    const RecFpuMode NegDiv{"FpuNegDiv", 1, MxcsrDefault, false, false, true};
    checkRows({
        {"1 / 0", "t_div", FpuOverflow, One, 0, 0, 0, Out::Fd, Fmax, D},
        {"-1 / 0", "t_div", FpuOverflow, MinusOne, 0, 0, 0, Out::Fd, MinusFmax, D},
        {"1 / -0", "t_div", FpuOverflow, One, 0x80000000, 0, 0, Out::Fd, MinusFmax, D},
        {"0 / 0", "t_div", FpuOverflow, 0, 0, 0, 0, Out::Fd, Fmax, I},
        {"a later division clears I and D", "t_div", FpuOverflow, One, Two, 0, I | D, Out::Fd, Half,
         (I | D) & ~(FlagI | FlagD)},
        {"1 / 3 rounds to nearest", "t_div", FpuOverflow, One, 0x40400000, 0, 0, Out::Fd, 0x3EAAAAAB, 0},
        {"1 / 3 under FpuNegDiv", "t_div", NegDiv, One, 0x40400000, 0, 0, Out::Fd, 0x3EAAAAAA, 0},
        {"-1 / 3 under FpuNegDiv", "t_div", NegDiv, MinusOne, 0x40400000, 0, 0, Out::Fd, 0xBEAAAAAB, 0},
        {"SQRT.S of -4", "t_sqrt", FpuOverflow, 0, 0xC0800000, 0, 0, Out::Fd, Two, I},
        {"SQRT.S of -0", "t_sqrt", FpuOverflow, 0, 0x80000000, 0, I, Out::Fd, 0x80000000, I & ~FlagI},
        {"SQRT.S of 2 rounds to nearest", "t_sqrt", FpuOverflow, 0, Two, 0, D, Out::Fd, 0x3FB504F3,
         D & ~FlagD},
        {"SQRT.S of +inf, clamped", "t_sqrt", FpuOverflow, 0, Inf, 0, 0, Out::Fd, 0x5F7FFFFF, 0},
        {"RSQRT.S 1 / sqrt(-4)", "t_rsqrt", FpuOverflow, One, 0xC0800000, 0, 0, Out::Fd, Half, I},
        {"RSQRT.S 1 / sqrt(-0)", "t_rsqrt", FpuOverflow, One, 0x80000000, 0, 0, Out::Fd, Fmax, I | D},
        {"RSQRT.S 0 / sqrt(0)", "t_rsqrt", FpuOverflow, 0x80000000, 0, 0, 0, Out::Fd, MinusFmax, I},
    });
}

// The host's MAXSS and MINSS return their second operand when both are zeros, so the sign of the
// result would depend on operand order. These rows demand +0 from MAX.S and -0 from MIN.S. NaN
// patterns are clamped by sign, so 0xFFC00000 enters MIN.S as -fmax and wins against 1.
TEST_F(EeRecFpuEdgeTest, FastMaxAndMinOrderSignedZerosAndClampNaNs)
{
    checkRows({
        {"MAX.S +0, -0", "t_max", FpuOverflow, 0, 0x80000000, 0, 0, Out::Fd, 0, 0},
        {"MIN.S +0, -0", "t_min", FpuOverflow, 0, 0x80000000, 0, 0, Out::Fd, 0x80000000, 0},
        {"MAX.S 1, 2", "t_max", FpuNoClamp, One, Two, 0, 0, Out::Fd, Two, 0},
        {"MIN.S 1, 2", "t_min", FpuNoClamp, One, Two, 0, 0, Out::Fd, One, 0},
        {"MAX.S of a NaN, clamped", "t_max", FpuOverflow, 0x7FC00000, One, 0, 0, Out::Fd, Fmax, 0},
        {"MIN.S of a negative NaN, clamped", "t_min", FpuOverflow, 0xFFC00000, One, 0, 0, Out::Fd, MinusFmax,
         0},
    });
}

// Full mode with rounding to nearest, which shows carries out of the mantissa that the default
// rounding toward zero cuts off.
constexpr RecFpuMode FullNearest{"full, nearest", 3, MxcsrNearest};
constexpr RecFpuMode FullNegDiv{"full, FpuNegDiv", 3, MxcsrDefault, false, false, true};

// The console's results on signed zeros and negative denormals, and FCR31's I and D after a divide
// or root that raises neither, on the interpreter and on the recompiler in each of its modes;
// through every register case of MAX.S and MIN.S (fd apart, fd on fs, fd on ft).
TEST_F(EeRecFpuEdgeTest, SignedZerosAndTheLastDivideFlagsAgreeWithTheInterpreter)
{
    constexpr u32 Z = 0, MZ = 0x80000000;
    // Reset is the FCR31 start value of the snippets that raise an invalid operation first. Their
    // expected 0x01000041 adds the sticky bit 0x40 while the current flag 0x20000 is gone again.
    // Untouched marks registers a snippet must not write.
    constexpr u32 Reset = 0x01000001, Untouched = 0xDEADBEEF;
    const struct
    {
        const char* label;
        u32 fs, ft, fcr31In;
        u32 f3, fcr31;
        // Rows that leave this out expect $f4 to keep its marker, so a stray write to it is
        // caught.
        u32 f4 = Untouched; // the second result of the MAX.S and MIN.S register cases
    } cases[] = {
        {"t_max", Z, MZ, 0, Z, 0},
        {"t_max", MZ, Z, 0, Z, 0},
        {"t_max", MZ, MZ, 0, MZ, 0},
        {"t_min", Z, MZ, 0, MZ, 0},
        {"t_min", MZ, Z, 0, MZ, 0},
        {"t_min", Z, Z, 0, Z, 0},
        {"t_max_alias", Z, MZ, 0, Z, 0, Z},
        {"t_max_alias", MZ, Z, 0, Z, 0, Z},
        {"t_max_alias", MZ, MinusOne, 0, MZ, 0, MZ},
        {"t_max_alias", One, Two, 0, Two, 0, Two},
        {"t_min_alias", Z, MZ, 0, MZ, 0, MZ},
        {"t_min_alias", MZ, Z, 0, MZ, 0, MZ},
        {"t_min_alias", MZ, One, 0, MZ, 0, MZ},
        {"t_min_alias", Two, One, 0, One, 0, One},
        {"t_sqrt", 0, MZ, 0, MZ, 0},
        {"t_sqrt", 0, 0x80000001, 0, MZ, 0},
        {"t_sqrt", 0, 0x807FFFFF, I, MZ, I & ~FlagI},
        {"t_sqrt", 0, Z, 0, Z, 0},
        {"t_sqrt", 0, 0xC0800000, D, Two, I | (D & ~FlagD)},
        {"t_sqrt", 0, 0x40800000, I | D, Two, (I | D) & ~(FlagI | FlagD)},
        {"t_div", One, Two, I | D, Half, (I | D) & ~(FlagI | FlagD)},
        {"t_rsqrt", One, 0x40800000, I | D, Half, (I | D) & ~(FlagI | FlagD)},
        {"t_div_after_invalid", One, Two, Reset, Half, 0x01000041},
        {"t_sqrt_after_invalid", 0, 0x40800000, Reset, Two, 0x01000041},
        {"t_sqrt_after_invalid", 0, MZ, Reset, MZ, 0x01000041},
    };
    const RecFpuMode modes[] = {FpuNoClamp,     FpuOverflow,     FpuExtra,   FpuFull,
                                NearestNoClamp, NearestOverflow, FullNearest};
    // Clears the whole FPU state so that nothing carries over between engines or modes, then marks
    // $f3 and $f4. The $f4 marker has to be set here, since runRec presets $f1 to $f3 and not $f4.
    const auto preset = [](const auto& c)
    {
        fpuRegs = {};
        fpuRegs.fpr[1].UL = c.fs;
        fpuRegs.fpr[2].UL = c.ft;
        fpuRegs.fpr[3].UL = fpuRegs.fpr[4].UL = Untouched;
        fpuRegs.fprc[31] = c.fcr31In;
    };
    for (const auto& c : cases)
    {
        const auto check = [&c](const char* where)
        {
            SCOPED_TRACE(testing::Message()
                         << c.label << std::hex << " fs " << c.fs << " ft " << c.ft << " on " << where);
            EXPECT_EQ(fpuRegs.fpr[3].UL, c.f3) << std::hex << fpuRegs.fpr[3].UL;
            EXPECT_EQ(fpuRegs.fpr[4].UL, c.f4) << std::hex << fpuRegs.fpr[4].UL;
            EXPECT_EQ(fpuRegs.fprc[31], c.fcr31) << std::hex << fpuRegs.fprc[31];
        };
        // The interpreter, stepped under the EE's control word as the emulation thread runs it.
        applyMode(FpuOverflow);
        presetRegisters(0, 0);
        // Follows presetRegisters so that the case's FPU values are the last ones written before
        // the run.
        preset(c);
        cpuRegs.pc = prog[c.label];
        _mm_setcsr(fpuMxcsr.bitmask);
        // The step limit ends the loop even if the snippet never reaches the vector; the checks
        // then fail on the registers instead of the test hanging.
        for (int i = 0; i < 8 && !atVector(); ++i)
            eeInterpreter.Step();
        // The host's control word returns before the checks run.
        _mm_setcsr(savedCsr);
        check("the interpreter");
        for (const RecFpuMode& m : modes)
        {
            applyMode(m);
            preset(c);
            runRec(c.label, c.fs, c.ft, 0, c.fcr31In);
            check(m.name);
        }
    }
}

// Full mode treats exponent 255 as an ordinary exponent, so 0x7F800000 is 2^128 and 0x7FC00000 is
// 1.5 * 2^128, whose half is 0x7F400000. A sum beyond the range gives the largest pattern and sets
// O, and a tiny result becomes a signed zero and sets U. Results in range clear the current O and
// U flags but keep the sticky bits, O | U becoming 0x18. DIV.S leaves O and U alone, even when its
// quotient is cut to the largest pattern.
TEST_F(EeRecFpuEdgeTest, FullModeKeepsThePs2RangeAndSetsOverflowAndUnderflow)
{
    // The ends of the range in full mode. Both have exponent 255 and all mantissa bits set, which
    // IEEE would read as NaNs.
    constexpr u32 Max = 0x7FFFFFFF, MinusMax = 0xFFFFFFFF;
    checkRows({
        {"2^128 + 2^128", "t_add", FpuFull, Inf, Inf, 0, 0, Out::Fd, Max, O},
        {"2^128 + 2^128 into ACC", "t_adda", FpuFull, Inf, Inf, 0, 0, Out::Acc, Max, O, 0, 1},
        {"ADDA.S clears the accumulator flag", "t_adda", FpuFull, One, One, 0, 0, Out::Acc, Two, 0, 1, 0},
        {"2^127 * 2 stays in the range", "t_mul", FpuFull, 0x7F000000, Two, 0, 0, Out::Fd, Inf, 0},
        {"a NaN pattern is a number", "t_mul", FpuFull, 0x7FC00000, Half, 0, 0, Out::Fd, 0x7F400000, 0},
        {"2^-126 * 0.5", "t_mul", FpuFull, 0x00800000, Half, 0, 0, Out::Fd, 0, U},
        {"2^-126 - 1.5 * 2^-126 keeps the fraction", "t_add", FpuFull, 0x00800000, 0x80C00000, 0, 0, Out::Fd,
         0x80000000, U},
        {"an exact zero sets nothing", "t_sub", FpuFull, One, One, 0, O | U, Out::Fd, 0,
         (O | U) & ~(FlagO | FlagU)},
        {"a product rounding up to 2^129 overflows", "t_mul", FullNearest, 0x7FA1E58F, 0x3FCA6691, 0, 0,
         Out::Fd, Max, O},
        {"the same product toward zero", "t_mul", FpuFull, 0x7FA1E58F, 0x3FCA6691, 0, 0, Out::Fd, Max, 0},
        {"1 / 0", "t_div", FpuFull, One, 0, 0, O | U, Out::Fd, Max, D | O | U},
        {"-1 / 0", "t_div", FpuFull, MinusOne, 0, 0, 0, Out::Fd, MinusMax, D},
        {"0 / 0", "t_div", FpuFull, 0, 0, 0, 0, Out::Fd, Max, I},
        {"a division leaves O and U", "t_div", FpuFull, One, Two, 0, O | U, Out::Fd, Half, O | U},
        {"2^128 / 2^-126 is huge, without a flag", "t_div", FpuFull, Inf, 0x00800000, 0, 0, Out::Fd, Max, 0},
        {"-1 / 3 under FpuNegDiv", "t_div", FullNegDiv, MinusOne, 0x40400000, 0, 0, Out::Fd, 0xBEAAAAAB, 0},
        {"SQRT.S of -4", "t_sqrt", FpuFull, 0, 0xC0800000, 0, 0, Out::Fd, Two, I},
        {"SQRT.S of 2^128", "t_sqrt", FpuFull, 0, Inf, 0, 0, Out::Fd, 0x5F800000, 0},
        {"RSQRT.S 1 / sqrt(-4)", "t_rsqrt", FpuFull, One, 0xC0800000, 0, 0, Out::Fd, Half, I},
        {"RSQRT.S -1 / sqrt(0)", "t_rsqrt", FpuFull, MinusOne, 0, 0, 0, Out::Fd, MinusMax, D},
        {"MAX.S +0, -0", "t_max", FpuFull, 0, 0x80000000, 0, O | U, Out::Fd, 0, (O | U) & ~(FlagO | FlagU)},
        {"MAX.S -0, +0", "t_max", FpuFull, 0x80000000, 0, 0, 0, Out::Fd, 0, 0},
        {"MIN.S +0, -0", "t_min", FpuFull, 0, 0x80000000, 0, 0, Out::Fd, 0x80000000, 0},
        {"MIN.S -0, +0", "t_min", FpuFull, 0x80000000, 0, 0, 0, Out::Fd, 0x80000000, 0},
        {"MAX.S of an exponent-255 pattern", "t_max", FpuFull, 0x7F800001, Fmax, 0, 0, Out::Fd, 0x7F800001,
         0},
        {"MIN.S of two negatives", "t_min", FpuFull, MinusOne, 0xFF800000, 0, 0, Out::Fd, 0xFF800000, 0},
        {"C.LT fmax < 2^128", "t_c_lt", FpuFull, Fmax, Inf, 0, 0, Out::None, 0, C},
        {"C.EQ of a NaN pattern with itself", "t_c_eq", FpuFull, 0x7FC00000, 0x7FC00000, 0, 0, Out::None, 0,
         C},
        {"C.LE -0 <= +0", "t_c_le", FpuFull, 0x80000000, 0, 0, 0, Out::None, 0, C},
        {"ABS.S of -2^128", "t_abs", FpuFull, MinusInf, 0, 0, O | U, Out::Fd, Inf,
         (O | U) & ~(FlagO | FlagU)},
        {"NEG.S of a NaN pattern", "t_neg", FpuFull, 0x7FC00000, 0, 0, 0, Out::Fd, 0xFFC00000, 0},
    });
}

// An overflowing product decides the result by itself: 2^128 * 2 gives Max for MADD.S and,
// negated, MinusMax for MSUB.S, whatever ACC holds. A set accumulator flag makes ACC count as
// overflowed, so the result takes ACC's sign: with ACC = -1, adding 1 * 1 yields MinusMax instead
// of 0. The FpuMul product leaves O and U unwritten, so an O already in FCR31 is taken for an
// overflow of that product, and the last row ends at Max.
TEST_F(EeRecFpuEdgeTest, FullModeMultiplyAccumulateCarriesOverflows)
{
    constexpr u32 Max = 0x7FFFFFFF, MinusMax = 0xFFFFFFFF;
    checkRows({
        {"MADD.S of a product of 2^129", "t_madd", FpuFull, Inf, Two, One, 0, Out::Fd, Max, O},
        {"MSUB.S of the same product", "t_msub", FpuFull, Inf, Two, One, 0, Out::Fd, MinusMax, O},
        {"MADDA.S of the same product", "t_madda", FpuFull, Inf, Two, One, 0, Out::Acc, Max, O, 0, 1},
        {"MADD.S with the accumulator flag", "t_madd", FpuFull, One, One, MinusOne, 0, Out::Fd, MinusMax, O,
         1, 1},
        {"MADD.S", "t_madd", FpuFull, Two, Two, One, O | U, Out::Fd, 0x40A00000, (O | U) & ~(FlagO | FlagU)},
        {"MSUBA.S", "t_msuba", FpuFull, Two, Two, One, 0, Out::Acc, 0xC0400000, 0},
        {"MSUBA.S reads the flag before the result clears it", "t_msuba", FpuFull, Two, Two, One, 0, Out::Acc,
         Max, O, 1, 1},
        {"FpuMul: the special product", "t_mul", FullMulHack, 0x3E800000, 0x40490FDB, 0, U, Out::Fd,
         0x3F490FDA, U},
        {"FpuMul in MADD.S", "t_madd", FullMulHack, 0x3E800000, 0x40490FDB, 0, 0, Out::Fd, 0x3F490FDA, 0},
        {"FpuMul in MADD.S reads O as it was", "t_madd", FullMulHack, 0x3E800000, 0x40490FDB, 0, O, Out::Fd,
         Max, O},
    });
}

// Covers the moves between general registers and FPU or control registers, where masking, sign
// extension and the untouched upper half of the 128-bit register matter more than arithmetic.
TEST_F(EeRecFpuEdgeTest, TransfersReadFcr31ThroughItsMask)
{
    applyMode(FpuOverflow);
    presetRegisters(0xFFFFFFFF, 0);
    cpuRegs.pc = prog["t_ctc1_cfc1"];
    runOnRecompiler();
    EXPECT_EQ(fpuRegs.fprc[31], 0xFFFFFFFFu) << "CTC1 stores every bit";
    // With all bits stored, CFC1 shows the ones it can return: C at 0x800000, the four current
    // flags 0x3C000, the four sticky bits 0x78, and 0x01000001.
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x0183C079u);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], SnippetSentinel);

    // Distinct values for FCR0 and FCR5, so that a read of the wrong control register or an
    // unwanted write to FCR0 can be recognized.
    fpuRegs.fprc[0] = 0x2E00;
    fpuRegs.fprc[5] = 0x1234;
    presetRegisters(0x5555, 0);
    cpuRegs.pc = prog["t_cfc1_5"];
    runOnRecompiler();
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], SnippetSentinel) << "CFC1 from FCR5 leaves rt";
    cpuRegs.pc = prog["t_cfc1_0"];
    runOnRecompiler();
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x2E00u);
    cpuRegs.pc = prog["t_ctc1_0"];
    runOnRecompiler();
    EXPECT_EQ(fpuRegs.fprc[0], 0x2E00u) << "CTC1 writes only FCR31";

    presetRegisters(0x80000001, 0);
    cpuRegs.pc = prog["t_mtc1_mfc1"];
    runOnRecompiler();
    EXPECT_EQ(fpuRegs.fpr[1].UL, 0x80000001u);
    // MFC1 sign-extends the 32-bit pattern to 64 bits, so 0x80000001 gains ones in its upper word.
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFF80000001ull);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], SnippetSentinel) << "the upper 64 bits stay";
    cpuRegs.pc = prog["t_mfc1_zero"];
    runOnRecompiler();
    EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);
}

// The snippets record their path in registers: $2 becomes 1 when the branch is taken and $3
// becomes 1 when the delay slot ran.
TEST_F(EeRecFpuEdgeTest, ConditionBranchesRunOrSkipTheirDelaySlots)
{
    applyMode(FpuOverflow);
    for (bool c : {false, true})
        for (const char* label : {"t_bc1f", "t_bc1t", "t_bc1fl", "t_bc1tl"})
        {
            SCOPED_TRACE(testing::Message() << label << " C=" << c);
            presetRegisters(0, 0);
            cpuRegs.GPR[2].UD[0] = 0;
            fpuRegs.fprc[31] = c ? C : 0;
            // Character 5 of the label is the tested condition, 't' or 'f'. For t_bc1f with C
            // clear both sides are false, so the branch is taken.
            const bool taken = (label[5] == 't') == c;
            // For the labels without the suffix, index 6 is the terminating zero, which is still a
            // valid read.
            const bool likely = label[6] == 'l';
            cpuRegs.pc = prog[label];
            runOnRecompiler();
            EXPECT_TRUE(atVector());
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], taken ? 1u : 0u);
            // An ordinary branch runs its delay slot either way, while a likely branch skips it
            // when not taken: t_bc1tl with C clear must leave $3 at 0.
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], taken || !likely ? 1u : 0u) << "delay slot";
        }

    // Here C comes from a compare inside the snippet instead of a preset FCR31: 1 against 2 has to
    // reach the path that sets $2, and 4 against 2 must not.
    for (u32 a : {One, 0x40800000u})
    {
        presetRegisters(0, 0);
        cpuRegs.GPR[2].UD[0] = 0;
        fpuRegs.fpr[1].UL = a;
        fpuRegs.fpr[2].UL = Two;
        cpuRegs.pc = prog["compare_branch"];
        runOnRecompiler();
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], a == One ? 1u : 0u) << "a compare feeding the branch in one block";
    }
}

// The block at pc names the routine's address nowhere (an interpreter call loads it into ecx).
bool blockNamesRoutine(u32 pc, void (*routine)())
{
    // The table knows just blocks that were compiled, so the snippet has to be run before the
    // search. For a pc without a block the answer is false, the same as for a routine that is not
    // named.
    const RecBlockRecord* block = eeRecBlockTable.Find(eeRecKey(pc));
    if (!block)
        return false;
    // The address is compared in the 32-bit form in which an instruction carries it as an
    // immediate.
    const u32 address = static_cast<u32>(reinterpret_cast<uptr>(routine));
    const u8* code = reinterpret_cast<const u8*>(static_cast<uptr>(block->hostCode));
    // Steps byte by byte because an immediate can start at any offset inside the code. Writing the
    // bound as i + 4 <= size keeps the comparison inside the block and also copes with blocks
    // shorter than 4 bytes, where a subtraction would wrap.
    for (u32 i = 0; i + 4 <= block->hostCodeSize; ++i)
        if (std::memcmp(code + i, &address, 4) == 0)
            return true;
    return false;
}

TEST_F(EeRecFpuEdgeTest, ConditionBranchesAreCompiledInEveryMode)
{
    using namespace R5900Interp;
    // Their delay slots hold an integer instruction: the blocks are searched for the routine.
    const struct
    {
        // Each label is paired with the interpreter routine that its block would have to name if
        // the branch were not translated.
        const char* label;
        void (*routine)();
    } branches[] = {{"t_bc1f", BC1F}, {"t_bc1t", BC1T}, {"t_bc1fl", BC1FL}, {"t_bc1tl", BC1TL}};
    for (const RecFpuMode& m : FpuModes)
    {
        SCOPED_TRACE(m.name);
        applyMode(m);
        for (const auto& b : branches)
        {
            // Compiles the block under this mode, after applyMode has reset the recompiler, so the
            // code searched next belongs to the current mode.
            runRec(b.label, One, Two, One);
            EXPECT_FALSE(blockNamesRoutine(prog[b.label], b.routine)) << b.label;
        }
    }
    // The search finds a call where there is one: BREAK always runs its interpreter routine.
    runRec("t_add", One, Two);
    // Without this positive case, a search that never matches would let the loop above pass.
    EXPECT_TRUE(blockNamesRoutine(prog["t_add"], BREAK));
}
} // namespace
