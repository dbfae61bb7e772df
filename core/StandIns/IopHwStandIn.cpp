// STAND-IN for the IOP hardware registers (issue 41, I2): the IOP register pages are plain
// storage from the IOP side and read 0 and ignore writes from the EE side. That issue defines
// these names in its own files and deletes this one.
#include <cstring>

#include "IOP/IopCounters.h"
#include "IOP/IopHw.h"

IopHwRegisterBlock iopHwRegs = {};

const VtlbHandlerSet iopHwHandlers = {};
const VtlbHandlerSet iopHwPage1Handlers = {};
const VtlbHandlerSet iopHwPage3Handlers = {};
const VtlbHandlerSet iopHwPage8Handlers = {};

void iopHwReset()
{
    std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
    iopCountersInit();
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
