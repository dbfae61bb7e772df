#pragma once

#include <pthread.h>

#include "Utilities/Threading.h"

#include "Utilities/Mutex.h"

namespace Threading
{
constexpr s64 DefaultLockTimeoutMs = 6000; // TimedAcquire, and the wait of a mutex's destruction
constexpr s64 GuiWaitSliceMs = 100;        // GUI-thread waits
constexpr s64 SelfWaitSliceMs = 333;       // waits for a thread's end

// Lets the interface run for a moment, with WaitYieldInProgress set around it.
void yieldDuringWait();

// True when a GUI-thread wait begins inside another wait's yield (a GUI handler that waits);
// such a wait then blocks plainly under an hourglass instead of yielding again.
bool isYieldRecursive(const wxChar* operation);

// The hourglass cursor for the length of a plain wait on the GUI thread.
class HourglassCursorScope
{
    const GuiWaitHooks* m_hooks;

public:
    HourglassCursorScope();
    ~HourglassCursorScope();
    HourglassCursorScope(const HourglassCursorScope&) = delete;
    HourglassCursorScope& operator=(const HourglassCursorScope&) = delete;
};

// The absolute deadline of a timed attempt of the given length from now.
timespec DeadlineFromNow(s64 spanMs);
s64 SpanToMs(const wxTimeSpan& span);
} // namespace Threading
