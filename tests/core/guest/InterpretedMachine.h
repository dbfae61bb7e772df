#pragma once

// The whole machine for guest programs on both processors: a synthetic BIOS written and configured,
// the guest memories reserved (once for the process: a memory set is never destroyed), both
// processors on their interpreters.

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "System/AppConfigPaths.h"
#include "System/VmMemorySet.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/Boot/BiosRomFixture.h"

inline bool prepareInterpretedMachine(const wxString& biosPath)
{
    if (!writeTextFile(biosPath, BiosFixture::asString(BiosFixture::buildRom({}))))
        return false;
    AppConfigPaths::SetBiosFilePath(biosPath);
    static const bool reserved = (appVmMemory->ReserveAll(), true);
    eeCpu = &eeInterpreter;
    iopCpu = &iopInterpreter;
    return reserved;
}
