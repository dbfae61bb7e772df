// STAND-IN for the VIF unit state, VIF DMA and VIFcode commands (issue 29, H6): the VIF1 MFIFO
// step and the unit resets do nothing. That issue defines these names in its own files and deletes
// this one.
#include "Dmac.h"
#include "Hw.h"

void vif1Interrupt() {}
void vif1MfifoTransfer(u32) {}
void vif0Reset() {}
void vif1Reset() {}

// The VIF1 unit state the GIF path parser reads and writes.
#include "Vif.h"
u64 gsBitBltBuf = 0;
u64 gsTrxReg = 0;
u32 gsDownloadWords = 0;
u32 vif1Path3Mask = 0;

void vif0ChannelStart() {}
void vif1ChannelStart() {}

VifUnitState vif0State = {};
VifUnitState vif1State = {};
u32 vifCycleCount = 0;

// The command loop takes every word without stalling.
bool vif0TransferData(const u32*, u32, bool)
{
    return true;
}
bool vif1TransferData(const u32*, u32, bool)
{
    return true;
}

void vif0TransferNormal() {}
void vif0TransferChain() {}
void vif1TransferNormal() {}
void vif1TransferChain() {}
bool vif1DmaCanProceed(int)
{
    return true;
}
void vif1ApplyMskPath3() {}
u8 mskPath3Pending = 0;
u32 vu1OwedCycles = 0;
