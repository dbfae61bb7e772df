// Flag results that reach a SuperVU block along one of several paths into it, against the
// interpreter: a write-back of a pair outside the block copies the flags only on its parent's
// path, and the flags the other paths bring stay where that copy does not happen.

#include "SuperVuLowerFixture.h"
#include "core/x86/microVU/TestMicroOps.h"

namespace
{
constexpr u32 NegTwo = 0xC0000000;

// VF24 = 1 and VF27 = -2 in every field, so that their sum sets every MAC sign bit.
void negativeSum(VURegisters& u)
{
    for (int i = 0; i < 4; ++i)
    {
        u.VF[24].UL[i] = One;
        u.VF[27].UL[i] = NegTwo;
    }
}

// VI2 = -1, VI3 = 0, VI4 = 1, then the body from pair 5, the E bit after pair 24.
std::vector<Pair> withSetup(std::initializer_list<std::pair<u32, Pair>> body)
{
    using namespace Enc;
    std::vector<Pair> p(27, Pair{nop, lnop});
    p[0].lower = isubiu(2, 0, 1);
    p[1].lower = iaddiu(3, 0, 0);
    p[2].lower = iaddiu(4, 0, 1);
    for (const auto& [at, pair] : body)
        p[at] = pair;
    p[25].upper = E | nop;
    return p;
}
} // namespace

using SuperVuFlagPathTest = SuperVuLowerTest;

// An ADD in the delay slot of a branch that is never reached: the pair belongs to that branch's
// block and to the block that starts at it, which a taken branch enters and which falls into the
// FMOR's block without reading a flag itself. The FMOR reads the ADD's MAC.
TEST_P(SuperVuFlagPathTest, AMacResultOfAPairInTwoBlocksReachesTheReaderAcrossABlockWithoutReaders)
{
    using namespace Enc;
    const std::vector<Pair> program = withSetup({
        {13, {nop, ibne(2, 2, 6)}},                // never taken
        {15, {nop, ibeq(3, 3, 2)}},                // always taken, to the ADD
        {17, {nop, ibeq(2, 4, 2)}},                // never run; the ADD is its delay slot
        {18, {upper(0x28, 0xF, 27, 24, 6), lnop}}, // ADD.xyzw VF6, VF24, VF27
        {24, {nop, fmOp(0x1B, 12, 4)}},            // FMOR VI12, VI4
    });
    const VuRunOutcome got = agree("ADD in two blocks", program, "mixed", negativeSum);
    EXPECT_EQ(got.regs.VI[12].UL[0], 0xF1u) << "VU" << index();
}

// FCSET before a branch not taken and a second FCSET on the fall-through path: the first one's
// write-back in the branch target does not make the second one's clip write dead.
TEST_P(SuperVuFlagPathTest, TheLastClipWriteOfTheFallThroughPathStands)
{
    using namespace Enc;
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        u32 clip;
    } cases[] = {
        {"FCSET before a branch not taken",
         withSetup({{16, {nop, fcOp(0x11, 0xC58F9B)}},
                    {17, {nop, ibeq(2, 3, 5)}}, // not taken
                    {21, {nop, fcOp(0x11, 0x5D6E5C)}}}),
         0x5D6E5C},
        {"FCSET at a branch target, before a branch not taken",
         withSetup({{6, {nop, ibne(4, 2, 6)}}, // taken, to the first FCSET
                    {12, {nop, ibne(2, 2, 6)}},
                    {13, {nop, fcOp(0x11, 0xCC494C)}},
                    {17, {nop, fcOp(0x11, 0x0EB1B1)}}}),
         0x0EB1B1},
    };
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agree(c.name, c.program, "mixed");
        EXPECT_EQ(got.regs.VI[VuRegClipFlag].UL[0], c.clip) << c.name << ": VU" << index();
    }
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagPathTest, ::testing::Values(0, 1));
