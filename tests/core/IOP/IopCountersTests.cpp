/*
 * Checks the IOP counter unit: counting from the IOP cycle, target and overflow interrupts, video
 * gates, the plug-in pseudo-counters and save states. The fixture clears the IOP registers and the
 * hardware block and sets up the counters; a test then writes mode, target or count, moves
 * iopRegs.cycle on through run(), and checks counts, mode bits and I_STAT. The mode has to be
 * written first, because a mode write puts count and target back to zero. run() produces no video
 * blanks, so tests call the gate functions themselves.
 */
#include <cstring>
#include <vector>

#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "common/src/Utilities/RecordingWriter.h"

namespace
{
constexpr u32 Stopped = IopCounterStopped;

// The plug-in callback is a plain function pointer without a context argument, so the cycle counts
// it receives are gathered in a global, which SetUp empties.
std::vector<u32> asyncCalls;

void TAVRO_CALLBACK recordAsync(u32 cycles)
{
    asyncCalls.push_back(cycles);
}

// The plug-in pointers are globals shared by the whole test program, so they are kept in SetUp and
// put back in TearDown; a fake installed by one test does not reach the next.
class IopCountersTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        savedSpu2 = SPU2async;
        savedUsb = USBasync;
        // Both must be null before iopCountersInit(), which looks at the plug-in pointers when it
        // sets the pseudo-counters' rates: without a USB plug-in, counter 7 gets rate 0.
        SPU2async = nullptr;
        USBasync = nullptr;
        asyncCalls.clear();
        iopRegs = {};
        iopRegs.cycle = 1000;
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        // Comes last because counting starts from the current iopRegs.cycle, set to 1000 above.
        iopCountersInit();
    }

    void TearDown() override
    {
        SPU2async = savedSpu2;
        USBasync = savedUsb;
        RecordingConsoleTest::TearDown();
    }

    // Runs the IOP clock on, with the counter event at every step it falls due.
    static void run(u32 cycles)
    {
        for (u32 i = 0; i < cycles; ++i)
        {
            ++iopRegs.cycle;
            // The unsigned difference read as signed stays right when the cycle number wraps past
            // 0xFFFFFFFF. Going one cycle at a time makes the update run exactly when the delta is
            // reached, never late.
            if (static_cast<s32>(iopRegs.cycle - iopCounterBaseCycle) >= iopCounterNextDelta)
                iopCountersUpdate();
        }
    }

    static void writeMode(int n, u32 value)
    {
        // Counters 0 to 2 are 16 bits wide and 3 to 5 are 32 bits wide, with separate write
        // functions. This lets one table of cases mix both widths.
        if (n < 3)
            iopCounterWriteMode16(n, value);
        else
            iopCounterWriteMode32(n, value);
    }

    static u32 istat() { return iopHwWord(IOP_I_STAT); }

    _SPU2async savedSpu2 = nullptr;
    _USBasync savedUsb = nullptr;
};
} // namespace

TEST_F(IopCountersTest, AfterResetEveryTargetIsPassedAndNoCounterInterrupts)
{
    for (int n = 0; n < 6; ++n)
    {
        EXPECT_EQ(iopCounters[n].mode, 0x400u);
        EXPECT_EQ(iopCounters[n].rate, 1u);
        EXPECT_EQ(iopCounters[n].target, IopCounterTargetPassed);
    }
    EXPECT_EQ(iopCounterNextDelta, 1);
    // 0x10000 + 10 cycles at rate 1 take a 16-bit counter once round to 10, while a 32-bit one
    // reads 0x1000A.
    run(0x10000 + 10);
    EXPECT_EQ(istat(), 0u) << "no interrupt enabled, no target";
    EXPECT_EQ(iopCounterRead16(0), 10u) << "counter 0 wrapped at 16 bits";
    EXPECT_EQ(iopCounterRead32(3), 0x10000u + 10);
}

// Rate is the number of IOP cycles per count, so 512 cycles give 64 counts at rate 8 and 2 at rate
// 256. Rate 0x2001 marks a counter clocked by the horizontal blank, which does not move with the
// cycles. Several rows reuse a counter that has already run, and still expect a count from zero,
// because the mode write restarts it.
TEST_F(IopCountersTest, ModesSelectTheClockSource)
{
    const struct
    {
        int n;
        u32 mode;
        u32 rate;
        bool stopped;
    } cases[] = {
        {0, 0x0000, 1, false}, {0, 0x0100, 2, false},  {1, 0x0100, 0x2001, false},
        {2, 0x0000, 1, false}, {2, 0x0200, 8, false},  {2, 0x0007, 1, true},
        {2, 0x0001, 1, true},  {2, 0x0003, 1, false},  {3, 0x0100, 0x2001, false},
        {4, 0x2000, 8, false}, {4, 0x4000, 16, false}, {5, 0x6000, 256, false},
        {4, 0x0007, 1, true},  {5, 0x0005, 1, false},  {0, 0x0001, 1, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode);
        writeMode(c.n, c.mode);
        EXPECT_EQ(iopCounters[c.n].rate, c.rate);
        EXPECT_EQ((iopCounters[c.n].mode & Stopped) != 0, c.stopped);
        // The low 16 bits hold the written mode plus 0x400, also for stopped counters, so the
        // Stopped flag has to lie above them.
        EXPECT_EQ(iopCounters[c.n].mode & 0xFFFF, c.mode | 0x400);
        run(512);
        const u32 expected = c.stopped || c.rate == 0x2001 ? 0 : 512 / c.rate;
        EXPECT_EQ(iopCounterRead32(c.n), expected);
    }
}

TEST_F(IopCountersTest, GatedCounters4And5AreDisabledWithAMessage)
{
    // Bit 0 turns the gate on and bits 1 and 2 are gate mode 0, which holds this counter stopped.
    iopCounterWriteMode32(4, 0x0001);
    EXPECT_TRUE(iopCounters[4].mode & Stopped);
    EXPECT_EQ(calls(), std::vector<RecordedCall>{writeLnCall(L"Gate set on IOP Counter 4, disabling")});
    run(100);
    EXPECT_EQ(iopCounterRead32(4), 0u);
}

// Mode bit 0x08 returns the count to zero at the target, 0x10 enables the target interrupt and
// 0x40 repeats it. With 0x18 and target 0x100, the first 0x100 cycles raise the interrupt and zero
// the count; the target is then held off, so the next 0x100 cycles run the count up to 0x100 in
// silence. With 0x58 both periods end at count 0 with an interrupt.
TEST_F(IopCountersTest, TargetsInterruptResetAndRepeatByMode)
{
    const struct
    {
        int n;
        u32 mode;
        u32 target;
        // After the target, and after as many cycles again.
        u32 count1, istat1, count2, istat2;
        bool message;
    } cases[] = {
        // Reset without repeat: fires once, with the message, and holds the target off.
        {0, 0x18, 0x100, 0, 0x10, 0x100, 0, true},
        // Reset and repeat: fires every period.
        {0, 0x58, 0x100, 0, 0x10, 0, 0x10, false},
        // No reset: the count runs on past the target, which fires once.
        {0, 0x10, 0x100, 0x100, 0x10, 0x200, 0, false},
        // Reset without an interrupt.
        {1, 0x48, 0x100, 0, 0, 0, 0, false},
        {2, 0x58, 0x100, 0, 0x40, 0, 0x40, false},
        {3, 0x58, 0x100, 0, 0x4000, 0, 0x4000, false},
        {4, 0x58, 0x100, 0, 0x8000, 0, 0x8000, false},
        {5, 0x18, 0x100, 0, 0x10000, 0x100, 0, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode);
        calls().clear();
        writeMode(c.n, c.mode);
        (c.n < 3 ? iopCounterWriteTarget16 : iopCounterWriteTarget32)(c.n, c.target);
        // Stores the word directly, without the acknowledge logic of a register write. It drops
        // the interrupt that target 0 may have raised between the mode write and the target write.
        setIopHwWord(IOP_I_STAT, 0);
        run(c.target);
        EXPECT_EQ(iopCounterRead32(c.n), c.count1);
        EXPECT_EQ(istat(), c.istat1);
        // The reached bit 0x800 follows the interrupt enable: mode 0x48 resets the count at the
        // target but leaves the bit clear.
        EXPECT_EQ((iopCounters[c.n].mode & 0x800) != 0, (c.mode & 0x10) != 0) << "target reached";
        // Cleared again so that the second period's interrupt is seen apart from the first.
        setIopHwWord(IOP_I_STAT, 0);
        run(c.target);
        EXPECT_EQ(iopCounterRead32(c.n), c.count2);
        EXPECT_EQ(istat(), c.istat2);
        const std::vector<RecordedCall> message = {writeLnCall(
            L"Counter " + std::to_wstring(c.n) + L" repeat intr not set on zero ret, ignoring target")};
        EXPECT_EQ(calls(), c.message ? message : std::vector<RecordedCall>{});
        writeMode(c.n, 0);
    }
}

// The count is 0x200 when target 0x100 is written, so the target counts as passed and 0x100 more
// cycles, up to 0x300, raise nothing. The last run covers the 0x10000 - 0x300 cycles to the
// overflow and then 0x100 more, which brings the new lap to the target.
TEST_F(IopCountersTest, ATargetAlreadyPassedWhenWrittenDoesNotFire)
{
    iopCounterWriteMode16(0, 0x10);
    run(0x200);
    EXPECT_EQ(istat(), 0x10u) << "a mode write leaves target 0, reached at once";
    setIopHwWord(IOP_I_STAT, 0);
    iopCounterWriteTarget16(0, 0x100);
    EXPECT_TRUE(iopCounters[0].target & IopCounterTargetPassed);
    run(0x100);
    EXPECT_EQ(istat(), 0u);
    // The overflow clears the passed flag: the target fires in the next round.
    run(0x10000 - 0x300 + 0x100);
    EXPECT_EQ(istat(), 0x10u);
}

// Counts start 0x10 below the wrap, so 0x20 cycles end at 0x10 in either width. Mode bit 0x20
// enables the overflow interrupt, and the reached bit 0x1000 is set just where that interrupt was
// raised.
TEST_F(IopCountersTest, OverflowWrapsAtTheWidthAndInterruptsWhenEnabled)
{
    const struct
    {
        int n;
        u32 mode;
        u32 start;
        u32 istat;
    } cases[] = {
        {0, 0x20, 0xFFF0, 0x10},
        {1, 0x00, 0xFFF0, 0},
        {2, 0x20, 0xFFF0, 0x40},
        {3, 0x20, 0xFFFFFFF0, 0x4000},
        {4, 0x00, 0xFFFFFFF0, 0},
        {5, 0x20, 0xFFFFFFF0, 0x10000},
        // Bit 7 takes the interrupt-request bit away as the interrupt is raised.
        {0, 0xA0, 0xFFF0, 0x10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode);
        // Has to precede the count write, since it would set the start value back to zero.
        writeMode(c.n, c.mode);
        (c.n < 3 ? iopCounterWriteCount16 : iopCounterWriteCount32)(c.n, c.start);
        setIopHwWord(IOP_I_STAT, 0);
        run(0x20);
        EXPECT_EQ(iopCounterRead32(c.n), 0x10u);
        EXPECT_EQ(istat(), c.istat);
        EXPECT_EQ((iopCounters[c.n].mode & 0x1000) != 0, c.istat != 0);
        EXPECT_EQ((iopCounters[c.n].mode & 0x400) != 0, !(c.mode & 0x80));
        writeMode(c.n, 0);
    }
}

// Target 0x12 is 18 cycles away, nearer than the event test's own 32, so it decides
// iopNextEventCycle. Target 0x123 is 291 away: the counter delta still says so, but the next event
// stays at 32.
TEST_F(IopCountersTest, TheNextEventIsTheNearestTargetOrOverflowAndStaysInReachOfTheEe)
{
    iopCounterWriteMode16(0, 0x10);
    iopCounterWriteTarget16(0, 0x12);
    iopCountersUpdate();
    EXPECT_EQ(iopCounterNextDelta, 0x12);
    EXPECT_EQ(iopNextEventCycle, iopRegs.cycle + 0x12);
    iopCounterWriteTarget16(0, 0x123);
    iopCountersUpdate();
    EXPECT_EQ(iopCounterNextDelta, 0x123);
    EXPECT_EQ(iopNextEventCycle, iopRegs.cycle + 32) << "the event test's own pace is sooner";

    // Only 32-bit counters far from their overflow: the event is capped, so that it still fits an
    // s32 in EE cycles.
    iopCounterWriteMode16(0, 0x1);
    // The 16-bit counters are stopped by their gates; a running one would overflow within 65536
    // cycles and be the nearest event, hiding the cap.
    iopCounterWriteMode16(1, 0x1);
    iopCounterWriteMode16(2, 0x7);
    iopCounterWriteMode32(4, 0x6000);
    iopCountersUpdate();
    EXPECT_EQ(iopCounterNextDelta, IopCounterMaxDelta);
    // One IOP cycle is 8 EE cycles, so the delta may be at most 0x0FFFFFFF for the product to stay
    // a positive s32.
    EXPECT_GT(static_cast<s64>(iopCounterNextDelta) * 8, 0);
    EXPECT_LE(static_cast<s64>(iopCounterNextDelta) * 8, 0x7FFFFFFF);
}

// The read returns the old value and then drops 0x800 (target) and 0x1000 (overflow) and sets
// 0x400: 0x1810 is answered once, and 0x410 remains.
TEST_F(IopCountersTest, ReadingTheModeClearsTheReachedBits)
{
    iopCounters[2].mode = 0x1800 | 0x10;
    EXPECT_EQ(iopCounterReadMode(2), 0x1810u);
    EXPECT_EQ(iopCounters[2].mode, 0x410u);
    EXPECT_EQ(iopCounterReadMode(2), 0x410u);
}

TEST_F(IopCountersTest, ACountWriteKeepsThePhaseOfADividedCount)
{
    iopCounterWriteMode16(2, 0x200);
    // 29 cycles at rate 8 are 3 counts with 5 cycles left over. The count write moves the start
    // cycle back by those 5, so 3 more cycles complete the next count.
    run(8 * 3 + 5);
    EXPECT_EQ(iopCounterRead16(2), 3u);
    iopCounterWriteCount16(2, 0x12345);
    EXPECT_EQ(iopCounters[2].sCycleT, iopRegs.cycle - 5);
    EXPECT_EQ(iopCounterRead16(2), 0x2345u);
    run(3);
    EXPECT_EQ(iopCounterRead16(2), 0x2346u) << "the partial count carried over";
}

// In gate mode 2 the blank's start begins the count and its end stops it, giving 0, 10, 10. The
// other modes wait for the blank's end, giving 0, 0, 10.
TEST_F(IopCountersTest, VideoGatesStartStopAndResetByGateMode)
{
    // Counter 0 is gated by the horizontal blank, 1 and 3 by the vertical blank.
    const struct
    {
        int n;
        u32 gateMode;
        // Counts after 10 cycles: after the mode write, inside the blank, after the blank.
        u32 before, inside, after;
    } cases[] = {
        {0, 0, 0, 0, 10}, {0, 1, 0, 0, 10}, {0, 2, 0, 10, 10}, {0, 3, 0, 0, 10},
        {1, 0, 0, 0, 10}, {1, 1, 0, 0, 10}, {1, 2, 0, 10, 10}, {1, 3, 0, 0, 10},
        {3, 0, 0, 0, 10}, {3, 1, 0, 0, 10}, {3, 2, 0, 10, 10}, {3, 3, 0, 0, 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " gate mode " << c.gateMode);
        writeMode(c.n, 1 | c.gateMode << 1);
        // The masks hold one bit per gated counter: counter 1 gives 2 and counter 3 gives 8 in the
        // vertical mask, and counter 0 gives 1 in the horizontal one.
        EXPECT_EQ(c.n == 0 ? iopHblankGate : iopVblankGate, c.n == 0 ? 1 : 1 << c.n);
        run(10);
        EXPECT_EQ(iopCounterRead32(c.n), c.before);
        if (c.n == 3)
            iopCounterGateOn(3);
        else
            iopCounterStartGate16(c.n);
        run(10);
        EXPECT_EQ(iopCounterRead32(c.n), c.inside);
        iopCounterGateOff(c.n);
        run(10);
        EXPECT_EQ(iopCounterRead32(c.n), c.after);
        writeMode(c.n, 0);
        EXPECT_EQ(iopHblankGate | iopVblankGate, 0);
    }

    // Gate mode 3 restarts only a stopped counter: a second blank end leaves a running one alone.
    iopCounterWriteMode16(0, 0x7);
    iopCounterGateOff(0);
    run(10);
    iopCounterGateOff(0);
    // A restart by the second blank end would leave 5 here instead of 15.
    run(5);
    EXPECT_EQ(iopCounterRead16(0), 15u);
}

TEST_F(IopCountersTest, CountersOnTheHorizontalBlankCountOnlyBlankStarts)
{
    const struct
    {
        int n;
        u32 mode;
        u32 counted;
    } cases[] = {
        {1, 0x100, 5},
        {3, 0x100, 5},
        // Gated: stopped until the vertical blank's end starts it (gate mode 0).
        {1, 0x101, 0},
        {3, 0x101, 0},
        // A counter on the cycle clock gains nothing from the blanks.
        {1, 0x000, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "counter " << c.n << " mode " << std::hex << c.mode);
        writeMode(c.n, c.mode);
        for (int i = 0; i < 5; ++i)
        {
            // The start of the horizontal blank is signalled through counter 0's gate, and this
            // same call advances the counters clocked by the blank.
            iopCounterStartGate16(0);
            run(100);
        }
        // Five blanks with 100 cycles each give 500 cycles, which are taken off for the counter on
        // the cycle clock so that blank counts alone remain.
        EXPECT_EQ(iopCounterRead32(c.n) - (c.mode & 0x100 ? 0 : 500), c.counted);
        if (c.mode & 1)
        {
            iopCounterGateOff(c.n);
            iopCounterStartGate16(0);
            EXPECT_EQ(iopCounterRead32(c.n), 1u) << "running once the gate opened";
        }
        writeMode(c.n, 0);
    }
}

// run() is not used here: the gate call itself has to notice the target and the overflow, raise
// the interrupt and reset the count.
TEST_F(IopCountersTest, HorizontalBlankCountersReachTargetsAndOverflow)
{
    iopCounterWriteMode16(1, 0x118);
    iopCounterWriteTarget16(1, 3);
    for (int i = 0; i < 3; ++i)
        iopCounterStartGate16(0);
    EXPECT_EQ(istat(), 0x20u);
    EXPECT_EQ(iopCounterRead16(1), 0u);

    setIopHwWord(IOP_I_STAT, 0);
    iopCounterWriteMode16(1, 0x120);
    iopCounterWriteCount16(1, 0xFFFF);
    iopCounterStartGate16(0);
    EXPECT_EQ(iopCounterRead16(1), 0u);
    // Looks at the field as well as the read, since a read cut to 16 bits would also show 0 for a
    // stored 0x10000.
    EXPECT_EQ(iopCounters[1].count, 0u);
    EXPECT_EQ(istat(), 0x20u);

    setIopHwWord(IOP_I_STAT, 0);
    iopCounterWriteMode32(3, 0x120);
    iopCounterWriteCount32(3, 0xFFFFFFFF);
    iopCounterStartGate16(0);
    EXPECT_EQ(iopCounters[3].count, 0u);
    EXPECT_EQ(istat(), 0x4000u);
}

TEST_F(IopCountersTest, PseudoCountersCallTheirPluginsPeriodically)
{
    SPU2async = recordAsync;
    // Set up again so that the rates follow the plug-in pointer just installed.
    iopCountersInit();
    EXPECT_EQ(iopCounters[6].rate, 9216u);
    EXPECT_EQ(iopCounters[7].rate, 0u) << "no USB plug-in";
    run(9216 * 3);
    EXPECT_EQ(asyncCalls, (std::vector<u32>{9216, 9216, 9216}));

    asyncCalls.clear();
    // 36864 cycles span four SPU2 periods of 9216, whose calls would end up in the same log.
    SPU2async = nullptr;
    USBasync = recordAsync;
    iopCountersInit();
    EXPECT_EQ(iopCounters[7].rate, 36864u);
    run(36864);
    EXPECT_EQ(asyncCalls, std::vector<u32>{36864});
}

TEST_F(IopCountersTest, FreezeThawFreezeGivesTheSameBytesAndRestoresTheGates)
{
    iopCounterWriteMode16(0, 0x5);
    iopCounterWriteMode16(1, 0x1);
    iopCounterWriteMode32(3, 0x1);
    iopCounterWriteMode32(4, 0x2058);
    iopCounterWriteTarget32(4, 0x1234);
    run(777);

    SafeArray<u8> first;
    {
        SavestateSaver saver(first);
        iopCountersFreeze(saver);
        // Pins the frozen size at 360 bytes, so a change in the layout of the saved data shows up
        // here.
        EXPECT_EQ(saver.GetOffset(), 32u + 320 + 8);
    }
    const IopCounter saved4 = iopCounters[4];
    const u32 savedBase = iopCounterBaseCycle;

    // Wipes counters and gate masks, so the values checked below must come from the load.
    iopCountersInit();
    iopHblankGate = 0;
    iopVblankGate = 0;
    SavestateLoader loader(first);
    iopCountersFreeze(loader);
    EXPECT_EQ(std::memcmp(&iopCounters[4], &saved4, sizeof(saved4)), 0);
    EXPECT_EQ(iopCounterBaseCycle, savedBase);
    EXPECT_EQ(iopHblankGate, 1);
    // Counters 1 and 3 are gated, 0x02 | 0x08; counter 4's mode has bit 0 clear and adds no bit.
    EXPECT_EQ(iopVblankGate, 0x0A);

    SafeArray<u8> second;
    SavestateSaver again(second);
    iopCountersFreeze(again);
    ASSERT_EQ(again.GetOffset(), loader.GetOffset());
    EXPECT_EQ(std::memcmp(first.GetPtr(), second.GetPtr(), again.GetOffset()), 0);
}

TEST_F(IopCountersTest, LoadingRejectsAZeroRateAndAnEventOutOfReach)
{
    // Saving does not check the values, so the damage reaches the buffer. The counters are then
    // set up afresh, and after the exception they must still hold these fresh values: a load has
    // to check everything before it stores anything.
    const auto damaged = [](auto damage)
    {
        iopCountersInit();
        damage();
        SafeArray<u8> buffer;
        SavestateSaver saver(buffer);
        iopCountersFreeze(saver);
        iopCountersInit();
        SavestateLoader loader(buffer);
        EXPECT_THROW(iopCountersFreeze(loader), Exception::SaveStateLoadError);
        EXPECT_EQ(iopCounters[2].rate, 1u) << "nothing taken from a rejected state";
        EXPECT_EQ(iopCounterNextDelta, 1);
    };
    // Elapsed cycles are divided by the rate, so zero is refused here. Counter 7's rate of 0
    // without a USB plug-in is valid, and loads in the freeze test above.
    damaged([] { iopCounters[2].rate = 0; });
    damaged([] { iopCounterNextDelta = 0x7FFFFFFF; });
    damaged([] { iopCounters[6].deltaCycles = 0x7FFFFFFF; });
}

namespace
{
// The I_STAT bit of each counter, indexed by counter number.
constexpr u32 CounterIrqs[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};

// A target equal to the count when written has been reached: it waits for the next lap.
TEST_F(IopCountersTest, ATargetWrittenEqualToTheCountIsPassed)
{
    for (int n = 0; n < 6; ++n)
    {
        SCOPED_TRACE(n);
        iopCountersInit();
        writeMode(n, 0x10);
        run(0x40);
        // Drops the interrupt from target 0, which the mode write left behind and the run reached.
        setIopHwWord(IOP_I_STAT, 0);
        const u32 count = iopCounterRead32(n);
        ASSERT_NE(count, 0u);
        if (n < 3)
            iopCounterWriteTarget16(n, count);
        else
            iopCounterWriteTarget32(n, count);
        EXPECT_TRUE(iopCounters[n].target & IopCounterTargetPassed);
        run(0x40);
        EXPECT_EQ(istat() & CounterIrqs[n], 0u);
    }
}

// Counters 3-5 count 32 bits: a word read at +0 has the upper half, a halfword read at +2 is it.
TEST_F(IopCountersTest, WordReadsOfTheWideCountersHaveTheUpperHalf)
{
    const VtlbHandlerSet& page = iopHwPage1Handlers;
    for (int n = 3; n < 6; ++n)
    {
        SCOPED_TRACE(n);
        const u32 base = 0x1F801480 + 0x10 * u32(n - 3);
        // The mode goes first because it zeroes the count written next.
        page.write32(base + 4, 0);
        page.write32(base, 0x1234FFF8);
        EXPECT_EQ(page.read32(base), 0x1234FFF8u);
        // Moves the clock without an update, so the read itself must add the elapsed cycles.
        // 0x1234FFF8 + 0x10 carries into the upper half and gives 0x12350008.
        iopRegs.cycle += 0x10;
        EXPECT_EQ(page.read32(base), 0x12350008u);
        EXPECT_EQ(page.read16(base + 2), 0x1235u);
        EXPECT_EQ(page.read16(base), 0x0008u);
    }
}
} // namespace
