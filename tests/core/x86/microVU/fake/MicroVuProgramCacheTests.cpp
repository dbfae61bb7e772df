/*
 * Tests how the program cache finds, compares and extends compiled programs, using a fake builder
 * that tracks ranges without generating code. A lookup first tries the quick choice for its start
 * address. Failing that, it compares micro memory with each candidate's recorded ranges, and
 * builds when no program or no block fits. The tests change memory, forget the quick choices to
 * force a comparison, then read the outcome from the returned address, the program count and the
 * build count.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "../MicroVuTestState.h"
#include "FakeBlockBuilder.h"
#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuState.h"

namespace
{
// VU1's cache over a micro memory of the test's own, restarted empty.
class MicroVuProgramCacheTest : public ::testing::Test
{
protected:
    std::unique_ptr<MicroVUState> m_state = std::make_unique<MicroVUState>();
    MicroVUState& mVU = *m_state;
    std::vector<u8> m_micro = std::vector<u8>(0x4000);
    u8* m_savedMicro = VU1.microMemory;

    // One test calls this again for each of its cases, so it has to clear whatever an earlier case
    // left in the memory, the lists and the builder.
    void SetUp() override
    {
        sizeForVu1(mVU, m_micro.data());
        mVU.cleared = 1;
        mVU.progMatchState = -1;
        mVU.progCount = 0;
        std::fill(m_micro.begin(), m_micro.end(), 0);
        mVUemptyProgramLists(mVU);
        fakeBlockBuilder = {};
    }
    void TearDown() override
    {
        mVUreleaseProgramLists(mVU);
        VU1.microMemory = m_savedMicro;
    }

    void* lookup(u32 pc, const MicroVUPipeState& state = {}) { return mVUsearchProgram(mVU, pc, state); }
    // Makes the next lookup compare memory again while the programs themselves stay in their
    // lists.
    void forgetQuickChoices()
    {
        for (MicroVUQuickLookup& q : mVU.quickLookup)
            q = {};
        mVU.cleared = 1;
    }
    void write(u32 addr, u32 word) { std::memcpy(&m_micro[addr], &word, 4); }
    std::vector<MicroVURange> rangesOf(const MicroVUCachedProgram* prog)
    {
        return {prog->ranges->begin(), prog->ranges->end()};
    }
};
} // namespace

// Kept outside the unnamed namespace so that the vector comparison finds it by argument-dependent
// lookup.
static bool operator==(const MicroVURange& a, const MicroVURange& b)
{
    return a.start == b.start && a.end == b.end;
}

TEST_F(MicroVuProgramCacheTest, AlternatingProgramsAtOneAddressAreEachFoundAgain)
{
    fakeBlockBuilder.pairsPerBlock = 2;
    write(0, 0x11111111);
    void* first = lookup(0);
    forgetQuickChoices();
    write(0, 0x22222222);
    void* second = lookup(0);
    ASSERT_NE(first, second);

    for (int round = 0; round < 2; ++round)
    {
        // The two contents take turns, so each lookup wants the program that the one before it did
        // not use.
        forgetQuickChoices();
        write(0, 0x11111111);
        EXPECT_EQ(lookup(0), first);
        EXPECT_EQ(mVU.progLists[0]->front(), mVU.curProg) << "the program found moves to the front";
        forgetQuickChoices();
        write(0, 0x22222222);
        EXPECT_EQ(lookup(0), second);
    }
    EXPECT_EQ(mVU.progCount, 2u);
    EXPECT_EQ(mVU.progLists[0]->size(), 2u);
    EXPECT_EQ(fakeBlockBuilder.builds, 2u);
}

TEST_F(MicroVuProgramCacheTest, OnlyTheMemoryOfTheProgramsRangesDecidesAMatch)
{
    fakeBlockBuilder.pairsPerBlock = 2; // covers 0x10-0x1F
    void* code = lookup(0x10);
    EXPECT_EQ(mVU.cleared, 0u);

    forgetQuickChoices();
    write(0x20, 1); // outside the range
    // 0x08 and 0x20 are the pairs right before and right after the range, so a comparison one pair
    // too wide would fail here.
    write(0x08, 1);
    EXPECT_EQ(lookup(0x10), code);

    // The quick choice skips the comparison until the choices are forgotten.
    write(0x18, 1);
    // The old code comes back although its memory changed, so whoever writes micro memory has to
    // have the quick choices dropped.
    EXPECT_EQ(lookup(0x10), code);
    forgetQuickChoices();
    EXPECT_NE(lookup(0x10), code);
    EXPECT_EQ(mVU.progCount, 2u);
}

TEST_F(MicroVuProgramCacheTest, BlocksAreKeyedByTheQuickKeyUnlessFlagsMustBeExact)
{
    MicroVUPipeState base{};
    void* code = lookup(0, base);

    MicroVUPipeState stalls = base;
    stalls.vfStall[3][1] = 2;
    stalls.viStall[4] = 1;
    stalls.vi15Info = 0x80000005;
    EXPECT_EQ(lookup(0, stalls), code) << "stall counts and VI15 take no part";

    MicroVUPipeState quickKey = base;
    quickKey.qStall = 1;
    EXPECT_NE(lookup(0, quickKey), code);

    MicroVUPipeState exact{};
    exact.flagsExact = 1;
    void* exactCode = lookup(0, exact);
    EXPECT_NE(exactCode, code);
    EXPECT_EQ(lookup(0, exact), exactCode);
    MicroVUPipeState spare = exact;
    spare.spare[3] = 1;
    EXPECT_NE(lookup(0, spare), exactCode) << "every byte of an exact state counts";
    MicroVUPipeState stalled = exact;
    stalled.vfStall[31][3] = 1;
    EXPECT_NE(lookup(0, stalled), exactCode);

    EXPECT_EQ(mVU.progCount, 1u);
    // Five blocks: base, the other quick key, exact, spare and stalled. The state differing in
    // stall counts alone added none, and all five share one program because the memory never
    // changed.
    EXPECT_EQ(mVU.curProg->blockLists[0]->count, 5u);
}

TEST_F(MicroVuProgramCacheTest, ABlockThatWrapsPastTheEndOfMicroMemoryRecordsTwoRanges)
{
    fakeBlockBuilder.pairsPerBlock = 3; // 0x3FF0, 0x3FF8, then 0
    lookup(0x3FF0);
    // Three pairs from 0x3FF0 reach 0x4000, which wraps to 0. A range names the addresses of its
    // first and last pair, so {0, 0} covers one pair.
    EXPECT_EQ(rangesOf(mVU.curProg), (std::vector<MicroVURange>{{0, 0}, {0x3FF0, 0x3FF8}}));

    forgetQuickChoices();
    write(0, 1);
    lookup(0x3FF0);
    EXPECT_EQ(mVU.progCount, 2u) << "the wrapped part is compared too";
}

TEST_F(MicroVuProgramCacheTest, OverlappingRangesMergeIntoTheOlderOne)
{
    struct Case
    {
        const char* name;
        u32 firstPc, firstPairs, secondPc, secondPairs;
        std::vector<MicroVURange> ranges;
    };
    // In the second case the old range is 0x10 to 0x18 and the new one 0x08 to 0x18, which merge
    // into 0x08 to 0x18. Ranges that do not meet stay separate, the newer in front.
    const Case cases[] = {
        {"one-pair range grown from its start", 0x10, 1, 0x10, 3, {{0x10, 0x20}}},
        {"new range over the old one's start", 0x10, 2, 0x08, 3, {{0x08, 0x18}}},
        {"new range ending on a one-pair range", 0x10, 1, 0x08, 2, {{0x08, 0x10}}},
        {"disjoint ranges stay apart", 0x10, 1, 0x30, 2, {{0x30, 0x38}, {0x10, 0x10}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetUp();
        fakeBlockBuilder.pairsPerBlock = c.firstPairs;
        lookup(c.firstPc);
        fakeBlockBuilder.pairsPerBlock = c.secondPairs;
        // Called directly, without a search, so that the block joins the current program.
        mVUbuildBlock(mVU, c.secondPc, MicroVUPipeState{});
        EXPECT_EQ(rangesOf(mVU.curProg), c.ranges);

        // Every pair either block was built from is compared.
        forgetQuickChoices();
        // In the disjoint case this changes 0x30, which belongs to the second block alone. Looking
        // up the first block must still miss, since a program matches as a whole.
        write(c.ranges.front().start, 0xABCD);
        lookup(c.firstPc);
        EXPECT_EQ(mVU.progCount, 2u);
    }
}

TEST_F(MicroVuProgramCacheTest, ABlockStartingInsideACoveredRangeAddsNoRange)
{
    fakeBlockBuilder.pairsPerBlock = 4;
    lookup(0);
    fakeBlockBuilder.pairsPerBlock = 1;
    // 0x10 already lies within the four pairs from 0 to 0x18.
    mVUbuildBlock(mVU, 0x10, MicroVUPipeState{});
    EXPECT_EQ(rangesOf(mVU.curProg), (std::vector<MicroVURange>{{0, 0x18}}));
}

TEST_F(MicroVuProgramCacheTest, RangesOutsideMicroMemoryAreClampedBeforeTheCompare)
{
    lookup(0x20);
    // What a compile that stopped midway or a stray bound leaves behind.
    mVU.curProg->ranges->push_back({0x40, -1});
    mVU.curProg->ranges->push_back({-16, -8});
    mVU.curProg->ranges->push_back({0x3FF0, 0x7FFFFFF8});
    forgetQuickChoices();
    EXPECT_EQ(lookup(0x20), fakeBlockCode(0));

    forgetQuickChoices();
    // 0x3FF8 is the last pair of memory, so clamping has to shorten the range to it rather than
    // drop the range.
    write(0x3FF8, 1);
    lookup(0x20);
    EXPECT_EQ(mVU.progCount, 2u) << "the clamped range still covers the last pair";
}

TEST_F(MicroVuProgramCacheTest, ACompileOnAStaleCopyRefreshesItFromMicroMemory)
{
    fakeBlockBuilder.pairsPerBlock = 1;
    lookup(0);
    write(0x100, 7); // outside the program's range
    forgetQuickChoices();
    lookup(0);
    // The program matched by its range alone, so its copy is not known to equal the rest of memory
    // and here lacks the write at 0x100.
    EXPECT_EQ(mVU.progMatchState, -1);
    // 0x40 lies outside the range that was compared, so the copy has to be refreshed before a
    // block there is recorded.
    mVUbuildBlock(mVU, 0x40, MicroVUPipeState{});
    EXPECT_EQ(mVU.progMatchState, 1);
    EXPECT_EQ(std::memcmp(mVU.curProg->microCopy, m_micro.data(), 0x4000), 0);
}

TEST_F(MicroVuProgramCacheTest, RestartDropsEveryProgramAndQuickChoice)
{
    lookup(0);
    lookup(0x800);
    mVUemptyProgramLists(mVU);
    // 0x4000 bytes hold 2048 pairs, each with its own list and quick choice.
    for (u32 i = 0; i < 2048; ++i)
    {
        ASSERT_TRUE(mVU.progLists[i] && mVU.progLists[i]->empty());
        ASSERT_EQ(mVU.quickLookup[i].prog, nullptr);
    }
    lookup(0);
    // Two builds before the restart and one after it, since the program at 0 was forgotten.
    EXPECT_EQ(fakeBlockBuilder.builds, 3u);
}
