/*
 * Runs work on the GUI thread for other threads, at once or when the application is idle. Direct
 * posts go through the pending events; idle posts go into a queue behind m_IdleEventMutex, which
 * idle events or a 100 ms timer empty through DispatchIdleQueue. Synchronous calls put an
 * EventWaitState on the caller's stack and block until it is signalled, so the GUI thread, which
 * would wait for itself, never takes that path. OnInit must run first, as it binds the handlers
 * and creates the timer they use.
 */
#include "wxAppWithHelpers.h"

#include <stdexcept>

#include <wx/thread.h>
#include <wx/window.h>

#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"
#include "wxGuiTools.h"

ConsoleLogSource logSourceAppEvents(
    LogSourceDescriptor{L"AppEvents", L"App Events",
                        L"Includes idle event processing and some other uncommon event usages.", nullptr},
    0);

wxIMPLEMENT_DYNAMIC_CLASS(wxAppWithHelpers, wxApp);

namespace
{
// What GUI-thread waits do between their slices while the application exists: let the interface
// run. Yield refuses to nest itself; a wait inside a yield does not yield again anyway.
void yieldToGui()
{
    if (wxTheApp)
        wxTheApp->Yield(true);
}

// GUI-thread waits show the hourglass through the busy-cursor stack.
constexpr Threading::GuiWaitHooks guiWaitHooks = {
    .YieldIfNeeded = yieldToGui,
    .BeginBusyCursor = BusyCursorScope::Begin,
    .EndBusyCursor = BusyCursorScope::End,
};

void logThread(const wxString& name, const wxChar* msg)
{
    if (logSourcePxThread.IsActive())
        logSourcePxThread.Msg(name, msg);
}
} // namespace

bool wxIsGuiThread()
{
    return wxThread::IsMain();
}

wxAppWithHelpers::wxAppWithHelpers() = default;

wxAppWithHelpers::~wxAppWithHelpers()
{
    Threading::InstallGuiWaitHooks(nullptr);
}

void wxAppWithHelpers::CleanUp()
{
    wxApp::CleanUp();
}

bool wxAppWithHelpers::OnInit()
{
    // Method pointers, not functors: the library passes only method handlers through the
    // application's HandleEvent, where the application reports what escapes a handler.
    Bind(pxEvtType_SyncCommand, &wxAppWithHelpers::OnSyncCommandEvent, this);
    Bind(pxEvtType_InvokeAction, &wxAppWithHelpers::OnInvokeActionEvent, this);
    Bind(pxEvtType_StartIdleTimer, &wxAppWithHelpers::OnStartIdleTimer, this);
    Bind(pxEvtType_DeleteObject, &wxAppWithHelpers::OnDeleteObjectEvent, this);
    Bind(pxEvtType_DeleteThread, &wxAppWithHelpers::OnDeleteThreadEvent, this);
    Bind(wxEVT_IDLE, &wxAppWithHelpers::OnIdle, this);

    // An id of its own: other timers of the application deliver to it too.
    m_IdleEventTimer = std::make_unique<wxTimer>(this, wxWindow::NewControlId());
    Bind(wxEVT_TIMER, &wxAppWithHelpers::OnIdleQueueTimeout, this, m_IdleEventTimer->GetId());

    // Installed only after the handlers and the timer exist, because a wait that yields may
    // dispatch events that need them.
    Threading::InstallGuiWaitHooks(&guiWaitHooks);
    return wxApp::OnInit();
}

// --------------------------------------------------------------------------------------
//  Posting and invoking
// --------------------------------------------------------------------------------------

void wxAppWithHelpers::PostMethodToGuiThread(void (*method)())
{
    AddPendingEvent(pxRpcEvent(method));
}

void wxAppWithHelpers::PostMethodWhenIdle(void (*method)())
{
    QueueIdleEvent(pxRpcEvent(method));
}

bool wxAppWithHelpers::TryPostToGuiThread(void (*method)())
{
    if (wxIsGuiThread())
        return false;
    AddPendingEvent(pxRpcEvent(method));
    return true;
}

bool wxAppWithHelpers::TryInvokeOnGuiThread(void (*method)())
{
    if (wxIsGuiThread())
        return false;
    // The queued event points at this local state, which the wait keeps alive until the method has
    // run. An exception from the method is raised here, in the calling thread.
    EventWaitState sync;
    sync.PostAndWait([&] { AddPendingEvent(pxRpcEvent(method, &sync)); });
    return true;
}

void wxAppWithHelpers::InvokeMethodOnGuiThread(void (*method)())
{
    if (!TryInvokeOnGuiThread(method))
        method();
}

// On the GUI thread the result tells whether a handler processed the event; from another thread it
// is true once the action has run.
bool wxAppWithHelpers::RunActionSync(pxActionEvent& evt)
{
    if (wxIsGuiThread())
        return ProcessEvent(evt);
    EventWaitState sync;
    // The queued copy must carry the state: point the event at it before posting.
    evt.SetSyncState(&sync);
    sync.PostAndWait([&] { AddPendingEvent(evt); });
    return true;
}

void wxAppWithHelpers::InvokeActionSync(pxActionEvent& evt)
{
    if (wxIsGuiThread())
        evt.RunGuarded();
    else
        RunActionSync(evt);
}

bool wxAppWithHelpers::ProcessEvent(wxEvent& evt)
{
    return wxApp::ProcessEvent(evt);
}

// --------------------------------------------------------------------------------------
//  Idle queue
// --------------------------------------------------------------------------------------

void wxAppWithHelpers::QueueIdleEvent(const wxEvent& evt)
{
    // The lock spans the check, the post and the insertion. OnStartIdleTimer takes the same lock,
    // so it cannot look at the queue before the event is in it. Only the first event into an empty
    // queue asks for the timer.
    Threading::ScopedLock lock(m_IdleEventMutex);
    // Without idle events the queue is still served within the timer's 100 ms.
    if (m_IdleEventQueue.empty())
        AddPendingEvent(pxSimpleEvent(pxEvtType_StartIdleTimer));
    m_IdleEventQueue.emplace_back(evt.Clone());
}

void wxAppWithHelpers::DispatchIdleQueue(const wxChar* tag)
{
    std::list<std::unique_ptr<wxEvent>> postponed;
    Threading::ScopedLock lock(m_IdleEventMutex);

    // A handler that throws leaves through here: the postponed events go back to the front of the
    // queue rather than being lost with the list.
    struct RequeueOnThrow
    {
        wxAppWithHelpers& app;
        std::list<std::unique_ptr<wxEvent>>& postponed;
        Threading::ScopedLock& lock;
        // Runs before the lock's own destructor, as requeue is declared after lock. A throw comes
        // out of ProcessEvent with the lock released, hence the reacquire. On a normal exit
        // postponed is already empty and nothing happens.
        ~RequeueOnThrow()
        {
            if (postponed.empty())
                return;
            if (!lock.IsLocked())
                lock.Acquire();
            app.m_IdleEventQueue.splice(app.m_IdleEventQueue.begin(), postponed);
        }
    } requeue{*this, postponed, lock};

    while (!m_IdleEventQueue.empty())
    {
        // The lock is held only around access to the queue. Handlers run without it, so they can
        // queue more events, which this same loop then serves.
        std::unique_ptr<wxEvent> evt = std::move(m_IdleEventQueue.front());
        m_IdleEventQueue.pop_front();
        lock.Release();

        if (WaitYieldInProgress && evt->GetEventType() == pxEvtType_DeleteThread)
        {
            // The waiting code may hold one of the thread's mutexes or semaphores.
            if (logSourcePxThread.IsActive())
            {
                const auto* thread =
                    static_cast<Threading::pxThread*>(static_cast<wxCommandEvent&>(*evt).GetClientData());
                logThread(thread ? Threading::GetThreadName(*thread) : wxString(L"null"),
                          L"Deletion postponed due to mutex or semaphore dependency.");
            }
            // Kept in a separate list: back in the queue it would be popped again and the loop
            // would not end.
            postponed.push_back(std::move(evt));
        }
        else
        {
            if (logSourceAppEvents.IsActive())
                logSourceAppEvents.Write(L"(AppIdleQueue%s) Dispatching event '%s'", tag,
                                         evt->GetClassInfo()->GetClassName());
            ProcessEvent(*evt);
        }
        lock.Acquire();
    }

    // Counted first, since the splice empties the list. With delete A, call B and delete C queued
    // during such a wait, B runs, A and C return to the queue in that order, and count is 2.
    const size_t count = postponed.size();
    m_IdleEventQueue.splice(m_IdleEventQueue.end(), postponed);
    if (count && logSourceAppEvents.IsActive())
        logSourceAppEvents.Write(L"(AppIdleQueue%s) %d events postponed due to dependencies.", tag,
                                 static_cast<int>(count));
}

void wxAppWithHelpers::Ping()
{
    if (logSourcePxThread.IsActive())
        logSourcePxThread.Msg(GetCurrentThreadName(), L"App Event Ping Requested.");
    if (wxIsGuiThread())
    {
        // The GUI thread would wait for itself: serve the queue here instead.
        DispatchIdleQueue();
        return;
    }
    EventWaitState sync;
    // The event's action is empty; running it only signals. It is queued behind the events already
    // there, so the wait ends after those have been dispatched or postponed.
    sync.PostAndWait([&] { QueueIdleEvent(pxActionEvent(&sync)); });
}

// The handler of this event deletes the object, so the caller must give up its ownership here.
void wxAppWithHelpers::DeleteThread(Threading::pxThread& thread)
{
    logThread(Threading::GetThreadName(thread), L"Scheduling for deletion...");
    wxCommandEvent evt(pxEvtType_DeleteThread);
    evt.SetClientData(&thread);
    QueueIdleEvent(evt);
}

// --------------------------------------------------------------------------------------
//  Handlers
// --------------------------------------------------------------------------------------

void wxAppWithHelpers::OnSyncCommandEvent(pxSynchronousCommandEvent& evt)
{
    if (logSourceAppEvents.IsActive())
        logSourceAppEvents.Write(L"(App) Executing command event synchronously...");

    // With the real type set, the second ProcessEvent looks for the command's own handlers instead
    // of coming back to this one.
    evt.SetEventType(evt.GetRealEventType());
    try
    {
        ProcessEvent(evt);
    }
    catch (const Exception::BaseException& ex)
    {
        evt.SetException(ex);
    }
    catch (const std::runtime_error& ex)
    {
        evt.SetException(new Exception::RuntimeError(ex, evt.GetClassInfo()->GetClassName()));
    }
    if (EventWaitState* state = evt.GetSyncState())
        state->GetSemaphore().Post();
}

void wxAppWithHelpers::OnInvokeActionEvent(pxActionEvent& evt)
{
    evt.RunGuarded();
}

void wxAppWithHelpers::OnStartIdleTimer(pxSimpleEvent&)
{
    Threading::ScopedLock lock(m_IdleEventMutex);
    // An idle event may have emptied the queue before this request arrived; then no timer is
    // needed.
    if (!m_IdleEventQueue.empty())
        m_IdleEventTimer->Start(100, wxTIMER_ONE_SHOT);
}

void wxAppWithHelpers::OnDeleteObjectEvent(wxCommandEvent& evt)
{
    delete evt.GetClientObject();
    evt.SetClientObject(nullptr);
}

void wxAppWithHelpers::OnDeleteThreadEvent(wxCommandEvent& evt)
{
    // Deletes the object on every way out, including a throw from RethrowException at the end,
    // which brings the thread's stored exception to the GUI thread.
    std::unique_ptr<Threading::pxThread> thread(static_cast<Threading::pxThread*>(evt.GetClientData()));
    evt.SetClientData(nullptr);
    if (!thread)
    {
        logThread(L"null", L"OnDeleteThread: NULL thread object received (and ignored).");
        return;
    }
    if (logSourcePxThread.IsActive())
    {
        wxString msg = L"Thread object deleted successfully";
        if (thread->HasPendingException())
            msg += L" [exception pending!]";
        logSourcePxThread.Msg(thread->GetName(), msg.wc_str());
    }
    thread->RethrowException();
}

void wxAppWithHelpers::OnIdle(wxIdleEvent& evt)
{
    // Skipping lets the library's own idle processing run as well. The timer is stopped because
    // the queue is served right here.
    evt.Skip();
    m_IdleEventTimer->Stop();
    DispatchIdleQueue();
}

void wxAppWithHelpers::OnIdleQueueTimeout(wxTimerEvent&)
{
    DispatchIdleQueue(L"[Timeout]");
}
