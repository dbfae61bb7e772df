#pragma once

#include <list>
#include <memory>

#include <wx/app.h>
#include <wx/timer.h>

#include "Utilities/LogSource.h"
#include "Utilities/Mutex.h"
#include "pxEvents.h"

namespace Threading
{
class pxThread;
}

// Idle-queue and other uncommon event activity; off unless switched on, and not offered by the
// program log window.
extern ConsoleLogSource logSourceAppEvents;

// The application base: runs functions and actions on the GUI thread for any thread (waiting for
// them when asked, with their exceptions carried back), keeps the idle queue, and deletes finished
// thread objects on the GUI thread.
class wxAppWithHelpers : public wxApp
{
    wxDECLARE_DYNAMIC_CLASS_NO_COPY(wxAppWithHelpers);

protected:
    std::list<std::unique_ptr<wxEvent>> m_IdleEventQueue; // oldest first
    Threading::Mutex m_IdleEventMutex;
    // Made by OnInit, not the constructor: a timer asks the application for its traits, and the
    // traits must come from the finished (derived) application object.
    std::unique_ptr<wxTimer> m_IdleEventTimer;

public:
    wxAppWithHelpers();
    ~wxAppWithHelpers() override;

    void CleanUp() override;
    bool OnInit() override;

    void PostMethodToGuiThread(void (*method)());
    void PostMethodWhenIdle(void (*method)());
    // False on the GUI thread, where nothing is posted and the caller does the work itself.
    bool TryPostToGuiThread(void (*method)());
    // False on the GUI thread (nothing runs); elsewhere true once the function ran there. Its
    // exception is rethrown here.
    bool TryInvokeOnGuiThread(void (*method)());
    void InvokeMethodOnGuiThread(void (*method)());

    bool RunActionSync(pxActionEvent& evt);
    void InvokeActionSync(pxActionEvent& evt);

    void QueueIdleEvent(const wxEvent& evt);
    // For threads other than the GUI thread: returns once everything queued on the idle queue
    // before the call has been dispatched.
    void Ping();
    // Takes ownership of the thread object; it is deleted on the GUI thread.
    void DeleteThread(Threading::pxThread& thread);

    bool ProcessEvent(wxEvent& evt) override;

    // GUI thread: dispatches the idle queue; the tag goes into the log lines.
    void DispatchIdleQueue(const wxChar* tag = L"");

protected:
    void OnSyncCommandEvent(pxSynchronousCommandEvent& evt);
    void OnInvokeActionEvent(pxActionEvent& evt);
    void OnStartIdleTimer(pxSimpleEvent& evt);
    void OnDeleteObjectEvent(wxCommandEvent& evt);
    void OnDeleteThreadEvent(wxCommandEvent& evt);
    void OnIdle(wxIdleEvent& evt);
    void OnIdleQueueTimeout(wxTimerEvent& evt);
};

// The GUI thread: the thread the library recorded as its main thread, or any thread before it
// recorded one.
bool wxIsGuiThread();
