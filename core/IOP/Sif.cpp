#include "IOP/Sif.h"

#include <algorithm>
#include <cstring>

#include "DMA/Dmac.h"
#include "Hw/Hw.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopMemory.h"
#include "R3000ACpuProvider.h"
#include "EE/R5900Events.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

SifChannelState sif0 = {};
SifChannelState sif1 = {};

namespace
{
constexpr int FifoWords = 128;
constexpr int FifoMask = FifoWords - 1;

constexpr u32 DMA_SIF0 = 0x1000C000;
constexpr u32 DMA_SIF1 = 0x1000C400;
constexpr u32 DMA_SIF2 = 0x1000C800;
constexpr u32 Sif0Index = 5;
constexpr u32 Sif1Index = 6;
constexpr u32 Sif2Index = 7;
constexpr u32 D_STADR = 0x1000E060;
constexpr u32 SIF_CTRL = 0x1000F240;

constexpr u32 IOP_SIF0_MADR = 0x1F801520;
constexpr u32 IOP_SIF0_TADR = 0x1F80152C;
constexpr u32 IOP_SIF1_MADR = 0x1F801530;
// IOP tag word 0: the end-of-chain and interrupt bits, either of which ends the IOP side.
constexpr u32 IopTagEnd = 0xC0000000;

// What one engine run may do before its chain is taken for one that never ends: far more tags and
// data than both memories hold, so a real transfer never meets them.
constexpr int MaxTagsPerRun = 0x1000;
constexpr int MaxPassesPerRun = 0x10000;

void devWarning(const char* text)
{
    if (DevConsoleEnabled)
        DevConsole.WriteWarning("%s", text);
}

u32 qwcOf(u32 channelBase)
{
    return eeHwWord(channelBase + DMA_QWC) & 0xFFFF;
}

void setQwc(u32 channelBase, u32 qwc)
{
    setEeHwWord(channelBase + DMA_QWC, (eeHwWord(channelBase + DMA_QWC) & 0xFFFF0000) | qwc);
}

// IOP RAM at (addr AND 0x1FFFFF); a block reaching the end of IOP RAM goes on at its start.
void iopRamRead(u32 addr, u32* dest, int words)
{
    const u32 offset = addr & (IopBlock::RamSize - 1);
    const u32 bytes = static_cast<u32>(words) * 4;
    const u32 first = std::min(bytes, IopBlock::RamSize - offset);
    std::memcpy(dest, iopRamBase + offset, first);
    std::memcpy(reinterpret_cast<u8*>(dest) + first, iopRamBase, bytes - first);
}

void iopRamWrite(u32 addr, const u32* src, int words)
{
    const u32 offset = addr & (IopBlock::RamSize - 1);
    const u32 bytes = static_cast<u32>(words) * 4;
    const u32 first = std::min(bytes, IopBlock::RamSize - offset);
    std::memcpy(iopRamBase + offset, src, first);
    std::memcpy(iopRamBase, reinterpret_cast<const u8*>(src) + first, bytes - first);
}

void finishEe(SifChannelState& s, u32 eventId)
{
    s.eeEnd = s.eeBusy = 0;
    if (s.eeCycles == 0)
        s.eeCycles = 1;
    dmaScheduleCompletion(eventId, s.eeCycles * 2);
}

void finishIop(SifChannelState& s, u32 eventId, const char* noCycles)
{
    s.iopTag[0] = 0;
    s.iopEnd = s.iopBusy = 0;
    if (s.iopCycles == 0)
    {
        devWarning(noCycles);
        s.iopCycles = 1;
    }
    iopScheduleEvent(eventId, s.iopCycles);
}

// A run that meets its limits: both sides stop without completing, the EE side as on a bus
// error, and the FIFO is emptied for the next transfer.
void stopEndlessRun(SifChannelState& s, int path, u32 channelBase, u32 index)
{
    Console.WriteError("SIF%d DMA: the chain does not end; both sides stopped", path);
    setEeHwWord(D_STAT, eeHwWord(D_STAT) | D_STAT_BEIS | (1u << index));
    setEeHwWord(channelBase + DMA_CHCR, eeHwWord(channelBase + DMA_CHCR) & ~DMA_CHCR_STR);
    s.eeEnd = s.eeBusy = 0;
    s.iopEnd = s.iopBusy = 0;
    s.iopCounter = 0;
    s.iopTag[0] = 0;
    s.readPos = s.writePos = s.size = 0;
}

// The EE side found its channel stopped by the game: it ends without an interrupt.
bool eeChannelStopped(SifChannelState& s, u32 channelBase, const char* warning)
{
    if (eeHwWord(channelBase + DMA_CHCR) & DMA_CHCR_STR)
        return false;
    devWarning(warning);
    s.eeEnd = s.eeBusy = 0;
    return true;
}

// ---- SIF0: IOP RAM to EE memory ----------------------------------------------------------------

// Each side's step gives true when it changed something; a step that is entered but can move
// nothing does not count, so a pass that only waits ends the run.
bool sif0IopStep(int& tags)
{
    SifChannelState& s = sif0;
    if (!s.iopBusy || !(s.size < FifoWords || (s.iopEnd && s.iopCounter <= 0)))
        return false;

    if (s.iopCounter > 0)
    {
        const int n = std::min(FifoWords - s.size, s.iopCounter);
        const u32 madr = iopHwWord(IOP_SIF0_MADR);
        u32 words[FifoWords];
        iopRamRead(madr, words, n);
        sifFifoWrite(s, words, n);
        s.iopCycles += n / 4;
        s.iopCounter -= n;
        setIopHwWord(IOP_SIF0_MADR, madr + 4 * n);
        return true;
    }
    if (s.iopEnd)
    {
        finishIop(s, IopEvent_Sif0, "SIF0 IOP: cycles = 0");
        return true;
    }
    // The EE tag takes a whole quadword of the FIFO.
    if (s.size > FifoWords - 4)
        return false;

    ++tags;
    const u32 tadr = iopHwWord(IOP_SIF0_TADR);
    iopRamRead(tadr, s.iopTag, 4);
    s.iopTag[1] = (s.iopTag[1] + 3) & ~3u;
    // The EE side reads its tag as four words and uses the first two.
    sifFifoWrite(s, &s.iopTag[2], 2);
    s.writePos = (s.writePos + 2) & FifoMask;
    s.size += 2;
    setIopHwWord(IOP_SIF0_TADR, tadr + 16);
    setIopHwWord(IOP_SIF0_MADR, s.iopTag[0] & 0xFFFFFF);
    s.iopCounter = static_cast<s32>(s.iopTag[1]);
    if (s.iopTag[0] & IopTagEnd)
        s.iopEnd = 1;
    return true;
}

bool sif0EeStep(int& tags)
{
    SifChannelState& s = sif0;
    u32 qwc = qwcOf(DMA_SIF0);
    if (!s.eeBusy || !(s.size >= 4 || (s.eeEnd && qwc == 0)))
        return false;
    if (eeChannelStopped(s, DMA_SIF0, "Replacement for irq prevention hack EE SIF0"))
        return true;
    if (((eeHwWord(D_CTRL) >> 4) & 3) == 1)
        devWarning("SIF0 stall control");

    if (qwc == 0)
    {
        if (!(eeHwWord(DMA_SIF0 + DMA_CHCR) & DMA_CHCR_MOD) || s.eeEnd)
        {
            finishEe(s, EeEvent_Sif0);
            return true;
        }
        ++tags;
        sif0FetchTag();
        qwc = qwcOf(DMA_SIF0);
    }
    if (qwc != 0 && s.size >= 4)
    {
        const u32 madr = eeHwWord(DMA_SIF0 + DMA_MADR);
        u8* dest = dmaGetAddr(madr, DMA_SIF0, Sif0Index, true);
        if (!dest)
        {
            devWarning("Write Fifo to EE: ptag == NULL");
            return true;
        }
        const u32 n = dmaQwcInRegion(madr, std::min(static_cast<u32>(s.size / 4), qwc), DMA_SIF0, Sif0Index);
        sifFifoRead(s, reinterpret_cast<u32*>(dest), static_cast<int>(n * 4));
        s.eeCycles += static_cast<s32>(n);
        setEeHwWord(DMA_SIF0 + DMA_MADR, madr + 16 * n);
        setQwc(DMA_SIF0, qwc - n);
    }
    return true;
}

// ---- SIF1: EE memory to IOP RAM ----------------------------------------------------------------

// The source-chain tag at TADR: the registers move by its id; call and ret are not followed.
void sif1ProcessTag(SifChannelState& s)
{
    const u32 tadr = eeHwWord(DMA_SIF1 + DMA_TADR);
    const u32* tag = sif1ReadTag(tadr);
    if (!tag)
    {
        Console.WriteLn("Sif1 ProcessEETag: ptag = NULL");
        return;
    }
    const u32 chcr = eeHwWord(DMA_SIF1 + DMA_CHCR);
    if (chcr & DMA_CHCR_TTE)
    {
        Console.WriteLn("SIF1 TTE");
        sifFifoWrite(s, tag + 2, 2);
    }
    if ((chcr & DMA_CHCR_TIE) && (tag[0] & 0x80000000))
    {
        Console.WriteLn("SIF1 TIE");
        s.eeEnd = 1;
    }

    const u32 addr = tag[1];
    const u32 next = tadr + 16;
    switch ((tag[0] >> 28) & 7)
    {
        case 0: // refe
            s.eeEnd = 1;
            [[fallthrough]];
        case 3: // ref
        case 4: // refs
            setEeHwWord(DMA_SIF1 + DMA_MADR, addr);
            setEeHwWord(DMA_SIF1 + DMA_TADR, next);
            break;
        case 2: // next
            setEeHwWord(DMA_SIF1 + DMA_MADR, next);
            setEeHwWord(DMA_SIF1 + DMA_TADR, addr);
            break;
        case 5: // call
        case 6: // ret
            Console.WriteLn("Bad addr1 source chain");
            break;
        case 7: // end
            s.eeEnd = 1;
            [[fallthrough]];
        default: // cnt
            setEeHwWord(DMA_SIF1 + DMA_MADR, next);
            setEeHwWord(DMA_SIF1 + DMA_TADR, next + qwcOf(DMA_SIF1) * 16);
            break;
    }
}

bool sif1EeStep(int& tags)
{
    SifChannelState& s = sif1;
    const u32 qwc = qwcOf(DMA_SIF1);
    const int freeWords = FifoWords - s.size;
    if (!s.eeBusy || !(freeWords > 0 || (s.eeEnd && qwc == 0)))
        return false;
    if (eeChannelStopped(s, DMA_SIF1, "Replacement for irq prevention hack EE SIF1"))
        return true;
    if (((eeHwWord(D_CTRL) >> 6) & 3) == 3)
        devWarning("SIF1 stall control");

    const u32 chcr = eeHwWord(DMA_SIF1 + DMA_CHCR);
    if (qwc > 0)
    {
        // Quadwords only: a FIFO with fewer than four free words waits for the IOP.
        if (freeWords < 4)
            return false;
        const u32 madr = eeHwWord(DMA_SIF1 + DMA_MADR);
        const u8* src = dmaGetAddr(madr, DMA_SIF1, Sif1Index, false);
        if (!src)
        {
            devWarning("Write EE to Fifo: ptag == NULL");
            return true;
        }
        const u32 n =
            dmaQwcInRegion(madr, std::min(static_cast<u32>(freeWords / 4), qwc), DMA_SIF1, Sif1Index);
        sifFifoWrite(s, reinterpret_cast<const u32*>(src), static_cast<int>(n * 4));
        s.eeCycles += static_cast<s32>(n);
        setEeHwWord(DMA_SIF1 + DMA_MADR, madr + 16 * n);
        setQwc(DMA_SIF1, qwc - n);
        return true;
    }
    if ((chcr & DMA_CHCR_MOD) && !s.eeEnd)
    {
        // A transferred tag sends two words ahead of its data: they must fit.
        if ((chcr & DMA_CHCR_TTE) && freeWords < 2)
            return false;
        ++tags;
        sif1ProcessTag(s);
        return true;
    }
    finishEe(s, EeEvent_Sif1);
    return true;
}

bool sif1IopStep(int& tags)
{
    SifChannelState& s = sif1;
    if (!s.iopBusy || !(s.size >= 4 || (s.iopEnd && s.iopCounter <= 0)))
        return false;

    bool moved = false;
    if (s.iopCounter > 0)
    {
        const int n = std::min(s.size, s.iopCounter);
        const u32 madr = iopHwWord(IOP_SIF1_MADR);
        u32 words[FifoWords];
        sifFifoRead(s, words, n);
        iopRamWrite(madr, words, n);
        // Recompiled IOP code in the words just written is stale.
        iopCpu->Clear(madr, static_cast<u32>(n));
        setIopHwWord(IOP_SIF1_MADR, madr + 4 * n);
        s.iopCycles += n / 4;
        s.iopCounter -= n;
        if (s.iopCounter > 0)
            return true;
        moved = true;
    }
    if (s.iopEnd)
    {
        finishIop(s, IopEvent_Sif1, "SIF1 IOP: cycles = 0");
        return true;
    }
    if (s.size < 4)
        return moved;

    // The IOP tag comes from the FIFO as four words; its count is used as it stands.
    ++tags;
    sifFifoRead(s, s.iopTag, 4);
    setIopHwWord(IOP_SIF1_MADR, s.iopTag[0] & 0xFFFFFF);
    s.iopCounter = static_cast<s32>(s.iopTag[1]);
    if (s.iopTag[0] & IopTagEnd)
        s.iopEnd = 1;
    return true;
}

// Passes until neither side changes anything, or until the run's limits.
template <bool (*First)(int&), bool (*Second)(int&)>
void runEngine(SifChannelState& s, int path, u32 channelBase, u32 index)
{
    s.eeCycles = s.iopCycles = 0;
    int tags = 0;
    for (int passes = 0;; ++passes)
    {
        const bool first = First(tags);
        const bool second = Second(tags);
        if (!first && !second)
            break;
        if (tags > MaxTagsPerRun || passes >= MaxPassesPerRun)
        {
            stopEndlessRun(s, path, channelBase, index);
            break;
        }
    }
}

void runSif0()
{
    runEngine<sif0IopStep, sif0EeStep>(sif0, 0, DMA_SIF0, Sif0Index);
    setEeHwWord(SIF_CTRL, eeHwWord(SIF_CTRL) & ~0x2020u);
}

void runSif1()
{
    runEngine<sif1EeStep, sif1IopStep>(sif1, 1, DMA_SIF1, Sif1Index);
    setEeHwWord(SIF_CTRL, eeHwWord(SIF_CTRL) & ~0x4040u);
}

// Thawed flags are 0 or 1, and the FIFO positions and fill stay inside the ring.
void boundThawed(SifChannelState& s)
{
    for (u8* flag : {&s.eeEnd, &s.eeBusy, &s.iopEnd, &s.iopBusy})
        *flag = *flag != 0;
    s.readPos &= FifoMask;
    s.writePos &= FifoMask;
    s.size = std::clamp(s.size, 0, FifoWords);
}
} // namespace

void sifFifoWrite(SifChannelState& state, const u32* source, int n)
{
    const int first = std::min(n, FifoWords - state.writePos);
    std::memcpy(&state.fifo[state.writePos], source, static_cast<size_t>(first) * 4);
    std::memcpy(&state.fifo[0], source + first, static_cast<size_t>(n - first) * 4);
    state.size += n;
    state.writePos = (state.writePos + n) & FifoMask;
}

void sifFifoRead(SifChannelState& state, u32* destination, int n)
{
    const int first = std::min(n, FifoWords - state.readPos);
    std::memcpy(destination, &state.fifo[state.readPos], static_cast<size_t>(first) * 4);
    std::memcpy(destination + first, &state.fifo[0], static_cast<size_t>(n - first) * 4);
    state.size -= n;
    state.readPos = (state.readPos + n) & FifoMask;
}

void sif0FetchTag()
{
    u32 tag[4];
    sifFifoRead(sif0, tag, 4);
    dmaTransferTag(tag, DMA_SIF0, "SIF0");
    const u32 madr = tag[1];
    setEeHwWord(DMA_SIF0 + DMA_MADR, madr);

    if ((eeHwWord(DMA_SIF0 + DMA_CHCR) & DMA_CHCR_TIE) && (tag[0] & 0x80000000))
        sif0.eeEnd = 1;
    switch ((tag[0] >> 28) & 7)
    {
        case 7: // end
            sif0.eeEnd = 1;
            break;
        case 0: // cnts: the stall address follows the data
            if ((eeHwWord(D_CTRL) >> 4) & 3)
            {
                const u32 stall = (madr + qwcOf(DMA_SIF0) * 16) & 0x7FFFFFFF;
                setEeHwWord(D_STADR, (eeHwWord(D_STADR) & 0x80000000) | stall);
            }
            break;
        default:
            break;
    }
}

const u32* sif1ReadTag(u32 addr)
{
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(addr, DMA_SIF1, Sif1Index, false));
    if (tag)
        dmaTransferTag(tag, DMA_SIF1, "SIF1");
    return tag;
}

void sif0Transfer()
{
    sif0.iopBusy = 1;
    runSif0();
}

void sif1Transfer()
{
    sif1.iopBusy = 1;
    runSif1();
}

void sif0ChannelStart()
{
    setEeHwWord(SIF_CTRL, eeHwWord(SIF_CTRL) | 0x2000);
    sif0.eeBusy = 1;
    // Words an IOP side that has already finished left in the FIFO are the EE's to take now: no
    // later IOP start may come for them.
    if (sif0.iopBusy || sif0.size > 0)
        runSif0();
}

void sif1ChannelStart()
{
    setEeHwWord(SIF_CTRL, eeHwWord(SIF_CTRL) | 0x4000);
    sif1.eeBusy = 1;
    if (sif1.iopBusy)
        runSif1();
}

// SIF2 moves nothing: the start ends at once.
void dmaSIF2()
{
    Console.WriteLn("*TAVRO*: dmaSIF2");
    setEeHwWord(DMA_SIF2 + DMA_CHCR, eeHwWord(DMA_SIF2 + DMA_CHCR) & ~DMA_CHCR_STR);
    dmaRaiseInterrupt(Sif2Index);
}

void sifReset()
{
    std::memset(&sif0, 0, sizeof(sif0));
    std::memset(&sif1, 0, sizeof(sif1));
}

void sifFreeze(SavestateStream& state)
{
    state.FreezeMem(&sif0, sizeof(sif0));
    state.FreezeMem(&sif1, sizeof(sif1));
    if (state.IsLoading())
    {
        boundThawed(sif0);
        boundThawed(sif1);
    }
}
