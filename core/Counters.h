#pragma once

// The EE counters: the four timers, the horizontal and vertical sync phases and the frame limiter.
// The EE event test runs the counter update and the horizontal-blank step when their phases are due.

#include "Utilities/Types.h"

// A sync phase: due once cycle - startCycle >= length (signed).
struct EeSyncCounter
{
    u32 mode;
    u32 startCycle;
    u32 length;
};

extern EeSyncCounter hsyncCounter;
extern EeSyncCounter vsyncCounter;
// The counter update is due once cycle - counterUpdateCycle >= counterNextDelta (signed).
extern u32 counterUpdateCycle;
extern s32 counterNextDelta;
// Host timer ticks at which the frame limiter's current period began.
extern u64 frameLimitStart;

// Every machine reset.
void eeCounterReset();
// Re-times the vsync from the settings; returns the frame-limit period.
u32 UpdateVSyncRate();

// The event test's steps: the counter update (vertical timing included), the horizontal-blank step,
// and counters 0 and 1 latching their count into their hold registers (SBUS interrupt).
void eeCountersUpdate();
void eeCountersHblank();
void eeCountersLatchHold();
