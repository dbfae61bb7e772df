// Stubs of the units not built yet for the core tests (MachineStubs.h), in place of the stand-ins
// of the GS thread, the DMA units not built yet, the DMA channel starts, the VIF and IPU units,
// the IOP interpreter, the CDVD drive and the boot media.
#include "MachineStubs.h"

#include <algorithm>
#include <cstring>

#include "Boot/BiosImage.h"
#include "CDVD/CdvdDrive.h"
#include "Hw/Counters.h"
#include "DMA/Dmac.h"
#include "Boot/ElfLoader.h"
#include "GS/GS.h"
#include "Hw/Hw.h"
#include "Hw/HwHandlers.h"
#include "IPU/Ipu.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHost.h"
#include "GS/MTGS.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "StandIns/StandIn.h"
#include "VIF/Vif.h"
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

// Data packets are recorded whole (what the path parsers wrote into each), and posted as their
// command and declared size.
void MtgsThread::PrepDataPacket(u32 size, u32 command)
{
    Stubs::gsPackets.push_back({command, size, 0, 0});
    Stubs::ringPackets.push_back({command, {}, false});
    m_packetStart = m_packetWritePos;
    m_packetWritePos += 1;
}

void MtgsThread::WriteRingData(const void* src, u32 qwc)
{
    m_packetWritePos += qwc;
    if (Stubs::ringPackets.empty())
        return;
    const u8* bytes = static_cast<const u8*>(src);
    std::vector<u8>& data = Stubs::ringPackets.back().data;
    data.insert(data.end(), bytes, bytes + size_t(qwc) * 16);
}

void MtgsThread::RewindPacketWrite(u32 pos)
{
    if (!Stubs::ringPackets.empty())
        Stubs::ringPackets.back().data.resize(size_t(pos - m_packetStart - 1) * 16);
    m_packetWritePos = pos;
}

void MtgsThread::CommitDataPacket()
{
    if (!Stubs::ringPackets.empty())
        Stubs::ringPackets.back().committed = true;
}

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

void MtgsThread::PostVsync()
{
    Stubs::log.Add("vsync");
    ++Stubs::gsVsyncs;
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

// ---- DMA units ----------------------------------------------------------------------------------

namespace
{
template <u32 id>
void complete()
{
    Stubs::log.Add("dma " + std::to_string(id));
    if (Stubs::hooks.dmaCompletion)
        Stubs::hooks.dmaCompletion(id);
}
} // namespace

void ipu0DmaComplete()
{
    complete<3>();
}
Ipu1DmaState ipu1DmaState = {};
int ipu1DmaRun()
{
    Stubs::log.Add("ipu1-run");
    return 0;
}

void ipuHardReset() {}

// ---- DMA channel starts and the IPU ------------------------------------------------------------

namespace
{
template <u32 channel>
void start()
{
    Stubs::log.Add("start " + std::to_string(channel));
}
} // namespace

void ipu0ChannelStart()
{
    start<3>();
}
void ipu1ChannelStart()
{
    start<4>();
}


// The core tests record the IPU's register traffic instead of running it (the IPU has tests of its
// own): nothing of it is saved or reset here.
IpuBitReader ipuBitReader = {};
u32 ipuCodedBlockPattern = 0;
void ipuFreezeState(SavestateStream&) {}
void ipuDmaFreeze(SavestateStream&) {}
void ipuDmaReset() {}
void ipuProcessCommand()
{
    Stubs::log.Add("ipu-process");
}
void ipuCmdWrite(u32 command)
{
    Stubs::log.Add("ipu-cmd " + std::to_string(command));
}
void ipuCtrlWrite(u32 value)
{
    Stubs::log.Add("ipu-ctrl " + std::to_string(value));
}
u32 ipuFifoInWrite(const u128*, u32 count)
{
    return std::min(count, Stubs::hooks.ipuInFifoRoom);
}
u32 ipuFifoOutRead(u128* destination, u32 count)
{
    u32 n = 0;
    for (; n < count && !Stubs::ipuOutFifo.empty(); ++n)
    {
        destination[n] = Stubs::ipuOutFifo.front();
        Stubs::ipuOutFifo.erase(Stubs::ipuOutFifo.begin());
    }
    return n;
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
void cdvdFreezeState(SavestateStream&) {}
void cdvdVsyncTick()
{
    ++Stubs::cdvdVsyncTicks;
}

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
    ringPackets.clear();
    gsResets = 0;
    gsVsyncs = 0;
    cdvdVsyncTicks = 0;
    ipuOutFifo.clear();
    vif0Reset();
    vif1Reset();
    vifCycleCount = 0;
    mskPath3Pending = 0;
    vu1OwedCycles = 0;
    ipu1DmaState = {};
    ipuBitReader = {};
    ipuCodedBlockPattern = 0;
    iopCpu = &iopInterpreter;
    elfEntryPoint = 0xFFFFFFFF;
    gameCrc = 0;
    discSerial.clear();
    lastElfName.clear();
}
