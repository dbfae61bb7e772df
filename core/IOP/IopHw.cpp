/*
 * Decodes reads and writes of the IOP hardware registers by address offset and sends them either
 * to a device (SIO, counters, CD-ROM, SIO2, SPU2, DEV9, USB, FW) or to plain storage in
 * iopHwRegs.image. The Page1, Page3 and Page8 functions pick out the offsets with side effects and
 * fall back to the image for the others. The image is also working state: DMA starts, DICR updates
 * and interrupt acknowledges read back what earlier writes left there, so stores must come before
 * the steps that use them. The handler tables at the end expose the same functions by access
 * width.
 */
#include "IOP/IopHw.h"

#include <cstring>

#include "CDVD/CdRom.h"
#include "CDVD/CdvdDrive.h"
#include "IOP/IopCounters.h"
#include "IOP/IopDma.h"
#include "IOP/IopEvents.h"
#include "IOP/IopHost.h"
#include "IOP/Sif.h"
#include "IOP/Sio.h"
#include "IOP/Sio2.h"
#include "System/PluginEntryPoints.h"
#include "System/TraceLog.h"
#include "Utilities/Console.h"

IopHwRegisterBlock iopHwRegs = {};

namespace
{
constexpr u32 ChcrBusy = 1u << 24;
constexpr u32 DmaFlags = 0xFF000000;

// The register offset inside the 64 KiB image.
u32 reg(u32 addr)
{
    return addr & 0xFFFF;
}

// The mask both wraps the address into the image and aligns it down to the access width, so a copy
// can't run past the end. For u32 it is 0xFFFC: address 0x1F801072 reads the bytes at 0x1070.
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

bool inRange(u32 r, u32 first, u32 last)
{
    return r >= first && r <= last;
}

// ---- SIO ---------------------------------------------------------------------------------------

template <typename T>
T sioReadBytes()
{
    // Each sioReadByte call is a separate port access, so a 16-bit read makes two and a 32-bit
    // read four. The first byte lands in the lowest bits: 0x34 then 0x12 gives 0x1234.
    T value = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        value = static_cast<T>(value | static_cast<T>(sioReadByte()) << (8 * i));
    return value;
}

template <typename T>
void sioWriteBytes(T value)
{
    // Sends the lowest byte first, matching sioReadBytes: the 16-bit value 0x1234 goes out as
    // 0x34, then 0x12.
    for (unsigned i = 0; i < sizeof(T); ++i)
        sioWriteByte(static_cast<u8>(value >> (8 * i)), false);
}

// ---- root counters -----------------------------------------------------------------------------

// Counter n and the register offset inside its 16 bytes, for the counter register ranges.
bool counterAt(u32 r, int& n, u32& offset)
{
    // Counters 0-2 and 3-5 sit in two separate ranges, 16 bytes apiece. For 0x1494 the second
    // range gives n = 3 + 1 = 4 and offset 4, its mode register. On false, n and offset are left
    // unset and must not be used.
    if (inRange(r, 0x1100, 0x112F))
        n = static_cast<int>((r - 0x1100) >> 4);
    else if (inRange(r, 0x1480, 0x14AF))
        n = 3 + static_cast<int>((r - 0x1480) >> 4);
    else
        return false;
    offset = r & 0xF;
    return true;
}

// A counter register read of the access's width; false for offsets that are plain storage.
template <typename T>
bool counterRead(int n, u32 offset, T& value)
{
    // Cut to 32 bits, so anything the field may hold above bit 31 stays out of the register value.
    const u32 low = static_cast<u32>(iopCounters[n].target);
    switch (offset)
    {
        case 0x0:
            value = static_cast<T>(n < 3 ? iopCounterRead16(n) : iopCounterRead32(n));
            return true;
        case 0x2:
            // Only counters 3-5 have an upper half, and only a 16-bit access addresses it alone.
            // Returning false leaves value unset, so the caller must read the image instead.
            if (n < 3 || sizeof(T) != 2)
                return false;
            value = static_cast<T>(iopCounterRead32(n) >> 16);
            return true;
        case 0x4:
            value = static_cast<T>(iopCounterReadMode(n));
            return true;
        case 0x8:
            value = static_cast<T>(n < 3 ? low & 0xFFFF : low);
            return true;
        case 0xA:
            if (n < 3 || sizeof(T) != 2)
                return false;
            value = static_cast<T>(iopCounters[n].target >> 16);
            return true;
        default:
            return false;
    }
}

// Follows the same offsets as counterRead. True means the counter code took the value and the
// image is not to be written; false tells page1Write to store it as plain data.
template <typename T>
bool counterWrite(int n, u32 offset, T value)
{
    const u32 v = value;
    switch (offset)
    {
        case 0x0:
            n < 3 ? iopCounterWriteCount16(n, v) : iopCounterWriteCount32(n, v);
            return true;
        case 0x2:
            if (n < 3 || sizeof(T) != 2)
                return false;
            iopCounterWriteCount32(n, v << 16);
            return true;
        case 0x4:
            n < 3 ? iopCounterWriteMode16(n, v) : iopCounterWriteMode32(n, v);
            return true;
        case 0x8:
            n < 3 ? iopCounterWriteTarget16(n, v) : iopCounterWriteTarget32(n, v);
            return true;
        case 0xA:
            if (n < 3 || sizeof(T) != 2)
                return false;
            iopCounterWriteTarget32(n, v << 16);
            return true;
        default:
            return false;
    }
}

// ---- DMA ---------------------------------------------------------------------------------------

using DmaStart = void (*)(u32 madr, u32 bcr, u32 chcr);

// Ties a channel's control register to its enable bit and start routine, so dmaStartAt can treat
// the channels alike.
struct DmaChannelStart
{
    // The channel's CHCR; MADR and BCR are 8 and 4 bytes before it.
    u32 chcr;
    // DPCR or DPCR2, and its enable bit for the channel.
    u32 dpcr;
    u32 enable;
    // Called with the MADR, BCR and CHCR words as they stand in the image at the start.
    DmaStart start;
};

// Adapter to the DmaStart signature; the three register values are not passed on.
void sif0Start(u32, u32, u32)
{
    sif0Transfer();
}

void sif1Start(u32, u32, u32)
{
    sif1Transfer();
}

// The enable bit is the top bit of the channel's 4-bit field: channel 4 uses bit 4 * 4 + 3 = 19 of
// DPCR, and channel 8 uses bit (8 - 7) * 4 + 3 = 7 of DPCR2. A write to a CHCR that has no entry
// here is only stored.
constexpr DmaChannelStart DmaStarts[] = {
    {0x10B8, 0x10F0, 1u << 15, cdrDma3},         {0x10C8, 0x10F0, 1u << 19, iopDma4Spu2},
    {0x10E8, 0x10F0, 1u << 27, iopDma6OtClear},  {0x1508, 0x1570, 1u << 3, iopDma7Spu2},
    {0x1518, 0x1570, 1u << 7, iopDma8Dev9},      {0x1528, 0x1570, 1u << 11, sif0Start},
    {0x1538, 0x1570, 1u << 15, sif1Start},       {0x1548, 0x1570, 1u << 19, iopDma11Sio2In},
    {0x1558, 0x1570, 1u << 23, iopDma12Sio2Out},
};

// After a store to a channel's CHCR: starts the channel when it is busy and enabled.
bool dmaStartAt(u32 r)
{
    for (const DmaChannelStart& d : DmaStarts)
    {
        if (d.chcr != r)
            continue;
        // Reads the whole word back from the image, so a 16-bit write to the lower half is judged
        // together with the upper half already stored. Writing 0x01000201 to 0x10B8 with DPCR bit
        // 15 set calls cdrDma3 with the words at 0x10B0 and 0x10B4.
        const u32 chcr = iopHwWord(r);
        if ((chcr & ChcrBusy) && (iopHwWord(d.dpcr) & d.enable))
            d.start(iopHwWord(r - 8), iopHwWord(r - 4), chcr);
        return true;
    }
    return false;
}

// DICR and DICR2: bits 0-23 take the value, a one written to a flag bit clears it. A 16-bit write
// applies the rule to its half only.
void writeDicr(u32 r, u32 value, u32 halfMask)
{
    const u32 word = r & ~3u;
    const u32 old = iopHwWord(word);
    // With old 0x05000000 and value 0x04080000, the low part becomes 0x00080000, flag bit 26 is
    // cleared by its one and bit 24 survives, giving 0x01080000.
    const u32 updated = (value & ~DmaFlags) | (old & ~value & DmaFlags);
    // The other half of value is zero in a 16-bit write; without the mask that would wipe the
    // stored bits 0-15 or 16-23.
    setIopHwWord(word, (old & ~halfMask) | (updated & halfMask));
}

// ---- page 1 ------------------------------------------------------------------------------------

template <typename T>
T spu2MemAddr(int core)
{
    // The plugin entry points are function pointers that may be null; reads then give 0 and writes
    // skip the call.
    return static_cast<T>(SPU2ReadMemAddr ? SPU2ReadMemAddr(core) : 0);
}

// I_CTRL reads clear it.
template <typename T>
T readAndClearCtrl(u32 r)
{
    // The value has to be taken before the clear. The whole word is cleared, so a 16-bit read of
    // either half zeroes both.
    const T value = readImage<T>(r);
    setIopHwWord(IOP_I_CTRL, 0);
    return value;
}

// Shared by the 16- and 32-bit reads, with sizeof(T) choosing where the widths differ. Counter
// ranges are tested first, then single registers, then the USB and SPU2 ranges; what is left comes
// from the image.
template <typename T>
T page1Read(u32 addr)
{
    const u32 r = reg(addr);
    int n;
    u32 offset;
    if (counterAt(r, n, offset))
    {
        T value;
        return counterRead(n, offset, value) ? value : readImage<T>(r);
    }
    switch (r)
    {
        case 0x1040:
            return sioReadBytes<T>();
        case 0x1044:
            return sioReadStatus();
        case 0x1048:
        {
            const u32 mode = sioReadMode();
            // A 32-bit read covers the mode and control registers together: mode 0x000D and
            // control 0x1003 give 0x1003000D. The cast before the shift keeps the arithmetic
            // unsigned.
            return static_cast<T>(sizeof(T) == 4 ? mode | static_cast<u32>(sioReadCtrl()) << 16 : mode);
        }
        case 0x104A:
            return sioReadCtrl();
        case 0x104E:
            return sioReadBaud();
        case 0x1078:
        case 0x107A:
            return readAndClearCtrl<T>(r);
        case 0x10C0:
            return spu2MemAddr<T>(0);
        case 0x1500:
            return spu2MemAddr<T>(1);
        case 0x146E:
            return static_cast<T>(DEV9read16 ? DEV9read16(addr) : 0);
        default:
            break;
    }
    if (inRange(r, 0x1600, 0x16FF))
    {
        if (sizeof(T) == 2)
            return static_cast<T>(USBread16 ? USBread16(addr) : 0);
        return static_cast<T>(USBread32 ? USBread32(addr) : 0);
    }
    // A 32-bit read here falls through to the image, which page1Write leaves untouched for this
    // range.
    if (sizeof(T) == 2 && inRange(r, 0x1C00, 0x1DFF))
        return static_cast<T>(SPU2read ? SPU2read(addr) : 0);
    return readImage<T>(r);
}

// Write counterpart of page1Read. Cases that return skip the store and the DMA check at the end,
// so a register that needs either must do it itself or break out of the switch.
template <typename T>
void page1Write(u32 addr, T value)
{
    const u32 r = reg(addr);
    int n;
    u32 offset;
    if (counterAt(r, n, offset))
    {
        if (!counterWrite(n, offset, value))
            writeImage<T>(r, value);
        return;
    }
    switch (r)
    {
        case 0x1040:
            return sioWriteBytes(value);
        case 0x1044:
            return;
        case 0x1048:
            // A 32-bit write is split as in the read: the low half goes to the mode register
            // first, then the high half to the control register.
            sioWriteMode(static_cast<u16>(value));
            if (sizeof(T) == 4)
                sioWriteCtrl(static_cast<u16>(static_cast<u32>(value) >> 16));
            return;
        case 0x104A:
            return sioWriteCtrl(static_cast<u16>(value));
        case 0x104E:
            return sioWriteBaud(static_cast<u16>(value));
        // With 0x0005 pending, writing 0xFFFE leaves 0x0004. This can only remove pending bits, so
        // no interrupt test follows.
        case 0x1070:
        case 0x1072:
            // Acknowledge: only the interrupts written as ones stay pending.
            return writeImage<T>(r, static_cast<T>(readImage<T>(r) & value));
        case 0x1074:
        case 0x1076:
        case 0x1078:
        case 0x107A:
            // Changing the mask or I_CTRL can let through an interrupt that is already pending, so
            // the test runs right after the store.
            writeImage<T>(r, value);
            return iopTestInterrupts();
        // These are the MADR registers of channels 4 and 7. The image copy is needed beside the
        // plugin call because dmaStartAt takes MADR from the image.
        case 0x10C0:
        case 0x1500:
            if (SPU2WriteMemAddr)
                SPU2WriteMemAddr(r == 0x10C0 ? 0 : 1, value);
            return writeImage<T>(r, value);
        case 0x10F4:
        case 0x1574:
            return writeDicr(r, value, sizeof(T) == 4 ? 0xFFFFFFFF : 0xFFFF);
        case 0x10F6:
        case 0x1576:
            // Moves the half into bits 16-31, where the flag rule applies, and the mask keeps the
            // stored low half.
            if (sizeof(T) == 2)
                return writeDicr(r, static_cast<u32>(value) << 16, 0xFFFF0000);
            break;
        case 0x146E:
            if (DEV9write16)
                DEV9write16(addr, static_cast<u16>(value));
            return writeImage<T>(r, value);
        default:
            break;
    }
    if (inRange(r, 0x1600, 0x16FF))
    {
        if (sizeof(T) == 2 && USBwrite16)
            USBwrite16(addr, static_cast<u16>(value));
        else if (sizeof(T) == 4 && USBwrite32)
            USBwrite32(addr, value);
        return;
    }
    if (inRange(r, 0x1C00, 0x1DFF))
    {
        // 32-bit writes to the SPU2 registers are ignored.
        if (sizeof(T) == 2 && SPU2write)
            SPU2write(addr, static_cast<u16>(value));
        return;
    }
    // The store must come first: dmaStartAt reads CHCR, and the enable bit, from the image and
    // would otherwise act on the old value.
    writeImage<T>(r, value);
    dmaStartAt(r);
}

// ---- page 3: the IOP's debug character port ----------------------------------------------------

struct IopConsoleLine
{
    // Holds up to 1023 characters; the last place is kept for the terminating NUL.
    char text[1024];
    u32 index;
    // Set by a CR, which has already ended the line, so that the LF of a CR LF pair does not end
    // it again.
    bool afterCr;
};

IopConsoleLine iopConsoleLine = {};

void iopConsolePut(u8 byte)
{
    IopConsoleLine& line = iopConsoleLine;
    // For "A", CR, LF the CR is stored as a line break and "A\n" is written out; the LF is then
    // dropped, so one break appears.
    if (byte == '\r')
    {
        byte = '\n';
        line.afterCr = true;
    }
    else if (byte == '\n' && line.afterCr)
        return;
    else
        line.afterCr = false;
    line.text[line.index++] = static_cast<char>(byte);
    // Text is held until a line break arrives or 1023 characters are stored, so a longer line is
    // written in pieces.
    if (line.index == sizeof(line.text) - 1 || byte == '\n')
    {
        line.text[line.index] = 0;
        iopConsoleWrite(line.text);
        line.index = 0;
    }
}

// Gives the write32 slot a function with a 32-bit value parameter. The two bytes above the stored
// half keep their image contents.
void TAVRO_FASTCALL page3Write32(u32 addr, u32 value)
{
    iopHwWrite16_Page3(addr, static_cast<u16>(value));
}

// ---- page 8 ------------------------------------------------------------------------------------

bool isSio2(u32 r)
{
    // Both ends are inclusive, so the word at 0x8280 still belongs to the SIO2.
    return inRange(r, 0x8200, 0x8280);
}

bool isFw(u32 r)
{
    return inRange(r, 0x8400, 0x8550);
}

// Offsets of page 8 that no device uses: 32-bit writes there are dropped.
bool isUnusedPage8(u32 r)
{
    // Offsets 0x8000-0x81FF are in none of the three ranges and remain plain storage for 32-bit
    // writes.
    return inRange(r, 0x8281, 0x83FF) || inRange(r, 0x8551, 0x8FFF);
}
} // namespace

// The image is cleared before the devices are reset, so anything their resets put into it is kept.
void iopHwReset()
{
    std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
    cdrReset();
    cdvdReset();
    iopCountersInit();
    sioReset();
}

u8 TAVRO_FASTCALL iopHwRead8_generic(u32 addr)
{
    return readImage<u8>(addr);
}
u16 TAVRO_FASTCALL iopHwRead16_generic(u32 addr)
{
    return readImage<u16>(addr);
}
u32 TAVRO_FASTCALL iopHwRead32_generic(u32 addr)
{
    return readImage<u32>(addr);
}
void TAVRO_FASTCALL iopHwWrite8_generic(u32 addr, u8 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite16_generic(u32 addr, u16 value)
{
    writeImage(addr, value);
}
void TAVRO_FASTCALL iopHwWrite32_generic(u32 addr, u32 value)
{
    writeImage(addr, value);
}

// Byte reads have their own decoding: the CD-ROM ports at 0x1800-0x1803 are served at this width
// only, while wider reads there get the image.
u8 TAVRO_FASTCALL iopHwRead8_Page1(u32 addr)
{
    const u32 r = reg(addr);
    if (r == 0x1040)
        return sioReadByte();
    if (r == 0x146E)
        return DEV9read8 ? DEV9read8(addr) : 0;
    if (inRange(r, 0x1600, 0x16FF))
        return USBread8 ? USBread8(addr) : 0;
    if (inRange(r, 0x1800, 0x1803))
        return cdrRead8(static_cast<u8>(r & 3));
    // For the counter ranges this is the stored image byte, not the running count, which
    // counterRead gets from the counter code. The warning is only a trace; the value is returned
    // all the same.
    const u8 value = readImage<u8>(r);
    if (DevConsoleEnabled && inRange(r, 0x1100, 0x112F))
        DevConsole.WriteWarning("HwRead8 from Counter16 [ignored] @ 0x%08x = 0x%02x", addr, value);
    else if (DevConsoleEnabled && inRange(r, 0x1480, 0x149F))
        DevConsole.WriteWarning("HwRead8 from Counter32 [ignored] @ 0x%08x = 0x%02x", addr, value);
    return value;
}

u16 TAVRO_FASTCALL iopHwRead16_Page1(u32 addr)
{
    return page1Read<u16>(addr);
}

u32 TAVRO_FASTCALL iopHwRead32_Page1(u32 addr)
{
    return page1Read<u32>(addr);
}

// Bytes for the SIO, DEV9, USB and CD-ROM go to the device alone and are not kept in the image.
void TAVRO_FASTCALL iopHwWrite8_Page1(u32 addr, u8 value)
{
    const u32 r = reg(addr);
    if (r == 0x1040)
        return sioWriteByte(value, false);
    if (r == 0x146E)
    {
        if (DEV9write8)
            DEV9write8(addr, value);
        return;
    }
    if (inRange(r, 0x1600, 0x16FF))
    {
        if (USBwrite8)
            USBwrite8(addr, value);
        return;
    }
    if (inRange(r, 0x1800, 0x1803))
        return cdrWrite8(static_cast<u8>(r & 3), value);
    // A plain store: the acknowledge rule, interrupt test and DMA start of page1Write apply to 16-
    // and 32-bit writes only.
    writeImage(r, value);
}

void TAVRO_FASTCALL iopHwWrite16_Page1(u32 addr, u16 value)
{
    page1Write<u16>(addr, value);
}

void TAVRO_FASTCALL iopHwWrite32_Page1(u32 addr, u32 value)
{
    page1Write<u32>(addr, value);
}

u8 TAVRO_FASTCALL iopHwRead8_Page3(u32 addr)
{
    // Byte reads of 0x3100 give the constant 0x10 whatever was written there; wider reads return
    // the image.
    return reg(addr) == 0x3100 ? 0x10 : readImage<u8>(addr);
}

void TAVRO_FASTCALL iopHwWrite8_Page3(u32 addr, u8 value)
{
    writeImage(addr, value);
    // The byte is stored in either case, but is gathered into console text only while the log
    // source is active.
    if (reg(addr) == 0x380C && logSourceIOPout.IsActive())
        iopConsolePut(value);
}

void TAVRO_FASTCALL iopHwWrite16_Page3(u32 addr, u16 value)
{
    writeImage(addr, value);
}

u8 TAVRO_FASTCALL iopHwRead8_Page8(u32 addr)
{
    // A read of 0x8264 takes its byte from the SIO2 FIFO. Byte reads elsewhere in the SIO2 range
    // return the image and do not go through sio2Read32.
    return reg(addr) == 0x8264 ? sio2ReadFifo() : readImage<u8>(addr);
}

u32 TAVRO_FASTCALL iopHwRead32_Page8(u32 addr)
{
    const u32 r = reg(addr);
    if (isSio2(r))
        return sio2Read32(addr);
    if (isFw(r))
        return FWread32 ? FWread32(addr) : 0;
    // Unused offsets read the image: their writes are dropped, so it holds what 8- and 16-bit
    // writes left there.
    return readImage<u32>(r);
}

void TAVRO_FASTCALL iopHwWrite8_Page8(u32 addr, u8 value)
{
    // The byte is handed to the SIO2 as data to send and is not stored.
    if (reg(addr) == 0x8260)
        return sio2WriteSend(value);
    writeImage(addr, value);
}

void TAVRO_FASTCALL iopHwWrite32_Page8(u32 addr, u32 value)
{
    const u32 r = reg(addr);
    if (isSio2(r))
        return sio2Write32(addr, value);
    if (isFw(r))
    {
        if (FWwrite32)
            FWwrite32(addr, value);
        return;
    }
    // SIO2 and FW offsets have returned by now, so this stores only to the part of the page that
    // no range claims.
    if (!isUnusedPage8(r))
        writeImage(r, value);
}

const VtlbHandlerSet iopHwHandlers = {
    .read8 = genCodeBoundaryPtr<iopHwRead8_generic>,
    .read16 = genCodeBoundaryPtr<iopHwRead16_generic>,
    .read32 = genCodeBoundaryPtr<iopHwRead32_generic>,
    .read64 = nullptr,
    .read128 = nullptr,
    .write8 = genCodeBoundaryPtr<iopHwWrite8_generic>,
    .write16 = genCodeBoundaryPtr<iopHwWrite16_generic>,
    .write32 = genCodeBoundaryPtr<iopHwWrite32_generic>,
    .write64 = nullptr,
    .write128 = nullptr,
};

// Points to the functions declared for the IOP memory routines, so an access through this table
// has the same device side effects.
const VtlbHandlerSet iopHwPage1Handlers = {
    .read8 = genCodeBoundaryPtr<iopHwRead8_Page1>,
    .read16 = genCodeBoundaryPtr<iopHwRead16_Page1>,
    .read32 = genCodeBoundaryPtr<iopHwRead32_Page1>,
    .read64 = nullptr,
    .read128 = nullptr,
    .write8 = genCodeBoundaryPtr<iopHwWrite8_Page1>,
    .write16 = genCodeBoundaryPtr<iopHwWrite16_Page1>,
    .write32 = genCodeBoundaryPtr<iopHwWrite32_Page1>,
    .write64 = nullptr,
    .write128 = nullptr,
};

// Only byte accesses have special offsets on this page, so the wider reads can use the generic
// functions.
const VtlbHandlerSet iopHwPage3Handlers = {
    .read8 = genCodeBoundaryPtr<iopHwRead8_Page3>,
    .read16 = genCodeBoundaryPtr<iopHwRead16_generic>,
    .read32 = genCodeBoundaryPtr<iopHwRead32_generic>,
    .read64 = nullptr,
    .read128 = nullptr,
    .write8 = genCodeBoundaryPtr<iopHwWrite8_Page3>,
    .write16 = genCodeBoundaryPtr<iopHwWrite16_Page3>,
    .write32 = genCodeBoundaryPtr<page3Write32>,
    .write64 = nullptr,
    .write128 = nullptr,
};

// 16-bit accesses are plain here: reads are generic, and the page 3 write is reused because it
// does nothing but store. They reach the image even at SIO2 and FW offsets.
const VtlbHandlerSet iopHwPage8Handlers = {
    .read8 = genCodeBoundaryPtr<iopHwRead8_Page8>,
    .read16 = genCodeBoundaryPtr<iopHwRead16_generic>,
    .read32 = genCodeBoundaryPtr<iopHwRead32_Page8>,
    .read64 = nullptr,
    .read128 = nullptr,
    .write8 = genCodeBoundaryPtr<iopHwWrite8_Page8>,
    .write16 = genCodeBoundaryPtr<iopHwWrite16_Page3>,
    .write32 = genCodeBoundaryPtr<iopHwWrite32_Page8>,
    .write64 = nullptr,
    .write128 = nullptr,
};
