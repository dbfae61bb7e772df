// STAND-IN for the DMA controller common code (issue 27, H4): the DMA address rules, which the
// boot hooks and the IPU DMA use already, the channel interrupt and the completion delay. That
// issue defines these names in its own files and deletes this one.
#include "Dmac.h"
#include "Hw.h"
#include "Memory.h"
#include "R5900Events.h"
#include "System/Config.h"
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

// The channel forms of the address rules: a bus error stops the channel.
namespace
{
void busError(u32 addr, u32 channelBase, u32 index)
{
    Console.WriteError("*TAVRO*: DMA error: %8.8x", addr);
    setEeHwWord(D_STAT, eeHwWord(D_STAT) | (1u << 15) | (1u << index));
    setEeHwWord(channelBase, eeHwWord(channelBase) & ~DMA_CHCR_STR);
}
} // namespace

u8* dmaGetAddr(u32 addr, u32 channelBase, u32 index, bool write)
{
    const u32 a = addr & 0x1FFFFFF0;
    if (addr & 0x80000000)
        return dmaGetAddr(addr);
    if (a >= 0x10004000)
    {
        busError(a, channelBase, index);
        return nullptr;
    }
    if (write && a >= EeBlock::RamSize && a < 0x10000000)
        return eeMemoryBase + EeBlock::ZeroWriteOffset;
    return dmaGetAddr(a);
}

u32 dmaQwcInRegion(u32 addr, u32 qwc, u32 channelBase, u32 index)
{
    const u32 a = addr & 0x1FFFFFF0;
    u32 room = 0x10000; // the zero pages take any block
    if ((addr & 0x80000000) || (a >= 0x10000000 && a < 0x10004000))
        room = (EeBlock::ScratchSize - (addr & 0x3FF0)) / 16;
    else if (a < EeBlock::RamSize)
        room = (EeBlock::RamSize - a) / 16;
    else if (a >= 0x10000000)
        room = 0;
    if (qwc <= room)
        return qwc;
    if (room != 0)
        busError(a + room * 16, channelBase, index);
    return room;
}

void dmaRaiseInterrupt(u32 index)
{
    const u32 stat = eeHwWord(D_STAT) | (1u << index);
    setEeHwWord(D_STAT, stat);
    if (stat & (1u << (index + 16)))
        eeTestDmacIrq();
}

void dmaScheduleCompletion(u32 eventId, s32 delay)
{
    eeScheduleEvent(eventId, emuConfig.Gamefixes.EETimingHack ? 8 : delay);
}
