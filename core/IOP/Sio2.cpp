#include "IOP/Sio2.h"

#include <cstring>

#include "IOP/IopEvents.h"
#include "IOP/IopHw.h"
#include "IOP/IopIrq.h"
#include "IOP/IopMemory.h"
#include "IOP/Sio.h"
#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

Sio2State sio2State;

namespace
{
constexpr u32 Sio2In_MADR = 0x1F801540;
constexpr u32 Sio2In_CHCR = 0x1F801548;
constexpr u32 Sio2Out_MADR = 0x1F801550;
constexpr u32 Sio2Out_CHCR = 0x1F801558;
constexpr int CommandWords = 16;

// Starts the next command word when the current one is done and counts the byte against it. The
// driver writes at most 16 words; past them no further command starts.
void frameCommand()
{
    Sio2State& s = sio2State;
    if (s.cmdLength == 0 && s.cmdPort >= 0 && s.cmdPort < CommandWords && s.send3[s.cmdPort] != 0)
    {
        const u32 word = s.send3[s.cmdPort];
        s.cmdLength = static_cast<s32>((word >> 8) & 0x1FF);
        sioWriteCtrl((word & 1) ? 0x2002 : 0x0002);
        s.cmdPort += 1;
    }
    if (s.cmdLength != 0)
        s.cmdLength -= 1;
}

// One byte out to the SIO and its reply into the packet buffer; false once the buffer is full.
bool sendByte(u8 value, bool fromDma)
{
    frameCommand();
    sioWriteByte(value, fromDma);
    Sio2State& s = sio2State;
    if (s.packetFill >= Sio2PacketCapacity)
    {
        if (fromDma)
            Console.WriteLine("*TAVRO*: sendSize >= %d", Sio2PacketCapacity);
        else
            Console.WriteWarning("*TAVRO*: sendSize >= %d", Sio2PacketCapacity);
        return false;
    }
    s.packet[s.packetFill++] = sioReadByte();
    return true;
}

// The reply byte at the read position. A read at the fill level returns the buffer's byte there
// (0 past the buffer's end); reads behind it are overruns.
u8 takeReply()
{
    Sio2State& s = sio2State;
    if (s.packetFill < s.recvIndex)
    {
        Console.WriteError("*TAVRO*: buffer overrun");
        return 0;
    }
    const s32 at = s.recvIndex++;
    return at < Sio2PacketCapacity ? s.packet[at] : 0;
}

void dmaDone(u32 chcr, u32 index)
{
    setIopHwWord(chcr, iopHwWord(chcr) & ~(1u << 24));
    iopDmaRaiseIrq2(index);
}

bool inRange(s32 value, s32 low, s32 high)
{
    return value >= low && value <= high;
}
} // namespace

void sio2SetCtrl(u32 value)
{
    Sio2State& s = sio2State;
    if (value & 1)
    {
        setIopHwWord(IOP_I_STAT, iopHwWord(IOP_I_STAT) | 0x20000);
        iopTestInterrupts();
        s.ctrl = value & ~1u;
        s.recvIndex = 0;
        return;
    }
    s.ctrl = value;
    s.packetFill = 0;
    s.cmdPort = 0;
    s.cmdLength = 0;
    sioResetBySio2();
}

void sio2WriteSend(u8 value)
{
    sendByte(value, false);
}

void sio2WriteFromDma(u8 value)
{
    sendByte(value, true);
}

u8 sio2ReadFifo()
{
    return takeReply();
}

u32 sio2ReadRecv3()
{
    Sio2State& s = sio2State;
    if (s.recv3 == 0x83 || s.recv3 == 0x8B || s.recv3 == 0x8C)
    {
        const u32 code = s.recv3;
        sioState.packetSize = static_cast<s32>(code);
        s.recv3 = 0;
        return code;
    }
    return static_cast<u32>(sioState.packetSize) << 16;
}

u32 sio2Read32(u32 addr)
{
    const u32 r = addr & 0xFFFF;
    const Sio2State& s = sio2State;
    if (r >= 0x8200 && r < 0x8240 && (r & 3) == 0)
        return s.send3[(r - 0x8200) >> 2];
    if (r >= 0x8240 && r < 0x8260 && (r & 3) == 0)
    {
        const u32 n = (r - 0x8240) >> 3;
        return (r & 4) ? s.send2[n] : s.send1[n];
    }
    switch (r)
    {
        case 0x8268:
            return s.ctrl;
        case 0x826C:
            return s.recv1;
        case 0x8270:
            return 0xF;
        case 0x8274:
            return sio2ReadRecv3();
        case 0x8278:
            return s.reg278;
        case 0x827C:
            return s.reg27C;
        case 0x8280:
            return s.reg280;
    }
    return iopHwWord(addr);
}

void sio2Write32(u32 addr, u32 value)
{
    const u32 r = addr & 0xFFFF;
    Sio2State& s = sio2State;
    if (r >= 0x8200 && r < 0x8240 && (r & 3) == 0)
    {
        s.send3[(r - 0x8200) >> 2] = value;
        return;
    }
    if (r >= 0x8240 && r < 0x8260 && (r & 3) == 0)
    {
        const u32 n = (r - 0x8240) >> 3;
        ((r & 4) ? s.send2 : s.send1)[n] = value;
        return;
    }
    switch (r)
    {
        case 0x8268:
            return sio2SetCtrl(value);
        case 0x8278:
            s.reg278 = value;
            return;
        case 0x827C:
            s.reg27C = value;
            return;
        case 0x8280:
            s.reg280 = value;
            return;
    }
    setIopHwWord(addr, value);
}

void iopDma11Sio2In(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr != 0x01000201)
        return;
    const u32 bs = bcr & 0xFFFF;
    const u32 ba = bcr >> 16;
    // A full packet buffer ends the transfer, so no more than its capacity is read however large
    // the block count.
    bool full = false;
    for (u32 block = 0; block < ba && !full; ++block)
    {
        sioState.dmaBlockFlag = 1;
        for (u32 i = 0; i < bs * 4 && !full; ++i)
        {
            sio2WriteFromDma(iopRead8(madr++));
            full = sio2State.packetFill >= Sio2PacketCapacity;
        }
    }
    setIopHwWord(Sio2In_MADR, madr);
    iopScheduleEvent(IopEvent_Sio2In, static_cast<s32>((bs * ba) >> 2));
}

void iopDma12Sio2Out(u32 madr, u32 bcr, u32 chcr)
{
    if (chcr != 0x41000200)
        return;
    const u32 bs = bcr & 0xFFFF;
    const u32 ba = bcr >> 16;
    const u64 bytes = u64(bs) * ba * 4;
    Sio2State& s = sio2State;
    s.recvIndex = 0;
    // Ends with the stored replies: an empty buffer gives its one stale byte, not a run of
    // overruns as long as the guest's count.
    for (u64 n = 0; n < bytes; ++n)
    {
        iopWrite8(madr++, takeReply());
        if (s.recvIndex >= s.packetFill)
            break;
    }
    setIopHwWord(Sio2Out_MADR, madr);
    iopScheduleEvent(IopEvent_Sio2Out, static_cast<s32>(bs * ba));
}

void iopDma11Interrupt()
{
    dmaDone(Sio2In_CHCR, 4);
}

void iopDma12Interrupt()
{
    dmaDone(Sio2Out_CHCR, 5);
}

void sio2Freeze(SavestateStream& stream)
{
    if (stream.IsSaving())
    {
        stream.Freeze(sio2State);
        return;
    }
    Sio2State loaded;
    stream.Freeze(loaded);
    if (!inRange(loaded.packetFill, 0, Sio2PacketCapacity) ||
        !inRange(loaded.recvIndex, 0, Sio2PacketCapacity + 1) || !inRange(loaded.cmdPort, 0, CommandWords) ||
        !inRange(loaded.cmdLength, 0, 0x1FF))
        throw Exception::SaveStateLoadError().SetDiagMsg(L"SIO2 transfer position out of range");
    std::memcpy(&sio2State, &loaded, sizeof(loaded));
}
