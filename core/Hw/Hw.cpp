#include "Hw.h"

#include "DMA/Dmac.h"
#include "GS/GS.h"
#include "IOP/IopCore.h"
#include "IOP/Sif.h"
#include "IPU/Ipu.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/PluginEntryPoints.h"
#include "Utilities/Console.h"
#include "x86/VifUnpack.h"

EeHwRegisterBlock eeHwRegs = {};

namespace
{
// Survives every later reset: the work done only once per process.
bool hwInitOnce = false;

constexpr s32 InterruptDistance = 4;

// IE and EIE set, EXL and ERL clear, and the line's IM bit set.
bool acceptsInterrupt(u32 statusBit)
{
    return (cpuRegs.CP0.Status & statusBit) && isEeInterruptEnabled();
}

// Inside the event test the IOP may be running its slice right now: ending it returns control to
// the event test promptly, which then delivers the interrupt.
void bringNextEventClose()
{
    eeSetNextEventDelta(InterruptDistance);
    if (eeEventTestActive && iopCycleEE > 0)
    {
        iopBreak += iopCycleEE;
        iopCycleEE = 0;
    }
}

u32 dmaReg(u32 channelBase, u32 reg)
{
    return eeHwWord(channelBase + reg);
}

void setDmaReg(u32 channelBase, u32 reg, u32 value)
{
    setEeHwWord(channelBase + reg, value);
}
} // namespace

void eeHwReset()
{
    if (!hwInitOnce)
    {
        nVifBuildFixedTable();
        std::memset(&gsPrivRegs, 0, sizeof(gsPrivRegs));
        sifReset();
        ipuHardReset();
        hwInitOnce = true;
    }

    std::memset(&eeHwRegs, 0, sizeof(eeHwRegs));
    setEeHwWord(SBUS_F260, 0x1D000060);
    setEeHwWord(D_ENABLEW, 0x1201);
    setEeHwWord(D_ENABLER, 0x1201);

    if (SPU2reset)
        SPU2reset();

    sifReset();
    gsResetRegs();
    ipuHardReset();
    vif0Reset();
    vif1Reset();
    ipuDmaReset();
}

void eeRaiseIntc(u32 line)
{
    const u32 bit = 1u << (line & 31);
    setEeHwWord(INTC_STAT, eeHwWord(INTC_STAT) | bit);
    if (eeHwWord(INTC_MASK) & bit)
        eeTestIntc();
}

void eeTestIntc()
{
    if (acceptsInterrupt(COP0_STATUS_IM_INTC) && (eeHwWord(INTC_STAT) & eeHwWord(INTC_MASK)) != 0)
        bringNextEventClose();
}

void eeTestDmacIrq()
{
    if (!acceptsInterrupt(COP0_STATUS_IM_DMAC))
        return;
    const u32 stat = eeHwWord(D_STAT);
    if (((stat >> 16) & stat & 0xFFFF) != 0 || (stat & D_STAT_BEIS))
        bringNextEventClose();
}

bool dmaSrcChainStep(u32 channelBase, u32 tagId)
{
    const u32 madr = dmaReg(channelBase, DMA_MADR);
    const u32 tadr = dmaReg(channelBase, DMA_TADR);
    switch (tagId)
    {
        case 1: // cnt: the data follows the tag, the next tag follows the data
            setDmaReg(channelBase, DMA_MADR, tadr + 16);
            setDmaReg(channelBase, DMA_TADR, tadr + 16 + dmaReg(channelBase, DMA_QWC) * 16);
            return false;
        case 2: // next: the data follows the tag, the next tag is at ADDR
            setDmaReg(channelBase, DMA_TADR, madr);
            setDmaReg(channelBase, DMA_MADR, tadr + 16);
            return false;
        case 3: // ref, refs: the data is at ADDR, the next tag follows this one
        case 4:
            setDmaReg(channelBase, DMA_TADR, tadr + 16);
            return false;
        case 7: // end
            setDmaReg(channelBase, DMA_MADR, tadr + 16);
            return true;
        case 0: // refe
            return true;
        default:
            return false;
    }
}

bool dmaTransferTag(const u32* tag, u32 channelBase, const char* name)
{
    if (tag == nullptr)
    {
        Console.WriteError("%s BUSERR", name);
        setEeHwWord(D_STAT, eeHwWord(D_STAT) | D_STAT_BEIS);
        return false;
    }
    const u32 chcr = dmaReg(channelBase, DMA_CHCR);
    setDmaReg(channelBase, DMA_CHCR, (chcr & 0xFFFF) | (tag[0] & 0xFFFF0000));
    setDmaReg(channelBase, DMA_QWC, tag[0] & 0xFFFF);
    return true;
}
