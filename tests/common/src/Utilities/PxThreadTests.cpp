/*
 * Checks the life of a thread object: the start-up hand-shake, its names, its end event,
 * detaching, cancelling, and how an exception from its task reaches the thread that blocks on it.
 * Most tests hand a lambda to TestThread as the task, call Start, use semaphores or polling to
 * bring the worker to a known point, then call Block or Cancel and inspect the result. The lambdas
 * share the test's locals by reference, so a worker has to end before those locals go out of
 * scope.
 */
#include <memory>
#include <new>
#include <stdexcept>
#include <thread>

#include "ThreadTestSupport.h"

using namespace Threading;
using std::chrono::steady_clock;

TEST(PxThread, StartHandsShakesNamesTheThreadAndIgnoresASecondStart)
{
    const ConsoleLines console;
    std::atomic<int> runs{0};
    wxString nameInside, keyInside;
    char osName[32] = {};
    pxThread* selfInside = nullptr;
    TestThread t(L"Hand-shake worker",
                 [&](TestThread& self)
                 {
                     ++runs;
                     nameInside = GetCurrentThreadName();
                     selfInside = pxGetCurrentThread();
                     pthread_getname_np(pthread_self(), osName, sizeof(osName));
                     // Parks the worker so that the second Start below meets a thread that is
                     // still running.
                     self.EventSemaphore().Wait();
                 });

    t.Start();
    EXPECT_TRUE(t.IsRunning()); // the thread posted its start-up semaphore before Start returned
    EXPECT_FALSE(t.IsDetached());
    // Must only log a warning; the run count of 1 checked after Block shows that the task was not
    // entered twice.
    t.Start();
    EXPECT_EQ(
        ConsoleLines::Count(L"(thread:Hand-shake worker) Start() called on running thread; ignorning..."), 1);

    t.EventSemaphore().Post();
    // Waits for the worker's end, after which the plain variables it filled can be read without a
    // lock.
    t.Block();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(nameInside, L"Hand-shake worker");
    EXPECT_EQ(selfInside, &t);
    // Linux keeps 15 characters of a thread name plus the terminator, so the 17 characters of
    // "Hand-shake worker" lose their last two.
    EXPECT_STREQ(osName, "Hand-shake work");
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.endEvents.load(), 1);

    // Again after the end: the key that the last thread deleted is created anew, so the thread
    // finds itself again.
    selfInside = nullptr;
    nameInside.clear();
    t.Start();
    t.EventSemaphore().Post();
    t.Block();
    EXPECT_EQ(runs.load(), 2);
    EXPECT_EQ(selfInside, &t);
    EXPECT_EQ(nameInside, L"Hand-shake worker");
    EXPECT_EQ(t.endEvents.load(), 2);
}

TEST(PxThread, CurrentThreadNameOutsideThreadObjects)
{
    EXPECT_EQ(GetCurrentThreadName(), L"Main/UI");
    EXPECT_EQ(pxGetCurrentThread(), nullptr);
    wxString foreign;
    // A std::thread has no thread object behind it and is not the main thread either, so it gets
    // the fallback name.
    std::thread([&] { foreign = GetCurrentThreadName(); }).join();
    EXPECT_EQ(foreign, L"Unknown");
}

TEST(PxThread, StartWithoutTheHandShakeThrowsAfterThreeSeconds)
{
    // Holds the new thread before its hand-shake until Start has given up.
    Semaphore gate;
    struct SlowStarter : TestThread
    {
        Semaphore& gate;
        explicit SlowStarter(Semaphore& g) : TestThread(L"Slow"), gate(g) {}
        void OnThreadBegin() override
        {
            // Blocks ahead of the base step, which keeps the start-up semaphore from being posted
            // in time. The 30 seconds are an upper bound, well above the three that Start waits,
            // so the worker cannot hang forever.
            gate.TimedWait(wxTimeSpan::Seconds(30));
            TestThread::OnThreadBegin();
        }
    } t(gate);
    const auto start = steady_clock::now();
    try
    {
        t.Start();
        ADD_FAILURE() << "Start returned";
    }
    catch (const Exception::BaseThreadError& ex)
    {
        EXPECT_EQ(ex.DiagnosticText(), L"Thread creation error: Slow thread never posted startup semaphore.");
    }
    // Slightly under three seconds, to allow for the granularity of the timers.
    EXPECT_GE(secondsSince(start), 2.9);
    // The late thread still uses gate and t, both locals of this test, so it has to be let go and
    // seen to end before they are destroyed.
    gate.Post();
    while (t.endEvents.load() == 0) // the late thread still runs its (empty) task and ends
        usleep(1000);
    t.Block();
}

TEST(PxThread, ThreadErrorsKeepTheNameOfAThreadThatIsGone)
{
    struct Renamable : TestThread
    {
        using TestThread::TestThread;
        void Rename(const wxString& name) { m_name = name; }
    };
    // Held by pointer so that the thread object can be destroyed before the messages are read.
    auto thread = std::make_unique<Renamable>(L"Doomed");
    const Exception::ThreadCreationError created(thread.get());
    std::unique_ptr<Exception::BaseException> copy(created.Clone());
    Exception::BaseThreadError later;
    // The placeholder takes the name of the thread passed to SetThread, giving "Doomed is gone".
    later.SetDiagMsg(L"%s is gone");
    later.SetThread(thread.get());
    EXPECT_EQ(later.GetThread(), thread.get());

    // The texts come from the copies taken above, never from the object.
    thread->Rename(L"Renamed");
    thread.reset();
    EXPECT_EQ(copy->DiagnosticText(), L"Thread creation failure.  An unspecified error occurred while trying "
                                      L"to create the Doomed thread.");
    EXPECT_EQ(later.DiagnosticText(), L"Doomed is gone");
}

TEST(PxThread, AnExceptionFromTheEndStepStillEndsTheThread)
{
    struct FailingEnd : TestThread
    {
        FailingEnd() : TestThread(L"Failing end") {}
        void OnThreadEnd() override
        {
            // The base step runs before the throw, so the end is still counted once although the
            // override fails.
            TestThread::OnThreadEnd();
            throw std::bad_alloc();
        }
    } t;
    t.Start();
    try
    {
        t.Block();
        ADD_FAILURE() << "the failure of the end step is lost";
    }
    catch (const Exception::RuntimeError& ex)
    {
        // A standard exception arrives converted: the text carries the thread's name followed by
        // what().
        EXPECT_EQ(ex.DiagnosticText(), L"STL Runtime Error (Failing end): std::bad_alloc");
    }
    EXPECT_FALSE(t.IsRunning());
    EXPECT_EQ(t.endEvents.load(), 1);
}

// Either order of the waiter and the throw: the waiter receives the thread's exception once.
struct ThrowCase
{
    const char* name;
    std::function<void()> thrower;
    const wchar_t* diagnostic;
    // True delays the throw until the test is likely to be waiting in Block; false lets the thread
    // end first, so the exception has to be stored for a later Block.
    bool blockFirst;
};

// Found by the test framework through argument lookup; it prints the case name where the framework
// would otherwise dump the bytes of the struct.
void PrintTo(const ThrowCase& c, std::ostream* os)
{
    *os << c.name;
}

class PxThreadExceptions : public ::testing::TestWithParam<ThrowCase>
{
};

TEST_P(PxThreadExceptions, AreCarriedBackToTheWaitingThread)
{
    const ThrowCase& c = GetParam();
    const ConsoleLines console;
    Semaphore go;
    TestThread t(L"Thrower",
                 [&](TestThread&)
                 {
                     // Holds the throw back until the test has chosen which side comes first.
                     go.Wait();
                     c.thrower();
                 });
    t.Start();
    std::thread releaser;
    if (c.blockFirst)
        releaser = std::thread(
            [&]
            {
                // Gives the main thread time to enter Block before the worker is released.
                usleep(400 * 1000);
                go.Post();
            });
    else
    {
        go.Post();
        // Once the thread has stopped running, its exception must already be pending, before
        // anyone has called Block.
        while (t.IsRunning())
            usleep(1000);
        EXPECT_TRUE(t.HasPendingException());
    }

    try
    {
        t.Block();
        ADD_FAILURE() << "Block returned normally";
    }
    catch (const Exception::RuntimeError& ex)
    {
        EXPECT_EQ(ex.DiagnosticText(), c.diagnostic);
    }
    // Destroying a joinable std::thread terminates the program. When blockFirst is false, releaser
    // never got a thread and there is nothing to join.
    if (releaser.joinable())
        releaser.join();
    EXPECT_EQ(ConsoleLines::Count(L"(thread:Thrower) An exception was thrown while waiting on a mutex."), 1);
    EXPECT_FALSE(t.HasPendingException());
    // Block has already delivered the exception and cleared it, so a second request finds nothing
    // to throw.
    EXPECT_NO_THROW(t.RethrowException());
    EXPECT_FALSE(t.IsRunning());
}

// The last argument turns each case name into the test's suffix, so the names must be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Threads, PxThreadExceptions,
    ::testing::Values(ThrowCase{"RuntimeErrorAfterTheEnd",
                                [] { throw Exception::RuntimeError().SetDiagMsg(L"Disk on fire."); },
                                L"Disk on fire.(thread:Thrower)", false},
                      ThrowCase{"RuntimeErrorWhileBlocked",
                                [] { throw Exception::RuntimeError().SetDiagMsg(L"Disk on fire."); },
                                L"Disk on fire.(thread:Thrower)", true},
                      ThrowCase{"StandardRuntimeError", [] { throw std::runtime_error("bad pipe"); },
                                L"STL Runtime Error (Thrower): bad pipe", false}),
    [](const auto& info) { return info.param.name; });

TEST(PxThread, BlockingCancelEndsAThreadWaitingOnASemaphoreAndUnwindsItsLocks)
{
    // Declared before t, so they are destroyed after it and outlive the thread object whose task
    // uses them.
    Mutex held;
    Semaphore waiting, never;
    TestThread t(L"Sleeper",
                 [&](TestThread&)
                 {
                     ScopedLock lock(held);
                     waiting.Post();
                     never.Wait();
                     ADD_FAILURE() << "the wait returned";
                 });
    t.Start();
    // From here on the worker owns the lock and is in, or about to enter, a wait that nobody will
    // ever satisfy; only cancellation can end it.
    waiting.Wait();

    t.Cancel();
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.IsDetached());
    EXPECT_FALSE(t.Detach()); // already detached
    EXPECT_EQ(t.endEvents.load(), 1);
    EXPECT_FALSE(t.HasPendingException());
    // A zero timeout succeeds only if unwinding the cancelled worker ran the destructor of its
    // ScopedLock. The lock taken here is released again so that the mutex is not destroyed while
    // held.
    EXPECT_TRUE(held.TryTimedLock(wxTimeSpan::Milliseconds(0)));
    held.Release();
}

// The thread cannot act on the request yet: the timed Cancel gives up and leaves it attached;
// once it can, it ends.
struct UncancellableCase
{
    const char* name;
    bool useWaitNoCancel;
};

void PrintTo(const UncancellableCase& c, std::ostream* os)
{
    *os << c.name;
}

class PxThreadCancelTimeOut : public ::testing::TestWithParam<UncancellableCase>
{
};

TEST_P(PxThreadCancelTimeOut, ReturnsFalseWhileTheThreadReachesNoCancellationPoint)
{
    const bool useWaitNoCancel = GetParam().useWaitNoCancel;
    std::atomic<bool> spin{true}, inside{false};
    Semaphore gate;
    TestThread t(L"Stubborn",
                 [&](TestThread& self)
                 {
                     inside = true;
                     // Neither branch reacts to a cancel request: WaitNoCancel holds it off, and
                     // sched_yield is not a cancellation point.
                     if (useWaitNoCancel)
                         gate.WaitNoCancel();
                     else
                         while (spin)
                             sched_yield();
                     self.TestCancel();
                     ADD_FAILURE() << "the cancellation point let the thread go on";
                 });
    t.Start();
    // Cancelling earlier could catch the worker at a cancellation point before it reaches the
    // stubborn part.
    while (!inside)
        usleep(1000);

    const auto start = steady_clock::now();
    EXPECT_FALSE(t.Cancel(wxTimeSpan::Milliseconds(700)));
    EXPECT_GE(secondsSince(start), 0.65);
    EXPECT_TRUE(t.IsRunning());
    EXPECT_FALSE(t.IsDetached());

    // Both releases are made whichever case runs. The worker then reaches TestCancel, where the
    // request left over from the timed Cancel takes effect, so no second Cancel is needed.
    spin = false;
    gate.Post();
    EXPECT_TRUE(t.Block(wxTimeSpan::Seconds(30)));
    EXPECT_FALSE(t.IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Threads, PxThreadCancelTimeOut,
                         ::testing::Values(UncancellableCase{"BusyLoop", false},
                                           UncancellableCase{"WaitNoCancel", true}),
                         [](const auto& info) { return info.param.name; });

TEST(PxThread, BlockOnItselfReturnsAtOnce)
{
    bool timedResult = false;
    double elapsed = 10;
    TestThread t(L"Self",
                 [&](TestThread& self)
                 {
                     const auto start = steady_clock::now();
                     self.Block();
                     // A timed Block on itself reports success at once. Waiting out the 60 seconds
                     // would exceed the 30 second bound checked below.
                     timedResult = self.Block(wxTimeSpan::Seconds(60));
                     elapsed = secondsSince(start);
                 });
    t.Start();
    t.Block();
    EXPECT_TRUE(timedResult);
    EXPECT_LT(elapsed, 30.0) << "waited for its own end";
}

TEST(PxThread, CancelOfADetachedRunningThreadIsIgnoredWithAWarning)
{
    const ConsoleLines console;
    Semaphore gate;
    TestThread t(L"Loose", [&](TestThread&) { gate.Wait(); });
    t.Start();
    EXPECT_TRUE(t.Detach());
    t.Cancel();
    EXPECT_TRUE(t.IsRunning());
    EXPECT_EQ(ConsoleLines::Count(L"(thread:Loose) Ignoring attempted cancellation of detached thread."), 1);
    gate.Post();
    // A detached thread cannot be joined, so its end is awaited by polling.
    while (t.IsRunning())
        usleep(1000);
}
