#pragma once

#include <atomic>
#include <memory>

#include "AppEventListeners.h"
#include "ExecutorThread.h"
#include "System/SysCoreThread.h"
#include "Widgets/pxEvents.h"

class pxEvtHandler;

// The application's request queue; null while there is no application object.
pxEvtHandler* appExecutorQueue();
// True on the "SysExecutor" thread of the application.
bool isOnAppExecutor();

// The application's emulation thread. Every change of its life state is made on the executor:
// elsewhere, Suspend and Cancel wait for the executor to make it, and Resume, Reset and
// RequestReset are posted there. It reports its life to the application's core-thread listeners.
class AppCoreThread : public SysCoreThread
{
    typedef SysCoreThread _parent;

protected:
    // The configured disc source differs from the one in use: switched at the next wake-up.
    std::atomic<bool> m_resetCdvd;

public:
    AppCoreThread();
    ~AppCoreThread() override;

    // Every suspend is blocking, except one asked for on this thread itself, which is posted.
    void Suspend(bool isBlocking = true) override;
    void Resume() override;
    void Reset() override;
    void RequestReset() override;
    // Waits for the executor, which cancels the thread with a time limit. Does nothing without a
    // queue or once the queue quits.
    void Cancel(bool isBlocking = true) override;
    using _parent::Cancel;

    // Caller's thread: applies the settings, pausing the emulation through the executor while it
    // runs. One call at a time: false while another call, on any thread, is inside, and when the
    // thread did not stay paused.
    [[nodiscard]] bool ApplySettings(const EmuCoreConfig& src) override;
    // Caller's thread, inside a pause scope; exceptions of the load pass to the caller.
    void LoadStateFromBuffer(SafeArray<u8>& buffer) override;

    bool IsRunning() const { return IsThreadRunning(); }
    void ResetCdvd(bool pending) { m_resetCdvd.store(pending, std::memory_order_release); }
    bool IsCdvdResetPending() const { return m_resetCdvd.load(std::memory_order_acquire); }

protected:
    void OnThreadEnd() override;
    void RunThreadTask() override;
    void EnterSuspendedState() override;
    void LeaveParkedState(bool fromSuspended) override;
    void DoCpuReset() override;
    void OnMachineActivated() override;

public:
    // Emulation thread, every vsync: the application's per-frame work (frame rate, the PAD's keys)
    // is posted to the GUI thread, then the core's.
    void OnVsyncStart() override;
};

// The application's emulation thread: coreThread seen as what the application builds.
AppCoreThread& appCoreThread();

// Posts the status to the application's core-thread listeners (GUI thread); nothing without an
// application object. Never waits.
void PostCoreThreadStatus(CoreThreadStatus status);

class CoreThreadStatusEvent : public pxActionEvent
{
protected:
    CoreThreadStatus m_status;

public:
    explicit CoreThreadStatusEvent(CoreThreadStatus status = CoreThread_Indeterminate) : m_status(status) {}
    CoreThreadStatusEvent(const CoreThreadStatusEvent&) = default;
    wxEvent* Clone() const override { return new CoreThreadStatusEvent(*this); }
    CoreThreadStatus GetStatus() const { return m_status; }

protected:
    void Invoke() override;
};

// Calls a member of the emulation thread on the executor.
class SysExecEvent_CoreThreadMethod : public SysExecEvent
{
protected:
    void (AppCoreThread::*m_method)();
    bool m_IsCritical;

public:
    explicit SysExecEvent_CoreThreadMethod(void (AppCoreThread::*method)() = nullptr, bool critical = false)
        : m_method(method), m_IsCritical(critical)
    {
    }
    SysExecEvent_CoreThreadMethod(const SysExecEvent_CoreThreadMethod&) = default;
    SysExecEvent_CoreThreadMethod* Clone() const override { return new SysExecEvent_CoreThreadMethod(*this); }

    wxString GetTitle() const override { return L"CoreThreadMethod"; }
    bool RunsWhileQuitting() const override { return m_IsCritical; }
    bool CancelOnExit() const override { return false; }

protected:
    void Invoke() override;
};

// --------------------------------------------------------------------------------------
//  Core scopes
// --------------------------------------------------------------------------------------
// A scope stops the emulation for its lifetime: it asks the executor to suspend or pause the
// thread, and the executor stays parked inside that request until the scope ends and lets it
// resume the thread. A scope nested in one that already covers it does nothing. The emulation runs
// again at the end whenever it ran at the start.

class CoreScopeInterface
{
public:
    virtual ~CoreScopeInterface() = default;
    virtual void AllowResume() = 0;
    virtual void DisallowResume() = 0;
};

// Resume codes a scope hands the executor at its end.
enum CoreScopeResumeCode : int
{
    ScopeResume_Allowed = 1,
    ScopeResume_Disallowed = 2,
};

// The executor's side of a scope of another thread.
class SysExecEvent_CoreScope : public SysExecEvent
{
protected:
    EventWaitState* m_resume;       // the scope's resume state, not owned
    Threading::Mutex* m_mtx_resume; // the scope's resume lock, not owned

public:
    SysExecEvent_CoreScope() : m_resume(nullptr), m_mtx_resume(nullptr) {}
    SysExecEvent_CoreScope(const SysExecEvent_CoreScope&) = default;

    void SetResumeStates(EventWaitState* resume, Threading::Mutex* lock)
    {
        m_resume = resume;
        m_mtx_resume = lock;
    }

protected:
    virtual void DoScopedTask() {}
    // Executor, inside its own scope: releases the poster and stays parked until the poster's scope
    // ends; true when that scope allowed the resume. Returns holding the poster's resume lock, so
    // that the poster's scope ends only once the executor's own scope has resumed the thread (a
    // ResumeLockRelease declared before that scope lets it go): until then the emulation thread may
    // still read the settings that the poster goes on to change.
    bool ParkUntilScopeEnds();

    class ResumeLockRelease
    {
        SysExecEvent_CoreScope& m_event;

    public:
        explicit ResumeLockRelease(SysExecEvent_CoreScope& event) : m_event(event) {}
        ResumeLockRelease(const ResumeLockRelease&) = delete;
        ResumeLockRelease& operator=(const ResumeLockRelease&) = delete;
        ~ResumeLockRelease();
    };

private:
    bool m_holdsResumeLock = false;
};

class SysExecEvent_CloseCoreThread : public SysExecEvent_CoreScope
{
public:
    SysExecEvent_CloseCoreThread* Clone() const override { return new SysExecEvent_CloseCoreThread(*this); }
    wxString GetTitle() const override { return L"CloseCoreThread"; }

protected:
    void Invoke() override;
};

class SysExecEvent_PauseCoreThread : public SysExecEvent_CoreScope
{
public:
    SysExecEvent_PauseCoreThread* Clone() const override { return new SysExecEvent_PauseCoreThread(*this); }
    wxString GetTitle() const override { return L"PauseCoreThread"; }

protected:
    void Invoke() override;
};

class CoreScopeBase : public CoreScopeInterface
{
protected:
    bool m_allowResume = false;
    bool m_alreadyStopped = false;
    bool m_alreadyScoped = false;
    bool m_posted = false; // the executor is parked in this scope's request
    EventWaitState m_done;
    EventWaitState m_resume;
    Threading::Mutex m_mtx_resume;

public:
    ~CoreScopeBase() override = default;
    void AllowResume() override { m_allowResume = true; }
    void DisallowResume() override { m_allowResume = false; }

protected:
    // Owned request. False (request deleted) on the executor, which acts itself; else true once
    // the executor has stopped the thread. Rethrows the request's exception.
    virtual bool PostToExecutor(SysExecEvent_CoreScope* evt);
    void DoResume();
};

class CoreSuspendScope : public CoreScopeBase
{
public:
    CoreSuspendScope();
    ~CoreSuspendScope() override;
};

class CorePauseScope : public CoreScopeBase
{
public:
    // Owned; null posts a plain pause request.
    explicit CorePauseScope(SysExecEvent_CoreScope* evt = nullptr);
    ~CorePauseScope() override;
};

// Pauses when the GS plug-in draws into the program's window (it has GSopen2), else suspends.
class CorePopupScope : public CoreScopeInterface
{
protected:
    std::unique_ptr<CoreScopeInterface> m_scope;

public:
    CorePopupScope();
    void AllowResume() override { m_scope->AllowResume(); }
    void DisallowResume() override { m_scope->DisallowResume(); }
};
