/*
 * Decides when the IOP must next stop for timed work and carries that work out. Scheduling sets an
 * event's bit in iopRegs.interrupt, notes its start cycle and delay, and lowers iopNextEventCycle
 * if the event comes sooner. iopEventTest then runs the counters, calls the handlers that are due
 * and delivers the interrupt last, because the earlier steps can raise it. When no IOP run is in
 * progress, scheduling pulls in the EE's deadline too.
 */
#include "IOP/IopEvents.h"

#include "CDVD/CdRom.h"
#include "CDVD/CdvdDrive.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"
#include "IOP/IopIrq.h"
#include "IOP/Sio2.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "Utilities/Console.h"

u32 iopNextEventCycle = 4;
bool iopEventAction = false;
bool iopEventTestActive = false;

namespace
{
constexpr u32 ChcrBusy = 1u << 24;
// The events that are rarely pending: the walk looks at them only when one of them is.
constexpr u32 RareEvents = 0x361820;
// Status bits 0 (IEc) and 8-15 (interrupt mask); bit 10 carries the hardware interrupt.
constexpr u32 StatusInterruptBits = 0xFE01;
constexpr u32 StatusInterruptTaken = 0x401;

bool interruptRaised()
{
    return iopHwWord(IOP_I_CTRL) != 0 && (iopHwWord(IOP_I_STAT) & iopHwWord(IOP_I_MASK)) != 0;
}

// The IOP side of a SIF transfer has finished.
void sifDone(u32 chcr, u32 dicr2Index)
{
    setIopHwWord(chcr, iopHwWord(chcr) & ~ChcrBusy);
    iopDmaRaiseIrq2(dicr2Index);
}

void sif0Done()
{
    sifDone(IOP_SIF0_CHCR, 2);
}

void sif1Done()
{
    sifDone(IOP_SIF1_CHCR, 3);
}

void cdvdActionDone()
{
    cdvdActionInterrupt(0);
}

using EventHandler = void (*)();

struct EventEntry
{
    u32 id;
    EventHandler handler;
};

constexpr EventEntry CommonEvents[] = {
    {IopEvent_Sif0, sif0Done},
    {IopEvent_Sif1, sif1Done},
    {IopEvent_CdvdRead, cdvdReadInterrupt},
};

// RareEvents holds exactly these ids' bits: a new entry needs its bit there, or it waits until
// another rare event is pending.
constexpr EventEntry OtherEvents[] = {
    {IopEvent_CdvdAction, cdvdActionDone},  {IopEvent_Sio2In, iopDma11Interrupt},
    {IopEvent_Sio2Out, iopDma12Interrupt},  {IopEvent_CdromCommand, cdrInterrupt},
    {IopEvent_CdromRead, cdrReadInterrupt}, {IopEvent_Dev9, iopDev9Interrupt},
    {IopEvent_Usb, iopUsbInterrupt},
};

// Runs a due event or keeps the deadline early enough for it. With start 1000 and delay 50, at
// cycle 1040 a later deadline is lowered to 1050; from 1050 on the handler runs.
void testEvent(const EventEntry& e)
{
    const u32 bit = 1u << e.id;
    if (!(iopRegs.interrupt & bit))
        return;
    const u32 start = iopRegs.sCycle[e.id];
    const s32 delay = iopRegs.eCycle[e.id];
    if (cycleDiff(iopRegs.cycle, start) >= delay)
    {
        // Cleared first: the handler may schedule the same event again.
        iopRegs.interrupt &= ~bit;
        e.handler();
    }
    else if (delay < cycleDiff(iopNextEventCycle, start))
        iopNextEventCycle = start + static_cast<u32>(delay);
}

struct EventWalkScope
{
    EventWalkScope() { iopEventTestActive = true; }
    ~EventWalkScope() { iopEventTestActive = false; }
};
} // namespace

void iopSetNextEventDelta(s32 delay)
{
    if (delay < cycleDiff(iopNextEventCycle, iopRegs.cycle))
        iopNextEventCycle = iopRegs.cycle + static_cast<u32>(delay);
}

void iopScheduleEvent(u32 n, s32 delay)
{
    const u32 bit = 1u << n;
    if ((iopRegs.interrupt & bit) && DevConsoleEnabled)
        DevConsole.WriteWarning("***** IOP > Twice-thrown int on IRQ %d", static_cast<int>(n));

    iopRegs.interrupt |= bit;
    iopRegs.sCycle[n] = iopRegs.cycle;
    iopRegs.eCycle[n] = delay;
    iopSetNextEventDelta(delay);

    // Scheduled from the EE side: the EE must come back to the IOP in time for it.
    if (iopCycleEE < 0)
    {
        // Works from the deadline rather than from delay, since an earlier event may be pending:
        // 10 IOP cycles left become 80 EE cycles.
        const s32 eeDelta = static_cast<s32>((iopNextEventCycle - iopRegs.cycle) * 8);
        if (eeDelta < cycleDiff(eeNextEventCycle, cpuRegs.cycle))
            eeNextEventCycle = cpuRegs.cycle + static_cast<u32>(eeDelta);
    }
}

void iopTestInterrupts()
{
    if (!interruptRaised())
        return;
    // Outside the EE's event test the EE is brought to one within 16 cycles, 2 IOP cycles, to run
    // the IOP. Inside it the IOP's own deadline moves instead, except during the event walk, after
    // which iopEventTest looks at the interrupt anyway.
    if (!eeEventTestActive)
    {
        if (cycleDiff(eeNextEventCycle, cpuRegs.cycle) > 16)
            eeNextEventCycle = cpuRegs.cycle + 16;
        iopEventAction = true;
    }
    else if (!iopEventTestActive)
    {
        if (cycleDiff(iopNextEventCycle, iopRegs.cycle) > 2)
            iopNextEventCycle = iopRegs.cycle + 2;
    }
}

void iopEventTest()
{
    // Either branch sets the deadline afresh, which discards the expired one; the walk below can
    // then bring it closer.
    if (cycleDiff(iopRegs.cycle, iopCounterBaseCycle) >= iopCounterNextDelta)
    {
        iopCountersUpdate();
        iopEventAction = true;
    }
    else
        iopNextEventCycle = iopCounterBaseCycle + static_cast<u32>(iopCounterNextDelta);

    if (iopRegs.interrupt)
    {
        EventWalkScope walking;
        for (const EventEntry& e : CommonEvents)
            testEvent(e);
        if (iopRegs.interrupt & RareEvents)
            for (const EventEntry& e : OtherEvents)
                testEvent(e);
    }

    if (interruptRaised() && (iopRegs.CP0[IopCop0::Status] & StatusInterruptBits) >= StatusInterruptTaken)
    {
        iopException(IopExcInterrupt, false);
        iopEventAction = true;
    }
}
