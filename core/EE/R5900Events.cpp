/*
 * Works around one deadline, eeNextEventCycle. eeEventTest first pushes it to the farthest
 * distance allowed; the steps that follow run what is due, and setNextTest at the end pulls the
 * deadline closer for the IOP, the hblank and the counters. eeScheduleEvent feeds the test: it
 * records a start cycle and a delay under a bit of pendingEvents, which testDmaEvents later clears
 * as it calls the matching completion. A request to leave waits in leaveAfterTest until the last
 * step is done.
 */
#include "R5900Events.h"

#include "VU/BaseVuCpuProvider.h"
#include "COP0.h"
#include "Hw/Counters.h"
#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/R3000ACpuProvider.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "Utilities/Console.h"

u8 eeEventTestActive = 0;

namespace
{
bool leaveAfterTest = false;

// The longest the EE runs between two tests.
constexpr s32 MaxEventDistance = 3072;
// Events 0, 3, 4, 8, 9, 10 and 11 are rare: one mask test keeps them off the common path.
constexpr u32 RareDmaEvents = 0xF19;
constexpr u32 CommonDmaEvents = 0x66;
constexpr u32 DmacEnable = 1;             // D_CTRL bit 0
constexpr u32 DmacEnablerHold = 1u << 16; // D_ENABLER: transfers held

// The completion of each event id; 7 is never scheduled.
void (*const dmaEventCompletion[EeEventCount])() = {
    vif0DmaEvent, vif1DmaEvent, gifDmaEvent,      ipu0DmaComplete, ipu1DmaEvent,  sif0DmaEvent,
    sif1DmaEvent, nullptr,      sprFromInterrupt, sprToInterrupt,  vif1Interrupt, gifMfifoInterrupt,
};

bool isDue(u32 id)
{
    return cycleDiff(cpuRegs.cycle, cpuRegs.eventStart[id]) >= static_cast<s32>(cpuRegs.eventDelay[id]);
}

bool countersDue()
{
    return cycleDiff(cpuRegs.cycle, counterUpdateCycle) >= counterNextDelta;
}

bool hblankDue()
{
    return cycleDiff(cpuRegs.cycle, hsyncCounter.startCycle) >= static_cast<s32>(hsyncCounter.length);
}

void testInterrupts()
{
    u32 mask = 0;

    const u32 intcStat = eeHwWord(INTC_STAT);
    if (intcStat != 0 && (intcStat & eeHwWord(INTC_MASK)) != 0)
    {
        mask |= COP0_STATUS_IM_INTC;
        if (intcStat & 2)
            eeCountersLatchHold();
    }

    const u32 dmacStat = eeHwWord(D_STAT);
    // The low half holds the flags and the high half their masks: 0x00040004 raises, 0x00040002
    // does not. Bit 15 raises without needing a mask bit.
    const bool dmacRaised = ((dmacStat & 0xFFFF) & (dmacStat >> 16)) != 0 || (dmacStat & 0x8000);
    if (dmacRaised && (eeHwWord(D_CTRL) & DmacEnable) && ((eeHwWord(D_ENABLER) >> 16) & 0xFF) != 1)
        mask |= COP0_STATUS_IM_DMAC;

    if ((mask & cpuRegs.CP0.Status) && isEeInterruptEnabled())
        cpuException(mask, cpuRegs.branchFlag);
}

void testCop0Timer()
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    cp0.Count += cpuRegs.cycle - cop0CountStamp;
    cop0CountStamp = cpuRegs.cycle;
    // Count moves in steps from test to test and can jump over Compare, so a window is accepted
    // instead of equality: with Compare at 5000, a Count of 5000 to 5999 raises and 6000 does not.
    if ((cp0.Status & COP0_STATUS_IM_TIMER) && cp0.Count >= cp0.Compare && cp0.Count < cp0.Compare + 1000)
    {
        Console.WriteLine(4, "timr intr: %x, %x", cp0.Count, cp0.Compare);
        cpuException(0x8000, cpuRegs.branchFlag);
    }
}

[[gnu::always_inline]] inline void testDmaEvent(u32 id)
{
    const u32 bit = 1u << id;
    if (!(cpuRegs.pendingEvents & bit))
        return;
    if (isDue(id))
    {
        // Cleared before the call, so a completion that schedules its own id again keeps the new
        // event.
        cpuRegs.pendingEvents &= ~bit;
        dmaEventCompletion[id]();
    }
    else
        eeSetNextEvent(cpuRegs.eventStart[id], static_cast<s32>(cpuRegs.eventDelay[id]));
}

void testDmaEvents()
{
    // With nothing pending no id would do anything.
    if (!(cpuRegs.pendingEvents & (CommonDmaEvents | RareDmaEvents)))
        return;
    // While the DMAC is off or held, events stay pending and do not pull the deadline closer; a
    // later test looks at them again.
    if (!(eeHwWord(D_CTRL) & DmacEnable) || (eeHwWord(D_ENABLER) & DmacEnablerHold))
        return;
    static const u8 common[] = {1, 2, 5, 6};
    static const u8 rare[] = {0, 3, 4, 8, 9, 10, 11};
    for (u8 id : common)
        testDmaEvent(id);
    // Read again after the common completions, so a rare event that one of them posts is seen in
    // this same test.
    if (cpuRegs.pendingEvents & RareDmaEvents)
        for (u8 id : rare)
            testDmaEvent(id);
}

void runIop()
{
    eeToIopCycles =
        static_cast<s32>(static_cast<u32>(eeToIopCycles) + (cpuRegs.cycle - static_cast<u32>(eeToIopStamp)));
    eeToIopStamp = static_cast<s32>(cpuRegs.cycle);
    if (eeToIopCycles > 0)
        iopEventAction = true;
    iopEventTest();
    if (iopEventAction)
    {
        eeToIopCycles = iopCpu->ExecuteBlock(eeToIopCycles);
        iopEventAction = false;
    }
}

// A large leftover IOP balance calls for a test within 48 cycles. Otherwise cycles already owed to
// the IOP shorten the wait: an IOP event 10 IOP cycles away with a balance of 16 gives 10 * 8 - 16
// = 64 EE cycles.
void setNextTest()
{
    if (eeToIopCycles > 192 && cycleDiff(eeNextEventCycle, cpuRegs.cycle) > 48)
        eeNextEventCycle = cpuRegs.cycle + 48;
    // The IOP runs at an eighth of the EE clock.
    eeSetNextEventDelta(
        static_cast<s32>((iopNextEventCycle - iopRegs.cycle) * 8 - static_cast<u32>(eeToIopCycles)));
    eeSetNextEvent(hsyncCounter.startCycle, static_cast<s32>(hsyncCounter.length));
    eeSetNextEvent(counterUpdateCycle, counterNextDelta);
}

struct EventTestScope
{
    EventTestScope()
    {
        eeEventTestActive = 1;
        leaveAfterTest = false;
    }
    ~EventTestScope() { eeEventTestActive = 0; }
};
} // namespace

void eeLeaveAfterEventTest()
{
    leaveAfterTest = true;
}

void eeSetNextEventDelta(s32 delta)
{
    eeSetNextEvent(cpuRegs.cycle, delta);
}

void eeSetNextEvent(u32 start, s32 delta)
{
    // Only ever moves the deadline closer. With the deadline at 1000 and start 900, a delta of 50
    // makes it 950, while 200 leaves it alone.
    if (cycleDiff(eeNextEventCycle, start) > delta)
        eeNextEventCycle = start + static_cast<u32>(delta);
}

void eeScheduleEvent(u32 id, s32 delay)
{
    const u32 bit = 1u << id;
    if (id != EeEvent_Gif && (cpuRegs.pendingEvents & bit) && DevConsoleEnabled)
        DevConsole.WriteWarning("***** EE > Twice-thrown int on IRQ %d", static_cast<int>(id));

    // Posting an id that is still pending overwrites its start and delay, so one completion runs
    // for both, at the newer time.
    cpuRegs.pendingEvents |= bit;
    cpuRegs.eventStart[id] = cpuRegs.cycle;
    cpuRegs.eventDelay[id] = static_cast<u32>(delay);

    // Called from inside the IOP's run in this very test: stop it at the end of its block so the
    // event is not left waiting for the whole IOP slice.
    if (delay <= 28 && iopCycleEE > 0)
    {
        // The cycles cut from the slice are kept in iopBreak. With iopCycleEE at zero, a second
        // short event does not cut again.
        iopBreak += iopCycleEE;
        iopCycleEE = 0;
    }
    eeSetNextEventDelta(delay);
}

void eeEventTest()
{
    EventTestScope active;
    eeNextEventCycle = cpuRegs.cycle + MaxEventDistance;

    testInterrupts();

    if (countersDue())
    {
        eeCountersUpdate();
        cop0UpdatePerfCounters();
    }
    if (hblankDue())
        eeCountersHblank();

    testCop0Timer();
    testDmaEvents();
    runIop();
    vu0Cpu->ExecuteBlock(false);
    setNextTest();
    if (leaveAfterTest)
        throw Exception::ExitCpuExecute();
}
