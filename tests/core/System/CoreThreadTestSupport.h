#pragma once

// Fakes for the emulation thread's tests: plug-ins that record what happens to them, an EE back
// end whose execution slices the test steers, a memory set that records its steps, and a watchdog
// that ends a hung test.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>
#include <xmmintrin.h>

#include <gtest/gtest.h>

#include "EE/R5900CpuProvider.h"
#include "EE/R5900Exceptions.h"
#include "System/CpuProviderPack.h"
#include "System/PluginManager.h"
#include "System/SysCoreThread.h"
#include "System/VmMemorySet.h"
#include "common/src/Utilities/ThreadTestSupport.h"
#include "core/CallLog.h"
#include "core/EeBackEndChoice.h"
#include "core/VuBackEndChoice.h"
#include "core/MachineUnitsReset.h"

namespace CoreThreadTest
{
constexpr std::chrono::seconds patience{20}; // what a wait may take on a loaded machine

inline bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What happened, in order, across threads, as the fakes here record it.
inline CallLog events;
// Set when something ran on the wrong thread or at the wrong moment; explained on stderr.
inline std::atomic<int> violations{0};

inline void violation(const char* what)
{
    fprintf(stderr, "violation: %s\n", what);
    ++violations;
}

inline bool onCoreThread()
{
    return GetCurrentThreadName() == L"EE Core";
}

class FakePlugins : public SysCorePlugins
{
public:
    using SysCorePlugins::Close;
    using SysCorePlugins::Init;
    using SysCorePlugins::Open;
    using SysCorePlugins::Shutdown;

    std::atomic<bool> loaded{true};
    std::atomic<bool> open{false};
    std::atomic<bool> initialised{false};
    std::atomic<bool> failClose{false}, failShutdown{false}; // the next call throws

    bool Init() override
    {
        events.Add("init");
        initialised = true;
        return true;
    }
    void Open() override
    {
        if (!onCoreThread())
            violation("plug-ins opened off the emulation thread");
        events.Add("open");
        open = true;
    }
    void Close() override
    {
        if (!onCoreThread())
            violation("plug-ins closed off the emulation thread");
        events.Add("close");
        open = false;
        if (failClose.exchange(false))
            throw Exception::RuntimeError().SetDiagMsg(L"close failed");
    }
    bool Shutdown() override
    {
        events.Add("shutdown");
        initialised = false;
        if (failShutdown.exchange(false))
            throw std::runtime_error("shutdown failed");
        return true;
    }
    bool AreLoaded() const override { return loaded; }
};

// A fault of the emulated CPU, as the back end would let it out.
class FakeCpuFault : public BaseR5900Exception
{
public:
    explicit FakeCpuFault(const wxString& msg) { Init(msg); }
    u32 GetPc() const override { return 0; }
    bool IsDelaySlot() const override { return false; }
    [[noreturn]] void Rethrow() const override { throw *this; }
    FakeCpuFault* Clone() const override { return new FakeCpuFault(*this); }
};

// The EE back end: each slice runs "fields" until the execution-state check ends it. A field
// runs the test's action, if any, then the check.
struct FakeBackEnd
{
    static inline SysCoreThread* thread = nullptr;
    static inline std::function<void()> onField;
    static inline std::atomic<int> slices{0};
    static inline std::atomic<u32> mxcsrAtEntry{0};
    static inline Semaphore sliceStarted; // posted at the start of every slice

    static void CheckExecutionState()
    {
        if (!thread->IsExecuting() || thread->GetExecutionMode() >= SysSuspendableThread::SuspendRequested)
            throw Exception::ExitCpuExecute();
    }

    static void Execute()
    {
        const SysSuspendableThread::ExecMode mode = thread->GetExecutionMode();
        if (mode == SysSuspendableThread::Suspended || mode == SysSuspendableThread::Paused)
            violation("back end entered while parked");
        mxcsrAtEntry = _mm_getcsr();
        events.Add("execute");
        ++slices;
        sliceStarted.Post();
        try
        {
            while (true)
            {
                if (onField)
                    onField();
                CheckExecutionState();
                sched_yield();
            }
        }
        catch (const Exception::ExitCpuExecute&)
        {
        }
    }

    static void nothing() {}
    // The back ends are reset through the real pack, which chooses the interpreter, or the
    // recompiler once the host is identified; the fake stands in for both.
    static void reset() { events.Add("reset-cpus"); }

    static R5900CpuProvider Table()
    {
        R5900CpuProvider table = eeInterpreter;
        table.Reserve = nothing;
        table.Shutdown = nothing;
        table.Reset = reset;
        table.Step = nothing;
        table.Execute = Execute;
        table.CheckExecutionState = CheckExecutionState;
        return table;
    }
};

// The memory set's steps, logged; a test may watch the reset as it happens. Never destroyed: a
// memory set's end releases the process-wide page-fault source, which the other tests of the
// binary go on using.
class LoggedMemorySet : public VmMemorySet
{
public:
    std::function<void()> onReset;

    void CommitAll() override { events.Add("commit"); }
    void ResetMemories() override
    {
        events.Add("memory");
        if (onReset)
            onReset();
    }
    void DecommitAll() override { events.Add("decommit"); }

    static LoggedMemorySet& Instance()
    {
        static LoggedMemorySet* set = new LoggedMemorySet;
        return *set;
    }
};

// The application's CPU back-end pack: the EE recompiler reserves once the host is identified
// (first of all on a run on the recompiler); the vector units take the run's VU back end.
inline SysCpuProviderPack& testCpuProviderPack()
{
    static SysCpuProviderPack* pack = []
    {
        identifyHostForTheRecompiler();
        return new SysCpuProviderPack;
    }();
    return *pack;
}

// The emulation thread with its reset counted and its flags shown.
class TestCoreThread : public SysCoreThread
{
public:
    TestCoreThread() { FakeBackEnd::thread = this; }
    ~TestCoreThread() override { Cancel(); }

    void DoCpuReset() override
    {
        if (!onCoreThread())
            violation("CPU reset off the emulation thread");
        events.Add("cpu-reset");
    }
    void EnterSuspendedState() override
    {
        SysCoreThread::EnterSuspendedState();
        events.Add("suspended");
    }
    void EnterPausedState() override { events.Add("paused"); }

    bool RunningNow() const { return IsThreadRunning(); }
    bool ResetRecompilers() const { return m_resetRecompilers; }
    bool ResetProfilers() const { return m_resetProfilers; }
    bool ResetVsyncTimers() const { return m_resetVsyncTimers; }
    bool ResetRequested() const { return m_resetVirtualMachine; }
    // Held, it keeps every request out, resumes included.
    Threading::Mutex& StateLock() { return m_ExecModeMutex; }
};

// Ends the process when a test body does not finish in time, instead of hanging the run.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit) : m_thread([this, limit] { Watch(limit); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }

private:
    void Watch(std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        if (!m_wake.wait_for(guard, limit, [this] { return m_done; }))
        {
            fprintf(stderr, "watchdog: the test hung for %d s\n", static_cast<int>(limit.count()));
            std::abort();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_done = false;
    std::thread m_thread;
};

// Puts the fakes in place of the application's objects and the fake back end in the tables of
// both EE back ends, and takes them away again; keeps emuConfig and the host MXCSR mask as they
// were.
class CoreThreadFakes
{
    EmuCoreConfig m_savedConfig;
    u32 m_savedMask = 0;
    R5900CpuProvider m_savedInterpreter = {};
    R5900CpuProvider m_savedRecompiler = {};
    SysCorePlugins* m_savedPlugins = nullptr;
    VmMemorySet* m_savedMemory = nullptr;
    SysCpuProviderPack* m_savedPack = nullptr;

public:
    void Install(SysCorePlugins& plugins)
    {
        m_savedConfig = emuConfig;
        chooseVuBackEndOfTheRun(emuConfig.Cpu.Recompiler);
        m_savedMask = MxcsrMask;
        // Denormals-are-zero left out: every SSE2 host takes the rest.
        MxcsrMask = 0xFFBF;
        resetMachineUnits();
        events.Take();
        violations = 0;
        m_savedPlugins = corePlugins;
        m_savedMemory = appVmMemory;
        m_savedPack = appCpuProviderPack;
        m_savedInterpreter = eeInterpreter;
        m_savedRecompiler = eeRecompiler;
        corePlugins = &plugins;
        appVmMemory = &LoggedMemorySet::Instance();
        appCpuProviderPack = &testCpuProviderPack();
        eeInterpreter = eeRecompiler = FakeBackEnd::Table();
        FakeBackEnd::onField = nullptr;
        FakeBackEnd::slices = 0;
        FakeBackEnd::sliceStarted.Reset();
        eeCpu = &eeInterpreter;
    }
    void Remove()
    {
        EXPECT_EQ(violations.load(), 0);
        FakeBackEnd::thread = nullptr;
        FakeBackEnd::onField = nullptr;
        if (eeTestsOnRecompiler())
        {
            EXPECT_FALSE(testCpuProviderPack().GetEeRecError()) << "the EE recompiler did not reserve";
        }
        eeInterpreter = m_savedInterpreter;
        eeRecompiler = m_savedRecompiler;
        eeCpu = &eeInterpreter;
        corePlugins = m_savedPlugins;
        appVmMemory = m_savedMemory;
        appCpuProviderPack = m_savedPack;
        resetMachineUnits();
        MxcsrMask = m_savedMask;
        emuConfig = m_savedConfig;
    }
};

// Waits for the next slice of the back end to begin.
inline bool NextSlice()
{
    return FakeBackEnd::sliceStarted.TryTimedWait(wxTimeSpan::Seconds(patience.count()));
}

class CoreThreadFixture : public ::testing::Test
{
protected:
    FakePlugins plugins;
    CoreThreadFakes fakes;
    Watchdog watchdog{std::chrono::seconds(120)};

    void SetUp() override { fakes.Install(plugins); }
    void TearDown() override { fakes.Remove(); }
};
} // namespace CoreThreadTest
