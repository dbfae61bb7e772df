// The completions that the EE event test runs when the VIF0, VIF1, GIF, toIPU, SIF0 and SIF1
// events fall due: each finishes its channel or moves the transfer on and posts itself again.
#include <algorithm>
#include <cstring>

#include "Dmac.h"
#include "GS/GS.h"
#include "GifDma.h"
#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "IPU/Ipu.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "VIF/Vif.h"

namespace
{
// Channel register blocks and the channel's D_STAT bit.
struct Channel
{
    u32 base;
    u32 bit;
};
constexpr Channel Vif0Channel = {0x10008000, 0};
constexpr Channel Vif1Channel = {0x10009000, 1};
constexpr Channel GifChannel = {0x1000A000, 2};
constexpr Channel ToIpuChannel = {0x1000B400, 4};
constexpr Channel Sif0Channel = {0x1000C000, 5};
constexpr Channel Sif1Channel = {0x1000C400, 6};

constexpr u32 VIF0_STAT = 0x10003800;
constexpr u32 VIF1_STAT = 0x10003C00;

constexpr u32 ChcrDir = 1u << 0;
constexpr u32 ChcrModMask = 3u << 2;
constexpr u32 ChcrStr = 1u << 8;
constexpr u32 DctrlDmae = 1u << 0;
constexpr u32 DstatMaskShift = 16;

constexpr u32 VifStatVps = 3u << 0;
constexpr u32 VifStatStalls = 7u << 8; // VSS, VFS, VIS
constexpr u32 VifStatInt = 1u << 11;
constexpr u32 FqcShift = 24;
constexpr u32 FqcMask = 0x1Fu << FqcShift;

constexpr u32 GifStatP1q = 1u << 8;
constexpr u32 GifStatOph = 1u << 9;
constexpr u32 GifStatApathShift = 10;
constexpr u32 GifStatOphApath = 7u << 9;

constexpr u32 CsrFifoEmpty = 1u << 14;
constexpr u32 CsrFifoFull = 1u << 15;

constexpr u8 TransferInProgress = 1u << 0;
constexpr u8 MskPath3Request = 1u << 4;

u32 chcr(Channel ch)
{
    return eeHwWord(ch.base + DMA_CHCR);
}

u32 qwc(Channel ch)
{
    return eeHwWord(ch.base + DMA_QWC) & 0xFFFF;
}

void setBits(u32 addr, u32 bits)
{
    setEeHwWord(addr, eeHwWord(addr) | bits);
}

void clearBits(u32 addr, u32 bits)
{
    setEeHwWord(addr, eeHwWord(addr) & ~bits);
}

void setFqc(u32 statAddr, u32 count)
{
    setEeHwWord(statAddr, (eeHwWord(statAddr) & ~FqcMask) | (count << FqcShift));
}

// Stops the channel, sets its D_STAT bit and tests the DMAC interrupt when the bit is unmasked.
void finishChannel(Channel ch)
{
    clearBits(ch.base + DMA_CHCR, ChcrStr);
    setBits(D_STAT, 1u << ch.bit);
    if (eeHwWord(D_STAT) & (1u << (DstatMaskShift + ch.bit)))
        eeTestDmacIrq();
}

bool eeTimingFix()
{
    return emuConfig.Gamefixes.EETimingHack;
}

// A re-post after `delay` cycles, or 8 with the EETiming game fix.
s32 fixedDelay(s32 delay)
{
    return eeTimingFix() ? 8 : delay;
}

u32 gifActivePath()
{
    return (eeHwWord(GIF_STAT) >> GifStatApathShift) & 3;
}

// The GIF is released by the path that held it: OPH and APATH clear, and the PATH1 packets that
// waited for it go out.
void releaseGif()
{
    clearBits(GIF_STAT, GifStatOphApath);
    if (eeHwWord(GIF_STAT) & GifStatP1q)
        gifFlushPath1Queue();
}

// VPS from the command in progress: waiting for data once a command's chain has ended empty.
void updateVifPacketState(const VifUnitState& unit, u32 statAddr, Channel ch)
{
    if (unit.activeCmd == 0)
        clearBits(statAddr, VifStatVps);
    else if (unit.dmaDone == 1 && qwc(ch) == 0)
        setEeHwWord(statAddr, (eeHwWord(statAddr) & ~VifStatVps) | 1);
}

// Raises the pending I-bit interrupt once the command's data is in; true when the unit then stays
// stalled with data still to come (the EE clears the stall through FBRST).
bool raiseVifInterrupt(VifUnitState& unit, u32 statAddr, Channel ch, u32 line, bool clearFqc)
{
    if (unit.irqPending == 0 || unit.dataWordsLeft != 0)
        return false;
    setBits(statAddr, VifStatInt);
    eeRaiseIntc(line);
    --unit.irqPending;
    if (!(eeHwWord(statAddr) & VifStatStalls))
        return false;
    if (clearFqc)
        setFqc(statAddr, 0);
    return qwc(ch) > 0 || !unit.dmaDone;
}

s32 vifTransferDelay()
{
    return fixedDelay(static_cast<s32>(vifCycleCount));
}
} // namespace

void sif0DmaEvent()
{
    finishChannel(Sif0Channel);
}

void sif1DmaEvent()
{
    finishChannel(Sif1Channel);
}

void ipu1DmaEvent()
{
    if (ipu1DmaState.dmaFinished && ipu1DmaState.inProgress != 1)
    {
        ipu1DmaState.transferMode = 2;
        finishChannel(ToIpuChannel);
        return;
    }
    ipu1DmaRun();
}

void vif0DmaEvent()
{
    vifCycleCount = 0;
    if (!(chcr(Vif0Channel) & ChcrStr))
        Console.WriteLine("vif0 running when CHCR == %x", chcr(Vif0Channel));

    updateVifPacketState(vif0State, VIF0_STAT, Vif0Channel);
    if (raiseVifInterrupt(vif0State, VIF0_STAT, Vif0Channel, INTC_VIF0, true))
        return;

    if (vif0State.transferFlags & TransferInProgress)
    {
        vif0TransferNormal();
        eeScheduleEvent(EeEvent_Vif0, vifTransferDelay());
        return;
    }
    if (!vif0State.dmaDone)
    {
        if (!(eeHwWord(D_CTRL) & DctrlDmae))
        {
            Console.WriteLine("vif0 dma masked");
            return;
        }
        vif0TransferChain();
        eeScheduleEvent(EeEvent_Vif0, vifTransferDelay());
        return;
    }
    // The EE is expected to clear the stall; the event test looks again at once.
    if (vif0State.stalled && vif0State.irqPending != 0)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine("VIF0 looping on stall\n");
        eeScheduleEvent(EeEvent_Vif0, fixedDelay(0));
        return;
    }

    vifCycleCount = 0;
    finishChannel(Vif0Channel);
    setFqc(VIF0_STAT, 0);
}

void vif1DmaEvent()
{
    vifCycleCount = 0;

    if (((gifArbitrationState >> 4) & 0xF) == 5 && gifActivePath() == 2)
        releaseGif();

    if (mskPath3Pending & MskPath3Request)
    {
        vif1ApplyMskPath3();
        eeScheduleEvent(EeEvent_Vif1, 8);
        return;
    }

    // MFIFO drained by VIF1: the MFIFO step decides everything, the finish included.
    if (((eeHwWord(D_CTRL) >> 2) & 3) == 2)
    {
        if ((chcr(Vif1Channel) & ChcrModMask) == 0)
            Console.WriteLine("MFIFO mode is normal (which isn't normal here)! %x", chcr(Vif1Channel));
        setFqc(VIF1_STAT, std::min<u32>(qwc(Vif1Channel), 16));
        vif1Interrupt();
        return;
    }

    const bool toVif = chcr(Vif1Channel) & ChcrDir;
    if (toVif)
    {
        if (!vif1DmaCanProceed(EeEvent_Vif1))
            return;
        setFqc(VIF1_STAT, std::min<u32>(qwc(Vif1Channel), 16));
    }

    if (!(chcr(Vif1Channel) & ChcrStr))
        Console.WriteLine("Vif1 running when CHCR == %x", chcr(Vif1Channel));

    updateVifPacketState(vif1State, VIF1_STAT, Vif1Channel);
    if (raiseVifInterrupt(vif1State, VIF1_STAT, Vif1Channel, INTC_VIF1, false))
        return;

    if ((vif1State.transferFlags & TransferInProgress) || !vif1State.dmaDone)
    {
        if (vif1State.transferFlags & TransferInProgress)
            vif1TransferNormal();
        else if (!(eeHwWord(D_CTRL) & DctrlDmae))
        {
            Console.WriteLine("vif1 dma masked");
            return;
        }
        else
            vif1TransferChain();
        if (chcr(Vif1Channel) & ChcrDir)
            setFqc(VIF1_STAT, std::min<u32>(qwc(Vif1Channel), 16));
        eeScheduleEvent(EeEvent_Vif1, vifTransferDelay());
        return;
    }

    if (vif1State.stalled && vif1State.irqPending != 0)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteLine("VIF1 looping on stall\n");
        eeScheduleEvent(EeEvent_Vif1, fixedDelay(0));
        return;
    }

    // A GS download that has run out releases the GIF's output path.
    if (!(chcr(Vif1Channel) & ChcrDir) && vif1State.gsDownloadWords <= 16)
        clearBits(GIF_STAT, GifStatOph);
    vifCycleCount = 0;
    vu1OwedCycles = 0;
    vif1State.stalled = 0;
    finishChannel(Vif1Channel);
}

void gifDmaEvent()
{
    // A second SIGNAL waits for the game: the GIF stays off meanwhile.
    if (gsSignalPending == 1)
    {
        eeScheduleEvent(EeEvent_Gif, fixedDelay(128));
        return;
    }

    if (((gifArbitrationState >> 8) & 0xF) >= 3 && gifActivePath() == 3)
    {
        gifArbitrationState = (gifArbitrationState & ~0xF00u) | 0x500u;
        releaseGif();
    }

    if (!(chcr(GifChannel) & ChcrStr))
        return;
    if (qwc(GifChannel) == 0 && gifChainDone)
    {
        setFqc(GIF_STAT, 0);
        u32 csr;
        std::memcpy(&csr, gsPrivRegs.image + GS_CSR, sizeof(csr));
        csr = (csr & ~CsrFifoFull) | CsrFifoEmpty;
        std::memcpy(gsPrivRegs.image + GS_CSR, &csr, sizeof(csr));
        gifChainDone = false;
        gifStepCycles = 0;
        finishChannel(GifChannel);
        return;
    }
    if (eeHwWord(D_CTRL) & DctrlDmae)
        gifInterrupt();
    else
    {
        Console.WriteWarning("gs dma masked, re-scheduling...");
        eeScheduleEvent(EeEvent_Gif, fixedDelay(64));
    }
}
