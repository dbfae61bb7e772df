#pragma once

// What the VIF1 unit state keeps for others: the GS-to-memory download set up by GS packets, and
// the copy of the VIF1 path-3 mask the GIF reads.

#include <cstddef>

#include "Utilities/Types.h"

extern u64 gsBitBltBuf;     // BITBLTBUF of the last A+D write
extern u64 gsTrxReg;        // TRXREG of the last A+D write
extern u32 gsDownloadWords; // quadwords of the pending GS-to-memory transfer
extern u32 vif1Path3Mask;   // 1 while VIF1 masks PATH3

// A VIF unit's state record; saved byte for byte, so its layout is the stored one (little-endian).
struct VifUnitState
{
    u32 row[4];
    u32 col[4];
    u32 dataAddr;      // address or index of the command in progress
    u32 dataWordsLeft; // data words still expected
    u32 unpackCmd;     // command byte of the last UNPACK set-up
    u32 reserved44;
    u32 activeCmd;  // command in progress (CMD with I bit), 0 none
    u32 irqPending; // I-bit interrupts to raise
    u32 cycleIndex; // UNPACK write-cycle position
    u32 reserved60;
    u8 unsignedUnpack;
    u8 dmaDone; // the transfer has no further tag to read
    u8 stalled; // the unit stopped inside a block
    u8 reserved67;
    u32 reserved68;
    u64 gsBitBltBuf;     // VIF1
    u64 gsTrxReg;        // VIF1
    u32 gsDownloadWords; // VIF1
    u8 qwordOffset;      // words of a quadword already consumed (0-3)
    u8 reserved93[7];
    u32 packetWordsLeft; // words of the current block not yet consumed
    u8 transferFlags;    // bit 0: data of the current step remains; VIF1 bit 4: MFIFO-empty raised
    u8 reserved105[3];
    u32 prevCmd;
    u8 dmaMode; // 0 normal (VIF1: GS to memory), 1 normal memory to VIF1, 2 chain
    u8 gifWait; // VIF1: reason of a GIF wait
    u8 reserved114[6];
};
static_assert(sizeof(VifUnitState) == 120, "VifUnitState is a stored layout");
static_assert(offsetof(VifUnitState, gsBitBltBuf) == 72 && offsetof(VifUnitState, dmaMode) == 112,
              "VifUnitState is a stored layout");

// The VIF1 MFIFO step; qwc > 0 is fromSPR's notice that it wrote qwc quadwords into the ring.
void vif1MfifoTransfer(u32 qwc);

extern VifUnitState vif0State;
extern VifUnitState vif1State;
// EE cycles charged by the VIF transfer just made.
extern u32 vifCycleCount;

// Hands count words to the unit's command loop; tagTransfer: they are the upper half of a DMA tag
// (the channel's MADR and QWC do not advance). False when the unit stalled inside them.
bool vif0TransferData(const u32* words, u32 count, bool tagTransfer);
bool vif1TransferData(const u32* words, u32 count, bool tagTransfer);

// The VIF DMA steps that the channel events drive: the data step from MADR (adds its cost to
// vifCycleCount) and the set-up step (normal: mark the block; chain: read the next tag).
void vif0TransferNormal();
void vif0TransferChain();
void vif1TransferNormal();
void vif1TransferChain();
// False when VIF1's transfer is held and event eventIndex (1 or 10) has been posted again.
bool vif1DmaCanProceed(int eventIndex);
// Applies the PATH3 mask that MSKPATH3 chose to the GIF.
void vif1ApplyMskPath3();
// MSKPATH3's mask in bit 0; bit 4 while the VIF1 DMA event has still to apply it.
extern u8 mskPath3Pending;
// VU1 cycles of a micro program that VIF1 started, not yet charged to the VIF.
extern u32 vu1OwedCycles;
