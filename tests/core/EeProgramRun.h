#pragma once

// Runs a guest program to a stop address on the EE back end the test run chooses, so one test
// holds the same expectations on both.

#include <functional>

#include "EeBackEndChoice.h"
#include "EeCpuFixture.h"
#include "Memory/PageProtect.h"
#include "x86/R5900/EeRecompiler.h"

namespace EeProgramRun
{
// Ends a recompiled run that never reaches its stop: thrown from VU0's turn in an event test.
struct RanOn
{
};

class EventTestLimit : public EventTestCounter
{
    BaseVuCpuProvider* m_inner;
    int m_left;

public:
    EventTestLimit(BaseVuCpuProvider* inner, int limit) : m_inner(inner), m_left(limit) {}
    void Execute(u32 cycles) override { m_inner->Execute(cycles); }
    void ExecuteBlock(bool startUp) override
    {
        if (--m_left < 0)
            throw RanOn();
        m_inner->ExecuteBlock(startUp);
    }
};

// Resets the recompiler without a trace in the recorded console.
inline void resetQuietly()
{
    const size_t recorded = recordedCalls().size();
    eeRecompiler.Reset();
    recordedCalls().resize(recorded);
}
} // namespace EeProgramRun

// Reserves the recompiler (again, when another test's pack shut it down) and resets it for a run.
inline void prepareEeRecompiler()
{
    if (!hostCpuInfo.identified)
        hostCpuInfo.Identify();
    createPageFaultEvents();
    eeRecompiler.Reserve();
    EeProgramRun::resetQuietly();
}

// Drops what the runs compiled and the write protection of the pages they ran from.
inline void leaveEeRecompiler()
{
    eeCpu = &eeInterpreter;
    EeProgramRun::resetQuietly();
    ramClearPageProtection();
}

// The interpreter steps from cpuRegs.pc until pc is stop, at most maxSteps instructions. The
// recompiler runs until a block starts at stop, where the entry-point hook ends the slice (at most
// maxSteps event tests): stop must be reached through a branch, a jump or an exception, since
// only a block start is a place the recompiler can stop at.
inline void runProgramTo(EeTestCoreThread& thread, u32 stop, int maxSteps = 100000)
{
    using namespace EeProgramRun;
    if (!eeTestsOnRecompiler())
    {
        for (int i = 0; i < maxSteps && cpuRegs.pc != stop; ++i)
            eeInterpreter.Step();
        return;
    }
    prepareEeRecompiler();
    const int starts = thread.gameStarts;
    const u32 savedEntry = elfEntryPoint;
    const std::function<void()> savedOnGameStart = thread.onGameStart;
    BaseVuCpuProvider* const savedVu0 = vu0Cpu;
    EventTestLimit limit(savedVu0, maxSteps);
    vu0Cpu = &limit;
    elfEntryPoint = stop;
    elfEntryReached = 0;
    thread.onGameStart = [&thread] { thread.mayRun = false; };
    thread.mayRun = true;
    eeCpu = &eeRecompiler;
    try
    {
        eeRecompiler.Execute();
    }
    catch (const RanOn&)
    {
    }
    thread.mayRun = true;
    thread.onGameStart = savedOnGameStart;
    elfEntryPoint = savedEntry;
    vu0Cpu = savedVu0;
    leaveEeRecompiler();
    EXPECT_EQ(thread.gameStarts, starts + 1) << "the recompiler did not reach " << std::hex << stop;
}
