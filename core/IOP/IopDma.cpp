#include "IOP/IopDma.h"

#include <cstring>

#include "IOP/IopCore.h"
#include "IOP/IopCounters.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopIrq.h"
#include "IOP/IopMemory.h"
#include "R3000ACpuProvider.h"
#include "System/PluginEntryPoints.h"
#include "Utilities/Console.h"

namespace
{
constexpr u32 ChcrBusy = 1u << 24;
constexpr u32 Dma6Chcr = 0x1F8010E8;
constexpr u32 Dma8Chcr = 0x1F801518;
// Control words: a transfer from IOP memory to the device, and one into IOP memory.
constexpr u32 FromMemory = 0x01000201;
constexpr u32 ToMemory = 0x01000200;
constexpr u32 OtClear = 0x11000002;
constexpr u32 OtEnd = 0xFFFFFF;
// The SPU2 plug-in is run again within this many IOP cycles per word moved.
constexpr u32 Spu2CyclesPerWord = 3;
constexpr int Spu2PseudoCounter = 6;

u32 ramOffset(u32 madr)
{
    return madr & (IopBlock::RamSize - 1);
}

// A channel's size in words: its block size times its block count.
u32 blockWords(u32 bcr)
{
    return (bcr >> 16) * (bcr & 0xFFFF);
}

// The part of a transfer of bytes from offset that lies inside IOP RAM: the plug-ins never see
// memory past its end.
u32 boundedBytes(int channel, u32 offset, u64 bytes)
{
    const u32 room = IopBlock::RamSize - offset;
    if (bytes <= room)
        return static_cast<u32>(bytes);
    if (DevConsoleEnabled)
        DevConsole.WriteLine("IOP DMA %d: %llu bytes at 0x%06x run past IOP RAM; cut to %u", channel,
                             static_cast<unsigned long long>(bytes), offset, room);
    return room;
}

// The SPU2 plug-in catches up to now and is run again before this transfer can have finished.
void scheduleSpu2(u32 words)
{
    IopCounter& spu2 = iopCounters[Spu2PseudoCounter];
    SPU2async(iopRegs.cycle - spu2.sCycleT);
    const s32 delta = static_cast<s32>(words * Spu2CyclesPerWord);
    spu2.deltaCycles = delta;
    spu2.sCycleT = iopRegs.cycle;
    iopCounterNextDelta += static_cast<s32>(iopCounterBaseCycle - iopRegs.cycle);
    iopCounterBaseCycle = iopRegs.cycle;
    if (delta < iopCounterNextDelta)
        iopCounterNextDelta = delta;
    if (iopNextEventCycle - iopRegs.cycle > static_cast<u32>(iopCounterNextDelta))
        iopNextEventCycle = iopRegs.cycle + iopCounterNextDelta;
}

// Channel 4 drives SPU2 core 0, channel 7 core 1; either finishes when the plug-in calls back.
void iopSpu2Dma(u32 madr, u32 bcr, u32 chcr, int core)
{
    const int channel = core == 0 ? 4 : 7;
    const u32 offset = ramOffset(madr);
    // The plug-in counts 16-bit units.
    const u32 units = boundedBytes(channel, offset, u64(blockWords(bcr)) * 4) / 2;
    const u32 words = (units + 1) / 2;
    if (SPU2async)
        scheduleSpu2(words);
    u16* memory = reinterpret_cast<u16*>(iopRamBase + offset);
    switch (chcr)
    {
        case FromMemory:
            (core == 0 ? SPU2writeDMA4Mem : SPU2writeDMA7Mem)(memory, units);
            break;
        case ToMemory:
            (core == 0 ? SPU2readDMA4Mem : SPU2readDMA7Mem)(memory, units);
            iopCpu->Clear(madr, words);
            break;
        default:
            Console.WriteError("*** DMA %c - SPU unknown *** %x addr = %x size = %x", core == 0 ? '4' : '7',
                               chcr, madr, bcr);
            break;
    }
}

void storeRamWord(u32 offset, u32 value)
{
    std::memcpy(iopRamBase + offset, &value, sizeof(value));
}

void channelDone(u32 chcr)
{
    setIopHwWord(chcr, iopHwWord(chcr) & ~ChcrBusy);
}
} // namespace

void iopDma4Spu2(u32 madr, u32 bcr, u32 chcr)
{
    iopSpu2Dma(madr, bcr, chcr, 0);
}

void iopDma7Spu2(u32 madr, u32 bcr, u32 chcr)
{
    iopSpu2Dma(madr, bcr, chcr, 1);
}

// Builds an empty ordering table: each word links to the one below it, the lowest ends the list.
// The table stops at the start of IOP RAM; a count of 0 writes nothing.
void iopDma6OtClear(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr == OtClear && bcr != 0)
    {
        const u32 top = ramOffset(madr) & ~3u;
        const u32 count = bcr < top / 4 + 1 ? bcr : top / 4 + 1;
        for (u32 i = 0; i < count; ++i)
            storeRamWord(top - 4 * i, (madr - 4 * i - 4) & 0xFFFFFF);
        storeRamWord(top - 4 * (count - 1), OtEnd);
    }
    channelDone(Dma6Chcr);
    iopDmaRaiseIrq(6);
}

void iopDma8Dev9(u32 madr, u32 bcr, u32 chcr)
{
    const u32 offset = ramOffset(madr);
    const int bytes = static_cast<int>(boundedBytes(8, offset, u64(blockWords(bcr)) * 8));
    u32* memory = reinterpret_cast<u32*>(iopRamBase + offset);
    switch (chcr & 0x01000201)
    {
        case ToMemory:
            DEV9readDMA8Mem(memory, bytes);
            break;
        case FromMemory:
            DEV9writeDMA8Mem(memory, bytes);
            break;
    }
    channelDone(Dma8Chcr);
    iopDmaRaiseIrq2(1);
}
