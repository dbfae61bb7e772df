// The IPU's DMA channels: toIPU (IPU1, channel 4) feeds the input FIFO in normal or chain mode and
// parks while the FIFO is full; fromIPU (IPU0, channel 3) drains the output FIFO into memory.
#include <algorithm>

#include "DMA/Dmac.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "Ipu.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

// Carries a toIPU transfer between calls of ipu1DmaRun. inProgress is set while a block still has
// quadwords to move, dmaFinished stops the chain from reading another tag, and nextTadr matters
// only between reading a next tag and the end of its block.
Ipu1DmaState ipu1DmaState = {};
// Set by ipu0Transfer when the last quadword of a transfer is out, then reported and cleared by
// ipu0DmaComplete.
u32 ipuDmaStallFlags = 0;

namespace
{
constexpr u32 FromIpu = 0x1000B000;
constexpr u32 ToIpu = 0x1000B400;
constexpr u32 FromIpuIndex = 3;
constexpr u32 ToIpuIndex = 4;
constexpr u32 D_STADR = 0x1000E060;

constexpr u32 StallGif = 1u << 0;
constexpr u32 StallVif = 1u << 7;
constexpr u32 StallSif = 1u << 8;

// ModeChain is compared directly with the MOD field of CHCR, so its value must stay 1.
// ModeFinished makes ipu1DmaRun return without moving data.
enum : u8
{
    ModeNormal = 0,
    ModeChain = 1,
    ModeFinished = 2,
};

// Bits 28-30 of a tag's first word, which CHCR keeps at the same place, so a resumed chain can
// recover the id from there.
enum TagId : u32
{
    TagRefe = 0,
    TagCnt = 1,
    TagNext = 2,
    TagRef = 3,
    TagEnd = 7,
};

u32 reg(u32 base, u32 offset)
{
    return eeHwWord(base + offset);
}

void setReg(u32 base, u32 offset, u32 value)
{
    setEeHwWord(base + offset, value);
}

bool eventPending(u32 id)
{
    return cpuRegs.pendingEvents & (1u << id);
}

// A QWC with bits above 15 stops the channel at its start.
bool qwcUpperBitsSet(u32 base, u32 index, const char* format)
{
    const u32 qwc = reg(base, DMA_QWC);
    if ((qwc >> 16) == 0)
        return false;
    if (DevConsoleEnabled)
        DevConsole.WriteWarning(format, qwc >> 16);
    // The channel ends without moving anything. A QWC of 0x00020010, for example, is not cut down
    // to 0x10 but dropped to 0, and the interrupt is still raised.
    setReg(base, DMA_CHCR, reg(base, DMA_CHCR) & ~DMA_CHCR_STR);
    setReg(base, DMA_QWC, 0);
    dmaRaiseInterrupt(index);
    return true;
}

// With the IPU wait game fix, toIPU moves data only while PATH3 is held or idle and PATH1 and
// PATH2 are idle; otherwise it tries again 32 cycles later.
bool toIpuMayTransfer()
{
    if (!emuConfig.Gamefixes.IPUWaitHack)
        return true;
    // One nibble per path: a gifArbitrationState of 0x455 lets the transfer go on, while 0x355 or
    // 0x454 makes it wait.
    const u32 path1 = gifArbitrationState & 0xF;
    const u32 path2 = (gifArbitrationState >> 4) & 0xF;
    const u32 path3 = (gifArbitrationState >> 8) & 0xF;
    if (path3 >= 4 && path1 == 5 && path2 == 5)
        return true;
    // An event already pending brings the next try by itself, and its time is left alone.
    if (!eventPending(EeEvent_ToIpu))
        dmaScheduleCompletion(EeEvent_ToIpu, 32);
    return false;
}

// Moves what the input FIFO takes of the block at MADR.
u32 transferBlock()
{
    const u32 madr = reg(ToIpu, DMA_MADR);
    const u8* source = dmaGetAddr(madr, ToIpu, ToIpuIndex, false);
    if (!source)
    {
        Console.WriteError("ipu1dma NULL!");
        return 0;
    }
    const u32 qwc = reg(ToIpu, DMA_QWC);
    // The region limit bounds the request and the FIFO may accept less, so n can be anything down
    // to 0.
    const u32 n =
        ipuFifoInWrite(reinterpret_cast<const u128*>(source), dmaQwcInRegion(madr, qwc, ToIpu, ToIpuIndex));
    // MADR and QWC alone record how far the block got. With MADR 0x1000, QWC 10 and 8 quadwords
    // accepted, they become 0x1080 and 2, and the next call goes on from there.
    setReg(ToIpu, DMA_MADR, madr + n * 16);
    setReg(ToIpu, DMA_QWC, qwc - n);
    return n;
}

// Settles where the next tag is read once the block's data is in. Normal mode only clears
// inProgress, because ipu1ChannelStart has already set dmaFinished.
void endBlock()
{
    Ipu1DmaState& s = ipu1DmaState;
    if (s.transferMode == ModeChain)
    {
        switch (s.chainTagId)
        {
            case TagRefe:
                s.dmaFinished = 1;
                break;
            case TagCnt:
                // The next tag lies right behind the data, and MADR has advanced to exactly that
                // address. This holds only after the whole block has moved.
                setReg(ToIpu, DMA_TADR, reg(ToIpu, DMA_MADR));
                break;
            case TagNext:
                setReg(ToIpu, DMA_TADR, s.nextTadr);
                break;
            case TagEnd:
                setReg(ToIpu, DMA_TADR, reg(ToIpu, DMA_MADR));
                s.dmaFinished = 1;
                break;
            default:
                // A ref tag needs nothing here, since readTag already moved TADR to the tag behind
                // it.
                break;
        }
    }
    s.inProgress = 0;
}

// Transfers the block in progress and ends it once its last quadword went in.
u32 continueBlock()
{
    const u32 moved = transferBlock();
    if (reg(ToIpu, DMA_QWC) == 0)
        endBlock();
    return moved;
}

// Reads the tag at TADR into the channel; false for a tag that cannot be read.
bool readTag()
{
    Ipu1DmaState& s = ipu1DmaState;
    const u32 tadr = reg(ToIpu, DMA_TADR);
    const u32* tag = reinterpret_cast<const u32*>(dmaGetAddr(tadr, ToIpu, ToIpuIndex, false));
    if (!dmaTransferTag(tag, ToIpu, "IPU1"))
        return false;

    const u32 chcr = reg(ToIpu, DMA_CHCR);
    s.chainTagId = static_cast<u8>((tag[0] >> 28) & 7);
    if ((chcr & DMA_CHCR_TTE) && DevConsoleEnabled)
        DevConsole.WriteLine("TTE?");
    switch (s.chainTagId)
    {
        case TagRefe:
        case TagRef:
            setReg(ToIpu, DMA_MADR, tag[1]);
            // The data lies elsewhere, so the next tag directly follows this 16-byte one.
            setReg(ToIpu, DMA_TADR, tadr + 16);
            break;
        case TagCnt:
            setReg(ToIpu, DMA_MADR, tadr + 16);
            break;
        case TagNext:
            setReg(ToIpu, DMA_MADR, tadr + 16);
            // TADR stays on the current tag until endBlock, so the jump address has to be kept
            // aside while the block moves.
            s.nextTadr = tag[1];
            break;
        case TagEnd:
            setReg(ToIpu, DMA_MADR, tadr + 16);
            setReg(ToIpu, DMA_TADR, tadr + 16);
            break;
        default:
            // The block is still taken from the MADR in place.
            Console.WriteError("IPU ERROR: different transfer mode!, Please report to TAVRO Team");
            break;
    }
    // An empty block leaves inProgress at 0, which tells ipu1DmaRun to end it at once.
    if (reg(ToIpu, DMA_QWC) != 0)
        s.inProgress = 1;
    // The tag's interrupt bit, with TIE enabled, ends the chain after this block whatever the tag
    // id is.
    if ((chcr & DMA_CHCR_TIE) && (tag[0] & 0x80000000))
        s.dmaFinished = 1;
    return true;
}

void warnStall(u32 flag, const char* text)
{
    if (ipuDmaStallFlags & flag)
        Console.WriteWarning("%s", text);
}
} // namespace

// ---- toIPU -------------------------------------------------------------------------------------

void ipu1ChannelStart()
{
    if (qwcUpperBitsSet(ToIpu, ToIpuIndex, "IPU1dma's upper 16 bits set to %x\n"))
        return;
    Ipu1DmaState& s = ipu1DmaState;
    const u32 chcr = reg(ToIpu, DMA_CHCR);
    const bool blockLeft = reg(ToIpu, DMA_QWC) != 0;
    if (((chcr & DMA_CHCR_MOD) >> 2) == ModeChain)
    {
        // A block left by an interrupted chain resumes with the tag CHCR kept from it.
        s.inProgress = blockLeft;
        if (blockLeft)
            s.chainTagId = static_cast<u8>((chcr >> 28) & 7);
        // Repeats the TIE test of readTag from the tag bits in CHCR, because the tag of a leftover
        // block is not read again. With no block left this is 0, and the chain starts by reading
        // the tag at TADR.
        s.dmaFinished = blockLeft && (chcr & 0x80000000) && (chcr & DMA_CHCR_TIE);
        s.transferMode = ModeChain;
        ipu1DmaRun();
        return;
    }
    // A normal transfer without data cannot run: the channel stops, the IPU's busy bits clear and
    // the interrupt is raised at once.
    if (!blockLeft)
    {
        setReg(ToIpu, DMA_CHCR, chcr & ~DMA_CHCR_STR);
        setEeHwWord(IPU_CTRL, eeHwWord(IPU_CTRL) & ~IPU_BUSY);
        setEeHwWord(IPU_CMD_BUSY_WORD, eeHwWord(IPU_CMD_BUSY_WORD) & ~IPU_BUSY);
        setEeHwWord(IPU_TOP_BUSY_WORD, eeHwWord(IPU_TOP_BUSY_WORD) & ~IPU_BUSY);
        dmaRaiseInterrupt(ToIpuIndex);
        Console.WriteWarning("IPU1 Normal error!");
        return;
    }
    s.inProgress = 1;
    // Normal mode has a single block, so nothing follows it.
    s.dmaFinished = 1;
    s.transferMode = ModeNormal;
    ipu1DmaRun();
}

// Runs one step of the channel and returns the quadwords moved. A chain step can finish the block
// in progress and then read at most one tag and start its block; later blocks wait for later
// calls.
int ipu1DmaRun()
{
    Ipu1DmaState& s = ipu1DmaState;
    const u32 chcr = reg(ToIpu, DMA_CHCR);
    if (!(chcr & DMA_CHCR_STR) || s.transferMode == ModeFinished)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("IPU1 running when IPU1 DMA disabled! CHCR %x QWC %x", chcr,
                                    reg(ToIpu, DMA_QWC));
        return 0;
    }

    u32 moved = 0;
    if (s.transferMode == ModeNormal)
    {
        if (!toIpuMayTransfer())
            return 0;
        if (s.inProgress)
            moved = continueBlock();
    }
    else
    {
        if (s.inProgress)
        {
            if (!toIpuMayTransfer())
                return 0;
            moved = continueBlock();
        }
        if (!s.inProgress && !s.dmaFinished)
        {
            if (!readTag())
                return static_cast<int>(moved);
            if (s.inProgress)
            {
                // The tag has been consumed and inProgress is set, so the retry resumes this block
                // without reading the tag again.
                if (!toIpuMayTransfer())
                    return 0;
                moved += continueBlock();
            }
            else
            {
                // An empty block ends at once, or a refe or end tag without data would be read
                // again at every step.
                endBlock();
            }
        }
    }

    // Data is left but none went in, so the channel parks instead of scheduling an event. An empty
    // block also moves nothing, but its QWC is 0, so it goes on to the scheduling below and the
    // chain continues.
    if (moved == 0 && reg(ToIpu, DMA_QWC) != 0)
    {
        if (!eventPending(EeEvent_ToIpu))
            cpuRegs.eventDelay[EeEvent_ToIpu] = IpuToIpuParked;
        return 0;
    }
    // Two cycles per quadword: 8 quadwords moved schedule the event 16 cycles ahead.
    if (!eventPending(EeEvent_ToIpu))
        dmaScheduleCompletion(EeEvent_ToIpu, static_cast<s32>(moved * 2));
    // A command that stopped for want of input can continue with the data just delivered.
    if (eeHwWord(IPU_CTRL) & IPU_BUSY)
        ipuProcessCommand();
    return static_cast<int>(moved);
}

// ---- fromIPU -----------------------------------------------------------------------------------

void ipu0ChannelStart()
{
    if (qwcUpperBitsSet(FromIpu, FromIpuIndex, "IPU0dma's upper 16 bits set to %x"))
        return;
    // A command may have stopped because the output FIFO took no more, so it gets to run before
    // the FIFO is drained.
    if (eeHwWord(IPU_CTRL) & IPU_BUSY)
        ipuProcessCommand();
    // Output a command left before the channel started is drained too.
    ipu0Transfer();
}

u32 ipu0Transfer()
{
    const u32 held = (eeHwWord(IPU_CTRL) & IPU_CTRL_OFC) >> IPU_CTRL_OFC_SHIFT;
    const u32 qwc = reg(FromIpu, DMA_QWC);
    // A pending event means the last transfer is complete but not yet signalled, so nothing more
    // may move until then.
    if (held == 0 || !(reg(FromIpu, DMA_CHCR) & DMA_CHCR_STR) || eventPending(EeEvent_FromIpu) || qwc == 0)
        return 0;
    const u32 madr = reg(FromIpu, DMA_MADR);
    u8* destination = dmaGetAddr(madr, FromIpu, FromIpuIndex, true);
    if (!destination)
        return 0;
    const u32 n = ipuFifoOutRead(reinterpret_cast<u128*>(destination),
                                 dmaQwcInRegion(madr, std::min(held, qwc), FromIpu, FromIpuIndex));
    setReg(FromIpu, DMA_MADR, madr + n * 16);
    setReg(FromIpu, DMA_QWC, qwc - n);
    // A partial transfer schedules no event. The channel stays started, and the next call
    // continues from the updated MADR and QWC.
    if (qwc - n != 0)
        return n;

    const u32 dctrl = eeHwWord(D_CTRL);
    // Value 3 in D_CTRL bits 4-5 makes fromIPU the stall control source. D_STADR then takes the
    // address just past the last quadword written, with its own bit 31 kept, and bits 6-7 select
    // the channel that stalls on it.
    if (((dctrl >> 4) & 3) == 3)
    {
        setEeHwWord(D_STADR, (eeHwWord(D_STADR) & 0x80000000) | ((madr + n * 16) & 0x7FFFFFFF));
        switch ((dctrl >> 6) & 3)
        {
            case 1:
                Console.WriteWarning("VIFSTALL");
                ipuDmaStallFlags |= StallVif;
                break;
            case 2:
                Console.WriteWarning("GIFSTALL");
                ipuDmaStallFlags |= StallGif;
                break;
            case 3:
                Console.WriteWarning("SIFSTALL");
                ipuDmaStallFlags |= StallSif;
                break;
            default:
                break;
        }
    }
    dmaScheduleCompletion(EeEvent_FromIpu, static_cast<s32>(n * 2));
    return n;
}

// Ends the channel whatever QWC holds: ipuDecodeSlice also calls it when a slice is done while the
// channel is still started with quadwords left to fill.
void ipu0DmaComplete()
{
    warnStall(StallGif, "IPU GIF Stall");
    warnStall(StallVif, "IPU VIF Stall");
    warnStall(StallSif, "IPU SIF Stall");
    ipuDmaStallFlags &= ~(StallGif | StallVif | StallSif);
    setReg(FromIpu, DMA_CHCR, reg(FromIpu, DMA_CHCR) & ~DMA_CHCR_STR);
    dmaRaiseInterrupt(FromIpuIndex);
}

// ---- Reset and savestate -------------------------------------------------------------------------

void ipuDmaReset()
{
    ipuDmaStallFlags = 0;
    ipu1DmaState = {};
}

void ipuDmaFreeze(SavestateStream& state)
{
    state.Freeze(ipuDmaStallFlags);
    state.Freeze(ipu1DmaState);
    if (!state.IsLoading())
        return;
    // Loaded values are forced into the ranges the code above uses. A transferMode of 7, for
    // example, becomes ModeFinished, with which ipu1DmaRun moves nothing.
    Ipu1DmaState& s = ipu1DmaState;
    s.inProgress = s.inProgress != 0;
    s.dmaFinished = s.dmaFinished != 0;
    s.transferMode = std::min<u8>(s.transferMode, ModeFinished);
    s.chainTagId &= 7;
}
