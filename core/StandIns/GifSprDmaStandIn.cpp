// STAND-IN for GIF DMA, scratchpad DMA and the MFIFO ring (issue 28, H5): the completions do
// nothing, and no PATH1 packet ever waits. That issue defines these names in its own files and
// deletes this one.
#include "Dmac.h"

void sprFromInterrupt() {}
void sprToInterrupt() {}
void gifMfifoInterrupt() {}
void gifFlushPath1Queue() {}
void gifChannelStart() {}
void gifInterrupt() {}
void spr0ChannelStart() {}
void spr1ChannelStart() {}
bool gifChainDone = false;
s32 gifStepCycles = 0;
