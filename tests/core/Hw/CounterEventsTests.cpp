// The counter steps of the EE event test: timers reaching their targets and overflowing, the
// vertical and horizontal blanks with their interrupts and gates, the hold latch, and the frame
// limiter over a fake host clock.
#include <cstdio>
#include <cstring>
#include <string>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "CDVD/CdvdDrive.h"
#include "Hw/Counters.h"
#include "core/EeCpuFixture.h"
#include "GS/GS.h"
#include "Hw/Hw.h"
#include "Hw/HwHandlers.h"
#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/MachineUnitsReset.h"

namespace
{
constexpr u32 Counting = EeCounterCounting;

// A host clock that moves only when the limiter sleeps.
struct FakeClock
{
    static inline u64 now = 0;
    static inline std::vector<u32> sleeps;

    static constexpr FrameLimiterClock clock = {
        .now = [] { return now; },
        .frequency = [] { return u64(1000000000); },
        .sleepMs =
            [](u32 ms)
        {
            sleeps.push_back(ms);
            now += u64(ms) * 1000000;
        },
    };
};

u32 gsWord(u32 offset)
{
    u32 value;
    std::memcpy(&value, gsPrivRegs.image + offset, sizeof(value));
    return value;
}

void setGsWord(u32 offset, u32 value)
{
    std::memcpy(gsPrivRegs.image + offset, &value, sizeof(value));
}

// Counts the vsyncs a VU back end hears of.
class VsyncCountingVu : public EventTestCounter
{
public:
    int vsyncs = 0;
    void VsyncNotify() override { ++vsyncs; }
};

class CounterEventsTest : public RecordingConsoleTest
{
protected:
    EmuCoreConfig savedConfig;
    EeTestCoreThread machineThread{FakeClock::clock}; // paces against the fake clock
    CoreThreadScope machineThreadScope{machineThread};

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        savedConfig = emuConfig;
        emuConfig.GS = GSConfig();
        FakeClock::now = 1000000000000ull;
        FakeClock::sleeps.clear();
        resetEeState();
        gsRegionMode = Region_NTSC;
        vSyncInfo = {};
        UpdateVSyncRate();
        eeCounterReset();
        calls().clear();
    }

    void TearDown() override
    {
        emuConfig = savedConfig;
        gsRegionMode = Region_NTSC;
        vSyncInfo = {};
        resetEeState();
        RecordingConsoleTest::TearDown();
    }

    static u32 takeIntc()
    {
        const u32 stat = eeHwWord(INTC_STAT);
        setEeHwWord(INTC_STAT, 0);
        return stat;
    }

    // Runs the event test wherever it asks to run next, as a guest loop of branches would, and
    // notes the cycle at which each INTC line was raised, up to the cycle given.
    static std::multimap<u32, u32> runUntil(u32 end)
    {
        std::multimap<u32, u32> raised; // line -> cycle
        while (cycleDiff(end, cpuRegs.cycle) > 0)
        {
            cpuRegs.cycle = cycleDiff(eeNextEventCycle, end) < 0 ? eeNextEventCycle : end;
            eeEventTest();
            const u32 stat = takeIntc();
            for (u32 line = 0; line < 15; ++line)
                if (stat & (1u << line))
                    raised.emplace(line, cpuRegs.cycle);
        }
        return raised;
    }

    static std::vector<u32> cyclesOf(const std::multimap<u32, u32>& raised, u32 line)
    {
        std::vector<u32> cycles;
        auto [from, to] = raised.equal_range(line);
        for (auto it = from; it != to; ++it)
            cycles.push_back(it->second);
        return cycles;
    }
};
} // namespace

TEST_F(CounterEventsTest, TimersReachTheirTargetsAndOverflow)
{
    constexpr u32 Reached = EeCounterTargetBehind;
    const struct
    {
        const char* what;
        EeCounter before;
        u32 elapsed;
        u32 count, mode, target;
        bool raised;
    } cases[] = {
        {"overflow past a target already reached",
         {0xFFF0, Counting | EeCounterOverflowIrq, Reached | 0x20, 0, 1, 9, 1000},
         0x20,
         0x10,
         Counting | EeCounterOverflowIrq | EeCounterOverflowReached,
         0x20,
         true},
        {"target with zero return",
         {0, Counting | EeCounterTargetIrq | EeCounterZeroReturn, 5, 0, 2, 9, 1000},
         14,
         2,
         Counting | EeCounterTargetIrq | EeCounterZeroReturn | EeCounterTargetReached,
         5,
         true},
        {"target without its interrupt only marks it reached",
         {0, Counting | EeCounterZeroReturn, 5, 0, 2, 9, 1000},
         14,
         7,
         Counting | EeCounterZeroReturn,
         Reached | 5,
         false},
        {"overflow without its interrupt",
         {0xFFFF, Counting, 0xFFFF, 0, 1, 9, 1000},
         2,
         1,
         Counting,
         0xFFFF,
         false},
        {"a start cycle ahead of the clock counts nothing",
         {7, Counting | EeCounterTargetIrq, 100, 0, 2, 9, 1500},
         100,
         7,
         Counting | EeCounterTargetIrq,
         100,
         false},
        {"a stopped timer stays",
         {0xFFFF, EeCounterOverflowIrq, 0xFFFF, 0, 1, 9, 1000},
         100,
         0xFFFF,
         EeCounterOverflowIrq,
         0xFFFF,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        cpuRegs.cycle = 1000;
        eeCounters[0] = c.before;
        takeIntc();
        cpuRegs.cycle += c.elapsed;
        eeCountersUpdate();
        EXPECT_EQ(eeCounters[0].count, c.count);
        EXPECT_EQ(eeCounters[0].mode, c.mode);
        EXPECT_EQ(eeCounters[0].target, c.target);
        EXPECT_EQ(takeIntc(), c.raised ? 1u << 9 : 0u);
    }
}

TEST_F(CounterEventsTest, BlankInterruptsReachTheIntcAtTheCyclesOfTheTiming)
{
    const struct
    {
        GS_RegionMode region;
        u32 render, blank, hRender, hBlank, hSyncError;
    } cases[] = {
        {Region_NTSC, 2460060, 2460060, 9372, 9371, 83},
        {Region_PAL, 2949120, 2949120, 9437, 9437, 115},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.region);
        resetEeState();
        machineThread.vsyncStarts = 0;
        emuConfig.GS.DefaultRegionMode = c.region;
        gsRegionMode = c.region;
        vSyncInfo = {};
        UpdateVSyncRate();
        eeCounterReset();
        ASSERT_EQ(vSyncInfo.Render, c.render);
        ASSERT_EQ(vSyncInfo.hRender, c.hRender);
        const u32 field = c.render + c.blank;
        const u32 line = c.hRender + c.hBlank;
        setGsWord(GS_IMR, 0);
        VsyncCountingVu vu0, vu1;
        BaseVuCpuProvider* const saved[2] = {vu0Cpu, vu1Cpu};
        vu0Cpu = &vu0;
        vu1Cpu = &vu1;
        const std::multimap<u32, u32> raised = runUntil(2 * field + 100);
        vu0Cpu = saved[0];
        vu1Cpu = saved[1];
        EXPECT_EQ(vu0.vsyncs, 2);
        EXPECT_EQ(vu1.vsyncs, 2);
        EXPECT_EQ(cdvdState.clockFrames, 2) << "the CDVD drive's clock counted both fields";
        EXPECT_EQ(machineThread.vsyncStarts, 2);

        EXPECT_EQ(cyclesOf(raised, INTC_VBLANK_S), (std::vector<u32>{c.render, field + c.render}));
        EXPECT_EQ(cyclesOf(raised, INTC_VBLANK_E), (std::vector<u32>{field, 2 * field}));
        EXPECT_EQ(frameNumber, 2u);
        EXPECT_EQ(GsRingProbe::packets(GsRingVsync).size(), 2u);
        EXPECT_EQ(iopHwWord(IOP_I_STAT) & 0x801, 0x801u) << "the IOP saw both edges";

        // CSR's event bits stay set until the game clears them: one GS interrupt each for the
        // first horizontal and the first vertical blank.
        EXPECT_EQ(cyclesOf(raised, INTC_GS), (std::vector<u32>{c.hRender, c.render}));
        EXPECT_EQ(gsWord(GS_CSR) & 0x200C, 0x000Cu) << "the field bit toggled twice";

        // Scan lines run on from the reset, each field moving them on by its correction; once
        // the game acknowledges, the next horizontal blank interrupts again.
        EXPECT_EQ((hsyncCounter.startCycle - 2 * c.hSyncError) % line, 0u);
        setGsWord(GS_CSR, 0);
        const std::multimap<u32, u32> next = runUntil(cpuRegs.cycle + 2 * line);
        EXPECT_EQ(cyclesOf(next, INTC_GS).size(), 1u);
    }
}

TEST_F(CounterEventsTest, MaskedOrPendingGsEventsRaiseNoGsInterrupt)
{
    const struct
    {
        u32 csr, imr;
        bool raised;
    } cases[] = {{0, 0, true}, {0x8, 0, false}, {0, 0x800, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.csr << " " << c.imr);
        setGsWord(GS_CSR, c.csr);
        setGsWord(GS_IMR, c.imr | 0x400);
        vsyncCounter = {0, cpuRegs.cycle, 0};
        takeIntc();
        eeCountersUpdate();
        EXPECT_EQ(takeIntc(), (1u << INTC_VBLANK_S) | (c.raised ? 1u : 0u));
        EXPECT_TRUE(gsWord(GS_CSR) & 0x8);
    }
}

// The slice ends after the event test, not in the vsync start: left there, the start would run
// again at a later cycle, and the guest would see its interrupt later than a run that did not
// leave.
TEST_F(CounterEventsTest, AVsyncStartThatIsAskedToLeaveRunsToItsEnd)
{
    static int checks;
    checks = 0;
    R5900CpuProvider leaving = *eeCpu;
    leaving.CheckExecutionState = []
    {
        ++checks;
        throw Exception::ExitCpuExecute();
    };
    R5900CpuProvider* const saved = eeCpu;
    eeCpu = &leaving;
    setGsWord(GS_IMR, 0x800);
    cpuRegs.cycle = vsyncCounter.startCycle + vsyncCounter.length;

    EXPECT_NO_THROW(eeCountersUpdate());
    eeCpu = saved;
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(machineThread.vsyncStarts, 1);
    EXPECT_EQ(vsyncCounter.mode, 3u);
    EXPECT_EQ(eeHwWord(INTC_STAT), 1u << INTC_VBLANK_S);
}

// Each gate mode at the two edges of its signal, for a timer gated by the vertical blank and one
// gated by the horizontal blank. A timer that acts takes the phase's start as its start cycle.
TEST_F(CounterEventsTest, GateEdgesStartStopAndRestartTheTimers)
{
    enum After
    {
        Counts,    // counting on from where it was
        FromZero,  // counting again from 0 since the phase began
        Held,      // stopped with the count reached
        Unchanged, // running or stopped as before
    };
    const struct
    {
        u32 gateMode;
        After atStart, atEnd; // the rising and the falling edge of the gate
    } cases[] = {
        {0, Counts, Held},
        {1, FromZero, Unchanged},
        {2, Unchanged, FromZero},
        {3, FromZero, FromZero},
    };
    for (bool vblank : {true, false})
        for (const auto& c : cases)
        {
            SCOPED_TRACE(testing::Message() << (vblank ? "vblank" : "hblank") << " gate mode " << c.gateMode);
            eeCounterReset();
            rcntWriteMode(2,
                          EeCounterGateEnable | (vblank ? EeCounterGateVblank : 0) | (c.gateMode << 4) | 1);
            ASSERT_EQ(counterGates, 1u << 2);
            EeSyncCounter& sync = vblank ? vsyncCounter : hsyncCounter;
            const auto edge = [&](After after)
            {
                const u32 phaseStart = sync.startCycle;
                cpuRegs.cycle = sync.startCycle + sync.length;
                const u32 modeBefore = eeCounters[2].mode;
                const u32 countBefore = rcntReadCount(2);
                if (vblank)
                    eeCountersUpdate();
                else
                    eeCountersHblank();
                const bool counting = eeCounters[2].mode & Counting;
                switch (after)
                {
                    case Counts:
                        EXPECT_TRUE(counting);
                        break;
                    case FromZero:
                        EXPECT_TRUE(counting);
                        EXPECT_EQ(rcntReadCount(2), ((cpuRegs.cycle - phaseStart) / 32) & 0xFFFF);
                        break;
                    case Held:
                        EXPECT_FALSE(counting);
                        EXPECT_EQ(rcntReadCount(2), countBefore);
                        break;
                    case Unchanged:
                        EXPECT_EQ(counting, (modeBefore & Counting) != 0);
                        break;
                }
            };
            // The vertical gate signal rises with the vertical blank; the horizontal one falls
            // when the horizontal blank begins and rises when it ends.
            edge(vblank ? c.atStart : c.atEnd);
            edge(vblank ? c.atEnd : c.atStart);
        }
}

TEST_F(CounterEventsTest, HblankClockedTimersCountLinesAndRaiseTheirTarget)
{
    rcntWriteTarget(3, 2);
    rcntWriteMode(3, EeCounterClockHblank | Counting | EeCounterTargetIrq | EeCounterZeroReturn);
    takeIntc();
    for (int line = 0; line < 2; ++line)
    {
        cpuRegs.cycle = hsyncCounter.startCycle + hsyncCounter.length;
        eeCountersHblank(); // the blank begins
        cpuRegs.cycle = hsyncCounter.startCycle + hsyncCounter.length;
        eeCountersHblank(); // and ends: one line
        EXPECT_EQ(takeIntc() & (1u << 12), line == 1 ? 1u << 12 : 0u) << line;
    }
    EXPECT_EQ(eeCounters[3].count, 0u) << "back to zero at its target";
    EXPECT_TRUE(eeCounters[3].mode & EeCounterTargetReached);
}

TEST_F(CounterEventsTest, TheSbusInterruptLatchesTheCountsOfTimersZeroAndOne)
{
    rcntWriteMode(0, Counting); // bus clock, 2 cycles a count
    rcntWriteMode(1, Counting | EeCounterClockHblank);
    eeCounters[1].count = 42;
    cpuRegs.cycle += 100;
    setEeHwWord(INTC_STAT, 1u << INTC_SBUS);
    setEeHwWord(INTC_MASK, 1u << INTC_SBUS);
    eeEventTest();
    EXPECT_EQ(eeCounters[0].hold, 50u);
    EXPECT_EQ(eeCounters[1].hold, 42u);
    EXPECT_EQ(rcntReadHold(0), 50u);
}

TEST_F(CounterEventsTest, TheLimiterSleepsWhatIsLeftOfTheField)
{
    constexpr u64 Field = 16683350; // NTSC at 1.00, in nanoseconds
    ASSERT_EQ(frameLimitTicks, Field);
    const struct
    {
        const char* what;
        s64 now; // relative to the expected end of the field
        std::vector<u32> sleeps;
        s64 start; // frameLimitStart afterwards, relative to the expected end
    } cases[] = {
        {"2 ms early", -2000000, {}, 0},
        {"3.5 ms early", -3500000, {1}, 0},
        {"4.9 ms early", -4900000, {1}, 0},
        {"5 ms early", -5000000, {5}, 0},
        {"10 ms early", -10000000, {10}, 0},
        {"late", 5000000, {}, 0},
        {"eight fields late", 8 * s64(Field), {}, 0},
        {"more than eight fields late", 8 * s64(Field) + 1, {}, 8 * s64(Field) + 1 - s64(Field)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        FakeClock::sleeps.clear();
        frameLimitStart = 5000000000ull;
        const u64 expected = frameLimitStart + Field;
        FakeClock::now = u64(s64(expected) + c.now);
        frameLimit();
        EXPECT_EQ(FakeClock::sleeps, c.sleeps);
        EXPECT_EQ(s64(frameLimitStart - expected), c.start);
    }
}

TEST_F(CounterEventsTest, TheLimiterPacesNormalTurboAndSlowMotionRates)
{
    const struct
    {
        s32 scalar;
        u64 field; // ns
    } cases[] = {{100, 16683350}, {200, 8341675}, {50, 33377837}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scalar);
        emuConfig.GS.LimitScalar = FixedInt(c.scalar);
        UpdateVSyncRate();
        ASSERT_EQ(frameLimitTicks, c.field);
        const u64 begin = FakeClock::now;
        FakeClock::sleeps.clear();
        // Fields that take no host time at all: every one is slept out to the millisecond.
        constexpr int Fields = 60;
        for (int i = 0; i < Fields; ++i)
            frameLimit();
        u64 slept = 0;
        for (u32 ms : FakeClock::sleeps)
        {
            EXPECT_TRUE(ms == c.field / 1000000 || ms == c.field / 1000000 + 1) << ms;
            slept += ms;
        }
        EXPECT_EQ(FakeClock::sleeps.size(), size_t(Fields));
        EXPECT_EQ(FakeClock::now - begin, slept * 1000000);
        EXPECT_LE(slept * 1000000, Fields * c.field);
        EXPECT_GT(slept * 1000000, Fields * c.field - 1000000) << "never more than a millisecond behind";
    }
}

TEST_F(CounterEventsTest, TheVsyncEndRunsTheLimiterOnlyWhenItIsOn)
{
    for (bool on : {true, false})
    {
        SCOPED_TRACE(on);
        emuConfig.GS.FrameLimitEnable = on;
        FakeClock::sleeps.clear();
        frameLimitStart = FakeClock::now;
        vsyncCounter = {3, cpuRegs.cycle, 0};
        eeCountersUpdate();
        EXPECT_EQ(vsyncCounter.mode, 0u);
        EXPECT_EQ(FakeClock::sleeps, on ? std::vector<u32>{16} : std::vector<u32>{});
    }
}

TEST_F(CounterEventsTest, EeTracingMarksBothEdgesOfTheVsyncInTheLog)
{
    FILE* const log = tmpfile();
    ASSERT_NE(log, nullptr);
    FILE* const savedLog = EmuLogFile;
    EmuLogFile = log;
    emuConfig.Trace.Enabled = true;
    emuConfig.Trace.EE.bitset = 1;
    frameNumber = 4;
    for (int edge = 0; edge < 2; ++edge)
    {
        cpuRegs.cycle = vsyncCounter.startCycle + vsyncCounter.length;
        eeCountersUpdate();
    }
    emuConfig.Trace.Enabled = false;
    cpuRegs.cycle = vsyncCounter.startCycle + vsyncCounter.length;
    eeCountersUpdate(); // not traced
    EmuLogFile = savedLog;

    std::string text;
    rewind(log);
    for (int ch; (ch = fgetc(log)) != EOF;)
        text += char(ch);
    fclose(log);
    const size_t start =
        text.find("    ================  EE COUNTER VSYNC START (frame: 4)  ================\n");
    const size_t end = text.find("    ================  EE COUNTER VSYNC END (frame: 4)  ================\n");
    EXPECT_NE(start, std::string::npos) << text;
    EXPECT_NE(end, std::string::npos) << text;
    EXPECT_LT(start, end);
    EXPECT_EQ(text.find("frame: 5"), std::string::npos);
}

TEST_F(CounterEventsTest, TheVerticalBlankGatesTheIopCounters)
{
    // IOP counter 1 gated in mode 0: held while the blank lasts, restarted when it ends.
    iopCounterWriteMode16(1, 1);
    ASSERT_EQ(iopVblankGate, 2u);
    iopCounters[1].mode &= ~IopCounterStopped; // running before the blank
    setIopHwWord(IOP_I_STAT, 0);
    cpuRegs.cycle = vsyncCounter.startCycle + vsyncCounter.length;
    eeCountersUpdate();
    EXPECT_TRUE(iopCounters[1].mode & IopCounterStopped);
    EXPECT_EQ(iopHwWord(IOP_I_STAT), 1u);
    cpuRegs.cycle = vsyncCounter.startCycle + vsyncCounter.length;
    eeCountersUpdate();
    EXPECT_FALSE(iopCounters[1].mode & IopCounterStopped);
    EXPECT_EQ(iopHwWord(IOP_I_STAT), 0x801u);
}

namespace
{
// The timer registers as the guest reaches them: timer n at 0x10000000 + 0x800 n, count at +0,
// mode at +0x10.
u32 timerRegister(int n, u32 reg)
{
    return 0x10000000 + 0x800 * u32(n) + reg;
}

void writeTimer(int n, u32 reg, u32 value)
{
    const u32 addr = timerRegister(n, reg);
    eeHwPageHandlers[(addr >> 12) & 0xF].write32(addr, value);
}

u32 readTimer(int n, u32 reg)
{
    const u32 addr = timerRegister(n, reg);
    return eeHwPageHandlers[(addr >> 12) & 0xF].read32(addr);
}
} // namespace

// 0xFFFF is the last count of a lap: the overflow comes with the count after it.
TEST_F(CounterEventsTest, EveryTimerOverflowsOnlyPastFFFFAndInterruptsWhenItsModeSaysSo)
{
    const struct
    {
        u32 clock;
        u32 rate;
    } clocks[] = {{0, 2}, {1, 32}, {2, 512}};
    for (int n = 0; n < 4; ++n)
        for (const auto& c : clocks)
        {
            SCOPED_TRACE(testing::Message() << "timer " << n << ", clock " << c.clock);
            const u32 line = 9 + u32(n);
            const u32 mode = Counting | EeCounterOverflowIrq | c.clock;
            writeTimer(n, 0x10, mode);
            EXPECT_EQ(readTimer(n, 0x10), mode);
            writeTimer(n, 0x00, 0xFFF0);
            const u32 start = cpuRegs.cycle;

            // The update looks at the count of 0xFFFF.
            std::multimap<u32, u32> raised = runUntil(start + 15 * c.rate);
            eeCountersUpdate();
            EXPECT_EQ(readTimer(n, 0x00), 0xFFFFu);
            EXPECT_EQ(readTimer(n, 0x10) & EeCounterOverflowReached, 0u);
            EXPECT_TRUE(cyclesOf(raised, line).empty());
            EXPECT_EQ(takeIntc() & (1u << line), 0u);

            raised = runUntil(start + 17 * c.rate);
            EXPECT_EQ(readTimer(n, 0x00), 1u);
            EXPECT_NE(readTimer(n, 0x10) & EeCounterOverflowReached, 0u);
            EXPECT_EQ(cyclesOf(raised, line), std::vector<u32>{start + 16 * c.rate});

            // Stopped, the reached flag acknowledged by writing it.
            writeTimer(n, 0x10, EeCounterOverflowReached);
        }
}

// The field bit changes at the end of each vertical blank, once per field.
TEST_F(CounterEventsTest, EachFieldTogglesTheFieldBitOnceAtTheBlanksEnd)
{
    constexpr u32 Field = 0x2000;
    setGsWord(GS_CSR, 0);
    setGsWord(GS_IMR, 0x7F00);
    const u32 start = vsyncCounter.startCycle;
    const u32 blank = start + vSyncInfo.Render, field = vSyncInfo.Render + vSyncInfo.Blank;
    const struct
    {
        u32 until;
        u32 field;
    } steps[] = {{blank - 1, 0},
                 {blank + 1, 0},
                 {start + field - 1, 0},
                 {start + field + 1, Field},
                 {blank + field + 1, Field},
                 {start + 2 * field + 1, 0}};
    for (const auto& s : steps)
    {
        SCOPED_TRACE(s.until);
        runUntil(s.until);
        EXPECT_EQ(gsWord(GS_CSR) & Field, s.field);
    }
}
