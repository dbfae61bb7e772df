/*
 * Carries work and exceptions between threads. A thread posts an event that points at its
 * EventWaitState and blocks on the semaphore there; RunGuarded runs the action on the GUI thread,
 * stores what it throws in the state and signals. The waiter then raises the stored exception in
 * its own thread or takes the result. Without a waiter the exception is thrown where the event
 * runs.
 */
#include "pxEvents.h"

#include <pthread.h>
#include <stdexcept>

#include <wx/app.h>

// Defined in this order in one file, so their numbers follow it.
wxDEFINE_EVENT(pxEvtType_DeleteObject, wxCommandEvent);
wxDEFINE_EVENT(pxEvtType_DeleteThread, wxCommandEvent);
wxDEFINE_EVENT(pxEvtType_StartIdleTimer, pxSimpleEvent);
wxDEFINE_EVENT(pxEvtType_InvokeAction, pxActionEvent);
wxDEFINE_EVENT(pxEvtType_SyncCommand, pxSynchronousCommandEvent);
wxDEFINE_EVENT(pxEvtType_DialogCreated, wxCommandEvent);
wxDEFINE_EVENT(pxEvtType_TaskComplete, wxCommandEvent);

// The class information gives the names used in exception messages and logs; pxExceptionRelayEvent
// has none of its own and reports pxActionEvent.
wxIMPLEMENT_DYNAMIC_CLASS(pxSimpleEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(pxActionEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(pxRpcEvent, pxActionEvent);
wxIMPLEMENT_DYNAMIC_CLASS(pxSynchronousCommandEvent, wxCommandEvent);

// --------------------------------------------------------------------------------------
//  EventWaitState
// --------------------------------------------------------------------------------------

void EventWaitState::SetException(Exception::BaseException* ex)
{
    if (!ex)
        return;
    if (!IsPosted())
    {
        // A second exception before the signal replaces and frees the first.
        m_except.reset(ex);
        return;
    }
    if (wxTheApp)
        wxTheApp->AddPendingEvent(pxExceptionRelayEvent(ex));
    else
        delete ex;
}

void EventWaitState::SetException(const Exception::BaseException& ex)
{
    SetException(ex.Clone());
}

void EventWaitState::waitUncancelled(const std::function<void()>& post)
{
    // The old state is restored rather than cancellation switched on, so a caller that had already
    // disabled it keeps it disabled.
    int oldState;
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &oldState);
    try
    {
        if (post)
            post();
    }
    catch (...)
    {
        // The post failed, so there is nothing to wait for. Cancellation is off: this is never
        // a forced unwinding.
        pthread_setcancelstate(oldState, nullptr);
        throw;
    }
    m_sema.Wait();
    pthread_setcancelstate(oldState, nullptr);
}

int EventWaitState::PostAndWait(const std::function<void()>& post)
{
    waitUncancelled(post);
    // Read without a lock: the semaphore orders these reads after the writes the other side made
    // before Signal.
    if (m_except)
        m_except->Rethrow();
    return m_result;
}

int EventWaitState::Wait()
{
    return PostAndWait(nullptr);
}

void EventWaitState::WaitNoRethrow()
{
    waitUncancelled(nullptr);
}

void EventWaitState::Signal()
{
    // Only the first caller sees false and posts. The flag is set before the post because the
    // waiter may destroy the object as soon as it wakes.
    if (!m_posted.exchange(true, std::memory_order_acq_rel))
        m_sema.Post();
}

// --------------------------------------------------------------------------------------
//  pxActionEvent
// --------------------------------------------------------------------------------------

void pxActionEvent::SetException(Exception::BaseException* ex)
{
    std::unique_ptr<Exception::BaseException> owned(ex);
    ex->DiagMsg() = wxString::Format(L"(%s) ", GetClassInfo()->GetClassName()) + ex->DiagMsg();
    if (!m_state)
        ex->Rethrow();
    m_state->SetException(owned.release());
}

void pxActionEvent::SetException(const Exception::BaseException& ex)
{
    SetException(ex.Clone());
}

void pxActionEvent::RunGuarded()
{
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
    if (m_state)
        m_state->Signal();
}

void pxExceptionRelayEvent::Invoke()
{
    if (!m_except)
        return;
    // This copy gives up its pointer before throwing, and the local owner frees the exception
    // during unwinding. RunGuarded catches the throw and, as a relay is built without a waiter,
    // throws it on to its caller.
    std::unique_ptr<Exception::BaseException> ex(m_except);
    m_except = nullptr;
    ex->Rethrow();
}

// --------------------------------------------------------------------------------------
//  pxSynchronousCommandEvent
// --------------------------------------------------------------------------------------

void pxSynchronousCommandEvent::SetException(const Exception::BaseException& ex)
{
    if (!m_state)
        ex.Rethrow();
    m_state->SetException(ex.Clone());
}

void pxSynchronousCommandEvent::SetException(Exception::BaseException* ex)
{
    std::unique_ptr<Exception::BaseException> owned(ex);
    if (!m_state)
        ex->Rethrow();
    m_state->SetException(owned.release());
}
