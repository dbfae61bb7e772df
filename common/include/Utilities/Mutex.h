#pragma once

#include <atomic>
#include <ctime>

#include <wx/datetime.h>

#include "Utilities/Types.h"

// True only while a wait on the GUI thread is inside the application's yield. The application's
// idle queue postpones deletions while it is set. Touched only by the GUI thread.
extern bool WaitYieldInProgress;

namespace Threading
{
class pxThread;

// What the waits need of the application. The application installs its table while its
// application object exists and removes it (null) before that object goes; without a table every
// thread takes the plain, blocking paths.
struct GuiWaitHooks
{
    // Processes the GUI events that are pending, if any, and returns.
    void (*YieldIfNeeded)();
    // Opens and closes a busy-cursor scope of the given kind (0 arrow, 1 arrow with hourglass,
    // 2 hourglass) on the GUI thread; calls nest.
    void (*BeginBusyCursor)(int kind);
    void (*EndBusyCursor)();
};

void InstallGuiWaitHooks(const GuiWaitHooks* hooks);

// The GUI library's main thread: the thread that ran static initialisation (true on every thread
// before that is known).
bool IsMainThread();
// The main thread while the application's hooks are installed: its waits slice and yield.
bool IsGuiThread();

// The absolute wall-clock deadline of a timed attempt made at nowMs (milliseconds since the
// epoch). Seconds that do not fit a signed 32-bit value become -1.
timespec MakeTimedDeadline(s64 nowMs, s64 spanMs);

struct OsMutex;

// The one lock type. On the GUI thread a lock never blocks the interface: it waits in 100 ms slices
// and lets the application process its events between them.
class Mutex
{
protected:
    std::atomic<OsMutex*> m_mutex;
    // OS mutexes replaced by Recreate while they may still be held; a holder still releases its
    // own through Release. Freed by the destructor when they are free.
    std::atomic<OsMutex*> m_retired;

    explicit Mutex(bool recursive);

public:
    Mutex();
    virtual ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    virtual bool IsRecursive() const { return false; }

    void Acquire();
    // Tries for the default time-out (6 s); true when held.
    bool TimedAcquire();
    // One timed lock attempt, on every thread.
    bool TryTimedLock(const wxTimeSpan& span);
    void Release();
    // Returns when the mutex is free; leaves it free.
    void Wait();

    // Keeps the mutex when it can be taken; otherwise puts a new unlocked one in its place and
    // logs the possible deadlock with the thread's name. The old one is never re-initialised.
    void Recreate(const pxThread& thread);

protected:
    void Cleanup();
};

class RecursiveMutex : public Mutex
{
public:
    RecursiveMutex();
    bool IsRecursive() const override { return true; }
};

// A mutex that tells its user when it is gone, so code running during process exit after the
// static object died can skip it.
class StaticMutex : public Mutex
{
protected:
    bool& m_deletedFlag;

public:
    explicit StaticMutex(bool& deletedFlag) : m_deletedFlag(deletedFlag) {}
    ~StaticMutex() override;
};

// Holds a mutex (or nothing, for null) for the length of a scope.
class ScopedLock
{
protected:
    Mutex* m_lock;
    bool m_IsLocked;

public:
    explicit ScopedLock(Mutex* locker = nullptr);
    explicit ScopedLock(Mutex& locker) : ScopedLock(&locker) {}
    virtual ~ScopedLock();
    ScopedLock(const ScopedLock&) = delete;
    ScopedLock& operator=(const ScopedLock&) = delete;

    void Release();
    void Acquire();
    bool IsLocked() const { return m_IsLocked; }
};
} // namespace Threading
