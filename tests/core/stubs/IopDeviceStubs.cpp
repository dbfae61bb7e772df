// The IOP devices the register tests watch: each call is logged by name with its arguments in
// hexadecimal ("sio-write 41 0", "dma3 10 20 1000000"); reads log theirs and answer from
// Stubs::iopDeviceValue. Resets are only counted: every machine reset runs them.
#include <cstdio>
#include <string>

#include "CDVD/CdRom.h"
#include "IOP/IopHw.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "IopDeviceStubs.h"
#include "MachineStubs.h"
#include "System/SaveState.h"

namespace
{
void logCall(const char* name, std::initializer_list<u32> args = {})
{
    std::string text = name;
    for (u32 a : args)
    {
        char hex[12];
        std::snprintf(hex, sizeof(hex), " %x", a);
        text += hex;
    }
    Stubs::log.Add(text);
}

u32 answer(const char* name, std::initializer_list<u32> args = {})
{
    logCall(name, args);
    return Stubs::iopDeviceValue;
}
} // namespace

u8 sioReadByte()
{
    return static_cast<u8>(answer("sio-read") + Stubs::iopDeviceSequence++);
}
void sioWriteByte(u8 value, bool fromDma)
{
    logCall("sio-write", {value, fromDma});
}
u16 sioReadStatus()
{
    return static_cast<u16>(answer("sio-status"));
}
u16 sioReadMode()
{
    return static_cast<u16>(answer("sio-mode"));
}
void sioWriteMode(u16 value)
{
    logCall("sio-set-mode", {value});
}
u16 sioReadCtrl()
{
    return static_cast<u16>(answer("sio-ctrl") >> 16);
}
void sioWriteCtrl(u16 value)
{
    logCall("sio-set-ctrl", {value});
}
u16 sioReadBaud()
{
    return static_cast<u16>(answer("sio-baud"));
}
void sioWriteBaud(u16 value)
{
    logCall("sio-set-baud", {value});
}
void sioReset()
{
    ++Stubs::sioResets;
}

u8 sio2ReadFifo()
{
    return static_cast<u8>(answer("sio2-fifo"));
}
void sio2WriteSend(u8 value)
{
    logCall("sio2-send", {value});
}
u32 sio2Read32(u32 addr)
{
    return answer("sio2-read", {addr});
}
void sio2Write32(u32 addr, u32 value)
{
    logCall("sio2-write", {addr, value});
}
void iopDma11Sio2In(u32 madr, u32 bcr, u32 chcr)
{
    logCall("dma11", {madr, bcr, chcr});
}
void iopDma12Sio2Out(u32 madr, u32 bcr, u32 chcr)
{
    logCall("dma12", {madr, bcr, chcr});
}
void iopDma11Interrupt() {}
void iopDma12Interrupt() {}

u8 cdrRead8(u8 reg)
{
    return static_cast<u8>(answer("cdr-read", {reg}));
}
void cdrWrite8(u8 reg, u8 value)
{
    logCall("cdr-write", {reg, value});
}
void cdrDma3(u32 madr, u32 bcr, u32 chcr)
{
    logCall("dma3", {madr, bcr, chcr});
}
void cdrReset()
{
    ++Stubs::cdrResets;
}
void cdrInterrupt() {}
void cdrReadInterrupt() {}
void cdrFreeze(SavestateStream& stream)
{
    stream.FreezeTag("cdrom");
}
