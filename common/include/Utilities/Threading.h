#pragma once

#include <pthread.h>

#include "Utilities/EventSource.h"
#include "Utilities/Exceptions.h"
#include "Utilities/Mutex.h"
#include "Utilities/Semaphore.h"

namespace Threading
{
// Base of every worker thread. Owns one POSIX thread at a time (deferred cancellation), names it,
// starts it with a hand-shake, lets other threads cancel it and wait for its end without blocking
// the interface, and hands an exception thrown inside it to whoever waits for it.
class pxThread
{
protected:
    wxString m_name;
    pthread_t m_thread;
    s32 m_native_id;           // kernel thread id, recorded by the thread; 0 when none
    clockid_t m_native_handle; // CPU-time clock of the thread; 0 when none (thread clocks are negative)

    Semaphore m_sem_event;   // wake-up signal for subclasses
    Semaphore m_sem_startup; // posted once by the new thread when it is ready
    Mutex m_mtx_InThread;    // held by the thread for its whole life: the end-of-thread signal
    RecursiveMutex m_mtx_start;
    mutable Mutex m_mtx_name;

    std::atomic<s32> m_detached; // no joinable OS thread belongs to the object
    std::atomic<s32> m_running;  // from OnThreadBegin to the end of the clean-up

    mutable std::atomic<Exception::BaseException*> m_except;
    mutable Mutex m_mtx_except;

    // Told with the value 0 when the thread's clean-up has run.
    EventSource<EventListenerBase<int>> m_evtsrc_OnEnd;

public:
    explicit pxThread(const wxString& name = L"pxThread");
    virtual ~pxThread();
    pxThread(const pxThread&) = delete;
    pxThread& operator=(const pxThread&) = delete;

    // Throws Exception::ThreadCreationError or Exception::BaseThreadError.
    virtual void Start();
    // Requests cancellation and waits at most the span for the end; false when it ran out.
    virtual bool Cancel(const wxTimeSpan& timeout);
    virtual void Cancel(bool isBlocking = true);
    virtual bool Detach();
    virtual bool Block(const wxTimeSpan& timeout);
    virtual void Block();
    virtual void RethrowException() const;

    void TestCancel() const;
    bool IsSelf() const;
    // An exception captured from the task waits for RethrowException.
    bool HasPendingException() const { return m_except.load() != nullptr; }
    wxString GetName() const;
    // The thread's CPU-time clock (pthread_getcpuclockid); 0 while no thread runs.
    clockid_t GetCpuClock() const { return m_native_handle; }

    void WaitOnSelf(Mutex& mutex) const;
    bool WaitOnSelf(Mutex& mutex, const wxTimeSpan& timeout) const;

protected:
    virtual void OnStart();
    virtual void OnThreadBegin();
    virtual void OnThreadEnd();
    virtual void RunThreadTask() = 0;

    // Runs the step; a standard-library exception or a BaseException becomes the captured exception.
    void RunCapturingExceptions(void (pxThread::*step)());
    void CaptureException(Exception::BaseException* ex);

    void CheckWaitState() const;
    bool _basecancel();
    void _ThreadCleanup();
    // After the in-thread mutex came free: lets the ending thread finish its last store.
    void WaitForCleanupEnd() const;
    // A finished wait hands a captured exception to the waiter.
    void OnSelfWaitEnded() const;
    // One slice of a wait for the thread's end; true (after OnSelfWaitEnded) when it ended.
    bool TakeEndSignal(Mutex& mutex, s64 sliceMs) const;

private:
    static void* _internal_callback(void* itsme);
    void _internal_execute();
};

// The name of a thread object, for texts that hold only a pointer to it.
wxString GetThreadName(const pxThread& thread);

// The calling thread's object, or null on a thread that is not a pxThread.
pxThread* pxGetCurrentThread();

// Names the calling OS thread for debuggers (at most 15 bytes are kept).
void SetThreadNameForDebugger(const char* name);
// Cancellation disabled for a scope: clean-up paths must not be unwound half-way.
class ScopedNoCancel
{
    int m_oldState;

public:
    ScopedNoCancel() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &m_oldState); }
    ~ScopedNoCancel() { pthread_setcancelstate(m_oldState, nullptr); }
    ScopedNoCancel(const ScopedNoCancel&) = delete;
    ScopedNoCancel& operator=(const ScopedNoCancel&) = delete;
};

} // namespace Threading

// The calling pxThread's name, "Main/UI" on the GUI library's main thread, else "Unknown".
wxString GetCurrentThreadName();
