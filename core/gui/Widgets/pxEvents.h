#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include <wx/event.h>

#include "Utilities/Exceptions.h"
#include "Utilities/Semaphore.h"

class pxSimpleEvent;
class pxActionEvent;
class pxSynchronousCommandEvent;

// Event types of the application's own events. Their numbers come from the library's counter at
// static initialisation and are never stored.
wxDECLARE_EVENT(pxEvtType_DeleteObject, wxCommandEvent);
wxDECLARE_EVENT(pxEvtType_DeleteThread, wxCommandEvent);
wxDECLARE_EVENT(pxEvtType_StartIdleTimer, pxSimpleEvent);
wxDECLARE_EVENT(pxEvtType_InvokeAction, pxActionEvent);
wxDECLARE_EVENT(pxEvtType_SyncCommand, pxSynchronousCommandEvent);
wxDECLARE_EVENT(pxEvtType_DialogCreated, wxCommandEvent);
wxDECLARE_EVENT(pxEvtType_TaskComplete, wxCommandEvent);

// Through this a thread waits for work it posted to another thread, and receives the result and any
// exception raised by that work. It lives on the waiter's stack and must outlive the wait; events
// point at it without owning it.
class EventWaitState
{
protected:
    std::atomic<bool> m_posted{false};
    Threading::Semaphore m_sema;
    std::unique_ptr<Exception::BaseException> m_except;
    int m_result = 0;

public:
    EventWaitState() = default;
    virtual ~EventWaitState() = default;
    EventWaitState(const EventWaitState&) = delete;
    EventWaitState& operator=(const EventWaitState&) = delete;

    // Takes the exception for the waiter. Once the result is posted the waiter may be gone, so the
    // exception is relayed to the GUI thread and raised there instead.
    void SetException(Exception::BaseException* ex);
    void SetException(const Exception::BaseException& ex);

    // Set by the signalling side before Signal.
    void SetResult(int result) { m_result = result; }
    int GetResult() const { return m_result; }
    bool IsPosted() const { return m_posted.load(std::memory_order_acquire); }
    Threading::Semaphore& GetSemaphore() { return m_sema; }

    // Waits with cancellation disabled (the other side still refers to this object), then rethrows
    // the stored exception or returns the result.
    int Wait();
    void WaitNoRethrow();
    // The same, with the post that refers to this object made after cancellation is disabled: a
    // poster cancelled in the post itself would leave the other side a state that is gone.
    int PostAndWait(const std::function<void()>& post);
    // Wakes the waiter once; later calls do nothing. The object may be gone when this returns.
    void Signal();

private:
    void waitUncancelled(const std::function<void()>& post);
};

// A plain event of a given type, without id or data.
class pxSimpleEvent : public wxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxSimpleEvent);

public:
    explicit pxSimpleEvent(wxEventType evtType = wxEVT_NULL) : wxEvent(0, evtType) {}
    pxSimpleEvent(const pxSimpleEvent&) = default;
    wxEvent* Clone() const override { return new pxSimpleEvent(*this); }
};

// An action to run on the GUI thread. Subclasses give the action (Invoke); posting, waiting and
// carrying exceptions back are done here. Every clone refers to the same wait state.
class pxActionEvent : public wxEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxActionEvent);

protected:
    EventWaitState* m_state; // not owned; null for a post nobody waits for

public:
    explicit pxActionEvent(EventWaitState* state = nullptr, wxEventType evtType = pxEvtType_InvokeAction)
        : wxEvent(0, evtType), m_state(state)
    {
    }
    pxActionEvent(const pxActionEvent&) = default;
    ~pxActionEvent() override = default;

    wxEvent* Clone() const override { return new pxActionEvent(*this); }

    EventWaitState* GetSyncState() const { return m_state; }
    void SetSyncState(EventWaitState* state) { m_state = state; }

    // Marks the exception with the event's class name; without a waiter it is thrown at once
    // (and deleted as the throw unwinds), else the waiter receives it.
    virtual void SetException(Exception::BaseException* ex);
    void SetException(const Exception::BaseException& ex);

    // GUI thread: runs the action, hands what it throws to SetException and wakes the waiter.
    virtual void RunGuarded();

protected:
    virtual void Invoke() {}
};

// Calls a plain function on the GUI thread.
class pxRpcEvent : public pxActionEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxRpcEvent);

protected:
    void (*m_method)();

public:
    explicit pxRpcEvent(void (*method)() = nullptr, EventWaitState* state = nullptr)
        : pxActionEvent(state), m_method(method)
    {
    }
    pxRpcEvent(const pxRpcEvent&) = default;

    wxEvent* Clone() const override { return new pxRpcEvent(*this); }

protected:
    void Invoke() override
    {
        if (m_method)
            m_method();
    }
};

// Raises an exception on the GUI thread. Copies share the exception; the copy that is dispatched
// consumes it, so a queued relay that never runs leaves it behind.
class pxExceptionRelayEvent : public pxActionEvent
{
protected:
    Exception::BaseException* m_except;

public:
    explicit pxExceptionRelayEvent(Exception::BaseException* ex = nullptr) : m_except(ex) {}
    explicit pxExceptionRelayEvent(const Exception::BaseException& ex) : m_except(ex.Clone()) {}
    pxExceptionRelayEvent(const pxExceptionRelayEvent&) = default;

    wxEvent* Clone() const override { return new pxExceptionRelayEvent(*this); }

protected:
    void Invoke() override;
};

// A command event processed synchronously under its real type by the application, with a waiter.
class pxSynchronousCommandEvent : public wxCommandEvent
{
    wxDECLARE_DYNAMIC_CLASS_NO_ASSIGN(pxSynchronousCommandEvent);

protected:
    EventWaitState* m_state; // not owned
    wxEventType m_realEvent;

public:
    explicit pxSynchronousCommandEvent(EventWaitState* state = nullptr, wxEventType realType = wxEVT_NULL,
                                       int winid = 0)
        : wxCommandEvent(pxEvtType_SyncCommand, winid), m_state(state), m_realEvent(realType)
    {
    }
    pxSynchronousCommandEvent(const pxSynchronousCommandEvent&) = default;

    wxEvent* Clone() const override { return new pxSynchronousCommandEvent(*this); }

    EventWaitState* GetSyncState() const { return m_state; }
    void SetSyncState(EventWaitState* state) { m_state = state; }
    wxEventType GetRealEventType() const { return m_realEvent; }

    // Without a waiter the exception is thrown at once; no class-name mark is added here.
    void SetException(const Exception::BaseException& ex);
    void SetException(Exception::BaseException* ex);
};
