// The IOP devices the register tests watch: each call is logged by name with its arguments in
// hexadecimal ("cdr-write 1 41", "dma3 10 20 1000000"); reads log theirs and answer from
// Stubs::iopDeviceValue. Resets are only counted: every machine reset runs them.
#include <cstdio>
#include <string>

#include "CDVD/CdRom.h"
#include "IOP/IopHw.h"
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
