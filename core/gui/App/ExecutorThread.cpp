/*
 * Runs requests one after another on a dedicated thread and lets other threads wait for the
 * outcome. Posting queues a request and wakes the loop in RunThreadTask; ProcessEvents takes it
 * off the list and runs it through RunGuarded, and completion or an exception reaches the poster
 * through the EventWaitState that the request points at. Shutdown sets a flag and wakes the loop,
 * and OnThreadEnd releases the posters of whatever is still queued. The flag and the queue's mutex
 * together decide whether a late request is accepted or refused.
 */
#include "ExecutorThread.h"

#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

#include <wx/app.h>

#include "Utilities/Assertions.h"
#include "Utilities/Timer.h"
#include "Widgets/wxAppWithHelpers.h"

ConsoleLogSource logSourceSysEvents(
    LogSourceDescriptor{L"SysEvents", L"SysVM Control Events",
                        L"Logs events as they are passed to the PS2 virtual machine.", nullptr},
    0);

namespace
{
// How long ShutdownQueue waits for the queue to drain before it cancels the thread, and how long it
// then waits for the cancellation to take.
const wxTimeSpan DrainLimit = wxTimeSpan::Seconds(10);
const wxTimeSpan CancelLimit = wxTimeSpan::Seconds(4);

const wxChar* const NestedExecutorWait =
    L"Refused a wait for the executor nested inside another executor wait of the GUI thread: the "
    L"outer request may keep the executor parked until this wait ends.";
const wxChar* const WaitInsideCoreScope =
    L"Refused a wait for the executor while this thread holds a core suspend or pause scope: the "
    L"executor stays parked in that scope until it ends.";

// Executor waits in progress on this thread (nested only on the GUI thread, which dispatches
// events while it waits), and the core scopes it holds.
thread_local int executorWaits = 0;
thread_local int coreScopesHeld = 0;

} // namespace

// --------------------------------------------------------------------------------------
//  SysExecEvent
// --------------------------------------------------------------------------------------

void SysExecEvent::RunGuarded()
{
    // An exception must be stored before FinishEvent, whose base version signals the poster and
    // drops m_sync. Other exception types, such as std::logic_error, leave this method, and the
    // guard in ProcessEvents then releases the poster.
    try
    {
        Invoke();
    }
    catch (const Exception::BaseException& ex)
    {
        SetException(ex.Clone());
    }
    catch (const std::runtime_error& ex)
    {
        SetException(new Exception::RuntimeError(ex, wxEmptyString));
    }

    try
    {
        FinishEvent();
    }
    catch (const Exception::BaseException& ex)
    {
        SetException(ex.Clone());
    }
    catch (const std::runtime_error& ex)
    {
        SetException(new Exception::RuntimeError(ex, wxEmptyString));
    }
}

void SysExecEvent::SignalDone()
{
    EventWaitState* sync = m_sync;
    if (!sync)
        return;
    // Cleared before the signal because the poster may wake at once and destroy the state, which
    // in TryInvokeOnExecutor is a local variable. A second call finds null and does nothing.
    m_sync = nullptr;
    sync->Signal();
}

void SysExecEvent::SetException(Exception::BaseException* ex)
{
    if (!ex)
        return;
    ex->DiagMsg() += L"(" + GetTitle() + L") ";
    // SignalDone clears m_sync, so an exception raised after the poster was woken takes the GUI
    // route below.
    if (m_sync)
    {
        m_sync->SetException(ex);
        return;
    }
    // Nobody waits: the application reports it on the GUI thread.
    if (wxTheApp)
        wxTheApp->AddPendingEvent(pxExceptionRelayEvent(ex));
    else
        delete ex;
}

// --------------------------------------------------------------------------------------
//  Executor waits
// --------------------------------------------------------------------------------------

void SetThreadHoldsCoreScope(int delta)
{
    // A count rather than a flag, so that scopes can nest: after +1, +1, -1 one is still held and
    // waits stay refused.
    coreScopesHeld += delta;
}

int WaitOnExecutor(EventWaitState& sync, const std::function<void()>& post)
{
    const wxChar* refusal = nullptr;
    if (coreScopesHeld > 0)
        refusal = WaitInsideCoreScope;
    else if (executorWaits > 0 && wxIsGuiThread())
        refusal = NestedExecutorWait;
    if (refusal)
    {
        // The throw follows the assertion so that the wait is refused even where assertions are
        // off. Since post has not run yet, no request pointing at the caller's state is left in
        // the queue.
        pxFailDev(refusal);
        throw Exception::CancelEvent(refusal);
    }

    // A destructor does the decrement because PostAndWait may leave by an exception, and a count
    // left too high would make the GUI thread's later waits look nested.
    struct Depth
    {
        Depth() { ++executorWaits; }
        ~Depth() { --executorWaits; }
    } depth;
    return sync.PostAndWait(post);
}

// --------------------------------------------------------------------------------------
//  pxEvtHandler
// --------------------------------------------------------------------------------------

pxEvtHandler::pxEvtHandler() : m_OwnerThreadId(0), m_Quitting(0), m_qpc_Start(0) {}

pxEvtHandler::~pxEvtHandler()
{
    // What nobody ran is dropped, its posters released.
    ReleaseAllQueued();
}

void pxEvtHandler::Log(const SysExecEvent* evt, const wxString& msg) const
{
    const wxString line = L"(" + GetEventHandlerName() + (evt ? evt->GetTitle() : wxString()) + L") " + msg;
    // The line goes in as an argument, not as the format, so a percent sign in a title is printed
    // as it is.
    logSourceSysEvents.Write(L"%s", line.wc_str());
}

void pxEvtHandler::SetActiveThread()
{
    m_OwnerThreadId.store(gettid(), std::memory_order_release);
}

bool pxEvtHandler::IsOwnerThread() const
{
    // Before SetActiveThread the stored id is 0, which no thread has, so the answer is false for
    // every caller.
    return m_OwnerThreadId.load(std::memory_order_acquire) == gettid();
}

void pxEvtHandler::ShutdownQueue()
{
    if (m_Quitting.exchange(1, std::memory_order_acq_rel) != 0)
        return;
    // The owner may be asleep in WaitForWork with nothing queued; without this wake-up it would
    // not see the flag.
    m_wakeup.Post();
}

void pxEvtHandler::AddPendingEvent(SysExecEvent* evt)
{
    if (!evt)
        return;
    std::unique_ptr<SysExecEvent> owned(evt);
    if (IsShuttingDown())
    {
        owned->SignalDone();
        return;
    }

    Threading::ScopedLock lock(m_mtx_pending);
    // Checked again under the lock: ReleaseAllQueued drains under it after setting the flag, so a
    // request that gets past this is either drained there or run.
    if (IsShuttingDown())
    {
        // The lock is let go first so that the woken poster does not run into a held mutex.
        lock.Release();
        owned->SignalDone();
        return;
    }
    if (logSourceSysEvents.IsActive())
        Log(evt, wxString::Format(L"Posting event! (pending=%d, idle=%d)", int(m_pendingEvents.size()),
                                  int(m_idleEvents.size())));
    m_pendingEvents.push_back(std::move(owned));
    // Only the step from empty to one request needs a wake-up, as the owner drains the list until
    // it is empty. A, B and C posted in a row while it sleeps cost one Post. A Post made while the
    // owner is busy is kept by the semaphore, so its next WaitForWork returns at once.
    if (m_pendingEvents.size() == 1)
        m_wakeup.Post();
}

void pxEvtHandler::AddIdleEvent(SysExecEvent* evt)
{
    if (!evt)
        return;
    std::unique_ptr<SysExecEvent> owned(evt);
    if (IsShuttingDown())
    {
        owned->SignalDone();
        return;
    }

    Threading::ScopedLock lock(m_mtx_pending);
    if (IsShuttingDown())
    {
        lock.Release();
        owned->SignalDone();
        return;
    }
    if (logSourceSysEvents.IsActive())
        Log(evt, wxString::Format(L"Posting event! (pending=%d, idle=%d) [idle]", int(m_pendingEvents.size()),
                                  int(m_idleEvents.size())));
    // With nothing pending the owner may be asleep, and the idle list alone would not wake it, so
    // the request goes in as a pending one. Otherwise the owner already has work to do and reaches
    // the idle list on its next round.
    if (m_pendingEvents.empty())
    {
        m_pendingEvents.push_back(std::move(owned));
        m_wakeup.Post();
    }
    else
        m_idleEvents.push_back(std::move(owned));
}

bool pxEvtHandler::TryInvokeOnExecutor(void (*method)())
{
    // Waiting here on the owner thread would block the very thread that has to run the request.
    if (IsOwnerThread())
        return false;
    EventWaitState sync;
    SysExecEvent_MethodVoid evt(method);
    evt.Critical();
    evt.SetSyncState(&sync);
    WaitOnExecutor(sync, [&] { PostEvent(evt); });
    return true;
}

bool pxEvtHandler::TryInvokeAsync(void (*method)(), const wxChar* traceTitle)
{
    if (IsOwnerThread())
        return false;
    // Not marked critical, so it is skipped once the queue is quitting; true means handed over,
    // not carried out.
    AddPendingEvent(new SysExecEvent_MethodVoid(method, traceTitle));
    return true;
}

void pxEvtHandler::ProcessEvents(EventList& list, bool isIdle)
{
    // The lock covers the list but not the running request, so other threads, and the request
    // itself, can post meanwhile. What they add to the pending list is run in the same pass,
    // because the loop tests the list afresh each time.
    Threading::ScopedLock lock(m_mtx_pending);
    while (!list.empty())
    {
        std::unique_ptr<SysExecEvent> evt = std::move(list.front());
        list.pop_front();

        if (IsShuttingDown() && !evt->RunsWhileQuitting())
        {
            if (logSourceSysEvents.IsActive())
                Log(evt.get(), L"Skipping Event: " + evt->GetTitle());
            evt->SignalDone();
            continue;
        }

        m_qpc_Start.store(GetCpuTicks(), std::memory_order_relaxed);
        lock.Release();

        // A request cut short (cancellation of this thread, or an exception RunGuarded does not
        // take) still releases its poster. One that finished has signalled already, and its
        // poster's state may be gone.
        struct Release
        {
            SysExecEvent& evt;
            bool finished = false;
            ~Release()
            {
                // The guard is declared after evt and so destroyed before it: the request still
                // exists here.
                if (!finished)
                    evt.SignalDone();
            }
        } release{*evt};

        if (logSourceSysEvents.IsActive())
            Log(evt.get(), wxString::Format(L"Executing... [%s]%s",
                                            evt->CancelOnExit() ? L"Cancelable" : L"Noncancelable",
                                            isIdle ? L"(Idle)" : L""));
        if (evt->CancelOnExit())
            evt->RunGuarded();
        else
        {
            Threading::ScopedNoCancel noCancel;
            evt->RunGuarded();
        }
        release.finished = true;

        const u64 elapsed = GetCpuTicks() - m_qpc_Start.load(std::memory_order_relaxed);
        if (logSourceSysEvents.IsActive())
        {
            const u64 freq = GetTickFrequency();
            // For example, 5,000,000 ticks at 1,000,000,000 per second give 5 ms.
            Log(evt.get(),
                wxString::Format(L"Event completed in %ums", unsigned(freq ? elapsed * 1000 / freq : 0)));
        }
        lock.Acquire();
        m_qpc_Start.store(0, std::memory_order_relaxed);
    }
}

void pxEvtHandler::ReleaseAllQueued()
{
    // The flag is set before the lock is taken: a poster that gets the lock later sees it and
    // refuses, and one that had the lock earlier has its request in the lists moved below.
    m_Quitting.store(1, std::memory_order_release);
    EventList left;
    {
        Threading::ScopedLock lock(m_mtx_pending);
        left.splice(left.end(), m_pendingEvents);
        left.splice(left.end(), m_idleEvents);
    }
    for (std::unique_ptr<SysExecEvent>& evt : left)
        evt->SignalDone();
}

// --------------------------------------------------------------------------------------
//  ExecutorThread
// --------------------------------------------------------------------------------------

ExecutorThread::ExecutorThread(pxEvtHandler* evtHandler) : _parent(L"SysExecutor"), m_EvtHandler(evtHandler)
{
}

ExecutorThread::~ExecutorThread()
{
    try
    {
        ShutdownQueue();
    }
    DESTRUCTOR_CATCHALL
    m_EvtHandler.reset();
}

void ExecutorThread::SetEvtHandler(pxEvtHandler* evtHandler)
{
    // RunThreadTask keeps a reference to the queue while it runs, so the queue must be set before
    // the thread starts.
    m_EvtHandler.reset(evtHandler);
}

void ExecutorThread::ShutdownQueue()
{
    if (!m_EvtHandler)
        return;
    if (!m_EvtHandler->IsShuttingDown())
        m_EvtHandler->ShutdownQueue();
    // The executor cannot wait for its own end; its loop stops by the flag once the current drain
    // is over.
    if (IsSelf())
        return;
    // At worst the caller waits about 14 seconds, 10 for the drain and 4 for the cancellation.
    if (!Block(DrainLimit))
        Cancel(CancelLimit);
}

void ExecutorThread::OnStart()
{
    m_name = L"SysExecutor";
    _parent::OnStart();
}

void ExecutorThread::RunThreadTask()
{
    if (!m_EvtHandler)
        return;
    pxEvtHandler& queue = *m_EvtHandler;
    queue.SetActiveThread();
    while (true)
    {
        queue.ProcessIdleEvents();
        queue.DoIdle();
        queue.WaitForWork();
        queue.ProcessPendingEvents();
        // Tested after the drain, so that critical requests still pending at shutdown run and the
        // others are skipped with their posters signalled.
        if (queue.IsShuttingDown())
            break;
    }
}

void ExecutorThread::OnThreadEnd()
{
    // Nothing drains the queue now, whether it quit or the thread was cancelled.
    if (m_EvtHandler)
        m_EvtHandler->ReleaseAllQueued();
    _parent::OnThreadEnd();
}
