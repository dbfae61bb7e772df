#pragma once

// The toIPU DMA channel (IPU1, channel 4) as the EE event test sees it.

#include <cstddef>

#include "Utilities/Types.h"

// Saved byte for byte, so its layout is the stored one.
struct Ipu1DmaState
{
    u8 inProgress;   // a block of QWC quadwords is being transferred
    u8 transferMode; // 0 normal, 1 chain, 2 finished
    u8 dmaFinished;  // no tag follows the current block
    u8 reserved3[10];
    u8 chainTagId; // id of the tag of the current block
    u8 reserved14[2];
    u32 nextTadr; // TADR to take after a next tag's block
};
static_assert(sizeof(Ipu1DmaState) == 20 && offsetof(Ipu1DmaState, chainTagId) == 13 &&
                  offsetof(Ipu1DmaState, nextTadr) == 16,
              "Ipu1DmaState is a stored layout");

extern Ipu1DmaState ipu1DmaState;

// One toIPU step: fills the IPU input FIFO as far as it has room; returns the quadwords moved.
int ipu1DmaRun();
