#include "AppCoreThread.h"

#include "App.h"
#include "AppConfig.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginManager.h"
#include "Utilities/Exceptions.h"

using namespace Threading;

namespace
{
// The scopes this thread holds, by kind.
thread_local bool holdsSuspendScope = false;
thread_local bool holdsPauseScope = false;

void suspendOnExecutor()
{
    appCoreThread().Suspend(true);
}

void cancelOnExecutor()
{
    appCoreThread().Cancel(true);
}

// Posts a call of the member on the executor; without an application nothing is posted.
void postToExecutor(void (AppCoreThread::*method)())
{
    if (pxEvtHandler* queue = appExecutorQueue())
        queue->AddPendingEvent(new SysExecEvent_CoreThreadMethod(method));
}
} // namespace

pxEvtHandler* appExecutorQueue()
{
    TavroApp* app = tavroApp();
    return app ? app->SysExecutorThread.GetEvtHandler() : nullptr;
}

bool isOnAppExecutor()
{
    TavroApp* app = tavroApp();
    return app && app->SysExecutorThread.IsSelf();
}

AppCoreThread& appCoreThread()
{
    return static_cast<AppCoreThread&>(*coreThread);
}

void PostCoreThreadStatus(CoreThreadStatus status)
{
    if (TavroApp* app = tavroApp())
        app->AddPendingEvent(CoreThreadStatusEvent(status));
}

void CoreThreadStatusEvent::Invoke()
{
    if (TavroApp* app = tavroApp())
        app->OnCoreThreadStatus(m_status);
}

void SysExecEvent_CoreThreadMethod::Invoke()
{
    if (m_method)
        (appCoreThread().*m_method)();
}

void TavroApp::OnCoreThreadStatus(CoreThreadStatus status)
{
    if (status == CoreThread_Started || status == CoreThread_Reset || status == CoreThread_Stopped)
        FpsManager.Reset();
    // A modifier released while the machine was parked never reached the forwarded key record.
    PadKeyEvent.m_shiftDown = PadKeyEvent.m_controlDown = PadKeyEvent.m_altDown = false;
    m_evtsrc_CoreThreadStatus.Dispatch(status);
    // An exception that ended the emulation thread reaches the application's error handling here.
    coreThread->RethrowException();
}

// --------------------------------------------------------------------------------------
//  AppCoreThread
// --------------------------------------------------------------------------------------

AppCoreThread::AppCoreThread() : m_resetCdvd(false) {}

AppCoreThread::~AppCoreThread()
{
    try
    {
        m_hasActiveMachine.store(false, std::memory_order_release);
        _parent::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

void AppCoreThread::Suspend(bool)
{
    if (!IsThreadRunning() || GetExecutionMode() <= Suspended)
        return;

    pxEvtHandler* queue = appExecutorQueue();
    if (IsSelf())
    {
        // This thread cannot wait for its own park: the executor suspends it.
        if (queue)
            queue->TryInvokeAsync(suspendOnExecutor, L"AppCoreThread::Suspend");
        return;
    }
    if (queue && !isOnAppExecutor() && queue->TryInvokeOnExecutor(suspendOnExecutor))
        return;
    _parent::Suspend(true);
}

void AppCoreThread::Resume()
{
    // Without an application there is no executor to post to: the caller is the only requester.
    if (appExecutorQueue() && !isOnAppExecutor())
    {
        postToExecutor(&AppCoreThread::Resume);
        return;
    }
    corePlugins->Init();
    _parent::Resume();
}

void AppCoreThread::Reset()
{
    if (appExecutorQueue() && !isOnAppExecutor())
    {
        postToExecutor(&AppCoreThread::Reset);
        return;
    }
    _parent::Reset();
}

void AppCoreThread::RequestReset()
{
    if (appExecutorQueue() && !isOnAppExecutor())
    {
        postToExecutor(&AppCoreThread::RequestReset);
        return;
    }
    ScopedLock locker(RequestLock());
    AppCoreThread::Suspend(true);
    m_resetVirtualMachine.store(true, std::memory_order_release);
    m_hasActiveMachine.store(false, std::memory_order_release);
    // The park's status event may have been handled while the flag was still set: what follows
    // the flag is refreshed now that it is clear.
    PostCoreThreadStatus(CoreThread_Indeterminate);
}

void AppCoreThread::Cancel(bool)
{
    pxEvtHandler* queue = appExecutorQueue();
    if (!queue || queue->IsShuttingDown())
        return;
    if (!isOnAppExecutor() && queue->TryInvokeOnExecutor(cancelOnExecutor))
        return;
    m_hasActiveMachine.store(false, std::memory_order_release);
    _parent::Cancel(wxTimeSpan::Seconds(4));
}

bool AppCoreThread::ApplySettings(const EmuCoreConfig& src)
{
    // Applying pauses the machine, and a pause may run code that applies settings again: one call
    // at a time. A call that finds another inside is refused rather than made to wait, since the
    // first may be waiting on the executor, and the executor on it.
    static std::atomic<bool> applying{false};
    if (applying.exchange(true, std::memory_order_acq_rel))
        return false;
    struct Leave
    {
        ~Leave() { applying.store(false, std::memory_order_release); }
    } leave;

    EmuCoreConfig fixup = src;
    // The command line's overrides, and the master switches of the hacks and the fixes.
    if (commandLineOverrides.DisableSpeedhacks || (appConfig && !appConfig->EnableSpeedHacks))
    {
        fixup.Speedhacks.bitset = 0;
        fixup.Speedhacks.EECycleRate = 0;
        fixup.Speedhacks.VUCycleSteal = 0;
    }
    if (commandLineOverrides.ApplyCustomGamefixes)
    {
        for (unsigned i = 0; i < GamefixConfig::Count; ++i)
            fixup.Gamefixes.Set(i, commandLineOverrides.Gamefixes.Get(i));
    }
    else if (appConfig && !appConfig->EnableGameFixes)
        fixup.Gamefixes.bitset = 0;
    if (fixup == emuConfig)
        return true;
    if (GetExecutionMode() < Running)
        return _parent::ApplySettings(fixup);
    CorePauseScope paused;
    const bool applied = _parent::ApplySettings(fixup);
    paused.AllowResume();
    return applied;
}

void AppCoreThread::LoadStateFromBuffer(SafeArray<u8>& buffer)
{
    CorePauseScope paused;
    _parent::LoadStateFromBuffer(buffer);
    paused.AllowResume();
}

void AppCoreThread::OnThreadEnd()
{
    m_ExecMode.store(SuspendRequested, std::memory_order_release);
    PostCoreThreadStatus(CoreThread_Stopped);
    _parent::OnThreadEnd();
}

void AppCoreThread::RunThreadTask()
{
    PostCoreThreadStatus(CoreThread_Started);
    m_executionErrors = 0;
    _parent::RunThreadTask();
}

void AppCoreThread::EnterSuspendedState()
{
    _parent::EnterSuspendedState();
    PostCoreThreadStatus(CoreThread_Suspended);
}

void AppCoreThread::LeaveParkedState(bool fromSuspended)
{
    _parent::LeaveParkedState(fromSuspended);
    PostCoreThreadStatus(CoreThread_Resumed);
}

// The status events of the resume came before the machine was active: what follows the flag (the
// boot entries, "Shutdown") is refreshed.
void AppCoreThread::OnMachineActivated()
{
    PostCoreThreadStatus(CoreThread_Indeterminate);
}

void AppCoreThread::OnVsyncStart()
{
    if (TavroApp* app = tavroApp())
        app->OnGuestVsync();
    _parent::OnVsyncStart();
}

void AppCoreThread::DoCpuReset()
{
    PostCoreThreadStatus(CoreThread_Reset);
    _parent::DoCpuReset();
}

// --------------------------------------------------------------------------------------
//  Core scopes
// --------------------------------------------------------------------------------------

bool SysExecEvent_CoreScope::ParkUntilScopeEnds()
{
    DoScopedTask();

    // Held until the code is taken and the thread resumed: the poster's scope, which owns the
    // states, does not end before.
    if (m_mtx_resume)
    {
        m_mtx_resume->Acquire();
        m_holdsResumeLock = true;
    }
    if (m_sync)
        m_sync->SetResult(1); // stopped by this request
    SignalDone();
    if (!m_resume)
        return true;
    return m_resume->Wait() == ScopeResume_Allowed;
}

SysExecEvent_CoreScope::ResumeLockRelease::~ResumeLockRelease()
{
    if (!m_event.m_holdsResumeLock)
        return;
    m_event.m_holdsResumeLock = false;
    m_event.m_mtx_resume->Release();
}

void SysExecEvent_CloseCoreThread::Invoke()
{
    const ResumeLockRelease release(*this);
    CoreSuspendScope scope;
    ParkUntilScopeEnds();
    scope.AllowResume();
}

void SysExecEvent_PauseCoreThread::Invoke()
{
    const ResumeLockRelease release(*this);
    CorePauseScope scope;
    ParkUntilScopeEnds();
    scope.AllowResume();
}

bool CoreScopeBase::PostToExecutor(SysExecEvent_CoreScope* evt)
{
    std::unique_ptr<SysExecEvent_CoreScope> owned(evt);
    pxEvtHandler* queue = appExecutorQueue();
    // Without an application the caller acts itself, as the executor would.
    if (!owned || !queue || isOnAppExecutor())
        return false;

    owned->SetSyncState(&m_done);
    owned->SetResumeStates(&m_resume, &m_mtx_resume);
    const int stopped = WaitOnExecutor(m_done, [&] { queue->AddPendingEvent(owned.release()); });
    // A quitting queue released the wait without running the request: nothing was stopped, so
    // nothing is resumed either, and the executor is not parked in this scope.
    if (stopped != 1)
    {
        m_alreadyStopped = true;
        return true;
    }
    SetThreadHoldsCoreScope(+1);
    m_posted = true;
    return true;
}

void CoreScopeBase::DoResume()
{
    if (m_posted)
        SetThreadHoldsCoreScope(-1);
    if (m_alreadyStopped)
        return;
    if (!m_posted)
    {
        appCoreThread().Resume();
        return;
    }
    m_resume.SetResult(m_allowResume ? ScopeResume_Allowed : ScopeResume_Disallowed);
    m_resume.Signal();
    ScopedLock lock(m_mtx_resume);
}

CoreSuspendScope::CoreSuspendScope()
{
    if (holdsSuspendScope)
    {
        m_alreadyScoped = true;
        return;
    }
    if (!PostToExecutor(new SysExecEvent_CloseCoreThread))
    {
        AppCoreThread& thread = appCoreThread();
        if (thread.IsRunning() && thread.GetExecutionMode() > SysSuspendableThread::Suspended)
            thread.Suspend(true);
        else
            m_alreadyStopped = true;
    }
    holdsSuspendScope = true;
}

CoreSuspendScope::~CoreSuspendScope()
{
    if (m_alreadyScoped)
        return;
    try
    {
        DoResume();
    }
    DESTRUCTOR_CATCHALL
    holdsSuspendScope = false;
}

CorePauseScope::CorePauseScope(SysExecEvent_CoreScope* evt)
{
    std::unique_ptr<SysExecEvent_CoreScope> owned(evt);
    if (holdsSuspendScope || holdsPauseScope)
    {
        m_alreadyScoped = true;
        return;
    }
    if (!PostToExecutor(owned ? owned.release() : new SysExecEvent_PauseCoreThread))
    {
        AppCoreThread& thread = appCoreThread();
        if (thread.IsRunning() && thread.GetExecutionMode() >= SysSuspendableThread::Running)
            thread.Pause();
        else
            m_alreadyStopped = true;
    }
    holdsPauseScope = true;
}

CorePauseScope::~CorePauseScope()
{
    if (m_alreadyScoped)
        return;
    try
    {
        DoResume();
    }
    DESTRUCTOR_CATCHALL
    holdsPauseScope = false;
}

CorePopupScope::CorePopupScope()
{
    if (GSopen2)
        m_scope = std::make_unique<CorePauseScope>();
    else
        m_scope = std::make_unique<CoreSuspendScope>();
}
