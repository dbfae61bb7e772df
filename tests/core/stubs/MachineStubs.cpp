// Stubs of the units not built yet for the core tests (MachineStubs.h), in place of the stand-ins
// of the GS thread, the EE hardware register handlers, the counter update and DMA completions, the
// VIF and IPU resets, the IOP interpreter, the CDVD drive and the boot media.
#include "MachineStubs.h"

#include <cstring>

#include "BiosImage.h"
#include "CDVD/CdvdDrive.h"
#include "Counters.h"
#include "Dmac.h"
#include "ElfLoader.h"
#include "GS.h"
#include "Hw.h"
#include "HwHandlers.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHost.h"
#include "MTGS.h"
#include "R3000ACpuProvider.h"
#include "R5900.h"
#include "StandIns/StandIn.h"
#include "Vif.h"
#include "Utilities/Console.h"

// ---- GS thread ----------------------------------------------------------------------------------

// No OS thread: the tests set its execution mode and what it has captured, and read what was posted.
MtgsThread mtgsThread;

// The link the application installs at start-up; these programs install their own when they need
// one.
namespace
{
class StubGsThreadLink : public GsThreadLink
{
public:
    void Resume() override {}
    void WaitForGsOpen() override {}
    void Suspend() override {}
    void Cancel() override {}
    bool IsSelf() const override { return false; }
    bool Freeze(int, PluginFreezeData*) override { return true; }
} stubGsThreadLink;
} // namespace
GsThreadLink& mtgsThreadLink = stubGsThreadLink;

MtgsThread::MtgsThread() {}
MtgsThread::~MtgsThread() {}
void MtgsThread::OnStart() {}
void MtgsThread::OnThreadEnd() {}
void MtgsThread::RunThreadTask() {}
bool MtgsThread::PrepareResume()
{
    return false;
}
void MtgsThread::EnterSuspendedState() {}
void MtgsThread::LeaveParkedState(bool) {}

// The path parser's writes into the ring go nowhere.
void MtgsThread::WriteRingData(const void*, u32) {}
void MtgsThread::RewindPacketWrite(u32) {}

SysSuspendableThread::ExecMode MtgsThread::GetExecutionMode() const
{
    return Stubs::hooks.gsExecMode;
}

void MtgsThread::WaitUntilIdle()
{
    Stubs::log.Add("gs");
}

void MtgsThread::PostSimplePacket(u32 command, u32 data0, u32 data1, u32 data2)
{
    if (command == 9)
        Stubs::log.Add("game-crc");
    Stubs::gsPackets.push_back({command, data0, data1, data2});
}

void MtgsThread::ResetGS()
{
    ++Stubs::gsResets;
}

void MtgsThread::RethrowException() const
{
    if (Stubs::hooks.gsRethrow)
        Stubs::hooks.gsRethrow();
}

bool MtgsThread::HasPendingException() const
{
    return Stubs::hooks.gsExceptionPending;
}

// ---- EE hardware register handlers --------------------------------------------------------------

namespace
{
u32 TAVRO_FASTCALL hwPage3Read32(u32 addr)
{
    return Stubs::hooks.hwPage3Read32 ? Stubs::hooks.hwPage3Read32(addr) : 0;
}

constexpr VtlbHandlerSet page3Handlers()
{
    VtlbHandlerSet set{};
    set.read32 = hwPage3Read32;
    return set;
}
} // namespace

const VtlbHandlerSet eeHwPageHandlers[15] = {{}, {}, {}, page3Handlers()};

void hwSetIntcPageHandlers()
{
    Stubs::log.Add("intc");
    if (Stubs::hooks.intcPageHandlers)
        Stubs::hooks.intcPageHandlers();
}

void eeConsoleWriteLn(const wxString& text)
{
    Console.WriteLine(7, L"%s", text.wc_str());
}

// ---- Counter steps and DMA completions ----------------------------------------------------------

void eeCountersUpdate()
{
    Stubs::log.Add("counters");
    if (Stubs::hooks.countersUpdate)
        Stubs::hooks.countersUpdate();
}

void eeCountersHblank()
{
    Stubs::log.Add("hblank");
}

void eeCountersLatchHold()
{
    Stubs::log.Add("latch");
}

namespace
{
template <u32 id>
void complete()
{
    Stubs::dmaCompleted.push_back(id);
}
} // namespace

void vif0DmaEvent()
{
    complete<0>();
}
void vif1DmaEvent()
{
    complete<1>();
}
void gifDmaEvent()
{
    complete<2>();
}
void ipu0DmaComplete()
{
    complete<3>();
}
void ipu1DmaEvent()
{
    complete<4>();
}
void sif0DmaEvent()
{
    complete<5>();
}
void sif1DmaEvent()
{
    complete<6>();
}
void sprFromInterrupt()
{
    complete<8>();
}
void sprToInterrupt()
{
    complete<9>();
}
void gifFlushPath1Queue()
{
    Stubs::log.Add("path1-flush");
}
void vif1Interrupt()
{
    complete<10>();
}

void ipuHardReset() {}
void vif0Reset() {}
void vif1Reset() {}
u64 gsBitBltBuf = 0;
u64 gsTrxReg = 0;
u32 gsDownloadWords = 0;
u32 vif1Path3Mask = 0;
void gifMfifoInterrupt()
{
    complete<11>();
}

// ---- IOP ----------------------------------------------------------------------------------------

R3000ACpuProvider iopInterpreter = StandIn::inertIopBackEnd(StandIn::ignore);
R3000ACpuProvider* iopCpu = &iopInterpreter;

void hostReset() {}

void iopConsoleWrite(const char* text)
{
    Stubs::log.Add(std::string("iop-console ") + text);
}

void hostSetRootFromElf(const char* elfPath)
{
    Stubs::log.Add(std::string("host-root ") + elfPath);
}

// ---- CDVD drive ---------------------------------------------------------------------------------

u8 cdvdRead8(u8 reg)
{
    return Stubs::hooks.cdvdRead ? Stubs::hooks.cdvdRead(reg) : 0;
}

void cdvdWrite8(u8 reg, u8 value)
{
    if (Stubs::hooks.cdvdWrite)
        Stubs::hooks.cdvdWrite(reg, value);
}

void cdvdActionInterrupt(s32) {}
void cdvdReadInterrupt() {}
void cdvdReset() {}

s32 cdvdVirtualTrayOpen()
{
    Stubs::log.Add("tray-open");
    return 0;
}

// ---- Boot media ---------------------------------------------------------------------------------

u32 elfEntryPoint = 0xFFFFFFFF;
u32 gameCrc = 0;
wxString discSerial;
wxString lastElfName;

void LoadBiosImage()
{
    if (Stubs::hooks.loadBios)
        Stubs::hooks.loadBios();
}

void LoadELF(const wxString& name)
{
    if (Stubs::hooks.loadElf)
        Stubs::hooks.loadElf(name);
}

bool DescribeBiosImage(const wxString&, wxString& description)
{
    if (Stubs::hooks.biosDescription.IsEmpty())
        return false;
    description = Stubs::hooks.biosDescription;
    return true;
}

int GetElfName(wxString& name)
{
    return Stubs::hooks.getElfName ? Stubs::hooks.getElfName(name) : 0;
}

// -------------------------------------------------------------------------------------------------

void Stubs::reset()
{
    log.Take();
    hooks = Hooks();
    dmaCompleted.clear();
    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
    // The longest phases there are: nothing falls due unless a test says so.
    hsyncCounter = {0, 0, 0x7FFFFFFF};
    vsyncCounter = {0, 0, 0x7FFFFFFF};
    counterUpdateCycle = 0;
    counterNextDelta = 0x7FFFFFFF;
    frameLimitStart = 0;
    iopRegs = {};
    iopEventAction = false;
    iopNextEventCycle = 0x00100000;
    iopCycleEE = -1;
    iopBreak = 0;
    iopCounterBaseCycle = 0;
    iopCounterNextDelta = 0x00100000;
    gsPackets.clear();
    gsResets = 0;
    iopCpu = &iopInterpreter;
    elfEntryPoint = 0xFFFFFFFF;
    gameCrc = 0;
    discSerial.clear();
    lastElfName.clear();
}
