#pragma once

#include "Hw/FrameLimiterClock.h"
#include "System/Config.h"
#include "System/SysThreadBase.h"
#include "Utilities/Mxcsr.h"
#include "Utilities/SafeArray.h"

// The SIMD control words of the EE FPU code and of the vector-unit code: the core settings' words
// masked by what the host supports, written by the emulation thread when the CPU settings change.
extern SseMxcsr fpuMxcsr;
extern SseMxcsr vuMxcsr;

// The emulation thread ("EE Core"): the only thread that runs emulation code and opens and closes
// the plug-ins (corePlugins). Its task alternates the state check (which parks the thread on
// request and, after every park, applies what changed meanwhile) with one slice of the current EE
// back end.
class SysCoreThread : public SysSuspendableThread
{
    typedef SysSuspendableThread _parent;

protected:
    // Set by requesters while the thread is parked or absent (under the state mutex), read and
    // cleared by the thread after a park and set again at its end.
    std::atomic<bool> m_resetRecompilers;    // CPU, recompiler, speed-hack or game-fix settings changed
    std::atomic<bool> m_resetProfilers;      // profiler settings changed
    std::atomic<bool> m_resetVsyncTimers;    // GS settings changed
    std::atomic<bool> m_resetVirtualMachine; // the machine is reset (CPU reset) at the next resume
    // A machine runs or can be continued; read by the EE back end's state check without a lock.
    std::atomic<bool> m_hasActiveMachine;
    const FrameLimiterClock& m_frameLimiterClock;
    wxString m_elf_override;
    SseMxcsr m_mxcsr_saved;
    int m_executionErrors; // emulated-CPU faults counted since the thread started; emulation thread only

public:
    explicit SysCoreThread(const FrameLimiterClock& frameLimiterClock = hostFrameLimiterClock);
    ~SysCoreThread() override;

    // The clock the frame limiter paces this thread's machine against.
    const FrameLimiterClock& GetFrameLimiterClock() const { return m_frameLimiterClock; }

    bool HasActiveMachine() const { return m_hasActiveMachine.load(std::memory_order_acquire); }

    // Starts nothing while the plug-ins are not loaded; initialises them otherwise.
    void Start() override;
    bool Cancel(const wxTimeSpan& timeout) override;
    // Always waits for the end, whatever isBlocking says.
    void Cancel(bool isBlocking = true) override;

    // A reset request that also discards the emulated memories and the back ends at once, with
    // every other request kept out until that is done.
    virtual void Reset();
    // Suspends (blocking); the next resume resets the machine. No other request gets in between.
    virtual void RequestReset();
    virtual void OnVsyncStart();
    virtual void OnGameStartInThread();
    // Takes effect only while the thread is parked or absent; a record equal to emuConfig changes
    // nothing. The back ends concerned are reset at the next resume. False when nothing was
    // applied because the thread runs: the caller's settings are not in force.
    [[nodiscard]] virtual bool ApplySettings(const EmuCoreConfig& src);
    // Only while the thread is parked or absent; the next resume continues the loaded machine.
    // Exceptions of the load pass to the caller.
    virtual void LoadStateFromBuffer(SafeArray<u8>& buffer);
    virtual bool IsExecuting() const;
    virtual wxString GetElfOverride() const;
    virtual void SetElfOverride(const wxString& elf);

protected:
    // On this thread only, from ApplyPendingChanges.
    virtual void DoCpuReset();
    virtual void RunCpu();
    // On this thread, when the first CPU run after a boot or reset makes the machine active.
    virtual void OnMachineActivated() {}

    // After every park: commits the memories and resets what the pending flags name.
    void ApplyPendingChanges();

    void OnThreadEnd() override;
    void RunThreadTask() override;
    bool PrepareResume() override;
    bool CheckStateInThread() override;
    void EnterSuspendedState() override;
    void EnterPausedState() override {}
    void LeaveParkedState(bool fromSuspended) override;

private:
    void CountExecutionError(const wxString& message);
    bool CancelAndWait(const wxTimeSpan* timeout);
};

// The application's emulation thread, built at start-up; the EE back end's execution-state check
// and the boot hooks ask it.
extern SysCoreThread* coreThread;
