/*
 * Runs small micro programs and checks the registers, cycles, flags and cached blocks they leave.
 * Many tests go through agree(), which compares the interpreter with microVU and hands back the
 * microVU outcome for exact checks; the others run microVU alone, or use start() and Execute() to
 * look at a program stopped midway. Recompiler state and configuration are global, so SetUp resets
 * the recompiler and TearDown restores the configuration. Branch offsets count pairs from the one
 * after the branch, while TPC is in bytes, eight to a pair.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "System/Config.h"
#include "TestMicroOps.h"
#include "Utilities/PageFaultSource.h"
#include "VuDifferentialRig.h"
#include "core/x86/Disassembly.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVu.h"
#include "x86/microVU/MicroVuCompiler.h"

// Block shapes compiled by the real block compiler over the tests' own translators, each run on
// the interpreter and on microVU from the same state.
class MicroVuBlockTest : public VuDifferentialRig
{
protected:
    TestMicroOps::Installed m_ops;
    MicroVU0Recompiler m_rec0;
    MicroVU1Recompiler m_rec1;
    // Copied when the fixture is constructed, before a test can change a setting, so TearDown can
    // undo the change even after a failed assertion.
    RecompilerConfig m_savedRec = emuConfig.Cpu.Recompiler;

    void SetUp() override
    {
        VuDifferentialRig::SetUp();
        createPageFaultEvents();
        hostCpuInfo.Identify();
        rec().Reserve();
        rec().Reset();
    }
    void TearDown() override
    {
        m_rec0.Shutdown();
        m_rec1.Shutdown();
        emuConfig.Cpu.Recompiler = m_savedRec;
        VuDifferentialRig::TearDown();
    }

    // The cast gives both arms of the conditional the same base type; the two recompilers are
    // different classes.
    MicroVuRecompiler& rec() { return index() ? static_cast<MicroVuRecompiler&>(m_rec1) : m_rec0; }
    MicroVUState& mVU() { return index() ? microVU1 : microVU0; }

    // The program on both back ends; every field compared, the microVU outcome kept. Micro memory
    // is written behind microVU's back, so it is told, as the memory writers do.
    VuRunOutcome agree(const std::vector<Pair>& program, bool clear = true)
    {
        VuProgramGenerator gen(1);
        prepare(gen, program);
        // Without the clear, programs compiled by an earlier run stay cached, which a test needs
        // to show that a second run reuses them.
        if (clear)
            rec().Clear(0, 0);
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(rec());
        std::string fields;
        for (const std::string& f : differences(expected, got, "block"))
            fields += " " + f;
        EXPECT_TRUE(fields.empty()) << "VU" << index() << " differs in" << fields << " (TPC "
                                    << expected.regs.VI[VuRegTpc].UL[0] << " vs "
                                    << got.regs.VI[VuRegTpc].UL[0] << ", cycle " << expected.regs.cycle
                                    << " vs " << got.regs.cycle << ")";
        return got;
    }

    // There is one list per pair, so byte address 16 is entry 2. It reads the current program, so
    // call it after a run; callers check the result for null.
    MicroVUBlockList* blocksAt(u32 pc) { return mVU().curProg->blockLists[pc / 8]; }
};

namespace
{
const Pair nop = {Enc::nop, Enc::lnop};
const Pair endPair = {Enc::E | Enc::nop, Enc::lnop};
} // namespace

TEST_P(MicroVuBlockTest, AStraightProgramEndsAfterTheDelaySlotOfItsEBit)
{
    // VI1 = 0x1234, VI2 = 0x1234 - 0x34 = 0x1200, and the delay slot makes VI3 0x1201. The last
    // pair must leave VI4 at its starting value.
    const VuRunOutcome got = agree({{Enc::nop, Enc::iaddiu(1, 0, 0x1234)},
                                    {Enc::nop, Enc::isubiu(2, 1, 0x34)},
                                    nop,
                                    endPair,
                                    {Enc::nop, Enc::iaddiu(3, 2, 1)},
                                    {Enc::nop, Enc::iaddiu(4, 0, 9)}});
    EXPECT_EQ(got.regs.VI[3].UL[0], 0x1201u) << "the delay slot runs";
    EXPECT_EQ(got.regs.VI[4].UL[0], startVi(4)) << "the pair after it does not";
    EXPECT_EQ(got.regs.VI[VuRegTpc].UL[0], 5u * 8);
    EXPECT_EQ(got.regs.cycle - startCycle(), 5u) << "one cycle per pair";
}

TEST_P(MicroVuBlockTest, BranchesLinkedAndEndedAgreeWithTheInterpreter)
{
    struct Case
    {
        const char* name;
        // Delay slots count and skipped pairs do not: in the first case B at pair 0 goes to 0 + 1
        // + 2 = 3, so pairs 0, 1, 3, 4, 5 and 6 run, giving 6. The exact count also catches a
        // wrong path that both back ends might share.
        u32 cycles; // the pairs the program runs
        std::vector<Pair> program;
    };
    const Case cases[] = {
        {"B to a later block",
         6,
         {{Enc::nop, Enc::b(2)}, nop, nop, nop, {Enc::nop, Enc::iaddiu(5, 0, 7)}, endPair, nop}},
        {"B with the E-bit on the branch pair",
         2,
         {{Enc::E | Enc::nop, Enc::b(3)}, {Enc::nop, Enc::iaddiu(6, 0, 1)}, nop, nop, nop, endPair, nop}},
        {"BAL", 5, {{Enc::nop, Enc::bal(7, 2)}, nop, nop, nop, endPair, nop}},
        {"IBEQ taken and its fall-through",
         6,
         {{Enc::nop, Enc::iaddiu(1, 0, 3)},
          {Enc::nop, Enc::ibeq(1, 0, 3)},
          nop,
          {Enc::nop, Enc::iaddiu(2, 0, 5)},
          endPair,
          nop,
          {Enc::nop, Enc::iaddiu(3, 0, 4)},
          endPair,
          nop}},
        {"IBNE taken",
         7,
         {{Enc::nop, Enc::iaddiu(1, 0, 3)},
          {Enc::nop, Enc::ibne(1, 0, 3)},
          nop,
          {Enc::nop, Enc::iaddiu(2, 0, 5)},
          endPair,
          nop,
          {Enc::nop, Enc::iaddiu(3, 0, 4)},
          endPair,
          nop}},
        {"a conditional branch with the E-bit in its delay slot",
         4,
         {{Enc::nop, Enc::iaddiu(1, 0, 3)},
          {Enc::nop, Enc::ibne(1, 0, 3)},
          endPair,
          {Enc::nop, Enc::iaddiu(2, 0, 5)},
          {Enc::nop, Enc::iaddiu(4, 0, 5)},
          nop,
          {Enc::nop, Enc::iaddiu(3, 0, 4)},
          {Enc::nop, Enc::iaddiu(4, 0, 4)},
          endPair,
          nop}},
        {"JALR", 5, {{Enc::nop, Enc::iaddiu(1, 0, 4)}, {Enc::nop, Enc::jalr(2, 1)}, nop, nop, endPair, nop}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(agree(c.program).regs.cycle - startCycle(), c.cycles);
    }
}

TEST_P(MicroVuBlockTest, AConditionalBranchWithTheEBitStopsAtTheSideItTakes)
{
    // The E-bit pair is followed by its delay slot and nothing more, so the branch only decides
    // the final TPC. With VI1 = 0 it falls through to pair 3, TPC 24; with VI1 = 1 it goes to 1 +
    // 1 + 3 = 5, TPC 40. VI3 and the later end pairs are there to expose a run that continues.
    for (u32 count : {0u, 1u})
    {
        SCOPED_TRACE(count);
        const VuRunOutcome got = agree({{Enc::nop, Enc::iaddiu(1, 0, count)},
                                        {Enc::E | Enc::nop, Enc::ibne(1, 0, 3)},
                                        {Enc::nop, Enc::iaddiu(2, 0, 1)},
                                        {Enc::nop, Enc::iaddiu(3, 0, 1)},
                                        endPair,
                                        nop,
                                        endPair,
                                        nop});
        EXPECT_EQ(got.regs.VI[VuRegTpc].UL[0], count ? 5u * 8 : 3u * 8);
        EXPECT_FALSE(got.vpuStat & runningBit());
    }
}

TEST_P(MicroVuBlockTest, ALoopBackToItsOwnStartLinksTheBlockToItself)
{
    // The branch at pair 2 goes back to 2 + 1 - 2 = 1, the middle of the first block, so the loop
    // gets a block of its own at byte 8. The first pass runs inside the block at 0 and the other
    // four in the loop block.
    agree({{Enc::nop, Enc::iaddiu(1, 0, 5)},
           {Enc::nop, Enc::isubiu(1, 1, 1)},
           {Enc::nop, Enc::ibne(1, 0, -2)},
           nop,
           endPair,
           nop});
    MicroVUBlockList* loop = blocksAt(8);
    ASSERT_NE(loop, nullptr);
    // A single entry means that arriving from the first block and from the loop itself needed no
    // second version of the block.
    ASSERT_EQ(loop->count, 1u);
    const u8* code = static_cast<const u8*>(loop->first->block.code);
    char target[16];
    std::snprintf(target, sizeof(target), "0x%x", u32(reinterpret_cast<uptr>(code)));
    // Taken: JNE to itself, or, with the fall-through found first, JE there and JMP to itself.
    bool selfJump = false;
    // Searching backwards from position 0 makes rfind a starts-with test, so the jump and its
    // target must open the disassembled line.
    for (const std::string& line : disassemble(code, 1024))
        selfJump |= line.rfind("jne " + std::string(target), 0) == 0 ||
                    line.rfind("jmp " + std::string(target), 0) == 0;
    EXPECT_TRUE(selfJump) << "the taken side jumps straight to the block's own code";
}

TEST_P(MicroVuBlockTest, AJumpToCodeNotCompiledIsCompiledAtRunTimeAndThenFoundQuickly)
{
    // JR takes its target from VI2 in pairs, not bytes: 6 means byte 48, which is why the quick
    // lookup is read at index 6.
    const std::vector<Pair> program = {
        {Enc::nop, Enc::iaddiu(2, 0, 6)}, {Enc::nop, Enc::jr(2)}, nop, nop, nop, nop, endPair, nop};
    agree(program);
    const MicroVUQuickLookup& quick = mVU().quickLookup[6];
    ASSERT_NE(quick.prog, nullptr) << "the search compiled a program at the jump's target";
    ASSERT_NE(quick.blocks, nullptr);
    EXPECT_EQ(quick.blocks->count, 1u);
    const u32 programs = mVU().progCount;
    // An unchanged emit position is the stronger check: a block added to an existing program would
    // leave the program count alone but still move it.
    const u8* emitAt = mVU().cacheCur;
    agree(program, false);
    EXPECT_EQ(mVU().progCount, programs);
    EXPECT_EQ(mVU().cacheCur, emitAt) << "nothing compiled the second time";
    EXPECT_EQ(quick.blocks->count, 1u);
}

TEST_P(MicroVuBlockTest, ALongChainOfLinkedBlocksCompilesWithoutRecursion)
{
    // Each B skips nothing, going from pair i to i + 2, so every two pairs form a block: 1016
    // linked blocks on VU1 and 248 on VU0, before the end pair. The lengths leave room for the
    // closing pairs in each unit's micro memory.
    const u32 pairs = index() ? 0x7F0 : 0x1F0;
    std::vector<Pair> program;
    for (u32 i = 0; i < pairs; i += 2)
    {
        program.push_back({Enc::nop, Enc::b(1)});
        // The register cycles through 1 to 15 so that VI0, which is constant zero, is never the
        // destination, and the values left at the end show which blocks ran last.
        program.push_back({Enc::nop, Enc::iaddiu(1 + (i / 2) % 15, 0, i)});
    }
    program.push_back(endPair);
    program.push_back(nop);
    agree(program);
}

TEST_P(MicroVuBlockTest, AnUnknownOpcodeAtABlockStartEndsTheProgramAfterThatPair)
{
    VuProgramGenerator gen(1);
    // TPC 8 means one pair ran with no delay slot after it, unlike an E-bit, which would give 16.
    // Only microVU is run, so the interpreter's handling is not compared.
    prepare(gen, {{0x30, Enc::lnop}, nop, endPair, nop});
    const VuRunOutcome got = runOn(rec());
    EXPECT_EQ(got.regs.VI[VuRegTpc].UL[0], 8u);
    EXPECT_FALSE(got.vpuStat & runningBit());
}

TEST_P(MicroVuBlockTest, AnIBitImmediateThatIsNotFiniteIsClampedWhenOverflowClampingIsOn)
{
    struct Case
    {
        u32 imm;
        bool clamp;
        u32 want;
    };
    // Infinities become the largest finite value of the same sign, the NaN becomes the positive
    // one, and 1.0 passes unchanged. The last case repeats the first with clamping off and must
    // keep its bits.
    const Case cases[] = {{0x7F800000, true, 0x7F7FFFFF},
                          {0xFF800000, true, 0xFF7FFFFF},
                          {0x7FC00001, true, 0x7F7FFFFF},
                          {0x3F800000, true, 0x3F800000},
                          {0x7F800000, false, 0x7F800000}};
    for (const Case& c : cases)
    {
        emuConfig.Cpu.Recompiler.vuOverflow = c.clamp;
        // The first and last cases have the same micro code but different settings, so code cached
        // under the old setting must be dropped before the next run.
        rec().Reset();
        VuProgramGenerator gen(1);
        prepare(gen, {{Enc::I | Enc::nop, c.imm}, endPair, nop});
        EXPECT_EQ(runOn(rec()).regs.VI[VuRegI].UL[0], c.want) << std::hex << c.imm << " clamp " << c.clamp;
    }
}

TEST_P(MicroVuBlockTest, AVu0BlockEnteredWithNoCyclesLeftStopsAtItsStartAndResumesThere)
{
    VuProgramGenerator gen(1);
    if (index() != 0)
    {
        // VU1 runs past its budget, but a program that never ends leaves at a block start,
        // still running, and resumes there: here a loop on VI1 until the test clears it.
        prepare(gen, {{Enc::nop, Enc::ibne(1, 0, -1)}, nop, endPair, nop});
        VU1.VI[1].UL[0] = 1;
        start();
        m_rec1.Execute(1024);
        EXPECT_TRUE(running());
        EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 0u);
        EXPECT_GT(VU1.cycle - startCycle(), 3000000u);
        VU1.VI[1].UL[0] = 0;
        m_rec1.Execute(1024);
        EXPECT_FALSE(running());
        EXPECT_EQ(VU1.VI[VuRegTpc].UL[0], 4u * 8);
        return;
    }
    // The budget of 2 is used up by the branch and its delay slot, so VU0 reaches the block at
    // pair 2, byte 16, with nothing left and must leave before VI1 is written.
    prepare(gen, {{Enc::nop, Enc::b(1)}, nop, {Enc::nop, Enc::iaddiu(1, 0, 2)}, endPair, nop});
    start();
    m_rec0.Execute(2);
    EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 16u) << "stopped at the second block";
    EXPECT_TRUE(running());
    EXPECT_EQ(VU0.VI[1].UL[0], startVi(1));
    MicroVUBlockList* second = blocksAt(16);
    ASSERT_NE(second, nullptr);
    // The saved pipeline state has to match the state the second block was compiled for, so that
    // resuming enters that same block.
    EXPECT_EQ(std::memcmp(&microVU0.lastState, &second->first->block.entryState, 156), 0);
    m_rec0.Execute(1024);
    EXPECT_FALSE(running());
    EXPECT_EQ(VU0.VI[1].UL[0], 2u);
    EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 5u * 8);
}

// Every TEST_P of the fixture runs once with 0 and once with 1. This includes those defined below,
// since googletest expands the suites at start-up, after all of them are registered.
INSTANTIATE_TEST_SUITE_P(Units, MicroVuBlockTest, ::testing::Values(0, 1));

TEST_P(MicroVuBlockTest, ACompileDuringARunNearTheCacheEndStopsTheRunAndRestartsTheUnit)
{
    VuProgramGenerator gen(1);
    prepare(gen,
            {{Enc::nop, Enc::iaddiu(2, 0, 6)}, {Enc::nop, Enc::jr(2)}, nop, nop, nop, nop, endPair, nop});
    u8* const reserveEnd = mVU().cacheReserveEnd;
    // Room for the first block only; the jump's target is compiled while the run is under way.
    mVU().cacheReserveEnd = mVU().cacheBase + (1u << 20) + 0x40;
    start();
    EXPECT_THROW(rec().Execute(1024), Exception::OutOfMemory);
    // Put back before the second Execute, which has to compile both the first block and the jump's
    // target from an empty cache.
    mVU().cacheReserveEnd = reserveEnd;
    EXPECT_EQ(mVU().cacheCur, mVU().cacheBase) << "nothing of the half-built chain stays";
    EXPECT_EQ(mVU().progCount, 0u);
    EXPECT_TRUE(running());
    // The unit is still marked running after the exception, so another Execute carries it to the
    // end without a new start(). The final TPC is 64: the jump reaches pair 6 and its delay slot
    // is pair 7.
    rec().Execute(1024);
    EXPECT_FALSE(running());
    EXPECT_EQ(unit().VI[VuRegTpc].UL[0], 8u * 8);
}

TEST_P(MicroVuBlockTest, AProgramEndingWithResultsInFlightWritesTheirInstancesAndTheDivisionFlags)
{
    using namespace TestMicroOps;
    VuProgramGenerator gen(1);
    // The lower opcode sits in the top seven bits, hence the shift by 25. The two operations start
    // a division and an EFU function, and the program ends two pairs later.
    prepare(gen, {{Enc::nop, 0x30u << 25}, {Enc::nop, 0x31u << 25}, endPair, nop});
    const VuRunOutcome got = runOn(rec());
    EXPECT_EQ(got.regs.VI[VuRegQ].UL[0], divResult) << "Q from the instance the division wrote";
    // Only the division bits are compared, converted from microVU's own status layout to the VU
    // register's, so other status bits cannot affect the result.
    EXPECT_EQ(got.regs.VI[VuRegStatusFlag].UL[0] & mVUstatusToVu(divFlagBits), mVUstatusToVu(divFlagBits))
        << "the division flags reach the status flag at the end";
    if (index())
        EXPECT_EQ(got.regs.VI[VuRegP].UL[0], efuResult) << "P from the instance the function wrote";
    else
        EXPECT_EQ(got.regs.VI[VuRegP].UL[0], startVi(VuRegP)) << "VU0 writes no P";
}
