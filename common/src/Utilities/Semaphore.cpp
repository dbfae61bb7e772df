/*
 * Wraps a POSIX semaphore so that waits on the GUI thread do not freeze the interface. Other
 * threads block directly; the GUI thread waits in short slices and yields between them, unless
 * isYieldRecursive reports true, in which case it blocks under an hourglass cursor. Waits
 * interrupted by a signal are restarted.
 */
#include "ThreadingInternal.h"

#include <cerrno>

#include "Utilities/Semaphore.h"

using namespace Threading;

Semaphore::Semaphore()
{
    sem_init(&m_sema, 0, 0);
}

Semaphore::~Semaphore()
{
    sem_destroy(&m_sema);
}

void Semaphore::Reset()
{
    // Takes counts until none is left; only then does sem_trywait fail with something other than
    // EINTR.
    while (sem_trywait(&m_sema) == 0 || errno == EINTR)
    {
    }
}

void Semaphore::Post()
{
    sem_post(&m_sema);
}

void Semaphore::Wait()
{
    if (!IsGuiThread())
    {
        // sem_wait takes an available count without looking at a pending cancellation.
        pthread_testcancel();
        while (sem_wait(&m_sema) != 0 && errno == EINTR)
        {
        }
        return;
    }
    if (isYieldRecursive(L"Semaphore::Wait"))
    {
        const HourglassCursorScope hourglass;
        while (sem_wait(&m_sema) != 0 && errno == EINTR)
        {
        }
        return;
    }
    while (!TryTimedWait(wxTimeSpan::Milliseconds(GuiWaitSliceMs)))
        yieldDuringWait();
}

bool Semaphore::TimedWait(const wxTimeSpan& span)
{
    if (!IsGuiThread())
        return TryTimedWait(span);
    if (isYieldRecursive(L"Semaphore::TimedWait"))
    {
        const HourglassCursorScope hourglass;
        return TryTimedWait(span);
    }
    // Time spent in the yields is not counted.
    for (s64 remaining = SpanToMs(span); remaining > 0; remaining -= GuiWaitSliceMs)
    {
        if (TryTimedWait(wxTimeSpan::Milliseconds(GuiWaitSliceMs)))
            return true;
        yieldDuringWait();
    }
    return false;
}

bool Semaphore::TryTimedWait(const wxTimeSpan& span)
{
    // The deadline is absolute and computed once, so restarts after a signal do not lengthen the
    // wait.
    const timespec deadline = DeadlineFromNow(SpanToMs(span));
    int result;
    while ((result = sem_timedwait(&m_sema, &deadline)) != 0 && errno == EINTR)
    {
    }
    return result == 0;
}

void Semaphore::WaitNoCancel()
{
    // Must outlive the call: it keeps Wait's cancellation points from ending the thread.
    const ScopedNoCancel noCancel;
    Wait();
}

int Semaphore::Count()
{
    int value = 0;
    // Only a snapshot; other threads may change the count before the caller uses it.
    sem_getvalue(&m_sema, &value);
    return value;
}
