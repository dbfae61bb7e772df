#pragma once

// The EE event test and the deferred events that EE hardware posts. The test delivers the INTC
// and DMAC interrupts and the COP0 timer, runs the counters, completes the DMA events that are
// due, paces the IOP and VU0 against the EE and sets the cycle of the next test.

#include "Utilities/Types.h"

enum EeEventId : u32
{
    EeEvent_Vif0 = 0,
    EeEvent_Vif1 = 1,
    EeEvent_Gif = 2,
    EeEvent_FromIpu = 3,
    EeEvent_ToIpu = 4,
    EeEvent_Sif0 = 5,
    EeEvent_Sif1 = 6,
    EeEvent_FromSpr = 8,
    EeEvent_ToSpr = 9,
    EeEvent_Vif1Mfifo = 10,
    EeEvent_GifMfifo = 11,
    EeEventCount = 12,
};

// Nonzero while eeEventTest runs; code that the test calls reads it.
extern u8 eeEventTestActive;

void eeScheduleEvent(u32 id, s32 delay);
// Brings the next event test to at most delta cycles after now (or after start).
void eeSetNextEventDelta(s32 delta);
void eeSetNextEvent(u32 start, s32 delta);
// Throws Exception::ExitCpuExecute at its end, once every step has run, when a step asked to
// leave the slice (eeLeaveAfterEventTest).
void eeEventTest();
// Called from a step of the event test: the slice ends once the test has run its course. Left in
// the middle, the rest of the test would run at a later cycle than in a run that did not leave,
// and a park would change what the guest sees.
void eeLeaveAfterEventTest();
