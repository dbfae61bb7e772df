#pragma once

// The EE hardware register image and its reset. Every EE unit keeps its registers in the image:
// the register at guest address A is the bytes at offset A & 0xFFFF.

#include <cstring>

#include "Utilities/Types.h"

struct EeHwRegisterBlock
{
    alignas(16) u8 image[0x10000];
};

extern EeHwRegisterBlock eeHwRegs;

// Registers the EE core and the hardware units read.
constexpr u32 GIF_CTRL = 0x10003000;
constexpr u32 GIF_MODE = 0x10003010;
constexpr u32 GIF_STAT = 0x10003020;
constexpr u32 D_CTRL = 0x1000E000;
constexpr u32 D_STAT = 0x1000E010;
constexpr u32 INTC_STAT = 0x1000F000;
constexpr u32 INTC_MASK = 0x1000F010;
constexpr u32 SBUS_F260 = 0x1000F260;
constexpr u32 D_ENABLER = 0x1000F520;
constexpr u32 D_ENABLEW = 0x1000F590;

// DMA channel register bases and the offsets of their registers.
constexpr u32 DMA_TOSPR = 0x1000D400;
constexpr u32 DMA_CHCR = 0x00;
constexpr u32 DMA_MADR = 0x10;
constexpr u32 DMA_QWC = 0x20;
constexpr u32 DMA_TADR = 0x30;

// The EE interrupt sources: the INTC_STAT bit each raises.
enum IntcLine : u32
{
    INTC_GS = 0,
    INTC_SBUS = 1,
    INTC_VBLANK_S = 2,
    INTC_VBLANK_E = 3,
    INTC_VIF0 = 4,
    INTC_VIF1 = 5,
    INTC_VU0 = 6,
    INTC_VU1 = 7,
    INTC_IPU = 8,
    INTC_TIM0 = 9,
    INTC_TIM1 = 10,
    INTC_TIM2 = 11,
    INTC_TIM3 = 12,
};

inline u32 eeHwWord(u32 addr)
{
    u32 value;
    std::memcpy(&value, eeHwRegs.image + (addr & 0xFFFC), sizeof(value));
    return value;
}

inline void setEeHwWord(u32 addr, u32 value)
{
    std::memcpy(eeHwRegs.image + (addr & 0xFFFC), &value, sizeof(value));
}

// The hardware reset of every machine reset.
void eeHwReset();

// Resets of units whose registers live in the image, run by the hardware reset.
void ipuHardReset();
void vif0Reset();
void vif1Reset();

// Records an interrupt request of the line in INTC_STAT; an unmasked one is taken at the next
// event test, which is brought within a few cycles.
void eeRaiseIntc(u32 line);
// Brings the next event test close when INTC_STAT has an unmasked bit and the EE takes INTC
// interrupts (after an INTC_MASK write).
void eeTestIntc();
// The same for the DMAC line: an unmasked D_STAT channel bit, or BEIS.
void eeTestDmacIrq();

// The source-chain register step of a tag already loaded into CHCR, QWC and MADR; true at the
// end of the chain.
bool dmaSrcChainStep(u32 channelBase, u32 tagId);
