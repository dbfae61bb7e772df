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
#include "core/GS/GsRingProbe.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "StandIns/StandIn.h"
#include "VIF/Vif.h"
#include "Utilities/Console.h"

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
    GsRingProbe::restart();
    cdvdVsyncTicks = 0;
    vif0Reset();
    vif1Reset();
    vifCycleCount = 0;
    mskPath3Pending = 0;
    vu1OwedCycles = 0;
    ipuHardReset();
    ipuDmaReset();
    iopCpu = &iopInterpreter;
    elfEntryPoint = 0xFFFFFFFF;
    gameCrc = 0;
    discSerial.clear();
    lastElfName.clear();
}
