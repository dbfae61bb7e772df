/*
 * Drives an executor thread through its event queue and checks the order of requests, shutdown,
 * exceptions and cancellation. Most tests post NoteEvent requests, which write their names into a
 * journal shared under a lock; drain() then posts a marker, waits for it and returns what ran
 * before it. Semaphores keep the executor inside one request while a test fills the queue behind
 * it. Other tests send plain functions through TryInvokeOnExecutor; these report through
 * file-level variables, which a test has to set before use.
 */
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "App/ExecutorThread.h"
#include "core/gui/GuiTestHarness.h"
#include "Utilities/Assertions.h"

using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
std::mutex journalLock;
std::vector<std::string> journal;

void note(const std::string& what)
{
    std::lock_guard<std::mutex> guard(journalLock);
    journal.push_back(what);
}

// Swapping under the lock takes the entries and leaves the journal empty in one step, so no entry
// is lost or returned twice.
std::vector<std::string> takeJournal()
{
    std::lock_guard<std::mutex> guard(journalLock);
    std::vector<std::string> taken;
    taken.swap(journal);
    return taken;
}

// A request that notes its name (and, when it ran elsewhere, the thread it ran on), and that may
// hold the executor until the test lets it go.
class NoteEvent : public SysExecEvent
{
public:
    std::string name;
    // Sets both answers together: a critical request runs while quitting and is not cancelled on
    // exit; an ordinary one is the reverse.
    bool critical = false;
    // Borrowed, and copied along by Clone(), so the semaphore has to outlive the request and its
    // copies.
    Threading::Semaphore* hold = nullptr;    // waited on inside Invoke when set
    Threading::Semaphore* entered = nullptr; // posted on entry when set
    bool fail = false;

    explicit NoteEvent(std::string n, EventWaitState* sync = nullptr) : SysExecEvent(sync), name(std::move(n))
    {
    }
    NoteEvent(const NoteEvent&) = default;
    // Lets a request that lives on the poster's stack be queued as a heap copy with the same name,
    // flags and semaphores.
    NoteEvent* Clone() const override { return new NoteEvent(*this); }
    wxString GetTitle() const override { return wxString(name); }
    bool RunsWhileQuitting() const override { return critical; }
    bool CancelOnExit() const override { return !critical; }

protected:
    void Invoke() override
    {
        // Two requests at once would note an overlap, which no expected journal holds.
        static std::atomic<int> running{0};
        // fetch_add returns the value before the increment: 0 for a request running alone, 1 or
        // more when another one is still inside.
        if (running.fetch_add(1) != 0)
            note("overlap");
        // A destructor lowers the count so that it also drops when the request throws below.
        // Otherwise each later request would note an overlap.
        struct Leave
        {
            ~Leave() { --running; }
        } leave;
        // Posted before the wait on hold: a test that waits for it knows that this request has
        // left the queue and occupies the executor.
        if (entered)
            entered->Post();
        if (hold)
            hold->Wait();
        const wxString thread = GetCurrentThreadName();
        // Noted only after the hold is over, so a request cancelled while held leaves no entry.
        // One named "a" that runs on another thread is noted as "a@" and that thread's name.
        note(thread == L"SysExecutor" ? name : name + "@" + std::string(thread.utf8_str()));
        // Thrown after the note, so a failing request still shows its place in the order.
        if (fail)
            throw Exception::RuntimeError().SetDiagMsg(L"it failed ");
    }
};

class Executor : public ::testing::Test
{
protected:
    ExecutorThread executor{new pxEvtHandler};
    // Declared after executor because it is initialized from it; members are built in order of
    // declaration.
    pxEvtHandler& queue = *executor.GetEvtHandler();

    void SetUp() override
    {
        // Both are shared by the whole test program, so leftovers of an earlier test have to be
        // dropped first.
        takeJournal();
        app().TakeEscapedExceptions();
    }
    // Also runs after tests that have shut the executor down themselves; a repeated call returns
    // at once.
    void TearDown() override { executor.ShutdownQueue(); }

    void post(const std::string& name) { queue.AddPendingEvent(new NoteEvent(name)); }
    // Waits until everything posted before has run; returns the journal without the marker.
    // An idle marker waits for the idle requests posted before it too.
    std::vector<std::string> drain(bool idle = false)
    {
        EventWaitState sync;
        NoteEvent evt("drain", &sync);
        // PostAndWait returns only when the marker is done, so sync and evt can safely live on
        // this stack frame.
        sync.PostAndWait(
            [&]
            {
                if (idle)
                    queue.AddIdleEvent(evt.Clone());
                else
                    queue.PostEvent(evt);
            });
        std::vector<std::string> ran = takeJournal();
        EXPECT_EQ(ran.back(), "drain");
        ran.pop_back();
        return ran;
    }
};

AssertHandlerFn* savedAssertHandler = nullptr;
std::atomic<int> assertions{0};

bool countAssertion(const AssertionSite&, const wxChar*)
{
    // Atomic, because an assertion may be raised on a thread other than the one that reads the
    // count.
    ++assertions;
    return false;
}
} // namespace

TEST_F(Executor, RequestsOfSeveralThreadsRunOneAtATimeInPostingOrder)
{
    Threading::Semaphore hold;
    auto* first = new NoteEvent("first");
    first->hold = &hold;
    queue.AddPendingEvent(first); // posted before the thread starts: waits for it
    executor.Start();

    // 3 posters with 40 requests each make 120, and "first" brings the journal to 121 entries.
    constexpr int posters = 3, perPoster = 40;
    std::vector<std::thread> threads;
    for (int p = 0; p < posters; ++p)
        threads.emplace_back(
            [this, p]
            {
                for (int i = 0; i < perPoster; ++i)
                    post(std::to_string(p) + ":" + std::to_string(i));
            });
    for (std::thread& t : threads)
        t.join();
    // Released only after the posters are joined, so their 120 requests are queued behind "first"
    // before any of them runs.
    hold.Post();
    const std::vector<std::string> ran = drain();

    // A request run off the executor notes its thread, which breaks the parse below.
    ASSERT_EQ(ran.size(), size_t(1 + posters * perPoster));
    EXPECT_EQ(ran.front(), "first");
    // Only the order within one poster is fixed; the posters may interleave freely. After "1:0"
    // next[1] is 1, so "0:0" may follow, but the next entry of poster 1 has to be "1:1".
    std::vector<int> next(posters, 0);
    for (size_t i = 1; i < ran.size(); ++i)
    {
        const size_t colon = ran[i].find(':');
        ASSERT_NE(colon, std::string::npos) << ran[i];
        const int p = std::stoi(ran[i].substr(0, colon));
        EXPECT_EQ(ran[i].substr(colon + 1), std::to_string(next[p])) << ran[i];
        ++next[p];
    }
}

TEST_F(Executor, IdleRequestRunsAfterThePendingOnesOrAtOnce)
{
    executor.Start();
    Threading::Semaphore hold, entered;
    auto* blocker = new NoteEvent("blocker");
    blocker->hold = &hold;
    blocker->entered = &entered;
    queue.AddPendingEvent(blocker);
    // Until the blocker is known to be running, the requests below might meet an idle executor,
    // and the idle one could run early.
    entered.Wait();
    post("a");
    post("b");
    queue.AddIdleEvent(new NoteEvent("idle"));
    post("c");
    hold.Post();
    // "c" was posted after the idle request and still runs before it. The marker has to be idle as
    // well: a pending one would overtake "idle" and return a journal without it.
    EXPECT_EQ(drain(true), (std::vector<std::string>{"blocker", "a", "b", "c", "idle"}));

    // With nothing pending, the idle request does not wait for further work and runs ahead of the
    // marker posted after it.
    queue.AddIdleEvent(new NoteEvent("alone"));
    EXPECT_EQ(drain(), (std::vector<std::string>{"alone"}));
}

TEST_F(Executor, ShutdownRunsOnlyCriticalRequestsAndReleasesEveryPoster)
{
    executor.Start();
    Threading::Semaphore hold, entered;
    auto* blocker = new NoteEvent("blocker");
    blocker->hold = &hold;
    blocker->entered = &entered;
    queue.AddPendingEvent(blocker);
    entered.Wait();

    auto* unload = new NoteEvent("UnloadPlugins");
    unload->critical = true;
    queue.AddPendingEvent(unload);
    EventWaitState executeDone;
    queue.AddPendingEvent(new NoteEvent("SysExecute", &executeDone));

    // Called twice to show that a repeated shutdown request does no harm while the blocker is
    // still running.
    queue.ShutdownQueue();
    queue.ShutdownQueue();
    // Refused at once, its poster released.
    EventWaitState refusedDone;
    NoteEvent refused("late", &refusedDone);
    // Critical requests run during shutdown only if they were queued before it; this one comes
    // later and is turned away all the same.
    refused.critical = true;
    EXPECT_EQ(refusedDone.PostAndWait([&] { queue.PostEvent(refused); }), 0);

    hold.Post();
    EXPECT_EQ(executeDone.Wait(), 0); // skipped, released without an exception
    // Unlike the call on the queue, this one waits for the thread to end, so IsRunning() can be
    // checked right after it.
    executor.ShutdownQueue();
    EXPECT_FALSE(executor.IsRunning());
    executor.ShutdownQueue(); // returns at once
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"blocker", "UnloadPlugins"}));
}

namespace
{
pxEvtHandler* invokeQueue = nullptr;
std::atomic<int> invoked{0};
// Starts as true, so that a false result proves that the nested call was made. The executor writes
// it before the worker's wait ends and the test reads it after the join, so it needs no lock.
bool nestedResult = true;

void countInvoke()
{
    ++invoked;
}
void throwInvoke()
{
    throw Exception::RuntimeError().SetDiagMsg(L"bad ");
}
void invokeFromExecutor()
{
    nestedResult = invokeQueue->TryInvokeOnExecutor(countInvoke);
}
} // namespace

TEST_F(Executor, InvokeOnExecutorWaitsForTheFunctionAndCarriesItsException)
{
    executor.Start();
    invokeQueue = &queue;
    invoked = 0;
    std::thread worker(
        [&]
        {
            EXPECT_TRUE(queue.TryInvokeOnExecutor(countInvoke));
            // Already 1 when the call returns: the caller waited for the function, not just for
            // its posting.
            EXPECT_EQ(invoked.load(), 1);
            try
            {
                queue.TryInvokeOnExecutor(throwInvoke);
                ADD_FAILURE() << "no exception";
            }
            catch (const Exception::RuntimeError& ex)
            {
                // The thrown text "bad " comes back with the request's title appended,
                // "(VoidMethod) ", and the exception keeps its type on the way to the waiting
                // thread.
                EXPECT_EQ(ex.DiagMsg(), L"bad (VoidMethod) ");
            }
            // On the executor itself nothing runs and the caller is told to do the work.
            EXPECT_TRUE(queue.TryInvokeOnExecutor(invokeFromExecutor));
        });
    worker.join();
    EXPECT_FALSE(nestedResult);
    // Still 1: the nested call reported false without running countInvoke.
    EXPECT_EQ(invoked.load(), 1);
}

TEST_F(Executor, ExceptionWithoutWaiterReachesTheGuiThreadAndTheQueueGoesOn)
{
    executor.Start();
    // Has no EventWaitState, so nobody waits to receive its exception.
    auto* failing = new NoteEvent("Failing");
    failing->fail = true;
    queue.AddPendingEvent(failing);
    post("after");
    EXPECT_EQ(drain(), (std::vector<std::string>{"Failing", "after"}));

    std::vector<wxString> escaped;
    // The error arrives through the GUI thread's events, which have to be pumped. Taken texts are
    // collected because a second take would not return them again.
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            for (const wxString& text : app().TakeEscapedExceptions())
                escaped.push_back(text);
            return !escaped.empty();
        }));
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_NE(escaped[0].Find(L"it failed (Failing) "), wxNOT_FOUND) << escaped[0];
}

TEST_F(Executor, CancellingTheThreadReleasesEveryWaiter)
{
    executor.Start();
    Threading::Semaphore hold, entered;
    EventWaitState blockerDone;
    auto* blocker = new NoteEvent("blocker", &blockerDone);
    blocker->hold = &hold; // never posted: the cancellation ends the wait
    blocker->entered = &entered;
    queue.AddPendingEvent(blocker);
    entered.Wait();

    constexpr int waiters = 6;
    std::atomic<int> released{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < waiters; ++i)
        threads.emplace_back(
            [&, i]
            {
                // Both objects live on this thread's stack, so the thread can end only once
                // PostAndWait has been released. Odd numbers go through the pending queue, even
                // ones through the idle queue.
                EventWaitState done;
                NoteEvent evt("w" + std::to_string(i), &done);
                if (i % 2)
                    done.PostAndWait([&] { queue.PostEvent(evt); });
                else
                    done.PostAndWait([&] { queue.AddIdleEvent(evt.Clone()); });
                ++released;
            });
    // Some of them may post after the cancellation: they are refused at once.
    executor.Cancel(true);
    blockerDone.WaitNoRethrow();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(released.load(), waiters);
    EXPECT_TRUE(queue.IsShuttingDown());
    // Empty even of "blocker": it was cancelled in its wait, before the line that notes the name.
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
}

namespace
{
pxEvtHandler* nestedQueue = nullptr;
// Set on the GUI thread and polled on the executor, hence atomic.
std::atomic<bool> nestedRefused{false};

// Runs on the GUI thread while it waits for the executor.
void nestedGuiWait()
{
    try
    {
        nestedQueue->TryInvokeOnExecutor(countInvoke);
    }
    catch (const Exception::CancelEvent&)
    {
        nestedRefused = true;
    }
}

// Runs on the executor: asks the waiting GUI thread for a nested wait, then waits for its outcome.
void askGuiForNestedWait()
{
    // The GUI thread is blocked in TryInvokeOnExecutor at this point and handles this event from
    // within that wait, which is what makes its own call a nested one.
    app().AddPendingEvent(pxRpcEvent(nestedGuiWait));
    // Keeps the executor busy until the refusal, so that the outer wait is still in progress when
    // the nested one is tried. Only the CancelEvent ends the loop.
    while (!nestedRefused)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
} // namespace

TEST_F(Executor, NestedExecutorWaitOfTheGuiThreadIsRefused)
{
    executor.Start();
    nestedQueue = &queue;
    nestedRefused = false;
    invoked = 0;
    assertions = 0;
    // The refusal also raises an assertion. The counting handler takes it for the length of the
    // call, and the previous handler is back before the results are checked.
    savedAssertHandler = AssertHandler;
    AssertHandler = countAssertion;
    EXPECT_TRUE(queue.TryInvokeOnExecutor(askGuiForNestedWait));
    AssertHandler = savedAssertHandler;
    EXPECT_TRUE(nestedRefused.load());
    EXPECT_EQ(assertions.load(), 1);
    EXPECT_EQ(invoked.load(), 0);
}
