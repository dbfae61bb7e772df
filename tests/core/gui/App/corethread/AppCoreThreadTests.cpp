// The application's emulation thread driven through the real executor with the machine's fake
// back end: life-state requests go through "SysExecutor", and the core scopes stop the machine for
// their lifetime and resume it exactly once, from any number of threads.

#include <algorithm>
#include <random>

#include "App/AppCoreThread.h"
#include "core/gui/GuiTestHarness.h"
#include "Utilities/Assertions.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;
using GuiTest::app;
using GuiTest::pumpUntil;
typedef SysSuspendableThread::ExecMode Mode;

namespace
{
// The emulation thread with its parks and the executor's resumes counted. (Its wake-ups are not: a
// suspend that replaces a pause before the released thread gets going skips the wake-up.)
class CountingAppCoreThread : public AppCoreThread
{
public:
    std::atomic<int> suspendedParks{0}, pausedParks{0}, resumes{0};
    std::function<void()> onSuspended; // runs on the emulation thread once the park is reported

    void Resume() override
    {
        if (isOnAppExecutor())
            ++resumes;
        AppCoreThread::Resume();
    }

    CountingAppCoreThread() { FakeBackEnd::thread = this; }
    ~CountingAppCoreThread() override { SysCoreThread::Cancel(true); }

    bool IsParked() const
    {
        const Mode mode = GetExecutionMode();
        return mode == Suspended || mode == Paused;
    }

protected:
    void DoCpuReset() override
    {
        if (!onCoreThread())
            violation("CPU reset off the emulation thread");
        events.Add("cpu-reset");
    }
    void EnterSuspendedState() override
    {
        AppCoreThread::EnterSuspendedState();
        ++suspendedParks;
        if (onSuspended)
            onSuspended();
    }
    void EnterPausedState() override { ++pausedParks; }
};

// Counts the statuses that reach the application's listeners.
class StatusCounter : public EventListener_CoreThread
{
public:
    int counts[6] = {};

protected:
    void DispatchEvent(const CoreThreadStatus& status) override { ++counts[status]; }
};

// Whether the machine was active when each status reached the application's listeners.
class ActivityAtStatus : public EventListener_CoreThread
{
public:
    std::atomic<bool> suspendedSeen{false};
    std::vector<bool> active;

protected:
    void DispatchEvent(const CoreThreadStatus& status) override
    {
        active.push_back(coreThread->HasActiveMachine());
        if (status == CoreThread_Suspended)
            suspendedSeen = true;
    }
};

AssertHandlerFn* savedAssertHandler = nullptr;
std::atomic<int> assertions{0};

bool countAssertion(const AssertionSite&, const wxChar*)
{
    ++assertions;
    return false;
}

class AppCoreThreadTest : public CoreThreadFixture
{
protected:
    CountingAppCoreThread thread;
    SysCoreThread* savedThread = nullptr;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        savedThread = coreThread;
        coreThread = &thread;
        if (!app().SysExecutorThread.IsRunning())
            app().SysExecutorThread.Start();
        settle();
    }
    void TearDown() override
    {
        thread.Cancel(); // through the executor
        EXPECT_FALSE(thread.IsRunning());
        settle();
        coreThread = savedThread;
        CoreThreadFixture::TearDown();
    }

    // Dispatches the statuses posted so far.
    static void settle()
    {
        app().ProcessPendingEvents();
        GuiTest::pumpOnce();
    }

    // Waits until the executor has resumed the thread the given number of times in all and it runs.
    bool resumedTimes(int resumes)
    {
        return waitFor([&]
                       { return thread.resumes == resumes && thread.GetExecutionMode() == Mode::Running; });
    }

    void startMachine()
    {
        thread.Resume(); // posted to the executor
        ASSERT_TRUE(waitFor([&] { return thread.IsRunning(); }));
        ASSERT_TRUE(resumedTimes(1));
        ASSERT_TRUE(NextSlice()); // the start's own work is done
    }
};
} // namespace

TEST_F(AppCoreThreadTest, SuspendWaitsForTheExecutorAndResumeIsPosted)
{
    StatusCounter statuses;
    thread.Suspend(); // no thread yet: returns at once
    startMachine();

    thread.Suspend();
    EXPECT_EQ(thread.GetExecutionMode(), Mode::Suspended);
    thread.Suspend(); // already suspended: returns at once
    const int resumed = thread.resumes;
    thread.Resume();
    ASSERT_TRUE(resumedTimes(resumed + 1));

    EXPECT_TRUE(pumpUntil([&] { return statuses.counts[CoreThread_Resumed] >= 2; }));
    EXPECT_EQ(statuses.counts[CoreThread_Started], 1);
    EXPECT_GE(statuses.counts[CoreThread_Suspended], 2);
}

TEST_F(AppCoreThreadTest, SuspendAskedOnTheEmulationThreadIsPostedToTheExecutor)
{
    startMachine();
    std::atomic<bool> asked{false};
    FakeBackEnd::onField = [&]
    {
        if (!asked.exchange(true))
            thread.Suspend(); // would wait for its own park: posted instead
    };
    EXPECT_TRUE(waitFor([&] { return thread.GetExecutionMode() == Mode::Suspended; }));
    FakeBackEnd::onField = nullptr;
}

TEST_F(AppCoreThreadTest, NestedScopesOfTheGuiThreadResumeTheMachineOnce)
{
    startMachine();
    StatusCounter statuses;
    settle();

    struct Case
    {
        const char* name;
        bool outerSuspend, innerSuspend;
    };
    for (const Case& c : {Case{"pause in pause", false, false}, Case{"pause in suspend", true, false},
                          Case{"suspend in suspend", true, true}})
    {
        SCOPED_TRACE(c.name);
        const int resumed = thread.resumes, suspended = thread.suspendedParks, paused = thread.pausedParks;
        const int resumedStatuses = statuses.counts[CoreThread_Resumed];
        std::atomic<bool> otherRan{false};
        {
            std::unique_ptr<CoreScopeBase> outer(
                c.outerSuspend ? static_cast<CoreScopeBase*>(new CoreSuspendScope) : new CorePauseScope);
            EXPECT_EQ(thread.GetExecutionMode(), c.outerSuspend ? Mode::Suspended : Mode::Paused);
            {
                std::unique_ptr<CoreScopeBase> inner(
                    c.innerSuspend ? static_cast<CoreScopeBase*>(new CoreSuspendScope) : new CorePauseScope);
                inner->AllowResume();
            }
            EXPECT_TRUE(thread.IsParked()); // the inner scope resumed nothing
            // Another request waits until the scope ends: the executor is parked in it.
            static std::atomic<bool>* ran;
            ran = &otherRan;
            appExecutorQueue()->TryInvokeAsync([] { *ran = true; }, L"other");
            EXPECT_FALSE(otherRan.load());
            if (!c.innerSuspend)
                outer->AllowResume(); // with or without it, the machine runs again
        }
        ASSERT_TRUE(resumedTimes(resumed + 1));
        EXPECT_TRUE(waitFor([&] { return otherRan.load(); }));
        EXPECT_EQ(thread.suspendedParks.load(), suspended + (c.outerSuspend ? 1 : 0));
        EXPECT_EQ(thread.pausedParks.load(), paused + (c.outerSuspend ? 0 : 1));
        EXPECT_TRUE(pumpUntil([&] { return statuses.counts[CoreThread_Resumed] == resumedStatuses + 1; }));
    }
}

TEST_F(AppCoreThreadTest, ScopeOpenedWhileSuspendedLeavesTheMachineSuspended)
{
    startMachine();
    thread.Suspend();
    const int resumed = thread.resumes;
    {
        CorePauseScope pause;
        pause.AllowResume();
    }
    {
        CoreSuspendScope suspend;
        suspend.AllowResume();
    }
    // Both requests have run to their end once this one has run.
    appExecutorQueue()->TryInvokeOnExecutor([] {});
    EXPECT_EQ(thread.GetExecutionMode(), Mode::Suspended);
    EXPECT_EQ(thread.resumes.load(), resumed);
}

TEST_F(AppCoreThreadTest, SuspendScopeInsideAPauseScopeOfTheSameThreadIsRefused)
{
    startMachine();
    const int resumed = thread.resumes;
    assertions = 0;
    savedAssertHandler = AssertHandler;
    AssertHandler = countAssertion;
    {
        CorePauseScope pause;
        // The executor is parked in the pause: a suspend that waited for it would never end.
        EXPECT_THROW(CoreSuspendScope suspend, Exception::CancelEvent);
        EXPECT_THROW(thread.Suspend(), Exception::CancelEvent);
        EXPECT_EQ(thread.GetExecutionMode(), Mode::Paused);
    }
    AssertHandler = savedAssertHandler;
    EXPECT_EQ(assertions.load(), 2);
    ASSERT_TRUE(resumedTimes(resumed + 1));
}

TEST_F(AppCoreThreadTest, ScopesOfSeveralThreadsTakeTurnsAndEachResumesOnce)
{
    startMachine();
    const int resumed = thread.resumes, parks = thread.suspendedParks + thread.pausedParks;
    constexpr int threads = 4, rounds = 25;
    std::atomic<int> inside{0}, overlaps{0}, notParked{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back(
            [&, t]
            {
                std::mt19937 random(t + 1);
                for (int r = 0; r < rounds; ++r)
                {
                    const bool suspend = random() & 1;
                    std::unique_ptr<CoreScopeBase> outer(
                        suspend ? static_cast<CoreScopeBase*>(new CoreSuspendScope) : new CorePauseScope);
                    if (inside.fetch_add(1) != 0)
                        ++overlaps;
                    {
                        // Nested: does nothing.
                        std::unique_ptr<CoreScopeBase> inner(
                            suspend && (random() & 1) ? static_cast<CoreScopeBase*>(new CoreSuspendScope)
                                                      : new CorePauseScope);
                        if (!thread.IsParked())
                            ++notParked;
                    }
                    if (!thread.IsParked())
                        ++notParked;
                    inside.fetch_sub(1);
                    if (random() & 1)
                        outer->AllowResume();
                }
            });
    for (std::thread& w : workers)
        w.join();
    // Every outer scope found the machine running, stopped it once and resumed it once.
    ASSERT_TRUE(resumedTimes(resumed + threads * rounds))
        << "resumes " << thread.resumes << " of " << resumed + threads * rounds << ", parks "
        << thread.suspendedParks + thread.pausedParks - parks << ", mode " << int(thread.GetExecutionMode());
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(notParked.load(), 0);
    EXPECT_EQ(thread.suspendedParks + thread.pausedParks, parks + threads * rounds);
}

TEST_F(AppCoreThreadTest, SettingsAppliedWhileRunningPauseTheMachineOnce)
{
    startMachine();
    EmuCoreConfig next = emuConfig;
    next.GS.FrameLimitEnable = !next.GS.FrameLimitEnable;
    const int paused = thread.pausedParks;

    EXPECT_TRUE(thread.ApplySettings(emuConfig)); // equal: nothing happens
    EXPECT_EQ(thread.pausedParks.load(), paused);
    EXPECT_TRUE(thread.ApplySettings(next));
    EXPECT_TRUE(emuConfig == next);
    EXPECT_EQ(thread.pausedParks.load(), paused + 1);
    ASSERT_TRUE(resumedTimes(2));
}

// Settings applied from several threads at once: each call pauses the machine and applies its own,
// or is refused because another is inside, and says which. Every call that said it applied paused
// the machine once; the guard is free again after them all.
TEST_F(AppCoreThreadTest, SettingsAppliedFromSeveralThreadsAreEachTakenOrRefused)
{
    startMachine();
    const EmuCoreConfig base = emuConfig;
    const int paused = thread.pausedParks;
    constexpr int Threads = 3, Rounds = 30;
    std::atomic<int> applied{0};
    std::vector<std::thread> appliers;
    for (int t = 0; t < Threads; ++t)
        appliers.emplace_back(
            [&, t]
            {
                for (int r = 0; r < Rounds; ++r)
                {
                    EmuCoreConfig mine = base;
                    mine.GS.FramesToDraw = 1000 + t * Rounds + r;
                    if (thread.ApplySettings(mine))
                        ++applied;
                }
            });
    for (std::thread& a : appliers)
        a.join();
    EXPECT_GT(applied.load(), 0);
    EXPECT_EQ(thread.pausedParks.load(), paused + applied.load());
    ASSERT_TRUE(resumedTimes(1 + applied.load()));

    EmuCoreConfig last = base;
    last.GS.FramesToDraw = 7;
    EXPECT_TRUE(thread.ApplySettings(last));
    EXPECT_TRUE(emuConfig == last);
}

TEST_F(AppCoreThreadTest, ResetAndCancelAreCarriedOutOnTheExecutor)
{
    startMachine();
    StatusCounter statuses;
    events.Take();
    thread.Reset();                                 // posted
    appExecutorQueue()->TryInvokeOnExecutor([] {}); // returns once the reset has run
    EXPECT_EQ(thread.GetExecutionMode(), Mode::Suspended);
    EXPECT_FALSE(thread.IsExecuting());
    const std::vector<std::string> reset = events.Take();
    const auto at = [&](const char* what)
    { return std::find(reset.begin(), reset.end(), what) - reset.begin(); };
    EXPECT_LT(at("close"), at("decommit")); // suspended first, then the memories go
    EXPECT_LT(at("decommit"), at("reset-cpus"));
    EXPECT_EQ(at("reset-cpus"), long(reset.size()) - 1);

    thread.Resume();
    ASSERT_TRUE(resumedTimes(2));
    EXPECT_TRUE(waitFor([] { return events.Count("cpu-reset") == 1; })); // the machine starts over

    thread.Cancel();
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_TRUE(pumpUntil([&] { return statuses.counts[CoreThread_Stopped] == 1; }));
}

TEST_F(AppCoreThreadTest, StatusesAfterAResetShowTheMachineGone)
{
    startMachine();
    settle(); // the start's statuses
    ActivityAtStatus seen;
    // The park's status is handled before the executor has finished the reset.
    thread.onSuspended = [&] { EXPECT_TRUE(waitFor([&] { return seen.suspendedSeen.load(); })); };
    thread.Reset();
    ASSERT_TRUE(pumpUntil([&] { return seen.suspendedSeen.load(); }));
    appExecutorQueue()->TryInvokeOnExecutor([] {}); // returns once the reset has run
    thread.onSuspended = nullptr;
    settle();
    EXPECT_FALSE(thread.HasActiveMachine());
    ASSERT_FALSE(seen.active.empty());
    EXPECT_FALSE(seen.active.back()) << "the last status seen still showed the machine";
}
