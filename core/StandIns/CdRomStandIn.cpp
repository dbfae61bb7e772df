// STAND-IN for the legacy CD-ROM controller (issue 48, D4): its registers read 0 and ignore
// writes; its DMA, its reset and its IOP events do nothing. That issue defines these names in its
// own files and deletes this one.
#include "CDVD/CdRom.h"

void cdrInterrupt() {}
void cdrReadInterrupt() {}

u8 cdrRead8(u8)
{
    return 0;
}
void cdrWrite8(u8, u8) {}
void cdrDma3(u32, u32, u32) {}
void cdrReset() {}
