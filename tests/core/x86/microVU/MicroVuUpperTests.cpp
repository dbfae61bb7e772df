/*
 * Runs short VU programs through microVU's real upper-instruction translators and checks the
 * registers and flags they leave. Family and random tests compare the outcome with the
 * interpreter's from the same starting state; the other tests compare microVU with fixed bit
 * patterns, since there the two are allowed to differ. The programs end in a pair that asks for
 * exact flags, followed by one more pair that still runs after the E bit. The test parameter
 * selects VU0 or VU1, and the fixture sets up tables, rounding and options before that recompiler
 * is reserved.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "TestMicroOps.h"
#include "Utilities/PageFaultSource.h"
#include "VuDifferentialRig.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuCompiler.h"

// A lower op of the tests' own at an entry the VU leaves unassigned (the interpreter does nothing
// there): in the E-bit pair it asks for the exact status and MAC flags at the program's end, as
// a successor reading them would, so that the flags the program leaves can be compared.
inline void needFlagsAtEnd(MicroVUState& mVU, int pass)
{
    // Acts in the analysis pass alone, so the op emits no code and only widens the set of flags
    // that must be exact.
    if (pass == mVUpassAnalyze)
        mVUcurState(mVU).flagsExact |= 3;
}
constexpr u32 needFlagsOp = 0x32;

// The upper instructions through the real upper tables (the lower half runs the tests' own
// translators), each run on the interpreter and on microVU from the same state.
class MicroVuUpperTest : public VuDifferentialRig
{
protected:
    // Must be declared before m_ops: members are built in order, and the constructor of Installed
    // overwrites two entries of this table with test translators.
    std::array<MicroVUOpFn, 64> m_upper = mVUupperOps;
    TestMicroOps::Installed m_ops;
    MicroVU0Recompiler m_rec0;
    MicroVU1Recompiler m_rec1;
    VuRecSettings m_saved;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        // Undoes the upper half of what m_ops installed, while the lower table keeps the test
        // translators.
        mVUupperOps = m_upper;
        // m_ops saved the lower table before this entry was set, so its destructor removes the
        // entry too.
        mVUlowerOps[needFlagsOp] = needFlagsAtEnd;
        createPageFaultEvents();
        hostCpuInfo.Identify();
        // Round to nearest as the interpreter does; denormals read and written as zero as the VU does.
        vuMxcsr = SseMxcsr(0x9FC0);
        // What the exit stub leaves for the host code after a run: every exception masked.
        fpuMxcsr = SseMxcsr(0x1F80);
        // These options change results, so each test starts with them off and a case turns on what
        // it needs.
        emuConfig.Speedhacks.vuMinMax = false;
        emuConfig.Speedhacks.vuFlagHack = false;
        emuConfig.Gamefixes.VuAddSubHack = false;
        // Only the recompiler of the unit under test is reserved, although TearDown shuts both
        // down.
        rec().Reserve();
        rec().Reset();
    }
    void TearDown() override
    {
        m_rec0.Shutdown();
        m_rec1.Shutdown();
        m_saved.restore();
        VuDifferentialRig::TearDown();
    }

    // The cast gives the conditional a common base type; without it the two unrelated derived
    // classes would not compile as its operands.
    MicroVuRecompiler& rec() { return index() ? static_cast<MicroVuRecompiler&>(m_rec1) : m_rec0; }

    // In the pair, first is the interpreter's outcome and second is microVU's.
    std::pair<VuRunOutcome, VuRunOutcome> runBoth(const std::vector<Pair>& program,
                                                  const std::function<void(VURegisters&)>& adjust)
    {
        return VuDifferentialRig::runBoth(rec(), program, adjust);
    }

    // The interpreter runs here as well, but its outcome is dropped because these cases expect
    // results of microVU's own.
    VuRunOutcome runRec(const std::vector<Pair>& program, const std::function<void(VURegisters&)>& adjust)
    {
        return runBoth(program, adjust).second;
    }
};

namespace
{
const Pair nop = {Enc::nop, Enc::lnop};
const Pair endPair = {Enc::E | Enc::nop, Enc::lower(needFlagsOp, 0, 0, 0, 0)};

// Four pairs let the results and flags of the last instruction arrive before the program ends.
std::vector<Pair> single(u32 upper)
{
    // The tested pair is at index 0, the end pair at 5, and the last nop fills the slot after the
    // E bit.
    return {{upper, Enc::lnop}, nop, nop, nop, nop, endPair, nop};
}

u32 fd(u32 column, u32 row)
{
    // The row is already in bits 6-10 here. Callers pass it again as the last argument of word(),
    // which fills the same bits with the same value.
    return 0x3C | column | row << 6;
}

// An upper word: opcode bits 0-5 and bits 6-10 (Fd, or the FD table row).
u32 word(u32 op, u32 dest, u32 ft, u32 fs, u32 fdOrRow)
{
    return Enc::upper(op, dest, ft, fs, fdOrRow);
}

} // namespace

TEST_P(MicroVuUpperTest, EveryFamilyAgreesWithTheInterpreterForEachMaskAndClampSetting)
{
    // Fields count x 8, y 4, z 2 and w 1, so xz is 10 and xyz is 14. The list mixes full, single
    // and partial writes.
    compareUpperFamilies(rec(), {{"xyzw", 15}, {"x", 8}, {"y", 4}, {"xz", 10}, {"xyz", 14}}, endPair);
}

TEST_P(MicroVuUpperTest, CasesWhereMicroVuKeepsItsOwnResults)
{
    // Words the emitters produce where the interpreter's VU model differs, or which pin a
    // shortcut down. `want` checks microVU's outcome.
    struct Case
    {
        const char* name;
        VuClampSetting clamps;
        // Switches the VuAddSubHack game fix for this case.
        bool addSubFix;
        std::vector<Pair> program;
        // Sets the starting registers, and for one case an option as well.
        std::function<void(VURegisters&)> adjust;
        std::function<void(const VuRunOutcome&)> want;
    };
    const VuClampSetting none = vuClampSettings[0];
    const u32 inf = 0x7F800000;
    const Case cases[] = {
        {"SUB of a register from itself is zero without a subtraction (inf - inf would be NaN)", none, false,
         single(word(0x2C, 15, 2, 2, 1)),
         [&](VURegisters& u) {
             u.VF[2] = {{inf, inf, 0xFF800000, 0x7FC00000}};
         },
         [](const VuRunOutcome& o)
         {
             // The OR is zero only if all four lanes are +0; a -0 in any of them would fail.
             EXPECT_EQ(o.regs.VF[1].UL[0] | o.regs.VF[1].UL[1] | o.regs.VF[1].UL[2] | o.regs.VF[1].UL[3], 0u);
             EXPECT_EQ(o.regs.VI[VuRegMacFlag].UL[0], 0xFu) << "zero in every field";
         }},
        {"SUBx in the broadcast form subtracts", none, false, single(word(0x04, 8, 2, 2, 1)),
         [&](VURegisters& u) { u.VF[2].UL[0] = inf; },
         [](const VuRunOutcome& o)
         { EXPECT_EQ(o.regs.VF[1].UL[0], 0xFFC00000u) << "the default NaN of inf - inf"; }},
        {"ADDAi.x never uses the game fix", none, true, single(word(fd(2, 8), 8, 0, 1, 8)),
         [](VURegisters& u)
         {
             // 1 + 1.75 * 2^-24 lies above the halfway point 2^-24 between 1 and the next float,
             // so the full sum rounds up to 0x3F800001. The game fix would cut the small operand
             // and give 0x3F800000.
             u.VF[1].UL[0] = 0x3F800000;
             u.VI[VuRegI].UL[0] = 0x33E00000;
         },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.ACC.UL[0], 0x3F800001u); }},
        {"ADDq.x never uses the game fix", none, true, single(word(0x20, 8, 0, 1, 3)),
         [](VURegisters& u)
         {
             // The same operands as in the ADDAi case, with Q in place of I.
             u.VF[1].UL[0] = 0x3F800000;
             u.VI[VuRegQ].UL[0] = 0x33E00000;
         },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], 0x3F800001u); }},
        {"FTOI0 saturates by sign, a positive NaN to the largest integer", none, false,
         single(word(fd(0, 5), 15, 3, 1, 5)),
         [](VURegisters& u) {
             u.VF[1] = {{0x4F32D05E, 0xCF32D05E, 0x7FC00000, 0x3FC00000}};
         }, // 3e9 -3e9 NaN 1.5
         [](const VuRunOutcome& o)
         {
             // 3e9 is above the largest integer and saturates to 0x7FFFFFFF, where the host's own
             // conversion would give 0x80000000. -3e9 does end at 0x80000000, and 1.5 is cut to 1.
             const VuVector want = {{0x7FFFFFFF, 0x80000000, 0x7FFFFFFF, 1}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"ITOF12 of 4096 is 1.0", none, false, single(word(fd(2, 4), 8, 3, 1, 4)),
         [](VURegisters& u) { u.VF[1].UL[0] = 4096; },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[0], 0x3F800000u); }},
        {"CLIP judges against |w| and shifts the previous judgements up", none, false,
         single(word(fd(3, 7), 14, 2, 1, 7)),
         [](VURegisters& u)
         {
             u.VF[1] = {{0x40000000, 0xC0000000, 0x3F000000, 0}}; // 2 -2 0.5
             u.VF[2].UL[3] = 0xBF800000;                          // w = -1
             // Shifted up by six and cut to 24 bits this becomes 0x000540, the oldest judgement
             // falling out. x = 2 is above 1 and sets bit 0, y = -2 is below -1 and sets bit 3,
             // and z = 0.5 sets none, which gives 0x000549.
             u.VI[VuRegClipFlag].UL[0] = 0x3C0015;
         },
         [](const VuRunOutcome& o)
         { EXPECT_EQ(o.regs.VI[VuRegClipFlag].UL[0], ((0x3C0015u << 6) | 0x9) & 0xFFFFFF); }},
        {"OPMSUB.xyz leaves w of Fd alone", none, false, single(word(0x2E, 14, 2, 1, 3)), vuUpperOperands,
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VF[3].UL[3], 0x41000000u); }},
        {"The signed clamp keeps a negative NaN negative",
         {"", true, false, true},
         false,
         single(word(0x2A, 15, 2, 1, 3)),
         [](VURegisters& u)
         {
             u.VF[1] = {{0xFFC00001, 0x7FC00000, 0xFF800000, inf}};
             // Multiplying by 1.0 lets the clamped operand appear unchanged in the result.
             u.VF[2] = {{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}};
         },
         [](const VuRunOutcome& o)
         {
             const VuVector want = {{0xFF7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F7FFFFF}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"The plain clamp reads any NaN as +max",
         {"", true, false, false},
         false,
         single(word(0x2A, 15, 2, 1, 3)),
         [](VURegisters& u)
         {
             u.VF[1] = {{0xFFC00001, 0x7FC00000, 0xFF800000, inf}};
             u.VF[2] = {{0x3F800000, 0x3F800000, 0x3F800000, 0x3F800000}};
         },
         [](const VuRunOutcome& o)
         {
             // Only x differs from the signed clamp: the negative NaN 0xFFC00001 becomes +max,
             // while -inf in z still becomes -max.
             const VuVector want = {{0x7F7FFFFF, 0x7F7FFFFF, 0xFF7FFFFF, 0x7F7FFFFF}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"MAX orders raw patterns: +0 over -0, a denormal over 0, a NaN over inf", none, false,
         single(word(0x2B, 15, 2, 1, 3)),
         [](VURegisters& u)
         {
             // Lane w has two negative numbers, -1 and -2. Their raw patterns run against their
             // values, so -1 (0xBF800000) must win although 0xC0000000 is the larger pattern.
             u.VF[1] = {{0, 1, inf, 0xBF800000}};
             u.VF[2] = {{0x80000000, 0, 0x7FC00000, 0xC0000000}};
         },
         [](const VuRunOutcome& o)
         {
             const VuVector want = {{0, 1, 0x7FC00000, 0xBF800000}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"The vuMinMax speed hack is the host's MAXPS: the second operand on ties and NaNs", none, false,
         single(word(0x2B, 15, 2, 1, 3)),
         [](VURegisters& u)
         {
             // Set here because the loop below only sets the clamps and the add/sub fix. The check
             // turns it off again, so that the cases after this one get the exact MAX and MINI.
             emuConfig.Speedhacks.vuMinMax = true;
             u.VF[1] = {{0, 1, inf, 0xBF800000}};
             u.VF[2] = {{0x80000000, 0, 0x7FC00000, 0xC0000000}};
         },
         [](const VuRunOutcome& o)
         {
             emuConfig.Speedhacks.vuMinMax = false;
             // The denormal reads as zero (DAZ), so it ties with 0 too.
             const VuVector want = {{0x80000000, 0, 0x7FC00000, 0xBF800000}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"MINI takes -0 under +0", none, false, single(word(0x2F, 15, 2, 1, 3)),
         [](VURegisters& u)
         {
             u.VF[1] = {{0, 1, inf, 0xBF800000}};
             u.VF[2] = {{0x80000000, 0, 0x7FC00000, 0xC0000000}};
         },
         [](const VuRunOutcome& o)
         {
             // Taken lane by lane: -0 is below +0, 0 is below the denormal, inf is below the NaN
             // pattern, and -2 is below -1.
             const VuVector want = {{0x80000000, 0, inf, 0xC0000000}};
             EXPECT_EQ(std::memcmp(&o.regs.VF[3], &want, 16), 0);
         }},
        {"MAX and MINI leave the flags of the instruction before",
         none,
         false,
         {{Enc::add(15, 3, 1, 1), Enc::lnop},
          {word(0x2B, 15, 2, 1, 4), Enc::lnop},
          {word(0x2F, 15, 2, 1, 5), Enc::lnop},
          nop,
          nop,
          nop,
          nop,
          endPair,
          nop},
         [](VURegisters& u) {
             // Doubling these gives 0, -0, -2 and 2. Zero is flagged for x and y (0xC in the low
             // four bits) and sign for y and z (0x6 in the next four), hence 0x6C. The MAX and
             // MINI that follow must not replace it.
             u.VF[1] = {{0, 0x80000000, 0xBF800000, 0x3F800000}};
         },
         [](const VuRunOutcome& o) { EXPECT_EQ(o.regs.VI[VuRegMacFlag].UL[0], 0x6Cu); }},
    };
    for (const Case& c : cases)
    {
        // Clamps and game fix have to be in place before runRec, since they shape the code that is
        // generated.
        setVuClamps(c.clamps);
        emuConfig.Gamefixes.VuAddSubHack = c.addSubFix;
        SCOPED_TRACE(c.name);
        c.want(runRec(c.program, c.adjust));
    }
}

TEST_P(MicroVuUpperTest, ADDiOfOneFieldWithTheGameFixDropsTheSmallerOperandsLowBits)
{
    struct Case
    {
        bool fix;
        u32 fs, i, want;
    };
    const Case cases[] = {
        {true, 0x3F800000, 0x33E00000, 0x3F800000},  // 1 + 1.75 * 2^-24: I keeps 2^-24, the tie rounds to 1
        {false, 0x3F800000, 0x33E00000, 0x3F800001}, // the full sum rounds up
        {true, 0x33E00000, 0x3F800000, 0x3F800000},  // the same with the operands swapped
        {true, 0x3F800000, 0xB3E00000, 0x3F7FFFFF},  // 1 - 2^-24 exactly
        {false, 0x3F800000, 0xB3E00000, 0x3F7FFFFE},
        {true, 0x3F800000, 0x337FFFFF, 0x3F800000}, // 25 apart: only I's sign survives
        {true, 0x337FFFFF, 0x3F800000, 0x3F800000},
        {true, 0x40000000, 0x40000000, 0x40800000}, // equal exponents: the plain sum
    };
    for (const Case& c : cases)
    {
        emuConfig.Gamefixes.VuAddSubHack = c.fix;
        // Writes x alone, reading VF1.x and I, so fs and i below are the two operands.
        const VuRunOutcome o = runRec(single(word(0x22, 8, 0, 1, 3)),
                                      [&](VURegisters& u)
                                      {
                                          u.VF[1].UL[0] = c.fs;
                                          u.VI[VuRegI].UL[0] = c.i;
                                      });
        EXPECT_EQ(o.regs.VF[3].UL[0], c.want)
            << std::hex << c.fs << " + " << c.i << (c.fix ? " with" : " without") << " the fix";
    }
}

TEST_P(MicroVuUpperTest, RandomUpperProgramsAgreeWithTheInterpreter)
{
    // Infinities, NaNs and overflowing results meet the VU's saturation only with every operand
    // and result clamped; the finite operands of "upper-fused" agree under every setting.
    struct Run
    {
        const char* instrClass;
        VuClampSetting clamps;
    };
    // The class with special values runs under this one setting; the loop below adds the finite
    // class for every setting in the table.
    std::vector<Run> runs = {{"upper", {"vuExtraOverflow", true, true, false}}};
    for (const VuClampSetting& c : vuClampSettings)
        runs.push_back({"upper-fused", c});
    for (const Run& r : runs)
    {
        setVuClamps(r.clamps);
        for (u32 seed = 1; seed <= 40; ++seed)
        {
            // The seed fixes the program and the starting values, so the seed printed on a failure
            // is enough to repeat it.
            VuProgramGenerator gen(seed);
            std::vector<Pair> program = gen.program(r.instrClass, 16);
            // The sixteen random pairs are at 0 to 15. The pair after them is replaced so that the
            // program ends with exact flags to compare.
            program[16] = endPair;
            const auto [expected, got] = runBoth(program,
                                                 [&](VURegisters& u)
                                                 {
                                                     // Starts at 1 because VF0 is constant. The values
                                                     // come from the generator that built the program, so
                                                     // changing the order of these draws changes what
                                                     // each seed tests.
                                                     for (u32 v = 1; v < 32; ++v)
                                                         for (u32& f : u.VF[v].UL)
                                                             f = gen.startValue(r.instrClass);
                                                     for (u32& f : u.ACC.UL)
                                                         f = gen.startValue(r.instrClass);
                                                     u.VI[VuRegI].UL[0] = gen.startValue(r.instrClass);
                                                     u.VI[VuRegQ].UL[0] = gen.startValue(r.instrClass);
                                                 });
            // An empty list means agreement; otherwise the failure text shows which registers
            // differ, along with the flags of both runs.
            EXPECT_EQ(listed(differences(expected, got, r.instrClass)), "")
                << "VU" << index() << " " << r.instrClass << " with " << r.clamps.name << " seed " << seed
                << flagsOf(expected, got);
        }
    }
}

// The parameter is the unit number: 0 runs the tests on VU0 and 1 on VU1.
INSTANTIATE_TEST_SUITE_P(Units, MicroVuUpperTest, ::testing::Values(0, 1));
