#pragma once

#include <atomic>
#include <list>
#include <memory>

#include "Utilities/LogSource.h"
#include "Utilities/Mutex.h"
#include "Utilities/Semaphore.h"
#include "Utilities/Threading.h"
#include "Widgets/pxEvents.h"

// Trace lines of the request queue; off until the user switches them on.
extern ConsoleLogSource logSourceSysEvents;

// A request for the executor thread. A poster that needs the outcome points the request at an
// EventWaitState of its own and waits on it; copies share that pointer, so a queued clone signals
// the poster.
class SysExecEvent
{
protected:
    EventWaitState* m_sync; // not owned; null when nobody waits

public:
    explicit SysExecEvent(EventWaitState* sync = nullptr) : m_sync(sync) {}
    SysExecEvent(const SysExecEvent&) = default;
    SysExecEvent& operator=(const SysExecEvent&) = delete;
    virtual SysExecEvent* Clone() const { return new SysExecEvent(*this); }
    virtual ~SysExecEvent() = default;

    // False: skipped once the queue is quitting.
    virtual bool RunsWhileQuitting() const { return false; }
    // True: runs with thread cancellation enabled.
    virtual bool CancelOnExit() const { return true; }

    // Executor thread: Invoke, then FinishEvent, each with its exception routed to SetException.
    void RunGuarded();
    // Wakes the poster once and lets go of its state, which may be gone after the wake-up.
    void SignalDone();

    virtual wxString GetTitle() const { return wxEmptyString; }
    virtual wxString GetDescription() const { return GetTitle(); }
    virtual int GetResult() { return m_sync ? m_sync->GetResult() : 0; }
    // Owned. Marks the text with the request's title, then hands it to the poster or, without one,
    // to the GUI thread.
    virtual void SetException(Exception::BaseException* ex);

    EventWaitState* GetSyncState() const { return m_sync; }
    void SetSyncState(EventWaitState* sync) { m_sync = sync; }

protected:
    virtual void Invoke() {}
    virtual void FinishEvent() { SignalDone(); }
};

// Calls a plain function. A critical call runs while the queue quits, with cancellation disabled.
class SysExecEvent_MethodVoid : public SysExecEvent
{
protected:
    void (*m_method)();
    bool m_IsCritical;
    wxString m_TraceTitle;

public:
    explicit SysExecEvent_MethodVoid(void (*method)() = nullptr, const wxChar* traceTitle = nullptr)
        : m_method(method), m_IsCritical(false), m_TraceTitle(traceTitle ? traceTitle : L"VoidMethod")
    {
    }
    SysExecEvent_MethodVoid(const SysExecEvent_MethodVoid&) = default;
    SysExecEvent_MethodVoid* Clone() const override { return new SysExecEvent_MethodVoid(*this); }

    SysExecEvent_MethodVoid& Critical()
    {
        m_IsCritical = true;
        return *this;
    }

    bool RunsWhileQuitting() const override { return m_IsCritical; }
    bool CancelOnExit() const override { return !m_IsCritical; }
    wxString GetTitle() const override { return m_TraceTitle; }

protected:
    void Invoke() override
    {
        if (m_method)
            m_method();
    }
};

// The request queue: any thread posts, one thread (the owner) drains it in order. Once shut down
// it refuses every post and releases the poster; a refused or skipped request is always signalled,
// so no poster waits for a queue that will not run its request.
class pxEvtHandler
{
protected:
    typedef std::list<std::unique_ptr<SysExecEvent>> EventList;

    EventList m_pendingEvents; // oldest first
    EventList m_idleEvents;    // run once the pending list is drained
    Threading::Mutex m_mtx_pending;
    Threading::Semaphore m_wakeup;
    std::atomic<s32> m_OwnerThreadId; // OS id of the draining thread; 0 until it starts
    std::atomic<s32> m_Quitting;
    std::atomic<u64> m_qpc_Start; // start of the request in progress; 0 while none runs

public:
    pxEvtHandler();
    virtual ~pxEvtHandler();
    pxEvtHandler(const pxEvtHandler&) = delete;
    pxEvtHandler& operator=(const pxEvtHandler&) = delete;

    virtual wxString GetEventHandlerName() const { return L"pxEvtHandler"; }
    virtual void ShutdownQueue();
    bool IsShuttingDown() const { return m_Quitting.load(std::memory_order_acquire) != 0; }

    // Owned requests; null is ignored.
    void AddPendingEvent(SysExecEvent* evt);
    void AddIdleEvent(SysExecEvent* evt);
    void PostEvent(const SysExecEvent& evt) { AddPendingEvent(evt.Clone()); }

    // False on the owner thread, where the caller does the work itself. Elsewhere runs the
    // function on the owner (also while quitting) and waits for it; its exception is rethrown here.
    bool TryInvokeOnExecutor(void (*method)());
    // False on the owner thread; elsewhere posts the function without waiting.
    bool TryInvokeAsync(void (*method)(), const wxChar* traceTitle);

    // Owner thread only.
    void ProcessPendingEvents() { ProcessEvents(m_pendingEvents, false); }
    void ProcessIdleEvents() { ProcessEvents(m_idleEvents, true); }
    virtual void DoIdle() {}
    void WaitForWork() { m_wakeup.Wait(); }
    void SetActiveThread();
    bool IsOwnerThread() const;
    // The owner thread ends: the queue quits, and every request still queued is dropped with its
    // poster released.
    void ReleaseAllQueued();

protected:
    void ProcessEvents(EventList& list, bool isIdle);
    void Log(const SysExecEvent* evt, const wxString& msg) const;
};

// Waits on a request posted to the executor. Refuses (assertion, then Exception::CancelEvent) a
// wait that could never end: one made by a thread holding a core scope, which keeps the executor
// parked, and one nested inside another executor wait of the GUI thread (which dispatches events
// while it waits), since the outer request may be the scope that parks the executor.
int WaitOnExecutor(EventWaitState& sync, const std::function<void()>& post);
// For the scopes: this thread holds a suspend or pause scope; executor waits are refused meanwhile.
void SetThreadHoldsCoreScope(int delta);

// The "SysExecutor" thread: drains its queue until the queue shuts down.
class ExecutorThread : public Threading::pxThread
{
    typedef Threading::pxThread _parent;

protected:
    std::unique_ptr<pxEvtHandler> m_EvtHandler;

public:
    explicit ExecutorThread(pxEvtHandler* evtHandler = nullptr);
    ~ExecutorThread() override;

    // Owned; a queue given before replaces (and deletes) the previous one.
    void SetEvtHandler(pxEvtHandler* evtHandler);
    pxEvtHandler* GetEvtHandler() const { return m_EvtHandler.get(); }
    bool IsRunning() const { return m_running.load(std::memory_order_acquire) != 0; }

    // Shuts the queue down and waits, for a bounded time, for the thread to end; a thread that has
    // not ended by then is cancelled. A second call returns at once.
    virtual void ShutdownQueue();

protected:
    void OnStart() override;
    void RunThreadTask() override;
    void OnThreadEnd() override;
};
