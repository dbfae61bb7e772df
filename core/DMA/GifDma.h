#pragma once

// The GIF DMA channel (channel 2): carries GS packets from EE memory to the GIF as PATH3 in normal,
// chain and MFIFO modes, yields to PATH1 and PATH2, and holds the queue in which PATH1 packets
// wait while another path owns the GIF. The starts and the event handlers are in Dmac.h.

#include "Utilities/Types.h"

class SavestateStream;

// MFIFO mode: bit 0 ends the transfer at the next event, bit 1 the last tag has been read, bit 4
// the ring ran empty.
extern s32 gifMfifoState;
// Quadwords fromSPR has written into the ring that the GIF has not taken yet.
extern s32 gifRingQwc;
// The chain has read its last tag (normal mode: always).
extern bool gifChainDone;
// EE cycles of the current transfer step.
extern s32 gifStepCycles;

// PATH1 packets waiting for the GIF; the VU1 XGKICK appends at writePos and flushes.
constexpr u32 GifPath1QueueQwc = 0x100000;
struct GifPath1Queue
{
    alignas(16) u8 data[GifPath1QueueQwc * 16];
    u32 readPos;  // quadwords
    u32 writePos; // quadwords
};
extern GifPath1Queue gifPath1Queue;

// One transfer step of the normal or chain mode.
void gifTransferStep();
// One MFIFO step; qwc > 0 is fromSPR's notice that it wrote qwc quadwords into the ring.
void gifMfifoStep(u32 qwc);

// The "GIFdma" section, the queued PATH1 quadwords included.
void gifDmaFreeze(SavestateStream& state);
