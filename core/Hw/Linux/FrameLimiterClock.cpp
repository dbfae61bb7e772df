// The frame limiter's host clock: the monotonic clock of the tick counter and nanosleep.
#include <cerrno>
#include <ctime>

#include "Hw/FrameLimiterClock.h"
#include "Utilities/Timer.h"

namespace
{
void sleepMs(u32 ms)
{
    timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR)
    {
    }
}
} // namespace

const FrameLimiterClock hostFrameLimiterClock = {
    .now = GetCpuTicks,
    .frequency = GetTickFrequency,
    .sleepMs = sleepMs,
};
