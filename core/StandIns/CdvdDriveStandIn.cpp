// STAND-IN for the CDVD drive (issue 47, D3): its registers read 0 and ignore writes, its reset
// and IOP events do nothing, and the virtual tray only says that it opens. That issue defines these names
// in its own files and deletes this one.
#include "CDVD/CdvdDrive.h"
#include "Utilities/Console.h"

u8 cdvdRead8(u8)
{
    return 0;
}

void cdvdWrite8(u8, u8) {}

s32 cdvdVirtualTrayOpen()
{
    Console.WriteWarning(L"Open virtual disk tray");
    return 0;
}

void cdvdActionInterrupt(s32) {}
void cdvdReadInterrupt() {}

void cdvdReset() {}
void cdvdVsyncTick() {}
