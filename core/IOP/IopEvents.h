#pragma once

// IOP event scheduling on the IOP cycle counter (one IOP cycle is 8 EE cycles), the IOP event
// test and the delivery of the IOP interrupt.

#include "Utilities/Types.h"

enum IopEventId : u32
{
    IopEvent_CdvdAction = 5,
    IopEvent_Sif0 = 9,
    IopEvent_Sif1 = 10,
    IopEvent_Sio2In = 11,
    IopEvent_Sio2Out = 12,
    IopEvent_CdromCommand = 17,
    IopEvent_CdromRead = 18,
    IopEvent_CdvdRead = 19,
    IopEvent_Dev9 = 20,
    IopEvent_Usb = 21,
};

// The IOP cycle at which the next event test is due.
extern u32 iopNextEventCycle;
// Asks the EE to run the IOP at its next event test.
extern bool iopEventAction;
// Set while the event test walks the event bits.
extern bool iopEventTestActive;

// Schedules event n delay IOP cycles from now; a pending one starts over.
void iopScheduleEvent(u32 n, s32 delay);
// Brings the next event test to at most delay IOP cycles from now.
void iopSetNextEventDelta(s32 delay);
// Runs the root counters and the events that are due, then takes the interrupt when it is raised.
void iopEventTest();
// Called after a write that may raise the IOP interrupt: has it delivered soon.
void iopTestInterrupts();
