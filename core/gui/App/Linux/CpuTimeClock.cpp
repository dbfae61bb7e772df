/*
 * Samples the CPU time used by the core, GS and calling threads in 100-ns units, beside a
 * monotonic time in nanoseconds.
 */
#include <ctime>

#include <pthread.h>

#include "App/AppCoreThread.h"
#include "App/CpuUsageMeter.h"
#include "GS/MTGS.h"

namespace
{
// 100-ns units of a CPU-time clock; 0 for no clock or a failed read.
u64 cpuTime(clockid_t clock)
{
    timespec ts{};
    if (clock == 0 || clock_gettime(clock, &ts) != 0)
        return 0;
    // For example, 2 s and 500 ns give 20000005; a remainder below 100 ns is dropped.
    return u64(ts.tv_sec) * 10000000 + u64(ts.tv_nsec) / 100;
}

class ThreadCpuTimeClock final : public CpuTimeClock
{
public:
    CpuTimeSample Sample() override
    {
        CpuTimeSample sample;
        sample.ee = coreThread ? cpuTime(coreThread->GetCpuClock()) : 0;
        sample.gs = cpuTime(mtgsThread.GetCpuClock());
        clockid_t self = 0;
        // Measures whichever thread calls Sample, so the UI thread has to make the call.
        sample.ui = pthread_getcpuclockid(pthread_self(), &self) == 0 ? cpuTime(self) : 0;
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        sample.ticks = u64(now.tv_sec) * 1000000000 + u64(now.tv_nsec);
        return sample;
    }
    u64 Frequency() const override { return 1000000000; }
};
} // namespace

std::unique_ptr<CpuTimeClock> newThreadCpuTimeClock()
{
    return std::make_unique<ThreadCpuTimeClock>();
}
