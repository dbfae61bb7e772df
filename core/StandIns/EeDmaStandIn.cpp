// STAND-IN for the DMA controller common code (issue 27, H4): the DMA address rules, which the
// boot hooks use already. That issue defines dmaGetAddr in its own files and deletes this one.
#include "Dmac.h"
#include "Memory.h"
#include "Utilities/Console.h"

u8* dmaGetAddr(u32 addr)
{
    if (addr & 0x80000000)
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    if (addr < EeBlock::RamSize)
        return eeMemoryBase + EeBlock::RamOffset + (addr & 0x1FFFFF0);
    if (addr < 0x10000000)
        return eeMemoryBase + EeBlock::ZeroReadOffset;
    if (addr < 0x10004000)
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    Console.WriteError("*TAVRO*: DMA error: %8.8x", addr);
    return nullptr;
}

// Until the SIF channels and the start queue exist, starts and queued starts do nothing.
u32 dmacQueue = 0;
bool dmacQueueEmpty() { return (dmacQueue & 0x3FF) == 0; }
void dmacStartQueuedChannels() {}
void sif0ChannelStart() {}
void sif1ChannelStart() {}
void dmaSIF2() {}
