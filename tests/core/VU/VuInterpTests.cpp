// Micro programs through the pair step and the interpreter back ends, on the real instruction
// tables.
#include "VuMicroFixture.h"

#include "Hw/Hw.h"
#include "core/EeMemoryFixture.h"

namespace
{
// An empty subclass gives these tests a suite name of their own, so that the instantiation below
// can run each of them once per unit. The parameter is the unit number that index() hands back,
// and a test with unit-specific addresses picks them with it.
class VuInterpTest : public VuBothUnitsTest
{
};

INSTANTIATE_TEST_SUITE_P(BothUnits, VuInterpTest, ::testing::Values(0, 1));

// The assembler's words for "vadd.xyzw $vf1,$vf2,$vf3", "vadd.x $vf5,$vf6,$vf7",
// "vaddi.xyzw $vf4,$vf4,$I" and "vadd.yw $vf31,$vf0,$vf16" (mipsel-linux-gnu-as -march=r5900).
TEST(VuEncoderTest, UpperWordsMatchTheCrossAssembler)
{
    // Enc::add takes the field mask first, then the destination and the two sources. In the mask x
    // is 8, y 4, z 2 and w 1, so 5 stands for .yw and 15 for .xyzw.
    const struct
    {
        u32 encoded, assembled;
    } cases[] = {
        {Enc::add(15, 1, 2, 3), 0x4BE31068},
        {Enc::add(8, 5, 6, 7), 0x4B073168},
        {Enc::addi(15, 4, 4), 0x4BE02122},
        {Enc::add(5, 31, 0, 16), 0x4AB007E8},
    };
    // The top seven bits of an assembled word are the COP2 opcode, where a micro word has its I,
    // E, M, D and T bits, so only the low 25 bits can be compared: 0x4BE31068 becomes 0x1E31068.
    for (const auto& c : cases)
        EXPECT_EQ(c.encoded, c.assembled & 0x1FFFFFF) << std::hex << c.assembled;
}

TEST_P(VuInterpTest, AnEndedProgramRunsItsDelaySlotAndDrainsThePipelines)
{
    setVf(2, One, One, One, One);
    // With VF2 all 1.0 the sums are 3, 1, 1 and 2, because 0x80000000 is minus zero and adds
    // nothing. That is what makes a MAC flag of 0 the right answer below.
    setVf(3, Two, 0, 0x80000000, One);
    // The E bit sits on the second pair, so the third is its delay slot and still has to run. The
    // IADDIU to VI3 in the fourth shows whether the unit runs too far.
    load({{Enc::add(15, 1, 2, 3), Enc::iaddiu(1, 0, 5)},
          {Enc::nop | Enc::E, Enc::lnop},
          {Enc::nop, Enc::iaddiu(2, 0, 7)},
          {Enc::nop, Enc::iaddiu(3, 0, 9)}});
    // The unit's VIF waits on VEW (STAT bit 2); the other bits and the other VIF stay.
    const u32 stats[2] = {0x10003800, 0x10003C00};
    // The STAT words outlive this test, so both are saved before being overwritten and put back
    // after the checks.
    const u32 savedStats[2] = {eeHwWord(stats[0]), eeHwWord(stats[1])};
    // 0x85 has bits 0, 2 and 7 set. Clearing bit 2 alone leaves 0x81, so wiping the whole word
    // would be noticed.
    setEeHwWord(stats[0], 0x85);
    setEeHwWord(stats[1], 0x85);
    start();
    // The budget is far above the three pairs that should run, so it is the E bit that stops the
    // unit, not the count.
    cpu().Execute(100);
    EXPECT_EQ(eeHwWord(stats[index()]), 0x81u) << "VEW cleared";
    EXPECT_EQ(eeHwWord(stats[1 - index()]), 0x85u);
    setEeHwWord(stats[0], savedStats[0]);
    setEeHwWord(stats[1], savedStats[1]);

    EXPECT_FALSE(running());
    // A pair takes 8 bytes, so three executed pairs leave TPC at 24.
    EXPECT_EQ(vi(VuRegTpc), 24u) << "past the delay slot";
    EXPECT_EQ(vi(1), 5u);
    EXPECT_EQ(vi(2), 7u) << "the pair after the E bit runs";
    EXPECT_EQ(vi(3), 0u) << "and nothing after it";
    EXPECT_EQ(unit().VF[1].UL[0], Three);
    EXPECT_EQ(vi(VuRegMacFlag), 0u) << "all four results are positive and not zero";
    // Three steps, then the drain until the entry of the delay slot's lower NOP (a MOVE, issued at
    // cycle 1) completes: passes at cycles 2, 3 and 4 find entries pending, the fourth none.
    EXPECT_EQ(unit().cycle, 7u);
    EXPECT_EQ(unit().fmacPipe[0].enable, 0u);
}

TEST_P(VuInterpTest, TheLowerHalfSeesRegistersAsTheyWereBeforeTheUpper)
{
    setVf(1, One, One, One, One);
    setVf(6, Three, Three, Three, Three);
    // In the first pair the ADD turns VF1 into 2.0 while the MOVE reads it and must copy 1.0. In
    // the second the ADD gives 2 + 2 = 4.0 and the MOVE would give 3.0, so the value left in VF5
    // tells which half won.
    load({{Enc::add(15, 1, 1, 1), Enc::move(15, 2, 1)},
          {Enc::add(15, 5, 1, 1), Enc::move(15, 5, 6)},
          {Enc::nop | Enc::E, Enc::lnop},
          {Enc::nop, Enc::lnop}});
    start();
    cpu().Execute(100);
    EXPECT_EQ(unit().VF[2].UL[3], One) << "MOVE took VF1 as it was before the ADD";
    EXPECT_EQ(unit().VF[1].UL[3], Two);
    EXPECT_EQ(unit().VF[5].UL[0], 0x40800000u) << "both halves write VF5: the upper's result stands";
}

TEST_P(VuInterpTest, ReadingAPendingFmacResultStallsUntilItsFlagsAreIn)
{
    // Only w is set, so the first ADD yields zero in x, y and z. Its MAC flag is then 0xE, a value
    // that cannot be mistaken for the flag's cleared state.
    setVf(2, 0, 0, 0, One);
    load({{Enc::add(15, 1, 2, 3), Enc::lnop}, {Enc::add(15, 4, 1, 1), Enc::lnop}});
    start();
    cpu().Execute(1);
    EXPECT_EQ(unit().cycle, 1u);
    // The producer started at cycle 0 and its result is due at cycle 4. The reader waits until
    // then and takes one cycle itself, which makes 5.
    cpu().Execute(1);
    EXPECT_EQ(unit().cycle, 5u) << "stalled to the producer's start + 4, then the step";
    EXPECT_EQ(vi(VuRegMacFlag), 0xEu) << "the producer's flags were delivered by the stall";
    EXPECT_EQ(unit().VF[4].UL[3], 0x40000000u);
}

// Two writes of the register pending: the reader waits for the newer, and by then the flags of
// both are in.
TEST_P(VuInterpTest, AReaderOfARegisterWrittenTwiceStallsUntilTheNewerWriteIsIn)
{
    setVf(2, One, One, One, One);
    // FMAND ands the MAC flag with this register, so a mask of all ones copies the flag unchanged
    // into the destination.
    unit().VI[1].UL[0] = 0xFFFF;
    // VF0 + VF0 is (0, 0, 0, 2) with flag 0xE, and VF2 + VF2 is 2.0 everywhere with flag 0. The
    // second ADD starts at cycle 1, so the third pair waits until cycle 5 and ends at 6. Waiting
    // for the first ADD alone would end at 5 and let FMAND see 0xE.
    load({{Enc::add(15, 1, 0, 0), Enc::lnop},
          {Enc::add(15, 1, 2, 2), Enc::lnop},
          {Enc::add(15, 4, 1, 2), Enc::fmand(2, 1)}});
    start();
    cpu().Execute(3);
    EXPECT_EQ(unit().cycle, 6u) << "stalled to the newer producer's start + 4, then the step";
    EXPECT_EQ(vi(2), 0u) << "the second ADD's flags: no field zero";
    EXPECT_EQ(unit().VF[4].UL[0], 0x40400000u);
}

// The stalled pair runs at the producer's start + 4: the pair after the producer is still three
// cycles from its flags, as it would be for a reader that had not stalled.
TEST_P(VuInterpTest, AStalledFlagReaderSeesOnlyWhatIsFourCyclesOld)
{
    setVf(2, One, One, One, One);
    unit().VI[1].UL[0] = 0xFFFF;
    // The first ADD starts at cycle 0 and the second at 1. The third pair reads VF1 and so runs at
    // cycle 4, when the flag of the first (0xE) is in and that of the second (0) is due a cycle
    // later.
    load({{Enc::add(15, 1, 0, 0), Enc::lnop},
          {Enc::add(15, 5, 2, 2), Enc::lnop},
          {Enc::add(15, 4, 1, 1), Enc::fmand(2, 1)},
          {Enc::nop | Enc::E, Enc::lnop},
          {Enc::nop, Enc::lnop}});
    start();
    cpu().Execute(100);
    EXPECT_EQ(vi(2), 0xEu) << "the first ADD's flags, not the second's";
}

TEST_P(VuInterpTest, FlagInstructionsSeeAnFmacResultFromTheFourthPairOn)
{
    unit().VI[1].UL[0] = 0xFFFF;
    // The ADD starts at cycle 0 and the four FMANDs run at cycles 1 to 4. None of them reads a
    // pending VF register, so nothing stalls and each samples the flag one cycle later than the
    // one before.
    load({{Enc::add(15, 1, 0, 0), Enc::lnop},
          {Enc::nop, Enc::fmand(2, 1)},
          {Enc::nop, Enc::fmand(3, 1)},
          {Enc::nop, Enc::fmand(4, 1)},
          {Enc::nop, Enc::fmand(5, 1)}});
    start();
    cpu().Execute(5);
    EXPECT_EQ(vi(2) | vi(3) | vi(4), 0u);
    EXPECT_EQ(vi(5), 0xEu) << "x, y and z of VF0 + VF0 are zero";
}

TEST_P(VuInterpTest, WaitqJumpsToTheDivisionsCompletion)
{
    setVf(1, Three, 0, 0, 0);
    setVf(2, 0, 0, Two, 0);
    // The DIV divides VF1x by VF2z, 3 / 2 = 1.5 or 0x3FC00000. It starts at cycle 0, and the WAITQ
    // comes up at cycle 2, well before the quotient is due at 6.
    load({{Enc::nop, Enc::div(1, 0, 2, 2)}, {Enc::nop, Enc::lnop}, {Enc::nop, Enc::waitq}});
    start();
    cpu().Execute(2);
    EXPECT_EQ(vi(VuRegQ), 0u);
    cpu().Execute(1);
    EXPECT_EQ(unit().cycle, 7u) << "the DIV's start + 6, then the WAITQ step";
    EXPECT_EQ(vi(VuRegQ), 0x3FC00000u);
}

TEST_P(VuInterpTest, AQFormReadsTheOldQWhileTheDivisionIsPending)
{
    unit().VI[VuRegQ].UL[0] = One;
    setVf(1, Three, 0, 0, 0);
    setVf(2, 0, 0, Two, 0);
    setVf(4, Two, Two, Two, Two);
    // ADDQ does not wait for the divider, unlike WAITQ. It adds the 1.0 already in Q to 2.0, where
    // the new quotient of 1.5 would have given 3.5.
    load({{Enc::nop, Enc::div(1, 0, 2, 2)}, {Enc::addq(8, 3, 4), Enc::lnop}});
    start();
    cpu().Execute(2);
    EXPECT_EQ(unit().VF[3].UL[0], Three) << "2 + the old Q";
    EXPECT_EQ(unit().fdivPipe.enable, 1u) << "the division is still on its way";
}

TEST_P(VuInterpTest, AnIBitPairLoadsIAfterItsUpperInstruction)
{
    unit().VI[VuRegI].UL[0] = One;
    setVf(2, Two, Two, Two, Two);
    load({{Enc::addi(15, 1, 2) | Enc::I, Three}});
    start();
    cpu().Execute(1);
    EXPECT_EQ(unit().VF[1].UL[0], Three) << "2 + the old I";
    EXPECT_EQ(vi(VuRegI), Three);
    EXPECT_EQ(unit().fdivPipe.enable + unit().efuPipe.enable, 0u);
}

TEST_P(VuInterpTest, BranchesTakeEffectAfterTheirDelaySlotAndWrap)
{
    // A branch in the delay slot of another: the first target is never taken.
    load({{Enc::nop, Enc::b(5)},
          {Enc::nop, Enc::b(2)},
          {Enc::nop, Enc::iaddiu(1, 0, 1)},
          {Enc::nop, Enc::iaddiu(2, 0, 2)},
          {Enc::nop, Enc::iaddiu(3, 0, 3)}});
    // Targets count from the pair after the branch. The first B aims at pair 6, the second, in
    // pair 1, at pair 4. The four steps are therefore pairs 0, 1, 2 and 4, and pair 3 is skipped.
    start();
    cpu().Execute(4);
    EXPECT_EQ(vi(1), 1u) << "the second branch's delay slot";
    EXPECT_EQ(vi(2), 0u);
    EXPECT_EQ(vi(3), 3u) << "the second branch's target";

    // A branch from the last pair of micro memory: the target past the end wraps to the start.
    const u32 last = vuMicroMask(unit()) + 1 - 8;
    // The target is last + 8 + 2 * 8, which is 16 once wrapped. The delay slot lies past the end
    // as well and is fetched from address 0, where the next load puts it.
    load({{Enc::nop, Enc::b(2)}}, last);
    load({{Enc::nop, Enc::iaddiu(5, 0, 5)}}, 0);
    start(last);
    cpu().Execute(2);
    EXPECT_EQ(vi(5), 5u) << "the delay slot wrapped to 0";
    EXPECT_EQ(vi(VuRegTpc) & vuMicroMask(unit()), 16u);
}

TEST_P(VuInterpTest, AStoppedUnitOnlyCompletesAPendingBranch)
{
    // The countdown is set by hand, without starting the unit, as if a program had stopped with a
    // jump still to be made. One step finishes it; after that even a budget of 10 leaves the cycle
    // count alone.
    unit().branchCountdown = 1;
    unit().branchTarget = 0x40;
    cpu().Execute(1);
    EXPECT_EQ(vi(VuRegTpc), 0x40u);
    EXPECT_EQ(unit().cycle, 1u);
    cpu().Execute(10);
    EXPECT_EQ(unit().cycle, 1u);
}

TEST_P(VuInterpTest, AProgramThatNeverEndsIsBoundedByTheBudget)
{
    // B(-1) jumps to itself, with the NOP as its delay slot. Neither pair stalls, so 1000 pairs
    // take exactly 1000 cycles.
    load({{Enc::nop, Enc::b(-1)}, {Enc::nop, Enc::lnop}});
    start();
    cpu().Execute(1000);
    EXPECT_TRUE(running());
    EXPECT_EQ(unit().cycle, 1000u);
}

using VuPacingTest = VuUnitTest;

TEST_F(VuPacingTest, ExecuteBlockPacesVu0AgainstTheEe)
{
    // The endless loop never stops the unit, so the cycle count below shows just how much
    // ExecuteBlock chose to run.
    load({{Enc::nop, Enc::b(-1)}, {Enc::nop, Enc::lnop}});
    cpuRegs.cycle = 100000;

    // Idle: nothing moves.
    vu0.lastEeCycle = 5;
    eeNextEventCycle = cpuRegs.cycle + 3000;
    vu0.ExecuteBlock(false);
    EXPECT_EQ(vu0.lastEeCycle, 5u);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 3000);

    start();
    // One EE cycle is half a VU cycle, too little to run anything. The next event is pulled in to
    // the present instead, so that the unit gets another turn.
    vu0.lastEeCycle = cpuRegs.cycle - 1;
    vu0.ExecuteBlock(false);
    EXPECT_EQ(VU0.cycle, 0u);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle) << "due at once";

    // 101 EE cycles halve to 50 VU cycles. The last cycle then moves all the way to the present,
    // and the event at +3000 is brought forward to +2048.
    vu0.lastEeCycle = cpuRegs.cycle - 101;
    eeNextEventCycle = cpuRegs.cycle + 3000;
    vu0.ExecuteBlock(false);
    EXPECT_EQ(VU0.cycle, 50u) << "the odd cycle is dropped";
    EXPECT_EQ(vu0.lastEeCycle, cpuRegs.cycle);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 2048);

    // With true the unit runs 6144 VU cycles ahead, worth 12288 EE cycles. The event lands 2048
    // beyond that lead, at +14336; starting from +20000 makes the change visible.
    eeNextEventCycle = cpuRegs.cycle + 20000;
    vu0.ExecuteBlock(true);
    EXPECT_EQ(VU0.cycle, 50u + 6144);
    EXPECT_EQ(vu0.lastEeCycle, cpuRegs.cycle + 12288);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 14336);
    // The unit is still 11288 EE cycles ahead, so it stays idle and the event is set to the moment
    // when the EE catches up.
    cpuRegs.cycle += 1000;
    vu0.ExecuteBlock(false);
    EXPECT_EQ(VU0.cycle, 50u + 6144) << "not run again within the lead";
    EXPECT_EQ(eeNextEventCycle, vu0.lastEeCycle);

    // Generated code's entry: 128 VU cycles, 256 more EE cycles of lead.
    const u32 lead = vu0.lastEeCycle;
    eeNextEventCycle = cpuRegs.cycle + 3000;
    BaseVuCpuProvider::ExecuteBlockFromJit(&vu0);
    EXPECT_EQ(VU0.cycle, 50u + 6144 + 128);
    EXPECT_EQ(vu0.lastEeCycle, lead + 256);
    EXPECT_EQ(eeNextEventCycle, cpuRegs.cycle + 256);
    EXPECT_TRUE(vu0.isInterpreter);
    EXPECT_EQ(vu1.vuIndex, 1u);
}

TEST_F(VuPacingTest, AStaleLastCycleAfterAResetOrLoadDoesNotRunABillionCycles)
{
    load({{Enc::nop, Enc::b(-1)}, {Enc::nop, Enc::lnop}});
    start();
    for (u32 stale : {0x40000000u, 0xC0000000u})
    {
        // The two lags are 0x40000000 and 0xC0000000. Read as a signed 32-bit number the second is
        // negative, a last cycle lying ahead of the EE. Both have to be taken as stale rather than
        // as time to make up.
        cpuRegs.cycle = 0x40000010;
        vu0.lastEeCycle = cpuRegs.cycle - stale;
        VU0.cycle = 0;
        vu0.ExecuteBlock(false);
        EXPECT_EQ(VU0.cycle, 0u) << std::hex << stale;
        EXPECT_EQ(vu0.lastEeCycle, cpuRegs.cycle) << "resynchronised";
        cpuRegs.cycle += 40;
        vu0.ExecuteBlock(false);
        EXPECT_EQ(VU0.cycle, 20u) << "and paced from there";
    }
}
} // namespace

namespace
{
// The break bits raise INTC lines, so these run over the EE memory.
class VuBreakTest : public EeMemoryTest
{
protected:
    VURegisters saved0 = {}, saved1 = {};

    // The copies are taken after the base has set up and before the registers are reset, so
    // TearDown can give back the state this test found. It undoes the steps in reverse order, the
    // base last.
    void SetUp() override
    {
        EeMemoryTest::SetUp();
        saved0 = VU0;
        saved1 = VU1;
        vuResetRegisters();
    }

    void TearDown() override
    {
        VU0 = saved0;
        VU1 = saved1;
        EeMemoryTest::TearDown();
    }
};

TEST_F(VuBreakTest, DebugTraceAndInterlockBitsOfBothUnits)
{
    constexpr u32 D = 1u << 28, T = 1u << 27;
    // FBRST arms a break bit: 0x4 for D and 0x8 for T on VU0, the same shifted left by 8 for VU1.
    // An armed bit sets its VPU_STAT bit and the unit's INTC line, 6 or 7. Unarmed bits do
    // nothing, and neither does VU0's enable for VU1. M only marks VU0's state.
    const struct
    {
        int unit;
        u32 upperBits, fbrst, stat, intc, stateFlags;
    } cases[] = {
        {0, D, 0x4, 0x2, 1u << 6, 0}, {0, T, 0x8, 0x4, 1u << 6, 0},     {0, D | T, 0, 0, 0, 0},
        {0, Enc::M, 0, 0, 0, 2},      {1, D, 0x400, 0x200, 1u << 7, 0}, {1, T, 0x800, 0x400, 1u << 7, 0},
        {1, D, 0x4, 0, 0, 0},         {1, Enc::M, 0, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        VURegisters& unit = c.unit == 0 ? VU0 : VU1;
        IntVU0Provider vu0;
        IntVU1Provider vu1;
        BaseVuCpuProvider& cpu = c.unit == 0 ? static_cast<BaseVuCpuProvider&>(vu0) : vu1;
        const u32 running = c.unit == 0 ? 0x1 : 0x100;
        // In memory the lower word of a pair comes first and the upper second, so the break bits
        // go into word 1.
        u32* words = reinterpret_cast<u32*>(unit.microMemory);
        words[0] = Enc::iaddiu(1, 0, 1);
        words[1] = Enc::nop | c.upperBits;
        words[2] = Enc::iaddiu(2, 0, 2);
        words[3] = Enc::nop;
        unit.VI[VuRegTpc].UL[0] = 0;
        unit.VI[1].UL[0] = unit.VI[2].UL[0] = 0;
        unit.stateFlags = 0;
        // Both units are controlled and reported through VU0's FBRST and VPU_STAT registers, also
        // when VU1 is the one running.
        VU0.VI[VuRegFbrst].UL[0] = c.fbrst;
        VU0.VI[VuRegVpuStat].UL[0] = running;
        setEeHwWord(INTC_STAT, 0);
        cpu.Execute(2);
        EXPECT_EQ(VU0.VI[VuRegVpuStat].UL[0], running | c.stat) << c.unit << " " << std::hex << c.upperBits;
        EXPECT_EQ(eeHwWord(INTC_STAT), c.intc) << c.unit << " " << std::hex << c.upperBits;
        EXPECT_EQ(unit.stateFlags, c.stateFlags) << c.unit << " " << std::hex << c.upperBits;
        EXPECT_EQ(unit.VI[2].UL[0], 2u) << "the program goes on";
    }
}

TEST_F(VuBreakTest, AClipInTheUpperHalfOrdersTheLowerFlagInstructions)
{
    constexpr u32 clip = 0x1FF | 14u << 21 | 2u << 16 | 1u << 11;
    constexpr u32 fcand = 0x12u << 25 | 1;
    constexpr u32 fcset = 0x11u << 25 | 0x123456;
    u32* words = reinterpret_cast<u32*>(VU0.microMemory);
    // Each pair is written lower word first. FCAND tests bit 0 of the clip flag, the very bit the
    // CLIP beside it sets, so the order of the two halves decides its result.
    const u32 program[] = {fcand, clip, fcset, clip};
    std::memcpy(words, program, sizeof(program));
    VU0.VI[VuRegTpc].UL[0] = 0;
    VU0.VI[VuRegVpuStat].UL[0] = 1;
    VU0.clipFlag = VU0.VI[VuRegClipFlag].UL[0] = 0;
    VU0.VF[1] = {{0x3F800000, 0, 0, 0}}; // x above |VF2.w| = 0: each CLIP judges 0b000001
    VU0.VF[2] = {};
    calls().clear();
    IntVU0Provider vu0;

    vu0.Execute(1);
    EXPECT_EQ(VU0.VI[1].UL[0], 0u) << "FCAND saw the clip flag as it was before CLIP";
    EXPECT_EQ(VU0.VI[VuRegClipFlag].UL[0], 1u) << "CLIP's flag stands";

    // CLIP shifts the flag left by 6 and puts its new judgement below: 1 becomes 0x40 | 1 = 0x41.
    // Had FCSET got through, 0x123456 would show up in the flag.
    vu0.Execute(1);
    EXPECT_EQ(VU0.VI[VuRegClipFlag].UL[0], 0x41u) << "FCSET was dropped";
    int warnings = 0;
    for (const RecordedCall& c : calls())
        warnings += c.text.find(L"VI write to the same reg in both lower/upper cycle") != std::wstring::npos;
    EXPECT_EQ(warnings, 1);
}
} // namespace
