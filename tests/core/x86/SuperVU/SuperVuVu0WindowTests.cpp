// VU0 loads through its window on VU1's registers, beside SuperVU's upper ops. The window holds
// zeros (VU1's VF0, the upper words of every VI slot), and a product of a zero with a negative
// value is -0, which SuperVU's flag update counts as zero and not negative; the mixed random
// programs keep their loads in data memory for that reason.

#include "SuperVuLowerFixture.h"

namespace
{
constexpr u32 NegOneAndHalf = 0xBFC00000, NegZero = 0x80000000;
constexpr u32 MacZeroBits = 0x0F, MacSignBits = 0xF0;
} // namespace

using SuperVuVu0WindowTest = SuperVuLowerTest;
using SuperVuWindowSeedsTest = SuperVuLowerTest;

// LQ from quadword 0x420 (VU1's VI0 slot) by a register base, then MUL of the loaded zeros by
// -1.5: both back ends load the zeros and write -0; the interpreter's MAC has the zero and sign
// bits of every field, SuperVU's the zero bits alone. Data memory is nonzero, so that a load that
// missed the window would show.
TEST_P(SuperVuVu0WindowTest, ZerosLoadedThroughTheWindowGiveNegativeZeroProducts)
{
    using namespace Enc;
    VuProgramGenerator gen(1);
    prepare(gen, {{nop, lq(0xF, 1, 1, 0)},
                  {upper(0x2A, 0xF, 3, 1, 2), lnop},
                  {nop, lnop},
                  {nop, lnop},
                  {nop, lnop},
                  {nop, lnop},
                  {E | nop, lnop},
                  {nop, lnop}});
    adjustStart(nonzeroDataMemoryAndR);
    startState().VI[1].UL[0] = 0x420;
    startState().VF[3] = {{NegOneAndHalf, NegOneAndHalf, NegOneAndHalf, NegOneAndHalf}};
    svu().Reset();
    const VuRunOutcome expected = runOn(cpu());
    const VuRunOutcome got = runOn(svu());
    for (const VuRunOutcome* o : {&expected, &got})
        for (int f = 0; f < 4; ++f)
        {
            EXPECT_EQ(o->regs.VF[1].UL[f], 0u) << "field " << f;
            EXPECT_EQ(o->regs.VF[2].UL[f], NegZero) << "field " << f;
        }
    EXPECT_EQ(expected.regs.VI[VuRegMacFlag].UL[0], MacZeroBits | MacSignBits);
    EXPECT_EQ(got.regs.VI[VuRegMacFlag].UL[0], MacZeroBits);
}

INSTANTIATE_TEST_SUITE_P(Vu0, SuperVuVu0WindowTest, ::testing::Values(0));

// Mixed random programs whose loads, with a random base, reached the window on VU0.
TEST_P(SuperVuWindowSeedsTest, MixedProgramsOnceLoadingThroughTheWindowAgreeWithTheInterpreter)
{
    for (u32 seed : {328u, 1327u, 2146u, 2249u, 2261u, 2498u})
        agreeOnGenerated(seed, "svu-mixed", 16, nonzeroDataMemoryAndR);
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuWindowSeedsTest, ::testing::Values(0, 1));
