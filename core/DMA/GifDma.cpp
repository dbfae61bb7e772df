/*
 * Feeds GIF PATH3 from EE memory by DMA, in normal, chain and MFIFO ring mode, and sends PATH1
 * packets that had to wait. gifChannelStart picks the ring or the plain route; work is then split
 * into steps, such as reading a tag or sending a block, joined by scheduled events. On the plain
 * route gifInterrupt completes the channel once QWC is 0 and gifChainDone is set, and otherwise
 * calls gifTransferStep. On the ring route gifMfifoInterrupt and gifMfifoStep work the same way
 * from gifMfifoState and gifRingQwc. Both routes use gifPath3MayRun to give way to the other
 * paths.
 */
#include "GifDma.h"

#include <algorithm>
#include <cstring>

#include "Dmac.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "GS/MTGS.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "SprDma.h"
#include "System/Config.h"
#include "System/PluginEntryPoints.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "VIF/Vif.h"

s32 gifMfifoState = 0;
// Quadwords in the ring not yet used: gifMfifoStep adds arrivals, a tag takes one and a block
// takes what the parser consumed.
s32 gifRingQwc = 0;
bool gifChainDone = false;
s32 gifStepCycles = 0;
GifPath1Queue gifPath1Queue;

namespace
{
constexpr u32 Gif = 0x1000A000;
constexpr u32 FromSprMadr = 0x1000D010;
constexpr u32 DMA_ASR0 = 0x40;
constexpr u32 DMA_ASR1 = 0x50;
constexpr u32 D_RBSR = 0x1000E040;
constexpr u32 D_RBOR = 0x1000E050;
constexpr u32 D_STADR = 0x1000E060;
constexpr u32 VIF1_STAT = 0x10003C00;

constexpr u32 ChcrTie = 1u << 7;
constexpr u32 ChcrStr = 1u << 8;
constexpr u32 TagIrq = 1u << 31;

constexpr u32 StatImt = 1u << 2;
constexpr u32 StatPse = 1u << 3;
constexpr u32 StatIp3 = 1u << 5;
constexpr u32 StatP3q = 1u << 6;
constexpr u32 StatP2q = 1u << 7;
constexpr u32 StatP1q = 1u << 8;
constexpr u32 StatOph = 1u << 9;
constexpr u32 StatApath = 3u << 10;
constexpr u32 StatFqc = 0x1Fu << 24;
constexpr u32 CtrlPse = 1u << 3;
constexpr u32 ModeM3r = 1u << 0;
constexpr u32 ModeImt = 1u << 2;

constexpr u32 DStatGif = 1u << 2;
constexpr u32 DStatSis = 1u << 13;
constexpr u32 DStatMeis = 1u << 14;

constexpr u32 MfifoEnd = 1u << 0;
constexpr u32 MfifoLastTag = 1u << 1;
constexpr u32 MfifoEmpty = 1u << 4;

constexpr u32 CsrFifoEmpty = 1;
constexpr u32 CsrFifoFull = 2;

constexpr u32 DirectHl = 0x51;
// Masked empty tags run the event handler again at once; a chain of them is cut here and goes on
// at the next event.
constexpr int MaxNestedSteps = 16;

// Cycles of a refs tag held by stall control; a nonzero value is also what tells the next
// gifTransferStep that a tag is held.
s32 gifHeldCycles = 0;
s32 gifMfifoCycles = 0;
// Set when a tag interrupt ends the ring transfer; gifMfifoInterrupt then keeps the ring count.
bool gifMfifoTagIrq = false;
int nestedSteps = 0;

u32 reg(u32 r)
{
    return eeHwWord(Gif + r);
}

void setReg(u32 r, u32 value)
{
    setEeHwWord(Gif + r, value);
}

u32 qwc()
{
    return reg(DMA_QWC) & 0xFFFF;
}

void setQwc(u32 n)
{
    setReg(DMA_QWC, (reg(DMA_QWC) & ~0xFFFFu) | (n & 0xFFFF));
}

bool chainMode()
{
    return ((reg(DMA_CHCR) >> 2) & 3) == 1;
}

bool normalMode()
{
    return ((reg(DMA_CHCR) >> 2) & 3) == 0;
}

u32 tagId()
{
    // CHCR bits 16-31 hold the upper half of the last tag read, so its id is still known in later
    // steps.
    return (reg(DMA_CHCR) >> 28) & 7;
}

bool tagInterrupts()
{
    const u32 chcr = reg(DMA_CHCR);
    return (chcr & ChcrTie) && (chcr & TagIrq);
}

u32 stat()
{
    return eeHwWord(GIF_STAT);
}

void setStat(u32 set, u32 clear)
{
    setEeHwWord(GIF_STAT, (stat() & ~clear) | set);
}

u32 apath()
{
    return (stat() >> 10) & 3;
}

void setFqc(u32 n)
{
    setStat(std::min(16u, n) << 24, StatFqc);
}

u32 path3State()
{
    return (gifArbitrationState >> 8) & 0xF;
}

u32 path1State()
{
    return gifArbitrationState & 0xF;
}

void setCsrFifo(u32 value)
{
    u32 csr;
    std::memcpy(&csr, gsPrivRegs.image + GS_CSR, 4);
    csr = (csr & ~0xC000u) | (value << 14);
    std::memcpy(gsPrivRegs.image + GS_CSR, &csr, 4);
}

u32 dctrl()
{
    return eeHwWord(D_CTRL);
}

u32 stallAddress()
{
    return eeHwWord(D_STADR) & 0x7FFFFFFF;
}

void raiseDmaStatus(u32 bit, u32 maskBit)
{
    const u32 status = eeHwWord(D_STAT) | bit;
    setEeHwWord(D_STAT, status);
    if (status & maskBit)
        eeTestDmacIrq();
}

// The address rules of dmaGetAddr for a read, with the quadwords up to the region's end. A failure
// leaves the channel running: the GIF reports it its own way.
const u8* gifDmaAddr(u32 addr, u32* room)
{
    if (addr & 0x80000000)
    {
        *room = (EeBlock::ScratchSize - (addr & 0x3FF0)) / 16;
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    }
    const u32 a = addr & 0x1FFFFFF0;
    if (a < EeBlock::RamSize)
    {
        *room = (EeBlock::RamSize - a) / 16;
        return eeMemoryBase + EeBlock::RamOffset + a;
    }
    if (a < 0x10000000)
    {
        *room = EeBlock::ZeroPageSize / 16;
        return eeMemoryBase + EeBlock::ZeroReadOffset;
    }
    if (a < 0x10004000)
    {
        *room = (EeBlock::ScratchSize - (addr & 0x3FF0)) / 16;
        return eeMemoryBase + EeBlock::ScratchOffset + (addr & 0x3FF0);
    }
    Console.WriteError("*TAVRO*: DMA error: %8.8x", a);
    return nullptr;
}

u32 gifSendPath3(u32 n, const u8* source)
{
    mtgsThread.PrepDataPacket(n, GsRingPath3);
    const u32 consumed = gifPathCopyPath3(source, n);
    mtgsThread.CommitDataPacket();
    return consumed;
}

// What the parser consumed of QWC from MADR; a block running past its region's end is sent up to
// there and goes on at the next step.
s32 gifSendBlock()
{
    u32 room = 0;
    if (const u8* source = gifDmaAddr(reg(DMA_MADR), &room))
        return s32(gifSendPath3(std::min(qwc(), room), source));

    // There is no memory behind MADR: the PATH3 parser is reset and the block skipped by moving
    // MADR past it and clearing QWC, so a chain can go on to its next tag. The -1 costs no cycles
    // because sendWhenFree clamps it to 0.
    gifPathResetPath(GIF_PATH_3);
    if (GSgifSoftReset)
        mtgsThread.PostSimplePacket(GsRingSoftReset, 4, 0, 0);
    setReg(DMA_MADR, reg(DMA_MADR) + 16 * qwc());
    setQwc(0);
    Console.WriteWarning("Hackfix - NULL GIFchain");
    return -1;
}

bool gifPath3MayRun()
{
    const u32 s = stat();
    const bool otherPath = (s & (StatP1q | StatP2q)) || apath() == 1 || apath() == 2;
    const u32 state = path3State();
    // In states 0 and 1 with IMT set, PATH3 yields to another path, except to a DIRECTHL command
    // while no PATH1 packet is queued.
    if (state <= 1 && (eeHwWord(GIF_MODE) & ModeImt))
    {
        if (otherPath && ((vif1State.activeCmd & 0x7F) != DirectHl || (s & StatP1q)))
        {
            setStat(StatIp3, 0);
            // IP3 was just set, so the flush counts the GIF as free even while APATH is 3.
            if (s & StatP1q)
                gifFlushPath1Queue();
            dmaScheduleCompletion(EeEvent_Gif, 16);
            return false;
        }
        setStat(0, StatIp3);
        return true;
    }
    // Without the case above, only states 4 and 5 give way; the others go on at once even if
    // another path is queued.
    if ((state == 4 || state == 5) && otherPath)
    {
        setStat(StatIp3, 0);
        dmaScheduleCompletion(EeEvent_Gif, 16);
        return false;
    }
    setStat(0, StatIp3);
    return true;
}

// Sends the block at MADR when PATH3 may run; false when it must wait (P3Q stays set).
bool sendWhenFree()
{
    // P3Q is raised before the check so that it shows while PATH3 waits. On false, gifPath3MayRun
    // has already scheduled the retry, so callers just return.
    setStat(StatP3q, 0);
    if (!gifPath3MayRun())
        return false;
    setStat(0, StatP3q);
    gifStepCycles += 2 * std::max(0, gifSendBlock());
    return true;
}

// Reads the chain tag at TADR and moves TADR and MADR on; false after a bus error.
bool readChainTag()
{
    u32 room = 0;
    const u32 tadr = reg(DMA_TADR);
    const u32* tag = reinterpret_cast<const u32*>(gifDmaAddr(tadr, &room));
    // dmaTransferTag also deals with a null tag. On success it has loaded QWC and the upper half
    // of CHCR, which is why chcr is read after it.
    if (!dmaTransferTag(tag, Gif, "Gif"))
        return false;
    const u32 addr = tag[1];
    const u32 n = tag[0] & 0xFFFF;
    setReg(DMA_MADR, addr);
    gifStepCycles += 2;

    const u32 chcr = reg(DMA_CHCR);
    const u32 asp = (chcr >> 4) & 3;
    gifChainDone = false;
    switch ((tag[0] >> 28) & 7)
    {
        case 0: // refe
            gifChainDone = true;
            break;
        case 5: // call
            // A call to address 0 is stepped as tag id 1, cnt, so the chain carries on instead of
            // jumping to 0.
            if (addr == 0)
            {
                if (DevConsoleEnabled)
                    DevConsole.WriteWarning("DMA Chain CALL next tag error. Tag Addr = 0");
                dmaSrcChainStep(Gif, 1);
                break;
            }
            setReg(DMA_MADR, tadr + 16);
            // Both return slots are in use, so the chain ends after this block rather than
            // overwriting a return address.
            if (asp >= 2)
            {
                Console.WriteWarning("Call Stack Overflow (report if it fixes/breaks anything)");
                gifChainDone = true;
                break;
            }
            // The return address is that of the tag after this one's data: a tag at 0x1000 with n
            // = 3 saves 0x1040, in ASR0 for the first level and ASR1 for the second.
            setReg(asp == 0 ? DMA_ASR0 : DMA_ASR1, tadr + 16 + n * 16);
            setReg(DMA_CHCR, (chcr & ~0x30u) | ((asp + 1) << 4));
            setReg(DMA_TADR, addr);
            break;
        case 6: // ret
            setReg(DMA_MADR, tadr + 16);
            // With no saved address the chain ends after this block; otherwise the newest slot is
            // popped: ASP 2 takes ASR1 and falls to 1.
            if (asp == 0 || asp == 3)
            {
                gifChainDone = true;
                break;
            }
            {
                const u32 slot = asp == 2 ? DMA_ASR1 : DMA_ASR0;
                setReg(DMA_TADR, reg(slot));
                setReg(slot, 0);
                setReg(DMA_CHCR, (chcr & ~0x30u) | ((asp - 1) << 4));
            }
            break;
        case 7: // end
            setReg(DMA_MADR, tadr + 16);
            gifChainDone = true;
            break;
        default: // cnt, next, ref, refs
            dmaSrcChainStep(Gif, (tag[0] >> 28) & 7);
            break;
    }
    return true;
}

// Counts the depth for as long as it lives, so leaving gifTransferMasked lowers it again.
struct NestedStep
{
    NestedStep() { ++nestedSteps; }
    ~NestedStep() { --nestedSteps; }
};

void gifTransferMasked()
{
    if (qwc() == 0 && chainMode() && (reg(DMA_CHCR) & ChcrStr))
    {
        if (!readChainTag())
            return;
        if (tagInterrupts())
            gifChainDone = true;
    }
    // The mask holds PATH3 back only in state 4; in any other state the block is sent under the
    // usual rules.
    if (path3State() != 4)
    {
        setFqc(qwc());
        if (qwc() > 0 && !sendWhenFree())
            return;
        dmaScheduleCompletion(EeEvent_Gif, gifStepCycles);
        return;
    }
    if (qwc() > 0)
    {
        // The unmasking path restarts the channel.
        setStat(StatP3q, 0);
        return;
    }
    if (nestedSteps >= MaxNestedSteps)
    {
        dmaScheduleCompletion(EeEvent_Gif, gifStepCycles);
        return;
    }
    NestedStep nested;
    // With nothing to send, the handler runs at once: it can end the channel or come back here for
    // the next tag.
    gifInterrupt();
}

// The ring's host memory for MADR inside it: the n quadwords go out in at most two pieces.
bool sendFromRing(u32 n, u32* consumed)
{
    if (n == 0)
        return true;
    u32 room = 0;
    const u8* first = mfifoRingHost(reg(DMA_MADR), &room);
    u32 baseRoom = 0;
    const u8* base = mfifoRingHost(eeHwWord(D_RBOR), &baseRoom);
    if (!first || !base)
        return false;
    mtgsThread.PrepDataPacket(n, GsRingPath3);
    // With n = 10 and room = 4, four quadwords go out from MADR and six from the ring's base. The
    // second piece is tried only after the whole first one was consumed, or data would be skipped.
    if (n > room)
    {
        *consumed = gifPathCopyPath3(first, room);
        if (*consumed == room)
            *consumed += gifPathCopyPath3(base, std::min(n - room, baseRoom));
    }
    else
        *consumed = gifPathCopyPath3(first, n);
    mtgsThread.CommitDataPacket();
    setReg(DMA_MADR, mfifoRingAddr(reg(DMA_MADR)));
    return true;
}

// Step 4 of an MFIFO step; false on an error.
bool mfifoTransfer()
{
    const u32 madr = reg(DMA_MADR);
    const u32 rbor = eeHwWord(D_RBOR) & 0x7FFFFFFF;
    const u32 rbsr = eeHwWord(D_RBSR) & 0x7FFFFFFF;
    // A ref tag can point outside the ring; such data comes from ordinary memory and does not
    // lower gifRingQwc.
    if (madr < rbor || madr > rbor + rbsr)
    {
        u32 room = 0;
        const u8* source = gifDmaAddr(madr, &room);
        if (!source)
            return false;
        gifMfifoCycles += 2 * s32(gifSendPath3(std::min(qwc(), room), source));
        return true;
    }
    // No more than the ring holds is sent, and a negative count is taken as 0. With QWC 8 and 5
    // quadwords in the ring, at most 5 go now and the rest waits.
    const u32 n = std::min(qwc(), u32(std::max(gifRingQwc, 0)));
    u32 consumed = 0;
    if (!sendFromRing(n, &consumed))
        return false;
    gifRingQwc -= s32(consumed);
    gifMfifoCycles += 2 * s32(consumed);
    return true;
}

// Reads the MFIFO tag at TADR; false when the ring has no memory there.
bool readMfifoTag()
{
    // A next tag stores its target unfolded, so TADR is brought into the ring here before it is
    // used.
    setReg(DMA_TADR, mfifoRingAddr(reg(DMA_TADR)));
    u32 room = 0;
    const u32* tag = reinterpret_cast<const u32*>(mfifoRingHost(reg(DMA_TADR), &room));
    if (!tag)
        return false;
    setReg(DMA_CHCR, (reg(DMA_CHCR) & 0xFFFF) | (tag[0] & 0xFFFF0000));
    setQwc(tag[0] & 0xFFFF);
    setReg(DMA_MADR, tag[1]);
    gifMfifoCycles += 2;
    gifRingQwc -= 1;

    const u32 tadr = reg(DMA_TADR);
    switch ((tag[0] >> 28) & 7)
    {
        case 0: // refe
            setReg(DMA_TADR, mfifoRingAddr(tadr + 16));
            gifMfifoState = MfifoLastTag;
            break;
        case 1: // cnt
            setReg(DMA_MADR, mfifoRingAddr(tadr + 16));
            // The next tag follows the data: a tag at ring offset 0x40 with QWC 2 has its data at
            // 0x50 and the next tag at 0x70, each folded back at the ring's end.
            setReg(DMA_TADR, mfifoRingAddr(reg(DMA_MADR) + 16 * qwc()));
            gifMfifoState = 0;
            break;
        case 2: // next
            setReg(DMA_MADR, mfifoRingAddr(tadr + 16));
            setReg(DMA_TADR, tag[1]);
            gifMfifoState = 0;
            break;
        case 3: // ref
        case 4: // refs
            setReg(DMA_TADR, mfifoRingAddr(tadr + 16));
            gifMfifoState = 0;
            break;
        case 7: // end
            setReg(DMA_MADR, mfifoRingAddr(tadr + 16));
            setReg(DMA_TADR, mfifoRingAddr(reg(DMA_MADR) + 16 * qwc()));
            gifMfifoState = MfifoLastTag;
            break;
        default: // call, ret
            break;
    }
    // The tag's own block is still sent before the transfer ends.
    if (tagInterrupts())
    {
        gifMfifoState = MfifoLastTag;
        gifMfifoTagIrq = true;
    }
    return true;
}
} // namespace

void gifChannelStart()
{
    setStat(16u << 24, 0);
    // Normal mode has no tags, so its one block is also the last.
    gifChainDone = normalMode();
    setCsrFifo(CsrFifoFull);
    // A chain started with QWC left goes on with a block whose tag is already in CHCR; refe (0) or
    // end (7) there means no tag follows.
    if (chainMode() && qwc() != 0 && (tagId() == 0 || tagId() == 7))
        gifChainDone = true;
    if (((dctrl() >> 2) & 3) == 3)
        gifMfifoInterrupt();
    else
        gifTransferStep();
}

void gifInterrupt()
{
    // While a SIGNAL is pending nothing moves, not even the completion; the event tries again 128
    // cycles later.
    if (gsSignalPending)
    {
        dmaScheduleCompletion(EeEvent_Gif, 128);
        return;
    }
    // PATH3 gives up the GIF before the flush, because gifFlushPath1Queue needs APATH to be 0 or 1
    // when IP3 is not set.
    if (path3State() >= 3 && apath() == 3)
    {
        gifArbitrationState = (gifArbitrationState & ~0xF00u) | (5u << 8);
        setStat(0, StatOph | StatApath);
        if (stat() & StatP1q)
            gifFlushPath1Queue();
    }
    if (!(reg(DMA_CHCR) & ChcrStr))
        return;
    // Reached at the event after the last block, so the interrupt comes once that block's cycles
    // have passed.
    if (qwc() == 0 && gifChainDone)
    {
        setReg(DMA_CHCR, reg(DMA_CHCR) & ~ChcrStr);
        setStat(0, StatFqc);
        setCsrFifo(CsrFifoEmpty);
        raiseDmaStatus(DStatGif, DStatGif << 16);
        gifChainDone = false;
        gifStepCycles = 0;
        return;
    }
    if (dctrl() & 1)
        gifTransferStep();
    else
    {
        Console.WriteWarning("gs dma masked, re-scheduling...");
        dmaScheduleCompletion(EeEvent_Gif, 64);
    }
}

void gifTransferStep()
{
    gifStepCycles = gifHeldCycles;
    if (eeHwWord(GIF_CTRL) & CtrlPse)
    {
        Console.WriteLine("Gif dma temp paused? (non MFIFO GIF)");
        dmaScheduleCompletion(EeEvent_Gif, 16);
        return;
    }
    // D_CTRL bits 6-7 equal to 2 make the GIF the stall drain, whose refs blocks may not pass
    // D_STADR.
    const bool stallDrain = ((dctrl() >> 6) & 3) == 2;
    if (stallDrain && gifStepCycles != 0)
    {
        if (reg(DMA_MADR) + 16 * qwc() > stallAddress())
        {
            dmaScheduleCompletion(EeEvent_Gif, 4);
            gifStepCycles = 0;
            return;
        }
        // The held refs tag is read again.
        gifHeldCycles = 0;
        setQwc(0);
    }
    setCsrFifo(CsrFifoFull);
    setFqc(qwc());

    if (vif1Path3Mask() || (eeHwWord(GIF_MODE) & ModeM3r))
    {
        gifTransferMasked();
        return;
    }

    if (normalMode() || qwc() > 0)
    {
        setFqc(qwc());
        if (qwc() > 0)
        {
            if (sendWhenFree())
                dmaScheduleCompletion(EeEvent_Gif, gifStepCycles);
            return;
        }
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("GIF Normalmode or QWC going to invalid case? CHCR %x", reg(DMA_CHCR));
    }
    else if (!gifChainDone)
    {
        // This step only reads the tag; any data goes out at the next event, when QWC is above 0.
        // After a bus error no further event is scheduled here.
        if (!readChainTag())
            return;
        setFqc(qwc());
        // A refs block at 0x2000 with QWC 4 ends at 0x2040, so with D_STADR at 0x2030 it is held.
        // TADR goes back 16 bytes and QWC to 0 so that the same tag can be read again.
        if (stallDrain && !gifChainDone && tagId() == 4 && reg(DMA_MADR) + 16 * qwc() > stallAddress())
        {
            gifHeldCycles = gifStepCycles;
            raiseDmaStatus(DStatSis, 1u << 29);
            setReg(DMA_TADR, reg(DMA_TADR) - 16);
            setQwc(0);
            dmaScheduleCompletion(EeEvent_Gif, gifStepCycles);
            gifStepCycles = 0;
            return;
        }
        if (tagInterrupts())
            gifChainDone = true;
    }
    gifHeldCycles = 0;
    dmaScheduleCompletion(EeEvent_Gif, gifStepCycles);
    setFqc(qwc());
}

void gifFlushPath1Queue()
{
    GifPath1Queue& q = gifPath1Queue;
    const u32 s = stat();
    const bool gifFree = apath() <= 1 || ((s & StatIp3) && apath() == 3);
    if (!gifFree || q.writePos == 0 || (s & StatPse))
    {
        if (DevConsoleEnabled)
        {
            if (s & StatPse)
                DevConsole.WriteLine("Path1 paused by GIF_CTRL");
            DevConsole.WriteLine("Looping??? IP3 %x APATH %x OPH %x", (s >> 5) & 1, apath(), (s >> 9) & 1);
        }
        return;
    }
    setStat(0, StatP1q);
    if (q.readPos >= q.writePos)
    {
        q.readPos = q.writePos = 0;
        return;
    }
    const u32 n = q.writePos - q.readPos;
    mtgsThread.PrepDataPacket(n, GsRingPath1);
    while (q.readPos < q.writePos)
    {
        const u32 left = q.writePos - q.readPos;
        const u32 consumed = std::min(gifPathCopy(q.data + size_t(q.readPos) * 16, left), left);
        q.readPos += consumed;
        if (path1State() == 5)
            setStat(0, StatOph | StatApath);
        // The parser stopped at once (a SIGNAL waits): the rest stays queued.
        if (consumed == 0)
            break;
    }
    mtgsThread.CommitDataPacket();
    // The positions return to 0 only when the queue is drained; otherwise P1Q is raised again and
    // the next flush goes on from readPos.
    if (q.readPos == q.writePos)
        q.readPos = q.writePos = 0;
    else
        setStat(StatP1q, 0);
}

void gifMfifoInterrupt()
{
    gifMfifoCycles = 0;
    if (gsSignalPending)
    {
        dmaScheduleCompletion(EeEvent_GifMfifo, 128);
        return;
    }
    if (path3State() == 5 && apath() == 3)
    {
        setStat(0, StatOph | StatApath);
        if (stat() & StatP1q)
            gifFlushPath1Queue();
    }
    if (!gifPath3MayRun())
        return;
    if (!(reg(DMA_CHCR) & ChcrStr))
    {
        Console.WriteLine("WTF GIFMFIFO");
        cpuRegs.pendingEvents &= ~(1u << EeEvent_GifMfifo);
        return;
    }
    if (gifMfifoState & MfifoEnd)
    {
        // Without a tag interrupt, whatever the ring still counts is discarded; with one, the
        // count stays for the chain's next start.
        if (!gifMfifoTagIrq)
            gifRingQwc = 0;
        setStat(0, StatFqc | StatApath | StatP3q);
        setEeHwWord(VIF1_STAT, eeHwWord(VIF1_STAT) & ~(1u << 3));
        setReg(DMA_CHCR, reg(DMA_CHCR) & ~ChcrStr);
        raiseDmaStatus(DStatGif, DStatGif << 16);
        gifChainDone = false;
        gifStepCycles = 0;
        gifMfifoState = 0;
        setCsrFifo(CsrFifoEmpty);
        return;
    }
    if (gifRingQwc != 0)
    {
        gifMfifoStep(0);
        return;
    }
    // The ring is empty: no event is scheduled here, and the transfer sleeps until gifMfifoStep is
    // called with new quadwords.
    raiseDmaStatus(DStatMeis, 1u << 30);
    gifMfifoState |= MfifoEmpty;
    setStat(0, StatImt);
}

void gifMfifoStep(u32 n)
{
    gifMfifoCycles = 0;
    gifMfifoTagIrq = false;
    if (n > 0)
    {
        gifRingQwc += s32(n);
        // Unless the drain had run empty, its own event goes on with the work, so adding to the
        // count is enough.
        if (!(gifMfifoState & MfifoEmpty))
            return;
        gifMfifoState &= ~MfifoEmpty;
    }
    if (eeHwWord(GIF_CTRL) & CtrlPse)
    {
        Console.WriteLine("Gif dma temp paused?");
        dmaScheduleCompletion(EeEvent_GifMfifo, 16);
        return;
    }
    bool ok = true;
    if (qwc() == 0)
    {
        // TADR has caught up with the address fromSPR writes to next, so there is no tag to read
        // yet.
        if (reg(DMA_TADR) == eeHwWord(FromSprMadr))
        {
            raiseDmaStatus(DStatMeis, 1u << 30);
            gifMfifoState |= MfifoEmpty;
            return;
        }
        ok = readMfifoTag();
    }
    if (ok && qwc() > 0)
        ok = mfifoTransfer();
    if (!ok)
    {
        Console.WriteLine("GIF dmaChain error size=%d, madr=%lx, tadr=%lx", int(qwc()),
                          static_cast<unsigned long>(reg(DMA_MADR)), static_cast<unsigned long>(reg(DMA_TADR)));
        // An error ends the channel by the same route as a finished chain: the event scheduled
        // below finds MfifoEnd set.
        gifMfifoState = MfifoEnd;
    }
    else if (qwc() == 0 && (gifMfifoState & MfifoLastTag))
        gifMfifoState = MfifoEnd;
    dmaScheduleCompletion(EeEvent_GifMfifo, gifMfifoCycles);
}

void gifDmaFreeze(SavestateStream& state)
{
    GifPath1Queue& q = gifPath1Queue;
    state.FreezeTag("GIFdma");
    state.Freeze(gifMfifoState);
    state.Freeze(gifRingQwc);
    // The flag passes through a byte, so its size in the state does not depend on bool.
    u8 chainDone = gifChainDone;
    state.Freeze(chainDone);
    gifChainDone = chainDone != 0;
    state.Freeze(gifStepCycles);
    // Only the unread part is stored: readPos 3 and writePos 10 give 7 quadwords, which a load
    // puts at the start of the queue.
    u32 queued = q.writePos > q.readPos ? q.writePos - q.readPos : 0;
    state.Freeze(queued);
    if (state.IsLoading())
    {
        // Must come before the block read below, which would otherwise run past the end of q.data.
        if (queued > GifPath1QueueQwc)
            throw Exception::SaveStateLoadError().SetDiagMsg(L"PATH1 queue longer than the queue");
        q.readPos = 0;
        q.writePos = queued;
    }
    state.FreezeMem(q.data + size_t(q.readPos) * 16, int(queued * 16));
}
