// An FMAC result read one to five cycles after the instruction that makes it started: the reader
// sees the new value, stalling until the fourth cycle; the cycles it waits are the interpreter's.
#include "SuperVuRigFixture.h"
#include "core/x86/microVU/MicroVuLowerFixture.h"

namespace
{
u32 F(float f)
{
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

// VF1 + VF2 = (1.5, 2.5, 3.5, 4.5) into VF10, which holds 100s before.
void fmacOperands(VURegisters& u)
{
    u.VF[1] = {{F(1), F(2), F(3), F(4)}};
    u.VF[2] = {{F(0.5f), F(0.5f), F(0.5f), F(0.5f)}};
    u.VF[10] = {{F(100), F(100), F(100), F(100)}};
    u.VI[VuRegStatusFlag].UL[0] = u.statusFlag = 0;
    u.VI[VuRegMacFlag].UL[0] = u.macFlag = 0;
}

class SuperVuFmacLatencyTest : public SuperVuRig
{
protected:
    void SetUp() override
    {
        SuperVuRig::SetUp();
        useInterpreterRounding();
        svu().Reserve();
    }
};

TEST_P(SuperVuFmacLatencyTest, AResultReadBeforeItsFourthCycleStallsTheReaderAsOnTheInterpreter)
{
    using namespace Enc;
    const Pair nopPair = {nop, lnop};
    u32 cycles[2][6] = {};
    for (u32 distance = 1; distance <= 5; ++distance)
    {
        // ADD VF10 = VF1 + VF2, then distance - 1 pairs, then ADD VF11 = VF10 + VF0; the program
        // ends once both results have landed.
        std::vector<Pair> program = {{add(15, 10, 1, 2), lnop}};
        program.insert(program.end(), distance - 1, nopPair);
        program.push_back({add(15, 11, 10, 0), lnop});
        program.insert(program.end(), 4, nopPair);
        program.push_back({E | nop, lnop});
        program.push_back(nopPair);
        const auto [expected, got] = runBoth(svu(), program, fmacOperands);
        const std::string what =
            "read " + std::to_string(distance) + " cycles after the start, VU" + std::to_string(index());
        EXPECT_EQ(listed(differences(expected, got, "block")), "") << what << flagsOf(expected, got);
        const u32 want[4] = {F(1.5f), F(2.5f), F(3.5f), F(5.5f)};
        for (int f = 0; f < 4; ++f)
            EXPECT_EQ(got.regs.VF[11].UL[f], want[f]) << what << " field " << f;
        cycles[0][distance] = expected.regs.cycle - startCycle();
        cycles[1][distance] = got.regs.cycle - startCycle();
    }
    for (int b = 0; b < 2; ++b)
    {
        const char* name = b ? "SuperVU" : "the interpreter";
        // Reading at 1, 2, 3 or 4 cycles ends at the same cycle (the reader waits for the fourth);
        // reading at 5 takes the one pair more.
        for (u32 distance = 2; distance <= 4; ++distance)
            EXPECT_EQ(cycles[b][distance], cycles[b][1]) << name << ", read after " << distance;
        EXPECT_EQ(cycles[b][5], cycles[b][4] + 1) << name;
    }
    for (u32 distance = 1; distance <= 5; ++distance)
        EXPECT_EQ(cycles[1][distance] - cycles[1][1], cycles[0][distance] - cycles[0][1])
            << "the stall at a distance of " << distance;
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFmacLatencyTest, ::testing::Values(0, 1));
} // namespace
