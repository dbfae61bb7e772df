/*
 * Runs the EE's timers, the horizontal and vertical sync phases and the host frame pacing from the
 * EE cycle count. A cycle-clocked timer stores a count and the cycle it held at, so reads derive
 * the present value, and mode and target writes settle the elapsed counts first. eeCountersUpdate
 * steps the vertical phase, folds elapsed cycles into the timers, tests them and reschedules;
 * eeCountersHblank steps the horizontal phase and the timers it clocks. Both phases drive the
 * timer gates recorded in counterGates. The phase lengths come from vSyncInfo, which
 * UpdateVSyncRate fills.
 */
#include "Counters.h"

#include <algorithm>
#include <cstring>

#include "VU/BaseVuCpuProvider.h"
#include "CDVD/CdvdDrive.h"
#include "GS/GS.h"
#include "Hw.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "GS/MTGS.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "System/SysCoreThread.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"

EeCounter eeCounters[4] = {};
EeSyncCounter hsyncCounter = {};
EeSyncCounter vsyncCounter = {};
u32 counterUpdateCycle = 0;
s32 counterNextDelta = 0;
u32 counterGates = 0;
u32 frameNumber = 0;
VSyncInfo vSyncInfo = {};
u64 frameLimitTicks = 0;
u64 frameLimitStart = 0;
u32 gsRegionMode = Region_NTSC;
u8 gsIsInterlaced = 0;

namespace
{
constexpr u32 StoredModeBits = 0xFFF;
constexpr u32 CountLimit = 0x10000;
// The EE clock, 294,912,000 Hz, in units of 1/10000 cycle.
constexpr u64 EeClockTenThousandths = 294912000000000ull;
constexpr s32 DefaultNtscRate = 5994;
constexpr s32 DefaultPalRate = 5000;

// An hblank-clocked timer is left out even while it runs: eeCountersHblank adds its counts one by
// one, so nothing may be derived from its start cycle.
bool countsCycles(const EeCounter& c)
{
    return (c.mode & EeCounterCounting) && (c.mode & EeCounterClockMask) != EeCounterClockHblank;
}

// Changes nothing in the timer. The unsigned subtraction stays right when the cycle counter wraps,
// and the result can pass 0xFFFF until the next update handles the overflow.
u32 currentCount(const EeCounter& c)
{
    return countsCycles(c) ? c.count + (cpuRegs.cycle - c.startCycle) / c.rate : c.count;
}

// EE cycles per count: the bus clock takes 2, so its /16 and /256 steps take 32 and 512. The
// hblank clock gets a whole scanline, a value the counting itself does not use.
u32 rateOf(u32 mode)
{
    switch (mode & EeCounterClockMask)
    {
        case 0:
            return 2;
        case 1:
            return 32;
        case 2:
            return 512;
        default:
            return vSyncInfo.hRender + vSyncInfo.hBlank;
    }
}

// Moves the whole counts elapsed since the start cycle into the count.
void foldElapsed(EeCounter& c)
{
    // The remainder stays in the start cycle so that no part of a count is lost. With rate 32 and
    // 70 cycles elapsed, the count grows by 2 and the start cycle lands 6 cycles back.
    const u32 elapsed = cpuRegs.cycle - c.startCycle;
    c.count += elapsed / c.rate;
    c.startCycle = cpuRegs.cycle - elapsed % c.rate;
}

// A gate on anything but the hblank clock's own hblank.
bool hasGate(const EeCounter& c)
{
    const bool hblankOnHblankClock =
        !(c.mode & EeCounterGateVblank) && (c.mode & EeCounterClockMask) == EeCounterClockHblank;
    return (c.mode & EeCounterGateEnable) && !hblankOnHblankClock;
}

// A mode write with a gate stops the timer until the gate's edge starts it.
void setGate(int index)
{
    EeCounter& c = eeCounters[index];
    if (hasGate(c))
    {
        counterGates |= 1u << index;
        c.mode &= ~EeCounterCounting;
        c.count = 0;
        c.startCycle = cpuRegs.cycle;
    }
    else
        counterGates &= ~(1u << index);
}

// Distances are measured from counterUpdateCycle, not from the present cycle. A due cycle already
// behind that base gives a negative delta.
void lowerNextDelta(u32 dueCycle)
{
    const s32 delta = cycleDiff(dueCycle, counterUpdateCycle);
    if (delta < counterNextDelta)
    {
        counterNextDelta = delta;
        eeSetNextEvent(counterUpdateCycle, delta);
    }
}

// Step 2 of the schedule for one timer, from the existing base cycle.
void scheduleTimer(int index)
{
    const EeCounter& c = eeCounters[index];
    if (!countsCycles(c))
        return;
    // An overflow or target already passed but not yet tested makes the update due 4 cycles after
    // the base. A target marked behind has bit 28 set, so it exceeds the count and does not
    // trigger this.
    if (c.count > CountLimit || c.count > c.target)
    {
        counterNextDelta = 4;
        return;
    }
    // A count of 0xFFF0 at rate 2 has 16 counts left, so its overflow is due 32 cycles after the
    // start cycle.
    lowerNextDelta(c.startCycle + (CountLimit - c.count) * c.rate);
    // With the behind flag set the target is no real count value, so only the overflow is
    // scheduled; testOverflow clears the flag for the next lap.
    if (!(c.target & EeCounterTargetBehind))
        lowerNextDelta(c.startCycle + (c.target - c.count) * c.rate);
}

// The timing of a halved rate in hundredths and a scanline count; every value rounds to the
// nearest cycle, the render half taking the carry before the blank half.
void computeTiming(u32 rate, u32 scanlines)
{
    // The clock constant also carries a factor of 100 that cancels the hundredths in the rate. For
    // NTSC, 5994 / 2 = 2997 gives 98402402402, which is 9840240.24 cycles per frame of two fields.
    const u64 frame = EeClockTenThousandths / rate;
    const u64 halfFrame = frame / 2;
    const u64 blank = halfFrame / 2;
    const u64 render = halfFrame - blank;
    const u64 scanline = frame / scanlines;
    const u64 hBlank = scanline / 2;
    const u64 hRender = scanline - hBlank;

    // At most one half rounds up, so the pair does not come out a cycle too long. NTSC's 9371.6574
    // and 9371.6573 become 9372 and 9371.
    const auto rounded = [](u64 first, u64 second, u32& outFirst, u32& outSecond)
    {
        outFirst = static_cast<u32>(first / 10000);
        outSecond = static_cast<u32>(second / 10000);
        if (first % 10000 >= 5000)
            ++outFirst;
        else if (second % 10000 >= 5000)
            ++outSecond;
    };
    rounded(render, blank, vSyncInfo.Render, vSyncInfo.Blank);
    rounded(hRender, hBlank, vSyncInfo.hRender, vSyncInfo.hBlank);
    // What the rounded scanlines miss per field. NTSC has 4920120 cycles against 18743 * 525 / 2 =
    // 4920037, an error of 83. A negative error wraps, and adding it to a 32-bit start cycle still
    // moves that back correctly.
    vSyncInfo.hSyncError =
        (vSyncInfo.Render + vSyncInfo.Blank) - ((vSyncInfo.hRender + vSyncInfo.hBlank) * scanlines) / 2;
    vSyncInfo.Framerate = rate;
    vSyncInfo.hScanlinesPerFrame = scanlines;
}
} // namespace

// The base must be set before the timers are looked at, since lowerNextDelta measures from it. The
// vsync distance is the starting value and the timers can only shorten it or, when overdue, set it
// to 4.
void rcntSchedule()
{
    counterUpdateCycle = cpuRegs.cycle;
    counterNextDelta = cycleDiff(vsyncCounter.startCycle + vsyncCounter.length, cpuRegs.cycle);
    for (int i = 0; i < 4; ++i)
        scheduleTimer(i);
    // An overdue phase or timer event is due at once.
    if (counterNextDelta < 0)
        counterNextDelta = 0;
}

void eeCounterReset()
{
    frameNumber = 0;
    for (u32 i = 0; i < 4; ++i)
    {
        eeCounters[i] = {};
        eeCounters[i].rate = 2;
        eeCounters[i].target = 0xFFFF;
        eeCounters[i].interruptLine = 9 + i;
    }
    counterGates = 0;

    hsyncCounter.mode = 0;
    hsyncCounter.startCycle = cpuRegs.cycle;
    vsyncCounter.mode = 0;
    vsyncCounter.startCycle = cpuRegs.cycle;

    if (static_cast<u32>(emuConfig.GS.DefaultRegionMode) != gsRegionMode)
    {
        gsRegionMode = emuConfig.GS.DefaultRegionMode;
        UpdateVSyncRate();
    }

    for (EeCounter& c : eeCounters)
    {
        c.count = 0;
        c.startCycle = cpuRegs.cycle;
    }
    rcntSchedule();
}

// The video timing and the limiter period are checked for changes separately, so a new speed
// scalar alone leaves the sync lengths untouched. Even a call that changes nothing restarts the
// limiter's current period.
u32 UpdateVSyncRate()
{
    const bool pal = gsRegionMode == Region_PAL;
    const FixedInt configured = pal ? emuConfig.GS.FrameratePAL : emuConfig.GS.FramerateNTSC;
    const s32 defaultRate = pal ? DefaultPalRate : DefaultNtscRate;
    // The timing divides by the halved rate: a rate below 0.02 Hz keeps the region's default.
    const s32 fieldRate = configured.Raw / 2 > 0 ? configured.Raw : defaultRate;
    const u32 rate = static_cast<u32>(fieldRate / 2);
    const u32 scanlines = pal ? 625 : 525;
    const bool custom = fieldRate != defaultRate;

    // The scanline count is compared too: both regions may be set to the same rate.
    if (rate != vSyncInfo.Framerate || scanlines != vSyncInfo.hScanlinesPerFrame)
    {
        computeTiming(rate, scanlines);
        Console.WriteLine(3, "(UpdateVSyncRate) Mode Changed to %s.", pal ? "PAL" : "NTSC");
        if (custom)
            Console.Indent().WriteLine(13, "... with user configured refresh rate: %.02f Hz",
                                       rate * 2 / 100.0);
        hsyncCounter.length = vSyncInfo.hRender;
        vsyncCounter.length = vSyncInfo.Render;
        rcntSchedule();
    }

    const s64 scalar = emuConfig.GS.LimitScalar.Raw < 1 ? 100 : emuConfig.GS.LimitScalar.Raw;
    // A product below one hundredth would divide by zero.
    const u64 limitedRate = std::max<u64>(1, static_cast<u64>(rate * scalar / 100));
    const FrameLimiterClock& clock = coreThread->GetFrameLimiterClock();
    // Host ticks per field: the rate is half the field rate in hundredths, so this equals
    // frequency * 50 / limitedRate. At 2997 and a 1 GHz clock it is 16683350 ticks, about 16.7 ms.
    const u64 ticks = (clock.frequency() * 500) / (limitedRate * 10);
    if (ticks != frameLimitTicks)
    {
        frameLimitTicks = ticks;
        // The packet takes 32-bit words, so the 64-bit period travels as low word, then high word.
        mtgsThread.PostSimplePacket(GsRingModeChange, rate, static_cast<u32>(ticks),
                                    static_cast<u32>(ticks >> 32));
        Console.WriteLine("(UpdateVSyncRate) FPS Limit Changed : %.02f fps", limitedRate * 2 / 100.0);
    }
    frameLimitStart = clock.now();
    return static_cast<u32>(frameLimitTicks);
}

u32 rcntReadCount(int index)
{
    // The mask hides an overflow not yet processed: a count of 0x10002 reads as 2.
    return currentCount(eeCounters[index]) & 0xFFFF;
}

u32 rcntReadMode(int index)
{
    return eeCounters[index].mode & 0xFFFF;
}

u32 rcntReadTarget(int index)
{
    return eeCounters[index].target & 0xFFFF;
}

u32 rcntReadHold(int index)
{
    return eeCounters[index].hold & 0xFFFF;
}

void rcntWriteCount(int index, u32 value)
{
    EeCounter& c = eeCounters[index];
    c.count = value & 0xFFFF;
    c.target &= ~EeCounterTargetBehind;
    // A count written past the target must not fire it now; the match waits for the next lap. A
    // count equal to the target is not marked and still fires.
    if (c.count > c.target)
        c.target |= EeCounterTargetBehind;
    if (countsCycles(c))
    {
        // Drops the whole counts elapsed before the write but keeps the partial one: at rate 32,
        // 70 elapsed cycles move the start on by 64. The check keeps a start cycle in the future
        // from wrapping into a huge quotient.
        if (cycleDiff(cpuRegs.cycle, c.startCycle) > 0)
            c.startCycle += ((cpuRegs.cycle - c.startCycle) / c.rate) * c.rate;
    }
    else if (!(c.mode & EeCounterCounting))
        c.startCycle = cpuRegs.cycle;
    scheduleTimer(index);
}

void rcntWriteMode(int index, u32 value)
{
    EeCounter& c = eeCounters[index];
    // Elapsed counts must be settled at the old rate, before the mode and rate below are replaced.
    if (countsCycles(c))
        foldElapsed(c);
    else if (!(c.mode & EeCounterCounting))
        c.startCycle = cpuRegs.cycle;
    // The reached flags clear where 1s are written; bits 0-9 take the value.
    c.mode = (c.mode & (EeCounterTargetReached | EeCounterOverflowReached) & ~value) | (value & 0x3FF);
    c.rate = rateOf(c.mode);
    setGate(index);
    scheduleTimer(index);
}

void rcntWriteTarget(int index, u32 value)
{
    EeCounter& c = eeCounters[index];
    c.target = value & 0xFFFF;
    if (countsCycles(c))
        foldElapsed(c);
    // The target is compared with the settled count. Unlike in rcntWriteCount, equality counts as
    // behind here, so writing the present count as target matches only after an overflow.
    if (c.target <= rcntReadCount(index))
        c.target |= EeCounterTargetBehind;
    scheduleTimer(index);
}

void rcntWriteHold(int index, u32 value)
{
    eeCounters[index].hold = value;
}

// The order and sizes of these blocks are the savestate layout. counterGates is not stored;
// loading rebuilds it from the timers' modes.
void eeCounterFreeze(SavestateStream& state)
{
    state.FreezeMem(eeCounters, sizeof(eeCounters));
    state.FreezeMem(&hsyncCounter, sizeof(hsyncCounter));
    state.FreezeMem(&vsyncCounter, sizeof(vsyncCounter));
    state.FreezeMem(&counterNextDelta, sizeof(counterNextDelta));
    state.FreezeMem(&counterUpdateCycle, sizeof(counterUpdateCycle));
    if (!state.IsLoading())
        return;
    for (int i = 0; i < 4; ++i)
    {
        EeCounter& c = eeCounters[i];
        // A stored state holds only what the registers can: the mode's bits and, for the cycle
        // clocks, their own rate (a rate of 0 would divide by zero at the next read).
        c.mode &= StoredModeBits;
        if ((c.mode & EeCounterClockMask) != EeCounterClockHblank)
            c.rate = rateOf(c.mode);
        // Only the gate set follows from the mode: the timer keeps the count and the running
        // state its gate edges gave it.
        if (hasGate(c))
            counterGates |= 1u << i;
        else
            counterGates &= ~(1u << i);
    }
    iopEventAction = true;
}

// ---- The event test's counter steps -------------------------------------------------------------

namespace
{
constexpr u32 CountMax = 0xFFFF;
constexpr u32 GateModeShift = 4;
constexpr u32 CsrHsync = 1u << 2;
constexpr u32 CsrVsync = 1u << 3;
constexpr u32 CsrField = 1u << 13;
constexpr u32 ImrHsyncMask = 1u << 10;
constexpr u32 ImrVsyncMask = 1u << 11;
constexpr u32 IopIrqVblankStart = 1u << 0;
constexpr u32 IopIrqVblankEnd = 1u << 11;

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

u32 gateMode(const EeCounter& c)
{
    return (c.mode >> GateModeShift) & 3;
}

// True when the timer's gate is active and its source is the one asked for, so an hblank edge
// leaves vblank-gated timers alone and the reverse.
bool gatedBy(int index, bool vblank)
{
    return (counterGates & (1u << index)) && ((eeCounters[index].mode & EeCounterGateVblank) != 0) == vblank;
}

// With zero return the excess is kept: target 100 and count 103 leave 3, and the target stays
// armed for the next period. Otherwise it is marked behind, so it fires once per lap. Zero return
// takes effect only together with the target interrupt.
void testTarget(EeCounter& c)
{
    if (c.count < c.target)
        return;
    if (c.mode & EeCounterTargetIrq)
    {
        c.mode |= EeCounterTargetReached;
        eeRaiseIntc(c.interruptLine);
        if (c.mode & EeCounterZeroReturn)
        {
            c.count -= c.target;
            return;
        }
    }
    c.target |= EeCounterTargetBehind;
}

void testOverflow(EeCounter& c)
{
    if (c.count <= CountMax)
        return;
    if (c.mode & EeCounterOverflowIrq)
    {
        c.mode |= EeCounterOverflowReached;
        eeRaiseIntc(c.interruptLine);
    }
    // The wrap happens with or without the interrupt and keeps the excess, so 0x10005 becomes 5.
    // Masking the target removes the behind flag and arms it for the new lap.
    c.count -= CountLimit;
    c.target &= 0xFFFF;
}

// Starts the count from zero; the target may fire again in this lap.
void restartCount(EeCounter& c)
{
    c.mode |= EeCounterCounting;
    c.count = 0;
    c.target &= 0xFFFF;
}

// The rising edge of the timer's gate signal.
void gateStart(EeCounter& c, u32 startCycle)
{
    switch (gateMode(c))
    {
        case 0:
            c.mode |= EeCounterCounting;
            break;
        case 2:
            // Gate mode 2 restarts only on the falling edge; returning here leaves a running count
            // and its start cycle undisturbed.
            return;
        default:
            restartCount(c);
            break;
    }
    c.startCycle = startCycle;
}

// The falling edge: gate mode 0 holds the count reached, 2 and 3 restart it.
void gateEnd(EeCounter& c, u32 startCycle)
{
    switch (gateMode(c))
    {
        case 0:
            // Must come before the counting bit is cleared: currentCount adds the elapsed cycles
            // only for a running timer.
            c.count = currentCount(c);
            c.mode &= ~EeCounterCounting;
            break;
        case 1:
            return;
        default:
            restartCount(c);
            break;
    }
    c.startCycle = startCycle;
}

// Written whenever EE tracing is on, whatever the source's own switches.
void traceVsync(const char* edge)
{
    if (emuConfig.Trace.Enabled && (emuConfig.Trace.EE.bitset & (1u << TraceGroup_Main)))
        eeTraceSources[EeTrace_Counters].Write(
            "    ================  EE COUNTER VSYNC %s (frame: %d)  ================", edge,
            static_cast<int>(frameNumber));
}

void setIopIrq(u32 bits)
{
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | bits);
}

void vsyncEnd()
{
    traceVsync("END");
    ++frameNumber;
    setGsWord(GS_CSR, gsWord(GS_CSR) ^ CsrField);
    mtgsThread.PostVsync();
    eeRaiseIntc(INTC_VBLANK_E);

    setIopIrq(IopIrqVblankEnd);
    if (iopVblankGate & (1u << 1))
        iopCounterGateOff(1);
    if (iopVblankGate & (1u << 3))
        iopCounterGateOff(3);

    for (int i = 0; i < 4; ++i)
        if (gatedBy(i, true))
            gateEnd(eeCounters[i], vsyncCounter.startCycle);

    if (emuConfig.GS.FrameLimitEnable)
        frameLimit();

    // The phase moves on by its nominal length, not to the present cycle, so a late event test
    // does not make the video timing drift.
    vsyncCounter.startCycle += vSyncInfo.Blank;
    vsyncCounter.length = vSyncInfo.Render;
    vsyncCounter.mode = 0;
}

void vsyncStart()
{
    coreThread->OnVsyncStart();
    if (eeAskedToLeave())
        eeLeaveAfterEventTest();
    traceVsync("START");

    vu0Cpu->VsyncNotify();
    vu1Cpu->VsyncNotify();

    const u32 csr = gsWord(GS_CSR);
    // The GS interrupt is raised only when the CSR bit goes from clear to set; while the bit stays
    // set, further vsyncs raise none. A set IMR bit masks it.
    if (!(csr & CsrVsync))
    {
        setGsWord(GS_CSR, csr | CsrVsync);
        if (!(gsWord(GS_IMR) & ImrVsyncMask))
            eeRaiseIntc(INTC_GS);
    }
    eeRaiseIntc(INTC_VBLANK_S);
    cdvdVsyncTick();

    setIopIrq(IopIrqVblankStart);
    if (iopVblankGate & (1u << 1))
        iopCounterStartGate16(1);
    if (iopVblankGate & (1u << 3))
        iopCounterGateOn(3);

    for (int i = 0; i < 4; ++i)
        if (gatedBy(i, true))
            gateStart(eeCounters[i], vsyncCounter.startCycle);

    vsyncCounter.startCycle += vSyncInfo.Render;
    // Applies the rounding error once per field, which keeps the scanlines from drifting against
    // the vsync.
    hsyncCounter.startCycle += vSyncInfo.hSyncError;
    vsyncCounter.length = vSyncInfo.Blank;
    vsyncCounter.mode = 3;
}
} // namespace

void eeCountersUpdate()
{
    // Steps one phase per call. If the next is overdue as well, rcntSchedule leaves a delta of 0
    // and the following update takes it. This runs ahead of the timer loop so that gate edges act
    // before elapsed cycles are folded.
    if (cycleDiff(cpuRegs.cycle, vsyncCounter.startCycle) >= static_cast<s32>(vsyncCounter.length))
    {
        if (vsyncCounter.mode == 3)
            vsyncEnd();
        else
            vsyncStart();
    }

    for (EeCounter& c : eeCounters)
    {
        if (!(c.mode & EeCounterCounting))
            continue;
        if ((c.mode & EeCounterClockMask) == EeCounterClockHblank)
        {
            c.startCycle = cpuRegs.cycle;
            continue;
        }
        // A start cycle ahead of the present counts as no time elapsed instead of wrapping to a
        // huge value.
        const s32 elapsed = std::max<s32>(0, cycleDiff(cpuRegs.cycle, c.startCycle));
        c.count += static_cast<u32>(elapsed) / c.rate;
        c.startCycle = cpuRegs.cycle - static_cast<u32>(elapsed) % c.rate;
        // The target test must precede the overflow test. With target 0xFFF0 and count 0x10005,
        // wrapping first would leave 5 and the match would be missed.
        testTarget(c);
        testOverflow(c);
    }

    rcntSchedule();
}

// Two calls make up one scanline: one ends the render part and reports hsync to the GS, the other
// ends the blank part and advances the hblank-clocked timers. The caller decides when the phase is
// due.
void eeCountersHblank()
{
    if (hsyncCounter.mode == 1)
    {
        for (int i = 0; i < 4; ++i)
        {
            EeCounter& c = eeCounters[i];
            if ((c.mode & EeCounterCounting) && (c.mode & EeCounterClockMask) == EeCounterClockHblank)
            {
                ++c.count;
                testTarget(c);
                testOverflow(c);
            }
            if (gatedBy(i, false))
                gateStart(c, hsyncCounter.startCycle);
        }
        iopCounterStartGate16(0);

        hsyncCounter.startCycle += vSyncInfo.hBlank;
        hsyncCounter.length = vSyncInfo.hRender;
        hsyncCounter.mode = 0;
        return;
    }

    const u32 csr = gsWord(GS_CSR);
    if (!(csr & CsrHsync))
    {
        setGsWord(GS_CSR, csr | CsrHsync);
        if (!(gsWord(GS_IMR) & ImrHsyncMask))
            eeRaiseIntc(INTC_GS);
    }
    if (counterGates != 0)
        for (int i = 0; i < 4; ++i)
            if (gatedBy(i, false))
                gateEnd(eeCounters[i], hsyncCounter.startCycle);
    if (iopHblankGate != 0)
        iopCounterGateOff(0);

    hsyncCounter.startCycle += vSyncInfo.hRender;
    hsyncCounter.length = vSyncInfo.hBlank;
    hsyncCounter.mode = 1;
}

void eeCountersLatchHold()
{
    eeCounters[0].hold = currentCount(eeCounters[0]);
    eeCounters[1].hold = currentCount(eeCounters[1]);
}

void frameLimit()
{
    const FrameLimiterClock& clock = coreThread->GetFrameLimiterClock();
    const s64 ticks = static_cast<s64>(frameLimitTicks);
    const s64 expected = static_cast<s64>(frameLimitStart) + ticks;
    const s64 now = static_cast<s64>(clock.now());
    const s64 delta = now - expected;
    // More than eight fields late, the schedule restarts so that the next field's deadline is the
    // present moment.
    if (delta > 8 * ticks)
    {
        frameLimitStart = static_cast<u64>(now - ticks);
        return;
    }
    // The period moves on from the expected time, not from now, so a small delay is made up by
    // later fields that sleep less or not at all.
    frameLimitStart = static_cast<u64>(expected);
    const s64 frequency = static_cast<s64>(clock.frequency());
    if (delta >= 0 || frequency <= 0)
        return;
    // Rounds down to whole milliseconds. With 5.5 ms left it sleeps 5, with 3 or 4 it sleeps 1,
    // and below 3 it does not sleep; time left over carries into the next field's wait.
    const s64 ms = (-delta * 1000) / frequency;
    if (ms > 4)
        clock.sleepMs(static_cast<u32>(ms));
    else if (ms >= 3)
        clock.sleepMs(1);
}
