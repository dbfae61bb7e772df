#include "CpuUsageMeter.h"

namespace
{
constexpr u64 HundredNsPerSecond = 10000000;

// A thread that used more time than passed (or a clock that went back) gives what the division
// says, truncated to 32 bits; no time passed gives 0.
s32 percentOf(u64 used, u64 elapsed)
{
    return elapsed ? static_cast<s32>(used * 100 / elapsed) : 0;
}
} // namespace

u64 ticksToHundredNs(u64 ticks, u64 frequency)
{
    if (frequency == 0)
        return 0;
    return ticks / frequency * HundredNsPerSecond + ticks % frequency * HundredNsPerSecond / frequency;
}

ThreadTimesCpuUsage::ThreadTimesCpuUsage(std::unique_ptr<CpuTimeClock> clock) : m_clock(std::move(clock))
{
    Reset();
}

void ThreadTimesCpuUsage::Reset()
{
    for (CpuTimeSample& sample : m_samples)
        sample = m_clock->Sample();
}

void ThreadTimesCpuUsage::Update()
{
    const CpuTimeSample& newest = m_samples[m_writeIndex] = m_clock->Sample();
    m_writeIndex = (m_writeIndex + 1) % 4;
    const CpuTimeSample& oldest = m_samples[m_writeIndex];

    const u64 elapsed = ticksToHundredNs(newest.ticks - oldest.ticks, m_clock->Frequency());
    m_eePct = percentOf(newest.ee - oldest.ee, elapsed);
    m_gsPct = percentOf(newest.gs - oldest.gs, elapsed);
    m_uiPct = percentOf(newest.ui - oldest.ui, elapsed);
}
