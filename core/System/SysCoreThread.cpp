#include "System/SysCoreThread.h"

#include <cxxabi.h>
#include <xmmintrin.h>

#include "CDVD/DiscSource.h"
#include "Hw/Counters.h"
#include "Boot/ElfLoader.h"
#include "Hw/HwHandlers.h"
#include "IOP/IopHost.h"
#include "GS/MTGS.h"
#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Exceptions.h"
#include "System/CpuProviderPack.h"
#include "System/Patch.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"
#include "System/VmMemorySet.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"

using namespace Threading;

// The settings' defaults until the first apply: every exception masked (a word of 0 would unmask
// them all for code that loads it first).
SseMxcsr fpuMxcsr(0xFFC0);
SseMxcsr vuMxcsr(0xFFC0);

namespace
{
// Emulated-CPU faults tolerated before the machine is suspended for them.
constexpr int ExecutionErrorsTolerated = 6;
} // namespace

SysCoreThread::SysCoreThread(const FrameLimiterClock& frameLimiterClock)
    : m_resetRecompilers(true), m_resetProfilers(true), m_resetVsyncTimers(true), m_resetVirtualMachine(true),
      m_hasActiveMachine(false), m_frameLimiterClock(frameLimiterClock), m_mxcsr_saved(_mm_getcsr()),
      m_executionErrors(0)
{
    m_name = L"EE Core";
}

SysCoreThread::~SysCoreThread()
{
    try
    {
        SysCoreThread::Cancel(true);
    }
    DESTRUCTOR_CATCHALL
}

void SysCoreThread::Start()
{
    if (!corePlugins->AreLoaded())
        return;
    corePlugins->Init();
    _parent::Start();
}

bool SysCoreThread::CancelAndWait(const wxTimeSpan* timeout)
{
    ScopedLock startLock(m_mtx_start);
    m_hasActiveMachine.store(false, std::memory_order_release);
    if (!_basecancel())
        return true;
    // The thread may have entered the back end between the clear above and the cancellation
    // request, setting the flag again: this clear makes its state check leave, and RunCpu's
    // cancellation test sees the request whichever store came last.
    m_hasActiveMachine.store(false, std::memory_order_release);
    if (!timeout)
        WaitOnSelf(m_mtx_InThread);
    else if (!WaitOnSelf(m_mtx_InThread, *timeout))
        return false;
    Detach();
    return true;
}

bool SysCoreThread::Cancel(const wxTimeSpan& timeout)
{
    return CancelAndWait(&timeout);
}

void SysCoreThread::Cancel(bool)
{
    CancelAndWait(nullptr);
}

void SysCoreThread::Reset()
{
    // The memories and back ends go while the thread stays parked: a Resume from another thread
    // between the park and these steps would run the EE on decommitted memory.
    ScopedLock locker(RequestLock());
    RequestReset();
    appVmMemory->DecommitAll();
    resetCpuProviders();
}

void SysCoreThread::RequestReset()
{
    ScopedLock locker(RequestLock());
    Suspend(true);
    m_resetVirtualMachine.store(true, std::memory_order_release);
    m_hasActiveMachine.store(false, std::memory_order_release);
}

void SysCoreThread::OnVsyncStart()
{
    cdvdHandleDiscChange();
    if (emuConfig.EnablePatches)
        applyPatches(1);
    if (emuConfig.EnableCheats)
        applyCheats(1);
}

void SysCoreThread::OnGameStartInThread()
{
    mtgsThread.PostSimplePacket(9, gameCrc, 0, 0); // GSsetGameCRC
    if (emuConfig.EnablePatches)
        applyPatches(0);
    if (emuConfig.EnableCheats)
        applyCheats(0);
}

bool SysCoreThread::ApplySettings(const EmuCoreConfig& src)
{
    // Held so that no Resume releases the thread while it reads the settings being replaced.
    ScopedLock locker(RequestLock());
    if (src == emuConfig)
        return true;
    // Another requester's resume may have come between the caller's park and this call.
    if (IsUnparked())
        return false;

    // Flags left by an earlier call that no resume has consumed stay set: clearing them here
    // would drop the reset that the earlier change needs.
    if (src.Cpu != emuConfig.Cpu || src.Gamefixes != emuConfig.Gamefixes ||
        src.Speedhacks != emuConfig.Speedhacks)
        m_resetRecompilers.store(true, std::memory_order_release);
    if (src.Profiler != emuConfig.Profiler)
        m_resetProfilers.store(true, std::memory_order_release);
    if (src.GS != emuConfig.GS)
        m_resetVsyncTimers.store(true, std::memory_order_release);

    emuConfig = src;
    return true;
}

void SysCoreThread::LoadStateFromBuffer(SafeArray<u8>& buffer)
{
    // The load writes the machine and resets the back ends: the thread stays parked throughout.
    ScopedLock locker(RequestLock());
    if (IsUnparked())
        return;
    // A load that fails part-way has applied every section before the failure. The machine as it
    // was is kept aside first and put back then, so a refused state changes nothing. Without its
    // memories there is no machine to keep (and the load fails at once).
    SafeArray<u8> kept;
    kept.Name = L"StateBuffer_BeforeLoad";
    const bool keep = eeMemoryBase && iopRamBase;
    if (keep)
        SavestateSaver(kept).FreezeAll();
    resetCpuProviders();
    try
    {
        SavestateLoader(buffer).FreezeAll();
    }
    catch (abi::__forced_unwind&)
    {
        throw;
    }
    catch (...)
    {
        if (keep)
        {
            resetCpuProviders();
            SavestateLoader(kept).FreezeAll();
        }
        throw;
    }
    m_resetVirtualMachine.store(false, std::memory_order_release);
}

bool SysCoreThread::IsExecuting() const
{
    return m_hasActiveMachine.load(std::memory_order_acquire);
}

wxString SysCoreThread::GetElfOverride() const
{
    return m_elf_override;
}

void SysCoreThread::SetElfOverride(const wxString& elf)
{
    m_elf_override = elf;
    hostSetRootFromElf(elf.utf8_str());
}

void SysCoreThread::DoCpuReset()
{
    cpuReset();
    // A full boot leaves the game to the BIOS, which identifies nothing: the disc is read here.
    cdvdIdentifyDisc();
}

void SysCoreThread::RunCpu()
{
    // Read-modify-write: entering after Cancel's second clear synchronises with it, so the
    // cancellation it requested is pending for the test below.
    const bool wasActive = m_hasActiveMachine.exchange(true, std::memory_order_acq_rel);
    TestCancel();
    if (!wasActive)
        OnMachineActivated();
    try
    {
        eeCpu->Execute();
    }
    catch (const BaseR5900Exception& ex)
    {
        CountExecutionError(ex.FormatMessage());
    }
}

void SysCoreThread::CountExecutionError(const wxString& message)
{
    Console.WriteError(L"%s", message.wc_str());
    if (++m_executionErrors <= ExecutionErrorsTolerated)
        return;
    m_executionErrors = 0;
    Console.WriteError(L"Too many execution errors.  VM execution has been suspended!");
    RequestSuspendInThread();
}

void SysCoreThread::ApplyPendingChanges()
{
    appVmMemory->CommitAll();

    if (m_resetVirtualMachine.load(std::memory_order_acquire) ||
        m_resetRecompilers.load(std::memory_order_acquire) ||
        m_resetProfilers.load(std::memory_order_acquire))
    {
        resetCpuProviders();
        hwSetIntcPageHandlers();
        fpuMxcsr = SseMxcsr(emuConfig.Cpu.FpuMxcsr).ApplyHostMask();
        vuMxcsr = SseMxcsr(emuConfig.Cpu.VuMxcsr).ApplyHostMask();
        _mm_setcsr(fpuMxcsr.bitmask);
        m_resetRecompilers.store(false, std::memory_order_release);
        m_resetProfilers.store(false, std::memory_order_release);
    }

    if (m_resetVirtualMachine.load(std::memory_order_acquire))
    {
        DoCpuReset();
        m_resetVirtualMachine.store(false, std::memory_order_release);
        m_resetVsyncTimers.store(false, std::memory_order_release);
    }

    if (m_resetVsyncTimers.load(std::memory_order_acquire))
    {
        UpdateVSyncRate();
        m_resetVsyncTimers.store(false, std::memory_order_release);
    }
}

void SysCoreThread::RunThreadTask()
{
    // The 1 ms scheduler period of other hosts has no counterpart here: sleeps are fine-grained.
    // The control word is taken before the first wait so that a cancellation there restores a
    // real one.
    m_mxcsr_saved.bitmask = _mm_getcsr();
    m_executionErrors = 0;
    m_sem_event.Wait();

    // A page fault in this loop goes to the process-wide handler: one that a listener handles
    // resumes the faulting instruction; a commit that failed inside the handler is raised here.
    while (true)
    {
        CheckStateInThread();
        RunCpu();
        pxRaisePendingPageFaultError();
    }
}

bool SysCoreThread::PrepareResume()
{
    if (m_resetVirtualMachine.load(std::memory_order_acquire))
        m_hasActiveMachine.store(false, std::memory_order_release);
    if (!m_hasActiveMachine.load(std::memory_order_acquire))
        m_resetRecompilers.store(true, std::memory_order_release);
    return m_hasActiveMachine.load(std::memory_order_acquire);
}

bool SysCoreThread::CheckStateInThread()
{
    mtgsThread.RethrowException();
    if (!_parent::CheckStateInThread())
        return false;
    ApplyPendingChanges();
    return true;
}

void SysCoreThread::EnterSuspendedState()
{
    corePlugins->Close();
}

void SysCoreThread::LeaveParkedState(bool)
{
    corePlugins->Open();
}

void SysCoreThread::OnThreadEnd()
{
    m_ExecMode.store(SuspendRequested, std::memory_order_release);
    m_hasActiveMachine.store(false, std::memory_order_release);
    m_resetVirtualMachine.store(true, std::memory_order_release);
    // A plug-in failure here is logged: the canceller does not expect one, and the rest of the
    // clean-up must run or every later request would wait on this ended thread.
    try
    {
        corePlugins->Close();
    }
    DESTRUCTOR_CATCHALL
    try
    {
        corePlugins->Shutdown();
    }
    DESTRUCTOR_CATCHALL
    _mm_setcsr(m_mxcsr_saved.bitmask);
    _parent::OnThreadEnd();
    m_ExecMode.store(NoThread, std::memory_order_release);
}
