// The VIF DMA channels: the channel starts, the set-up step (a normal block or one source-chain
// tag), the data step that hands a block to the command interpreter, VIF1's GS-to-memory step and
// its MFIFO mode, the unit resets and the "VIFdma" section. The channel events that drive these
// steps live with the other DMA events.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "DMA/Dmac.h"
#include "GS/GS.h"
#include "GS/MTGS.h"
#include "Memory/Memory.h"
#include "EE/R5900Events.h"
#include "DMA/SprDma.h"
#include "System/PluginEntryPoints.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "VifInternal.h"
#include "x86/VifUnpack.h"

using namespace VifBits;

VifUnitState vif0State = {};
VifUnitState vif1State = {};
// Shared by both units: the channel starts zero it, the transfer steps add to it, and
// vif1Interrupt uses it as the delay to its next event.
u32 vifCycleCount = 0;
u32 vu0OwedCycles = 0;
u32 vu1OwedCycles = 0;
// Bit 0x10 makes vif1Interrupt call vif1ApplyMskPath3.
u8 mskPath3Pending = 0;
// Quadwords in the ring that VIF1 has not taken yet. vif1MfifoTransfer adds what was written and
// takes one off for each tag; mfifoTransferData takes off the data.
u16 vif1MfifoQwords = 0;

namespace
{
// Address of the next MFIFO tag, 0 when none.
u32 vif1MfifoSavedTag = 0;

constexpr u32 RegisterBytesCleared = 392;
constexpr u32 UnpackBufferBytes = sizeof(nVif[0].partialBuffer);

// The unit number is a template argument, so a choice on U is settled at compile time and both
// units share one body.
template <int U>
VifUnitState& unit()
{
    return U ? vif1State : vif0State;
}

template <int U>
constexpr VifRegisterBlock regs()
{
    return U ? vif1Regs : vif0Regs;
}

template <int U>
constexpr u32 channel()
{
    return U ? Vif1Channel : Vif0Channel;
}

template <int U>
u32 reg(u32 r)
{
    return eeHwWord(channel<U>() + r);
}

template <int U>
void setReg(u32 r, u32 value)
{
    setEeHwWord(channel<U>() + r, value);
}

template <int U>
u32 qwc()
{
    return reg<U>(DMA_QWC) & 0xFFFF;
}

// Keeps the register's upper half, as qwc reads the lower 16 bits alone.
template <int U>
void setQwc(u32 value)
{
    setReg<U>(DMA_QWC, (reg<U>(DMA_QWC) & ~0xFFFFu) | (value & 0xFFFF));
}

template <int U>
bool transferData(const u32* words, u32 count, bool tagTransfer)
{
    return U ? vif1TransferData(words, count, tagTransfer) : vif0TransferData(words, count, tagTransfer);
}

// The text lives in one static buffer and lasts until the next call, so two results cannot be used
// in the same message.
const char* dmaChcrText(u32 chcr)
{
    static char text[24];
    std::snprintf(text, sizeof(text), "Chcr: 0x%x", chcr);
    return text;
}

// Quadwords from a host address that dmaGetAddr gave up to the end of its region.
u32 dmaRoomQwc(const u8* host)
{
    // The first test has no lower bound, so every offset below the end of main RAM is measured to
    // that end: 32 bytes before it gives 2 quadwords.
    const u32 offset = u32(host - eeMemoryBase);
    if (offset < EeBlock::RamOffset + EeBlock::RamSize)
        return (EeBlock::RamOffset + EeBlock::RamSize - offset) / 16;
    if (offset >= EeBlock::ScratchOffset && offset < EeBlock::ScratchOffset + EeBlock::ScratchSize)
        return (EeBlock::ScratchOffset + EeBlock::ScratchSize - offset) / 16;
    // Any other address counts as the start of a page and gets the whole page, wherever in it the
    // address lies.
    return EeBlock::ZeroPageSize / 16;
}

// Hands the unit qwords quadwords at host, from qwordOffset words in when it stalled inside them.
template <int U>
bool sendBlock(const u8* host, u32 qwords)
{
    // For 2 quadwords after a stall at offset 3, the first 3 words are skipped and 5 are sent.
    // Without a stall the offset is ignored.
    const u32 skip = unit<U>().stalled ? unit<U>().qwordOffset : 0;
    if (qwords * 4 <= skip)
        return true;
    return transferData<U>(reinterpret_cast<const u32*>(host) + skip, qwords * 4 - skip, false);
}

// The tag's upper half, words 2 and 3 of a quadword; first words (2 in a chain, 4 in the MFIFO)
// on a fresh tag, the rest of the quadword when the unit stalled inside it. False when the unit
// stalled again partway.
template <int U>
bool sendTagWords(const u32* tag, u32 first)
{
    VifUnitState& s = unit<U>();
    // The lower half is blanked because those words are the DMA tag itself; when the MFIFO sends
    // all four, the unit sees two zero words, which are NOP codes, and not the tag.
    const u32 words[4] = {0, 0, tag[2], tag[3]};
    bool ok;
    if (s.stalled)
        ok = transferData<U>(words + (s.qwordOffset & 3), 4 - (s.qwordOffset & 3), true);
    else
    {
        // The offset is where sending starts: 2 for a chain tag, which sends words 2 and 3, and 0
        // for the MFIFO, which sends all four.
        s.qwordOffset = u8(4 - first);
        ok = transferData<U>(words + 4 - first, first, true);
    }
    // A stall exactly at the end of the quadword leaves offset 0 and counts as success, since no
    // word of the tag is left to send.
    return ok || s.qwordOffset == 0;
}

// Only prepares the channel: it picks the mode and whether the chain is already done. The data
// moves later, from the event scheduled at the end.
template <int U>
void channelStart()
{
    VifUnitState& s = unit<U>();
    vifCycleCount = 0;
    (U ? vu1OwedCycles : vu0OwedCycles) = 0;
    const u32 chcr = reg<U>(DMA_CHCR);
    const u32 mod = (chcr >> ChcrModShift) & 3;
    s.reserved67 = 0;
    // A chain with no block pending begins by reading a tag.
    if (mod != 0 && qwc<U>() == 0)
    {
        s.dmaMode = 2;
        s.dmaDone = 0;
    }
    else
    {
        if (U == 1 && ((eeHwWord(D_CTRL) >> 6) & 3) == 1)
            Console.WriteLine("DMA Stall Control on VIF1 normal");
        // For VIF1 the direction bit becomes the mode: 0 moves GS data to memory, 1 sends memory
        // to the unit. VIF0 has one direction, and transferNormal does not look at its mode 0.
        s.dmaMode = U ? u8(chcr & ChcrDir) : 0;
        s.dmaDone = 0;
        if (mod == 1 && (U == 0 || (chcr & ChcrDir)))
        {
            // The QWC already there is not sent: the chain goes on with the tag at TADR.
            s.dmaMode = 2;
            if (DevConsoleEnabled)
                DevConsole.WriteWarning("%s%s", U ? "VIF1 QWC on Chain CHCR " : "VIF0 QWC on Chain CHCR ",
                                        dmaChcrText(chcr));
            // CHCR keeps the ID of the last tag read. If that was refe (0) or end (7), the chain
            // has no further tag and is marked done at once.
            const u32 id = (chcr >> 28) & 7;
            if (id == 0 || id == 7)
                s.dmaDone = 1;
        }
    }
    // The FIFO count shown to the program is capped at the FIFO's depth, 8 quadwords for VIF0 and
    // 16 for VIF1. When VIF1 reads from the GS, vif1GsDownload sets it.
    if (U == 0)
        vifSetFqc(vif0Regs, std::min(qwc<0>(), 8u));
    else if (chcr & ChcrDir)
        vifSetFqc(vif1Regs, std::min(qwc<1>(), 16u));
    eeScheduleEvent(U ? EeEvent_Vif1 : EeEvent_Vif0, 4);
}

template <int U>
void transferChain()
{
    VifUnitState& s = unit<U>();
    // Modes 0 and 1 have no tags: the block set up in the registers is the whole transfer, so it
    // is marked both in progress and last.
    if (s.dmaMode < 2)
    {
        s.transferFlags |= VifTransferInProgress;
        vifCycleCount = 2;
        s.dmaDone = 1;
        return;
    }
    const u32 tadr = reg<U>(DMA_TADR);
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(tadr));
    // An untranslatable tag is tried again at the next event; the event test still returns.
    if (!dmaTransferTag(tag, channel<U>(), U ? "Vif1 Tag" : "vif0 Tag"))
        return;
    // Word 0 holds the ID in bits 28 to 30 and the block's quadword count in its lower 16 bits;
    // word 1 is the address.
    const u32 id = (tag[0] >> 28) & 7;
    const u32 n = tag[0] & 0xFFFF;
    const u32 addr = tag[1];
    setReg<U>(DMA_MADR, addr);
    vifCycleCount += 1;
    s.transferFlags &= ~VifTransferInProgress;

    // Stall control for a refs tag whose block would reach the stall address. Bit 31 is masked off
    // on both sides so that it does not affect the comparison. The return comes before TADR moves,
    // so the next step reads the same tag again.
    if (U == 1 && !s.dmaDone && ((eeHwWord(D_CTRL) >> 6) & 3) == 1 && id == 4 &&
        ((addr + n * 16) & 0x7FFFFFFF) >= (eeHwWord(DStadr) & 0x7FFFFFFF))
    {
        vifSetBits(D_STAT, DStatSis);
        if (eeHwWord(D_STAT) & DStatSim)
            eeTestDmacIrq();
        return;
    }

    const u32 chcr = reg<U>(DMA_CHCR);
    if ((chcr & ChcrTte) && !sendTagWords<U>(tag, 2))
        return; // the tag is read again next time
    // From here on the offset counts words of the block's data, no longer of the tag.
    s.qwordOffset = 0;

    const u32 next = tadr + 16;
    const u32 asp = (chcr >> ChcrAspShift) & 3;
    bool end = false;
    switch (id)
    {
        case 5: // call
            // The data of a call lies right behind its tag, and the chain returns to the address
            // behind that data. With the tag at 0x1000 and n = 2, MADR becomes 0x1010 and the
            // saved return address 0x1030.
            setReg<U>(DMA_MADR, next);
            if (addr == 0)
            {
                if (DevConsoleEnabled)
                    DevConsole.WriteWarning("DMA Chain CALL next tag error. Tag Addr = 0");
                // A call to address 0 is passed over: the chain goes on behind the data, and no
                // return address is saved.
                setReg<U>(DMA_TADR, next + n * 16);
            }
            else if (asp >= 2)
            {
                Console.WriteWarning("Call Stack Overflow (report if it fixes/breaks anything)");
                // Both return slots are in use, so the chain ends after this tag's block.
                end = true;
            }
            else
            {
                setReg<U>(asp == 0 ? DmaAsr0 : DmaAsr1, next + n * 16);
                setReg<U>(DMA_CHCR, (chcr & ~(3u << ChcrAspShift)) | ((asp + 1) << ChcrAspShift));
                setReg<U>(DMA_TADR, addr);
            }
            break;
        case 6: // ret
            setReg<U>(DMA_MADR, next);
            // With no saved address there is nowhere to return to, and a ret then ends the chain.
            if (asp == 0 || asp == 3)
                end = true;
            else
            {
                // The slot filled last is emptied first: depth 2 returns through DmaAsr1, depth 1
                // through DmaAsr0.
                const u32 slot = asp == 2 ? DmaAsr1 : DmaAsr0;
                setReg<U>(DMA_TADR, reg<U>(slot));
                setReg<U>(slot, 0);
                setReg<U>(DMA_CHCR, (chcr & ~(3u << ChcrAspShift)) | ((asp - 1) << ChcrAspShift));
            }
            break;
        default:
            end = dmaSrcChainStep(channel<U>(), id);
            break;
    }
    if (end)
        s.dmaDone = 1;
    // A tag without data leaves the flag clear, so no empty block is marked as under way.
    if (n != 0)
        s.transferFlags |= VifTransferInProgress;
    // The tag's interrupt bit ends the transfer after this block, but only when CHCR enables it.
    if ((chcr & ChcrTie) && (tag[0] & TagIrq))
        s.dmaDone = 1;
}

template <int U>
void transferNormal()
{
    VifUnitState& s = unit<U>();
    // An empty count closes the block; clearing the flag shows that the next tag may be read.
    if (qwc<U>() == 0)
    {
        s.transferFlags &= ~VifTransferInProgress;
        if (U == 1)
            s.qwordOffset = 0;
        return;
    }
    if (U == 1 && s.dmaMode == 0)
    {
        vif1GsDownload();
        s.transferFlags &= ~VifTransferInProgress;
        return;
    }
    const u8* host = dmaGetAddr(reg<U>(DMA_MADR));
    if (!host)
    {
        // An address that cannot be translated drops the block. The current command is dropped
        // with it, or it would go on waiting for data that does not come.
        setQwc<U>(0);
        s.activeCmd = 0;
        s.dataWordsLeft = 0;
        return;
    }
    // A block running past its memory's end goes on from the next address at the next step.
    sendBlock<U>(host, std::min(qwc<U>(), dmaRoomQwc(host)));
}

// Raises the empty interrupt once for each time the ring runs dry: the flag blocks repeats until
// vif1MfifoTransfer books new data and clears it.
void raiseMfifoEmpty()
{
    vif1MfifoQwords = 0;
    if (!(vif1State.transferFlags & VifMfifoEmptyRaised))
    {
        vifSetBits(D_STAT, DStatMeis);
        if (eeHwWord(D_STAT) & DStatMeim)
            eeTestDmacIrq();
        vif1State.transferFlags |= VifMfifoEmptyRaised;
    }
    vifSetFqc(vif1Regs, 0);
}

// Data of the current MFIFO step: from the ring while MADR lies in it, else as a normal block.
void mfifoTransferData()
{
    const u32 rbor = eeHwWord(DRbor) & 0x7FFFFFFF;
    const u32 rbsr = eeHwWord(DRbsr) & 0x7FFFFFFF;
    const u32 madr = reg<1>(DMA_MADR);
    // Tags of the ref kinds point at data outside the ring. That data is sent without lowering the
    // ring's count, because it never took up room there.
    if (madr < rbor || madr > rbor + rbsr)
    {
        if (const u8* host = dmaGetAddr(madr))
            sendBlock<1>(host, std::min(qwc<1>(), dmaRoomQwc(host)));
        return;
    }
    const u32 before = qwc<1>();
    const u32 m = std::min<u32>(vif1MfifoQwords, before);
    u32 room = 0;
    const u8* host = mfifoRingHost(madr, &room);
    if (host && m > 0)
    {
        // A block may run past the ring's end. With 10 quadwords to send and room for 4, the first
        // 4 come from MADR and the other 6 from the ring's start; a stall in the first part leaves
        // the second for a later step.
        const u32 first = std::min(m, room);
        if (sendBlock<1>(host, first) && m > first)
        {
            setReg<1>(DMA_MADR, rbor);
            if (const u8* start = mfifoRingHost(rbor, &room))
                sendBlock<1>(start, std::min(m - first, room));
        }
    }
    setReg<1>(DMA_MADR, mfifoRingAddr(reg<1>(DMA_MADR)));
    // What was taken is measured by the fall in QWC, since a stall can stop the unit before it has
    // used all m quadwords. The limit below keeps the unsigned count from wrapping.
    const u32 taken = before - qwc<1>();
    vif1MfifoQwords = u16(vif1MfifoQwords - std::min<u32>(taken, vif1MfifoQwords));
}

template <int U>
void unitReset()
{
    unit<U>() = {};
    std::memset(eeHwRegs.image + (regs<U>().base & 0xFFFF), 0, RegisterBytesCleared);
    nVif[U].partialSize = 0;
    std::memset(nVif[U].partialBuffer, 0, UnpackBufferBytes);
    nVif[U].idx = U;
    nVifReset(U);
    vifCodesReset(U);
    (U ? vu1OwedCycles : vu0OwedCycles) = 0;
    // PATH3 masking and the MFIFO belong to VIF1, so a reset of VIF0 must leave them alone.
    if (U == 1)
    {
        mskPath3Pending = 0;
        vif1MfifoQwords = 0;
        vif1MfifoSavedTag = 0;
    }
}

// Loading runs the same calls as saving, so their order is the saved layout; the size has to come
// before the bytes it counts.
void unitFreeze(SavestateStream& state, int index)
{
    VifUnitState& s = index ? vif1State : vif0State;
    state.Freeze(s);
    u32 fill = nVif[index].partialSize;
    state.Freeze(fill);
    if (state.IsLoading())
    {
        // The size is checked before it is used as a length below, where a larger one would load
        // bytes past the end of the buffer.
        if (fill > UnpackBufferBytes)
            throw Exception::SaveStateLoadError().SetDiagMsg(
                wxString::Format(L"VIF%d unpack buffer of %u bytes is larger than the buffer.", index, fill));
        nVif[index].partialSize = fill;
        // The offset is a word index within one quadword, 0 to 3.
        s.qwordOffset &= 3;
    }
    state.FreezeMem(nVif[index].partialBuffer, int(fill));
}
} // namespace

void vif0Reset()
{
    unitReset<0>();
}

void vif1Reset()
{
    unitReset<1>();
}

void vif0ChannelStart()
{
    channelStart<0>();
}

void vif1ChannelStart()
{
    channelStart<1>();
}

void vif0TransferChain()
{
    transferChain<0>();
}

void vif1TransferChain()
{
    transferChain<1>();
}

void vif0TransferNormal()
{
    transferNormal<0>();
}

void vif1TransferNormal()
{
    transferNormal<1>();
}

void vif1GsDownload()
{
    VifUnitState& s = vif1State;
    u8* host = dmaGetAddr(reg<1>(DMA_MADR));
    if (!host)
    {
        // A bad address ends the transfer: the count is cleared, the channel is marked done, and
        // the event is scheduled without delay to finish it.
        Console.WriteLine("Vif1 Tag BUSERR");
        vifSetBits(D_STAT, DStatBeis);
        vifSetFqc(vif1Regs, 0);
        setQwc<1>(0);
        s.dmaDone = 1;
        eeScheduleEvent(EeEvent_Vif1, 0);
        return;
    }
    // Memory above main RAM absorbs what is written to it.
    if (host == eeMemoryBase + EeBlock::ZeroReadOffset)
        host = eeMemoryBase + EeBlock::ZeroWriteOffset;
    const u32 size = qwc<1>();
    const u32 fits = std::min(size, dmaRoomQwc(host));
    // The read is held to the smallest of the requested size, the room in the memory region and
    // what the GS has to give.
    const u32 n = std::min(fits, s.gsDownloadWords);
    // The GS thread must have worked through its queue first, or the data read back would miss
    // drawing still waiting there.
    mtgsThread.WaitUntilIdle();
    // The plug-in may lack either entry point. GSreadFIFO2 fetches the whole block in one call,
    // GSreadFIFO one quadword at a time.
    if (GSreadFIFO2)
        GSreadFIFO2(reinterpret_cast<u64*>(host), int(n));
    else
        for (u32 i = 0; i < n; ++i)
        {
            mtgsThread.WaitUntilIdle();
            if (GSreadFIFO)
                GSreadFIFO(reinterpret_cast<u64*>(host + i * 16));
        }
    if (n < size)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("GS Transfer < VIF QWC, Clearing end of space");
        // The missing part is zeroed, but only as far as the region reaches: with 100 wanted, 100
        // fitting and 60 available, 40 quadwords are cleared.
        std::memset(host + n * 16, 0, (fits - n) * 16);
    }
    // The registers move as if the full size had been transferred, even when less was read.
    setReg<1>(DMA_MADR, reg<1>(DMA_MADR) + size * 16);
    vifCycleCount += size * 2;
    if (s.gsDownloadWords < size)
    {
        vifSetFqc(vif1Regs, 0);
        s.gsDownloadWords = 0;
    }
    else
    {
        s.gsDownloadWords -= size;
        vifSetFqc(vif1Regs, std::min(s.gsDownloadWords, 16u));
    }
    setQwc<1>(0);
}

// When it returns false it has already scheduled the given event again, so the caller just returns
// and must not schedule another.
bool vif1DmaCanProceed(int eventIndex)
{
    const auto reschedule = [eventIndex]
    {
        eeScheduleEvent(u32(eventIndex), 128);
        return false;
    };
    const u32 gifStat = eeHwWord(GIF_STAT);
    const bool p1q = gifStat & GifStatP1q;
    const u32 cmd = vif1State.activeCmd & 0x7F;
    if (vif1Regs[VifStat] & StatVgw)
    {
        switch (vif1State.gifWait)
        {
            case 0:
                // Goes on once PATH3's state is 4 or more and PATH1 has nothing queued. In the
                // intermittent mode a DIRECT command may also go ahead while that state is 0 or 1,
                // if PATH1's queue is empty.
                if ((gifPath3State() < 4 || p1q) &&
                    !((gifStat & GifStatImt) && gifPath3State() <= 1 && cmd == CmdDirect && !p1q))
                    return reschedule();
                break;
            case 1:
                if (p1q)
                    return reschedule();
                if (gifPath3State() < 4)
                {
                    // PATH3 is waited for with a short retry of 8 cycles, against 128 for the
                    // other waits.
                    eeScheduleEvent(u32(eventIndex), 8);
                    return false;
                }
                break;
            case 3:
                if (eeHwWord(GIF_CTRL) & GifCtrlPse)
                    return reschedule();
                break;
            default:
                if (p1q)
                    return reschedule();
                break;
        }
        // Reached when the awaited condition has cleared, so the wait bit goes too.
        vifSetBits(vif1Regs.base + VifStat, 0, StatVgw);
    }
    // Holds back DIRECT and DIRECTHL while a GS signal is pending, even if the unit was not
    // waiting for the GIF.
    if (gsSignalPending && (cmd == CmdDirect || cmd == CmdDirectHl))
        return reschedule();
    return true;
}

// Does one of two jobs: a nonzero count only books quadwords newly put into the ring, while 0
// reads the next tag from it.
void vif1MfifoTransfer(u32 added)
{
    VifUnitState& s = vif1State;
    vifCycleCount = 0;
    if (added > 0)
    {
        vif1MfifoQwords = u16(vif1MfifoQwords + added);
        if (s.transferFlags & VifMfifoEmptyRaised)
        {
            // A channel that ran dry has no event scheduled, so new data has to start it again,
            // provided it is still switched on.
            if (reg<1>(DMA_CHCR) & ChcrStr)
                eeScheduleEvent(EeEvent_Vif1Mfifo, 4);
            vifSetFqc(vif1Regs, 16);
        }
        s.transferFlags &= ~VifMfifoEmptyRaised;
        return;
    }
    if (qwc<1>() != 0 || vif1MfifoQwords == 0)
        return;

    const u32 tadr = reg<1>(DMA_TADR);
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(tadr));
    if (!tag)
    {
        dmaTransferTag(tag, Vif1Channel, "Vif1 Tag");
        return;
    }
    if (reg<1>(DMA_CHCR) & ChcrTte)
    {
        // Leaving before dmaTransferTag keeps the registers and the ring count as they were, so
        // the same tag is read again and only its remaining words are sent.
        if (!sendTagWords<1>(tag, 4))
            return;
        vifCycleCount += 2;
    }
    s.qwordOffset = 0;
    dmaTransferTag(tag, Vif1Channel, "Vif1 Tag");
    const u32 id = (tag[0] >> 28) & 7;
    const u32 addr = tag[1];
    setReg<1>(DMA_MADR, addr);
    // The tag itself takes up one quadword of the ring.
    vif1MfifoQwords -= 1;

    const u32 next = tadr + 16;
    // TADR does not move here. The next address waits in vif1MfifoSavedTag until vif1Interrupt
    // finds the block finished.
    u32 nextTag = vif1MfifoSavedTag;
    switch (id)
    {
        case 1: // cnt
        case 7: // end
            // The data follows the tag, and the next tag follows the data. With the tag at 0x1000
            // and a count of 2, MADR is 0x1010 and the next tag 0x1030, both folded back into the
            // ring.
            setReg<1>(DMA_MADR, mfifoRingAddr(next));
            nextTag = mfifoRingAddr(reg<1>(DMA_MADR) + qwc<1>() * 16);
            s.dmaDone = id == 7;
            break;
        case 2: // next
        {
            setReg<1>(DMA_MADR, mfifoRingAddr(next));
            nextTag = addr;
            const u32 rbsr = eeHwWord(DRbsr) & 0x7FFFFFFF;
            const u32 rbor = eeHwWord(DRbor) & 0x7FFFFFFF;
            // Only reported: the chain still follows the address.
            if ((addr & ~rbsr & 0x7FFFFFFF) != rbor)
                Console.WriteLine("Next tag = %x outside ring %x size %x", addr, rbor, rbsr);
            s.dmaDone = 0;
            break;
        }
        case 3: // ref
        case 4: // refs
        case 0: // refe
            // The data lies at the tag's address, so the next tag sits directly behind this one.
            // Only refe ends the chain.
            nextTag = mfifoRingAddr(next);
            s.dmaDone = id == 0;
            break;
        default: // call and ret have no meaning in a ring
            break;
    }
    vif1MfifoSavedTag = nextTag;
    if ((reg<1>(DMA_CHCR) & ChcrTie) && (tag[0] & TagIrq))
        s.dmaDone = 1;
    vifSetFqc(vif1Regs, std::min(qwc<1>(), 16u));
    s.transferFlags |= VifTransferInProgress;
}

// One step of an MFIFO transfer. Each run settles the GIF and interrupt state, then either sends
// data, reads a tag or ends the channel; while work is left it schedules itself again.
void vif1Interrupt()
{
    VifUnitState& s = vif1State;
    vifCycleCount = 0;
    // Zero means that no address is waiting. A block still under way keeps the old TADR.
    if (vif1MfifoSavedTag != 0 && qwc<1>() == 0)
    {
        setReg<1>(DMA_TADR, vif1MfifoSavedTag);
        vif1MfifoSavedTag = 0;
    }
    if (((gifArbitrationState >> 4) & 0xF) == 5 && gifApath() == 2)
    {
        vifSetBits(GIF_STAT, 0,
                   ((eeHwWord(GIF_STAT) & GifStatDir) ? 0 : GifStatOph) | (3u << GifStatApathShift));
        // With the GIF given up, data queued on PATH1 can go out.
        if (eeHwWord(GIF_STAT) & GifStatP1q)
            gifFlushPath1Queue();
    }
    if (mskPath3Pending & 0x10)
        vif1ApplyMskPath3();
    if ((reg<1>(DMA_CHCR) & ChcrDir) && !vif1DmaCanProceed(EeEvent_Vif1Mfifo))
        return;

    if (s.activeCmd == 0)
        vifSetBits(vif1Regs.base + VifStat, 0, StatVps);
    else if (s.dmaDone && qwc<1>() == 0)
        vifSetBits(vif1Regs.base + VifStat, 1, StatVps);
    // The interrupt waits until the command's data has been taken in full.
    if (s.irqPending != 0 && s.dataWordsLeft == 0)
    {
        vifSetBits(vif1Regs.base + VifStat, 1u << 11);
        eeRaiseIntc(INTC_VIF1);
        --s.irqPending;
        // Returns without scheduling an event while one of these status bits is set and work is
        // left.
        if ((vif1Regs[VifStat] & 0x700) && (qwc<1>() != 0 || !s.dmaDone))
            return;
    }

    if (!s.dmaDone || qwc<1>() != 0)
    {
        s32 delay = 4;
        if (s.transferFlags & VifTransferInProgress)
        {
            if (qwc<1>() != 0)
                mfifoTransferData();
            else
                s.transferFlags &= ~VifTransferInProgress;
            // The next step comes after the cycles this one cost, or after 4 when none were
            // counted.
            delay = vifCycleCount ? s32(vifCycleCount) : 4;
        }
        else if (reg<1>(DMA_TADR) == eeHwWord(FromSprMadr))
        {
            // The ring is empty: fromSPR's next write resumes the transfer.
            raiseMfifoEmpty();
            return;
        }
        else
            vif1MfifoTransfer(0);
        eeScheduleEvent(EeEvent_Vif1Mfifo, delay);
        return;
    }

    // The last block may also have emptied the ring, which has to be reported before the channel
    // stops.
    if (reg<1>(DMA_TADR) == eeHwWord(FromSprMadr))
        raiseMfifoEmpty();
    setReg<1>(DMA_CHCR, reg<1>(DMA_CHCR) & ~ChcrStr);
    vifSetBits(D_STAT, 1u << 1);
    s.stalled = 0;
    s.dmaDone = 1;
    vifCycleCount = 0;
    // Bit 17 is the mask for status bit 1, just set; the two sets of bits lie 16 apart.
    if (eeHwWord(D_STAT) & (1u << 17))
        eeTestDmacIrq();
    vifSetFqc(vif1Regs, 0);
}

// This section holds the shared cycle count and VIF0; VIF1's state goes through vif1StateFreeze.
void vifDmaFreeze(SavestateStream& state)
{
    state.FreezeTag("VIFdma");
    state.Freeze(vifCycleCount);
    unitFreeze(state, 0);
}

void vif1StateFreeze(SavestateStream& state)
{
    unitFreeze(state, 1);
}
