// FSSET on SuperVU against the interpreter: the non-sticky status bits it keeps are those of the
// status the pair sees, an FMAC result that has become visible included.

#include "SuperVuLowerFixture.h"

namespace
{
constexpr u32 NegTwo = 0xC0000000;
constexpr u32 StatusSign = 0x002;

constexpr u32 mul(u32 dest, u32 fd, u32 fs, u32 ft)
{
    return Enc::upper(0x2A, dest, ft, fs, fd);
}

// VF1 = 1 and VF2 = -2 in every field, so that VF1 * VF2 is negative.
void negativeProduct(VURegisters& u)
{
    for (int i = 0; i < 4; ++i)
    {
        u.VF[1].UL[i] = One;
        u.VF[2].UL[i] = NegTwo;
    }
}

} // namespace

using SuperVuFlagSetTest = SuperVuLowerTest;

// MUL's sign bit becomes visible four pairs on, at the FSSET, which keeps it; the FSAND reads the
// FSSET's status once that is visible, or at once after the FSSET. Also with sticky bits set and
// with a second status write, a positive product, landing between the FSSET and its own status.
TEST_P(SuperVuFlagSetTest, FssetKeepsTheSignOfAProductThatHasBecomeVisible)
{
    using namespace Enc;
    const struct
    {
        const char* name;
        u32 secondUpper;
        u32 sticky;
        u32 readerAfter; // pairs from the FSSET to the FSAND
    } cases[] = {
        {"FSAND four pairs after the FSSET", nop, 0, 4},
        {"FSSET with sticky bits, FSAND right after it", nop, 0xFC0, 1},
        {"a positive product between", mul(15, 4, 1, 1), 0, 4},
    };
    for (const auto& c : cases)
    {
        std::vector<Pair> program(4 + c.readerAfter + 1, Pair{nop, lnop});
        program[0].upper = mul(15, 3, 1, 2);
        program[1].upper = c.secondUpper;
        program[4].lower = fsOp(0x15, 0, c.sticky);
        program[4 + c.readerAfter].lower = fsOp(0x16, 1, StatusSign);
        program.push_back({E | nop, lnop});
        program.push_back({nop, lnop});
        const VuRunOutcome got = agree(c.name, program, "mixed", negativeProduct);
        EXPECT_EQ(got.regs.VI[1].UL[0], StatusSign) << c.name << ": VU" << index();
    }
}

// Random programs of upper and lower ops in which an FSSET reads a visible FMAC result.
TEST_P(SuperVuFlagSetTest, MixedProgramsWithFssetAgreeWithTheInterpreter)
{
    for (u32 seed : {405u, 1095u, 1358u, 1818u, 1932u, 2104u, 2173u, 2187u})
        agreeOnGenerated(seed, "svu-mixed", 16, nonzeroDataMemoryAndR);
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagSetTest, ::testing::Values(0, 1));
