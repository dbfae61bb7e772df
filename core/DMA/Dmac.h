#pragma once

// The EE DMA controller's common rules: the translation of DMA addresses into the EE memory block,
// the start queue, channel interrupts and completion scheduling; and the completions of the DMA
// events that the EE event test runs when they fall due, by event id (R5900Events.h).

#include "Utilities/Types.h"

// D_STAT bits beside the channel bits 0-9.
constexpr u32 D_STAT_SIS = 1u << 13;
constexpr u32 D_STAT_MEIS = 1u << 14;
constexpr u32 D_STAT_BEIS = 1u << 15;
// CHCR fields every channel shares.
constexpr u32 DMA_CHCR_MOD = 0x0C;
constexpr u32 DMA_CHCR_TTE = 1u << 6;
constexpr u32 DMA_CHCR_TIE = 1u << 7;
constexpr u32 DMA_CHCR_STR = 1u << 8;

// The DMA address rules for a channel (its register base and D_STAT index): the scratchpad for bit
// 31 set or 0x10000000-0x10003FFF (at address AND 0x3FF0), main memory below 32 MiB (rounded down
// to 16 bytes), the read-as-zero page (or, when the DMA writes, the discarding page) below
// 0x10000000. Any other address is a bus error: "*TAVRO*: DMA error: %8.8x" and
// "dmaGetAddr BUSERR", BEIS and the channel's bit in D_STAT, CHCR.STR cleared, and null.
u8* dmaGetAddr(u32 addr, u32 channelBase, u32 index, bool write);
// The same rules outside any channel (the read page, no bus error recorded); an address past the
// scratchpad logs "*TAVRO*: DMA error: %8.8x" and gives null.
u8* dmaGetAddr(u32 addr);
// How many of qwc quadwords from addr lie inside the memory dmaGetAddr gives for it. A block that
// would run past that memory's end is cut there and is a bus error at the first address beyond it,
// as dmaGetAddr reports one: the caller moves what fits and the channel stops.
u32 dmaQwcInRegion(u32 addr, u32 qwc, u32 channelBase, u32 index);

// Sets the channel's D_STAT bit and runs the DMAC interrupt test when its mask bit is set.
void dmaRaiseInterrupt(u32 index);
// Schedules a channel's completion event delay EE cycles ahead; 8 with the EE timing game fix.
void dmaScheduleCompletion(u32 eventId, s32 delay);

// Completions of the VIF0, VIF1, GIF, toIPU, SIF0 and SIF1 events.
void vif0DmaEvent();
void vif1DmaEvent();
void gifDmaEvent();
void ipu1DmaEvent();
void sif0DmaEvent();
void sif1DmaEvent();
// fromIPU.
void ipu0DmaComplete();
// fromSPR, toSPR and the GIF MFIFO step.
void sprFromInterrupt();
void sprToInterrupt();
void gifMfifoInterrupt();
// Sends the PATH1 packets that waited while a SIGNAL was pending.
void gifFlushPath1Queue();
// The VIF1 MFIFO step.
void vif1Interrupt();

// Channel starts: a CHCR write that sets STR while the DMAC may run, or a queued start.
void vif0ChannelStart();
void vif1ChannelStart();
void gifChannelStart();
void ipu0ChannelStart();
void ipu1ChannelStart();
void sif0ChannelStart();
void sif1ChannelStart();
void dmaSIF2();
void spr0ChannelStart();
void spr1ChannelStart();

// The GIF channel's event step, also run at once when VIF1 releases PATH3.
void gifInterrupt();

// The start queue: bit n for channel n (0-9), set when a channel is started while it may not run.
extern u32 dmacQueue;
bool dmacQueueEmpty();
// Starts every queued channel that may run now, in index order.
void dmacStartQueuedChannels();

// Copies a tag's bits 16-31 into the channel's CHCR bits 16-31 and bits 0-15 into QWC; a null tag
// logs "<name> BUSERR", sets D_STAT.BEIS and gives false.
bool dmaTransferTag(const u32* tag, u32 channelBase, const char* name);
