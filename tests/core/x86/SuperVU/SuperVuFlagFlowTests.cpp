// Flag results on their way through SuperVU programs: past the end of a block, beside a CLIP and
// the clip flag's own writers, into the sticky bits of later updates, through a stall on pending
// writes, and across the ends of runs, programs and units; and Q behind a branch back into its own
// block. Each program runs on the interpreter and SuperVU, and on microVU where it is not of a
// shape microVU is known to lose results in.

#include "SuperVuLowerFixture.h"
#include "core/x86/microVU/TestMicroOps.h"

namespace
{
const Pair idle = {Enc::nop, Enc::lnop};
const Pair endPair = {Enc::E | Enc::nop, Enc::lnop};

std::vector<Pair> ending(std::vector<Pair> body)
{
    body.push_back(endPair);
    body.push_back(idle);
    return body;
}

class SuperVuFlagFlowTest : public SuperVuLowerTest
{
protected:
    MicroVU0Recompiler m_mvu0;
    MicroVU1Recompiler m_mvu1;

    u32 m_savedVu1Budget = svuVu1CycleBudget;

    void SetUp() override
    {
        SuperVuLowerTest::SetUp();
        fpuMxcsr = emuConfig.Cpu.FpuMxcsr;
        mvu().Reserve();
        mvu().Reset();
    }
    void TearDown() override
    {
        svuVu1CycleBudget = m_savedVu1Budget;
        m_mvu0.Shutdown();
        m_mvu1.Shutdown();
        SuperVuLowerTest::TearDown();
    }

    MicroVuRecompiler& mvu() { return index() ? static_cast<MicroVuRecompiler&>(m_mvu1) : m_mvu0; }

    // The program on the interpreter, SuperVU and (unless left out) microVU from the same state;
    // returns SuperVU's outcome.
    VuRunOutcome agreeOnAll(const std::string& name, const std::vector<Pair>& program, const char* instrClass,
                            bool onMicroVu = true, void (*adjust)(VURegisters&) = nullptr)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        if (adjust)
            adjustStart(adjust);
        svu().Reset();
        mvu().Reset();
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(svu());
        EXPECT_EQ(blockDifferences(expected, got, instrClass), "")
            << name << ": SuperVU on VU" << index() << flagsOf(expected, got);
        if (onMicroVu)
        {
            const VuRunOutcome micro = runOn(mvu());
            EXPECT_EQ(blockDifferences(expected, micro, instrClass), "")
                << name << ": microVU on VU" << index() << flagsOf(expected, micro);
        }
        return got;
    }
};
} // namespace

// A CLIP whose clip flag an FCSET overwrites has no clip write left, yet it still needs its two
// extra temporaries: without them they default to xmm0, where a VF register may be held.
TEST_P(SuperVuFlagFlowTest, AClipWhoseFlagIsOverwrittenLeavesTheRegistersItDoesNotOwnAlone)
{
    using namespace Enc;
    const u32 clip = upper(0x3F, 14, 7, 27, 7); // CLIPw.xyz VF27, VF7w
    const u32 addToVf8 = add(15, 8, 6, 27);     // ADD.xyzw VF8, VF6, VF27
    const u32 fcset = fcOp(0x11, 0x1B1B84);
    const struct
    {
        const char* name;
        std::vector<Pair> program;
    } cases[] = {
        {"CLIP, FCSET, ADD", ending({{clip, lnop}, {Enc::nop, fcset}, {addToVf8, lnop}})},
        {"CLIP, FCSET, two pairs, ADD",
         ending({{clip, lnop}, {Enc::nop, fcset}, idle, idle, {addToVf8, lnop}})},
        {"CLIP, FCSET, ADD reading the CLIP's ft",
         ending({{clip, lnop}, {Enc::nop, fcset}, {add(15, 8, 7, 27), lnop}})},
    };
    for (const auto& c : cases)
        agreeOnAll(c.name, c.program, "mixed");
}

// An FSSET whose status has not arrived when its block ends reaches the reader in the next block,
// whatever the branch that ends the block and wherever the FSSET sits before it.
TEST_P(SuperVuFlagFlowTest, AStatusSetJustBeforeABlockEndReachesTheNextBlock)
{
    using namespace Enc;
    const u32 fsset = fsOp(0x15, 0, 0x740);
    const Pair fsand = {Enc::nop, fsOp(0x16, 8, 0x679)};
    // microVU's own loss of a result in flight at a branch whose target lies beyond the next pair
    // is not this test's: those shapes run on SuperVU alone.
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        bool onMicroVu;
    } cases[] = {
        {"IBNE never taken, target after its slot",
         ending({{Enc::nop, fsset}, {Enc::nop, ibne(0, 0, 1)}, idle, idle, idle, idle, fsand}), true},
        {"FSSET in the delay slot",
         ending({idle, {Enc::nop, ibne(0, 0, 1)}, {Enc::nop, fsset}, idle, idle, idle, fsand}), true},
        {"IBEQ taken, target after its slot",
         ending({{Enc::nop, fsset}, {Enc::nop, ibeq(0, 0, 1)}, idle, idle, idle, idle, fsand}), true},
        {"B to the pair after its slot",
         ending({{Enc::nop, fsset}, {Enc::nop, b(1)}, idle, idle, idle, idle, fsand}), true},
        {"IBEQ taken past a pair",
         ending({{Enc::nop, fsset}, {Enc::nop, ibeq(0, 0, 2)}, idle, idle, idle, idle, fsand}), false},
    };
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agreeOnAll(c.name, c.program, "lower", c.onMicroVu);
        EXPECT_EQ(got.regs.VI[8].UL[0], 0x640u) << c.name << ": VU" << index();
        EXPECT_EQ(got.regs.VI[VuRegStatusFlag].UL[0], 0x740u) << c.name << ": VU" << index();
    }
}

// Every status update keeps sticky bits of the status before it, so the update before stays live
// wherever a later one is, though its own flags are overwritten before any reader sees them.
TEST_P(SuperVuFlagFlowTest, AnUpdateKeepsTheStickyBitsOfTheUpdateBefore)
{
    using namespace Enc;
    const u32 nonzeroSum = add(15, 4, 5, 6);
    const u32 zeroDifference = upper(0x2C, 15, 2, 2, 1); // SUB.xyzw VF1, VF2, VF2
    // IS, DS and ZS: the sticky bits on which every model agrees here (the interpreter's take the flags
    // of the update before alone, the recompilers' OR each update in).
    const Pair readSticky = {Enc::nop, fsOp(0x16, 1, 0xC40)};
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        u32 sticky;
    } cases[] = {
        {"FSSET's IS and DS",
         ending({{Enc::nop, fsOp(0x15, 0, 0xC00)}, {nonzeroSum, lnop}, idle, idle, idle, idle, readSticky}),
         0xC00},
        {"a zero's ZS",
         ending({{zeroDifference, lnop}, {nonzeroSum, lnop}, idle, idle, idle, idle, readSticky}), 0x040},
        {"a zero's ZS across a block end",
         ending({{zeroDifference, lnop},
                 {Enc::nop, b(1)},
                 idle,
                 idle,
                 {nonzeroSum, lnop},
                 idle,
                 idle,
                 idle,
                 idle,
                 readSticky}),
         0x040},
    };
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agreeOnAll(c.name, c.program, "mixed");
        EXPECT_EQ(got.regs.VI[1].UL[0], c.sticky) << c.name << ": VU" << index();
    }
}

namespace
{
// A loop at 0x48 behind a block whose own FSSET cells are the first of its program: every pass
// adds what the FSAND at its start reads of the FSSET at its end, which is still on its way when
// the pass branches back. Both units give way in the loop's first slice (VU0 at its budget, VU1 at
// a safety budget as small), and VU0 goes on as a program of its own at the loop.
std::vector<Pair> loopBehindAFlagBlock()
{
    using namespace Enc;
    std::vector<Pair> p(18, idle);
    p[0].lower = fsOp(0x15, 0, 0x400);
    p[4].lower = fsOp(0x16, 10, 0xFC0); // makes the block a flag reader: its FSSETs get cells
    p[5].lower = fsOp(0x15, 0, 0);
    p[9].lower = fsOp(0x16, 8, 0xFC0); // loop, 0x48
    p[10].lower = iaddi(1, 1, 31);     // VI1 -= 1
    p[11].lower = iadd(9, 9, 8);
    p[13].lower = fsOp(0x15, 0, 0x800);
    p[15].lower = ibne(1, 0, -7);
    return ending(p);
}

// VI1 counts the passes; VI8 and VI9 start clear.
template <u32 Passes>
void loopCount(VURegisters& u)
{
    u.VI[1].UL[0] = Passes;
    u.VI[8].UL[0] = u.VI[9].UL[0] = 0;
}

// A loop at 0x08 whose pass reads at its start the first of two FSSETs still on their way: the
// second is the block's last status, which its end leaves in the status flag before its time. The
// loop branches back with IBNE, or with B from a block of its own.
std::vector<Pair> loopWithTwoFssetsInFlight(bool backByB)
{
    using namespace Enc;
    std::vector<Pair> p(backByB ? 11 : 9, idle);
    p[1].lower = fsOp(0x16, 8, 0xFC0); // loop, 0x08
    p[2].lower = iaddi(1, 1, 31);
    p[3].lower = iadd(9, 9, 8);
    if (backByB)
    {
        p[4].lower = ibeq(1, 0, 6); // to the end, 0x58
        p[7].lower = fsOp(0x15, 0, 0x800);
        p[8].lower = fsOp(0x15, 0, 0x400);
        p[9].lower = b(-9);
    }
    else
    {
        p[5].lower = fsOp(0x15, 0, 0x800);
        p[6].lower = fsOp(0x15, 0, 0x400);
        p[7].lower = ibne(1, 0, -7);
    }
    return ending(p);
}
} // namespace

// The program the unit goes on with at the loop shares its first flag cells with the program it
// gave way in, whose FSSET cell holds 0x400: the loop's first record must not copy a cell of a
// block of the same start in the program that ran before. The second run finds both programs
// compiled.
TEST_P(SuperVuFlagFlowTest, AProgramEnteredAfreshCopiesNoCellOfTheProgramBefore)
{
    svuVu1CycleBudget = 1024;
    VuProgramGenerator gen(1);
    prepare(gen, loopBehindAFlagBlock());
    adjustStart(loopCount<300>);
    svu().Reset();
    const VuRunOutcome expected = runOn(cpu());
    for (const char* run : {"first run", "second run"})
    {
        const VuRunOutcome got = runOn(svu());
        EXPECT_EQ(blockDifferences(expected, got, "lower"), "")
            << run << ": VU" << index() << flagsOf(expected, got);
        EXPECT_EQ(got.regs.VI[9].UL[0], expected.regs.VI[9].UL[0]) << run << ": VU" << index();
    }
}

namespace
{
constexpr u32 One = 0x3F800000, Two = 0x40000000, MinusThree = 0xC0400000, MinusFour = 0xC0800000;

void setVf(VURegisters& u, u32 r, u32 x, u32 y, u32 z, u32 w)
{
    u.VF[r].UL[0] = x;
    u.VF[r].UL[1] = y;
    u.VF[r].UL[2] = z;
    u.VF[r].UL[3] = w;
}

// The first ADD's w is negative, the MUL's z and the second ADD's fields positive; the SUB's fields
// positive, the ADD.yz's negative. VI3 holds all MAC bits for FMAND and none for FMOR.
void twoWritersOfOneRegister(VURegisters& u)
{
    setVf(u, 1, One, One, One, One);
    setVf(u, 16, One, One, One, MinusFour);
    setVf(u, 9, Two, Two, Two, Two);
    setVf(u, 23, Two, Two, Two, Two);
    setVf(u, 11, 0x40A00000, 0x40A00000, 0x40A00000, 0x40A00000);
    setVf(u, 30, One, One, One, One);
    setVf(u, 8, One, One, One, One);
    setVf(u, 18, One, One, One, One);
    setVf(u, 31, MinusThree, MinusThree, MinusThree, MinusThree);
    u.VI[3].UL[0] = 0;
    u.VI[4].UL[0] = 0xFFFF;
}

std::vector<Pair> idleThen(u32 pairs, std::vector<Pair> body)
{
    std::vector<Pair> p(pairs, idle);
    p.insert(p.end(), body.begin(), body.end());
    return ending(p);
}
} // namespace

// A pair that reads a register two pending FMAC writes are still on their way to stalls as the
// unit does: on the lowest pipe entry that writes it (the upper half of a pair takes its entry
// before the lower half), and once for each source, one register read twice included. The flag
// reader in that pair sees what the stall has let through.
TEST_P(SuperVuFlagFlowTest, AStallOnTwoPendingWritesOfOneRegisterLetsTheirFlagsThroughAsTheUnitDoes)
{
    using namespace Enc;
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        u32 reader; // VI register the flag reader writes
        u32 expected;
    } cases[] = {
        // ADD.yzw VF15 (w < 0); MUL.z VF15; ADD.zw reading VF15 with FMOR VI12, VI3: the MUL's entry
        // is the lower one, so the stall waits for it and FMOR reads its MAC (no sign).
        {"the later write in the lower entry",
         idleThen(3, {{upper(0x28, 7, 16, 1, 15), lnop},
                      {upper(0x2A, 2, 23, 9, 15), lnop},
                      {upper(0x28, 3, 15, 16, 15), fmOp(0x1B, 12, 3)}}),
         12, 0},
        // SUB.xyzw VF18 (> 0); ADD.yz VF18 (< 0); MUL.yw VF22, VF18, VF18 with FMAND VI2, VI4: the
        // second source waits for the ADD, whose signs FMAND reads.
        {"one register read twice",
         idleThen(8, {{upper(0x2C, 15, 30, 11, 18), lnop},
                      {upper(0x28, 6, 31, 8, 18), lnop},
                      {upper(0x2A, 5, 18, 18, 22), fmOp(0x1A, 2, 4)}}),
         2, 0x60},
    };
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agreeOnAll(c.name, c.program, "mixed", true, twoWritersOfOneRegister);
        EXPECT_EQ(got.regs.VI[c.reader].UL[0], c.expected) << c.name << ": VU" << index();
    }
}

using SuperVuResumeTest = SuperVuFlagFlowTest;

// A VU1 program that gives way at the safety budget goes on with the results in flight: each pass
// after the first reads the first FSSET of the pass before.
TEST_P(SuperVuResumeTest, AProgramThatGaveWayGoesOnWithTheFlagsInFlight)
{
    svuVu1CycleBudget = 10;
    for (bool backByB : {false, true})
    {
        const char* name = backByB ? "back by B" : "back by IBNE";
        VuProgramGenerator gen(1);
        prepare(gen, loopWithTwoFssetsInFlight(backByB));
        adjustStart(loopCount<4>);
        svu().Reset();
        const VuRunOutcome expected = runOn(cpu());
        EXPECT_EQ(expected.regs.VI[9].UL[0], 3 * 0x800u) << name;
        const VuRunOutcome got = runOn(svu());
        EXPECT_EQ(blockDifferences(expected, got, "lower"), "") << name << flagsOf(expected, got);
    }
}

// The same while SuperVU's VU0 runs a program to its end between the slices of VU1: VU1's last
// block is its own.
TEST_P(SuperVuResumeTest, Vu0ProgramsBetweenTheSlicesLeaveVu1sLastBlockAlone)
{
    svuVu1CycleBudget = 10;
    m_svu0.Reserve();
    VuProgramGenerator gen(1);
    prepare(gen, loopWithTwoFssetsInFlight(false));
    loopCount<4>(VU1);
    // VU0's program: two pairs through the flag cells of its own, then the end.
    const std::vector<Pair> vu0Program =
        ending({{Enc::nop, Enc::fsOp(0x15, 0, 0x40)}, {Enc::nop, Enc::fsOp(0x16, 2, 0xFC0)}});
    u32* words = reinterpret_cast<u32*>(VU0.microMemory);
    for (size_t i = 0; i < vu0Program.size(); ++i)
    {
        words[2 * i] = vu0Program[i].lower;
        words[2 * i + 1] = vu0Program[i].upper;
    }
    const VURegisters start0 = VU0, start1 = VU1;
    const std::vector<u8> startBlock(block, block + sizeof(block));
    m_svu0.Reset();
    m_svu1.Reset();
    auto interleaved = [&](BaseVuCpuProvider& unit0, BaseVuCpuProvider& unit1)
    {
        VU0 = start0;
        VU1 = start1;
        std::copy(startBlock.begin(), startBlock.end(), block);
        start();
        unit1.Execute(1024);
        VU0.VI[VuRegTpc].UL[0] = 0;
        VU0.VI[VuRegVpuStat].UL[0] |= 0x1;
        for (int slice = 0; slice < 64 && (VU0.VI[VuRegVpuStat].UL[0] & 0x1); ++slice)
            unit0.Execute(1024);
        for (int slice = 0; slice < 64 && running(); ++slice)
            unit1.Execute(1024);
        return VU1.VI[9].UL[0];
    };
    const u32 expected = interleaved(vu0, vu1);
    EXPECT_EQ(expected, 3 * 0x800u);
    EXPECT_EQ(interleaved(m_svu0, m_svu1), expected);
}

using SuperVuBranchTimingTest = SuperVuFlagFlowTest;

namespace
{
// Pair 0 an ADD of the divide's operand (so that the divide stalls) or a NOP; a divide at 0x08 with
// an IBGTZ on VI1 back to it, or (latency 13) an RSQRT at 0x00 before a loop of three pairs from
// 0x08, whose first pair reads the ADD's result (a stall where the loop is entered from the head
// alone); the slot counts VI1 down; then ADDq in each of the next eight pairs, so that the pairs
// that take the old and the new Q show how many cycles the run counted up to them.
std::vector<Pair> divideBehindABranchBack(bool stallBeforeDivide, bool rsqrtBeforeLoop)
{
    using namespace Enc;
    std::vector<Pair> p;
    p.push_back({stallBeforeDivide ? add(8, 1, 5, 6) : Enc::nop, lnop});
    if (rsqrtBeforeLoop)
        p.back().lower = rsqrt(1, 0, 2, 0);
    p.push_back({Enc::nop, rsqrtBeforeLoop ? lnop : div(1, 0, 2, 0)});
    if (rsqrtBeforeLoop && stallBeforeDivide)
        p.back().upper = add(8, 4, 1, 5);
    p.push_back({Enc::nop, ibz(0x2D, 1, -2)});
    p.push_back({Enc::nop, iaddi(1, 1, 31)});
    for (u32 r = 10; r < 18; ++r)
        p.push_back({addq(8, r, 3), lnop});
    return ending(p);
}

// VI1 counts the passes; the root's operand is positive.
template <u32 Passes>
void passesOfVi1(VURegisters& u)
{
    u.VI[1].UL[0] = Passes;
    u.VF[2].UL[0] = 0x40800000;
}
} // namespace

// The block split at the branch target charges its entry's stall only where the branch enters it:
// a run falling in from the head counts the divide's pair once, so Q arrives at the reader in the
// cycle the interpreter gives it, whether the branch is taken or not.
TEST_P(SuperVuBranchTimingTest, QBehindABranchBackToTheDivideArrivesInItsCycle)
{
    const struct
    {
        const char* name;
        bool stall, rsqrtBeforeLoop;
        void (*passes)(VURegisters&);
    } cases[] = {
        {"DIV, not taken", false, false, passesOfVi1<0>},
        {"DIV after a stall, not taken", true, false, passesOfVi1<0>},
        {"DIV, taken twice", false, false, passesOfVi1<2>},
        {"DIV after a stall, taken twice", true, false, passesOfVi1<2>},
        {"RSQRT before the loop, taken once", false, true, passesOfVi1<1>},
        {"RSQRT before the loop, taken twice", false, true, passesOfVi1<2>},
        {"RSQRT before a loop that stalls at its entry, taken twice", true, true, passesOfVi1<2>},
    };
    for (const auto& c : cases)
    {
        VuProgramGenerator gen(1);
        prepare(gen, divideBehindABranchBack(c.stall, c.rsqrtBeforeLoop));
        adjustStart(c.passes);
        svu().Reset();
        mvu().Reset();
        const VuRunOutcome expected = runOn(cpu());
        for (BaseVuCpuProvider* other :
             {static_cast<BaseVuCpuProvider*>(&svu()), static_cast<BaseVuCpuProvider*>(&mvu())})
        {
            const VuRunOutcome got = runOn(*other);
            EXPECT_EQ(blockDifferences(expected, got, "mixed"), "")
                << c.name << (other == &svu() ? ": SuperVU" : ": microVU") << " on VU" << index()
                << flagsOf(expected, got);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuBranchTimingTest, ::testing::Values(0, 1));

INSTANTIATE_TEST_SUITE_P(Vu1, SuperVuResumeTest, ::testing::Values(1));

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagFlowTest, ::testing::Values(0, 1));
