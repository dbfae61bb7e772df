#pragma once

// The CPU load of the emulation, GS and GUI threads over about the last second, for the GS window's
// title.

#include <memory>

#include "AppEventListeners.h"
#include "Utilities/Types.h"

// CPU times in 100-ns units (0 for a thread that does not exist or cannot be read) and the counter
// value when they were read.
struct CpuTimeSample
{
    u64 ee = 0;
    u64 gs = 0;
    u64 ui = 0;
    u64 ticks = 0;
};

// Where the samples come from. The program reads the threads' CPU-time clocks and the monotonic
// clock (Linux/CpuTimeClock.cpp); tests bring their own.
class CpuTimeClock
{
public:
    virtual ~CpuTimeClock() = default;
    // Called on the GUI thread: its own time is the UI figure.
    virtual CpuTimeSample Sample() = 0;
    // Counter ticks per second.
    virtual u64 Frequency() const = 0;
};

std::unique_ptr<CpuTimeClock> newThreadCpuTimeClock();

// The time between two counter values in 100-ns units. Split at whole seconds so that no product
// can overflow, whatever the span (the plain span x 10^7 does within minutes at 1 GHz).
u64 ticksToHundredNs(u64 ticks, u64 frequency);

class CpuUsageSource
{
public:
    virtual ~CpuUsageSource() = default;
    virtual bool IsAvailable() const = 0;
    virtual void Update() = 0;
    virtual int EePercent() const = 0;
    virtual int GsPercent() const = 0;
    virtual int UiPercent() const = 0;
    virtual void Reset() = 0;
};

// Four samples in a ring: each update compares the new one with the one three updates back.
class ThreadTimesCpuUsage : public CpuUsageSource, public EventListener_CoreThread
{
public:
    explicit ThreadTimesCpuUsage(std::unique_ptr<CpuTimeClock> clock = newThreadCpuTimeClock());

    bool IsAvailable() const override { return true; }
    void Update() override;
    int EePercent() const override { return m_eePct; }
    int GsPercent() const override { return m_gsPct; }
    int UiPercent() const override { return m_uiPct; }
    void Reset() override;

protected:
    void CoreThread_OnResumed() override { Reset(); }

private:
    std::unique_ptr<CpuTimeClock> m_clock;
    CpuTimeSample m_samples[4];
    u32 m_writeIndex = 0;
    s32 m_eePct = 0;
    s32 m_gsPct = 0;
    s32 m_uiPct = 0;
};

class CpuUsageMeter
{
public:
    explicit CpuUsageMeter(std::unique_ptr<CpuUsageSource> source) : m_source(std::move(source)) {}
    void SetSource(std::unique_ptr<CpuUsageSource> source) { m_source = std::move(source); }

    bool IsAvailable() const { return m_source && m_source->IsAvailable(); }
    void Update() { m_source->Update(); }
    int EePercent() const { return m_source->EePercent(); }
    int GsPercent() const { return m_source->GsPercent(); }
    int UiPercent() const { return m_source->UiPercent(); }
    void Reset() { m_source->Reset(); }

private:
    std::unique_ptr<CpuUsageSource> m_source;
};
