/*
 * Checks the EE timers and the vertical sync timing against worked numbers. The fixture puts the
 * globals into a known NTSC state with the clock at cycle 1000, and each test then writes timer
 * registers or settings, moves the clock by hand and reads back registers, globals or recorded
 * console calls. Timers are counted lazily: a read derives the count from the cycles since
 * startCycle, so expected values follow from the cycles elapsed and the rate. All state is global,
 * so the settings, region and timings are put back after each test.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Hw/Counters.h"
#include "IOP/IopEvents.h"
#include "EE/R5900.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "Utilities/Timer.h"
#include "common/src/Utilities/RecordingWriter.h"
#include "core/GS/GsRingProbe.h"
#include "core/MachineUnitsReset.h"

namespace
{
constexpr u32 Counting = EeCounterCounting;

class CountersTest : public RecordingConsoleTest
{
protected:
    EmuCoreConfig savedConfig;

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        // Must come before UpdateVSyncRate below, as the frame limit period is worked out from the
        // tick frequency.
        initTickFrequency();
        savedConfig = emuConfig;
        emuConfig.GS = GSConfig();
        resetMachineUnits();
        cpuClear();
        gsRegionMode = Region_NTSC;
        // Zeroed timings differ from any real rate, so UpdateVSyncRate sees a change and fills
        // them in again.
        vSyncInfo = {};
        UpdateVSyncRate();
        // Set before eeCounterReset, which takes the current cycle as the timers' startCycle; the
        // tests rely on that 1000.
        cpuRegs.cycle = 1000;
        eeNextEventCycle = 1000 + 3072;
        eeCounterReset();
        // Comes last, so that the lines and ring packets of the setup itself do not show up in a
        // test's expectations.
        calls().clear();
        GsRingProbe::clear();
    }

    void TearDown() override
    {
        // The settings go back first, because UpdateVSyncRate computes the restored timings from
        // them.
        emuConfig = savedConfig;
        gsRegionMode = Region_NTSC;
        vSyncInfo = {};
        UpdateVSyncRate();
        resetMachineUnits();
        cpuClear();
        RecordingConsoleTest::TearDown();
    }

    // Keeps text and colour changes in their recorded order and drops other console operations, so
    // a test can compare the whole sequence.
    static std::vector<RecordedCall> writes()
    {
        std::vector<RecordedCall> lines;
        for (const RecordedCall& c : calls())
            if (c.op == L"WriteLn" || c.op == L"SetColor")
                lines.push_back(c);
        return lines;
    }

    static bool loggedLine(const std::wstring& text)
    {
        for (const RecordedCall& c : calls())
            if (c.op == L"WriteLn" && c.text == text)
                return true;
        return false;
    }

    // Moves the clock without running any event handling, so a test sees the timers before an
    // update has touched them.
    static void elapse(u32 cycles) { cpuRegs.cycle += cycles; }
};
} // namespace

TEST_F(CountersTest, TimingTablesOfBothRegions)
{
    // Framerate is in hundredths of a frame per second. hSyncError is what whole scanline lengths
    // miss in half a frame: for NTSC 2 * 2460060 - (9372 + 9371) * 525 / 2 = 4920120 - 4920037 =
    // 83, for PAL 5898240 - 5898125 = 115.
    const struct
    {
        u32 region;
        VSyncInfo expected;
    } cases[] = {
        {Region_NTSC, {2997, 2460060, 2460060, 83, 9372, 9371, 525}},
        {Region_PAL, {2500, 2949120, 2949120, 115, 9437, 9437, 625}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.region);
        gsRegionMode = c.region;
        vSyncInfo = {};
        UpdateVSyncRate();
        EXPECT_EQ(std::memcmp(&vSyncInfo, &c.expected, sizeof(VSyncInfo)), 0)
            << vSyncInfo.Framerate << " " << vSyncInfo.Render << " " << vSyncInfo.Blank << " "
            << vSyncInfo.hSyncError << " " << vSyncInfo.hRender << " " << vSyncInfo.hBlank << " "
            << vSyncInfo.hScanlinesPerFrame;
        EXPECT_EQ(hsyncCounter.length, c.expected.hRender);
        EXPECT_EQ(vsyncCounter.length, c.expected.Render);
        EXPECT_EQ(counterNextDelta, s32(vsyncCounter.startCycle + c.expected.Render - cpuRegs.cycle));
    }
}

TEST_F(CountersTest, SettingsRetimeTheVsyncAndTheFrameLimit)
{
    // The setting is in fields, 60.00 a second, while Framerate holds frames, hence 3000.
    emuConfig.GS.FramerateNTSC = FixedInt(6000);
    const u32 period = UpdateVSyncRate();
    EXPECT_EQ(vSyncInfo.Framerate, 3000u);
    constexpr int Restored = 20; // the thread's colour at its start
    const std::vector<RecordedCall> expected = {
        setColorCall(3),
        writeLnCall(L"(UpdateVSyncRate) Mode Changed to NTSC."),
        setColorCall(Restored),
        setColorCall(13),
        writeLnCall(L"\t... with user configured refresh rate: 60.00 Hz"),
        setColorCall(Restored),
        writeLnCall(L"(UpdateVSyncRate) FPS Limit Changed : 60.00 fps"),
    };
    EXPECT_EQ(writes(), expected);
    // 500 / (3000 * 10) is 1/60, so the period is one field in host ticks.
    EXPECT_EQ(u64(period), GetTickFrequency() * 500 / (3000 * 10));
    EXPECT_EQ(GsRingProbe::headers(), (std::vector<std::array<u32, 3>>{{GsRingModeChange, 3000, period}}));

    // Nothing changed: only the frame limiter restarts.
    calls().clear();
    // Cleared so that a nonzero value afterwards proves the limiter restarted.
    frameLimitStart = 0;
    EXPECT_EQ(UpdateVSyncRate(), period);
    EXPECT_TRUE(writes().empty());
    EXPECT_NE(frameLimitStart, 0u);

    // A scalar of 0 behaves as 1.00; 2.00 halves the period.
    emuConfig.GS.LimitScalar = FixedInt(0);
    EXPECT_EQ(UpdateVSyncRate(), period);
    emuConfig.GS.LimitScalar = FixedInt(200);
    EXPECT_EQ(u64(UpdateVSyncRate()), GetTickFrequency() * 500 / (6000 * 10));
    EXPECT_TRUE(loggedLine(L"(UpdateVSyncRate) FPS Limit Changed : 120.00 fps"));
}

// Rates that would divide by zero keep the region's default; a scalar too small for a hundredth
// still gives a period.
TEST_F(CountersTest, OddRatesNeverDivideByZero)
{
    // Halving 1 gives 0 in integer arithmetic, so it falls back just as 0 and the negative rate
    // do.
    for (s32 raw : {0, 1, -5994})
    {
        SCOPED_TRACE(raw);
        emuConfig.GS.FramerateNTSC = FixedInt(raw);
        vSyncInfo = {};
        UpdateVSyncRate();
        EXPECT_EQ(vSyncInfo.Framerate, 2997u);
    }
    // 2 is the smallest setting that survives the halving. Scaled by 0.01 it would drop to 0, and
    // the expected period is that of a rate of 1.
    emuConfig.GS.FramerateNTSC = FixedInt(2);
    emuConfig.GS.LimitScalar = FixedInt(1);
    vSyncInfo = {};
    UpdateVSyncRate();
    EXPECT_EQ(vSyncInfo.Framerate, 1u);
    EXPECT_EQ(frameLimitTicks, GetTickFrequency() * 500 / 10);
}

TEST_F(CountersTest, ResetTakesTheDefaultRegion)
{
    emuConfig.GS.DefaultRegionMode = Region_PAL;
    eeCounterReset();
    EXPECT_EQ(gsRegionMode, 1u);
    EXPECT_EQ(vSyncInfo.hScanlinesPerFrame, 625u);
    for (u32 i = 0; i < 4; ++i)
    {
        // Compared as raw memory, so the values must stay in the field order: count, mode, target,
        // hold, rate, a number per timer, startCycle.
        const EeCounter expected = {0, 0, 0xFFFF, 0, 2, 9 + i, 1000};
        EXPECT_EQ(std::memcmp(&eeCounters[i], &expected, sizeof(EeCounter)), 0) << i;
    }
    EXPECT_EQ(hsyncCounter.startCycle, 1000u);
    EXPECT_EQ(vsyncCounter.mode, 0u);
    EXPECT_EQ(frameNumber, 0u);
}

TEST_F(CountersTest, CountReadsFollowTheClockOfEveryMode)
{
    // The low two mode bits pick the clock and partial counts are dropped: 512 * 7 + 511 cycles at
    // 512 a count give 7. In the last row 0x20014 / 2 = 0x1000A, which reads as 10.
    const struct
    {
        u32 mode;
        u32 cycles;
        u32 count;
    } cases[] = {
        {0x00, 100, 0}, // stopped
        {Counting | 0, 100, 50},
        {Counting | 0, 101, 50},
        {Counting | 1, 3200, 100},
        {Counting | 2, 512 * 7 + 511, 7},
        {Counting | 3, 100000, 0},        // hblank clock: counted at the hblanks, not by cycles
        {Counting | 0, 0x20000 + 20, 10}, // the low 16 bits
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        eeCounterReset();
        rcntWriteMode(0, c.mode);
        elapse(c.cycles);
        EXPECT_EQ(rcntReadCount(0), c.count);
        EXPECT_EQ(rcntReadMode(0), c.mode);
        const u32 rates[] = {2, 32, 512, vSyncInfo.hRender + vSyncInfo.hBlank};
        EXPECT_EQ(eeCounters[0].rate, rates[c.mode & 3]);
    }
}

TEST_F(CountersTest, CountWritesKeepTheLowBitsAndThePhase)
{
    rcntWriteCount(1, 0x20000);
    EXPECT_EQ(rcntReadCount(1), 0u);

    rcntWriteMode(1, Counting | 1); // 32 cycles a count
    // Five full periods and 7 cycles over. The write moves startCycle on by 160 and keeps the 7,
    // so 25 more cycles complete a count.
    elapse(32 * 5 + 7);
    rcntWriteCount(1, 0x100);
    EXPECT_EQ(eeCounters[1].startCycle, 1000u + 32 * 5) << "a whole number of periods";
    elapse(25);
    EXPECT_EQ(rcntReadCount(1), 0x101u) << "the partial count of before the write completes";

    // The target lies behind a count written above it.
    rcntWriteTarget(1, 0x200);
    rcntWriteCount(1, 0x300);
    // With the count above the target, the flag keeps the target from matching until the count has
    // wrapped; a write below the target takes it off again.
    EXPECT_EQ(eeCounters[1].target, 0x200u | EeCounterTargetBehind);
    rcntWriteCount(1, 0x100);
    EXPECT_EQ(eeCounters[1].target, 0x200u);

    rcntWriteHold(0, 0x12345678);
    EXPECT_EQ(eeCounters[0].hold, 0x12345678u);
    EXPECT_EQ(rcntReadHold(0), 0x5678u);
}

TEST_F(CountersTest, ModeWritesClearReachedFlagsByOnesAndSetGates)
{
    eeCounters[2].mode = EeCounterTargetReached | EeCounterOverflowReached;
    rcntWriteMode(2, 0x0);
    EXPECT_EQ(eeCounters[2].mode, 0xC00u) << "0s leave the flags";
    rcntWriteMode(2, 0x400 | 0xF000 | Counting);
    EXPECT_EQ(eeCounters[2].mode, 0x800u | Counting) << "a 1 clears, bits above 11 are not stored";

    // Counting folds the elapsed time into the count before the mode changes.
    elapse(11);
    rcntWriteMode(2, Counting | 1);
    EXPECT_EQ(eeCounters[2].count, 5u);
    EXPECT_EQ(eeCounters[2].startCycle, cpuRegs.cycle - 1);

    // Bit 2 asks for a gate and bit 3 selects which one. 0x07 sets none, since it would gate the
    // hblank clock by the hblank itself; 0x0F uses the same clock with the other gate and does.
    const struct
    {
        u32 mode;
        bool gate;
    } gates[] = {
        {0x0F, true}, {0x07, false}, {0x04 | Counting, true}, {0x8C | Counting, true}, {0x83, false}};
    for (const auto& g : gates)
    {
        SCOPED_TRACE(g.mode);
        // A nonzero count, so that the clearing by a gated mode write is visible.
        eeCounters[3].count = 77;
        rcntWriteMode(3, g.mode);
        EXPECT_EQ((counterGates >> 3) & 1, g.gate ? 1u : 0u);
        if (g.gate)
        {
            EXPECT_FALSE(eeCounters[3].mode & Counting) << "the gate's edge starts it";
            EXPECT_EQ(eeCounters[3].count, 0u);
        }
    }
}

// The counter update is brought to the first target or overflow of a counting timer: that is
// where it raises their interrupts.
TEST_F(CountersTest, ScheduleReachesTheTargetAndTheOverflow)
{
    const s32 vsync = counterNextDelta;
    ASSERT_EQ(vsync, s32(vSyncInfo.Render));

    rcntWriteTarget(0, 100);
    rcntWriteMode(0, Counting | EeCounterTargetIrq);
    // 100 counts of 2 cycles, which is sooner than the vsync and also pulls the CPU's next event
    // in to 1000 + 200.
    EXPECT_EQ(counterNextDelta, 200);
    EXPECT_EQ(eeNextEventCycle, 1200u);

    // A target at or below the count waits for the overflow: 0x10000 counts of 32 cycles.
    rcntSchedule();
    // Timer 0 is stopped so that its nearer target does not hide timer 1.
    rcntWriteMode(0, 0);
    rcntWriteMode(1, Counting | 1 | EeCounterOverflowIrq);
    elapse(64);
    rcntWriteTarget(1, 0);
    EXPECT_EQ(eeCounters[1].target, EeCounterTargetBehind);
    rcntWriteTarget(1, 2);
    EXPECT_EQ(eeCounters[1].target, 2u | EeCounterTargetBehind);
    eeNextEventCycle = cpuRegs.cycle + 3072;
    rcntSchedule();
    // The count is 2 after 64 cycles, so the overflow is 65534 * 32 = 2097088 cycles away, ahead
    // of the vsync at 2459996.
    EXPECT_EQ(counterNextDelta, std::min(vsync - 64, s32(0x10000 - 2) * 32));

    // A count already past its target is looked at at once.
    eeCounters[1].target = 1;
    // Set directly, without the flag rcntWriteTarget would add, so the target counts as missed and
    // the shortest delay is used.
    rcntSchedule();
    EXPECT_EQ(counterNextDelta, 4);
    eeCounters[1].target = 0xFFFF;
    eeCounters[1].count = 0x10001;
    rcntSchedule();
    EXPECT_EQ(counterNextDelta, 4);

    // Stopped timers and the hblank clock are left to the vsync.
    for (u32 mode : {0u, Counting | 3})
    {
        eeCounterReset();
        // A target this near would win the schedule if the timer were considered at all.
        rcntWriteTarget(2, 1);
        rcntWriteMode(2, mode);
        rcntSchedule();
        EXPECT_EQ(counterNextDelta, s32(vSyncInfo.Render));
    }
}

TEST_F(CountersTest, FreezeThawFreezeAndOddStoredValues)
{
    rcntWriteMode(0, Counting | 2);
    rcntWriteTarget(0, 0x40);
    rcntWriteMode(1, 0x0C | Counting);
    rcntWriteHold(1, 0xBEEF);
    elapse(5000);
    rcntSchedule();

    SafeArray<u8> saved;
    SavestateSaver saver(saved);
    eeCounterFreeze(saver);
    // Four timers of 28 bytes, two sync counters of 12 and two words for the next update.
    // counterGates is not stored, so loading has to rebuild it.
    ASSERT_EQ(saver.GetOffset(), 144u);

    // Everything is overwritten with junk, so the second save can match the first only if the load
    // restored it.
    std::memset(eeCounters, 0x5A, sizeof(eeCounters));
    hsyncCounter = vsyncCounter = {9, 9, 9};
    counterNextDelta = -1;
    counterUpdateCycle = 9;
    counterGates = 0;
    SavestateLoader loader(saved);
    eeCounterFreeze(loader);
    EXPECT_EQ(counterGates, 2u) << "the gates are set again from the modes";
    EXPECT_TRUE(iopEventAction);

    SafeArray<u8> again;
    SavestateSaver second(again);
    eeCounterFreeze(second);
    ASSERT_EQ(second.GetOffset(), 144u);
    EXPECT_EQ(std::memcmp(saved.GetPtr(), again.GetPtr(), 144), 0);

    // A gated timer that its gate edge started keeps running across a load.
    eeCounters[1].mode |= Counting;
    eeCounters[1].count = 0x33;
    SafeArray<u8> running;
    SavestateSaver third(running);
    eeCounterFreeze(third);
    eeCounters[1] = {};
    SavestateLoader fourth(running);
    eeCounterFreeze(fourth);
    EXPECT_EQ(eeCounters[1].mode, 0x0Cu | Counting);
    EXPECT_EQ(eeCounters[1].count, 0x33u);

    // A state whose cycle-clock rate is 0 or whose mode has bits above 11 is mended on load.
    EeCounter* stored = reinterpret_cast<EeCounter*>(again.GetPtr());
    // The timers lie at the start of the saved data, so this replaces timer 2. Its clock bits are
    // 0, which gives rate 2, and 10 cycles then take the count from 10 to 15.
    stored[2] = {10, 0xFFFFF080, 0xFFFF, 0, 0, 11, cpuRegs.cycle};
    SavestateLoader odd(again);
    eeCounterFreeze(odd);
    EXPECT_EQ(eeCounters[2].mode, 0x080u);
    EXPECT_EQ(eeCounters[2].rate, 2u);
    elapse(10);
    EXPECT_EQ(rcntReadCount(2), 15u);
}
