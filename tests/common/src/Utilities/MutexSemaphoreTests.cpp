/*
 * Exercises the mutex, scoped lock and semaphore from worker threads and from the main thread
 * acting as GUI thread, where a wait is cut into slices with a yield after each. A helper thread
 * holds a mutex so that the code under test meets real contention, and a second short-lived thread
 * probes whether a mutex is free. Counted yields and captured console lines show which path a wait
 * or a cleanup took.
 */
#include <climits>
#include <thread>

#include "ThreadTestSupport.h"

using namespace Threading;
using std::chrono::steady_clock;

namespace
{
// Another thread's one-shot attempt: does the mutex look free from outside?
bool freeElsewhere(Mutex& m)
{
    // The attempt needs a thread of its own, because a recursive mutex would let its current owner
    // in again. A successful attempt is undone on that same thread, and the join makes the result
    // safe to read.
    bool gotIt = false;
    std::thread(
        [&]
        {
            gotIt = m.TryTimedLock(wxTimeSpan::Milliseconds(0));
            if (gotIt)
                m.Release();
        })
        .join();
    return gotIt;
}

// Holds a mutex on its own thread until told to let go (and to release it, unless the mutex is
// gone by then).
class Holder
{
    // The thread is declared last because members are initialised in declaration order: both
    // semaphores and the flag must exist before its body starts to use them.
    Semaphore m_locked, m_letGo;
    std::atomic<bool> m_release{true};
    std::thread m_thread;

public:
    explicit Holder(Mutex& m)
        : m_thread(
              [this, &m]
              {
                  m.Acquire();
                  m_locked.Post();
                  m_letGo.Wait();
                  if (m_release)
                      m.Release();
              })
    {
        // Construction returns only once the mutex is really held, so a test can rely on
        // contention from its next statement.
        m_locked.Wait();
    }
    void LetGo(bool release = true)
    {
        // Stored before the post, so the holder thread sees the chosen value when it wakes.
        m_release = release;
        m_letGo.Post();
        // The destructor calls LetGo again after an explicit call; by then the thread is joined,
        // and the extra post has no waiter.
        if (m_thread.joinable())
            m_thread.join();
    }
    ~Holder() { LetGo(); }
};

// Runs the attempt on the test's main thread (the GUI thread while the fixture's hooks are in) or
// on a worker; returns the seconds it took.
template <typename Fn>
double timedAttempt(bool onGuiThread, Fn&& attempt)
{
    double elapsed = 0;
    auto timed = [&]
    {
        const auto start = steady_clock::now();
        attempt();
        elapsed = secondsSince(start);
    };
    // Both branches finish the attempt before returning, so the captured references stay valid and
    // the elapsed time is complete.
    if (onGuiThread)
        timed();
    else
        std::thread(timed).join();
    return elapsed;
}

// Exposes the current OS mutex pointer, so a test can tell whether Recreate kept or replaced it.
class MutexProbe : public Mutex
{
public:
    OsMutex* Current() const { return m_mutex.load(); }
};
} // namespace

// The sum is split at 1000 ms: 1000123 + 100 = 1000223 gives 1000 s and 223000000 ns. In the last
// two cases, 500 + 400 ms still fits in second INT32_MAX, while 500 + 600 ms carries into the next
// one; that is reported as -1 seconds, with the remaining 100 ms kept in the nanoseconds.
TEST(TimedDeadline, SplitsIntoSecondsAndNanosecondsAndFlagsOverflow)
{
    struct Case
    {
        s64 nowMs, spanMs;
        time_t sec;
        long nsec;
    } cases[] = {
        {1000123, 100, 1000, 223000000},
        {1999, 1, 2, 0},
        {s64(INT32_MAX) * 1000 + 500, 400, INT32_MAX, 900000000},
        {s64(INT32_MAX) * 1000 + 500, 600, -1, 100000000},
    };
    for (const Case& c : cases)
    {
        const timespec ts = MakeTimedDeadline(c.nowMs, c.spanMs);
        EXPECT_EQ(ts.tv_sec, c.sec) << c.nowMs << "+" << c.spanMs;
        EXPECT_EQ(ts.tv_nsec, c.nsec) << c.nowMs << "+" << c.spanMs;
    }
}

TEST(ScopedLock, FlagFollowsTheLockAndNullLocksNothing)
{
    ScopedLock none(nullptr);
    EXPECT_FALSE(none.IsLocked());
    none.Acquire();
    none.Release();
    EXPECT_FALSE(none.IsLocked());

    Mutex m;
    {
        ScopedLock lock(m);
        EXPECT_TRUE(lock.IsLocked());
        EXPECT_FALSE(freeElsewhere(m));
        lock.Release();
        EXPECT_FALSE(lock.IsLocked());
        EXPECT_TRUE(freeElsewhere(m));
        // Taken again so that the end of the scope, not the earlier Release, is what frees the
        // mutex.
        lock.Acquire();
        EXPECT_FALSE(freeElsewhere(m));
    }
    EXPECT_TRUE(freeElsewhere(m));
}

TEST(Mutex, WaitOnAFreeMutexReturnsAndLeavesItFree)
{
    Mutex m;
    m.Wait();
    EXPECT_TRUE(freeElsewhere(m));
}

TEST(Mutex, RecursiveMutexHeldTwiceByItsDestroyerGoesWithoutWaiting)
{
    const ConsoleLines console;
    {
        RecursiveMutex m;
        EXPECT_TRUE(m.IsRecursive());
        // Two acquires without a release leave the mutex owned by this thread when its destructor
        // runs.
        m.Acquire();
        m.Acquire();
        EXPECT_FALSE(freeElsewhere(m));
    }
    // Waiting would end in the timed acquire's give-up, which is logged.
    EXPECT_EQ(ConsoleLines::Count(L"Mutex cleanup failed"), 0);
}

class MutexGiveUp : public GuiThreadFixture, public ::testing::WithParamInterface<bool>
{
};

// A stuck lock: 6 s on a worker thread; 60 slices with a yield after each on the GUI thread.
TEST_P(MutexGiveUp, TimedAcquireOfAHeldMutexGivesUpAfterTheTimeOut)
{
    const bool onGuiThread = GetParam();
    Mutex m;
    // Declared after the mutex and so destroyed first: the holder releases and joins while the
    // mutex still exists.
    Holder holder(m);
    bool acquired = true;
    const double elapsed = timedAttempt(onGuiThread, [&] { acquired = m.TimedAcquire(); });

    EXPECT_FALSE(acquired);
    // Slightly under the nominal 6 s, to tolerate clock granularity. On the GUI thread 60 yields
    // over that time mean slices of about 100 ms.
    EXPECT_GE(elapsed, 5.9);
    EXPECT_EQ(yields.load(), onGuiThread ? 60 : 0);
    EXPECT_TRUE(flagAlwaysSetInYield);
    EXPECT_FALSE(WaitYieldInProgress);
}

INSTANTIATE_TEST_SUITE_P(Threads, MutexGiveUp, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GuiThread" : "Worker"; });

using GuiWaits = GuiThreadFixture;

TEST_F(GuiWaits, AcquireYieldsUntilTheHolderLetsGo)
{
    Mutex m;
    Holder holder(m);
    onYield = [&](int n)
    {
        // LetGo joins the holder, so the mutex is already free when the third yield returns.
        // Acquire cannot succeed earlier, hence at least three yields.
        if (n == 3)
            holder.LetGo();
    };
    m.Acquire();
    m.Release();
    EXPECT_GE(yields.load(), 3);
    EXPECT_TRUE(flagAlwaysSetInYield);
    EXPECT_FALSE(WaitYieldInProgress);
}

TEST_F(GuiWaits, AWaitInsideAYieldBlocksPlainlyUnderAnHourglass)
{
    const ConsoleLines console;
    Semaphore outer, inner;
    bool innerResult = true;
    onYield = [&](int n)
    {
        if (n != 1)
            return;
        // Starts a second wait while the outer one is still inside its yield. It runs its 300 ms
        // without slices; the post that follows ends the outer wait after this single yield.
        innerResult = inner.TimedWait(wxTimeSpan::Milliseconds(300));
        outer.Post();
    };
    outer.Wait();
    EXPECT_FALSE(innerResult);
    EXPECT_EQ(yields.load(), 1); // the inner wait did not yield again
    EXPECT_EQ(cursorCalls, (std::vector<int>{2, -1}));
    EXPECT_EQ(ConsoleLines::Count(
                  L"(thread:Main/UI) Yield recursion in Semaphore::TimedWait; opening modal dialog."),
              1);
}

TEST(Mutex, RecreateOfAFreeMutexKeepsItQuietly)
{
    const ConsoleLines console;
    TestThread named(L"Keeper");
    MutexProbe m;
    OsMutex* before = m.Current();
    m.Recreate(named);
    EXPECT_EQ(m.Current(), before);
    EXPECT_TRUE(ConsoleLines::All().empty());
}

// The old OS mutex is still held: a new one takes its place, and the old holder's release goes to
// the mutex it holds, not to the new one.
TEST(Mutex, RecreateOfAStuckMutexReplacesItAndTheOldHolderReleasesOnlyItsOwn)
{
    const ConsoleLines console;
    TestThread named(L"Restarted");
    Mutex m;
    Holder holder(m);
    m.Recreate(named);
    EXPECT_EQ(ConsoleLines::Count(L"(Thread Log) Mutex cleanup failed due to possible deadlock."), 1);
    EXPECT_EQ(ConsoleLines::Count(L"(thread:Restarted) Possible deadlock detected on restarted mutex!"), 1);
    EXPECT_TRUE(freeElsewhere(m));

    // The test owns the replacement while the old holder releases. Had that release reached the
    // new mutex, the probe below would find it free.
    m.Acquire();
    holder.LetGo();
    EXPECT_FALSE(freeElsewhere(m));
    m.Release();
    EXPECT_TRUE(freeElsewhere(m));
}

TEST(Mutex, DestroyingAMutexHeldElsewhereGivesUpAndLeavesItAlone)
{
    const ConsoleLines console;
    auto* m = new Mutex;
    Holder holder(*m);
    const auto start = steady_clock::now();
    delete m; // the held OS mutex is left alone, never destroyed under its holder
    EXPECT_GE(secondsSince(start), 5.9);
    EXPECT_EQ(ConsoleLines::Count(L"(Thread Log) Mutex cleanup failed due to possible deadlock."), 1);
    // The mutex object is deleted, so the holder must not call Release through its reference. The
    // later call from the destructor finds the thread already joined.
    holder.LetGo(false);
}

TEST(Semaphore, CountsPostsAndResetDrainsThem)
{
    Semaphore s;
    EXPECT_EQ(s.Count(), 0);
    s.Post();
    s.Post();
    EXPECT_EQ(s.Count(), 2);
    s.Wait();
    EXPECT_TRUE(s.TimedWait(wxTimeSpan::Milliseconds(10)));
    // Two posts were consumed by the two waits above, so a third attempt has to time out.
    EXPECT_FALSE(s.TryTimedWait(wxTimeSpan::Milliseconds(10)));

    for (int i = 0; i < 3; ++i)
        s.Post();
    s.Reset();
    EXPECT_EQ(s.Count(), 0);
    s.Post();
    s.WaitNoCancel();
    EXPECT_EQ(s.Count(), 0);
}

TEST(Semaphore, APostFromAnotherThreadReleasesAWaiter)
{
    Semaphore s;
    std::thread poster([&] { s.Post(); });
    // A post that comes before the wait is counted, so either thread may run first. The long limit
    // turns a lost post into a failure instead of a hang.
    EXPECT_TRUE(s.TimedWait(wxTimeSpan::Seconds(30)));
    poster.join();
}

class SemaphoreTimeOut : public GuiThreadFixture, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SemaphoreTimeOut, TimedWaitOfANeverPostedSemaphoreGivesUp)
{
    const bool onGuiThread = GetParam();
    Semaphore s;
    bool posted = true;
    const double elapsed = timedAttempt(onGuiThread, [&] { posted = s.TimedWait(wxTimeSpan::Seconds(2)); });

    EXPECT_FALSE(posted);
    EXPECT_GE(elapsed, 1.9);
    EXPECT_EQ(s.Count(), 0);
    // A 2 s wait in slices of 100 ms gives 20 yields; a worker waits in one piece.
    EXPECT_EQ(yields.load(), onGuiThread ? 20 : 0);
    EXPECT_TRUE(flagAlwaysSetInYield);
}

INSTANTIATE_TEST_SUITE_P(Threads, SemaphoreTimeOut, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "GuiThread" : "Worker"; });

TEST_F(GuiWaits, SemaphoreWaitYieldsUntilPosted)
{
    Semaphore s;
    onYield = [&](int n)
    {
        // Posting in the second yield ends the wait right after it, so the count is exact.
        if (n == 2)
            s.Post();
    };
    s.Wait();
    EXPECT_EQ(yields.load(), 2);
    EXPECT_TRUE(flagAlwaysSetInYield);
    EXPECT_FALSE(WaitYieldInProgress);
}

TEST_F(GuiWaits, WithoutTheApplicationTheMainThreadWaitsPlainly)
{
    // Removing the hooks leaves this the main thread but no longer the GUI thread, so the timed
    // wait below must run out without yielding.
    Threading::InstallGuiWaitHooks(nullptr);
    EXPECT_TRUE(IsMainThread());
    EXPECT_FALSE(IsGuiThread());
    Semaphore s;
    EXPECT_FALSE(s.TimedWait(wxTimeSpan::Milliseconds(300)));
    EXPECT_EQ(yields.load(), 0);
}
