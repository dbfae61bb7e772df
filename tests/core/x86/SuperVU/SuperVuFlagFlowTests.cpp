// Flag results on their way through SuperVU programs: past the end of a block, beside a CLIP and
// the clip flag's own writers, into the sticky bits of later updates, and across the ends of runs,
// programs and units. Each program runs on the interpreter, on SuperVU and on microVU.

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

    void SetUp() override
    {
        SuperVuLowerTest::SetUp();
        fpuMxcsr = emuConfig.Cpu.FpuMxcsr;
        mvu().Reserve();
        mvu().Reset();
    }
    void TearDown() override
    {
        m_mvu0.Shutdown();
        m_mvu1.Shutdown();
        SuperVuLowerTest::TearDown();
    }

    MicroVuRecompiler& mvu() { return index() ? static_cast<MicroVuRecompiler&>(m_mvu1) : m_mvu0; }

    // The program on the interpreter, SuperVU and (unless left out) microVU from the same state;
    // returns SuperVU's outcome.
    VuRunOutcome agreeOnAll(const std::string& name, const std::vector<Pair>& program, const char* instrClass,
                            bool onMicroVu = true)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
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

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagFlowTest, ::testing::Values(0, 1));
