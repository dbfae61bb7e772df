#pragma once

#include <semaphore.h>

#include "Utilities/Mutex.h"

namespace Threading
{
// Counting semaphore, private to the process, created with count 0. Waits on the GUI thread follow
// the mutex rule: 100 ms slices with the interface yielding between them.
class Semaphore
{
protected:
    sem_t m_sema;

public:
    Semaphore();
    virtual ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Returns the count to 0. The OS semaphore is drained rather than re-created, so a thread
    // still waiting on it stays on a valid object.
    void Reset();
    void Post();
    // Off the GUI thread a cancellation point, also when a count is available at once.
    void Wait();
    bool TimedWait(const wxTimeSpan& span);
    // One timed wait, on every thread.
    bool TryTimedWait(const wxTimeSpan& span);
    // Wait that completes even while the calling thread is being cancelled.
    void WaitNoCancel();
    int Count();
};
} // namespace Threading

using Threading::Semaphore;
