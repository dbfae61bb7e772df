/*
 * Runs FPU snippets on the emulated EE and compares the resulting registers and FCR31 with
 * expected bit patterns. checkTable sends operand pairs both to model, for the expected value, and
 * to runOp, which presets the global fpuRegs, runs the snippet and leaves the outcome there to be
 * checked. The registers and the host's MXCSR are shared state: results must be read before the
 * next run, and model must be evaluated under Standard, which runOp puts back after each snippet.
 * Branch, transfer and memory tests use run or the interpreter's Step directly.
 */
#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/EeSnippetFixture.h"
#include "EE/FPU.h"

// The FPU instructions on a table of operands, against a model of the rules written here with
// single-precision host arithmetic (the correctly rounded result the double-precision rule must
// give), run under the standard control word and under the one the settings give by default.
namespace
{
constexpr u32 Ok = 0x24;
constexpr u64 S = SnippetSentinel;
// All exceptions masked, round to nearest, denormals kept. The model depends on this: with
// flush-to-zero on, a denormal result would reach check already as zero and U would be lost.
constexpr u32 Standard = 0x1F80;
constexpr u32 SettingsDefault = 0xFFC0; // chop, flush-to-zero, denormals-are-zero

constexpr u32 O = 0x8010, U = 0x4008, D = 0x10020, I = 0x20040;
constexpr u32 FlagI = 0x20000, FlagD = 0x10000, FlagC = 0x800000;

const u32 operands[] = {
    0x00000000, 0x80000000, // signed zeros
    0x3F800000, 0xBF800000, 0x40800000, 0xC0800000, 0x3EAAAAAB,
    0xBFF33333, 0x3F800001, 0x7F7FFFFF, 0xFF7FFFFF, // largest
    0x00800000, 0x80800000,                         // smallest normal
    0x00000001, 0x807FFFFF,                         // denormals
    0x7F800000, 0xFF800000,                         // infinities
    0x7FC00000, 0xFFFFFFFF,                         // NaNs
    0x1F800000, 0x5F800000, 0x33800000,             // 2^-64, 2^64 (products underflow, overflow), 2^-24
    0x4F000000, 0xCF000000, 0x4EFFFFFF,             // 2^31, -2^31, below 2^31
};

// The model's madda and msuba take ACC without clamping it, so this list keeps to zeros and normal
// values.
const u32 accumulators[] = {0x00000000, 0x80000000, 0x3F800000, 0xBF800000,
                            0x7F7FFFFF, 0xFF7FFFFF, 0x00800000};

// f and b reinterpret bits through memcpy, which avoids the undefined behaviour of a pointer cast
// and changes no value.
float f(u32 bits)
{
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

u32 b(float v)
{
    u32 bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}

u32 exponent(u32 v)
{
    return (v >> 23) & 0xFF;
}

// An operand as the arithmetic sees it: zeros and denormals become a zero of the same sign,
// infinities and NaNs the largest single of the same sign. So 0x807FFFFF gives 0x80000000 and
// 0xFFFFFFFF gives 0xFF7FFFFF.
u32 clamp(u32 v)
{
    if (exponent(v) == 0)
        return v & 0x80000000;
    if (exponent(v) == 255)
        return (v & 0x80000000) | 0x7F7FFFFF;
    return v;
}

// Brings a host result into the FPU's range: infinity becomes the largest single with O, a
// denormal becomes a signed zero with U. A result that is already zero sets nothing. Flags are
// ORed in, and withFlags = false applies the same limits silently, as div and rsqrt need.
u32 check(u32 r, u32& flags, bool withFlags = true)
{
    if ((r & 0x7FFFFFFF) == 0x7F800000)
    {
        flags |= withFlags ? O : 0;
        return (r & 0x80000000) | 0x7F7FFFFF;
    }
    if (exponent(r) == 0 && (r & 0x7FFFFF))
    {
        flags |= withFlags ? U : 0;
        return r & 0x80000000;
    }
    return r;
}

// What the rules give: fd (or ACC) and the flags set, from fs = a, ft = c and ACC = acc.
struct Model
{
    // For compares this is 1 or 0, the truth of the condition, rather than a register pattern.
    u32 result;
    u32 flags;
};

Model model(const std::string& op, u32 a, u32 c, u32 acc)
{
    u32 flags = 0;
    // Updates flags as a side effect. The braced returns below rely on it: initialisers in braces
    // are evaluated left to right, so flags is read after arith has set it.
    auto arith = [&](float r) { return check(b(r), flags); };
    const float x = f(clamp(a)), y = f(clamp(c));
    if (op == "add" || op == "adda")
        return {arith(x + y), flags};
    if (op == "sub" || op == "suba")
        return {arith(x - y), flags};
    if (op == "mul" || op == "mula")
        return {arith(x * y), flags};
    if (op == "madd" || op == "msub")
    {
        // The product is rounded to single and clamped before the sum, and its own overflow or
        // underflow raises no flag. Only the final sum goes through check.
        const float p = f(clamp(b(x * y)));
        const float z = f(clamp(acc));
        return {arith(op == "madd" ? z + p : z - p), flags};
    }
    if (op == "madda" || op == "msuba")
    {
        // A product of two singles has at most 48 significant bits, so it is exact in double and
        // cannot overflow there. Rounding to single happens once, in the cast after the sum.
        const double p = static_cast<double>(x) * y;
        const double r = op == "madda" ? f(acc) + p : f(acc) - p;
        return {arith(static_cast<float>(r)), flags};
    }
    if (op == "div")
    {
        if (exponent(c) == 0)
            return {((a ^ c) & 0x80000000) | 0x7F7FFFFF, exponent(a) ? D : I};
        return {check(b(x / y), flags, false), 0};
    }
    if (op == "rsqrt")
    {
        if (exponent(c) == 0)
            return {((a ^ c) & 0x80000000) | 0x7F7FFFFF, D};
        const float s = std::sqrt(std::fabs(y));
        return {check(b(x / s), flags, false), (c & 0x80000000) ? I : 0};
    }
    if (op == "sqrt")
    {
        // Matches a negative sign with a zero exponent, that is -0 and negative denormals. They
        // return -0 without I, so this test must come before the general case, which would raise
        // it.
        if ((c & 0xFF800000) == 0x80000000)
            return {0x80000000, 0};
        return {b(std::sqrt(std::fabs(y))), (c & 0x80000000) ? I : 0};
    }
    // Equal values differ only as +0 and -0: MAX.S takes the sign both share, MIN.S either's.
    if (op == "max")
        return {f(c) > f(a) ? c : f(c) == f(a) ? a & c : a, 0};
    // For +0 and -0, a & c gives 0x00000000 in max and a | c gives 0x80000000 here. Both
    // comparisons are false against a NaN, so fs is returned. The operands are not clamped.
    if (op == "min")
        return {f(a) > f(c) ? c : f(c) == f(a) ? a | c : a, 0};
    if (op == "c_eq")
        return {f(a) == f(c), 0};
    if (op == "c_lt")
        return {f(a) < f(c), 0};
    if (op == "c_le")
        return {f(a) <= f(c), 0};
    ADD_FAILURE() << "no model for " << op;
    return {};
}

// A page whose reads raise the TLB refill, as the translation's miss handlers do.
u32 TAVRO_FASTCALL missRead32(u32 addr)
{
    // Raises the miss with code 8, the cause the load test expects back. The value returned
    // afterwards is a marker that must not reach the destination register.
    cpuTlbMiss(addr, 8, cpuRegs.branchFlag);
    return 0xDEADBEEF;
}

class FpuTest : public EeSnippetTest
{
protected:
    void SetUp() override
    {
        EeSnippetTest::SetUp();
        loadProgram("fpu");
        // MXCSR belongs to the host thread and outlives a test, so it is set here and again in
        // TearDown.
        _mm_setcsr(Standard);
    }

    void TearDown() override
    {
        _mm_setcsr(Standard);
        EeSnippetTest::TearDown();
    }

    // Runs the snippet with fs, ft, ACC and FCR31 preset, under the given control word.
    void runOp(const std::string& op, u32 a, u32 c, u32 acc, u32 fcr31, u32 mxcsr)
    {
        // fs, ft and fd are registers 1, 2 and 3. The pattern put in fd makes an instruction that
        // never writes its result stand out.
        presetRegisters(0, 0);
        fpuRegs.fpr[1].UL = a;
        fpuRegs.fpr[2].UL = c;
        fpuRegs.fpr[3].UL = 0xDEADBEEF;
        fpuRegs.ACC.UL = acc;
        fpuRegs.fprc[31] = fcr31;
        // Set last before the run and replaced before the checks, so that host floating-point code
        // outside the snippet, the model's above all, stays under Standard.
        _mm_setcsr(mxcsr);
        const u32 cause = run("t_" + op);
        const u32 after = _mm_getcsr();
        _mm_setcsr(Standard);
        EXPECT_EQ(cause, Ok);
        // The low six bits of MXCSR are sticky exception flags that host arithmetic may set, so
        // they are left out of the comparison.
        EXPECT_EQ(after & ~0x3Fu, mxcsr & ~0x3Fu) << "the control word is given back";
    }

    // Every pair of operands through op, compared with the model under both control words.
    void checkTable(const std::string& op, bool toAcc, bool isCompare = false)
    {
        // The 25 operands make 625 pairs, or 1250 runs over both control words. Forms that read
        // ACC repeat them for 7 accumulators, 8750 runs. The others get a fixed ACC pattern, which
        // also shows up if a form that should write ACC does not.
        const bool usesAcc = op == "madd" || op == "msub" || op == "madda" || op == "msuba";
        for (u32 mxcsr : {Standard, SettingsDefault})
            for (u32 acc : usesAcc ? std::vector<u32>(std::begin(accumulators), std::end(accumulators))
                                   : std::vector<u32>{0x12345678})
                for (u32 a : operands)
                    for (u32 c : operands)
                    {
                        SCOPED_TRACE(testing::Message() << op << std::hex << " fs " << a << " ft " << c
                                                        << " acc " << acc << " mxcsr " << mxcsr);
                        // Evaluated before runOp, while the host is under Standard.
                        const Model m = model(op, a, c, acc);
                        runOp(op, a, c, acc, 0, mxcsr);
                        if (isCompare)
                            EXPECT_EQ(fpuRegs.fprc[31], m.result ? FlagC : 0u);
                        else
                        {
                            EXPECT_EQ(toAcc ? fpuRegs.ACC.UL : fpuRegs.fpr[3].UL, m.result);
                            EXPECT_EQ(fpuRegs.fprc[31], m.flags);
                        }
                        // Stops at the first mismatch instead of printing thousands. HasFailure
                        // covers the whole test, so after a failure a later table in the same test
                        // ends after one pair.
                        if (::testing::Test::HasFailure())
                            return;
                    }
    }
};
} // namespace

TEST_F(FpuTest, ArithmeticClampsOperandsAndChecksResults)
{
    for (const char* op : {"add", "sub", "mul"})
        checkTable(op, false);
    for (const char* op : {"adda", "suba", "mula"})
        checkTable(op, true);
}

TEST_F(FpuTest, MultiplyAccumulateFormsRoundAsSpecified)
{
    for (const char* op : {"madd", "msub"})
        checkTable(op, false);
    for (const char* op : {"madda", "msuba"})
        checkTable(op, true);

    // (1 + 2^-12)^2 - 1: MADD.S rounds the product to single first (a tie, to even), MADDA.S not.
    runOp("madd", 0x3F800800, 0x3F800800, 0xBF800000, 0, Standard);
    // The exact square is 1 + 2^-11 + 2^-24. The last term is half a unit in single, so it is
    // dropped and 2^-11 remains; MADDA.S keeps it, giving 2^-11 + 2^-24, or 0x3A000400.
    EXPECT_EQ(fpuRegs.fpr[3].UL, 0x3A000000u);
    runOp("madda", 0x3F800800, 0x3F800800, 0xBF800000, 0, Standard);
    EXPECT_EQ(fpuRegs.ACC.UL, 0x3A000400u);
}

TEST_F(FpuTest, DivisionAndRootsSetTheirFlags)
{
    for (const char* op : {"div", "sqrt", "rsqrt"})
        checkTable(op, false);

    const struct
    {
        const char* op;
        u32 fs, ft, fd, fcr31;
    } cases[] = {
        {"div", 0x3F800000, 0x80000000, 0xFF7FFFFF, D}, // 1 / -0
        {"div", 0x00000000, 0x00000000, 0x7F7FFFFF, I}, // 0 / 0
        {"div", 0x3F800000, 0x00000001, 0x7F7FFFFF, D}, // by a denormal
        {"sqrt", 0, 0xC0800000, 0x40000000, I},         // sqrt(-4) = 2
        {"sqrt", 0, 0x80000001, 0x80000000, 0},
        {"rsqrt", 0x40800000, 0xC0800000, 0x40000000, I},
        {"add", 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, O},
        {"mul", 0x1F800000, 0x9F800000, 0x80000000, U}, // 2^-64 * -2^-64
        {"mul", 0x00000000, 0x9F800000, 0x80000000, 0}, // exactly zero
        {"add", 0x7F800000, 0xFF7FFFFF, 0x00000000, 0}, // +inf used as the largest single
        {"add", 0xFFFFFFFF, 0x7F7FFFFF, 0x00000000, 0}, // a negative NaN as its negative
        {"add", 0x00000001, 0x80000000, 0x00000000, 0}, // a denormal as +0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.op << std::hex << " " << c.fs << " " << c.ft);
        runOp(c.op, c.fs, c.ft, 0, 0, SettingsDefault);
        EXPECT_EQ(fpuRegs.fpr[3].UL, c.fd);
        EXPECT_EQ(fpuRegs.fprc[31], c.fcr31);
    }

    // Flags accumulate; SQRT.S clears D each time.
    runOp("add", 0x3F800000, 0x3F800000, 0, O | U | I | D, Standard);
    EXPECT_EQ(fpuRegs.fprc[31], O | U | I | D);
    runOp("sqrt", 0, 0x40800000, 0, D | O, Standard);
    // 0x18030 becomes 0x8030: the D flag goes, while its sticky bit and both overflow bits stay.
    EXPECT_EQ(fpuRegs.fprc[31], (D | O) & ~FlagD);

    // I and D tell of the last divide or root alone; their sticky bits stay.
    for (const char* op : {"div", "sqrt", "rsqrt"})
    {
        SCOPED_TRACE(op);
        runOp(op, 0x3F800000, 0x40800000, 0, I | D | O, Standard);
        EXPECT_EQ(fpuRegs.fprc[31], (I | D | O) & ~(FlagI | FlagD));
    }
    runOp("sqrt", 0, 0x80000000, 0, I, Standard);
    EXPECT_EQ(fpuRegs.fpr[3].UL, 0x80000000u) << "the root of -0 is -0, not invalid";
    EXPECT_EQ(fpuRegs.fprc[31], I & ~FlagI);
    runOp("sqrt", 0, 0xC0800000, 0, D, Standard);
    EXPECT_EQ(fpuRegs.fprc[31], I | (D & ~FlagD));
}

TEST_F(FpuTest, SignMovesAndMinMaxTakeRawPatternsAndClearOverflowAndUnderflow)
{
    for (const char* op : {"max", "min"})
        checkTable(op, false);
    const struct
    {
        const char* op;
        u32 fs, ft, fd;
    } cases[] = {
        {"mov", 0x7FC00001, 0, 0x7FC00001},
        {"abs", 0xFF800000, 0, 0x7F800000},
        {"neg", 0x00000001, 0, 0x80000001},
        {"max", 0x00000000, 0x80000000, 0x00000000},
        {"max", 0x80000000, 0x00000000, 0x00000000},
        {"min", 0x80000000, 0x00000000, 0x80000000},
        {"min", 0x00000000, 0x80000000, 0x80000000},
        {"max", 0x80000000, 0x80000000, 0x80000000},
        {"min", 0x00000000, 0x00000000, 0x00000000},
        {"max", 0x00000001, 0x00000002, 0x00000002}, // denormals by their value
        {"min", 0x7FC00000, 0x3F800000, 0x7FC00000}, // unordered: fs
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.op << std::hex << " " << c.fs << " " << c.ft);
        // Run with denormals-are-zero on, where a plain host comparison would find the denormals 1
        // and 2 equal. All flags start set, to show which ones are cleared.
        runOp(c.op, c.fs, c.ft, 0, 0xFFFFFFFF, SettingsDefault);
        EXPECT_EQ(fpuRegs.fpr[3].UL, c.fd);
        // 0xFFFF3FFF lacks just 0x8000 and 0x4000, the non-sticky halves of O and U. MOV.S leaves
        // FCR31 alone.
        EXPECT_EQ(fpuRegs.fprc[31], std::string(c.op) == "mov" ? 0xFFFFFFFFu : 0xFFFF3FFFu);
    }
}

TEST_F(FpuTest, ComparesSetTheConditionAndBranchesFollowIt)
{
    for (const char* op : {"c_eq", "c_lt", "c_le"})
        checkTable(op, false, true);
    runOp("c_eq", 0x00000000, 0x80000000, 0, 0, SettingsDefault);
    EXPECT_EQ(fpuRegs.fprc[31], FlagC);
    runOp("c_lt", 0x00000001, 0x00000002, 0, 0, SettingsDefault);
    EXPECT_EQ(fpuRegs.fprc[31], FlagC) << "denormals compare by value";
    // A NaN does not equal itself, so C is cleared, and the overflow bits beside it survive.
    runOp("c_eq", 0xFFFFFFFF, 0xFFFFFFFF, 0, FlagC | O, Standard);
    EXPECT_EQ(fpuRegs.fprc[31], O);
    runOp("c_f", 0, 0, 0, 0xFFFFFFFF, Standard);
    EXPECT_EQ(fpuRegs.fprc[31], 0xFFFFFFFF & ~FlagC);

    for (bool c : {false, true})
        for (const char* label : {"t_bc1f", "t_bc1t", "t_bc1fl", "t_bc1tl"})
        {
            SCOPED_TRACE(testing::Message() << label << " C=" << c);
            presetRegisters(0, 0);
            cpuRegs.GPR[2].UD[0] = 0;
            fpuRegs.fprc[31] = c ? FlagC : 0;
            // The sixth character of the label gives the condition branched on, and a seventh,
            // 'l', marks the likely form. For the shorter labels index 6 is the terminating null,
            // which is still valid to read.
            const bool taken = (label[5] == 't') == c;
            const bool likely = label[6] == 'l';
            cpuRegs.pc = prog[label];
            // The step limit keeps a snippet that goes astray from hanging the test; the check on
            // pc then fails.
            for (int i = 0; i < 4 && cpuRegs.pc != GeneralVector; ++i)
                eeInterpreter.Step();
            EXPECT_EQ(cpuRegs.pc, GeneralVector);
            EXPECT_EQ(cpuRegs.GPR[2].UD[0], taken ? 1u : 0u);
            // The delay slot is skipped in one case alone: a likely branch that is not taken.
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], taken || !likely ? 1u : 0u) << "delay slot";
        }

    // 1.0 and then 4.0 are compared with 2.0, so the branch is taken for the first value and not
    // for the second.
    for (u32 a : {0x3F800000u, 0x40800000u})
    {
        presetRegisters(0, 0);
        cpuRegs.GPR[2].UD[0] = 0;
        fpuRegs.fpr[1].UL = a;
        fpuRegs.fpr[2].UL = 0x40000000;
        cpuRegs.pc = prog["compare_branch"];
        for (int i = 0; i < 6 && cpuRegs.pc != GeneralVector; ++i)
            eeInterpreter.Step();
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], a < 0x40000000u ? 1u : 0u);
    }
}

TEST_F(FpuTest, ConversionsTruncateSaturateAndRoundToNearest)
{
    for (u32 mxcsr : {Standard, SettingsDefault})
    {
        for (u32 a : operands)
        {
            SCOPED_TRACE(testing::Message() << std::hex << a << " mxcsr " << mxcsr);
            // An exponent field above 0x4E800000 means a magnitude of 2^31 or more, an infinity or
            // a NaN, which saturate by sign. Testing this first keeps the cast defined, since
            // converting an out-of-range float to s32 is not. 0x4EFFFFFF still goes through the
            // cast and gives 0x7FFFFF80.
            const u32 expected = (a & 0x7F800000) > 0x4E800000 ? ((a & 0x80000000) ? 0x80000000 : 0x7FFFFFFF)
                                                               : static_cast<u32>(static_cast<s32>(f(a)));
            runOp("cvt_w", a, 0, 0, 0, mxcsr);
            EXPECT_EQ(fpuRegs.fpr[3].UL, expected);
            EXPECT_EQ(fpuRegs.fprc[31], 0u);
        }
        // 16777219 is 2^24 + 3, halfway between two singles, and goes to the even one, 2^24 + 4.
        // Chopping would give 0x4B800001, so these also show that the host's rounding mode is not
        // used.
        const struct
        {
            s32 in;
            u32 out;
        } ints[] = {{0, 0},
                    {1, 0x3F800000},
                    {-1, 0xBF800000},
                    {0x7FFFFFFF, 0x4F000000},
                    {static_cast<s32>(0x80000000), 0xCF000000},
                    {16777219, 0x4B800002},
                    {-16777219, 0xCB800002}};
        for (const auto& c : ints)
        {
            SCOPED_TRACE(testing::Message() << c.in << " mxcsr " << std::hex << mxcsr);
            runOp("cvt_s", static_cast<u32>(c.in), 0, 0, 0, mxcsr);
            EXPECT_EQ(fpuRegs.fpr[3].UL, c.out);
        }
    }
    const struct
    {
        u32 in, out;
    } spec[] = {{0x4F000000, 0x7FFFFFFF},
                {0xCF000000, 0x80000000},
                {0x7FC00000, 0x7FFFFFFF},
                {0xBFF33333, 0xFFFFFFFF}};
    for (const auto& c : spec)
    {
        runOp("cvt_w", c.in, 0, 0, 0, Standard);
        EXPECT_EQ(fpuRegs.fpr[3].UL, c.out) << std::hex << c.in;
    }
}

TEST_F(FpuTest, TransfersMoveLowWordsAndOnlyTheirControlRegisters)
{
    presetRegisters(0x80000001, 0);
    EXPECT_EQ(run("t_mtc1_mfc1"), Ok);
    EXPECT_EQ(fpuRegs.fpr[1].UL, 0x80000001u);
    // MFC1 sign-extends the word to 64 bits and leaves the upper half of the 128-bit register as
    // it was.
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0xFFFFFFFF80000001ull);
    EXPECT_EQ(cpuRegs.GPR[2].UD[1], S);
    EXPECT_EQ(run("t_mfc1_zero"), Ok);
    EXPECT_EQ(cpuRegs.GPR[0].UD[0], 0u);

    presetRegisters(0xFFFFFFFF, 0);
    EXPECT_EQ(run("t_ctc1_cfc1"), Ok);
    EXPECT_EQ(fpuRegs.fprc[31], 0xFFFFFFFFu);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], ~0ull);
    presetRegisters(0, 0);
    EXPECT_EQ(run("t_ctc1_cfc1"), Ok);
    EXPECT_EQ(fpuRegs.fprc[31], 0u) << "C and every flag cleared";

    fpuRegs.fprc[0] = 0x2E00;
    fpuRegs.fprc[5] = 0x1234;
    presetRegisters(0x5555, 0);
    EXPECT_EQ(run("t_cfc1_0"), Ok);
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], 0x2E00u);
    presetRegisters(0x5555, 0);
    EXPECT_EQ(run("t_cfc1_5"), Ok);
    // Reading control register 5 leaves the destination untouched, despite the 0x1234 stored
    // there, and the write to control register 0 below is ignored.
    EXPECT_EQ(cpuRegs.GPR[2].UD[0], S);
    EXPECT_EQ(run("t_ctc1_0"), Ok);
    EXPECT_EQ(fpuRegs.fprc[0], 0x2E00u);
}

TEST_F(FpuTest, LoadsAndStoresMoveWordsAndLogMisalignedAddresses)
{
    constexpr u32 Data = 0x00200000;
    // The snippets address the word 4 bytes past the base register. The bytes are read
    // little-endian, hence 0x04030201.
    std::memcpy(ram(Data + 4), "\x01\x02\x03\x04", 4);
    presetRegisters(Data, 0);
    fpuRegs.fpr[2].UL = 0xCAFEF00D;
    EXPECT_EQ(run("t_lwc1"), Ok);
    EXPECT_EQ(fpuRegs.fpr[1].UL, 0x04030201u);
    EXPECT_EQ(run("t_swc1"), Ok);
    u32 stored;
    std::memcpy(&stored, ram(Data + 4), 4);
    EXPECT_EQ(stored, 0xCAFEF00Du);

    for (u32 offset : {1u, 2u, 3u})
    {
        SCOPED_TRACE(offset);
        calls().clear();
        presetRegisters(Data + offset, 0);
        fpuRegs.fpr[1].UL = 0x11111111;
        EXPECT_EQ(run("t_lwc1"), Ok) << "no address error";
        // A misaligned load is dropped after logging: the register keeps its value and no
        // exception is raised. The store below likewise leaves memory unchanged.
        EXPECT_EQ(fpuRegs.fpr[1].UL, 0x11111111u);
        EXPECT_NE(consoleText().find(L"FPU (LWC1 Opcode): Invalid Unaligned Memory Address"),
                  std::wstring::npos);
        EXPECT_EQ(run("t_swc1"), Ok);
        std::memcpy(&stored, ram(Data + 4), 4);
        EXPECT_EQ(stored, 0xCAFEF00Du);
        EXPECT_NE(consoleText().find(L"FPU (SWC1 Opcode): Invalid Unaligned Memory Address"),
                  std::wstring::npos);
    }

    // A load that misses in the TLB leaves its register for the refill handler's return.
    constexpr u32 MissPage = 0x0F001000;
    // Only the 32-bit read handler is supplied, as LWC1 is the sole access made to this page. The
    // page is mapped to the handler and then to a virtual address equal to its physical one.
    const vtlbHandler id = vtlbRegisterHandler(nullptr, nullptr, genCodeBoundaryPtr<missRead32>, nullptr,
                                               nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    vtlbMapHandler(id, MissPage, VTLB_PAGE_SIZE);
    vtlbMapVirtual(MissPage, MissPage, VTLB_PAGE_SIZE);
    presetRegisters(MissPage, 0);
    fpuRegs.fpr[1].UL = 0x22222222;
    EXPECT_EQ(run("t_lwc1"), 8u);
    EXPECT_EQ(cpuRegs.pc, RefillVector);
    EXPECT_EQ(fpuRegs.fpr[1].UL, 0x22222222u);
}

TEST_F(FpuTest, ClampOperandIsTheRoutineOfTheRule)
{
    // Calls the emulator's own clamp directly, with one value for each kind: infinity, NaN,
    // denormal and a normal number, which passes unchanged.
    EXPECT_EQ(b(fpuClampOperand(0x7F800000)), 0x7F7FFFFFu);
    EXPECT_EQ(b(fpuClampOperand(0xFFC00000)), 0xFF7FFFFFu);
    EXPECT_EQ(b(fpuClampOperand(0x807FFFFF)), 0x80000000u);
    EXPECT_EQ(b(fpuClampOperand(0x3F800000)), 0x3F800000u);
}
