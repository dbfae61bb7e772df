/*
 * Turns guest DMA addresses into host pointers and keeps the D_STAT, CHCR and start-queue
 * bookkeeping that the channels share. translate does the mapping; the channel form of dmaGetAddr
 * and dmaQwcInRegion report a missing or too short region through busError. dmacQueue marks
 * channels waiting to start, and dmacStartQueuedChannels calls their start functions from the
 * Channels table once the DMAC registers allow it.
 */
#include "Dmac.h"

#include <iterator>

#include "Hw/Hw.h"
#include "Memory/Memory.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "Utilities/Console.h"

u32 dmacQueue = 0;

namespace
{
constexpr u32 ScratchMask = EeBlock::ScratchSize - 16;
constexpr u32 ZeroRegionEnd = 0x10000000;
constexpr u32 ScratchRegionEnd = ZeroRegionEnd + EeBlock::ScratchSize;
constexpr u32 DmaeBit = 1u << 0;
constexpr u32 HoldBit = 1u << 16;

struct Channel
{
    u32 base;
    void (*start)();
};

// By D_STAT index: the queue starts them in this order.
constexpr Channel Channels[] = {
    {0x10008000, vif0ChannelStart}, {0x10009000, vif1ChannelStart}, {0x1000A000, gifChannelStart},
    {0x1000B000, ipu0ChannelStart}, {0x1000B400, ipu1ChannelStart}, {0x1000C000, sif0ChannelStart},
    {0x1000C400, sif1ChannelStart}, {0x1000C800, dmaSIF2},          {0x1000D000, spr0ChannelStart},
    {0x1000D400, spr1ChannelStart},
};

// The host memory for addr and the bytes of it left from there; null past the scratchpad.
u8* translate(u32 addr, bool write, u32& room)
{
    if (addr & 0x80000000)
    {
        room = EeBlock::ScratchSize - (addr & ScratchMask);
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & ScratchMask);
    }
    // Drops bits 29 and 30 and the low four bits, so mirrors fold onto one address: 0x20100008
    // becomes 0x00100000.
    const u32 a = addr & 0x1FFFFFF0;
    if (a < EeBlock::RamSize)
    {
        room = EeBlock::RamSize - a;
        return eeMemoryBase + EeBlock::RamOffset + a;
    }
    if (a < ZeroRegionEnd)
    {
        // Every address of the range shares the page: a block can use it whole.
        room = EeBlock::ZeroPageSize;
        return eeMemoryBase + (write ? EeBlock::ZeroWriteOffset : EeBlock::ZeroReadOffset);
    }
    if (a < ScratchRegionEnd)
    {
        room = EeBlock::ScratchSize - (addr & ScratchMask);
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & ScratchMask);
    }
    room = 0;
    return nullptr;
}

// The guest address just past the memory that addr translates into (0 when the region ends at
// the top of the address space).
u32 regionEnd(u32 addr)
{
    // Filling the low 14 bits and adding one gives the next 16 KiB boundary: 0x80000010 leads to
    // 0x80004000.
    if (addr & 0x80000000)
        return (addr | ScratchMask | 0xF) + 1;
    const u32 a = addr & 0x1FFFFFF0;
    if (a < EeBlock::RamSize)
        return EeBlock::RamSize;
    if (a < ZeroRegionEnd)
        return ZeroRegionEnd;
    return ScratchRegionEnd;
}

void busError(u32 a, u32 channelBase, u32 index)
{
    Console.WriteError("*TAVRO*: DMA error: %8.8x", a);
    Console.WriteError("%s BUSERR", "dmaGetAddr");
    setEeHwWord(D_STAT, eeHwWord(D_STAT) | D_STAT_BEIS | (1u << index));
    setEeHwWord(channelBase, eeHwWord(channelBase) & ~DMA_CHCR_STR);
}

bool channelMayRun(const Channel& c)
{
    return (eeHwWord(c.base) & DMA_CHCR_STR) && (eeHwWord(D_CTRL) & DmaeBit) &&
           !(eeHwWord(D_ENABLER) & HoldBit);
}
} // namespace

u8* dmaGetAddr(u32 addr, u32 channelBase, u32 index, bool write)
{
    u32 room;
    if (u8* p = translate(addr, write, room))
        return p;
    busError(addr & 0x1FFFFFF0, channelBase, index);
    return nullptr;
}

u8* dmaGetAddr(u32 addr)
{
    u32 room;
    // The range test uses the unmasked address, so 0x20000000 fails here although the channel form
    // folds it onto main memory.
    u8* p = (addr & 0x80000000) || addr < ScratchRegionEnd ? translate(addr, false, room) : nullptr;
    if (!p)
        Console.WriteError("*TAVRO*: DMA error: %8.8x", addr);
    return p;
}

u32 dmaQwcInRegion(u32 addr, u32 qwc, u32 channelBase, u32 index)
{
    u32 room;
    // An address without memory gives 0 and is not reported here; dmaGetAddr records that bus
    // error.
    if (!translate(addr, false, room))
        return 0;
    // With main memory ending at 0x02000000, 5 quadwords from 0x01FFFFE0 find 32 bytes of room: 2
    // are returned and the error is recorded at 0x02000000.
    if (qwc <= room / 16)
        return qwc;
    busError(regionEnd(addr), channelBase, index);
    return room / 16;
}

void dmaRaiseInterrupt(u32 index)
{
    const u32 bit = 1u << index;
    const u32 stat = eeHwWord(D_STAT) | bit;
    setEeHwWord(D_STAT, stat);
    // Mask bits sit 16 above the status bits: channel 2 sets bit 2 and tests bit 18.
    if (stat & (bit << 16))
        eeTestDmacIrq();
}

void dmaScheduleCompletion(u32 eventId, s32 delay)
{
    eeScheduleEvent(eventId, emuConfig.Gamefixes.EETimingHack ? 8 : delay);
}

bool dmacQueueEmpty()
{
    return (dmacQueue & 0x3FF) == 0;
}

void dmacStartQueuedChannels()
{
    for (u32 index = 0; index < std::size(Channels); ++index)
    {
        const u32 bit = 1u << index;
        // The registers are read anew for each channel, so a change made by one start counts for
        // the next; a channel that may not run keeps its bit for a later call.
        if (!(dmacQueue & bit) || !channelMayRun(Channels[index]))
            continue;
        Channels[index].start();
        dmacQueue &= ~bit;
    }
}
