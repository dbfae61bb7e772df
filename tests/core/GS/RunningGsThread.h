#pragma once

// The GS thread started over the kit's GS for the scope, for the tests that watch the emulation
// side wait for it (or see it fail). At the end the thread is cancelled, so the rest of the program
// sees a GS thread that never ran.

#include <chrono>
#include <thread>

#include "GsRingProbe.h"
#include "core/System/PluginKitFixture.h"

// The kit's plug-ins loaded with the GS thread as the manager's, the GS initialised; at the end
// the thread is cancelled and an error it was left with is dropped.
class KitGsThreadScope
{
public:
    KitGsThreadScope()
    {
        kitReset();
        wxString files[PluginId_Count];
        for (int i = 0; i < PluginId_Count; ++i)
            files[i] = kitKindFile(PluginsEnum(i));
        m_plugins.SetGsThread(&mtgsThreadLink);
        m_plugins.Load(files);
        m_plugins.Init(PluginId_GS);
    }

    ~KitGsThreadScope()
    {
        mtgsThread.Cancel(true);
        try
        {
            mtgsThread.RethrowException();
        }
        catch (const Exception::BaseException&)
        {
        }
        m_plugins.Shutdown();
        m_plugins.Unload();
        kitReset();
    }

    KitGsThreadScope(const KitGsThreadScope&) = delete;
    KitGsThreadScope& operator=(const KitGsThreadScope&) = delete;

protected:
    SysCorePlugins m_plugins;
};

// Running with the GS open; GsRingProbe reads from after the open. Its PATH2 transfers take
// 100 ms, so a packet posted before a step that does not wait for the thread is still queued
// when the step returns, however the thread is woken.
class RunningGsThread : public KitGsThreadScope
{
public:
    RunningGsThread()
    {
        m_saved = corePlugins;
        corePlugins = &m_plugins;
        m_plugins.Open(PluginId_GS);
        mtgsThread.WaitUntilIdle();
        realTransfer2() = GSgifTransfer2;
        GSgifTransfer2 = slowTransfer2;
        GsRingProbe::clear();
    }

    ~RunningGsThread()
    {
        Suspend();
        GSgifTransfer2 = realTransfer2();
        corePlugins = m_saved;
    }

    // Closes the GS, which suspends the thread.
    void Suspend()
    {
        if (mtgsThread.GetExecutionMode() > SysSuspendableThread::Suspended)
            m_plugins.Close(PluginId_GS);
    }

private:
    static _GSgifTransfer& realTransfer2()
    {
        static _GSgifTransfer transfer = nullptr;
        return transfer;
    }
    static void TAVRO_CALLBACK slowTransfer2(const u32* data, u32 qwc)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        realTransfer2()(data, qwc);
    }

    SysCorePlugins* m_saved = nullptr;
};

// A GS thread that fails: its GS open is refused, so the thread ends with the open error pending
// until someone rethrows it.
class FailingGsThread : public KitGsThreadScope
{
public:
    FailingGsThread() { kitSetResult("GSopen", -1); }

    // Starts the thread and waits for its end; true once the error is pending. The thread resumes
    // only under a manager with every plug-in loaded: the installed one, or else the kit's.
    bool Fail()
    {
        SysCorePlugins* const installed = corePlugins;
        if (!corePlugins || !corePlugins->AreLoaded())
            corePlugins = &m_plugins;
        mtgsThread.Resume();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool failed = true;
        while (mtgsThread.GetExecutionMode() != SysSuspendableThread::NoThread ||
               !mtgsThread.HasPendingException())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                failed = false;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        corePlugins = installed;
        return failed;
    }
};

// While it lives, GSreadFIFO counts the reads that find the GS ring drained; a packet is queued
// before the first read and after each one, so only a wait for the thread before every read
// counts them all.
class DrainedReadCounter
{
public:
    DrainedReadCounter()
    {
        s_drained = 0;
        s_kitRead = GSreadFIFO;
        GSreadFIFO = read;
        GsRingProbe::postPath2Packet();
    }
    ~DrainedReadCounter() { GSreadFIFO = s_kitRead; }
    DrainedReadCounter(const DrainedReadCounter&) = delete;
    DrainedReadCounter& operator=(const DrainedReadCounter&) = delete;

    int Count() const { return s_drained; }

private:
    static void TAVRO_CALLBACK read(u64* data)
    {
        s_drained += GsRingProbe::drained();
        s_kitRead(data);
        GsRingProbe::postPath2Packet();
    }

    static inline int s_drained = 0;
    static inline _GSreadFIFO s_kitRead = nullptr;
};
