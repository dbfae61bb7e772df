#pragma once

// The machine tests share the units' globals: between tests every unit goes back to its state at
// start-up (zero register images, counters and IOP events never due, no ELF known, an empty GS
// ring, the IPU and both CD drives reset). The EE runs alone: the IOP is given a back end that runs
// nothing (the IOP's interpreter has tests of its own).

#include <cstring>

#include "Boot/ElfLoader.h"
#include "CDVD/CdRom.h"
#include "CDVD/CdvdDrive.h"
#include "EE/R5900.h"
#include "GS/GS.h"
#include "Hw/Counters.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHost.h"
#include "IOP/R3000ACpuProvider.h"
#include "IPU/Ipu.h"
#include "core/TestBackEnds.h"
#include "VIF/Vif.h"
#include "core/GS/GsRingProbe.h"

inline R3000ACpuProvider idleIopBackEnd = TestBackEnds::inertIopBackEnd(TestBackEnds::ignore);

inline void resetMachineUnits()
{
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
    cdvdReset();
    cdvdTrayOpen = false;
    cdrReset();
    hostReset();
    vif0Reset();
    vif1Reset();
    vifCycleCount = 0;
    mskPath3Pending = 0;
    vu1OwedCycles = 0;
    ipuHardReset();
    ipuDmaReset();
    iopCpu = &idleIopBackEnd;
    elfEntryPoint = 0xFFFFFFFF;
    gameCrc = 0;
    discSerial.clear();
    lastElfName.clear();
}
