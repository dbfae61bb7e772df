// STAND-IN for the IOP hardware registers and root counters (issue 41, I2): the IOP register
// pages are plain storage from the IOP side and read 0 and ignore writes from the EE side; the
// root counters only move their base. That issue defines these names in its own files and deletes
// this one.
#include <cstring>

#include "IOP/IopCounters.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"

IopHwRegisterBlock iopHwRegs = {};

const VtlbHandlerSet iopHwHandlers = {};
const VtlbHandlerSet iopHwPage1Handlers = {};
const VtlbHandlerSet iopHwPage3Handlers = {};
const VtlbHandlerSet iopHwPage8Handlers = {};

u32 iopCounterBaseCycle = 0;
// Far enough ahead that the counters never pull the EE's next event test in.
s32 iopCounterNextDelta = 0x00100000;

void iopCountersUpdate()
{
    iopCounterBaseCycle = iopRegs.cycle;
}

void iopHwReset()
{
    std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
    iopCounterBaseCycle = iopRegs.cycle;
}

namespace
{
template <typename T>
T readImage(u32 addr)
{
    T value;
    std::memcpy(&value, iopHwRegs.image + (addr & (0x10000 - sizeof(T))), sizeof(T));
    return value;
}

template <typename T>
void writeImage(u32 addr, T value)
{
    std::memcpy(iopHwRegs.image + (addr & (0x10000 - sizeof(T))), &value, sizeof(T));
}
} // namespace

u8 TAVRO_FASTCALL iopHwRead8_Page1(u32 addr)
{
    return readImage<u8>(addr);
}
u16 TAVRO_FASTCALL iopHwRead16_Page1(u32 addr)
{
    return readImage<u16>(addr);
}
u32 TAVRO_FASTCALL iopHwRead32_Page1(u32 addr)
{
    return readImage<u32>(addr);
}
void TAVRO_FASTCALL iopHwWrite8_Page1(u32 addr, u8 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite16_Page1(u32 addr, u16 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite32_Page1(u32 addr, u32 value)
{
    writeImage(addr, value);
}
u8 TAVRO_FASTCALL iopHwRead8_Page3(u32 addr)
{
    return readImage<u8>(addr);
}
void TAVRO_FASTCALL iopHwWrite8_Page3(u32 addr, u8 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite16_Page3(u32 addr, u16 value)
{
    writeImage(addr, value);
}
u8 TAVRO_FASTCALL iopHwRead8_Page8(u32 addr)
{
    return readImage<u8>(addr);
}
u32 TAVRO_FASTCALL iopHwRead32_Page8(u32 addr)
{
    return readImage<u32>(addr);
}
void TAVRO_FASTCALL iopHwWrite8_Page8(u32 addr, u8 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite32_Page8(u32 addr, u32 value)
{
    writeImage(addr, value);
}
