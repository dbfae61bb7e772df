/*
 * Turns device and DMA completions into bits of IOP_I_STAT and tests the IOP's interrupts right
 * after each one. DMA completions must first pass their channel's enable bit in DICR or DICR2,
 * while plug-in interrupts skip that check and also reach the EE. DEV9 and USB work in two steps:
 * the callback schedules an IOP event, and the interrupt function asks the plug-in's handler.
 */
#include "IOP/IopIrq.h"

#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "System/PluginEntryPoints.h"

PluginIrqHandler iopDev9Handler = nullptr;
PluginIrqHandler iopUsbHandler = nullptr;

namespace
{
constexpr u32 Dicr = 0x1F8010F4;
constexpr u32 Dicr2 = 0x1F801574;
constexpr u32 Dma4Chcr = 0x1F8010C8;
constexpr u32 Dma7Chcr = 0x1F801508;
constexpr u32 ChcrBusy = 1u << 24;
// I_STAT: every DMA completion shares bit 3.
constexpr u32 IrqDma = 1u << 3;
constexpr u32 IrqSpu2 = 1u << 9;
constexpr u32 IrqDev9 = 1u << 13;
constexpr u32 IrqUsb = 1u << 22;
constexpr u32 IrqFw = 1u << 24;

void raiseIopIrq(u32 bit)
{
    setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | bit);
    iopTestInterrupts();
}

// A plug-in interrupt reaches both the IOP and the EE.
void raisePluginIrq(u32 bit)
{
    raiseIopIrq(bit);
    eeRaiseIntc(INTC_SBUS);
}

void handledPluginIrq(PluginIrqHandler handler, u32 bit)
{
    // With no handler installed the interrupt is raised unasked.
    if (!handler || handler() == 1)
        raisePluginIrq(bit);
}

void dmaDone(u32 chcr)
{
    setIopHwWord(chcr, iopHwWord(chcr) & ~ChcrBusy);
}
} // namespace

void iopDmaRaiseIrq(u32 index)
{
    const u32 dicr = iopHwWord(Dicr);
    // For channel 4, enable bit 20 must be set before flag bit 28 goes up; otherwise DICR, Cause
    // and I_STAT stay as they are.
    if (!(dicr & (1u << (16 + index))))
        return;
    setIopHwWord(Dicr, dicr | 1u << (24 + index));
    iopRegs.CP0[IopCop0::Cause] |= 1u << (9 + index);
    raiseIopIrq(IrqDma);
}

void iopDmaRaiseIrq2(u32 index)
{
    const u32 dicr2 = iopHwWord(Dicr2);
    if (!(dicr2 & (1u << (16 + index))))
        return;
    iopRegs.CP0[IopCop0::Cause] |= 1u << (16 + index);
    setIopHwWord(Dicr2, dicr2 | 1u << (24 + index));
    raiseIopIrq(IrqDma);
}

void TAVRO_CALLBACK iopDma4Done()
{
    SPU2interruptDMA4();
    // Busy is cleared before the interrupt test, so the IOP finds the channel already idle.
    dmaDone(Dma4Chcr);
    iopDmaRaiseIrq(4);
}

void TAVRO_CALLBACK iopDma7Done()
{
    SPU2interruptDMA7();
    dmaDone(Dma7Chcr);
    // Index 0 means channel 7: enable bit 16 and flag bit 24 of DICR2.
    iopDmaRaiseIrq2(0);
}

void TAVRO_CALLBACK iopSpu2Interrupt()
{
    raisePluginIrq(IrqSpu2);
}

void TAVRO_CALLBACK iopFwInterrupt()
{
    raisePluginIrq(IrqFw);
}

void TAVRO_CALLBACK iopDev9Callback(int cycles)
{
    iopScheduleEvent(IopEvent_Dev9, cycles);
}

void TAVRO_CALLBACK iopUsbCallback(int cycles)
{
    iopScheduleEvent(IopEvent_Usb, cycles);
}

void iopDev9Interrupt()
{
    handledPluginIrq(iopDev9Handler, IrqDev9);
}

void iopUsbInterrupt()
{
    handledPluginIrq(iopUsbHandler, IrqUsb);
}
