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

// Registers the EE core itself reads.
constexpr u32 D_CTRL = 0x1000E000;
constexpr u32 D_STAT = 0x1000E010;
constexpr u32 INTC_STAT = 0x1000F000;
constexpr u32 INTC_MASK = 0x1000F010;
constexpr u32 D_ENABLER = 0x1000F520;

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
