/*
 * Runs upper-instruction programs on the interpreter and on SuperVU from one start state and
 * compares what the two leave behind. Every comparison goes through runBoth, which adds the unit
 * under test, and the helpers below build the programs and seed the registers. Host features,
 * clamp settings and the game fix are set before a program runs, because they decide what code is
 * generated for it. Most tests compare whole outcomes, the table tests also pin exact bit
 * patterns, and the last test skips the program runner and calls the emitter for a single CLIP.
 * Each test is run once for VU0 and once for VU1.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SuperVuRigFixture.h"
#include "common/src/emitter/ExecutableBuffer.h"
#include "x86emitter.h"

namespace
{
// The upper instructions through SuperVU's real code generator, each program run on the
// interpreter and on SuperVU from the same state.
class SuperVuUpperTest : public SuperVuRig
{
protected:
    // The base SetUp switches the real code generator on and resets the emitter's state, so it
    // comes before anything that touches the unit. Reserve comes last and applies to the unit that
    // index() selects.
    void SetUp() override
    {
        SuperVuRig::SetUp();
        // Round to nearest as the interpreter does; denormals read and written as zero as the VU does.
        vuMxcsr = SseMxcsr(0x9FC0);
        // With the fix off, ADDi and ADDq give the plain sum. The game fix test turns it on for
        // its own cases.
        emuConfig.Gamefixes.VuAddSubHack = false;
        svu().Reserve();
    }

    // The host forms to run each case under: with SSE4.1 when the host has it, and without.
    std::vector<bool> hostForms() const
    {
        // A host with SSE4.1 runs both forms, so the fallback code is exercised there as well.
        // Asking for SSE4.1 on a host without it would generate instructions that it cannot
        // execute.
        if (m_features.hostHas(HostSse41Bit))
            return {false, true};
        return {false};
    }
    // The mask names the features to hide: 0 hides nothing, and the SSE4.1 bit makes the host look
    // as if it lacked them.
    void useSse41(bool on) { m_features.mask(on ? 0 : HostSse41Bit); }

    // Hides the base class's runBoth of the same name, so the call inside has to be qualified;
    // unqualified, it would find this two-argument form and not compile.
    std::pair<VuRunOutcome, VuRunOutcome> runBoth(const std::vector<Pair>& program,
                                                  const std::function<void(VURegisters&)>& adjust)
    {
        return VuDifferentialRig::runBoth(svu(), program, adjust);
    }
};

const Pair nop = {Enc::nop, Enc::lnop};
// The E bit ends the program after the pair that follows it, so a program needs one more pair
// behind this one.
const Pair endPair = {Enc::E | Enc::nop, Enc::lnop};

// The pairs, then four more that let their results and flags arrive before the program ends.
std::vector<Pair> pairs(std::initializer_list<Pair> body)
{
    std::vector<Pair> p(body);
    // Four pairs of waiting time, then the E-bit pair and its delay slot. A body of one pair
    // becomes a program of seven.
    p.insert(p.end(), {nop, nop, nop, nop, endPair, nop});
    return p;
}

std::vector<Pair> single(u32 upper)
{
    return pairs({{upper, Enc::lnop}});
}

// Builds the function code of the upper instructions whose opcode spreads into the fd field: fd(3,
// 7) is 0x3F with 7 in bits 6 to 10, which is 0x1FF. Callers pass the row again as the fd argument
// of Enc::upper, so both describe the same bits, and the destination, where there is one, is the
// ft argument.
u32 fd(u32 column, u32 row)
{
    return 0x3C | column | row << 6;
}

// fs = (2, -2, 0.5) against |ft.w| = 1: +x and -y.
void clipOperands(VURegisters& u)
{
    u.VF[1] = {{Two, 0xC0000000, 0x3F000000, 0}};
    u.VF[2].UL[3] = One;
}

// A judgement takes six bits, from bit 0 up: +x, -x, +y, -y, +z, -z. Here x = 2 lies above 1 and y
// = -2 below -1, which sets bits 0 and 3, so 0x9; z = 0.5 is within range. Older judgements sit
// above the mask.
void newestJudgementIsPlusXMinusY(const VuRunOutcome& o)
{
    EXPECT_EQ(o.regs.VI[VuRegClipFlag].UL[0] & 0x3F, 0x9u);
}

// Signed zeros, an infinity beside a NaN, and negative values.
void maxMinOperands(VURegisters& u)
{
    u.VF[1] = {{0, 0x7F800000, 0x80000000, 0xBF800000}};
    u.VF[2] = {{0x80000000, 0x7FC00000, 0, 0xC0000000}};
}

// Compares bits, not floats: +0 and -0 count as different, and a NaN equals itself when its
// pattern matches.
bool sameVector(const VuVector& a, const VuVector& b)
{
    return std::memcmp(&a, &b, 16) == 0;
}

// VF1 holds a NaN, 1, -2 and +Inf, which are hard to multiply by zero. VF3, the destination,
// starts as 5, 6, 7, 8 so that a lane the mask leaves out can be seen to keep its old value.
void mulByVf0Operands(VURegisters& u)
{
    u.VF[1] = {{0x7FC00000, One, 0xC0000000, 0x7F800000}};
    u.VF[3] = {{0x40A00000, 0x40C00000, 0x40E00000, 0x41000000}};
}

} // namespace

TEST_P(SuperVuUpperTest, EveryFamilyAgreesWithTheInterpreterForEachMaskAndClampSetting)
{
    // In the masks x is 8, y is 4, z is 2 and w is 1, so "xz" is 10. Mask 0 writes no lane but
    // still goes through the flag update.
    for (bool sse41 : hostForms())
    {
        useSse41(sse41);
        compareUpperFamilies(svu(), {{"xyzw", 15}, {"x", 8}, {"y", 4}, {"xz", 10}, {"xyz", 14}, {"none", 0}},
                             endPair, sse41 ? " on SSE4.1" : "");
    }
}

TEST_P(SuperVuUpperTest, EdgeCasesGiveTheirResultsOnSuperVu)
{
    // `want` checks SuperVU's outcome; `same` also asks for the interpreter's.
    struct Case
    {
        const char* name;
        VuClampSetting clamps;
        // When false, the comparison with the interpreter is skipped and `want` alone decides the
        // case.
        bool same;
        std::vector<Pair> program;
        std::function<void(VURegisters&)> adjust;
        std::function<void(const VuRunOutcome&)> want;
    };
    const VuClampSetting none = vuClampSettings[0];
    const VuClampSetting overflow = vuClampSettings[1];
    // Bit patterns of +Inf, a quiet NaN and the largest finite float, the value an infinity is
    // clamped to.
    constexpr u32 inf = 0x7F800000, nan = 0x7FC00000, maxFloat = 0x7F7FFFFF;
    const Case cases[] = {
        {"ADD with no lanes writes MAC 0 and keeps only the sticky bits of status", none, true,
         single(Enc::add(0, 3, 1, 2)),
         [](VURegisters& u) { u.statusFlag = u.VI[VuRegStatusFlag].UL[0] = 0xFC3; },
         [](const VuRunOutcome& o)
         {
             // The start value 0xFC3 has the zero and sign bits (0 and 1) set along with the
             // sticky bits. An ADD that writes no lane must clear those two, since no lane is zero
             // or negative.
             EXPECT_EQ(o.regs.VI[VuRegMacFlag].UL[0], 0u);
             EXPECT_EQ(o.regs.VI[VuRegStatusFlag].UL[0] & 0x3, 0u);
         }},
        {"ADD of VF0 to itself", none, true, single(Enc::add(15, 5, 0, 0)), [](VURegisters&) {},
         [](const VuRunOutcome& o) {
             // VF0 is the constant (0, 0, 0, 1), so the sum has 2 in w and zeros elsewhere.
             EXPECT_TRUE(sameVector(o.regs.VF[5], VuVector{{0, 0, 0, Two}}));
         }},
        {"SUB of a register from itself is +0 even for infinities and NaNs", none, true,
         single(Enc::upper(0x2C, 15, 2, 2, 1)),
         [&](VURegisters& u) {
             // Each of these lanes would give a NaN in a plain host subtraction, because Inf - Inf
             // is a NaN too. The +0 therefore has to come from recognising that both operands are
             // the same register.
             u.VF[2] = {{inf, nan, 0xFF800000, 0xFFC00000}};
         },
         [](const VuRunOutcome& o) {
             EXPECT_TRUE(sameVector(o.regs.VF[1], VuVector{{0, 0, 0, 0}}));
         }},
        {"MULq and ADDi whose unused ft field names their fd write fd", none, true,
         pairs({{Enc::upper(0x1C, 15, 3, 1, 3), Enc::lnop}, {Enc::upper(0x22, 12, 4, 2, 4), Enc::lnop}}),
         [](VURegisters& u)
         {
             // MULq writes (1, 2, 3, 1) * Q = (2, 4, 6, 2) to VF3, and ADDi writes 1 + I = 2 to
             // VF4. The ft field plays no part in either, so its naming the destination must not
             // make the old value an operand or lose the write.
             u.VF[1] = {{One, Two, Three, One}};
             u.VF[2] = {{One, One, One, One}};
             u.VI[VuRegQ].UL[0] = Two;
             u.VI[VuRegI].UL[0] = One;
         },
         [](const VuRunOutcome& o)
         {
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{Two, 0x40800000, 0x40C00000, Two}}));
             // The ADDi mask is 12, x and y, so these two lanes are the ones checked.
             EXPECT_EQ(o.regs.VF[4].UL[0], Two);
             EXPECT_EQ(o.regs.VF[4].UL[1], Two);
         }},
        {"MULx by VF0 is a zero with fs's sign even for a NaN (fs left unread by the analysis)", none, true,
         single(Enc::upper(0x18, 15, 0, 1, 3)), mulByVf0Operands,
         [](const VuRunOutcome& o) {
             // VF0.x is 0. The NaN, 1 and +Inf have a clear sign bit and give +0, while -2 gives
             // -0; IEEE rules would make a NaN of both NaN * 0 and Inf * 0.
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0, 0, 0x80000000, 0}}));
         }},
        {"MULx by VF0 of an fs the pair before wrote", none, true,
         pairs({{Enc::add(15, 1, 1, 1), Enc::lnop}, {Enc::upper(0x18, 15, 0, 1, 3), Enc::lnop}}),
         [](VURegisters& u) {
             // The ADD doubles these to (2, -4, 2, -4), and the MULx right after it turns them
             // into (0, -0, 0, -0).
             u.VF[1] = {{One, 0xC0000000, One, 0xC0000000}};
         },
         [](const VuRunOutcome& o) {
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0, 0x80000000, 0, 0x80000000}}));
         }},
        {"MULy by VF0 into some lanes", none, true, single(Enc::upper(0x19, 10, 0, 1, 3)), mulByVf0Operands,
         [](const VuRunOutcome& o) {
             // Mask 10 selects x and z: the NaN becomes +0 and -2 becomes -0, while y and w keep
             // the 6 and 8 they started with.
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0, 0x40C00000, 0x80000000, 0x41000000}}));
         }},
        {"MULw by VF0 copies fs", none, true, single(Enc::upper(0x1B, 15, 0, 1, 3)), vuUpperOperands,
         [](const VuRunOutcome& o) {
             // VF0.w is 1, so the product is fs itself: 1.5, -2.25, 3, -0.75.
             EXPECT_TRUE(
                 sameVector(o.regs.VF[3], VuVector{{0x3FC00000, 0xC0100000, 0x40400000, 0xBF400000}}));
         }},
        // ACC = fs * ft first, then MSUB fs = ACC - fs * ft: +0, as the VU gives, in every lane.
        {"MSUB into fs of ACC equal to the product is +0", none, true,
         pairs({{Enc::upper(0x3E, 15, 2, 1, 10), Enc::lnop},
                nop,
                nop,
                nop,
                {Enc::upper(0x2D, 15, 2, 1, 1), Enc::lnop}}),
         vuUpperOperands,
         [](const VuRunOutcome& o) {
             EXPECT_TRUE(sameVector(o.regs.VF[1], VuVector{{0, 0, 0, 0}}));
         }},
        {"MAX orders +0 over -0 and a positive NaN over +Inf", none, true,
         single(Enc::upper(0x2B, 15, 2, 1, 3)), maxMinOperands,
         [](const VuRunOutcome& o)
         { EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0, nan, 0, 0xBF800000}})); }},
        {"MINI takes -0 under +0", none, true, single(Enc::upper(0x2F, 15, 2, 1, 3)), maxMinOperands,
         [](const VuRunOutcome& o) {
             // The results fit an ordering by sign and bit pattern: -0 lies below +0, +Inf below
             // the positive NaN, and -2 below -1.
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0x80000000, inf, 0x80000000, 0xC0000000}}));
         }},
        {"MAX and MINI leave the flags of the instruction before", none, true,
         pairs({{Enc::add(15, 3, 1, 1), Enc::lnop},
                {Enc::upper(0x2B, 15, 2, 1, 4), Enc::lnop},
                {Enc::upper(0x2F, 15, 2, 1, 5), Enc::lnop}}),
         [](VURegisters& u) {
             // Doubled, these are 0, 2, -2, 2. The zero in x sets MAC bit 3 and the negative z
             // sets bit 5, which makes 0x28; the MAX and MINI that follow must not replace it.
             u.VF[1] = {{0, 0x3F800000, 0xBF800000, 0x3F800000}};
         },
         [](const VuRunOutcome& o)
         { EXPECT_EQ(o.regs.VI[VuRegMacFlag].UL[0], 0x28u); }}, // x zero, z negative
        {"FTOI0 saturates by sign and truncates toward zero", none, false,
         single(Enc::upper(fd(0, 5), 15, 3, 1, 5)),
         [](VURegisters& u) {
             u.VF[1] = {{0x4F32D05E, 0xCF32D05E, 0xBFC00000, 0x3FC00000}};
         }, // 3e9 -3e9 -1.5 1.5
         [](const VuRunOutcome& o) {
             // The host's truncating conversion returns 0x80000000 for any value out of range,
             // which suits -3e9 but not 3e9, so the positive lane needs its own saturation to
             // 0x7FFFFFFF. Then -1.5 becomes -1 and 1.5 becomes 1.
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 1}}));
         }},
        {"FTOI4 of 1.5 is 24", none, true, single(Enc::upper(fd(1, 5), 8, 3, 1, 5)),
         [](VURegisters& u) { u.VF[1].UL[0] = 0x3FC00000; },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], 24u); }},
        {"ITOF15 of 32768 is 1.0", none, true, single(Enc::upper(fd(3, 4), 4, 3, 1, 4)),
         [](VURegisters& u) { u.VF[1].UL[1] = 32768; },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[1], One); }},
        {"CLIP appends +x and -y to the judgements before", none, true,
         single(Enc::upper(fd(3, 7), 14, 2, 1, 7)),
         [](VURegisters& u)
         {
             clipOperands(u);
             // Four judgements fit in 24 bits. Shifting by six pushes out the oldest, 0x0F, and
             // moves 0x15 up to 0x540; with the new 0x9 the register must read 0x549.
             u.clipFlag = u.VI[VuRegClipFlag].UL[0] = 0x3C0015;
         },
         [](const VuRunOutcome& o)
         { EXPECT_EQ(o.regs.VI[VuRegClipFlag].UL[0], ((0x3C0015u << 6) | 0x9) & 0xFFFFFF); }},
        {"A CLIP in the last pair of a program reaches the clip register",
         none,
         true,
         {{Enc::E | Enc::nop, Enc::lnop}, {Enc::upper(fd(3, 7), 14, 2, 1, 7), Enc::lnop}},
         clipOperands,
         newestJudgementIsPlusXMinusY},
        {"A CLIP before the last pair, in the E-bit pair",
         none,
         true,
         {nop, {Enc::E | Enc::upper(fd(3, 7), 14, 2, 1, 7), Enc::lnop}, nop},
         clipOperands,
         newestJudgementIsPlusXMinusY},
        {"The upper half of an I-bit pair reads the I before; the pair after reads the new one", none, true,
         pairs({{Enc::I | Enc::addi(15, 4, 1), Two}, {Enc::addi(15, 3, 1), Enc::lnop}}),
         [](VURegisters& u)
         {
             // The lower word of an I-bit pair is the float loaded into I. VF4 uses the old I, 1 +
             // 1 = 2, and VF3 in the next pair uses the new one, 1 + 2 = 3.
             u.VF[1] = {{One, One, One, One}};
             u.VI[VuRegI].UL[0] = One;
         },
         [](const VuRunOutcome& o)
         {
             EXPECT_EQ(o.regs.VF[4].UL[0], Two);
             EXPECT_EQ(o.regs.VF[3].UL[0], Three);
         }},
        {"An infinite I in micro memory is clamped for the sum and stays in the program", vuClampSettings[3],
         true, pairs({{Enc::I | Enc::nop, inf}, {Enc::addi(15, 3, 1), Enc::lnop}}),
         [](VURegisters& u) {
             u.VF[1] = {{One, One, One, One}};
         },
         [&](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], maxFloat); }},
        // SuperVU's own readings of values the VU cannot hold, where the interpreter clamps first.
        {"ABS keeps an infinity and a NaN", none, false, single(Enc::upper(fd(1, 7), 15, 3, 1, 7)),
         [&](VURegisters& u) {
             u.VF[1] = {{0xFF800000, 0xFFC00000, 0xBF800000, 0}};
         },
         [&](const VuRunOutcome& o) {
             EXPECT_TRUE(sameVector(o.regs.VF[3], VuVector{{inf, nan, One, 0}}));
         }},
        {"CLIP judges a NaN lane below -|w| only", none, false, single(Enc::upper(fd(3, 7), 14, 2, 1, 7)),
         [&](VURegisters& u)
         {
             // With |w| = 2, y = 1 and z = -1 are in range. The NaN in x sets the -x bit, bit 1,
             // and not the +x bit.
             u.VF[1] = {{nan, One, 0xBF800000, 0}};
             u.VF[2].UL[3] = Two;
         },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VI[VuRegClipFlag].UL[0] & 0x3F, 0x2u); }},
        {"MUL by a broadcast field clamps fs also with vuOverflow off", none, true,
         single(Enc::upper(0x18, 15, 2, 1, 3)),
         [&](VURegisters& u)
         {
             u.VF[1] = {{inf, One, One, One}};
             u.VF[2].UL[0] = One;
         },
         [&](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], maxFloat); }},
        {"vuOverflow clamps a result that overflows", overflow, true, single(Enc::add(15, 3, 1, 1)),
         [&](VURegisters& u) {
             // Doubling the largest float overflows to +Inf, which the clamp brings back to the
             // largest float.
             u.VF[1] = {{maxFloat, One, One, One}};
         },
         [&](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], maxFloat); }},
    };
    for (const Case& c : cases)
    {
        // The clamps are set before the run because they shape the generated code.
        setVuClamps(c.clamps);
        SCOPED_TRACE(c.name);
        auto [expected, got] = runBoth(c.program, c.adjust);
        // For a result of -0 SuperVU's flag update reports zero but not negative, while the
        // interpreter reports both. This evens that out before the flags are compared.
        svuCountNegativeZeroAsZero(expected, got);
        c.want(got);
        if (c.same)
        {
            EXPECT_EQ(listed(differences(expected, got, "upper")), "") << flagsOf(expected, got);
        }
    }
}

TEST_P(SuperVuUpperTest, OneLaneADDiAndADDqWithTheGameFixDropTheSmallerOperandsLowBits)
{
    struct Case
    {
        bool fix;
        u32 op, mask, fs, i, want;
    };
    constexpr u32 ADDi = 0x22, ADDq = 0x20;
    const Case cases[] = {
        {true, ADDi, 8, 0x3F800000, 0x33E00000, 0x3F800000}, // I keeps 2^-24; the tie rounds to 1
        {false, ADDi, 8, 0x3F800000, 0x33E00000, 0x3F800001},
        {true, ADDi, 4, 0x33E00000, 0x3F800000, 0x3F800000}, // operands swapped, lane y
        {true, ADDq, 2, 0x3F800000, 0xB3E00000, 0x3F7FFFFF}, // 1 - 2^-24 exactly, lane z
        {false, ADDq, 2, 0x3F800000, 0xB3E00000, 0x3F7FFFFE},
        {true, ADDi, 1, 0x3F800000, 0x337FFFFF, 0x3F800000}, // 25 apart: only I's sign survives
        {true, ADDi, 8, 0x337FFFFF, 0x3F800000, 0x3F800000},
        {true, ADDi, 4, 0x40000000, 0x40000000, 0x40800000},  // equal exponents: the plain sum
        {true, ADDi, 12, 0x3F800000, 0x33E00000, 0x3F800001}, // two lanes: the plain sum
    };
    for (const Case& c : cases)
    {
        emuConfig.Gamefixes.VuAddSubHack = c.fix;
        const auto [expected, got] = runBoth(single(Enc::upper(c.op, c.mask, 0, 1, 3)),
                                             [&](VURegisters& u)
                                             {
                                                 // The same value in all lanes lets one pair of
                                                 // numbers serve whichever lane the mask picks.
                                                 u.VF[1] = {{c.fs, c.fs, c.fs, c.fs}};
                                                 u.VI[c.op == ADDi ? VuRegI : VuRegQ].UL[0] = c.i;
                                             });
        for (int lane = 0; lane < 4; ++lane)
        {
            // Lane 0 is x, whose mask bit is 8, so the bit moves right as the lane goes up. The
            // wanted bits are fixed here, and the interpreter's outcome is not consulted.
            if (c.mask & (8 >> lane))
            {
                EXPECT_EQ(got.regs.VF[3].UL[lane], c.want)
                    << std::hex << c.fs << " + " << c.i << " lane " << lane << (c.fix ? " with" : " without")
                    << " the fix";
            }
        }
    }
}

TEST_P(SuperVuUpperTest, RandomUpperProgramsAgreeWithTheInterpreter)
{
    // Infinities, NaNs and overflowing results meet the VU's saturation only with every operand
    // and result clamped; the finite operands of "upper-fused" agree under every setting.
    struct Run
    {
        const char* instrClass;
        VuClampSetting clamps;
    };
    std::vector<Run> runs = {{"upper", vuClampSettings[3]}, {"upper", vuClampSettings[4]}};
    for (const VuClampSetting& c : vuClampSettings)
        runs.push_back({"upper-fused", c});
    for (bool sse41 : hostForms())
        for (const Run& r : runs)
        {
            useSse41(sse41);
            setVuClamps(r.clamps);
            for (u32 seed = 1; seed <= 40; ++seed)
            {
                // The program and the start values are drawn from this one generator, program
                // first, so the seed printed on failure is enough to reproduce both.
                VuProgramGenerator gen(seed);
                const std::vector<Pair> program = gen.program(r.instrClass, 16);
                auto [expected, got] = runBoth(program,
                                               [&](VURegisters& u)
                                               {
                                                   // Starts at 1 because VF0 is a constant register.
                                                   for (u32 v = 1; v < 32; ++v)
                                                       for (u32& f : u.VF[v].UL)
                                                           f = gen.startValue(r.instrClass);
                                                   for (u32& f : u.ACC.UL)
                                                       f = gen.startValue(r.instrClass);
                                                   u.VI[VuRegI].UL[0] = gen.startValue(r.instrClass);
                                                   u.VI[VuRegQ].UL[0] = gen.startValue(r.instrClass);
                                               });
                svuCountNegativeZeroAsZero(expected, got);
                EXPECT_EQ(listed(differences(expected, got, r.instrClass)), "")
                    << "VU" << index() << " " << r.instrClass << " with " << r.clamps.name << " seed " << seed
                    << (sse41 ? " on SSE4.1" : "") << flagsOf(expected, got);
            }
        }
}

// The pair record of a CLIP can come without a clip cell; the judgement still lands in a cell of
// its own, which becomes the latest clip value of the block.
TEST_P(SuperVuUpperTest, AClipWithoutAClipCellStillJudges)
{
    // Static storage gives addresses that can be written into the generated code, and MOVAPS
    // faults on an operand that is not 16-byte aligned.
    alignas(16) static u32 fsIn[4] = {Two, 0xC0000000, 0x3F000000, 0}; // 2 -2 0.5
    alignas(16) static u32 ftIn[4] = {0, 0, 0, One};
    static u32 previous;
    // Assigned here and not as an initialiser, because the static outlives the first of the two
    // parameterised runs.
    previous = 0x15;
    svu().Reset();
    VURegisters& u = unit();
    // From here to the call of svuEmitUpper the test sets by hand the state that the emitter
    // reads: the unit, the instruction record, the latest clip cell and an empty register
    // allocator.
    svuCurrentVU = &u;
    svuCompilingVU = index();
    u.VI[VuRegClipFlag].UL[0] = 0;
    VuRecInstruction rec;
    rec.regs[1].viWrite = VuUsesClip;
    rec.xmmSrc0[1] = 1;
    rec.xmmSrc1[1] = 2;
    // CLIP writes no vector register, hence no destination.
    rec.xmmDest[1] = -1;
    svuCurrentInst = &rec;
    svuLastClipCell = &previous;
    regAllocResetAll();
    u.code = Enc::upper(fd(3, 7), 14, 2, 1, 7);
    // S xmm1, T xmm2, the two clip temporaries xmm4 and xmm5, TEMP xmm3.
    const u32 info = 0x40 | 1u << 8 | 2u << 12 | 4u << 16 | 5u << 20 | 3u << 24;

    ExecutableBuffer buffer;
    xSetPtr(buffer.base());
    xMOVAPS_Xmm_M128(1, reinterpret_cast<uptr>(fsIn));
    xMOVAPS_Xmm_M128(2, reinterpret_cast<uptr>(ftIn));
    svuEmitUpper(u, info);
    // A near return, so that the emitted bytes can be called as a function.
    xWrite8(0xC3);
    reinterpret_cast<void (*)()>(buffer.base())();

    ASSERT_NE(rec.clipWrite, nullptr);
    // The previous judgement 0x15 moves up to 0x540 and the new one adds 0x9, giving 0x549.
    EXPECT_EQ(*rec.clipWrite, (0x15u << 6) | 0x9);
    EXPECT_EQ(svuLastClipCell, rec.clipWrite);
    EXPECT_EQ(u.VI[VuRegClipFlag].UL[0], 0x15u) << "the clip register holds the value before the CLIP";
    // The record is a local variable, so the global pointer to it must not outlive the test.
    svuCurrentInst = nullptr;
}

INSTANTIATE_TEST_SUITE_P(BothUnits, SuperVuUpperTest, ::testing::Values(0, 1));
