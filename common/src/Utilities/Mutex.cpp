#include "ThreadingInternal.h"

#include <cerrno>
#include <new>

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"

namespace Threading
{
struct OsMutex
{
    pthread_mutex_t handle;
    bool recursive;
    // The holder (0 when free) and its hold count, written only by the holder: Release tells the
    // mutex it holds from one that Recreate put in its place, and a destroyer can drop its own
    // holds of a recursive mutex.
    std::atomic<pthread_t> owner{0};
    int holds = 0;
    OsMutex* next = nullptr; // in the retired or abandoned list
};
} // namespace Threading

using namespace Threading;

namespace
{
// OS mutexes that could not be destroyed safely: kept for the rest of the process.
std::atomic<OsMutex*> abandonedMutexes{nullptr};
// Serialises the replacements of Recreate.
pthread_mutex_t recreateLock = PTHREAD_MUTEX_INITIALIZER;

OsMutex* newOsMutex(bool recursive)
{
    OsMutex* m = new OsMutex;
    m->recursive = recursive;
    if (!recursive)
    {
        pthread_mutex_init(&m->handle, nullptr);
        return m;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0)
    {
        delete m;
        throw Exception::OutOfMemory(L"Recursive mutexing attributes");
    }
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->handle, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

void pushList(std::atomic<OsMutex*>& list, OsMutex* m)
{
    m->next = list.load(std::memory_order_relaxed);
    while (!list.compare_exchange_weak(m->next, m, std::memory_order_release, std::memory_order_relaxed))
    {
    }
}

void noteLocked(OsMutex* m)
{
    m->owner.store(pthread_self(), std::memory_order_relaxed);
    ++m->holds;
}

bool heldBySelf(const OsMutex* m)
{
    return pthread_equal(m->owner.load(std::memory_order_relaxed), pthread_self());
}

void unlockHeld(OsMutex* m)
{
    if (--m->holds == 0)
        m->owner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&m->handle);
}

// Unlocks m when the calling thread holds it.
bool releaseIfHeld(OsMutex* m)
{
    if (!heldBySelf(m))
        return false;
    unlockHeld(m);
    return true;
}

// Destroys m when nobody holds it (after dropping every hold the caller has on a recursive one).
bool destroyIfFree(OsMutex* m)
{
    while (m->recursive && heldBySelf(m))
        unlockHeld(m);
    if (pthread_mutex_trylock(&m->handle) != 0)
        return false;
    pthread_mutex_unlock(&m->handle);
    pthread_mutex_destroy(&m->handle);
    delete m;
    return true;
}
} // namespace

// --------------------------------------------------------------------------------------
//  Mutex
// --------------------------------------------------------------------------------------

Mutex::Mutex() : Mutex(false) {}

Mutex::Mutex(bool recursive) : m_mutex(newOsMutex(recursive)), m_retired(nullptr) {}

Mutex::~Mutex()
{
    try
    {
        Cleanup();
    }
    DESTRUCTOR_CATCHALL
}

void Mutex::Cleanup()
{
    const ScopedNoCancel noCancel;
    OsMutex* current = m_mutex.load(std::memory_order_acquire);
    if (!destroyIfFree(current))
    {
        if (TimedAcquire())
        {
            Release();
            if (!destroyIfFree(current))
                pushList(abandonedMutexes, current);
        }
        else
        {
            Console.WriteError(L"(Thread Log) Mutex cleanup failed due to possible deadlock.");
            pushList(abandonedMutexes, current);
        }
    }
    OsMutex* retired = m_retired.exchange(nullptr, std::memory_order_acquire);
    while (retired)
    {
        OsMutex* next = retired->next;
        if (!destroyIfFree(retired))
            pushList(abandonedMutexes, retired);
        retired = next;
    }
}

void Mutex::Acquire()
{
    if (!IsGuiThread())
    {
        OsMutex* m = m_mutex.load(std::memory_order_acquire);
        pthread_mutex_lock(&m->handle);
        noteLocked(m);
        return;
    }
    if (isYieldRecursive(L"Mutex::Acquire"))
    {
        const HourglassCursorScope hourglass;
        OsMutex* m = m_mutex.load(std::memory_order_acquire);
        pthread_mutex_lock(&m->handle);
        noteLocked(m);
        return;
    }
    while (!TryTimedLock(wxTimeSpan::Milliseconds(GuiWaitSliceMs)))
        yieldDuringWait();
}

bool Mutex::TimedAcquire()
{
    const wxTimeSpan timeout = wxTimeSpan::Milliseconds(DefaultLockTimeoutMs);
    if (!IsGuiThread())
        return TryTimedLock(timeout);
    if (isYieldRecursive(L"Mutex::TimedAcquire"))
    {
        const HourglassCursorScope hourglass;
        return TryTimedLock(timeout);
    }
    // Time spent in the yields is not counted.
    for (s64 remaining = DefaultLockTimeoutMs; remaining > 0; remaining -= GuiWaitSliceMs)
    {
        if (TryTimedLock(wxTimeSpan::Milliseconds(GuiWaitSliceMs)))
            return true;
        yieldDuringWait();
    }
    return false;
}

bool Mutex::TryTimedLock(const wxTimeSpan& span)
{
    OsMutex* m = m_mutex.load(std::memory_order_acquire);
    const timespec deadline = DeadlineFromNow(SpanToMs(span));
    if (pthread_mutex_timedlock(&m->handle, &deadline) != 0)
        return false;
    noteLocked(m);
    return true;
}

void Mutex::Release()
{
    if (releaseIfHeld(m_mutex.load(std::memory_order_acquire)))
        return;
    for (OsMutex* m = m_retired.load(std::memory_order_acquire); m; m = m->next)
    {
        if (releaseIfHeld(m))
            return;
    }
    pxFailDev(L"Mutex released by a thread that does not hold it.");
}

void Mutex::Wait()
{
    Acquire();
    Release();
}

void Mutex::Recreate(const pxThread& thread)
{
    if (TimedAcquire())
    {
        Release();
        return;
    }
    // The old mutex may still be held (or waited on): it is retired, never re-initialised, and
    // freed with this object once it is free.
    Console.WriteError(L"(Thread Log) Mutex cleanup failed due to possible deadlock.");
    OsMutex* fresh = newOsMutex(IsRecursive());
    pthread_mutex_lock(&recreateLock);
    pushList(m_retired, m_mutex.load(std::memory_order_relaxed));
    m_mutex.store(fresh, std::memory_order_release);
    pthread_mutex_unlock(&recreateLock);
    logSourcePxThread.Error(thread.GetName(), L"Possible deadlock detected on restarted mutex!");
}

// --------------------------------------------------------------------------------------
//  RecursiveMutex, StaticMutex
// --------------------------------------------------------------------------------------

RecursiveMutex::RecursiveMutex() : Mutex(true) {}

StaticMutex::~StaticMutex()
{
    m_deletedFlag = true;
}

// --------------------------------------------------------------------------------------
//  ScopedLock
// --------------------------------------------------------------------------------------

ScopedLock::ScopedLock(Mutex* locker) : m_lock(locker), m_IsLocked(false)
{
    Acquire();
}

ScopedLock::~ScopedLock()
{
    Release();
}

void ScopedLock::Release()
{
    if (!m_IsLocked)
        return;
    m_lock->Release();
    m_IsLocked = false;
}

void ScopedLock::Acquire()
{
    if (m_IsLocked || !m_lock)
        return;
    m_lock->Acquire();
    m_IsLocked = true;
}
