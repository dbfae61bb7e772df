/*
 * Runs the EE's recurring event test and tracks the cycle at which the next one is due.
 * eeEventTest first moves eeNextEventCycle out to its furthest, then goes through interrupts,
 * counters, the COP0 timer, DMA events, the IOP and VU0. From there on, this code only pulls that
 * deadline nearer. eeScheduleEvent records an event in cpuRegs, where a later test finds it and
 * runs its completion.
 */
#include "R5900Events.h"

#include "R5900.h"
#include "R5900Seams.h"
#include "Utilities/Console.h"

u8 eeEventTestActive = 0;

namespace
{
// The longest the EE runs between two tests.
constexpr s32 MaxEventDistance = 3072;
// Events 0, 3, 4, 8, 9, 10 and 11 are rare: one mask test keeps them off the common path.
constexpr u32 RareDmaEvents = 0xF19;
constexpr u32 DmacEnable = 1;             // D_CTRL bit 0
constexpr u32 DmacEnablerHold = 1u << 16; // D_ENABLER: transfers held

u32 readReg(u32 (*seam)())
{
    return seam ? seam() : 0;
}

bool isDue(u32 id)
{
    // Comparing elapsed cycles survives the wrap of the 32-bit counter: start 0xFFFFFFF0, delay 32
    // and cycle 0x10 give 32, so the event is due.
    return cycleDiff(cpuRegs.cycle, cpuRegs.eventStart[id]) >= static_cast<s32>(cpuRegs.eventDelay[id]);
}

bool phaseDue(const EeEventPhase& p)
{
    return cycleDiff(cpuRegs.cycle, p.start) >= p.length;
}

void testInterrupts()
{
    const R5900Seams& s = r5900Seams;
    u32 mask = 0;

    const u32 intcStat = readReg(s.readIntcStat);
    if (intcStat != 0 && (intcStat & readReg(s.readIntcMask)) != 0)
    {
        mask |= COP0_STATUS_IM_INTC;
        if ((intcStat & 2) && s.countersLatchHold)
            s.countersLatchHold();
    }

    const u32 dmacStat = readReg(s.readDmacStat);
    // The low half holds the raised causes and the high half their enables: 0x00040004 counts,
    // 0x00000004 does not. Bit 15 counts without an enable.
    const bool dmacRaised = ((dmacStat & 0xFFFF) & (dmacStat >> 16)) != 0 || (dmacStat & 0x8000);
    if (dmacRaised && (readReg(s.readDmacCtrl) & DmacEnable) &&
        ((readReg(s.readDmacEnabler) >> 16) & 0xFF) != 1)
        mask |= COP0_STATUS_IM_DMAC;

    // Both sources are gathered first, so one exception carries them together.
    if ((mask & cpuRegs.CP0.Status) && isEeInterruptEnabled())
        cpuException(mask, cpuRegs.branchFlag);
}

void testCop0Timer()
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    // Count is brought up to date only here, so the stamp must move with it or the same cycles
    // would be added twice.
    cp0.Count += cpuRegs.cycle - cop0CountStamp;
    cop0CountStamp = cpuRegs.cycle;
    if ((cp0.Status & COP0_STATUS_IM_TIMER) && cp0.Count >= cp0.Compare && cp0.Count < cp0.Compare + 1000)
    {
        Console.WriteLine(4, "timr intr: %x, %x", cp0.Count, cp0.Compare);
        cpuException(0x8000, cpuRegs.branchFlag);
    }
}

// An event not yet due must enter its deadline again, because eeEventTest has just pushed
// eeNextEventCycle out.
void testDmaEvent(u32 id)
{
    const u32 bit = 1u << id;
    if (!(cpuRegs.pendingEvents & bit))
        return;
    if (isDue(id))
    {
        // Cleared before the completion runs, so that a completion can schedule the same id again
        // without losing the new event.
        cpuRegs.pendingEvents &= ~bit;
        if (void (*completion)() = r5900Seams.dmaEventCompletion[id])
            completion();
    }
    else
        eeSetNextEvent(cpuRegs.eventStart[id], static_cast<s32>(cpuRegs.eventDelay[id]));
}

void testDmaEvents()
{
    // While DMA is off or held, events stay pending with their start unchanged, so overdue ones
    // complete in the first test after release.
    if (!(readReg(r5900Seams.readDmacCtrl) & DmacEnable) ||
        (readReg(r5900Seams.readDmacEnabler) & DmacEnablerHold))
        return;
    static const u8 common[] = {1, 2, 5, 6};
    static const u8 rare[] = {0, 3, 4, 8, 9, 10, 11};
    for (u8 id : common)
        testDmaEvent(id);
    if (cpuRegs.pendingEvents & RareDmaEvents)
        for (u8 id : rare)
            testDmaEvent(id);
}

void runIop()
{
    const R5900Seams& s = r5900Seams;
    // The balance carries over between tests: if the last run left -40 and 100 cycles have passed,
    // the IOP is owed 60.
    eeIopBalance =
        static_cast<s32>(static_cast<u32>(eeIopBalance) + (cpuRegs.cycle - static_cast<u32>(eeIopLastCycle)));
    eeIopLastCycle = static_cast<s32>(cpuRegs.cycle);
    if (eeIopBalance > 0)
        iopRunRequested = 1;
    if (s.iopEventTest)
        s.iopEventTest();
    if (iopRunRequested)
    {
        if (s.iopExecuteBlock)
            eeIopBalance = s.iopExecuteBlock(eeIopBalance);
        iopRunRequested = 0;
    }
}

// Must follow runIop, whose remaining balance it uses. An IOP event 10 IOP cycles ahead with a
// balance of 16 asks for a test in 10 * 8 - 16 = 64 EE cycles.
void setNextTest()
{
    const R5900Seams& s = r5900Seams;
    // An IOP still this far behind gets another run within 48 cycles.
    if (eeIopBalance > 192 && cycleDiff(eeNextEventCycle, cpuRegs.cycle) > 48)
        eeNextEventCycle = cpuRegs.cycle + 48;
    // The IOP runs at an eighth of the EE clock.
    if (s.iopCycle)
        eeSetNextEventDelta(
            static_cast<s32>((iopNextEventCycle - s.iopCycle()) * 8 - static_cast<u32>(eeIopBalance)));
    if (s.hblankPhase)
    {
        const EeEventPhase p = s.hblankPhase();
        eeSetNextEvent(p.start, p.length);
    }
    if (s.countersPhase)
    {
        const EeEventPhase p = s.countersPhase();
        eeSetNextEvent(p.start, p.length);
    }
}

// The destructor clears the flag even when a stage leaves by an exception.
struct EventTestScope
{
    EventTestScope() { eeEventTestActive = 1; }
    ~EventTestScope() { eeEventTestActive = 0; }
};
} // namespace

void eeSetNextEventDelta(s32 delta)
{
    eeSetNextEvent(cpuRegs.cycle, delta);
}

void eeSetNextEvent(u32 start, s32 delta)
{
    // Keeps the earlier deadline: with start 1000 and delta 50, 1200 becomes 1050 but 1030 stays.
    if (cycleDiff(eeNextEventCycle, start) > delta)
        eeNextEventCycle = start + static_cast<u32>(delta);
}

// Scheduling an id that is already pending replaces its start and delay, so it completes once,
// timed from the later call.
void eeScheduleEvent(u32 id, s32 delay)
{
    const u32 bit = 1u << id;
    if (id != EeEvent_Gif && (cpuRegs.pendingEvents & bit) && DevConsoleEnabled)
        DevConsole.WriteWarning("***** EE > Twice-thrown int on IRQ %d", static_cast<int>(id));

    cpuRegs.pendingEvents |= bit;
    cpuRegs.eventStart[id] = cpuRegs.cycle;
    cpuRegs.eventDelay[id] = static_cast<u32>(delay);

    // Called from inside the IOP's run in this very test: stop it at the end of its block so the
    // event is not left waiting for the whole IOP slice.
    if (delay <= 28 && iopCycleBudget > 0)
    {
        iopBreakCycles += iopCycleBudget;
        iopCycleBudget = 0;
    }
    eeSetNextEventDelta(delay);
}

void eeEventTest()
{
    const R5900Seams& s = r5900Seams;
    EventTestScope active;
    eeNextEventCycle = cpuRegs.cycle + MaxEventDistance;

    testInterrupts();

    if (s.countersPhase && phaseDue(s.countersPhase()))
    {
        if (s.countersUpdate)
            s.countersUpdate();
        if (s.cop0UpdatePerfCounters)
            s.cop0UpdatePerfCounters();
    }
    if (s.hblankPhase && s.hblankStep && phaseDue(s.hblankPhase()))
        s.hblankStep();

    testCop0Timer();
    testDmaEvents();
    runIop();
    if (s.vu0ExecuteBlock)
        s.vu0ExecuteBlock(false);
    setNextTest();
}
