#pragma once

#include "Utilities/Types.h"

// The host clock the frame limiter paces against: the monotonic clock in ticks of frequency() per
// second, and a sleep of whole milliseconds. The emulation thread holds the one it paces with.
struct FrameLimiterClock
{
    u64 (*now)();
    u64 (*frequency)();
    void (*sleepMs)(u32 ms);
};

// The tick counter's monotonic clock and nanosleep.
extern const FrameLimiterClock hostFrameLimiterClock;
