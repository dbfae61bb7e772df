#include "ThreadingInternal.h"

#include <memory>
#include <sched.h>
#include <stdexcept>
#include <sys/syscall.h>
#include <unistd.h>

#include "Utilities/Console.h"
#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"

using namespace Threading;

namespace
{
void sleepMs(long ms)
{
    timespec ts{ms / 1000, (ms % 1000) * 1000000};
    while (nanosleep(&ts, &ts) != 0)
    {
    }
}

// --------------------------------------------------------------------------------------
//  CurrentThreadKey: each pxThread thread's object, created by the first thread to start and
//  deleted when the last one ends, under ThreadKeyLock.
// --------------------------------------------------------------------------------------

// A plain constant-initialised lock: assertions and console lines look up the thread's name from
// the first static constructor on, and on the GUI thread a report must not yield to GUI events.
pthread_mutex_t ThreadKeyLock = PTHREAD_MUTEX_INITIALIZER;
bool ThreadKeyLockDeleted = false;

// Marks the lock gone once static destruction reaches this file.
struct ThreadKeyLockOwner
{
    ~ThreadKeyLockOwner() { ThreadKeyLockDeleted = true; }
} threadKeyLockOwner;

pthread_key_t CurrentThreadKey;
bool CurrentThreadKeyValid = false;
int CurrentThreadKeyUsers = 0;

// Runs fn under ThreadKeyLock, or without it during process exit once the lock is gone.
template <typename Fn>
void underThreadKeyLock(Fn&& fn)
{
    if (ThreadKeyLockDeleted)
    {
        fn();
        return;
    }
    pthread_mutex_lock(&ThreadKeyLock);
    struct Unlock
    {
        ~Unlock() { pthread_mutex_unlock(&ThreadKeyLock); }
    } unlock;
    fn();
}

void registerWithThreadKey(pxThread* thread)
{
    underThreadKeyLock(
        [thread]
        {
            if (CurrentThreadKeyUsers++ == 0)
            {
                CurrentThreadKeyValid = pthread_key_create(&CurrentThreadKey, nullptr) == 0;
                if (!CurrentThreadKeyValid)
                    Console.WriteError(L"Thread key creation failed (probably out of memory >_<)");
            }
            if (CurrentThreadKeyValid)
                pthread_setspecific(CurrentThreadKey, thread);
        });
}

void deregisterFromThreadKey()
{
    underThreadKeyLock(
        []
        {
            if (CurrentThreadKeyValid)
                pthread_setspecific(CurrentThreadKey, nullptr);
            if (--CurrentThreadKeyUsers <= 0)
            {
                CurrentThreadKeyUsers = 0;
                if (CurrentThreadKeyValid)
                    pthread_key_delete(CurrentThreadKey);
                CurrentThreadKeyValid = false;
            }
        });
}
} // namespace

pxThread* Threading::pxGetCurrentThread()
{
    // Under the lock: a thread that is not a pxThread must not read a key being deleted.
    pxThread* current = nullptr;
    underThreadKeyLock(
        [&current]
        {
            if (CurrentThreadKeyValid)
                current = static_cast<pxThread*>(pthread_getspecific(CurrentThreadKey));
        });
    return current;
}

// --------------------------------------------------------------------------------------
//  pxThread
// --------------------------------------------------------------------------------------

pxThread::pxThread(const wxString& name)
    : m_name(name), m_thread(), m_native_id(0), m_native_handle(0), m_detached(true), m_running(false),
      m_except(nullptr)
{
}

pxThread::~pxThread()
{
    const ScopedNoCancel noCancel;
    try
    {
        logSourcePxThread.Msg(GetName(), L"Executing default destructor!");
        if (m_running.load(std::memory_order_acquire))
        {
            logSourcePxThread.Msg(GetName(), L"Waiting for running thread to end...");
            m_mtx_InThread.Wait();
            WaitForCleanupEnd();
            logSourcePxThread.Msg(GetName(), L"Thread ended gracefully.");
        }
        sleepMs(1);
        pxThread::Detach();
    }
    DESTRUCTOR_CATCHALL
    delete m_except.exchange(nullptr);
}

wxString pxThread::GetName() const
{
    ScopedLock locker(m_mtx_name);
    return m_name;
}

bool pxThread::IsSelf() const
{
    return !m_detached.load(std::memory_order_acquire) && pthread_equal(pthread_self(), m_thread);
}

void pxThread::TestCancel() const
{
    pthread_testcancel();
}

void pxThread::Start()
{
    ScopedLock startLock(m_mtx_start);
    if (m_running.load(std::memory_order_acquire))
    {
        logSourcePxThread.Msg(GetName(), L"Start() called on running thread; ignorning...");
        return;
    }

    Detach();
    OnStart();
    delete m_except.exchange(nullptr);

    logSourcePxThread.Msg(GetName(), L"Calling pthread_create...");
    // glibc stores the handle before the new thread runs, so IsSelf on that thread can read it.
    if (pthread_create(&m_thread, nullptr, _internal_callback, this) != 0)
        throw Exception::ThreadCreationError(this);

    if (!m_sem_startup.TryTimedWait(wxTimeSpan::Seconds(3)))
    {
        RethrowException();
        throw Exception::BaseThreadError(this).SetDiagMsg(
            L"Thread creation error: %s thread never posted startup semaphore.");
    }
}

void pxThread::OnStart()
{
    m_native_id = 0;
    m_native_handle = 0;
    m_mtx_InThread.Recreate(*this);
    m_sem_event.Reset();
    m_sem_startup.Reset();
}

bool pxThread::Detach()
{
    if (m_detached.exchange(true))
        return false;
    pthread_detach(m_thread);
    return true;
}

bool pxThread::_basecancel()
{
    if (!m_running.load(std::memory_order_acquire))
        return false;
    if (m_detached.load(std::memory_order_acquire))
    {
        logSourcePxThread.Warn(GetName(), L"Ignoring attempted cancellation of detached thread.");
        return false;
    }
    pthread_cancel(m_thread);
    return true;
}

void pxThread::Cancel(bool isBlocking)
{
    ScopedLock startLock(m_mtx_start);
    if (!_basecancel())
        return;
    if (isBlocking)
    {
        WaitOnSelf(m_mtx_InThread);
        Detach();
    }
}

bool pxThread::Cancel(const wxTimeSpan& timeout)
{
    ScopedLock startLock(m_mtx_start);
    if (!_basecancel())
        return true;
    if (!WaitOnSelf(m_mtx_InThread, timeout))
        return false;
    Detach();
    return true;
}

void pxThread::Block()
{
    WaitOnSelf(m_mtx_InThread);
}

bool pxThread::Block(const wxTimeSpan& timeout)
{
    return WaitOnSelf(m_mtx_InThread, timeout);
}

void pxThread::RethrowException() const
{
    std::unique_ptr<Exception::BaseException> ex;
    {
        ScopedLock locker(m_mtx_except);
        ex.reset(m_except.exchange(nullptr));
    }
    if (ex)
        ex->Rethrow();
}

void pxThread::CaptureException(Exception::BaseException* ex)
{
    delete m_except.exchange(ex);
}

void pxThread::RunCapturingExceptions(void (pxThread::*step)())
{
    // No catch (...): the forced unwinding of cancellation must pass.
    try
    {
        (this->*step)();
    }
    catch (const Exception::BaseException& ex)
    {
        Exception::BaseException* copy = ex.Clone();
        copy->DiagMsg() += L"(thread:" + GetName() + L")";
        CaptureException(copy);
    }
    catch (const std::exception& ex)
    {
        CaptureException(new Exception::RuntimeError(ex, GetName()));
    }
}

// --------------------------------------------------------------------------------------
//  Waiting for the thread's end
// --------------------------------------------------------------------------------------

void pxThread::WaitForCleanupEnd() const
{
    // The clean-up releases the in-thread mutex and then clears the running flag, its last
    // touch of this object.
    while (m_running.load(std::memory_order_acquire))
        sched_yield();
}

void pxThread::OnSelfWaitEnded() const
{
    WaitForCleanupEnd();
    // Whether the wait needed a second slice or not, the waiter receives the thread's exception.
    if (m_except.load(std::memory_order_acquire))
    {
        logSourcePxThread.Error(GetName(), L"An exception was thrown while waiting on a mutex.");
        RethrowException();
    }
}

void pxThread::CheckWaitState() const
{
    if (m_except.load(std::memory_order_acquire))
    {
        logSourcePxThread.Error(GetName(), L"An exception was thrown while waiting on a mutex.");
        RethrowException();
    }
    if (!m_running.load(std::memory_order_acquire))
    {
        throw Exception::CancelEvent(
            wxString::Format(L"Blocking thread %s was terminated while another thread was waiting on a %s.",
                             GetName(), L"mutex"));
    }
    if (IsGuiThread() && !isYieldRecursive(L"WaitForSelf"))
        yieldDuringWait();
}

bool pxThread::TakeEndSignal(Mutex& mutex, s64 sliceMs) const
{
    // A thread that ended between the slice and the check has released the mutex already.
    if (!mutex.TryTimedLock(wxTimeSpan::Milliseconds(sliceMs)) &&
        (m_running.load(std::memory_order_acquire) || !mutex.TryTimedLock(wxTimeSpan::Milliseconds(0))))
        return false;
    mutex.Release();
    OnSelfWaitEnded();
    return true;
}

void pxThread::WaitOnSelf(Mutex& mutex) const
{
    if (IsSelf())
        return;
    while (true)
    {
        if (TakeEndSignal(mutex, SelfWaitSliceMs))
            return;
        CheckWaitState();
    }
}

bool pxThread::WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const
{
    if (IsSelf())
        return true;
    for (s64 remaining = SpanToMs(timeout); remaining > 0;)
    {
        const s64 slice = remaining < SelfWaitSliceMs ? remaining : SelfWaitSliceMs;
        if (TakeEndSignal(mutex, slice))
            return true;
        CheckWaitState();
        remaining -= slice;
    }
    return false;
}

// --------------------------------------------------------------------------------------
//  The thread itself
// --------------------------------------------------------------------------------------

void* pxThread::_internal_callback(void* itsme)
{
    pxThread* owner = static_cast<pxThread*>(itsme);
    // Runs when the entry returns and when the stack unwinds out of it (cancellation included).
    struct CleanupOnExit
    {
        pxThread* thread;
        ~CleanupOnExit() { thread->_ThreadCleanup(); }
    } cleanup{owner};
    owner->_internal_execute();
    return nullptr;
}

void pxThread::_internal_execute()
{
    m_mtx_InThread.Acquire();
    SetThreadNameForDebugger(GetName().utf8_str());
    registerWithThreadKey(this);
    OnThreadBegin();
    m_sem_startup.Post();
    RunCapturingExceptions(&pxThread::RunThreadTask);
}

void pxThread::OnThreadBegin()
{
    m_native_id = static_cast<s32>(syscall(SYS_gettid));
    if (pthread_getcpuclockid(pthread_self(), &m_native_handle) != 0)
        m_native_handle = 0;
    m_detached.store(false, std::memory_order_release);
    m_running.store(true, std::memory_order_release);
}

void pxThread::OnThreadEnd()
{
    deregisterFromThreadKey();
    m_native_handle = 0;
    m_native_id = 0;
    m_evtsrc_OnEnd.Dispatch(0);
}

void pxThread::_ThreadCleanup()
{
    // A cancellation request that arrives after the task ended must not cut the clean-up short.
    const ScopedNoCancel noCancel;
    // Runs in a destructor: nothing may escape it, and the end is signalled whatever happened.
    try
    {
        RunCapturingExceptions(&pxThread::OnThreadEnd);
    }
    DESTRUCTOR_CATCHALL
    m_mtx_InThread.Release();
    m_running.store(false, std::memory_order_release);
}
