#pragma once

// The scratchpad DMA channels: fromSPR (channel 8) writes memory from the scratchpad, toSPR
// (channel 9) fills the scratchpad from memory, each in normal, chain or interleave mode. With
// D_CTRL.MFD naming VIF1 or the GIF as drain, fromSPR writes into the MFIFO ring in main memory
// and announces the new quadwords to the drain. The starts and the event handlers are in Dmac.h.

#include "Utilities/Types.h"

class SavestateStream;

// fromSPR has finished its last block: the next event ends the channel.
extern bool spr0Done;
// toSPR likewise.
extern bool spr1Done;
// Quadwords fromSPR has written into the ring and not yet announced to the drain.
extern s32 sprMfifoQwc;

// The ring wrap rule of every MFIFO user: (addr & D_RBSR) + D_RBOR, both without bit 31.
u32 mfifoRingAddr(u32 addr);

// Host address of a ring address and the quadwords from there to the ring's end; null when the
// ring does not lie wholly in main RAM.
u8* mfifoRingHost(u32 addr, u32* roomQwc);

// The "SPRdma" section body: both done flags and the ring count.
void sprDmaFreeze(SavestateStream& state);
