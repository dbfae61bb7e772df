// Four controllers send the emulation thread a fixed number of random requests each, with no help
// from the test to get a waiter out: every blocking request must end on its own, having seen the
// park it asked for, and nothing may touch the back ends or the memories while the EE runs.
//
// TAVRO_STRESS_SEED chooses the seed (default 1). The run takes well under a second.

#include <cstdlib>
#include <random>
#include <string>

#include "CoreThreadTestSupport.h"

using namespace CoreThreadTest;

namespace
{
// Inside the EE back end's execute entry, on the emulation thread.
std::atomic<bool> inBackEnd{false};

// A memory set whose every step checks that the EE is not running.
class CheckedMemorySet : public VmMemorySet
{
public:
    void CommitAll() override { Check("memories committed"); }
    void ResetMemories() override { Check("memories reset"); }
    void DecommitAll() override
    {
        Check("memories decommitted");
        ++decommits;
    }

    std::atomic<int> decommits{0};

    // Never destroyed, as LoggedMemorySet.
    static CheckedMemorySet& Instance()
    {
        static CheckedMemorySet* set = new CheckedMemorySet;
        return *set;
    }

private:
    static void Check(const char* what)
    {
        if (inBackEnd)
            violation(what);
    }
};

// The emulation thread, counting its parks as they begin.
class CountingCoreThread : public TestCoreThread
{
public:
    std::atomic<u32> suspendedParks{0}; // EnterSuspendedState calls
    std::atomic<u32> parks{0};          // EnterSuspendedState and EnterPausedState calls
    std::atomic<int> cpuResets{0};

    void EnterSuspendedState() override
    {
        TestCoreThread::EnterSuspendedState();
        ++suspendedParks;
        ++parks;
    }
    void EnterPausedState() override
    {
        TestCoreThread::EnterPausedState();
        ++parks;
    }
    void DoCpuReset() override
    {
        TestCoreThread::DoCpuReset();
        ++cpuResets;
    }
};

CountingCoreThread* stressThread = nullptr;

void checkedExecute()
{
    // A reset asked for while the thread was parked is applied before the EE runs again.
    if (stressThread->ResetRequested())
        violation("back end entered with a reset pending");
    inBackEnd = true;
    FakeBackEnd::Execute();
    inBackEnd = false;
}

void checkedReset()
{
    if (inBackEnd)
        violation("back ends reset while the back end runs");
}

enum Request
{
    SuspendBlocking,
    SuspendNonBlocking,
    PauseRequest,
    ResumeRequest,
    ResetRequest,
    RequestResetRequest,
    RequestKinds
};

u32 seedFromEnvironment()
{
    const char* text = getenv("TAVRO_STRESS_SEED");
    return text ? u32(strtoul(text, nullptr, 0)) : 1u;
}

class CoreThreadStress : public CoreThreadFixture
{
protected:
    CountingCoreThread thread;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        appVmMemory = &CheckedMemorySet::Instance();
        for (R5900CpuProvider* b : {&eeInterpreter, &eeRecompiler})
        {
            b->Execute = checkedExecute;
            b->Reset = checkedReset;
        }
        stressThread = &thread;
    }
    void TearDown() override
    {
        thread.Cancel();
        stressThread = nullptr;
        CoreThreadFixture::TearDown();
    }

    // One request; false when it returned without what it asked for. A blocking suspend must have
    // seen a suspended park, a pause any park: one that began during the call, or the one the
    // thread was in (or bound for) when the call began.
    bool Issue(Request request)
    {
        const u32 suspendedBefore = thread.suspendedParks;
        const u32 parksBefore = thread.parks;
        const SysSuspendableThread::ExecMode before = thread.GetExecutionMode();
        const bool suspendedAtStart =
            before == SysSuspendableThread::Suspended || before == SysSuspendableThread::SuspendRequested;
        const bool parkedAtStart = suspendedAtStart || before == SysSuspendableThread::Paused ||
                                   before == SysSuspendableThread::PauseRequested;
        switch (request)
        {
            case SuspendNonBlocking:
                try
                {
                    thread.Suspend(false);
                }
                catch (const Exception::CancelEvent&)
                {
                }
                return true;
            case PauseRequest:
                thread.Pause();
                return thread.parks != parksBefore || parkedAtStart;
            case ResumeRequest:
                thread.Resume();
                return true;
            case SuspendBlocking:
                thread.Suspend(true);
                break;
            case ResetRequest:
                thread.Reset();
                break;
            default:
                thread.RequestReset();
                break;
        }
        return thread.suspendedParks != suspendedBefore || suspendedAtStart;
    }

    void Run(int requestCount)
    {
        const u32 seed = seedFromEnvironment();
        SCOPED_TRACE("TAVRO_STRESS_SEED=" + std::to_string(seed));
        FakeBackEnd::onField = [this]
        {
            const SysSuspendableThread::ExecMode mode = thread.GetExecutionMode();
            if (mode == SysSuspendableThread::Suspended || mode == SysSuspendableThread::Paused)
                violation("running while parked");
            if (!plugins.open)
                violation("running with the plug-ins closed");
        };
        thread.Resume();
        ASSERT_TRUE(NextSlice());

        constexpr int workerCount = 4;
        std::atomic<int> unhonoured{0};
        std::atomic<int> issued[RequestKinds] = {};
        std::vector<std::thread> workers;
        for (int w = 0; w < workerCount; ++w)
        {
            const int share = requestCount / workerCount + (w < requestCount % workerCount);
            workers.emplace_back(
                [&, w, share]
                {
                    std::mt19937 rng(seed * 7919u + u32(w));
                    for (int i = 0; i < share; ++i)
                    {
                        const Request request = Request(rng() % RequestKinds);
                        ++issued[request];
                        if (!Issue(request))
                        {
                            fprintf(stderr, "request %d of worker %d returned unhonoured\n", int(request), w);
                            ++unhonoured;
                        }
                    }
                });
        }
        // Nothing here parks the thread for a waiter: each worker must get out by itself.
        for (std::thread& worker : workers)
            worker.join();

        int total = 0;
        for (const std::atomic<int>& count : issued)
            total += count;
        EXPECT_EQ(total, requestCount);
        EXPECT_EQ(unhonoured.load(), 0);
        EXPECT_EQ(violations.load(), 0);
        EXPECT_GE(CheckedMemorySet::Instance().decommits.load(), 1);

        // The thread still answers: it parks, runs again with a reset done if one was asked for,
        // and ends cleanly.
        thread.RequestReset();
        EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::Suspended);
        EXPECT_FALSE(plugins.open);
        const int resetsBefore = thread.cpuResets;
        FakeBackEnd::sliceStarted.Reset();
        thread.Resume();
        ASSERT_TRUE(NextSlice());
        EXPECT_EQ(thread.cpuResets, resetsBefore + 1);
        EXPECT_TRUE(plugins.open);
        thread.Cancel();
        EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::NoThread);
        FakeBackEnd::onField = nullptr;
    }
};

TEST_F(CoreThreadStress, TenThousandRandomRequestsFromFourThreads)
{
    Run(10000);
}
} // namespace
