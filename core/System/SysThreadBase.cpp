#include "System/SysThreadBase.h"

#include <ctime>

#include "System/PluginManager.h"

using namespace Threading;

namespace
{
const wxChar* const PausingElsewhere =
    L"Cannot suspend in non-blocking fashion: Another thread is pausing the VM state.";
} // namespace

SysSuspendableThread::SysSuspendableThread()
    : pxThread(L"pxThread"), m_ExecMode(NoThread), m_parkWaiters(0), m_holdsRunningLock(false)
{
}

SysSuspendableThread::~SysSuspendableThread() = default;

bool SysSuspendableThread::IsUnparked() const
{
    const ExecMode mode = GetExecutionMode();
    return mode == Running || mode == SuspendRequested || mode == PauseRequested;
}

bool SysSuspendableThread::ChangeExecMode(ExecMode from, ExecMode to)
{
    return m_ExecMode.compare_exchange_strong(from, to, std::memory_order_acq_rel);
}

void SysSuspendableThread::Start()
{
    _parent::Start();
    const timespec oneMs = {0, 1000000};
    nanosleep(&oneMs, nullptr);
    m_sem_event.Post();
}

void SysSuspendableThread::OnStart()
{
    if (GetExecutionMode() != NoThread)
        return;
    m_sem_Resume.Reset();
    m_sem_ChangingExecMode.Reset();
    m_ExecModeMutex.Recreate(*this);
    m_RunningLock.Recreate(*this);
    _parent::OnStart();
}

void SysSuspendableThread::Suspend(bool isBlocking)
{
    if (IsSelf() || !IsThreadRunning() || GetExecutionMode() == Suspended)
        return;

    {
        ScopedLock locker(m_ExecModeMutex);
        for (bool settled = false; !settled;)
        {
            switch (GetExecutionMode())
            {
                case Suspended:
                    return;

                case Paused:
                    if (!isBlocking)
                        throw Exception::CancelEvent(PausingElsewhere);
                    // Only a request takes the thread out of Paused. Once it holds the running lock
                    // again, the wait below ends at the suspended park and not at the paused one.
                    // A failed change means the thread ended meanwhile: the next round sees that.
                    if (!ChangeExecMode(Paused, SuspendRequested))
                        break;
                    m_sem_Resume.Post();
                    m_sem_ChangingExecMode.Wait();
                    settled = true;
                    break;

                case PauseRequested:
                    if (!isBlocking)
                        throw Exception::CancelEvent(PausingElsewhere);
                    // The thread has not parked for the pause: it parks suspended instead, and never
                    // passes through the paused wake-up. If it parked paused meanwhile, go again.
                    settled = ChangeExecMode(PauseRequested, SuspendRequested);
                    break;

                case Running:
                    settled = ChangeExecMode(Running, SuspendRequested);
                    break;

                default:
                    settled = true;
                    break;
            }
        }
        m_sem_event.Post();
        if (isBlocking)
            m_parkWaiters.fetch_add(1, std::memory_order_acq_rel);
    }

    if (isBlocking)
        WaitForRequestedPark();
}

void SysSuspendableThread::Pause()
{
    const ExecMode seen = GetExecutionMode();
    if (IsSelf() || !IsThreadRunning() || seen == Suspended || seen == Paused)
        return;

    {
        ScopedLock locker(m_ExecModeMutex);
        const ExecMode mode = GetExecutionMode();
        if (mode == Suspended || mode == Paused)
            return;
        // A failed change means the thread asked for its own suspend: that request stands.
        if (mode == Running)
            ChangeExecMode(Running, PauseRequested);
        m_sem_event.Post();
        m_parkWaiters.fetch_add(1, std::memory_order_acq_rel);
    }

    WaitForRequestedPark();
}

void SysSuspendableThread::WaitForRequestedPark()
{
    // Leaves the count on every way out, a cancellation of the caller included: a count left
    // behind would hold every later Resume.
    struct Leave
    {
        SysSuspendableThread& thread;
        ~Leave()
        {
            if (thread.m_parkWaiters.fetch_sub(1, std::memory_order_acq_rel) == 1)
                thread.m_sem_ParkWaitersGone.Post();
        }
    } leave{*this};
    m_RunningLock.Wait();
}

void SysSuspendableThread::WaitForParkWaiters()
{
    // No waiter can join meanwhile (they join under the state mutex, which the caller holds), so
    // the count only falls; a post left from an earlier fall to 0 just costs one more look.
    while (m_parkWaiters.load(std::memory_order_acquire) != 0)
        m_sem_ParkWaitersGone.Wait();
}

void SysSuspendableThread::Resume()
{
    if (IsSelf() || GetExecutionMode() == Running)
        return;

    ScopedLock locker(m_ExecModeMutex);
    bool waitForPark = false;
    switch (GetExecutionMode())
    {
        case NoThread:
            Start();
            if (!IsThreadRunning() || GetExecutionMode() == NoThread)
                throw Exception::ThreadCreationError(this);
            if (GetExecutionMode() == Running)
                return;
            waitForPark = true;
            break;

        case SuspendRequested:
        case PauseRequested:
            waitForPark = true;
            break;

        case Running:
            return;

        default:
            break;
    }

    if (waitForPark)
        m_RunningLock.Wait();

    // A parked thread with a plug-in missing stays parked, whichever way it got there.
    const ExecMode mode = GetExecutionMode();
    if (!IsThreadRunning() || (mode != Suspended && mode != Paused) || !corePlugins->AreLoaded())
        return;

    // The park stays until every requester that asked for it has seen it.
    WaitForParkWaiters();
    PrepareResume();
    // A cancellation may have ended the parked thread meanwhile; its NoThread must stand.
    if (!ChangeExecMode(mode, Running))
        return;
    m_sem_Resume.Post();
    // Until the thread holds the running lock again, a suspend or pause issued right after this
    // call would find the lock free and return before the thread parks; and until it has left its
    // park, the caller could change what the thread is reading there.
    m_sem_ChangingExecMode.Wait();
}

bool SysSuspendableThread::PrepareResume()
{
    return true;
}

void SysSuspendableThread::RequestSuspendInThread()
{
    while (!ChangeExecMode(Running, SuspendRequested) && !ChangeExecMode(PauseRequested, SuspendRequested))
    {
        const ExecMode mode = GetExecutionMode();
        if (mode != Running && mode != PauseRequested)
            return;
    }
}

void SysSuspendableThread::ReleaseRunningLock()
{
    if (!m_holdsRunningLock)
        return;
    m_holdsRunningLock = false;
    m_RunningLock.Release();
}

void SysSuspendableThread::WaitWhileParked(ExecMode parked)
{
    ReleaseRunningLock();
    while (GetExecutionMode() == parked)
        m_sem_Resume.Wait();
    m_RunningLock.Acquire();
    m_holdsRunningLock = true;
}

void SysSuspendableThread::LeaveParked(bool fromSuspended)
{
    // The resumer waits for this post even when the hook throws: it must not read or change what
    // the hook sets up (the subclass's resources, the settings they open from) before it is done.
    struct Release
    {
        Semaphore& done;
        ~Release() { done.Post(); }
    } release{m_sem_ChangingExecMode};
    LeaveParkedState(fromSuspended);
}

bool SysSuspendableThread::CheckStateInThread()
{
    while (true)
    {
        switch (GetExecutionMode())
        {
            case PauseRequested:
                EnterPausedState();
                // A suspend that replaced the pause meanwhile is taken instead.
                if (!ChangeExecMode(PauseRequested, Paused))
                    continue;
                WaitWhileParked(Paused);
                if (GetExecutionMode() == SuspendRequested)
                {
                    // The blocking suspend that woke the thread waits for this acknowledge.
                    m_sem_ChangingExecMode.Post();
                    continue;
                }
                LeaveParked(false);
                return true;

            case SuspendRequested:
                EnterSuspendedState();
                m_ExecMode.store(Suspended, std::memory_order_release);
                WaitWhileParked(Suspended);
                LeaveParked(true);
                return true;

            default:
                TestCancel();
                return false;
        }
    }
}

void SysSuspendableThread::OnThreadBegin()
{
    m_RunningLock.Acquire();
    m_holdsRunningLock = true;
    _parent::OnThreadBegin();
    m_ExecMode.store(SuspendRequested, std::memory_order_release);
}

void SysSuspendableThread::OnThreadEnd()
{
    m_ExecMode.store(NoThread, std::memory_order_release);
    // Owed to the requesters even when the base step throws: a lock left held by an ended thread
    // would hang every later request.
    struct Finish
    {
        SysSuspendableThread& thread;
        ~Finish()
        {
            thread.ReleaseRunningLock();
            // A requester may be waiting for a wake-up that will not come now.
            thread.m_sem_ChangingExecMode.Post();
        }
    } finish{*this};
    _parent::OnThreadEnd();
}
