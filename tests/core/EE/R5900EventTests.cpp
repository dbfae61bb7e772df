/*
 * Drives eeEventTest, which handles due DMA events, interrupts, the COP0 timer, the counters and
 * the IOP, at chosen cycle values. A test sets the global registers, hardware words and cycle
 * stamps, runs the event test and reads back what completed and when the next one is due.
 * eeScheduleEvent posts an event and can lower eeNextEventCycle; the event test then works the
 * value out again, 3072 cycles ahead when nothing is nearer. The IOP is replaced by testIop, whose
 * ExecuteBlock records the cycles it was given and returns those it did not use.
 */
#include <string>
#include <vector>

#include "core/EeCpuFixture.h"
#include "Hw/Counters.h"
#include "Hw/Hw.h"
#include "VIF/Vif.h"
#include "IPU/Ipu.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"

namespace
{
// What the IOP back end was given.
s32 iopGiven;

// The IOP uses up whatever it is given.
s32 iopUsesAll(s32 cycles)
{
    iopGiven = cycles;
    // Nothing is left over, so the IOP does not count as behind and does not pull the next event
    // test in.
    return 0;
}

// Tests may replace ExecuteBlock in this shared table; SetUp puts iopUsesAll back.
R3000ACpuProvider testIop = {
    .Reserve = [] {},
    .Reset = [] {},
    .Execute = [] {},
    .ExecuteBlock = iopUsesAll,
    .Clear = [](u32, u32) {},
    .Shutdown = [] {},
    .GetCacheReserve = [] { return 0u; },
    .SetCacheReserve = [](u32) {},
};

class R5900EventTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        resetEeState();
        // Turns the DMA controller on. With bit 0 clear, posted events stay pending and nothing
        // completes.
        setEeHwWord(D_CTRL, 1);
        // Tells an IOP that was not run from one that was given 0 cycles.
        iopGiven = -1;
        testIop.ExecuteBlock = iopUsesAll;
        iopCpu = &testIop;
    }

    void TearDown() override
    {
        resetEeState();
        DevConsoleEnabled = false;
        RecordingConsoleTest::TearDown();
    }

    // Jumps straight to the given cycle, so everything that fell due in between is handled by one
    // test.
    static void testAt(u32 cycle)
    {
        cpuRegs.cycle = cycle;
        eeEventTest();
    }
};
} // namespace

TEST_F(R5900EventTest, SoonerEventsLowerTheNextTestAndFallDueInOrder)
{
    // Across the counter's wrap: every comparison is a signed difference.
    constexpr u32 C = 0xFFFFFF00;
    // C + 400 wraps to 0x90, which is smaller than C as an unsigned number but 400 cycles later as
    // a signed difference.
    cpuRegs.cycle = C;
    eeNextEventCycle = C + 3072;
    // VIF1 at the end of a transfer to it, fromIPU running, and toIPU with a block still in
    // progress on a channel that is not started (its step says so on the developer console).
    setEeHwWord(0x10009000, 0x101);
    vif1State.dmaDone = 1;
    setEeHwWord(0x1000B000, 0x100);
    ipu1DmaState.inProgress = 1;
    DevConsoleEnabled = true;
    eeScheduleEvent(EeEvent_Vif1, 400);
    EXPECT_EQ(eeNextEventCycle, C + 400);
    eeScheduleEvent(EeEvent_FromIpu, 8);
    EXPECT_EQ(eeNextEventCycle, C + 8) << "a sooner event lowers the next test";
    eeScheduleEvent(EeEvent_Sif0, 200);
    eeScheduleEvent(EeEvent_ToIpu, 300);
    EXPECT_EQ(eeNextEventCycle, C + 8) << "a later one does not raise it";

    // toIPU sets no D_STAT bit in this set-up, so its step is counted by its console message.
    const auto toIpuSteps = [this]
    {
        int steps = 0;
        for (const RecordedCall& c : calls())
            steps += c.text.find(L"IPU1 running when IPU1 DMA disabled!") != std::wstring::npos;
        return steps;
    };
    // One cycle early: the event stays pending and the due time does not move.
    testAt(C + 7);
    EXPECT_EQ(eeHwWord(D_STAT), 0u) << "nothing completed";
    EXPECT_EQ(eeNextEventCycle, C + 8);

    testAt(C + 8);
    EXPECT_EQ(eeHwWord(D_STAT), 1u << 3) << "fromIPU completed";
    EXPECT_EQ(eeHwWord(0x1000B000), 0u) << "and stopped";
    EXPECT_EQ(eeNextEventCycle, C + 200) << "the next pending event";
    EXPECT_EQ(toIpuSteps(), 0);

    // Runs past the three remaining events, due at 200, 300 and 400. Bit 3 is still set from the
    // fromIPU completion, since nothing has cleared it.
    testAt(C + 500);
    EXPECT_EQ(toIpuSteps(), 1) << "toIPU stepped";
    EXPECT_EQ(eeHwWord(D_STAT), (1u << 1) | (1u << 3) | (1u << 5)) << "VIF1 and SIF0 completed";
    EXPECT_EQ(cpuRegs.pendingEvents, 0u);
    EXPECT_EQ(eeNextEventCycle, C + 500 + 3072);
}

TEST_F(R5900EventTest, DisabledDmaCompletesNothingAndDoesNotPullTheTestIn)
{
    const struct
    {
        // Either switch holds DMA back: bit 0 of D_CTRL clear, or bit 16 of D_ENABLER set.
        u32 ctrl, enabler;
    } cases[] = {{0, 0}, {1, 1u << 16}};
    for (const auto& c : cases)
    {
        setEeHwWord(D_CTRL, c.ctrl);
        setEeHwWord(D_ENABLER, c.enabler);
        cpuRegs.cycle = 100;
        eeScheduleEvent(EeEvent_Gif, 8);
        // The event is due at 108, yet the next test is placed 3072 cycles ahead. An event that
        // cannot complete would otherwise call for a test again and again.
        testAt(104);
        EXPECT_EQ(eeNextEventCycle, 104u + 3072);
        testAt(200);
        EXPECT_EQ(eeHwWord(D_STAT), 0u) << "nothing completed";
        EXPECT_EQ(cpuRegs.pendingEvents, 1u << EeEvent_Gif);
        // The overdue event was kept, not dropped, so it is removed by hand before the next case
        // posts its own.
        cpuRegs.pendingEvents = 0;
    }
}

TEST_F(R5900EventTest, RepostingAPendingEventWarnsExceptForTheGif)
{
    DevConsoleEnabled = true;
    eeScheduleEvent(EeEvent_Gif, 100);
    eeScheduleEvent(EeEvent_Gif, 100);
    EXPECT_TRUE(recordedCalls().empty()) << "GIF re-posts are expected";
    cpuRegs.cycle = 10;
    eeScheduleEvent(EeEvent_Vif1, 100);
    // The second post comes 10 cycles later with a shorter delay, which moves the due time from
    // 110 to 70.
    cpuRegs.cycle = 20;
    eeScheduleEvent(EeEvent_Vif1, 50);
    bool warned = false;
    for (const RecordedCall& c : recordedCalls())
        warned |= c.text.find(L"***** EE > Twice-thrown int on IRQ 1") != std::wstring::npos;
    EXPECT_TRUE(warned);
    EXPECT_EQ(cpuRegs.eventStart[EeEvent_Vif1], 20u) << "the new post replaces the old";
    EXPECT_EQ(cpuRegs.eventDelay[EeEvent_Vif1], 50u);
}

TEST_F(R5900EventTest, ShortEventsStopTheRunningIop)
{
    const struct
    {
        // At a delay of 28 the remaining budget moves into iopBreak: 5 + 100 is 105, and 0 is
        // left. At 29 both values stay as they are. With a budget of 0 there is nothing to move,
        // even at a delay of 8.
        s32 delay, budget;
        s32 breakAfter, budgetAfter;
    } cases[] = {{28, 100, 105, 0}, {29, 100, 5, 100}, {8, 0, 5, 0}};
    for (const auto& c : cases)
    {
        // A start value other than zero shows that the budget is added to iopBreak and does not
        // replace it.
        iopBreak = 5;
        iopCycleEE = c.budget;
        eeScheduleEvent(EeEvent_ToSpr, c.delay);
        EXPECT_EQ(iopBreak, c.breakAfter) << c.delay;
        EXPECT_EQ(iopCycleEE, c.budgetAfter) << c.delay;
    }
}

TEST_F(R5900EventTest, InterruptsAreDeliveredOnlyWhenStatusAllowsTheirLine)
{
    constexpr u32 Enabled = COP0_STATUS_IE | COP0_STATUS_EIE;
    const struct
    {
        const char* what;
        // INTC needs a bit set in both the status and the mask: 4 with 4 passes, 4 with 8 does
        // not. D_STAT holds both halves in one word, so 0x00020002 is channel 1 with its mask bit,
        // while 0x00010002 has the mask bit of channel 0. Bit 15 needs no mask bit.
        u32 status, intcStat, intcMask, dmacStat, dmacEnabler;
        u32 cause; // 0: not delivered
    } cases[] = {
        {"INTC", Enabled | COP0_STATUS_IM_INTC, 4, 4, 0, 0, 0x400},
        {"INTC at exception level", Enabled | COP0_STATUS_IM_INTC | COP0_STATUS_EXL, 4, 4, 0, 0, 0},
        {"INTC masked in INTC_MASK", Enabled | COP0_STATUS_IM_INTC, 4, 8, 0, 0, 0},
        {"INTC with only the DMAC line enabled", Enabled | COP0_STATUS_IM_DMAC, 4, 4, 0, 0, 0},
        {"DMAC channel", Enabled | COP0_STATUS_IM_DMAC, 0, 0, 0x00020002, 0, 0x800},
        {"DMAC channel unmasked in D_STAT", Enabled | COP0_STATUS_IM_DMAC, 0, 0, 0x00010002, 0, 0},
        {"DMAC bit 15", Enabled | COP0_STATUS_IM_DMAC, 0, 0, 0x8000, 0, 0x800},
        {"DMAC held by D_ENABLER", Enabled | COP0_STATUS_IM_DMAC, 0, 0, 0x8000, 0x00010000, 0},
        {"both lines", Enabled | COP0_STATUS_IM_INTC | COP0_STATUS_IM_DMAC, 1, 1, 0x8000, 0, 0xC00},
        {"IE clear", COP0_STATUS_EIE | COP0_STATUS_IM_INTC, 4, 4, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs = {};
        cpuRegs.pc = 0x00100040;
        cpuRegs.cycle = 1000;
        cpuRegs.CP0.Status = c.status;
        setEeHwWord(INTC_STAT, c.intcStat);
        setEeHwWord(INTC_MASK, c.intcMask);
        setEeHwWord(D_STAT, c.dmacStat);
        setEeHwWord(D_ENABLER, c.dmacEnabler);

        eeEventTest();

        EXPECT_EQ(cpuRegs.CP0.Cause, c.cause);
        EXPECT_EQ(cpuRegs.pc, c.cause ? 0x80000200u : 0x00100040u);
        if (c.cause)
        {
            EXPECT_EQ(cpuRegs.CP0.EPC, 0x00100040u) << "the next instruction to run";
        }
        // Holds for the refused cases too: an interrupt that stays pending does not bring the next
        // test nearer.
        EXPECT_EQ(eeNextEventCycle, 1000u + 3072);
    }
}

TEST_F(R5900EventTest, Cop0TimerFiresFromCompareForAThousandCycles)
{
    const struct
    {
        // count is the value after catching up. The timer fires while it is 0 to 999 past compare:
        // 1099 - 100 is 999 and fires, 1100 - 100 is 1000 and does not. No case sets IE or EIE,
        // yet two of them fire.
        u32 count, compare, status;
        bool fires;
    } cases[] = {
        {100, 100, COP0_STATUS_IM_TIMER | COP0_STATUS_EXL, true},
        {1099, 100, COP0_STATUS_IM_TIMER, true},
        {1100, 100, COP0_STATUS_IM_TIMER, false},
        {99, 100, COP0_STATUS_IM_TIMER, false},
        {100, 100, 0, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " " << c.compare << " " << std::hex << c.status);
        cpuRegs = {};
        cpuRegs.pc = 0x00100040;
        cpuRegs.CP0.EPC = 0x1234;
        cpuRegs.CP0.Status = c.status;
        cpuRegs.CP0.Compare = c.compare;
        // Count catches up with the cycles since its stamp.
        cpuRegs.CP0.Count = c.count - 50;
        // The stamp lies 50 cycles back across the wrap: 0xFFFFFFF0 + 50 is 0x22. Count has to
        // gain exactly those 50.
        cop0CountStamp = 0xFFFFFFF0;
        cpuRegs.cycle = 0xFFFFFFF0 + 50;

        eeEventTest();

        EXPECT_EQ(cpuRegs.CP0.Count, c.count);
        EXPECT_EQ(cop0CountStamp, cpuRegs.cycle);
        EXPECT_EQ(cpuRegs.CP0.Cause, c.fires ? 0x8000u : 0u);
        // At exception level the timer is still delivered, but through 0x80000180, and EPC keeps
        // the address of the exception already being handled.
        if (c.fires && (c.status & COP0_STATUS_EXL))
        {
            EXPECT_EQ(cpuRegs.pc, 0x80000180u);
            EXPECT_EQ(cpuRegs.CP0.EPC, 0x1234u);
        }
    }
}

TEST_F(R5900EventTest, IopRunsForTheElapsedCyclesAndPullsTheNextTestIn)
{
    testIop.ExecuteBlock = [](s32 cycles)
    {
        iopGiven = cycles;
        return cycles; // stopped before it ran any
    };
    eeToIopStamp = 1000;
    cpuRegs.cycle = 1500;
    eeEventTest();
    EXPECT_EQ(iopGiven, 500) << "the EE cycles since the last test";
    EXPECT_EQ(eeToIopCycles, 500);
    EXPECT_EQ(eeToIopStamp, 1500);
    EXPECT_EQ(iopEventAction, 0);
    EXPECT_EQ(eeNextEventCycle, 1500u + 48) << "far ahead of the IOP";

    // The IOP's own next event (its counters' here), in IOP cycles of eight EE cycles each, less
    // what it still owes.
    testIop.ExecuteBlock = [](s32) { return -4; };
    // The counters' event is at IOP cycle 5 + 12 = 17, which is 10 cycles after 7, or 80 EE
    // cycles. The -4 says the IOP ran four EE cycles too far, so the due time moves out to 1684.
    iopRegs.cycle = 7;
    iopCounterBaseCycle = 5;
    iopCounterNextDelta = 12;
    cpuRegs.cycle = 1600;
    eeEventTest();
    EXPECT_EQ(eeNextEventCycle, 1600u + 10 * 8 + 4);
}

TEST_F(R5900EventTest, CountersAndHorizontalBlankRunWhenDueAndBoundTheNextTest)
{
    const VSyncInfo savedTiming = vSyncInfo;
    vSyncInfo.hRender = 100;
    vSyncInfo.hBlank = 50;
    // The counter update falls due at 1000 + 300 = 1300, while the horizontal phase that began at
    // 1000 ends at 1100.
    counterUpdateCycle = 1000;
    counterNextDelta = 300;
    hsyncCounter = {0, 1000, 100};
    eeToIopStamp = 1050;

    testAt(1050);
    EXPECT_EQ(hsyncCounter.mode, 0u);
    EXPECT_EQ(counterUpdateCycle, 1000u);
    EXPECT_EQ(eeNextEventCycle, 1100u);

    testAt(1100);
    EXPECT_EQ(hsyncCounter.mode, 1u) << "the horizontal blank began";
    EXPECT_EQ(hsyncCounter.startCycle, 1100u);
    EXPECT_EQ(counterUpdateCycle, 1000u);
    EXPECT_EQ(eeNextEventCycle, 1150u);

    // The blank was due to end at 1150, and that cycle becomes the new start, not 1300, so a late
    // test does not shift the line timing. One test moves one phase: the next blank was due at
    // 1250, but the mode stays 0.
    testAt(1300);
    EXPECT_EQ(counterUpdateCycle, 1300u) << "the counter update ran";
    EXPECT_EQ(hsyncCounter.mode, 0u);
    EXPECT_EQ(hsyncCounter.startCycle, 1150u);
    vSyncInfo = savedTiming;
}

TEST_F(R5900EventTest, ActiveFlagIsSetInsideAndClearedWhenTheSliceEnds)
{
    // Static because a lambda used as a plain function pointer cannot capture a local variable.
    static u8 seenInside;
    R5900CpuProvider leaving = *eeCpu;
    leaving.CheckExecutionState = []
    {
        seenInside = eeEventTestActive;
        throw Exception::ExitCpuExecute();
    };
    R5900CpuProvider* const saved = eeCpu;
    eeCpu = &leaving;
    // The vsync start is due: its execution-state check leaves the slice.
    vsyncCounter.length = 0;
    counterNextDelta = 0;
    // 1000 cycles past both stamps, which is what Count and the IOP must have received by the end.
    cpuRegs.cycle = 5000;
    cop0CountStamp = 4000;
    cpuRegs.CP0.Count = 0;
    eeToIopStamp = 4000;
    eeToIopCycles = 0;
    EXPECT_THROW(eeEventTest(), Exception::ExitCpuExecute);
    // eeCpu must not go on pointing at the local copy. EXPECT_THROW catches the exception, so this
    // line is reached.
    eeCpu = saved;
    EXPECT_EQ(seenInside, 1);
    EXPECT_EQ(eeEventTestActive, 0);
    // The slice ends once the test has run its course: the steps after the vsync start ran.
    EXPECT_EQ(cpuRegs.CP0.Count, 1000u) << "the COP0 timer step ran";
    EXPECT_EQ(iopGiven, 1000) << "the IOP ran";

    // The next test, asked nothing, ends no slice.
    vsyncCounter.length = 1000000;
    // Neither counter is due at 5100 now, so no execution-state check is made.
    counterNextDelta = 1000000;
    EXPECT_NO_THROW(testAt(5100));
}
