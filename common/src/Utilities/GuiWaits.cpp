#include "ThreadingInternal.h"

#include <climits>

#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"

bool WaitYieldInProgress = false;

namespace
{
std::atomic<const Threading::GuiWaitHooks*> guiWaitHooks{nullptr};
} // namespace

void Threading::InstallGuiWaitHooks(const GuiWaitHooks* hooks)
{
    guiWaitHooks.store(hooks, std::memory_order_release);
}

bool Threading::IsGuiThread()
{
    return guiWaitHooks.load(std::memory_order_acquire) && IsMainThread();
}

void Threading::yieldDuringWait()
{
    const GuiWaitHooks* hooks = guiWaitHooks.load(std::memory_order_acquire);
    if (!hooks || !hooks->YieldIfNeeded)
        return;
    // Cleared also when a GUI handler throws out of the yield.
    struct InProgress
    {
        InProgress() { WaitYieldInProgress = true; }
        ~InProgress() { WaitYieldInProgress = false; }
    } inProgress;
    hooks->YieldIfNeeded();
}

bool Threading::isYieldRecursive(const wxChar* operation)
{
    // Raised for the length of the test: the log line below takes locks itself, and those waits
    // must block plainly rather than test (and log) again.
    static int testDepth = 0;
    struct Depth
    {
        Depth() { ++testDepth; }
        ~Depth() { --testDepth; }
    } depth;
    if (testDepth > 1)
        return true;
    if (!WaitYieldInProgress)
        return false;
    // Only the GUI thread gets here, and it is never a pxThread: its name needs no key lookup
    // (which would take a lock in the middle of this test).
    logSourcePxThread.Msg(
        L"Main/UI", wxString::Format(L"Yield recursion in %s; opening modal dialog.", operation).wc_str());
    return true;
}

Threading::HourglassCursorScope::HourglassCursorScope()
    : m_hooks(guiWaitHooks.load(std::memory_order_acquire))
{
    if (m_hooks && m_hooks->BeginBusyCursor)
        m_hooks->BeginBusyCursor(2);
}

Threading::HourglassCursorScope::~HourglassCursorScope()
{
    if (m_hooks && m_hooks->EndBusyCursor)
        m_hooks->EndBusyCursor();
}

timespec Threading::MakeTimedDeadline(s64 nowMs, s64 spanMs)
{
    const s64 deadlineMs = nowMs + spanMs;
    const s64 seconds = deadlineMs / 1000;
    timespec ts;
    ts.tv_sec = (seconds > INT32_MAX || seconds < INT32_MIN) ? -1 : static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(deadlineMs % 1000) * 1000000;
    return ts;
}

timespec Threading::DeadlineFromNow(s64 spanMs)
{
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return MakeTimedDeadline(static_cast<s64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000, spanMs);
}

s64 Threading::SpanToMs(const wxTimeSpan& span)
{
    return span.GetMilliseconds().GetValue();
}
