/*
 * Checks the steps of microVU's block analysis one at a time, on records filled by hand. A test
 * sets stalls, register uses or flag updates for some pairs, or loads a program into micro memory,
 * calls one step and reads back what it left in the pair records, the pipe state and the Q and P
 * instances. The steps work on the global microVU1, so SetUp clears what an earlier test may have
 * left. Only the link test emits host code, which it then runs to see where the instances went.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "System/Config.h"
#include "MicroVuTestState.h"
#include "TestMicroOps.h"
#include "core/x86/TestCodeCache.h"
#include "x86/GeneratedCodeGate.h"
#include "x86emitter.h"
#include "x86/microVU/MicroVuCompiler.h"

namespace
{
// The analysis helpers and the flag pass over records of the test's own, on microVU1's record
// sized for VU1 with a micro memory of the test's own; nothing is reserved or emitted.
class MicroVuPassTest : public ::testing::Test
{
protected:
    MicroVUState& mVU = microVU1;
    // 0x4000 bytes hold 0x800 pairs of 8 bytes, the whole of VU1's micro memory.
    std::vector<u8> m_micro = std::vector<u8>(0x4000);
    // Taken while the fixture is constructed, before SetUp sizes microVU1 for the test's own
    // memory; TearDown puts the pointer back. The speedhack settings below are kept the same way.
    u8* m_savedMicro = VU1.microMemory;
    SpeedhackConfig m_savedHacks = emuConfig.Speedhacks;
    MicroVUBlockEntry m_entry{};
    TestMicroOps::Installed m_ops;

    void SetUp() override
    {
        // microVU1 outlives the test, so the records, the scratch and the counters below are set
        // to a known start, with Q and P instance 0 and the flag hack off.
        sizeForVu1(mVU, m_micro.data());
        mVU.block = {};
        mVU.stallScratch = {};
        std::memset(mVU.opInfo, 0, sizeof(mVU.opInfo));
        mVU.curBlock = &m_entry;
        mVU.startWordPos = mVU.wordPos = 0;
        mVU.instrCount = 0;
        mVU.qInst = mVU.pInst = 0;
        mVU.blockCycles = 0;
        mVU.flagHack = 0;
        mVU.branchKind = 0;
    }
    void TearDown() override
    {
        VU1.microMemory = m_savedMicro;
        emuConfig.Speedhacks = m_savedHacks;
    }

    MicroVUOpInfo& pair(u32 i) { return mVU.opInfo[i]; }
    // The steps change this state in place, so a test uses it both to set the input and to read
    // the result.
    MicroVUPipeState& cur() { return mVU.block.entryState; }
    // at is a byte offset, 8 per pair, with the lower word first: 4 * 8 starts at pair 4. Words
    // outside the program keep what they held, and the program must fit in m_micro.
    void load(const std::vector<Pair>& program, u32 at = 0)
    {
        for (size_t i = 0; i < program.size(); ++i)
        {
            std::memcpy(&m_micro[at + 8 * i], &program[i].lower, 4);
            std::memcpy(&m_micro[at + 8 * i + 4], &program[i].upper, 4);
        }
    }
    // Pairs 0 .. n-1 analysed, each with its given status update.
    void analysed(std::initializer_list<bool> statusUpdates)
    {
        // Sets only the status update and the pair count. Other marks in the records stay, so a
        // test that calls this again clears opInfo first.
        u32 i = 0;
        for (bool u : statusUpdates)
            pair(i++).statusFlag.update = u;
        mVU.instrCount = i;
    }
    // One analysed pair at pair index i: mergeStalls after the ops have filled its record.
    void merge(u32 i)
    {
        // A pair takes two words and the position is that of its upper word: pair 2 has words 4
        // and 5, so wordPos is 5.
        mVU.wordPos = 2 * i + 1;
        mVUmergeStalls(mVU);
    }
};

MicroVUVfUse vf(u8 reg, bool x, bool y, bool z, bool w)
{
    return {reg, x, y, z, w};
}
} // namespace

TEST_F(MicroVuPassTest, BothOpsOfAPairWritingOneVfDropTheLowerOrOnlyItsVfWrite)
{
    // When both ops write VF5 the upper result counts. The lower op has no other effect here, so
    // the whole op can go.
    mVU.stallScratch.upperVfReg = mVU.stallScratch.lowerVfReg = 5;
    merge(0);
    EXPECT_TRUE(pair(0).lowerIsNop);
    EXPECT_FALSE(pair(0).dropLowerVfWrite);

    mVU.stallScratch = {};
    mVU.stallScratch.upperVfReg = mVU.stallScratch.lowerVfReg = 5;
    // A VI stall marks a VI result of the lower op. Dropping the op would lose it, so only the VF
    // write may go.
    mVU.stallScratch.viStall = 1;
    merge(1);
    EXPECT_FALSE(pair(1).lowerIsNop) << "the lower op's VI write still happens";
    EXPECT_TRUE(pair(1).dropLowerVfWrite);

    // Both registers are 0 now and so equal as well; 0 stands for no VF write and must not be
    // taken for a clash.
    mVU.stallScratch = {};
    merge(2);
    EXPECT_FALSE(pair(2).lowerIsNop || pair(2).dropLowerVfWrite) << "no VF written by either";
}

TEST_F(MicroVuPassTest, TheLowerOpGoesFirstWhenTheUpperOpOverwritesAFieldItReads)
{
    struct Case
    {
        MicroVUVfUse upperWrite, lowerRead, lowerWrite, upperRead;
        bool lowerFirst, saveVf;
    };
    // A clash needs the same register and a common field: upper writing VF3.x does not disturb a
    // lower read of VF3.y. In the fourth case each op overwrites what the other reads, so neither
    // order works alone; the lower op goes first and the old VF4 is saved for the upper op. In the
    // last case the lower op writes y and the upper op reads x, so no copy is needed.
    const Case cases[] = {
        {vf(3, true, false, false, false), vf(3, true, false, false, false), {}, {}, true, false},
        {vf(3, true, false, false, false), vf(3, false, true, false, false), {}, {}, false, false},
        {vf(3, true, true, true, true), vf(4, true, true, true, true), {}, {}, false, false},
        // Upper writes VF3 read by the lower op, lower writes VF4 read by the upper op.
        {vf(3, true, true, true, true), vf(3, false, false, false, true), vf(4, false, true, false, false),
         vf(4, false, true, false, false), true, true},
        {vf(3, true, true, true, true), vf(3, false, false, false, true), vf(4, false, true, false, false),
         vf(4, true, false, false, false), true, false},
    };
    u32 i = 0;
    for (const Case& c : cases)
    {
        MicroVUOpInfo& info = pair(i);
        info.upperVfWrite = c.upperWrite;
        info.lowerVfRead[1] = c.lowerRead;
        info.lowerVfWrite = c.lowerWrite;
        info.upperVfRead[0] = c.upperRead;
        mVU.stallScratch = {};
        // Works on pair i, whose record was filled just above. Each case has a pair of its own, so
        // no result of an earlier case is in it.
        merge(i);
        EXPECT_EQ(info.lowerFirst, c.lowerFirst) << "case " << i;
        EXPECT_EQ(info.saveVfForUpper, c.saveVf) << "case " << i;
        ++i;
    }
}

TEST_F(MicroVuPassTest, AQLatencyOfSevenSetsTheDivisionFlagsAndFlipsTheInstance)
{
    // Pair 0 starts the division; each later pair advances one cycle as the analysis does.
    mVU.wordPos = 1;
    mVU.stallScratch = {};
    mVU.stallScratch.qStall = 7;
    mVUmergeStalls(mVU);
    std::vector<u32> qInstAt;
    for (u32 p = 1; p <= 8; ++p)
    {
        mVU.wordPos = 2 * p + 1;
        mVU.stallScratch = {};
        // Time moves on before the pair is merged, so pair p sees 7 - p cycles of the division
        // left.
        mVUadvanceCycles(mVU, 1);
        mVUmergeStalls(mVU);
        qInstAt.push_back(mVU.qInst);
    }
    // At pair 3 four cycles are left, 7 - 3, which is the latency of a flag update: flags set
    // there become visible together with Q.
    for (u32 p = 1; p <= 8; ++p)
        EXPECT_EQ(pair(p).divFlagNow, p == 3) << "pair " << p;
    // Entry k belongs to pair k + 1. The stall reaches 0 at pair 7, so the change to 1 is at index
    // 6.
    EXPECT_EQ(qInstAt, (std::vector<u32>{0, 0, 0, 0, 0, 0, 1, 1})) << "the 7th pair reads the other Q";
}

TEST_F(MicroVuPassTest, APLatencyEndingFlipsThePInstanceAndTrimmingDropsStallsOfOne)
{
    // One cycle takes the stall from 2 to 1, so P is still pending and its instance must not
    // change yet.
    cur().pStall = 2;
    mVU.wordPos = 1;
    mVUadvanceCycles(mVU, 1);
    EXPECT_EQ(mVU.pInst, 0u);
    cur().vfStall[7][2] = 1;
    cur().vfStall[8][0] = 2;
    cur().viStall[3] = 1;
    cur().qStall = 1;
    cur().rStall = 5;
    // Stalls of 1 are over when the next block starts and become 0, for P and Q with the change of
    // instance that goes with the end of their latency. The 2 in VF8.x stays, and the R stall is
    // cleared whatever its value.
    mVUtrimPipeState(mVU);
    EXPECT_EQ(cur().pStall, 0u);
    EXPECT_EQ(mVU.pInst, 1u) << "the P stall of 1 runs out at the block end";
    EXPECT_EQ(cur().qStall, 0u);
    EXPECT_EQ(mVU.qInst, 1u);
    EXPECT_EQ(cur().vfStall[7][2], 0u);
    EXPECT_EQ(cur().vfStall[8][0], 2u);
    EXPECT_EQ(cur().viStall[3], 0u);
    EXPECT_EQ(cur().rStall, 0u);
}

TEST_F(MicroVuPassTest, TheNewestInstanceNotAboveTheCycleIsChosen)
{
    // In a at cycle 5 the 8 is not ready yet, and 4 is the newest of -1, 4 and 0, so index 1 is
    // chosen. In b at cycle 3 nothing is ready and the answer falls back to 0. The largest
    // possible cycle makes every entry count, so c gives the 7 at index 1.
    const s32 a[4] = {-1, 4, 8, 0}, b[4] = {4, 4, 4, 4}, c[4] = {2, 7, 2, 1};
    EXPECT_EQ(findFlagInstance(5, a), 1);
    EXPECT_EQ(findFlagInstance(3, b), 0);
    EXPECT_EQ(findFlagInstance(2, c), 0) << "equal ready cycles: the lower instance";
    EXPECT_EQ(findFlagInstance(0x7FFFFFFF, c), 1);
}

TEST_F(MicroVuPassTest, AStatusReaderAfterThreeWritersReadsTheEntryOrTheFourCycleOldInstance)
{
    for (u8 stall : {0, 1})
    {
        // The previous round's results are still in the records and would mix with this one's.
        std::memset(mVU.opInfo, 0, sizeof(mVU.opInfo));
        analysed({true, true, true, false});
        // Writers in pairs 0, 1 and 2 have their flags ready at cycles 4, 5 and 6. Without a stall
        // the reader runs at cycle 3 and finds none of them ready; with a stall of 1 it runs at
        // cycle 4 and sees pair 0's.
        pair(3).stallCycles = stall;
        const MicroVUFlagCycles fc = mVUflagPass(mVU);
        // Entry: status not needed exactly, write instance 0, so instance 3 holds the entry value.
        EXPECT_EQ(pair(3).statusFlag.readInst, stall ? 0 : 3) << "stall " << int(stall);
        EXPECT_EQ(pair(0).statusFlag.writeInst, 0);
        EXPECT_EQ(pair(2).statusFlag.writeInst, 2);
        EXPECT_EQ(pair(2).statusFlag.prevWriteInst, 1);
        EXPECT_EQ(fc.statusReady[0], 4);
        EXPECT_EQ(fc.cycles, 4 + stall);
        // The low two bits hold the status instance. The block wrote 0, 1 and 2, so 3 is next.
        EXPECT_EQ(cur().flagWriteInst & 3, 3) << "the successor's write instance";
    }
}

TEST_F(MicroVuPassTest, WithTheFlagHackNoStatusUpdateNobodyReadsIsKept)
{
    analysed({true, true, false, true});
    // No pair reads status and flagsExact asks for nothing, so with the hack on all the updates
    // can be dropped.
    mVU.flagHack = 1;
    mVUflagPass(mVU);
    for (u32 i = 0; i < 4; ++i)
        EXPECT_FALSE(pair(i).statusFlag.update) << "pair " << i;

    std::memset(mVU.opInfo, 0, sizeof(mVU.opInfo));
    analysed({true, true, false, true});
    // Bit 0 asks for the status flag, bit 1 for MAC, and 7 for every flag.
    cur().flagsExact = 1;
    mVUflagPass(mVU);
    EXPECT_TRUE(pair(3).statusFlag.update) << "the successors read status";
    // Pair 0's update is ready at cycle 0 + 4 = 4, the first cycle of the successor, which can
    // therefore still read it before pair 1's arrives.
    EXPECT_TRUE(pair(0).statusFlag.update) << "within the last four pairs";
}

TEST_F(MicroVuPassTest, SuccessorsNeedingMacMakeTheLastStatusWritersComputeIt)
{
    // The block is 6 cycles long and pair 4's flags are ready at cycle 8, so at cycles 6 and 7 the
    // successor still sees those of pair 0. Both writers therefore need MAC.
    analysed({true, false, false, false, true, false});
    cur().flagsExact = 2;
    mVUflagPass(mVU);
    EXPECT_TRUE(pair(4).macFlag.update);
    EXPECT_TRUE(pair(0).macFlag.update) << "the walk stops after the writer four or more pairs back";
}

TEST_F(MicroVuPassTest, AnFssetKeepsOnlyTheNearestStatusUpdateBeforeIt)
{
    analysed({true, true, true, false});
    // FSSET replaces the sticky bits and keeps the others, so of the earlier updates only the
    // non-sticky bits of the nearest one can still be seen.
    pair(3).isFsset = true;
    mVUflagPass(mVU);
    EXPECT_TRUE(pair(2).statusFlag.update);
    EXPECT_TRUE(pair(2).statusFlag.updateNonSticky);
    EXPECT_FALSE(pair(1).statusFlag.update);
    EXPECT_FALSE(pair(0).statusFlag.update);
}

TEST_F(MicroVuPassTest, TheFlagScanVisitsABranchTargetThatLoopsToItselfOnce)
{
    // b(-1) in pair 0 leads back to pair 0 itself, so a scan that did not remember where it had
    // been would never end.
    load({{Enc::flagWriter, Enc::b(-1)}, {Enc::nop, Enc::lnop}});
    mVUflagScanTarget(mVU, 0);
    EXPECT_EQ(TestMicroOps::upperScans, 2u) << "the branch pair and its delay slot";
    // The scan moves wordPos as it reads ahead, and the analysis that calls it goes on from there.
    EXPECT_EQ(mVU.wordPos, 0u) << "restored";
}

TEST_F(MicroVuPassTest, AJumpSoonAfterABranchTargetNeedsEveryFlagUnlessTheBlockHackIsOn)
{
    // The target of JR is in a register and not known during the scan, so any flag may be read
    // there.
    load({{Enc::nop, Enc::jr(1)}, {Enc::nop, Enc::lnop}});
    for (bool hack : {false, true})
    {
        emuConfig.Speedhacks.vuBlockHack = hack;
        // The first round leaves 7 here, which would hide that the second one asks for nothing.
        cur().flagsExact = 0;
        mVUflagScanTarget(mVU, 0);
        EXPECT_EQ(cur().flagsExact, hack ? 0 : 7) << "hack " << hack;
    }
}

TEST_F(MicroVuPassTest, TheFlagScanFollowsAConditionalBranchBothWays)
{
    // 0: IBNE to 4; 1: delay; 2-3: fall-through nops; 4: a MAC reader.
    load({{Enc::nop, Enc::ibne(0, 1, 3)},
          {Enc::nop, Enc::lnop},
          {Enc::nop, Enc::lnop},
          {Enc::nop, Enc::lnop},
          {Enc::nop, Enc::fmand(1, 2)}});
    mVUflagScanTarget(mVU, 0);
    EXPECT_EQ(cur().flagsExact, 2);

    // A writer at the target: a reader four pairs after it is past the scan, three pairs is not.
    for (u32 readerPair : {8u, 7u})
    {
        // load replaces only its own pairs, so the rest of memory from pair 4 on is cleared of the
        // earlier programs.
        std::fill(m_micro.begin() + 4 * 8, m_micro.end(), 0);
        load({{Enc::flagWriter, Enc::lnop},
              {Enc::nop, Enc::lnop},
              {Enc::nop, Enc::lnop},
              {Enc::nop, Enc::lnop},
              {Enc::nop, Enc::lnop}},
             4 * 8);
        // Pair 8 is the last one loaded just above, so the reader has to be put in after that
        // program. With the writer in pair 4, a reader in pair 8 gets the writer's own flags,
        // while one in pair 7 still sees those from before the block.
        load({{Enc::nop, Enc::fmand(1, 2)}}, readerPair * 8);
        cur().flagsExact = 0;
        mVUflagScanTarget(mVU, 0);
        EXPECT_EQ(cur().flagsExact, readerPair == 8 ? 0 : 2) << "reader at pair " << readerPair;
    }
}

TEST_F(MicroVuPassTest, AScanThatMeetsNoEndOrWriterStopsAfterAllOfMicroMemory)
{
    // Every pair is empty, so only the size limit can stop the scan. It starts inside memory and
    // must wrap at the end to reach the full count of 0x800.
    load(std::vector<Pair>(0x800, {Enc::nop, Enc::lnop}));
    mVUflagScanTarget(mVU, 0x100);
    EXPECT_EQ(TestMicroOps::upperScans, 0x800u);
    EXPECT_EQ(cur().flagsExact, 0);
}

TEST_F(MicroVuPassTest, ALinkMovesEveryFlagInstanceAndQAndPWhereTheSuccessorLooksForThem)
{
    struct Case
    {
        s32 ready[4];
        // v[k] is the newest instance ready by cycle k after the block, the lower index winning a
        // tie. For ready cycles 3, 0, 1, 2 that is instance 1 at cycle 0, 2 at cycle 1, 3 at cycle
        // 2 and 0 at cycle 3. With -1, -1, -1, 0 instance 3 is the newest at every cycle.
        int v[4]; // instance k of the successor holds instance v[k] of the block
    };
    const Case cases[] = {
        {{0, 1, 2, 3}, {0, 1, 2, 3}}, {{3, 0, 1, 2}, {1, 2, 3, 0}},    {{1, 0, 3, 2}, {1, 0, 3, 2}},
        {{0, 0, 0, 0}, {0, 0, 0, 0}}, {{-1, -1, -1, 0}, {3, 3, 3, 3}}, {{2, 3, 0, 1}, {2, 3, 0, 1}},
    };
    static u32 status[4];
    // The emitted code reaches these arrays by address, and MOVAPS faults on one that is not
    // aligned to 16 bytes.
    alignas(16) static u32 xmm7[4];
    alignas(16) static const u32 qp[4] = {0x51, 0x52, 0x53, 0x54};
    // Numbers of the host registers that hold status instances 0 to 3.
    static constexpr int statusRegs[4] = {3, 5, 6, 7};
    mVU.regAllocator.clearAll();
    cur().flagsExact = 7;
    for (const Case& c : cases)
    {
        for (u32 q : {0u, 1u})
        {
            MicroVUFlagCycles fc{};
            std::copy(c.ready, c.ready + 4, fc.statusReady);
            std::copy(c.ready, c.ready + 4, fc.macReady);
            std::copy(c.ready, c.ready + 4, fc.clipReady);
            for (u32 i = 0; i < 4; ++i)
            {
                // The starting values 10, 20 and 30, each plus the index, show after the link both
                // which flag a value belongs to and which instance it came from.
                mVU.macFlagInst[i] = 20 + i;
                mVU.clipFlagInst[i] = 30 + i;
            }
            mVU.qInst = q;
            // P takes the opposite instance to Q, so code that used one index for both would fail.
            mVU.pInst = 1 - q;
            u8* code = testCodeCache();
            xSetPtr(code);
            for (int i = 0; i < 4; ++i)
                xMOV_R32_Imm32(statusRegs[i], 10 + i);
            xMOVAPS_Xmm_M128(7, reinterpret_cast<uptr>(qp));
            // Must be emitted between the loads that fill the registers and the stores that save
            // them for the checks.
            mVUalignFlagsForLink(mVU, fc);
            for (int i = 0; i < 4; ++i)
                xMOV_M32_R32(reinterpret_cast<uptr>(&status[i]), statusRegs[i]);
            xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(xmm7), 7);
            xEmitRet();
            GeneratedCodeGate().Run(code);
            for (int k = 0; k < 4; ++k)
            {
                EXPECT_EQ(status[k], 10u + c.v[k]) << "status instance " << k << " ready " << c.ready[1];
                EXPECT_EQ(mVU.macFlagInst[k], 20u + c.v[k]) << "MAC instance " << k;
                EXPECT_EQ(mVU.clipFlagInst[k], 30u + c.v[k]) << "clip instance " << k;
            }
            // Lanes 0-1 are the Q instances, 2-3 the P instances: the current ones move to 0 and 2.
            EXPECT_EQ(xmm7[0], q ? 0x52u : 0x51u);
            // With q = 1, P is at instance 0 and lane 2 keeps 0x53; with q = 0 it is at instance 1
            // and lane 3's 0x54 moves to lane 2.
            EXPECT_EQ(xmm7[2], q ? 0x53u : 0x54u);
        }
    }
}
