#include <stdexcept>
#include <thread>

#include "CoreThreadTestSupport.h"

using namespace CoreThreadTest;

namespace
{
// Stops the thread between two safe points (so it is neither parked nor able to act on a
// request) until the test lets it go.
struct SafePointHold
{
    std::atomic<bool> armed{false};
    Semaphore reached;
    Semaphore release;

    void AtSafePoint()
    {
        if (armed.exchange(false))
        {
            reached.Post();
            release.Wait();
        }
    }
    bool Reached() { return reached.TryTimedWait(wxTimeSpan::Seconds(patience.count())); }
};

// Makes the thread's end step fail once.
struct FailingEndListener : EventListenerBase<int>
{
    std::atomic<bool> armed{false};
    void DispatchEvent(const int&) override
    {
        if (armed.exchange(false))
            throw std::logic_error("end listener failed");
    }
};

// The thread base on its own: a task of safe points and nothing else, counting its hooks.
class TestSuspendable : public SysSuspendableThread
{
public:
    std::atomic<int> suspendedParks{0}, pausedParks{0}, leftSuspended{0}, leftPaused{0};
    SafePointHold hold;
    SafePointHold resumeHold; // inside Resume, before the state becomes Running
    FailingEndListener endFailure;
    std::atomic<bool> callSelf{false};
    Semaphore selfCallsDone;
    // A setting the resumer writes while the thread is parked and the thread reads, slowly, as it
    // leaves its park (as the emulation thread opens its memory cards from the settings).
    std::atomic<int> setting{0}, settingSeen{-1};
    std::atomic<bool> leaving{false}, slowLeave{false};

    TestSuspendable() { m_evtsrc_OnEnd.Add(endFailure); }
    ~TestSuspendable() override
    {
        Cancel();
        m_evtsrc_OnEnd.RemoveValue(endFailure);
    }

    bool RunningNow() const { return IsThreadRunning(); }
    // Every request posts the wake-up and the task never takes it after its start, so the count
    // tells that a request got past its state check.
    int WakeUps() { return m_sem_event.Count(); }

protected:
    bool PrepareResume() override
    {
        resumeHold.AtSafePoint();
        return true;
    }
    void RunThreadTask() override
    {
        m_sem_event.Wait();
        while (true)
        {
            CheckStateInThread();
            hold.AtSafePoint();
            if (callSelf.exchange(false))
            {
                Suspend(true);
                Pause();
                Resume();
                selfCallsDone.Post();
            }
            sched_yield();
        }
    }
    void EnterSuspendedState() override { ++suspendedParks; }
    void EnterPausedState() override { ++pausedParks; }
    void LeaveParkedState(bool fromSuspended) override
    {
        leaving = true;
        if (slowLeave)
        {
            const timespec readTime = {0, 300000};
            nanosleep(&readTime, nullptr);
        }
        settingSeen = setting.load();
        ++(fromSuspended ? leftSuspended : leftPaused);
        leaving = false;
    }
};

class SuspendableThreadTest : public CoreThreadFixture
{
protected:
    TestSuspendable thread;

    void TearDown() override
    {
        thread.Cancel();
        CoreThreadFixture::TearDown();
    }

    // Resumes and waits until the thread is past its first safe point, held there.
    void ResumeAndHold()
    {
        thread.hold.armed = true;
        thread.Resume();
        ASSERT_TRUE(thread.hold.Reached());
    }
    void StartRunning()
    {
        ResumeAndHold();
        thread.hold.release.Post();
    }
    SysSuspendableThread::ExecMode Mode() const { return thread.GetExecutionMode(); }
};

using Mode = SysSuspendableThread::ExecMode;

TEST_F(SuspendableThreadTest, FirstResumeStartsTheThreadParksItOnceAndReleasesIt)
{
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
    ResumeAndHold();
    EXPECT_TRUE(thread.RunningNow());
    EXPECT_EQ(Mode(), SysSuspendableThread::Running);
    EXPECT_EQ(thread.suspendedParks, 1);
    EXPECT_EQ(thread.leftSuspended, 1);
    EXPECT_EQ(thread.leftPaused, 0);
    thread.hold.release.Post();
}

// Resume returns before the thread runs; a suspend issued at once must still wait for the park.
TEST_F(SuspendableThreadTest, BlockingSuspendRightAfterResumeEndsSuspended)
{
    StartRunning();
    for (int i = 1; i <= 50; ++i)
    {
        thread.Suspend(true);
        ASSERT_EQ(Mode(), SysSuspendableThread::Suspended) << "round " << i;
        ASSERT_EQ(thread.suspendedParks, i + 1);
        ASSERT_EQ(thread.leftSuspended, i);
        thread.Resume();
    }
}

// What the thread reads as it leaves its park belongs to it until Resume returns: the resumer
// writes the setting right after, as the GUI goes on changing settings.
TEST_F(SuspendableThreadTest, ResumeReturnsOnlyOnceTheThreadHasLeftItsPark)
{
    StartRunning();
    thread.slowLeave = true;
    for (int round = 1; round <= 100; ++round)
    {
        if (round % 2)
            thread.Suspend(true);
        else
            thread.Pause();
        thread.setting = round;
        thread.Resume();
        ASSERT_FALSE(thread.leaving) << "round " << round;
        ASSERT_EQ(thread.settingSeen, round);
        ASSERT_EQ(thread.leftSuspended + thread.leftPaused, round + 1);
        thread.setting = -round;
    }
}

TEST_F(SuspendableThreadTest, PauseParksWithoutSuspendingAndResumeLeavesThePause)
{
    StartRunning();
    thread.Pause();
    EXPECT_EQ(Mode(), SysSuspendableThread::Paused);
    EXPECT_EQ(thread.pausedParks, 1);
    EXPECT_EQ(thread.suspendedParks, 1);

    thread.hold.armed = true;
    thread.Resume();
    ASSERT_TRUE(thread.hold.Reached());
    EXPECT_EQ(thread.leftPaused, 1);
    EXPECT_EQ(thread.leftSuspended, 1);
    thread.hold.release.Post();
}

TEST_F(SuspendableThreadTest, NonBlockingSuspend)
{
    ResumeAndHold();
    thread.Suspend(false);
    EXPECT_EQ(Mode(), SysSuspendableThread::SuspendRequested) << "returns before the thread acts";
    thread.hold.release.Post();
    EXPECT_TRUE(waitFor([&] { return Mode() == SysSuspendableThread::Suspended; }));

    thread.Resume();
    thread.Pause();
    try
    {
        thread.Suspend(false);
        ADD_FAILURE() << "a non-blocking suspend of a paused thread must throw";
    }
    catch (const Exception::CancelEvent& ex)
    {
        EXPECT_EQ(ex.DiagMsg(),
                  L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.");
    }
    EXPECT_EQ(Mode(), SysSuspendableThread::Paused);
}

TEST_F(SuspendableThreadTest, BlockingSuspendOfPausedThreadEndsSuspendedWithoutLeavingThePause)
{
    StartRunning();
    thread.Pause();
    thread.Suspend(true);
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
    EXPECT_EQ(thread.suspendedParks, 2);
    EXPECT_EQ(thread.leftPaused, 0);
}

TEST_F(SuspendableThreadTest, PauseLeavesASuspendedOrSuspendingThreadSuspended)
{
    StartRunning();
    thread.Suspend(true);
    thread.Pause();
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);

    thread.hold.armed = true;
    thread.Resume();
    ASSERT_TRUE(thread.hold.Reached());
    thread.Suspend(false);
    // The thread is held before it can act on the suspend, so the pause finds it pending.
    const int wakeUps = thread.WakeUps();
    std::thread pauser([&] { thread.Pause(); });
    EXPECT_TRUE(waitFor([&] { return thread.WakeUps() > wakeUps; }));
    EXPECT_EQ(Mode(), SysSuspendableThread::SuspendRequested);
    thread.hold.release.Post();
    pauser.join();
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
    EXPECT_EQ(thread.pausedParks, 0);
}

// The pause has been asked for but not taken when the suspend arrives: the thread goes straight to
// the suspended park, and both callers return.
TEST_F(SuspendableThreadTest, BlockingSuspendWhileAPauseIsPendingEndsSuspended)
{
    ResumeAndHold();
    std::thread pauser([&] { thread.Pause(); });
    ASSERT_TRUE(waitFor([&] { return Mode() == SysSuspendableThread::PauseRequested; }));
    std::thread suspender([&] { thread.Suspend(true); });
    ASSERT_TRUE(waitFor([&] { return Mode() == SysSuspendableThread::SuspendRequested; }));
    thread.hold.release.Post();
    suspender.join();
    pauser.join();
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
    EXPECT_EQ(thread.suspendedParks, 2);
    EXPECT_EQ(thread.leftSuspended, 1);
}

TEST_F(SuspendableThreadTest, RequestsFromTheThreadItselfDoNothing)
{
    StartRunning();
    thread.callSelf = true;
    ASSERT_TRUE(thread.selfCallsDone.TryTimedWait(wxTimeSpan::Seconds(patience.count())));
    EXPECT_EQ(Mode(), SysSuspendableThread::Running);
    EXPECT_EQ(thread.suspendedParks, 1);
    EXPECT_EQ(thread.pausedParks, 0);
}

TEST_F(SuspendableThreadTest, ResumeWithAPluginMissingLeavesTheThreadParked)
{
    plugins.loaded = false;
    thread.Resume();
    EXPECT_TRUE(thread.RunningNow());
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended) << "started and parked, not released";

    plugins.loaded = true;
    StartRunning();
    thread.Pause();
    plugins.loaded = false;
    thread.Resume();
    EXPECT_EQ(Mode(), SysSuspendableThread::Paused);
    EXPECT_EQ(thread.leftSuspended, 1);
    EXPECT_EQ(thread.leftPaused, 0);
}

// The parked thread is cancelled while another thread is inside Resume: the end stands, and the
// next resume starts a new thread.
TEST_F(SuspendableThreadTest, CancelDuringAResumeLeavesNoThread)
{
    const struct
    {
        const char* name;
        std::function<void(SysSuspendableThread&)> park;
    } cases[] = {
        {"suspended", [](SysSuspendableThread& t) { t.Suspend(true); }},
        {"paused", [](SysSuspendableThread& t) { t.Pause(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StartRunning();
        c.park(thread);
        thread.resumeHold.armed = true;
        std::thread resumer([&] { thread.Resume(); });
        ASSERT_TRUE(thread.resumeHold.Reached());
        thread.Cancel();
        thread.resumeHold.release.Post();
        resumer.join();
        EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);

        ResumeAndHold();
        EXPECT_TRUE(thread.RunningNow());
        thread.hold.release.Post();
        thread.Cancel();
    }
}

// The base end step throws while a pause waits for the thread to park: the pause still returns,
// and the failure goes to the canceller.
TEST_F(SuspendableThreadTest, FailingEndStepStillReleasesTheWaitingRequester)
{
    ResumeAndHold();
    const int wakeUps = thread.WakeUps();
    std::thread pauser([&] { thread.Pause(); });
    ASSERT_TRUE(waitFor([&] { return thread.WakeUps() > wakeUps; }));
    thread.endFailure.armed = true;
    try
    {
        thread.Cancel();
        ADD_FAILURE() << "the failure of the end step is lost";
    }
    catch (const Exception::RuntimeError& ex)
    {
        EXPECT_EQ(ex.DiagnosticText(), L"STL Runtime Error (pxThread): end listener failed");
    }
    pauser.join();
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);

    StartRunning();
    thread.Suspend(true);
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
}

TEST_F(SuspendableThreadTest, CancelledThreadStartsAfreshOnTheNextResume)
{
    StartRunning();
    thread.Pause();
    thread.Cancel();
    EXPECT_FALSE(thread.RunningNow());
    EXPECT_EQ(Mode(), SysSuspendableThread::NoThread);
    thread.Suspend(true); // no thread: returns at once
    thread.Pause();

    ResumeAndHold();
    EXPECT_EQ(thread.suspendedParks, 2) << "the new thread parks once as it begins";
    EXPECT_EQ(thread.leftSuspended, 2);
    thread.hold.release.Post();
    thread.Suspend(true);
    EXPECT_EQ(Mode(), SysSuspendableThread::Suspended);
}
} // namespace
