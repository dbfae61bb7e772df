#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Utilities/Console.h"
#include "Utilities/PxThreadLog.h"
#include "Utilities/Threading.h"

// Console lines from any thread, with the thread log source switched on, for the life of a test.
class ConsoleLines
{
public:
    ConsoleLines()
    {
        lines().clear();
        logSourcePxThread.Enabled = true;
        SetActiveConsoleWriter(writer());
    }
    ~ConsoleLines()
    {
        SetActiveConsoleWriter(DebuggerConsoleWriter);
        logSourcePxThread.Enabled = false;
    }

    // Lines that contain the text.
    static int Count(const std::wstring& text)
    {
        std::lock_guard<std::mutex> guard(lock());
        int n = 0;
        for (const std::wstring& line : lines())
            n += line.find(text) != std::wstring::npos;
        return n;
    }

    static std::vector<std::wstring> All()
    {
        std::lock_guard<std::mutex> guard(lock());
        return lines();
    }

private:
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    static std::vector<std::wstring>& lines()
    {
        static std::vector<std::wstring> v;
        return v;
    }
    static void add(const wxString& text)
    {
        std::lock_guard<std::mutex> guard(lock());
        lines().push_back(text.ToStdWstring());
    }
    static ConsoleWriter writer()
    {
        return ConsoleWriter{add, add, [](ConsoleColor) {}, add, [] {}, [](const wxString&) {}, 0};
    }
};

// Makes the test's main thread the GUI thread: installs hooks that count the yields, record
// whether WaitYieldInProgress was set inside each, and run an optional action in them.
class GuiThreadFixture : public ::testing::Test
{
protected:
    static inline std::atomic<int> yields{0};
    static inline std::atomic<bool> flagAlwaysSetInYield{true};
    static inline std::function<void(int)> onYield; // called with the yield's number, from 1
    static inline std::vector<int> cursorCalls;     // kinds begun, -1 for an end

    static void yieldHook()
    {
        const int n = ++yields;
        if (!WaitYieldInProgress)
            flagAlwaysSetInYield = false;
        if (onYield)
            onYield(n);
    }

    static constexpr Threading::GuiWaitHooks hooks = {
        yieldHook, [](int kind) { cursorCalls.push_back(kind); }, [] { cursorCalls.push_back(-1); }};

    void SetUp() override
    {
        yields = 0;
        flagAlwaysSetInYield = true;
        onYield = nullptr;
        cursorCalls.clear();
        Threading::InstallGuiWaitHooks(&hooks);
    }
    void TearDown() override
    {
        Threading::InstallGuiWaitHooks(nullptr);
        onYield = nullptr;
    }
};

// A thread whose task is a function; exposes the state the tests look at.
class TestThread : public Threading::pxThread
{
public:
    std::function<void(TestThread&)> task;
    std::atomic<int> endEvents{0};

    explicit TestThread(const wxString& name, std::function<void(TestThread&)> body = nullptr)
        : pxThread(name), task(std::move(body)), m_endListener(*this)
    {
        m_evtsrc_OnEnd.Add(m_endListener);
    }
    ~TestThread() override
    {
        Cancel();
        m_evtsrc_OnEnd.RemoveValue(m_endListener);
    }

    bool IsRunning() const { return m_running.load(); }
    bool IsDetached() const { return m_detached.load(); }
    Semaphore& EventSemaphore() { return m_sem_event; }

protected:
    void RunThreadTask() override
    {
        if (task)
            task(*this);
    }

private:
    struct EndListener : EventListenerBase<int>
    {
        TestThread& owner;
        explicit EndListener(TestThread& t) : owner(t) {}
        void DispatchEvent(const int& value) override
        {
            if (value == 0)
                ++owner.endEvents;
        }
    } m_endListener;
};

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
