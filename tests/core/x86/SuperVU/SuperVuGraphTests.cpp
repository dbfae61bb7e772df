/*
 * Runs the graph builder on short programs and checks the records it leaves: the cycle each pair
 * issues at, where a late Q or flag result gets a record of its own, and how blocks are split,
 * linked and ended. Cycles count from the start of the block that holds the record, so a result
 * that crosses into another block is rebased. The last test builds no graph and fills the FMAC and
 * integer pipes directly.
 */
#include "SuperVuGraphFixture.h"

using namespace SvuEnc;

TEST_F(SuperVuGraphTest, DividerAndEfuResultsLandAfterTheirLatencyPlusOne)
{
    const struct
    {
        const char* name;
        u32 lower;
        u16 qpLatency;
    } cases[] = {{"DIV", SvuEnc::div(1, 2), 7}, {"RSQRT", rsqrt(1, 2), 13}, {"ESIN", esin(1), 29}};
    for (const auto& c : cases)
    {
        // Puts NOP pairs back everywhere and resets the lists, so that a case starts without the
        // program of the one before.
        SetUp();
        pair(0x10, Nop, c.lower); // issues at cycle 2
        // This is pair 32, issued well after the slowest result, ESIN's at 2 + 29 = 31, so the
        // block does not end while one is in flight.
        pair(0x100, Nop | E, lnop);
        VuRecBaseBlock* block = build(0);
        const std::vector<VuRecInstruction*> pairs = pairsOf(*block);
        ASSERT_GT(pairs.size(), 3u) << c.name;
        EXPECT_EQ(pairs[2]->info.cycle, 2) << c.name;
        EXPECT_EQ(pairs[2]->qpLatency, c.qpLatency) << c.name;
        const std::vector<VuRecInstruction*> qs = recordsOfType(*block, SvuWritesQ);
        // An EFU result goes to P, not Q, so only its latency is checked and no Q record may
        // exist.
        if (c.lower == esin(1))
        {
            EXPECT_TRUE(qs.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(qs.size(), 1u) << c.name;
        EXPECT_EQ(qs[0]->parentPc, 0x10) << c.name;
        // For DIV this is 2 + 7 = 9.
        EXPECT_EQ(qs[0]->info.cycle, 2 + c.qpLatency) << c.name;
        // It sits just before the pair issued at that cycle.
        auto next = std::next(std::find_if(block->insts.begin(), block->insts.end(),
                                           [&](const VuRecInstruction& r) { return &r == qs[0]; }));
        EXPECT_EQ(next->info.cycle, 2 + c.qpLatency) << c.name;
    }
}

TEST_F(SuperVuGraphTest, AnFmacResultReadOnTheNextCycleStallsTheReaderUntilFourCyclesAfterTheWriter)
{
    pair(0x00, add(15, 1, 2, 3), lnop);
    // The dest value 8 selects x alone: one field shared with the writer is enough to stall.
    pair(0x08, add(8, 4, 1, 5), lnop); // reads vf1.x
    pair(0x10, Nop, lnop);
    pair(0x18, add(15, 6, 7, 8), lnop); // reads nothing in flight
    pair(0x20, Nop | E, lnop);
    const std::vector<VuRecInstruction*> pairs = pairsOf(*build(0));
    ASSERT_GE(pairs.size(), 4u);
    EXPECT_EQ(pairs[0]->info.cycle, 0);
    // Without the stall this pair would issue at cycle 1; it waits three cycles, and the pairs
    // after it move along with it to 5 and 6.
    EXPECT_EQ(pairs[1]->info.cycle, 4);
    EXPECT_EQ(pairs[2]->info.cycle, 5);
    EXPECT_EQ(pairs[3]->info.cycle, 6);
}

TEST_F(SuperVuGraphTest, ABranchIntoTheMiddleOfABuiltBlockSplitsItAndRebasesTheSecondHalf)
{
    // The straight run from 0 goes through this branch and its delay slot at 0x20. The target 0x08
    // lies inside that run, which becomes 0x00 to 0x08 and 0x08 to 0x28; the fall-through at 0x28
    // is the third block.
    pair(0x18, Nop, ibne(1, 0, 0x18, 0x08));
    pair(0x28, Nop | E, lnop);
    VuRecBaseBlock* first = build(0);
    ASSERT_EQ(svuBlockList.size(), 3u);
    VuRecBaseBlock* loop = blockAt(0x08);
    VuRecBaseBlock* end = blockAt(0x28);
    ASSERT_TRUE(loop && end);
    EXPECT_EQ(first->startPc, 0);
    EXPECT_EQ(first->endPc, 0x08);
    EXPECT_EQ(first->cycles, 1);
    EXPECT_EQ(first->children, std::vector<VuRecBaseBlock*>{loop});
    EXPECT_EQ(loop->endPc, 0x28);
    // The loop's own cycles are its four pairs: the branch's entry charges only a stall of the
    // first pair under the pipes it leaves (none here), and the head falls in without one.
    EXPECT_EQ(loop->cycles, 4);
    EXPECT_EQ(loop->entryDelay, 0);
    // The taken target comes first, the fall-through second.
    EXPECT_EQ(loop->children, (std::vector<VuRecBaseBlock*>{loop, end}));
    std::vector<s32> cycles;
    for (VuRecInstruction* p : pairsOf(*loop))
        cycles.push_back(p->info.cycle);
    // Counted from address 0 these pairs were at 1 to 4; the split takes off the one cycle of the
    // first block.
    EXPECT_EQ(cycles, (std::vector<s32>{0, 1, 2, 3}));
    // Pairs in the second half must be entered under the new block, or a later branch to 0x10
    // would find the wrong one.
    EXPECT_EQ(svuUnits[Unit].pcEntries[0x10 / 8].block, loop);
    EXPECT_EQ(svuUnits[Unit].pcEntries[0].block, first);
    EXPECT_EQ(end->type, SvuBlockEndsProgram | SvuBlockEndsWithE);
}

TEST_F(SuperVuGraphTest, ProgramEndsMakeOneClosedBlock)
{
    // An E bit in the first pair: that pair and its delay slot, then the flush.
    pair(0, Nop | E, lnop);
    VuRecBaseBlock* block = build(0);
    ASSERT_EQ(svuBlockList.size(), 1u);
    EXPECT_EQ(block->type, 0x05);
    EXPECT_EQ(block->endPc, 0x10);
    EXPECT_EQ(pairsOf(*block).size(), 2u);
    EXPECT_EQ(pairsOf(*block)[1]->type & SvuDelaySlot, SvuDelaySlot);
    EXPECT_EQ(block->insts.back().type, SvuFlush);
    EXPECT_EQ(svuUnits[Unit].pcEntries[1].block, nullptr) << "delay slots are not entered";

    // The address after the last pair: an empty block that ends the program.
    block = build(0x4000);
    EXPECT_EQ(block->type, 0x05);
    EXPECT_EQ(block->startPc, 0x4000);
    EXPECT_EQ(block->endPc, 0x4000);
    ASSERT_EQ(block->insts.size(), 1u);
    EXPECT_EQ(block->insts.front().type, SvuFlush);
}

TEST_F(SuperVuGraphTest, ABranchInTheDelaySlotOfAConditionalOneReplacesTheFallThrough)
{
    pair(0x00, Nop, ibne(1, 0, 0x00, 0x40));
    // When the first branch is not taken, this one still sends control to 0x60, so 0x10 is never
    // reached.
    pair(0x08, Nop, b(0x08, 0x60));
    pair(0x40, Nop | E, lnop);
    pair(0x60, Nop | E, lnop);
    VuRecBaseBlock* block = build(0);
    EXPECT_EQ(block->children, (std::vector<VuRecBaseBlock*>{blockAt(0x40), blockAt(0x60)}));
    EXPECT_EQ(blockAt(0x10), nullptr);
}

TEST_F(SuperVuGraphTest, AFlagResultDueAfterABranchEndMovesToTheTargetOrStaysBeforeAJr)
{
    // B: the status and MAC results of the ADD land two cycles into the target block.
    pair(0x00, add(15, 1, 2, 3), b(0x00, 0x20));
    pair(0x30, Nop | E, lnop);
    VuRecBaseBlock* source = build(0);
    // The source block carries the mark although its own list holds no flag record any more.
    EXPECT_TRUE(source->type & SvuBlockReadsFlags);
    EXPECT_TRUE(recordsOfType(*source, SvuFlagTypes).empty());
    VuRecBaseBlock* target = blockAt(0x20);
    ASSERT_NE(target, nullptr);
    auto flags = recordsOfType(*target, SvuWritesStatus | SvuWritesMac);
    // One record stands for both results, as they land on the same cycle.
    ASSERT_EQ(flags.size(), 1u);
    EXPECT_EQ(flags[0]->parentPc, 0);
    auto next = std::find_if(target->insts.begin(), target->insts.end(),
                             [&](const VuRecInstruction& r) { return &r == flags[0]; });
    ASSERT_NE(std::next(next), target->insts.end());
    // The ADD issues at 0 and its flags land at 4. The branch and its delay slot take two cycles,
    // which leaves 2 in the target.
    EXPECT_EQ(std::next(next)->info.cycle, 2) << "the pair at 0x30 issues at the rebased cycle 4 - 2";

    // JR: placed at the end of the block, before its flush.
    SetUp();
    // The target is in a register, so there is no known block to hand the flag record to.
    pair(0x00, add(15, 1, 2, 3), jr(1));
    VuRecBaseBlock* block = build(0);
    EXPECT_EQ(svuBlockList.size(), 1u);
    EXPECT_TRUE(block->type & SvuBlockEndsProgram);
    ASSERT_GE(block->insts.size(), 2u);
    EXPECT_EQ(block->insts.back().type, SvuFlush);
    const VuRecInstruction& wb = *std::prev(block->insts.end(), 2);
    EXPECT_EQ(wb.type, SvuWritesStatus | SvuWritesMac);
    // The result is due at cycle 4 but the block has only two pairs, so its record is brought
    // forward to the block's end at 2.
    EXPECT_EQ(wb.info.cycle, 2);
}

TEST_F(SuperVuGraphTest, ABranchReadingAViJustWrittenCapturesIt)
{
    pair(0x00, Nop, iaddiu(1, 0, 5));
    // A branch right after an integer write to its register still tests the old value, so the
    // writer has to save VI1 before changing it.
    pair(0x08, Nop, ibne(1, 0, 0x08, 0x40));
    pair(0x18, Nop | E, lnop);
    pair(0x40, Nop | E, lnop);
    const std::vector<VuRecInstruction*> pairs = pairsOf(*build(0));
    ASSERT_GE(pairs.size(), 2u);
    EXPECT_EQ(pairs[0]->type & SvuCapturesVi, SvuCapturesVi);
    EXPECT_EQ(pairs[0]->viCapture, 1);
    // The branch names the same register, which tells it to test the saved value instead of the
    // new one.
    EXPECT_EQ(pairs[1]->viCapture, 1);
}

TEST_F(SuperVuGraphTest, AFullPipeReplacesItsOldestEntryAndLeavesTheOtherPipesAlone)
{
    const VuFdivEntry fdiv = VU1.fdivPipe;
    const VuEfuEntry efu = VU1.efuPipe;
    // Despite its name this is the state before anything is queued, the reference for the last
    // comparison.
    const VURegisters after = VU1;
    // The loop variable is the global pipe clock, so each entry gets its own start cycle. Eight
    // rounds fill both pipes: FMAC registers 10 to 17 and integer registers 1 to 8, the oldest in
    // slot 0.
    for (svuPipeCycle = 10; svuPipeCycle < 18; ++svuPipeCycle)
    {
        svuQueueFmacWrite(int(svuPipeCycle), 8);
        svuQueueIaluWrite(int(svuPipeCycle - 9), 2);
    }
    svuPipeCycle = 20;
    // With no slot free, the entries started at cycle 10, registers 10 and 1, have to give way.
    svuQueueFmacWrite(30, 4);
    svuQueueIaluWrite(15, 2);
    int fmacWithOldest = 0, ialuWithOldest = 0;
    for (int i = 0; i < 8; ++i)
    {
        // Each comparison adds 0 or 1, so the sums count the slots that still hold the oldest
        // register.
        fmacWithOldest += VU1.fmacPipe[i].reg == 10;
        ialuWithOldest += VU1.ialuPipe[i].reg == 1;
    }
    EXPECT_EQ(fmacWithOldest, 0);
    EXPECT_EQ(ialuWithOldest, 0);
    EXPECT_EQ(VU1.fmacPipe[0].reg, 30);
    EXPECT_EQ(VU1.fmacPipe[0].startCycle, 20u);
    EXPECT_EQ(VU1.ialuPipe[0].reg, 15u);
    EXPECT_EQ(VU1.fmacPipe[1].reg, 11) << "the others stay";
    EXPECT_EQ(std::memcmp(&fdiv, &VU1.fdivPipe, sizeof(fdiv)), 0);
    EXPECT_EQ(std::memcmp(&efu, &VU1.efuPipe, sizeof(efu)), 0);
    // Covers the members laid out before fmacPipe, which queueing must leave unchanged.
    EXPECT_EQ(std::memcmp(&after, &VU1, offsetof(VURegisters, fmacPipe)), 0);
}
