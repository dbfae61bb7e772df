/*
 * Checks how the IOP core resets, enters exceptions, schedules events and shares time with the EE.
 * The fixture swaps iopCpu for a copy of the interpreter whose ExecuteBlock only advances the
 * clock, so timing can be checked without guest code. Tests set cycle counters by hand, schedule
 * events or raise an interrupt, run an event test and read the next due cycle. The later ones
 * cover the link between the two clocks, where one IOP cycle equals eight EE cycles and each side
 * may pull in the other's next test.
 */
#include <cstring>
#include <string>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900Events.h"
#include "core/EeCpuFixture.h"

namespace
{
// The SIF tests set this bit in a channel's CHCR and take its clearing as the sign that the
// channel's event ran.
constexpr u32 Busy = 1u << 24;

// An IOP back end that runs one instruction of one IOP cycle at a time and, as the interpreter
// does after a taken branch, runs the event test after each.
s32 stepIop(s32 eeCycles)
{
    iopBreak = 0;
    iopCycleEE = eeCycles;
    while (iopCycleEE > 0)
    {
        ++iopRegs.cycle;
        // The budget is in EE cycles, so one IOP cycle costs eight.
        iopCycleEE -= 8;
        iopEventTest();
    }
    // The budget left over, counting what an early end of the slice moved into iopBreak. A full
    // run returns zero or a small overshoot: 20 EE cycles take three steps and return -4.
    return iopCycleEE + iopBreak;
}

class IopCoreTest : public RecordingConsoleTest
{
protected:
    // A copy, so replacing ExecuteBlock leaves the shared iopInterpreter as it was.
    R3000ACpuProvider stepping = iopInterpreter;
    R3000ACpuProvider* savedIop = nullptr;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        resetEeState();
        iopCpuReset();
        stepping.ExecuteBlock = stepIop;
        savedIop = iopCpu;
        iopCpu = &stepping;
    }

    void TearDown() override
    {
        // iopCpu points into this fixture object, so it has to be put back before the object is
        // destroyed.
        iopCpu = savedIop;
        resetEeState();
        // One test switches this on to see a warning; it must not carry over into other tests.
        DevConsoleEnabled = false;
        RecordingConsoleTest::TearDown();
    }

    static u32& status() { return iopRegs.CP0[IopCop0::Status]; }

    // Raises I_STAT bit 3 with the controller enabled.
    static void raiseInterrupt()
    {
        setIopHwWord(IOP_I_STAT, 8);
        setIopHwWord(IOP_I_MASK, 8);
        setIopHwWord(IOP_I_CTRL, 1);
    }
};
} // namespace

TEST_F(IopCoreTest, ResetStartsAtTheBootVectorWithTheFirstEventTestAtCycleFour)
{
    std::memset(&iopRegs, 0xA5, sizeof(iopRegs));
    iopBreak = 9;
    iopCycleEE = 9;
    iopCpuReset();

    // The whole structure is compared, so any register not set here must be zero after reset,
    // whatever the fill pattern left there.
    IopCpuRegs expected = {};
    expected.pc = 0xBFC00000;
    expected.CP0[IopCop0::Status] = 0x10900000;
    expected.CP0[IopCop0::PRid] = 0x1F;
    EXPECT_EQ(std::memcmp(&iopRegs, &expected, sizeof(iopRegs)), 0);
    EXPECT_EQ(iopNextEventCycle, 4u);
    // Negative means no IOP run is in progress; iopScheduleEvent acts on this when it decides
    // whether to bound the EE's next test.
    EXPECT_EQ(iopCycleEE, -1);
    EXPECT_EQ(iopBreak, 0);
}

TEST_F(IopCoreTest, ExceptionsPushTheModeStackAndEnterTheirVector)
{
    // The low six Status bits shift left by two, dropping the oldest pair: 0x3F becomes 0x3C.
    // Cause keeps its other bits and takes the code at bit 2, so break (9) adds 0x24 to 0x300. In
    // a delay slot bit 31 is set and EPC is the branch, 0x1000 - 4. Status bit 22, set only in the
    // second case, selects the 0xBFC00180 vector.
    const struct
    {
        u32 status, cause;
        bool delaySlot;
        u32 code;
        u32 statusAfter, causeAfter, epc, pc;
    } cases[] = {
        {0x10900401, 0x0000007C, false, IopExcInterrupt, 0x10900404, 0x00000000, 0x1000, 0x80000080},
        {0x10D00401, 0x00000000, false, IopExcSyscall, 0x10D00404, 0x00000020, 0x1000, 0xBFC00180},
        {0x0000003F, 0x00000300, true, IopExcBreak, 0x0000003C, 0x80000324, 0x0FFC, 0x80000080},
        {0x00000000, 0x80000000, false, IopExcSyscall, 0x00000000, 0x80000020, 0x1000, 0x80000080},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.status << " " << c.code << " " << c.delaySlot);
        status() = c.status;
        iopRegs.CP0[IopCop0::Cause] = c.cause;
        iopRegs.pc = 0x1000;
        iopException(c.code, c.delaySlot);
        EXPECT_EQ(status(), c.statusAfter);
        EXPECT_EQ(iopRegs.CP0[IopCop0::Cause], c.causeAfter) << "BD stays as it was outside a delay slot";
        EXPECT_EQ(iopRegs.CP0[IopCop0::EPC], c.epc);
        EXPECT_EQ(iopRegs.pc, c.pc);
    }
}

TEST_F(IopCoreTest, EventsRunWhenDueAndOthersOnlyBringTheNextTestIn)
{
    setIopHwWord(IOP_SIF0_CHCR, Busy | 1);
    setIopHwWord(IOP_SIF1_CHCR, Busy | 1);
    iopRegs.cycle = 100;
    iopCycleEE = 0;
    iopEventTest(); // the counters' baseline, far ahead
    // From cycle 100 the three fall due at 100, 130 and 112, so the order of scheduling differs
    // from the order of running.
    iopScheduleEvent(IopEvent_Sif0, 0);
    iopScheduleEvent(IopEvent_Sif1, 30);
    iopScheduleEvent(IopEvent_CdromRead, 12);
    EXPECT_EQ(iopNextEventCycle, 100u);

    iopEventTest();
    EXPECT_EQ(iopHwWord(IOP_SIF0_CHCR), 1u) << "delay 0 runs at the next test";
    EXPECT_EQ(iopHwWord(IOP_SIF1_CHCR), Busy | 1);
    EXPECT_EQ(iopRegs.interrupt, (1u << IopEvent_Sif1) | (1u << IopEvent_CdromRead));
    EXPECT_EQ(iopNextEventCycle, 112u) << "the earliest pending event";

    // Scheduled again, an event starts over from now.
    iopRegs.cycle = 120;
    // The warning about a repeated event goes to the developer console, which has to be on for it
    // to be recorded.
    DevConsoleEnabled = true;
    iopScheduleEvent(IopEvent_Sif1, 30);
    EXPECT_EQ(iopRegs.sCycle[IopEvent_Sif1], 120u);
    bool warned = false;
    for (const RecordedCall& call : calls())
        warned |= call.text.find(L"***** IOP > Twice-thrown int on IRQ 10") != std::wstring::npos;
    EXPECT_TRUE(warned);
    // Cycle 130 is when the first scheduling of Sif1 would have run. Restarted at 120 it is due at
    // 150, so here only the CD-ROM event, due since 112, may run.
    iopRegs.cycle = 130;
    iopEventTest();
    EXPECT_EQ(iopHwWord(IOP_SIF1_CHCR), Busy | 1);
    EXPECT_EQ(iopRegs.interrupt, 1u << IopEvent_Sif1) << "event 18 ran";
    EXPECT_EQ(iopNextEventCycle, 150u);
    iopRegs.cycle = 150;
    iopEventTest();
    EXPECT_EQ(iopHwWord(IOP_SIF1_CHCR), 1u);
    EXPECT_EQ(iopRegs.interrupt, 0u);
}

TEST_F(IopCoreTest, EventTestFollowsTheCountersAndMarksTheIopToRun)
{
    iopRegs.cycle = 1000;
    // The counters are next due at 900 + 150 = 1050, still ahead of cycle 1000. Cutting the delta
    // to 100 below makes them due exactly now, and the update moves their base to 1000.
    iopCounterBaseCycle = 900;
    iopCounterNextDelta = 150;
    iopEventTest();
    EXPECT_EQ(iopNextEventCycle, 1050u) << "the counters set the baseline";
    EXPECT_FALSE(iopEventAction);

    iopCounterNextDelta = 100;
    iopEventTest();
    EXPECT_TRUE(iopEventAction) << "a counter update asks for an IOP run";
    EXPECT_EQ(iopCounterBaseCycle, 1000u);
}

TEST_F(IopCoreTest, TheInterruptIsTakenOnlyWhenEnabledAndUnmasked)
{
    const struct
    {
        u32 status;
        bool taken;
    } cases[] = {
        {0x00000401, true}, {0x00000400, false}, {0x00000800, true}, {0x10900001, false}, {0x0000FE00, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.status);
        // A taken interrupt changes pc, Status and iopEventAction, so each case sets them again
        // along with the request.
        raiseInterrupt();
        status() = c.status;
        iopRegs.pc = 0x2000;
        iopEventAction = false;
        iopEventTest();
        EXPECT_EQ(iopRegs.pc, c.taken ? 0x80000080u : 0x2000u);
        EXPECT_EQ(iopEventAction, c.taken);
        if (c.taken)
        {
            EXPECT_EQ(iopRegs.CP0[IopCop0::EPC], 0x2000u) << "the next instruction";
        }
    }

    raiseInterrupt();
    // Status 0x401 was enough in the first case above, so the controller's enable is the only
    // thing holding the interrupt back.
    setIopHwWord(IOP_I_CTRL, 0);
    status() = 0x401;
    iopRegs.pc = 0x2000;
    iopEventTest();
    EXPECT_EQ(iopRegs.pc, 0x2000u) << "I_CTRL 0 raises nothing";
}

TEST_F(IopCoreTest, InterruptTestsBringTheRightTestIn)
{
    // With no IOP run under way an interrupt has to reach the IOP through the EE, so the EE's next
    // test comes in to 5000 + 16. During the EE's event test the IOP's own schedule is used
    // instead, at 70 + 2.
    cpuRegs.cycle = 5000;
    eeNextEventCycle = 9000;
    iopTestInterrupts();
    EXPECT_EQ(eeNextEventCycle, 9000u) << "nothing raised";

    raiseInterrupt();
    iopTestInterrupts();
    EXPECT_EQ(eeNextEventCycle, 5016u) << "outside the EE's event test";
    EXPECT_TRUE(iopEventAction);

    iopRegs.cycle = 70;
    iopNextEventCycle = 100;
    eeEventTestActive = 1;
    iopTestInterrupts();
    EXPECT_EQ(iopNextEventCycle, 72u) << "inside it, while the IOP runs";

    iopNextEventCycle = 100;
    iopEventTestActive = true;
    iopTestInterrupts();
    EXPECT_EQ(iopNextEventCycle, 100u) << "the running event test checks at its end";
    // Both flags are globals that were set by hand, so they are cleared by hand too.
    iopEventTestActive = false;
    eeEventTestActive = 0;
}

TEST_F(IopCoreTest, EventsScheduledFromTheEeSideBoundTheEesNextTest)
{
    cpuRegs.cycle = 1000;
    eeNextEventCycle = 1000 + 4096;
    iopNextEventCycle = 0x00100000;
    // Zero counts as being inside an IOP run, in contrast to the -1 used further down.
    iopCycleEE = 0;
    iopScheduleEvent(IopEvent_Sif0, 10);
    EXPECT_EQ(eeNextEventCycle, 1000u + 4096) << "inside an IOP run the IOP keeps its own pace";
    // Drops the pending event so that the second scheduling is a fresh one rather than a repeat.
    iopRegs.interrupt = 0;

    // Outside a run, only the EE can start the IOP in time, so its next test is pulled in to 1000
    // + 10 * 8 = 1080.
    iopCycleEE = -1;
    iopScheduleEvent(IopEvent_Sif0, 10);
    EXPECT_EQ(eeNextEventCycle, 1080u) << "eight EE cycles per IOP cycle";
}

// The EE's event tests run the IOP through its back end: IOP events fall due at the EE cycles
// their IOP delays give, in order.
TEST_F(IopCoreTest, EventsFallDueInOrderAgainstTheEeClock)
{
    cpuRegs.cycle = 1000;
    // Ties the two clocks together: IOP cycle 0 matches EE cycle 1000, so an event at IOP cycle n
    // is due at 1000 + 8n.
    eeToIopStamp = 1000;
    eeNextEventCycle = 1000 + 4096;
    setIopHwWord(IOP_SIF0_CHCR, Busy);
    setIopHwWord(IOP_SIF1_CHCR, Busy);
    iopCounterNextDelta = 0x00100000;
    iopEventTest(); // the counters' baseline, far ahead
    // The later event is scheduled first, so the completion order must come from the due cycles,
    // 1160 and 1040, and not from the order of the calls.
    iopScheduleEvent(IopEvent_Sif0, 20);
    iopScheduleEvent(IopEvent_Sif1, 5);
    EXPECT_EQ(eeNextEventCycle, 1040u);

    std::vector<std::pair<std::string, u32>> done;
    // The limit keeps a lost event from looping forever; the size check after the loop then
    // reports it.
    for (int i = 0; i < 50 && done.size() < 2; ++i)
    {
        const u32 chcr0 = iopHwWord(IOP_SIF0_CHCR), chcr1 = iopHwWord(IOP_SIF1_CHCR);
        // Jumps straight to the cycle the EE has planned, so an event can only finish on time if
        // the schedule itself was right.
        cpuRegs.cycle = eeNextEventCycle;
        eeEventTest();
        // A completion is the busy bit falling during this one event test. Should both fall
        // together, they would get the same cycle and fail the checks below.
        if ((chcr1 & Busy) && !(iopHwWord(IOP_SIF1_CHCR) & Busy))
            done.push_back({"sif1", cpuRegs.cycle});
        if ((chcr0 & Busy) && !(iopHwWord(IOP_SIF0_CHCR) & Busy))
            done.push_back({"sif0", cpuRegs.cycle});
    }
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(done[0].first, "sif1");
    EXPECT_EQ(done[1].first, "sif0");
    EXPECT_EQ(done[0].second, 1040u) << "5 IOP cycles";
    EXPECT_EQ(done[1].second, 1160u) << "20 IOP cycles";
    // The IOP ran exactly (1160 - 1000) / 8 cycles, so no time was lost or added across the
    // slices.
    EXPECT_EQ(iopRegs.cycle, 20u);
}
