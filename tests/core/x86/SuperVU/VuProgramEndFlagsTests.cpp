// The status, MAC and clip flags a micro program leaves for the EE's CFC2: the end reads every
// flag, so both recompilers leave what the interpreter does, whether the last updates are still in
// flight or a branch leads into the ending block. Under microVU's flag speed hack the end may skip
// them.

#include "SuperVuLowerFixture.h"

namespace
{
using namespace Enc;

constexpr u32 mul(u32 dest, u32 fd, u32 fs, u32 ft)
{
    return upper(0x2A, dest, ft, fs, fd);
}
constexpr u32 sub(u32 dest, u32 fd, u32 fs, u32 ft)
{
    return upper(0x2C, dest, ft, fs, fd);
}
// CLIPw.xyz fs, ft.
constexpr u32 clip(u32 fs, u32 ft)
{
    return upper(0x3F, 14, ft, fs, 7);
}
constexpr u32 ibeq(u32 it, u32 is, s32 offset)
{
    return lower(0x28, 0, it, is, u32(offset));
}

const Pair nopPair = {nop, lnop};
const Pair endPair = {E | nop, lnop};

struct EndCase
{
    const char* name;
    std::vector<Pair> program;
};

std::vector<EndCase> endCases()
{
    return {
        {"ADD in flight at the E bit", {{add(15, 4, 1, 2), lnop}, endPair, nopPair}},
        {"SUB to zero and MUL", {{sub(15, 5, 1, 1), lnop}, {mul(15, 6, 1, 2), lnop}, endPair, nopPair}},
        {"CLIP, then ADD.xy", {{clip(1, 2), lnop}, {add(12, 4, 1, 2), lnop}, endPair, nopPair}},
        {"ADD, CLIP, MUL in the E pair, SUB.x in its delay slot",
         {{add(15, 4, 1, 2), lnop}, {clip(2, 1), lnop}, {E | mul(15, 6, 1, 2), lnop}, {sub(8, 7, 2, 1), lnop}}},
        {"ADD before a B into the ending pair",
         {{add(15, 4, 1, 2), lnop}, {nop, b(1)}, nopPair, endPair, nopPair}},
        {"SUB before a taken IBEQ whose delay slot MULs and CLIPs",
         {{sub(15, 5, 1, 1), lnop}, {clip(1, 2), ibeq(0, 0, 2)}, {mul(15, 6, 1, 2), lnop}, nopPair, endPair, nopPair}},
        {"CLIP before a not-taken IBEQ, ADD after",
         {{clip(2, 1), lnop}, {nop, ibeq(1, 0, 2)}, nopPair, {add(15, 4, 1, 2), lnop}, endPair, nopPair}},
    };
}

// Results without -0 or range flags: x 1 + 1, y -2 + 2, z 3 - 3, w -4 + 0.5; VI1 = 1.
void endOperands(VURegisters& u)
{
    u.VF[1] = {{0x3F800000, 0xC0000000, 0x40400000, 0xC0800000}};
    u.VF[2] = {{0x3F800000, 0x40000000, 0xC0400000, 0x3F000000}};
    u.VI[1].UL[0] = 1;
}
} // namespace

class VuProgramEndFlags : public SuperVuLowerTest
{
protected:
    MicroVU0Recompiler m_rec0;
    MicroVU1Recompiler m_rec1;

    void SetUp() override
    {
        SuperVuLowerTest::SetUp();
        hostCpuInfo.Identify();
        mvu().Reserve();
        mvu().Reset();
    }
    void TearDown() override
    {
        m_rec0.Shutdown();
        m_rec1.Shutdown();
        SuperVuLowerTest::TearDown();
    }

    MicroVuRecompiler& mvu() { return index() ? static_cast<MicroVuRecompiler&>(m_rec1) : m_rec0; }
};

TEST_P(VuProgramEndFlags, TheFlagsAProgramLeavesAreTheInterpretersOnEveryBackEnd)
{
    static constexpr struct
    {
        const char* name;
        bool flagHack;
    } settings[] = {{"no speed hack", false}, {"vuFlagHack", true}};
    for (const auto& s : settings)
        for (const EndCase& c : endCases())
        {
            emuConfig.Speedhacks.vuFlagHack = s.flagHack;
            struct
            {
                const char* name;
                BaseVuCpuProvider& cpu;
                // microVU's flag speed hack may leave status and MAC as the last reader needed
                // them; SuperVU has no such hack.
                const char* allowed;
            } backEnds[] = {{"microVU", mvu(), s.flagHack ? "flag-hack" : "end-flags"},
                            {"SuperVU", svu(), "end-flags"}};
            for (const auto& be : backEnds)
            {
                const auto [expected, got] = runBoth(be.cpu, c.program, endOperands);
                EXPECT_FALSE(running()) << c.name;
                EXPECT_EQ(blockDifferences(expected, got, be.allowed), "")
                    << "VU" << index() << " " << be.name << ", " << c.name << ", " << s.name
                    << flagsOf(expected, got);
                EXPECT_EQ(expected.regs.VI[VuRegClipFlag].UL[0], got.regs.VI[VuRegClipFlag].UL[0])
                    << "VU" << index() << " " << be.name << ", " << c.name << ", " << s.name
                    << ": the clip flag is always kept";
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Units, VuProgramEndFlags, ::testing::Values(0, 1));
