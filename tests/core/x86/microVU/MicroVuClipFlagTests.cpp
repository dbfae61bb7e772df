// FCGET reads the low twelve bits of the clip flag, the last two judgements, into a VI register:
// every one of them, bit 11 (the earlier judgement's -z) included, whether FCSET, the start state or
// two CLIPs left them.
#include "MicroVuLowerFixture.h"

namespace
{
class MicroVuClipFlagTest : public MicroVuLowerTest
{
};

void clipFlagWithTheHighBits(VURegisters& u)
{
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag = 0xFFF800;
}

// VF1 = (0.5, -0.5, -8, 1): against its own w, x and y are inside and z below -|w|.
void operandBelowZ(VURegisters& u)
{
    u.VF[1] = {{0x3F000000, 0xBF000000, 0xC1000000, 0x3F800000}};
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag = 0;
}

TEST_P(MicroVuClipFlagTest, FcgetReadsEveryBitOfTheLastTwoJudgements)
{
    using namespace Enc;
    const u32 clipw = upper(0x3F, 14, 1, 1, 7); // CLIPw.xyz VF1, VF1
    const struct
    {
        const char* name;
        std::vector<Pair> program;
        void (*adjust)(VURegisters&);
        u32 vi6;
    } cases[] = {
        {"FCSET 0x800", lowerProgram({fcOp(0x11, 0x000800), lnop, lnop, lnop, fcget(6)}), nullptr, 0x800},
        {"FCSET 0xFFF", lowerProgram({fcOp(0x11, 0x000FFF), lnop, lnop, lnop, fcget(6)}), nullptr, 0xFFF},
        {"FCSET 0xFFFFFF", lowerProgram({fcOp(0x11, 0xFFFFFF), lnop, lnop, lnop, fcget(6)}), nullptr, 0xFFF},
        {"FCSET 0xFFF7FF", lowerProgram({fcOp(0x11, 0xFFF7FF), lnop, lnop, lnop, fcget(6)}), nullptr, 0x7FF},
        {"the start state's 0xFFF800", lowerProgram({fcget(6)}), clipFlagWithTheHighBits, 0x800},
        {"two CLIPs of a z below -w",
         {{clipw, lnop},
          {clipw, lnop},
          {nop, lnop},
          {nop, lnop},
          {nop, lnop},
          {nop, lnop},
          {nop, fcget(6)},
          {E | nop, lnop},
          {nop, lnop}},
         operandBelowZ,
         0x820},
    };
    for (const auto& c : cases)
    {
        const VuRunOutcome got = agree(c.name, c.program, "lower", 1, c.adjust);
        EXPECT_EQ(got.regs.VI[6].UL[0], c.vi6) << c.name << " on VU" << index();
    }
}

INSTANTIATE_TEST_SUITE_P(Units, MicroVuClipFlagTest, ::testing::Values(0, 1));
} // namespace
