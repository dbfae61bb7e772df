/*
 * Stores a count together with the cycle at which it held, so that a present value is worked out
 * from elapsed cycles instead of ticking. Register writes re-anchor a counter and call schedule,
 * which brings the next counter event closer when this counter's target or overflow comes sooner.
 * iopCountersUpdate folds elapsed cycles into the counts, fires targets and overflows, runs the
 * plug-in pseudo-counters and works out the next distance afresh. Counters fed by horizontal
 * blanks are stepped by iopCounterStartGate16 instead. The counts are divided by the rates, so
 * those of counters 0 to 5 must not be 0.
 */
#include "IOP/IopCounters.h"

#include <cstring>

#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "System/PluginEntryPoints.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "System/PluginErrors.h"

namespace
{
constexpr u32 ModeGate = 1u << 0;
constexpr u32 ModeResetOnTarget = 1u << 3;
constexpr u32 ModeIrqOnTarget = 1u << 4;
constexpr u32 ModeIrqOnOverflow = 1u << 5;
constexpr u32 ModeIrqRepeat = 1u << 6;
constexpr u32 ModeIrqToggle = 1u << 7;
constexpr u32 ModeAltSource = 1u << 8;
constexpr u32 ModeDiv8 = 1u << 9;
constexpr u32 ModeIrqRequest = 1u << 10;
constexpr u32 ModeTargetReached = 1u << 11;
constexpr u32 ModeOverflowReached = 1u << 12;

constexpr u32 InterruptMasks[6] = {0x10, 0x20, 0x40, 0x4000, 0x8000, 0x10000};
constexpr u32 PrescaleRates[4] = {1, 8, 16, 256};
constexpr u32 Spu2AsyncRate = 9216;
constexpr u32 UsbAsyncRate = 36864;
constexpr u32 Low32 = 0xFFFFFFFF;

// The target starts marked as passed, so a counter that was never programmed schedules its
// overflow but no target event at 0.
constexpr IopCounter resetCounter(u32 interrupt)
{
    return {0, IopCounterTargetPassed, ModeIrqRequest, 1, interrupt, 0, 0, 0};
}

bool isWide(int n)
{
    return n >= 3;
}

u64 widthMax(int n)
{
    return isWide(n) ? 0xFFFFFFFFull : 0xFFFFull;
}

bool countsCycles(const IopCounter& c)
{
    return !(c.mode & IopCounterStopped) && c.rate != IopCounterHblankRate;
}

void raiseInterrupt(const IopCounter& c)
{
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | c.interrupt);
}

// Without ModeIrqOnOverflow neither the interrupt nor the reached bit appears. In toggle mode the
// request bit drops here and comes back when the mode is read or written.
void raiseOverflow(IopCounter& c)
{
    if (!(c.mode & ModeIrqOnOverflow))
        return;
    raiseInterrupt(c);
    c.mode |= ModeOverflowReached;
    if (c.mode & ModeIrqToggle)
        c.mode &= ~ModeIrqRequest;
}

bool isGatedMode(u32 value)
{
    return (value & 7) == 7 || (value & 7) == 1;
}

void testTarget(int n)
{
    IopCounter& c = iopCounters[n];
    // A passed target carries bit 36 and is therefore larger than a count can get, so this one
    // comparison also keeps it from firing twice.
    if (c.count < c.target)
        return;
    if (c.mode & ModeIrqOnTarget)
    {
        if (c.mode & ModeIrqToggle)
            c.mode &= ~ModeIrqRequest;
        c.mode |= ModeTargetReached;
        raiseInterrupt(c);
    }
    if (c.mode & ModeResetOnTarget)
    {
        // Subtracting keeps the counts that ran past the target: with target 100 and count 103 the
        // counter goes on from 3.
        c.count -= c.target;
        if (!(c.mode & ModeIrqRepeat))
        {
            Console.WriteLine("Counter %x repeat intr not set on zero ret, ignoring target", n);
            c.target |= IopCounterTargetPassed;
        }
    }
    else
        c.target |= IopCounterTargetPassed;
}

// Lowers the next counter event to delta cycles after the base, when that is sooner.
void lowerNextDelta(u64 delta)
{
    if (delta >= static_cast<u64>(static_cast<s64>(iopCounterNextDelta)))
        return;
    iopCounterNextDelta = static_cast<s32>(static_cast<u32>(delta));
    if (iopNextEventCycle - iopCounterBaseCycle > delta)
        iopNextEventCycle = iopCounterBaseCycle + static_cast<u32>(delta);
}

// Cycles from the base until the count reaches value.
u64 cyclesUntil(const IopCounter& c, u64 value)
{
    // The count held at sCycleT, but the distance must run from the base. With count 10, value 20,
    // rate 8, sCycleT 1000, base 1004 and cycle 1016 it is 80 - 16 + 12 = 76, and 1004 + 76 is
    // 1080, ten ticks after sCycleT.
    return (value - c.count) * c.rate - (iopRegs.cycle - c.sCycleT) + (iopRegs.cycle - iopCounterBaseCycle);
}

void schedule(int n)
{
    const IopCounter& c = iopCounters[n];
    if (!countsCycles(c))
        return;
    const u64 limit = widthMax(n) + 1;
    // For a count already beyond its goal, value - count would wrap below zero in cyclesUntil, so
    // a short fixed distance is used instead.
    if (c.count > limit || c.count > c.target)
    {
        iopCounterNextDelta = 4;
        return;
    }
    lowerNextDelta(cyclesUntil(c, limit));
    if (!(c.target & IopCounterTargetPassed))
        lowerNextDelta(cyclesUntil(c, c.target));
}

// The counter restarts from 0 now.
void restart(int n)
{
    IopCounter& c = iopCounters[n];
    c.count = 0;
    c.sCycleT = iopRegs.cycle;
    // The stop must be lifted before schedule, which ignores stopped counters.
    c.mode &= ~IopCounterStopped;
    schedule(n);
}

// The counter holds its current count.
void hold(int n)
{
    IopCounter& c = iopCounters[n];
    // Read before the stop bit is set: once it is, iopCounterCount64 returns the old stored count.
    c.count = isWide(n) ? iopCounterRead32(n) : iopCounterRead16(n);
    c.mode |= IopCounterStopped;
}

// Keeps the phase of a divided count across a count write.
void keepPhase(IopCounter& c)
{
    // Moves sCycleT up to the latest whole tick and leaves the part tick standing. At cycle 1021
    // with sCycleT 1000 and rate 8 it becomes 1016, so the next tick stays at 1024.
    if (c.rate != IopCounterHblankRate)
        c.sCycleT = iopRegs.cycle - (iopRegs.cycle - c.sCycleT) % c.rate;
}

void setGateBit(u8& gate, u8 bit, bool on)
{
    gate = static_cast<u8>(on ? gate | bit : gate & ~bit);
}

// One pseudo-counter; returns the cycles until its next call.
s32 runPseudoCounter(IopCounter& c, _SPU2async call)
{
    const u32 elapsed = iopRegs.cycle - c.sCycleT;
    if (static_cast<s32>(elapsed) < c.deltaCycles)
        return c.deltaCycles - static_cast<s32>(elapsed);
    const s32 next = c.deltaCycles;
    call(elapsed);
    c.sCycleT = iopRegs.cycle;
    // An SPU2 DMA may have set a different interval; the regular period returns after that one
    // call.
    c.deltaCycles = static_cast<s32>(c.rate);
    return next;
}
} // namespace

// The reset state before the first reset too: a rate is never 0.
IopCounter iopCounters[8] = {resetCounter(InterruptMasks[0]), resetCounter(InterruptMasks[1]),
                             resetCounter(InterruptMasks[2]), resetCounter(InterruptMasks[3]),
                             resetCounter(InterruptMasks[4]), resetCounter(InterruptMasks[5])};
u32 iopCounterBaseCycle = 0;
s32 iopCounterNextDelta = 1;
u8 iopHblankGate = 0;
u8 iopVblankGate = 0;

// Changes nothing: count 5, rate 8 and 20 elapsed cycles give 7. The result can exceed the
// counter's width until the next update wraps it, which is why the two readers below truncate.
u64 iopCounterCount64(int n)
{
    const IopCounter& c = iopCounters[n];
    if (!countsCycles(c))
        return c.count;
    return c.count + (iopRegs.cycle - c.sCycleT) / c.rate;
}

u16 iopCounterRead16(int n)
{
    return static_cast<u16>(iopCounterCount64(n));
}

u32 iopCounterRead32(int n)
{
    return static_cast<u32>(iopCounterCount64(n));
}

void iopCounterWriteCount16(int n, u32 value)
{
    IopCounter& c = iopCounters[n];
    keepPhase(c);
    c.count = value & 0xFFFF;
    // Masking drops the passed mark, so the target can fire again for the new count.
    c.target &= 0xFFFF;
    schedule(n);
}

void iopCounterWriteCount32(int n, u32 value)
{
    IopCounter& c = iopCounters[n];
    keepPhase(c);
    c.count = value;
    c.target &= Low32;
    schedule(n);
}

void iopCounterWriteTarget16(int n, u32 value)
{
    iopCounterWriteTarget32(n, value & 0xFFFF);
}

void iopCounterWriteTarget32(int n, u32 value)
{
    IopCounter& c = iopCounters[n];
    c.target = value;
    // A target at or below the present count waits for the wrap: with count 500 and target 300
    // nothing fires until the count has overflowed and reached 300 again.
    if (iopCounterCount64(n) >= c.target)
        c.target |= IopCounterTargetPassed;
    schedule(n);
}

void iopCounterWriteMode16(int n, u32 value)
{
    IopCounter& c = iopCounters[n];
    c.mode = value | ModeIrqRequest;
    if (n == 2)
    {
        c.rate = (value & ModeDiv8) ? 8 : 1;
        if (isGatedMode(c.mode))
            c.mode |= IopCounterStopped;
    }
    else
    {
        c.rate = 1;
        if (value & ModeAltSource)
            c.rate = n == 0 ? 2 : IopCounterHblankRate;
        const bool gated = value & ModeGate;
        // A gated counter waits at 0 until a gate function restarts it, and its bit in the gate
        // byte tells the video timing that those calls are wanted.
        if (gated)
            c.mode |= IopCounterStopped;
        if (n == 0)
            setGateBit(iopHblankGate, 1, gated);
        else
            setGateBit(iopVblankGate, 2, gated);
    }
    c.target &= 0xFFFF;
    c.count = 0;
    c.sCycleT = iopRegs.cycle;
    schedule(n);
}

void iopCounterWriteMode32(int n, u32 value)
{
    IopCounter& c = iopCounters[n];
    c.mode = value | ModeIrqRequest;
    if (n == 3)
    {
        c.rate = (value & ModeAltSource) ? IopCounterHblankRate : 1;
        const bool gated = value & ModeGate;
        if (gated)
            c.mode |= IopCounterStopped;
        setGateBit(iopVblankGate, 8, gated);
    }
    else
    {
        // Bits 13 and 14 pick the prescaler: 0x4000 gives index 2, which is 16 cycles per count.
        c.rate = PrescaleRates[(value >> 13) & 3];
        if (isGatedMode(value))
        {
            Console.WriteLine("Gate set on IOP Counter %d, disabling", n);
            c.mode |= IopCounterStopped;
        }
    }
    c.sCycleT = iopRegs.cycle;
    c.count = 0;
    c.target &= Low32;
    schedule(n);
}

u32 iopCounterReadMode(int n)
{
    IopCounter& c = iopCounters[n];
    const u32 mode = c.mode;
    c.mode = (mode & ~(ModeTargetReached | ModeOverflowReached)) | ModeIrqRequest;
    return mode;
}

void iopCountersUpdate()
{
    // An upper bound that schedule can lower. Distance and base are renewed first as well, because
    // cyclesUntil measures from the base.
    iopNextEventCycle = iopRegs.cycle + 32;
    iopCounterNextDelta = IopCounterMaxDelta;
    iopCounterBaseCycle = iopRegs.cycle;

    for (int n = 0; n < 6; ++n)
    {
        IopCounter& c = iopCounters[n];
        if (!countsCycles(c))
            continue;
        const u32 elapsed = iopRegs.cycle - c.sCycleT;
        if (static_cast<s32>(elapsed) > 0)
        {
            c.count += elapsed / c.rate;
            // The unfinished tick is carried over: 21 elapsed cycles at rate 8 add 2 counts and
            // leave sCycleT 5 cycles back.
            c.sCycleT = iopRegs.cycle - elapsed % c.rate;
        }
    }

    for (int n = 0; n < 6; ++n)
    {
        IopCounter& c = iopCounters[n];
        if (!countsCycles(c))
            continue;
        // Tested before the count is wrapped: a 16-bit count of 0x10003 has passed target 0xFFFF,
        // but after the wrap to 3 it would miss it.
        testTarget(n);
        const u64 max = widthMax(n);
        if (c.count > max)
        {
            raiseOverflow(c);
            c.target &= max;
            c.count &= max;
        }
    }

    // The distance still holds its maximum here, so the first result needs no comparison.
    // Scheduling the root counters has to follow, since this assignment would discard what they
    // asked for.
    if (SPU2async)
        iopCounterNextDelta = runPseudoCounter(iopCounters[6], SPU2async);
    if (USBasync)
    {
        const s32 next = runPseudoCounter(iopCounters[7], USBasync);
        if (next < iopCounterNextDelta)
            iopCounterNextDelta = next;
    }

    for (int n = 0; n < 6; ++n)
        schedule(n);
}

void iopCounterStartGate16(int n)
{
    if (n == 0)
    {
        // Counters 1 and 3 can take horizontal blanks as their source. Their target and overflow
        // are handled on the spot because iopCountersUpdate skips them.
        for (int m : {1, 3})
        {
            IopCounter& c = iopCounters[m];
            const bool free = (c.mode & (ModeAltSource | ModeGate)) == ModeAltSource;
            const bool gatedRunning =
                (c.mode & (IopCounterStopped | ModeAltSource | ModeGate)) == (ModeAltSource | ModeGate);
            if (!free && !gatedRunning)
                continue;
            ++c.count;
            testTarget(m);
            if (c.count > widthMax(m))
            {
                raiseOverflow(c);
                c.count &= widthMax(m);
                c.target &= widthMax(m);
            }
        }
    }
    iopCounterGateOn(n);
}

void iopCounterGateOn(int n)
{
    if (!(iopCounters[n].mode & ModeGate))
        return;
    // Gate mode 0 holds the count during the gate and mode 2 restarts it from 0; modes 1 and 3 act
    // at the gate's end.
    switch ((iopCounters[n].mode >> 1) & 3)
    {
        case 0:
            hold(n);
            break;
        case 2:
            restart(n);
            break;
        default:
            break;
    }
}

void iopCounterGateOff(int n)
{
    IopCounter& c = iopCounters[n];
    if (!(c.mode & ModeGate))
        return;
    switch ((c.mode >> 1) & 3)
    {
        case 0:
        case 1:
            restart(n);
            break;
        case 2:
            hold(n);
            break;
        default:
            // Mode 3 waits for one gate: the first end starts the stopped counter, and later ends
            // leave the count running.
            if (c.mode & IopCounterStopped)
                restart(n);
            else
                schedule(n);
            break;
    }
}

void iopCountersInit()
{
    std::memset(iopCounters, 0, sizeof(iopCounters));
    for (int n = 0; n < 6; ++n)
        iopCounters[n] = resetCounter(InterruptMasks[n]);
    if (SPU2async)
    {
        iopCounters[6].rate = Spu2AsyncRate;
        iopCounters[6].deltaCycles = Spu2AsyncRate;
        iopCounters[6].mode = 8;
    }
    if (USBasync)
    {
        iopCounters[7].rate = UsbAsyncRate;
        iopCounters[7].deltaCycles = UsbAsyncRate;
        iopCounters[7].mode = 8;
    }
    for (IopCounter& c : iopCounters)
        c.sCycleT = iopRegs.cycle;
    iopCounterNextDelta = 1;
    iopCounterBaseCycle = iopRegs.cycle;
    // No counter is gated after a reset.
    iopCountersAfterLoad();
}

void iopCountersFreeze(SavestateStream& stream)
{
    stream.FreezeTag("iopCounters");
    if (stream.IsSaving())
    {
        stream.FreezeMem(iopCounters, sizeof(iopCounters));
        stream.Freeze(iopCounterNextDelta);
        stream.Freeze(iopCounterBaseCycle);
        return;
    }

    // Checked before anything is taken: the rates divide, and the next event must stay in reach.
    IopCounter counters[8];
    s32 nextDelta;
    u32 baseCycle;
    stream.FreezeMem(counters, sizeof(counters));
    stream.Freeze(nextDelta);
    stream.Freeze(baseCycle);
    // The pseudo-counters are left out: their rate is a period, not a divisor, and stays 0 when
    // the plug-in is absent.
    for (int n = 0; n < 6; ++n)
        if (counters[n].rate == 0)
            throw Exception::SaveStateLoadError().SetDiagMsg(L"IOP counter with a zero rate");
    if (nextDelta > IopCounterMaxDelta || counters[6].deltaCycles > IopCounterMaxDelta ||
        counters[7].deltaCycles > IopCounterMaxDelta)
        throw Exception::SaveStateLoadError().SetDiagMsg(L"IOP counter event out of range");

    std::memcpy(iopCounters, counters, sizeof(iopCounters));
    iopCounterNextDelta = nextDelta;
    iopCounterBaseCycle = baseCycle;
    iopCountersAfterLoad();
}

// Rebuilds the gate bytes from the modes instead of saving them; the shifts must match the bits 2
// and 8 that the mode writes pass to setGateBit.
void iopCountersAfterLoad()
{
    iopHblankGate = iopCounters[0].mode & ModeGate;
    iopVblankGate =
        static_cast<u8>(((iopCounters[1].mode & ModeGate) << 1) | ((iopCounters[3].mode & ModeGate) << 3));
}
