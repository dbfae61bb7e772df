/*
 * Reads the monotonic clock as nanosecond ticks, so 1.5 seconds are 1500000000; GetTickFrequency
 * returns 0 until initTickFrequency has run.
 */
#include <ctime>

#include "Utilities/Timer.h"

// The monotonic clock counts nanoseconds.
static u64 s_tickFrequency = 0;

u64 GetCpuTicks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return u64(now.tv_sec) * 1000000000u + u64(now.tv_nsec);
}

void initTickFrequency()
{
    s_tickFrequency = 1000000000u;
}

u64 GetTickFrequency()
{
    return s_tickFrequency;
}
