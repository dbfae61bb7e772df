#pragma once

// The SIF: two one-way DMA paths between EE and IOP memory, each joined by a 128-word FIFO. SIF0
// carries IOP RAM to EE memory (IOP channel 9 fills the FIFO, EE channel 5 drains it), SIF1 EE
// memory to IOP RAM (EE channel 6 fills, IOP channel 10 drains). One engine per path moves data on
// both sides until neither can go on; each side then schedules its own completion.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// The state of one path. Saved byte for byte: this is also its savestate layout.
struct SifChannelState
{
    u32 fifo[128];
    // Next word to read and to write (0-127), and the words held.
    s32 readPos;
    s32 writePos;
    s32 size;
    // The EE side has reached its last tag; has started and not finished.
    u8 eeEnd;
    u8 eeBusy;
    u8 eeFiller[2];
    // Quadwords the EE side moved in this run.
    s32 eeCycles;
    u8 iopEnd;
    u8 iopBusy;
    u8 iopFiller[2];
    // IOP cycles charged in this run (one per four words).
    s32 iopCycles;
    // Words left in the IOP side's current block.
    s32 iopCounter;
    // The IOP side's current tag: word 0 the IOP address (bits 0-23), bit 30 end of chain, bit 31
    // interrupt; word 1 the word count; words 2-3 the EE tag carried with the block (SIF0).
    u32 iopTag[4];
};

static_assert(sizeof(SifChannelState) == 560, "the savestate stores the record whole");
static_assert(offsetof(SifChannelState, readPos) == 512 && offsetof(SifChannelState, size) == 520 &&
                  offsetof(SifChannelState, eeEnd) == 524 && offsetof(SifChannelState, eeCycles) == 528 &&
                  offsetof(SifChannelState, iopEnd) == 532 && offsetof(SifChannelState, iopCycles) == 536 &&
                  offsetof(SifChannelState, iopCounter) == 540 && offsetof(SifChannelState, iopTag) == 544,
              "stored layout");

extern SifChannelState sif0;
extern SifChannelState sif1;

// Copies n words into or out of the FIFO at its write or read position, wrapping. The engines only
// move what fits: at most 128 - size words in, at most size words out.
void sifFifoWrite(SifChannelState& state, const u32* source, int n);
void sifFifoRead(SifChannelState& state, u32* destination, int n);

// The IOP-side starts of channels 9 and 10: set the IOP side busy and run the engine.
void sif0Transfer();
void sif1Transfer();

// Takes SIF0's next EE tag (one quadword) out of its FIFO into the channel's registers.
void sif0FetchTag();
// The SIF1 tag at addr as dmaGetAddr finds it, its upper half and count loaded into the channel's
// CHCR and QWC; null after the bus error.
const u32* sif1ReadTag(u32 addr);

// Both paths cleared, by the EE hardware reset.
void sifReset();
// The "SIFdma" section: SIF0's record, then SIF1's.
void sifFreeze(SavestateStream& state);
