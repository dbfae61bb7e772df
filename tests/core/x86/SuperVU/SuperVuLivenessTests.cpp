/*
 * Checks which registers and flags the passes find live, and which host registers are then
 * assigned. The mask tests join hand-made blocks from analysed pairs and run the local pass and
 * then the solver; the others analyse a whole graph, assign registers and, for the info word, bind
 * a single pair. Binding works on global state, so the block's entry slots, the emitter's pointer
 * and VU1.code must be set before it, and the slots are cleared afterwards. In two-element arrays
 * of a record's halves, 0 is the lower half and 1 the upper; in the liveness masks, 1 is the VF
 * mask.
 */
#include <algorithm>

#include "SuperVuGraphFixture.h"
#include "core/x86/TestCodeCache.h"
#include "x86emitter.h"

using namespace SvuEnc;

namespace
{
constexpr u32 vf(u32 r)
{
    return 1u << r;
}
} // namespace

class SuperVuLivenessTest : public SuperVuGraphTest
{
protected:
    // A block of its own, no children and no flush: nothing is live at its last record, which is
    // left out of the analysis; the tests end their blocks with a NOP pair.
    VuRecBaseBlock& handBuilt(const std::vector<u32>& pcs)
    {
        // The list holds pointers, so a block returned earlier stays where it is when another is
        // added, as the loop test needs.
        svuBlockList.push_back(std::make_unique<VuRecBaseBlock>());
        VuRecBaseBlock& block = *svuBlockList.back();
        for (u32 pc : pcs)
            block.insts.push_back(analysed(pc));
        return block;
    }
};

TEST_F(SuperVuLivenessTest, SourcesOfAnAddAreDeadAfterItUnlessReadLater)
{
    pair(0x00, add(15, 1, 2, 3), lnop);
    pair(0x08, Nop, move(15, 4, 1));
    pair(0x10, Nop, move(15, 5, 3));
    // The MOVE at 0x10, the later reader of VF3, is in the block only in the second case.
    for (bool laterReadsVf3 : {false, true})
    {
        svuBlockList.clear();
        VuRecBaseBlock& block =
            handBuilt(laterReadsVf3 ? std::vector<u32>{0, 8, 0x10, 0x18} : std::vector<u32>{0, 8, 0x18});
        sVUlocalLiveness(block);
        sVUsolveLiveness();
        const std::vector<VuRecInstruction*> pairs = pairsOf(block);
        // VF1 is not live here, because the ADD writes all its fields before the MOVE reads it.
        EXPECT_EQ(pairs[0]->liveIn[1], vf(2) | vf(3));
        EXPECT_EQ(pairs[1]->liveIn[1], vf(1) | (laterReadsVf3 ? vf(3) : 0));
        // Unlike liveIn this mask counts writes too: VF4 is in it although nothing reads it.
        EXPECT_EQ(pairs[0]->usedFromHere[1],
                  vf(1) | vf(2) | vf(3) | vf(4) | (laterReadsVf3 ? vf(3) | vf(5) : 0));
    }
}

TEST_F(SuperVuLivenessTest, VfLivenessGoesAroundALoopEvenWhenNoFlagOrViChanges)
{
    // The only read of VF5. No pair here touches a VI or a flag, so a solver that repeats only
    // when that mask changes would stop before VF5 gets round to the other block.
    pair(0x08, Nop, move(15, 6, 5));
    svuBlockList.clear();
    VuRecBaseBlock& body = handBuilt({0, 8, 0x10});
    VuRecBaseBlock& back = handBuilt({0x18});
    // The two blocks form a loop: what is live at the start of body has to be live through back as
    // well.
    body.children = {&back};
    back.children = {&body};
    sVUlocalLiveness(body);
    sVUlocalLiveness(back);
    sVUsolveLiveness();
    EXPECT_EQ(back.insts.front().liveIn[1], vf(5)) << "vf5 is read after the back edge";
    EXPECT_EQ(body.insts.front().liveIn[1], vf(5));
}

// The MAC flag of the first ADD is overwritten before anything reads it. Its status is not: the
// second ADD keeps its sticky bits, which the program end reads.
TEST_F(SuperVuLivenessTest, AFlagWriteOverwrittenBeforeAnyReadIsDropped)
{
    pair(0x00, add(15, 1, 2, 3), lnop);
    pair(0x08, add(15, 4, 5, 6), lnop);
    // The flags of the two ADDs land at cycles 4 and 5 and this pair issues at 8, so both writes
    // fall inside the block.
    pair(0x40, Nop | E, lnop);
    VuRecBaseBlock* block = analyse(0);
    const auto macWrites = recordsOfType(*block, SvuWritesMac);
    ASSERT_EQ(macWrites.size(), 1u);
    EXPECT_EQ(macWrites[0]->parentPc, 8);
    const auto statusWrites = recordsOfType(*block, SvuWritesStatus);
    ASSERT_EQ(statusWrites.size(), 2u);
    EXPECT_EQ(statusWrites[0]->parentPc, 0);
    const std::vector<VuRecInstruction*> pairs = pairsOf(*block);
    // Dropping the record is not enough: the upper half's write mask must lose MAC too, or the ADD
    // would still produce it.
    EXPECT_EQ(pairs[0]->regs[1].viWrite & (SvuStatus | SvuMac), SvuStatus)
        << "the first ADD writes no MAC cell";
    EXPECT_EQ(pairs[1]->regs[1].viWrite & (SvuStatus | SvuMac), SvuStatus | SvuMac);
}

TEST_F(SuperVuLivenessTest, AnFmacOperationRunForItsFlagsKeepsThemWhenTheyLookDead)
{
    pair(0x00, add(15, 0, 2, 3), lnop); // to VF0: only the flags are a result
    pair(0x08, add(15, 4, 5, 6), lnop);
    pair(0x40, Nop | E, lnop);
    VuRecBaseBlock* block = analyse(0);
    const auto flagWrites = recordsOfType(*block, SvuWritesStatus | SvuWritesMac);
    ASSERT_EQ(flagWrites.size(), 2u);
    EXPECT_EQ(flagWrites[0]->parentPc, 0);
    // The second ADD overwrites this MAC result unread, just as in the test before, yet it stays
    // because the write to VF0 leaves the operation no other result.
    EXPECT_EQ(flagWrites[0]->type & SvuWritesMac, SvuWritesMac);
    EXPECT_EQ(pairsOf(*block)[0]->regs[1].viWrite & SvuMac, SvuMac);
}

TEST_F(SuperVuLivenessTest, ALowerHalfReadingWhatItsUpperHalfWritesGetsAFlushRegister)
{
    // Both halves read their sources before either writes, so the MOVE must get VF1 from before
    // the ADD.
    pair(0x00, add(15, 1, 2, 3), move(15, 4, 1));
    pair(0x08, Nop | E, lnop);
    VuRecBaseBlock* block = analyse(0);
    sVUpreassignAll();
    const VuRecInstruction& rec = *pairsOf(*block)[0];
    ASSERT_GE(rec.xmmDest[1], 0);
    // VF1 has one host register, which the ADD overwrites. The old value therefore needs a
    // register of its own, different from this one and from the MOVE's destination.
    EXPECT_EQ(rec.xmmSrc0[0], rec.xmmDest[1]);
    ASSERT_GE(rec.xmmOldValue[0], 0);
    EXPECT_NE(rec.xmmOldValue[0], rec.xmmDest[1]);
    EXPECT_NE(rec.xmmOldValue[0], rec.xmmSrc0[0]);
    EXPECT_NE(rec.xmmDest[0], rec.xmmOldValue[0]);
}

TEST_F(SuperVuLivenessTest, AnUpperClipGetsThreeTemporariesInItsInfoWord)
{
    pair(0x00, clip(1, 2), lnop);
    pair(0x08, Nop | E, lnop);
    VuRecBaseBlock* block = analyse(0);
    sVUpreassignAll();
    VuRecInstruction& rec = *pairsOf(*block)[0];
    // With the top bit clear, the word holds three register numbers, one in each of its low bytes.
    ASSERT_FALSE(rec.xmmTemps[1] & 0x80000000u);

    // Binding starts from the live slot table, which must match what the assignment expects at the
    // block's entry.
    std::copy(std::begin(block->entrySlots), std::end(block->entrySlots), xmmRegSlots);
    xSetPtr(testCodeCache());
    // Binding gets the instruction word through this global, not as an argument.
    VU1.code = clip(1, 2);
    const u32 info = svuBindPreassigned(1, rec);
    // The info word orders the temporaries differently from xmmTemps: bytes 0, 1 and 2 go to bits
    // 24, 16 and 20. CLIP has no destination register, so the bits at 16, which name D for other
    // operations, are free for one of them.
    const u32 t = (info >> 24) & 15, u = (info >> 16) & 15, v = (info >> 20) & 15;
    EXPECT_EQ(t, rec.xmmTemps[1] & 15);
    EXPECT_EQ(u, (rec.xmmTemps[1] >> 8) & 15);
    EXPECT_EQ(v, (rec.xmmTemps[1] >> 16) & 15);
    // The temporaries and both sources are in use together, so no two of the five may share a
    // register.
    const std::vector<u32> regs = {t, u, v, u32(rec.xmmSrc0[1]), u32(rec.xmmSrc1[1])};
    for (size_t i = 0; i < regs.size(); ++i)
        for (size_t j = i + 1; j < regs.size(); ++j)
            EXPECT_NE(regs[i], regs[j]) << i << " " << j;
    EXPECT_EQ(info & 0x40, 0x40u);
    EXPECT_EQ((info >> 8) & 15, u32(rec.xmmSrc0[1]));
    // The table is global; slots left filled would carry over into later tests.
    std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
}

// D names the destination of every form; T names it too only where the form writes its ft field,
// however the unused ft field of an I or Q form is filled.
TEST_F(SuperVuLivenessTest, TheInfoWordNamesTheDestinationAsDAndAsTOnlyForFormsThatWriteFt)
{
    // FTOI0 has an 11-bit opcode whose high part sits in the fd field: 0x17C splits into 0x3C for
    // the low six bits and 5 for fd.
    constexpr u32 MULq = 0x1C, ADDi = 0x22, ABS = 0x3D, FTOI0 = 0x17C;
    const struct
    {
        const char* name;
        u32 upper, lower;
        int half;
        bool destInT;
    } cases[] = {
        {"MULq with its ft field equal to fd", upper(MULq, 15, 3, 1, 3), lnop, 1, false},
        {"ADDi with its ft field equal to fd", upper(ADDi, 15, 3, 1, 3), lnop, 1, false},
        {"ABS into ft", upper(ABS, 15, 3, 1, 7), lnop, 1, true},
        {"ABS into the ft equal to its fixed fd bits", upper(ABS, 15, 7, 1, 7), lnop, 1, true},
        {"FTOI0 into some lanes of ft", upper(FTOI0 & 0x3F, 10, 3, 1, FTOI0 >> 6), lnop, 1, true},
        {"a lower MOVE into ft", Nop, move(15, 4, 1), 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        pair(0x00, c.upper, c.lower);
        pair(0x08, Nop | E, lnop);
        VuRecBaseBlock* block = analyse(0);
        sVUpreassignAll();
        VuRecInstruction& rec = *pairsOf(*block)[0];
        const int dest = rec.xmmDest[c.half];
        ASSERT_GE(dest, 0);

        std::copy(std::begin(block->entrySlots), std::end(block->entrySlots), xmmRegSlots);
        xSetPtr(testCodeCache());
        // For a lower-half case the upper half is bound first, with its own word in VU1.code, so
        // that the lower half finds the slots as they are after it.
        if (c.half == 0)
        {
            VU1.code = c.upper;
            svuBindPreassigned(1, rec);
        }
        VU1.code = c.half ? c.upper : c.lower;
        const u32 info = svuBindPreassigned(c.half, rec);
        // D is in bits 16 to 19 and T in bits 12 to 15.
        EXPECT_EQ(int((info >> 16) & 15), dest);
        if (c.destInT)
        {
            EXPECT_EQ(int((info >> 12) & 15), dest);
        }
        std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
    }
}
