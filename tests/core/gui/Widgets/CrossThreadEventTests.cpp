/*
 * Checks how calls, events and thread deletions get from worker threads to the GUI thread, and how
 * results and exceptions come back. The test thread is the GUI thread, so work queued by a worker
 * runs only when the test pumps events or enters a wait that yields to them. A typical test
 * therefore starts a worker, pumps until its done flag is set and only then reads the locals the
 * worker wrote. The functions handed over capture nothing and report through namespace-scope
 * variables, which the fixture or the test resets first.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/thread.h>

#include "core/gui/GuiTestHarness.h"
#include "common/src/Utilities/ThreadTestSupport.h"

using GuiTest::app;
using GuiTest::pumpOnce;
using GuiTest::pumpUntil;

namespace
{
// A worker that runs the body on its own thread while the test thread pumps the GUI.
class Worker
{
    // Declared before the thread because members are initialized in this order: the thread starts
    // running in its own initializer and may set the flag at once.
    std::atomic<bool> m_done{false};
    std::thread m_thread;

public:
    template <typename Body>
    explicit Worker(Body body)
        : m_thread(
              [this, body]
              {
                  // An exception leaving a std::thread's function ends the program, so a body has
                  // to catch what it expects to be thrown.
                  body();
                  m_done = true;
              })
    {
    }
    // The join does not pump. A worker still waiting for the GUI thread here would hang both, so
    // tests call pumpUntilDone before the scope ends. Declaring the worker after the locals it
    // captures makes the join come before they are destroyed.
    ~Worker() { m_thread.join(); }
    bool Done() const { return m_done.load(); }
};

// Reading the atomic flag as true also makes the worker's earlier writes visible, so the captured
// plain variables can be read afterwards without a lock.
void pumpUntilDone(std::initializer_list<const Worker*> workers)
{
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            for (const Worker* w : workers)
                if (!w->Done())
                    return false;
            return true;
        }));
}

std::atomic<int> calls{0};
std::atomic<bool> lastCallOnGuiThread{false};
void countCall()
{
    lastCallOnGuiThread = wxThread::IsMain();
    ++calls;
}

Exception::RuntimeError runtimeError(const wchar_t* msg)
{
    Exception::RuntimeError ex;
    ex.SetDiagMsg(msg);
    return ex;
}
void throwRuntimeError()
{
    throw runtimeError(L"boom");
}
void throwStdRuntimeError()
{
    throw std::runtime_error("bang");
}
void throwFileNotFound()
{
    throw Exception::FileNotFound(L"/nowhere/file.bin").SetDiagMsg(L"missing");
}

class CrossThreadEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Pumping comes first: events left by an earlier test may still throw or count calls, and
        // what they leave is then discarded by the next three lines.
        pumpOnce();
        app().TakeEscapedExceptions();
        calls = 0;
        lastCallOnGuiThread = false;
    }
    // Taking the list also empties it, so a test that expects an escaped exception must take it
    // itself or it fails here.
    void TearDown() override { EXPECT_TRUE(app().TakeEscapedExceptions().empty()); }
};
} // namespace

TEST_F(CrossThreadEvents, OnTheGuiThreadNothingIsPostedAndTheCallerDoesTheWork)
{
    // The Try variants return false on the GUI thread and do not run the function, which leaves
    // the call to the caller. InvokeMethodOnGuiThread below runs it directly instead: the count is
    // 1 before anything is pumped, and still 1 afterwards.
    EXPECT_FALSE(app().TryPostToGuiThread(countCall));
    EXPECT_FALSE(app().TryInvokeOnGuiThread(countCall));
    EXPECT_FALSE(app().HasPendingEvents());
    EXPECT_EQ(calls, 0);

    app().InvokeMethodOnGuiThread(countCall);
    EXPECT_EQ(calls, 1);
    pumpOnce();
    EXPECT_EQ(calls, 1);
}

TEST_F(CrossThreadEvents, WorkerCallsRunOnTheGuiThread)
{
    int callsSeenAfterInvoke = -1;
    bool tryInvokeResult = false;
    Worker sync(
        [&]
        {
            // Both calls block until the GUI thread has run the function, so the worker itself
            // must read a count of 2 straight after them. A call that was merely queued could
            // leave it lower.
            tryInvokeResult = app().TryInvokeOnGuiThread(countCall);
            app().InvokeMethodOnGuiThread(countCall);
            callsSeenAfterInvoke = calls;
        });
    pumpUntilDone({&sync});
    EXPECT_TRUE(tryInvokeResult);
    EXPECT_EQ(callsSeenAfterInvoke, 2);
    EXPECT_TRUE(lastCallOnGuiThread);

    bool posted = false;
    Worker async(
        [&]
        {
            posted = app().TryPostToGuiThread(countCall);
            app().PostMethodToGuiThread(countCall);
        });
    pumpUntilDone({&async});
    EXPECT_TRUE(posted);
    // Posting does not wait, so the worker can be done before its calls have run. The counter
    // still holds the 2 from the first half, and two posts make 4.
    EXPECT_TRUE(pumpUntil([] { return calls == 4; }));
    EXPECT_TRUE(lastCallOnGuiThread);
}

TEST_F(CrossThreadEvents, ExceptionsOfASynchronousCallAreRethrownInTheCaller)
{
    // The exception keeps its class on the way back and its message gains the event's class name
    // in front. A std::runtime_error arrives as the library's RuntimeError: "bang" becomes
    // "(pxRpcEvent) STL Runtime Error: bang".
    struct Case
    {
        void (*thrower)();
        const char* expectedClass;
        std::wstring expectedDiag;
    } cases[] = {
        {throwRuntimeError, "RuntimeError", L"(pxRpcEvent) boom"},
        {throwStdRuntimeError, "RuntimeError", L"(pxRpcEvent) STL Runtime Error: bang"},
        {throwFileNotFound, "FileNotFound", L"(pxRpcEvent) missing"},
    };
    for (const Case& c : cases)
    {
        // Stays "nothing" if the call returns normally, so a lost exception shows up as a
        // mismatch.
        std::string caughtClass = "nothing";
        std::wstring diag;
        Worker worker(
            [&]
            {
                try
                {
                    app().TryInvokeOnGuiThread(c.thrower);
                }
                catch (const Exception::FileNotFound& ex)
                {
                    caughtClass = "FileNotFound";
                    diag = ex.DiagMsg().ToStdWstring();
                }
                catch (const Exception::RuntimeError& ex)
                {
                    caughtClass = "RuntimeError";
                    diag = ex.DiagMsg().ToStdWstring();
                }
            });
        pumpUntilDone({&worker});
        EXPECT_EQ(caughtClass, c.expectedClass);
        EXPECT_EQ(diag, c.expectedDiag);
    }
}

TEST_F(CrossThreadEvents, ACancelledCallerStillWaitsForItsCall)
{
    std::atomic<bool> afterWait{false}, pastCancellationPoint{false};
    TestThread worker(L"Cancelled",
                      [&](TestThread& self)
                      {
                          app().TryInvokeOnGuiThread(countCall);
                          afterWait = true;
                          self.TestCancel();
                          pastCancellationPoint = true;
                      });
    worker.Start();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // This loop sleeps and does not pump, so the call stays queued and the worker is surely still
    // waiting for it when the cancellation comes.
    while (!app().HasPendingEvents() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // A cancel that waited for the worker would deadlock, because the worker waits for this thread
    // to pump. The cancellation must not cut that wait short: afterWait becomes true, and only
    // TestCancel then ends the thread.
    worker.Cancel(false); // the caller's state must live until the GUI thread is done with it

    EXPECT_TRUE(pumpUntil([&] { return !worker.IsRunning(); }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(afterWait);
    EXPECT_FALSE(pastCancellationPoint);
}

namespace
{
// An action that hands a result back through its wait state.
class AnswerEvent : public pxActionEvent
{
public:
    using pxActionEvent::pxActionEvent;
    AnswerEvent(const AnswerEvent&) = default;
    // AddPendingEvent queues a clone, so the class must copy itself as its own type to keep this
    // Invoke. The copy points to the same wait state, which is how the 42 reaches the caller.
    wxEvent* Clone() const override { return new AnswerEvent(*this); }

protected:
    void Invoke() override
    {
        lastCallOnGuiThread = wxThread::IsMain();
        // An event built without a wait state has nobody to hand the result to.
        if (m_state)
            m_state->SetResult(42);
    }
};
} // namespace

TEST_F(CrossThreadEvents, ActionsRunSynchronouslyAndHandBackTheirResult)
{
    int result = 0;
    bool ran = false;
    Worker worker(
        [&]
        {
            // The state lives on the worker's stack, and Wait keeps it alive until the clone has
            // set the result. The temporary event itself may go as soon as it is queued.
            EventWaitState state;
            app().AddPendingEvent(AnswerEvent(&state));
            result = state.Wait();

            AnswerEvent evt;
            ran = app().RunActionSync(evt);
        });
    pumpUntilDone({&worker});
    EXPECT_EQ(result, 42);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(lastCallOnGuiThread);

    // On the GUI thread both run at once.
    lastCallOnGuiThread = false;
    AnswerEvent direct;
    EXPECT_TRUE(app().RunActionSync(direct));
    EXPECT_TRUE(lastCallOnGuiThread);
    EventWaitState state;
    AnswerEvent withState(&state);
    app().InvokeActionSync(withState);
    EXPECT_EQ(state.Wait(), 42);
}

TEST_F(CrossThreadEvents, ExceptionsWithoutAWaiterReachTheApplicationsHandler)
{
    Worker worker([] { app().PostMethodToGuiThread(throwRuntimeError); });
    pumpUntilDone({&worker});
    std::vector<wxString> escaped;
    // The worker's end says only that the call was posted, so pumping goes on until the exception
    // has come out. The loop stops at the first non-empty list because the next take would replace
    // it.
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            escaped = app().TakeEscapedExceptions();
            return !escaped.empty();
        }));
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(escaped[0], L"(pxRpcEvent) boom");

    // Stored after the result was signalled: the waiter may be gone, so the GUI thread raises it.
    EventWaitState state;
    state.Signal();
    state.SetException(runtimeError(L"late"));
    // A bare Signal carries no result, hence the 0. Wait does not throw either: the late exception
    // comes out of the event loop, marked pxActionEvent and not pxRpcEvent.
    EXPECT_EQ(state.Wait(), 0);
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            escaped = app().TakeEscapedExceptions();
            return !escaped.empty();
        }));
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_EQ(escaped[0], L"(pxActionEvent) late");
}

namespace
{
// Points to a semaphore local to the test, since the two functions take no arguments. It is set
// before the workers start and cleared when both are done.
Threading::Semaphore* gate = nullptr;
std::atomic<bool> firstIsWaiting{false};
std::vector<std::string> order; // GUI thread only

void firstCall()
{
    order.push_back("first begins");
    // Set before the wait, so the second caller may post slightly early. That does no harm: its
    // call stays queued until the GUI thread, busy in this function, yields inside Wait.
    firstIsWaiting = true;
    gate->Wait(); // yields to the GUI until the second caller opens the gate
    order.push_back("first ends");
}
void secondCall()
{
    order.push_back("second");
    throw runtimeError(L"second failed");
}
} // namespace

TEST_F(CrossThreadEvents, ASecondCallArrivingDuringAYieldingWaitRunsAndReachesItsOwnCaller)
{
    Threading::Semaphore gateSemaphore;
    gate = &gateSemaphore;
    firstIsWaiting = false;
    order.clear();

    bool firstThrew = true;
    std::wstring secondError;
    Worker first(
        [&]
        {
            app().InvokeMethodOnGuiThread(firstCall);
            firstThrew = false;
        });
    Worker second(
        [&]
        {
            // Holding back until firstCall is running fixes the order: secondCall can then run
            // only inside the first call's wait.
            while (!firstIsWaiting)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            try
            {
                app().InvokeMethodOnGuiThread(secondCall);
            }
            catch (const Exception::RuntimeError& ex)
            {
                secondError = ex.DiagMsg().ToStdWstring();
            }
            // Placed after the catch so that the gate opens although the call threw. Without it
            // firstCall would never end, and neither would the first worker.
            gate->Post();
        });
    pumpUntilDone({&first, &second});
    EXPECT_FALSE(firstThrew);
    EXPECT_EQ(secondError, L"(pxRpcEvent) second failed");
    EXPECT_EQ(order, (std::vector<std::string>{"first begins", "second", "first ends"}));
    gate = nullptr;
}

TEST_F(CrossThreadEvents, SynchronousCommandEventsRunUnderTheirRealType)
{
    // A new event type, so no other handler of the application answers to it.
    static const wxEventTypeTag<wxCommandEvent> realType(wxNewEventType());
    static int handled;
    handled = 0;
    // Kept in a variable because Unbind finds a functor by its address; passing an equal lambda a
    // second time would not remove it.
    auto handler = [](wxCommandEvent& evt)
    {
        ++handled;
        if (evt.GetInt() == 1)
            throw runtimeError(L"command failed");
    };
    app().Bind(realType, handler);

    std::wstring error;
    Worker worker(
        [&]
        {
            EventWaitState state;
            pxSynchronousCommandEvent ok(&state, realType);
            app().AddPendingEvent(ok);
            state.Wait();

            EventWaitState failing;
            pxSynchronousCommandEvent bad(&failing, realType);
            // The first event keeps the default integer 0 and succeeds; the 1 makes the handler
            // throw. Both are counted, as the counter goes up before the check.
            bad.SetInt(1);
            app().AddPendingEvent(bad);
            try
            {
                failing.Wait();
            }
            catch (const Exception::RuntimeError& ex)
            {
                error = ex.DiagMsg().ToStdWstring();
            }
        });
    pumpUntilDone({&worker});
    app().Unbind(realType, handler);
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(error, L"command failed"); // no class-name mark on this path
}

namespace
{
std::vector<std::string> idleOrder;
int startTimerEvents = 0;
void countStartTimer(pxSimpleEvent& evt)
{
    ++startTimerEvents;
    // The event is only observed here. Skip passes it on to any other handler.
    evt.Skip();
}
void idleC()
{
    idleOrder.push_back("c");
}
void idleA()
{
    idleOrder.push_back("a");
    // Queues a further call while the queue is being served. It lands behind b, which gives the
    // order a, b, c.
    app().PostMethodWhenIdle(idleC);
}
void idleB()
{
    idleOrder.push_back("b");
}
} // namespace

TEST_F(CrossThreadEvents, IdleQueueRunsOldestFirstAndServesEventsQueuedByItsHandlers)
{
    ConsoleLines log;
    // The event log is switched on just around the dispatch whose lines are counted below.
    logSourceAppEvents.Enabled = true;
    idleOrder.clear();
    startTimerEvents = 0;
    app().Bind(pxEvtType_StartIdleTimer, countStartTimer);
    app().PostMethodWhenIdle(idleA);
    app().PostMethodWhenIdle(idleB);
    // A single dispatch has to serve all three calls, including the one queued while it runs.
    app().DispatchIdleQueue(L"[Test]");
    logSourceAppEvents.Enabled = false;
    EXPECT_EQ(idleOrder, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(log.Count(L"(AppIdleQueue[Test]) Dispatching event 'pxRpcEvent'"), 3);
    // Pumped before the handler is unbound, so that a start-timer event still pending reaches the
    // counter.
    pumpOnce();
    app().Unbind(pxEvtType_StartIdleTimer, countStartTimer);
    // Only the first finds the queue empty; c comes while b still waits.
    EXPECT_EQ(startTimerEvents, 1);
}

namespace
{
std::atomic<bool> flushed{false};
void flush()
{
    flushed = true;
}
} // namespace

TEST_F(CrossThreadEvents, PingReturnsAfterEverythingQueuedBeforeIt)
{
    flushed = false;
    bool flushedAtReturn = false;
    Worker worker(
        [&]
        {
            app().PostMethodWhenIdle(flush);
            app().Ping();
            // Read by the worker right after Ping. A check made after the pumping would also pass
            // if Ping had returned too early.
            flushedAtReturn = flushed;
        });
    pumpUntilDone({&worker});
    EXPECT_TRUE(flushedAtReturn);

    // The GUI thread does not wait for itself.
    flushed = false;
    app().PostMethodWhenIdle(flush);
    // Nothing pumps between the post and the check, so Ping itself has to get the queued function
    // run.
    app().Ping();
    EXPECT_TRUE(flushed);
}

namespace
{
std::atomic<int> probesDeleted{0};
class DeletionProbe : public TestThread
{
public:
    using TestThread::TestThread;
    // The application deletes these objects, so the count is how a test learns that it happened.
    ~DeletionProbe() override { ++probesDeleted; }
};
} // namespace

TEST_F(CrossThreadEvents, ThreadObjectsAreDeletedOnTheGuiThreadAndRaiseWhatTheirTaskThrew)
{
    ConsoleLines log;
    probesDeleted = 0;
    auto* failed = new DeletionProbe(L"Failing", [](TestThread&) { throw runtimeError(L"task failed"); });
    failed->Start();
    // Waits for both the end of the task and its stored exception, since the deletion has to find
    // the exception pending.
    ASSERT_TRUE(pumpUntil([&] { return !failed->IsRunning() && failed->HasPendingException(); }));

    // From here the object belongs to the application and the test must not touch it. Called on a
    // worker, this merely schedules the deletion; pumping below carries it out and brings out the
    // task's exception.
    Worker worker([&] { app().DeleteThread(*failed); });
    pumpUntilDone({&worker});
    std::vector<wxString> escaped;
    EXPECT_TRUE(pumpUntil(
        [&]
        {
            escaped = app().TakeEscapedExceptions();
            return !escaped.empty();
        }));
    EXPECT_EQ(probesDeleted, 1);
    ASSERT_EQ(escaped.size(), 1u);
    EXPECT_TRUE(escaped[0].StartsWith(L"task failed")) << escaped[0];
    EXPECT_EQ(log.Count(L"(thread:Failing) Scheduling for deletion..."), 1);
    EXPECT_EQ(log.Count(L"(thread:Failing) Thread object deleted successfully [exception pending!]"), 1);

    // A deletion event that names no thread must be logged and ignored.
    wxCommandEvent nothing(pxEvtType_DeleteThread);
    app().QueueIdleEvent(nothing);
    app().DispatchIdleQueue();
    EXPECT_EQ(log.Count(L"(thread:null) OnDeleteThread: NULL thread object received (and ignored)."), 1);
}

TEST_F(CrossThreadEvents, ADeletionQueuedDuringAYieldingWaitIsPostponed)
{
    ConsoleLines log;
    logSourceAppEvents.Enabled = true;
    probesDeleted = 0;
    // Nothing is pumped after this, so the deletion is still queued when the wait below begins.
    // The thread is never started.
    app().DeleteThread(*new DeletionProbe(L"Postponed"));

    Threading::Semaphore released;
    std::thread releaser(
        [&]
        {
            // The limit only keeps a broken build from hanging the GUI thread.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            // The semaphore is released only after the log shows the postponement, so the wait is
            // certain to last until the idle pass inside it has met the deletion.
            while (log.Count(
                       L"(thread:Postponed) Deletion postponed due to mutex or semaphore dependency.") == 0 &&
                   std::chrono::steady_clock::now() < limit)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            released.Post();
        });
    released.Wait(); // the GUI thread yields, and the idle pass inside it meets the deletion
    releaser.join();
    logSourceAppEvents.Enabled = false;
    EXPECT_EQ(log.Count(L"Deletion postponed"), 1);
    EXPECT_EQ(log.Count(L"(AppIdleQueue) 1 events postponed due to dependencies."), 1);
    // Postponed means kept in the queue: the object is still alive here, and ordinary pumping
    // after the wait deletes it exactly once.
    EXPECT_EQ(probesDeleted, 0);

    EXPECT_TRUE(pumpUntil([] { return probesDeleted == 1; }));
    EXPECT_EQ(log.Count(L"Thread object deleted successfully"), 1);
}
