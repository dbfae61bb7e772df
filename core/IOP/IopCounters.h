#pragma once

// The IOP root counters, as the IOP event test drives them.

#include "Utilities/Types.h"

// The IOP cycle of the last full update, and the distance from it to the next counter event.
extern u32 iopCounterBaseCycle;
extern s32 iopCounterNextDelta;

// The full update, run by the IOP event test when the counter event is due.
void iopCountersUpdate();
