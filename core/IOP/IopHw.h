#pragma once

// The IOP hardware registers as the IOP reaches them: the reset and the handlers of the register
// pages 0x1F801000, 0x1F803000 and 0x1F808000 that the IOP memory routines call. Every other
// register is plain storage in the image (IOP/IopHwHandlers.h).

#include <cstring>

#include "IOP/IopHwHandlers.h"

// Registers the IOP core reads and writes itself.
constexpr u32 IOP_I_STAT = 0x1F801070;
constexpr u32 IOP_I_MASK = 0x1F801074;
constexpr u32 IOP_I_CTRL = 0x1F801078;
constexpr u32 IOP_SIF0_CHCR = 0x1F801528;
constexpr u32 IOP_SIF1_CHCR = 0x1F801538;

inline u32 iopHwWord(u32 addr)
{
    u32 value;
    std::memcpy(&value, iopHwRegs.image + (addr & 0xFFFC), sizeof(value));
    return value;
}

inline void setIopHwWord(u32 addr, u32 value)
{
    std::memcpy(iopHwRegs.image + (addr & 0xFFFC), &value, sizeof(value));
}

// Clears the image and resets the IOP devices and root counters.
void iopHwReset();

// Plain image accesses.
u8 TAVRO_FASTCALL iopHwRead8_generic(u32 addr);
u16 TAVRO_FASTCALL iopHwRead16_generic(u32 addr);
u32 TAVRO_FASTCALL iopHwRead32_generic(u32 addr);
void TAVRO_FASTCALL iopHwWrite8_generic(u32 addr, u8 value);
void TAVRO_FASTCALL iopHwWrite16_generic(u32 addr, u16 value);
void TAVRO_FASTCALL iopHwWrite32_generic(u32 addr, u32 value);

u8 TAVRO_FASTCALL iopHwRead8_Page1(u32 addr);
u16 TAVRO_FASTCALL iopHwRead16_Page1(u32 addr);
u32 TAVRO_FASTCALL iopHwRead32_Page1(u32 addr);
void TAVRO_FASTCALL iopHwWrite8_Page1(u32 addr, u8 value);
void TAVRO_FASTCALL iopHwWrite16_Page1(u32 addr, u16 value);
void TAVRO_FASTCALL iopHwWrite32_Page1(u32 addr, u32 value);

u8 TAVRO_FASTCALL iopHwRead8_Page3(u32 addr);
void TAVRO_FASTCALL iopHwWrite8_Page3(u32 addr, u8 value);
// Also serves 32-bit writes of page 3, of which only the low 16 bits are stored.
void TAVRO_FASTCALL iopHwWrite16_Page3(u32 addr, u16 value);

u8 TAVRO_FASTCALL iopHwRead8_Page8(u32 addr);
u32 TAVRO_FASTCALL iopHwRead32_Page8(u32 addr);
void TAVRO_FASTCALL iopHwWrite8_Page8(u32 addr, u8 value);
void TAVRO_FASTCALL iopHwWrite32_Page8(u32 addr, u32 value);
