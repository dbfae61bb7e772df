// Flag updates still in flight when a block ends at a conditional branch: the successors read them
// after the same four cycles as the interpreter does, whichever way the branch goes.

#include "MicroVuLowerFixture.h"
#include "TestMicroOps.h"

namespace
{
const Pair nop = {Enc::nop, Enc::lnop};
const Pair endPair = {Enc::E | Enc::nop, Enc::lnop};

Pair lower(u32 l)
{
    return {Enc::nop, l};
}

// SUB.xyzw VF1, VF0, VF0: every field zero. SUB.yz VF1, VF0, VF2: y and z negative.
constexpr u32 subZero = Enc::upper(0x2C, 15, 0, 0, 1);
constexpr u32 subNegativeYz = Enc::upper(0x2C, 6, 2, 0, 1);

struct Producer
{
    const char* name;
    Pair before, inSlot; // the pair before the branch and the branch's delay slot
    u32 statusMask;      // what the status readers test: FSSET's sticky bits, else the others
    bool isFsset;
};

struct Branch
{
    const char* name;
    u32 lower; // offset 0: the builder aims it
    bool toFallThrough;
};

struct Reader
{
    const char* name;
    u32 (*make)(u32 it, u32 statusMask);
};

u32 fmand(u32 it, u32)
{
    return Enc::fmOp(0x1A, it, 3);
}
u32 fsand(u32 it, u32 mask)
{
    return Enc::fsOp(0x16, it, mask);
}

// Producer, branch, delay slot, `gap` pairs, a reader into VI8, a pair, the branch target with a
// reader into VI9, a pair, the end. The target lies beyond the first reader unless the branch goes
// to the pair after its delay slot.
std::vector<Pair> program(const Producer& p, const Branch& b, const Reader& r, u32 gap)
{
    const u32 targetOffset = b.toFallThrough ? 1 : 3 + gap;
    std::vector<Pair> prog = {p.before, lower(b.lower | targetOffset), p.inSlot};
    for (u32 i = 0; i < gap; ++i)
        prog.push_back(nop);
    prog.push_back(lower(r.make(8, p.statusMask)));
    prog.push_back(nop);
    prog.push_back(lower(r.make(9, p.statusMask)));
    prog.insert(prog.end(), {nop, endPair, nop});
    return prog;
}

void branchOperands(VURegisters& u)
{
    u.VI[1].UL[0] = 1;
    u.VI[2].UL[0] = 2;
    u.VI[3].UL[0] = 0xFFFF;
    u.VI[4].UL[0] = 0;
    u.VF[2] = {{0x3F800000, 0x40000000, 0x40400000, 0x40800000}};
    u.VI[VuRegMacFlag].UL[0] = u.macFlag = 0;
    u.VI[VuRegStatusFlag].UL[0] = u.statusFlag = 0;
}
} // namespace

class MicroVuFlagLinkTest : public MicroVuLowerTest
{
protected:
    // The program on both back ends; a failure shows the flags and the readers' results. Under the
    // flag speed hack the end writes back flags nobody read as they stand, but an FSSET is always
    // made and must reach the status flag.
    void compare(const std::string& name, const std::vector<Pair>& prog, bool statusAtEnd)
    {
        VuProgramGenerator gen(1);
        prepare(gen, prog);
        adjustStart(branchOperands);
        rec().Clear(0, 0);
        const VuRunOutcome expected = runOn(cpu());
        const VuRunOutcome got = runOn(rec());
        const bool statusDiffers =
            statusAtEnd && expected.regs.VI[VuRegStatusFlag].UL[0] != got.regs.VI[VuRegStatusFlag].UL[0];
        const char* allowed = emuConfig.Speedhacks.vuFlagHack ? "flag-hack" : "mixed";
        EXPECT_TRUE(blockDifferences(expected, got, allowed).empty() && !statusDiffers)
            << name << ": VU" << index() << std::hex << ", VI8 " << expected.regs.VI[8].UL[0] << "/"
            << got.regs.VI[8].UL[0] << ", VI9 " << expected.regs.VI[9].UL[0] << "/" << got.regs.VI[9].UL[0]
            << flagsOf(expected, got);
    }
};

TEST_P(MicroVuFlagLinkTest, FlagsInFlightAtAConditionalBranchReachTheReadersOfBothSides)
{
    const Producer producers[] = {
        {"SUB before the branch", {subZero, Enc::lnop}, nop, 0x03F, false},
        {"SUB.yz in the delay slot", nop, {subNegativeYz, Enc::lnop}, 0x03F, false},
        {"FSSET 0x740 in the delay slot", nop, lower(Enc::fsOp(0x15, 0, 0x740)), 0xFFF, true},
    };
    const Branch branches[] = {
        {"IBEQ not taken", Enc::ibeq(2, 1, 0), false},
        {"IBEQ taken", Enc::ibeq(1, 1, 0), false},
        {"IBLEZ taken to the pair after its delay slot", Enc::ibz(0x2E, 4, 0), true},
        {"IBNE not taken to the pair after its delay slot", Enc::ibne(1, 1, 0), true},
    };
    const Reader readers[] = {{"FMAND", fmand}, {"FSAND", fsand}};
    static constexpr struct
    {
        const char* name;
        bool flagHack;
    } settings[] = {{"no speed hack", false}, {"vuFlagHack", true}};
    for (const auto& s : settings)
        for (const Producer& p : producers)
            for (const Branch& b : branches)
                for (const Reader& r : readers)
                    for (u32 gap = 0; gap <= 4; ++gap)
                    {
                        emuConfig.Speedhacks.vuFlagHack = s.flagHack;
                        const std::string name = std::string(p.name) + ", " + b.name + ", " + r.name + " " +
                                                 std::to_string(gap) + " pairs after the slot, " + s.name;
                        compare(name, program(p, b, r, gap), p.isFsset);
                    }
}

INSTANTIATE_TEST_SUITE_P(Units, MicroVuFlagLinkTest, ::testing::Values(0, 1));

// A reader whose upper op waits for a register written twice, the second time in the delay slot:
// the pair issues when the newer write is in, and its flag reader sees that write's MAC.
TEST_P(MicroVuFlagLinkTest, AReaderStallingOnARegisterWrittenTwiceSeesTheNewerWritesFlags)
{
    const u32 addYz = Enc::upper(0x28, 6, 2, 2, 1);    // ADD.yz VF1, VF2, VF2
    const u32 readsVf1 = Enc::upper(0x28, 6, 2, 1, 5); // ADD.yz VF5, VF1, VF2
    const Branch branches[] = {
        {"IBLEZ taken to the pair after its delay slot", Enc::ibz(0x2E, 4, 1), true},
        {"IBEQ not taken", Enc::ibeq(2, 1, 3), false},
    };
    for (const Branch& b : branches)
        for (u32 gap = 0; gap <= 2; ++gap)
        {
            std::vector<Pair> prog = {{addYz, Enc::lnop}, lower(b.lower), {subNegativeYz, Enc::lnop}};
            for (u32 i = 0; i < gap; ++i)
                prog.push_back(nop);
            prog.push_back({readsVf1, fmand(8, 0)});
            prog.insert(prog.end(), {nop, nop, nop, endPair, nop});
            compare(std::string(b.name) + ", the reader " + std::to_string(gap) + " pairs after the slot",
                    prog, false);
        }
}
