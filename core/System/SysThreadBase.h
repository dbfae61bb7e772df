#pragma once

#include <atomic>

#include "Utilities/Threading.h"

// A worker thread whose life other threads steer by request: they ask it to suspend (park with its
// resources closed), pause (park with them open) or resume, and the thread acts on the request at
// safe points of its own, in CheckStateInThread.
//
// The running lock is the park signal: the thread holds it whenever it is not parked, so another
// thread waits for a park by taking and releasing it. Requests change the state under the state
// mutex; the thread itself never takes that mutex, so a requester may wait on the thread while it
// holds it. A blocking request counts itself as a park waiter before it lets the mutex go, and
// Resume keeps a parked thread parked until no waiter is left: each waiter sees the park it asked
// for, whoever resumes the thread.
class SysSuspendableThread : public Threading::pxThread
{
    typedef Threading::pxThread _parent;

public:
    enum ExecMode : s32
    {
        NoThread = 0,
        Suspended,
        Paused,
        Running,
        SuspendRequested,
        PauseRequested,
    };

protected:
    std::atomic<ExecMode> m_ExecMode;
    Threading::RecursiveMutex m_ExecModeMutex;
    Semaphore m_sem_Resume;
    // Posted by the thread each time it leaves a park (after LeaveParkedState, or on waking into a
    // suspend request), and when it ends: the requester that released it waits for this before it
    // lets another request in.
    Semaphore m_sem_ChangingExecMode;
    Threading::Mutex m_RunningLock;
    // Blocking Suspend and Pause calls that have made their request and not yet seen the park;
    // the last one out posts the semaphore, which Resume waits on.
    std::atomic<int> m_parkWaiters;
    Semaphore m_sem_ParkWaitersGone;
    bool m_holdsRunningLock; // touched by the thread only

public:
    SysSuspendableThread();
    ~SysSuspendableThread() override;

    // Read without a lock by the code that runs on the thread (the EE back end's state check).
    ExecMode GetExecutionMode() const { return m_ExecMode.load(std::memory_order_acquire); }

    void Start() override;

    // Throws Exception::CancelEvent when not blocking and another thread is pausing the thread.
    virtual void Suspend(bool isBlocking = true);
    // Starts the thread when there is none (Exception::ThreadCreationError when that fails);
    // otherwise releases a parked thread. Returns once the thread has left its park
    // (LeaveParkedState done), not waiting for it to run on.
    virtual void Resume();
    // Returns once the thread is parked.
    virtual void Pause();

protected:
    // Runs on the resuming thread, under the state mutex, before the state becomes Running.
    virtual bool PrepareResume();
    // The thread's safe point: true when it parked and has been resumed.
    virtual bool CheckStateInThread();

    virtual void EnterSuspendedState() = 0;
    virtual void EnterPausedState() = 0;
    virtual void LeaveParkedState(bool fromSuspended) = 0;

    void OnStart() override;
    void OnThreadBegin() override;
    void OnThreadEnd() override;

    bool IsThreadRunning() const { return m_running.load(std::memory_order_acquire); }
    // Running, or a request the thread has not acted on yet.
    bool IsUnparked() const;

    // On the thread: asks for a park with the resources closed at the next safe point. A pause
    // not yet taken becomes this suspend.
    void RequestSuspendInThread();

    // The state mutex, for a request that must not let another one in until it is done; null on
    // the thread itself, which never takes it (a requester may hold it while waiting for a park).
    Threading::Mutex* RequestLock() { return IsSelf() ? nullptr : &m_ExecModeMutex; }

private:
    // Replaces from by to unless the thread changed the state first.
    bool ChangeExecMode(ExecMode from, ExecMode to);
    // After a blocking request counted itself as a waiter: returns once the thread has parked.
    void WaitForRequestedPark();
    // Under the state mutex: until no requester waits for the current park.
    void WaitForParkWaiters();
    // Parks in the given state until a request changes it; then takes the running lock back.
    void WaitWhileParked(ExecMode parked);
    // LeaveParkedState, then lets the resumer go.
    void LeaveParked(bool fromSuspended);
    void ReleaseRunningLock();
};
