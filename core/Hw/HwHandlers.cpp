/*
 * Turns guest loads and stores in the pages 0x10000000-0x1000FFFF into register effects. A page
 * supplies a 32-bit read rule and a 32-bit write rule, and templates derive the other widths from
 * them, apart from FIFO, IPU and console accesses that need functions of their own. Plain
 * registers live in the image behind eeHwWord; the rules work on that image and on timer, VIF,
 * GIF, IPU and DMA state. A DMA start that finds the controller off or held waits in dmacQueue
 * until a write of D_CTRL or D_ENABLEW lets it go.
 */
#include "HwHandlers.h"

#include <algorithm>
#include <cstring>

#include "Counters.h"
#include "DMA/Dmac.h"
#include "Memory/EeMemoryMap.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "Hw.h"
#include "IPU/Ipu.h"
#include "GS/MTGS.h"
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "System/PluginEntryPoints.h"
#include "System/TraceLog.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "VIF/Vif.h"

namespace
{
// ---- Composition: every width from a page's 32-bit read and write rules ----------------------------

using Read32Rule = u32 (*)(u32 addr);
using Write32Rule = void (*)(u32 addr, u32 value);

// Page 0x1000F000's 32-bit read rule without the speed hack; 8-bit reads of every page use it.
u32 intcRead32(u32 addr);

inline u32 imageRead32(u32 addr)
{
    return eeHwWord(addr);
}

inline void devLine(const char* text)
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine("%s", text);
}

// Shifts the addressed byte down out of its aligned word: offset 2 gives a shift of 16. The page's
// own read rule is not run, so a byte read has none of its side effects and takes no quadword from
// a FIFO.
inline u8 TAVRO_FASTCALL read8(u32 addr)
{
    return u8(intcRead32(addr & ~3u) >> ((addr & 3) * 8));
}

template <Read32Rule R>
u16 TAVRO_FASTCALL read16(u32 addr)
{
    // Bit 1 of the address picks the half and bit 0 is ignored: 0x1000E012 reads the word at
    // 0x1000E010 and shifts it by 16.
    return u16(R(addr & ~3u) >> ((addr & 2) * 8));
}

template <Read32Rule R>
u32 TAVRO_FASTCALL read32(u32 addr)
{
    return R(addr);
}

// Zero-extends the one 32-bit register; the word at addr + 4 is not read.
template <Read32Rule R>
void TAVRO_FASTCALL read64(u32 addr, u64* dest)
{
    *dest = R(addr);
}

template <Read32Rule R>
void TAVRO_FASTCALL read128(u32 addr, u128* dest)
{
    dest->lo = R(addr);
    dest->hi = 0;
}

// Narrow writes merge into the word the read rule gives and write it back whole.
template <Read32Rule R, Write32Rule W>
void TAVRO_FASTCALL write8(u32 addr, u8 value)
{
    // A byte 0xAB at offset 2 has shift 16: 0x00FF0000 is cleared from the word and 0x00AB0000 put
    // in. W then sees an ordinary 32-bit write, with all the effects of one.
    const u32 shift = (addr & 3) * 8;
    W(addr & ~3u, (R(addr & ~3u) & ~(0xFFu << shift)) | (u32(value) << shift));
}

template <Read32Rule R, Write32Rule W>
void TAVRO_FASTCALL write16(u32 addr, u16 value)
{
    const u32 shift = (addr & 2) * 8;
    W(addr & ~3u, (R(addr & ~3u) & ~(0xFFFFu << shift)) | (u32(value) << shift));
}

template <Write32Rule W>
void TAVRO_FASTCALL write32(u32 addr, u32 value)
{
    W(addr, value);
}

// Wide writes reach the register through its low word.
template <Write32Rule W>
void TAVRO_FASTCALL write64(u32 addr, const u64* value)
{
    W(addr, u32(*value));
}

template <Write32Rule W>
void TAVRO_FASTCALL write128(u32 addr, const u128* value)
{
    W(addr, u32(value->lo));
}

// MergeRead gives the word narrow writes merge into.
template <Read32Rule R, Write32Rule W, Read32Rule MergeRead = R>
constexpr VtlbHandlerSet composedSet()
{
    return {
        .read8 = genCodeBoundaryPtr<read8>,
        .read16 = genCodeBoundaryPtr<read16<R>>,
        .read32 = genCodeBoundaryPtr<read32<R>>,
        .read64 = genCodeBoundaryPtr<read64<R>>,
        .read128 = genCodeBoundaryPtr<read128<R>>,
        .write8 = genCodeBoundaryPtr<write8<MergeRead, W>>,
        .write16 = genCodeBoundaryPtr<write16<MergeRead, W>>,
        .write32 = genCodeBoundaryPtr<write32<W>>,
        .write64 = genCodeBoundaryPtr<write64<W>>,
        .write128 = genCodeBoundaryPtr<write128<W>>,
    };
}

// ---- Timers: pages 0x10000000 and 0x10001000 ------------------------------------------------------

// The timer at a register's address and which of its four registers it is; false for any other
// address of the two pages.
bool timerRegister(u32 addr, int& index, u32& reg)
{
    // The two pages form one 0x2000 window with a timer every 0x800 bytes, so bits 11-12 give the
    // timer and bits 4-5 the register. The bits in 0x7CF must be zero. For 0x10001810 the offset
    // is 0x1810, the index 3 and the register 0x10.
    const u32 offset = addr & 0x1FFF;
    if ((offset & 0x7CF) != 0)
        return false;
    index = int(offset >> 11);
    reg = offset & 0x30;
    // Only timers 0 and 1 have the hold register at 0x30. The outputs are already written when
    // this gives false, so callers may use them only after true.
    return reg != 0x30 || index < 2;
}

u32 timerRead32(u32 addr)
{
    int index;
    u32 reg;
    if (!timerRegister(addr, index, reg))
        return eeHwWord(addr);
    switch (reg)
    {
        case 0x00:
            return rcntReadCount(index);
        case 0x10:
            return rcntReadMode(index);
        case 0x20:
            return rcntReadTarget(index);
        default:
            return rcntReadHold(index);
    }
}

void timerWrite32(u32 addr, u32 value)
{
    int index;
    u32 reg;
    if (!timerRegister(addr, index, reg))
        return setEeHwWord(addr, value);
    switch (reg)
    {
        case 0x00:
            return rcntWriteCount(index, value);
        case 0x10:
            return rcntWriteMode(index, value);
        case 0x20:
            return rcntWriteTarget(index, value);
        default:
            return rcntWriteHold(index, value);
    }
}

// ---- IPU: page 0x10002000 -------------------------------------------------------------------------

constexpr u32 IpuBusy = IPU_BUSY;

// Gives a command in progress a turn before a register is read, so a guest that polls sees the
// state the command has just reached.
void ipuRunIfBusy()
{
    if (eeHwWord(IPU_CTRL) & IpuBusy)
        ipuProcessCommand();
}

// The register is chosen by the low byte alone.
u32 ipuRead32(u32 addr)
{
    ipuRunIfBusy();
    // Folds the page onto its first 256 bytes: 0x10002110 reads the register at 0x10002010.
    const u32 reg = 0x10002000 | (addr & 0xFF);
    u32 value;
    switch (addr & 0xFF)
    {
        case 0x10:
            // Bits 0-3 and 8-13 are live state, so the stored ones are masked out by 0x3F0F and
            // filled from IFC and the coded block pattern.
            value = (eeHwWord(IPU_CTRL) & ~0x3F0Fu) | (ipuBitReader.IFC & 0xF) |
                    ((ipuCodedBlockPattern & 0x3F) << 8);
            break;
        case 0x20:
            // BP takes bits 0-6, IFC starts at bit 8 and FP at bit 16.
            value = (ipuBitReader.FP << 16) | (ipuBitReader.IFC << 8) | (ipuBitReader.BP & 0x7F);
            break;
        default:
            return eeHwWord(reg);
    }
    // Byte and 64-bit reads take their words straight from the image, so the composed value is
    // stored there too.
    setEeHwWord(reg, value);
    return value;
}

void ipuWrite32(u32 addr, u32 value)
{
    switch (addr & 0xFFF)
    {
        case 0x00:
            return ipuCmdWrite(value);
        case 0x10:
            return ipuCtrlWrite(value);
        default:
            return setEeHwWord(addr, value);
    }
}

// Rounds the address down to eight bytes and joins two image words. CTRL and BP are taken as
// stored, not composed anew as in ipuRead32.
u64 ipuImage64(u32 addr)
{
    ipuRunIfBusy();
    const u32 reg = 0x10002000 | (addr & 0xF8);
    if ((addr & 0xFF) == 0x10)
        devLine("reading 64bit IPU ctrl");
    else if ((addr & 0xFF) == 0x20)
        devLine("reading 64bit IPU bp");
    return eeHwWord(reg) | (u64(eeHwWord(reg + 4)) << 32);
}

void TAVRO_FASTCALL ipuRead64(u32 addr, u64* dest)
{
    *dest = ipuImage64(addr);
}

void TAVRO_FASTCALL ipuRead128(u32 addr, u128* dest)
{
    dest->lo = ipuImage64(addr);
    dest->hi = 0;
}

void TAVRO_FASTCALL ipuWrite64(u32 addr, const u64* value)
{
    // Command and control act on the low word alone; other registers store both halves as two
    // image words.
    switch (addr & 0xFFF)
    {
        case 0x00:
            return ipuCmdWrite(u32(*value));
        case 0x10:
            return ipuCtrlWrite(u32(*value));
        default:
            setEeHwWord(addr, u32(*value));
            setEeHwWord(addr + 4, u32(*value >> 32));
    }
}

// ---- GIF and VIF registers: page 0x10003000 -------------------------------------------------------

constexpr u32 VIF0_STAT = 0x10003800;
constexpr u32 VIF1_STAT = 0x10003C00;
constexpr u32 VifStatMrk = 1u << 6;
constexpr u32 VifStatVss = 1u << 8;
constexpr u32 VifStatVfs = 1u << 9;
constexpr u32 VifStatFdr = 1u << 23;
constexpr u32 VifStatFqcShift = 24;
constexpr u32 VifStatFqcMask = 0x1Fu << VifStatFqcShift;
constexpr u32 GifStatM3p = 1u << 1;
constexpr u32 GifStatPse = 1u << 3;
constexpr u32 GifStatOph = 1u << 9;
constexpr u32 DmaVif0 = 0x10008000;
constexpr u32 DmaVif1 = 0x10009000;
constexpr u32 DmaGif = 0x1000A000;
constexpr u32 ChcrStr = 1u << 8;

// The mask has one bit for each EE event number, as in the events field of dmaChannelStarts.
void clearEvents(u32 mask)
{
    cpuRegs.pendingEvents &= ~mask;
}

// The row (R0-R3) or column (C0-C3) value a VIF register address names, or null.
u32* vifRowCol(u32 addr)
{
    // Each unit has eight values, one every 16 bytes, four rows and then four columns. 0x10003D50
    // gives rel 0x50 and index 5, which is col[1] of VIF1. An address between two values gives
    // null and falls through to the image.
    const u32 offset = addr & 0xFFFF;
    VifUnitState* unit;
    u32 rel;
    if (offset >= 0x3900 && offset < 0x3980)
        unit = &vif0State, rel = offset - 0x3900;
    else if (offset >= 0x3D00 && offset < 0x3D80)
        unit = &vif1State, rel = offset - 0x3D00;
    else
        return nullptr;
    if (rel & 0xF)
        return nullptr;
    const u32 index = rel >> 4;
    return index < 4 ? &unit->row[index] : &unit->col[index - 4];
}

u32 gifVifRead32(u32 addr)
{
    const u32 offset = addr & 0xFFFF;
    // With this game fix on, each read of GIF_STAT flips OPH first, so a guest loop waiting for
    // either state of the bit comes to an end.
    if (offset == (GIF_STAT & 0xFFFF) && emuConfig.Gamefixes.OPHFlagHack)
        setEeHwWord(GIF_STAT, eeHwWord(GIF_STAT) ^ GifStatOph);
    if (const u32* rowCol = vifRowCol(addr))
        return *rowCol;
    return eeHwWord(addr);
}

// Handles the command bits in the order RST, FBK, STP, STC. One write may set several, and later
// steps see the status and stalled flag left by earlier ones. With STP and STC together, STP sets
// VSS and the flag, then STC finds both, clears VSS and schedules the unit at once if its channel
// is started.
void vifFbrstWrite(int unit, u32 value)
{
    const u32 stat = unit ? VIF1_STAT : VIF0_STAT;
    const u32 channel = unit ? DmaVif1 : DmaVif0;
    VifUnitState& state = unit ? vif1State : vif0State;
    const u32 events = unit ? (1u << EeEvent_Vif1) | (1u << EeEvent_Vif1Mfifo) : 1u << EeEvent_Vif0;

    if (value & 1) // RST
    {
        // Replaces the whole unit state, so the rows, the columns and the stalled flag go with it.
        state = {};
        std::memset(eeHwRegs.image + (unit ? 0x5000 : 0x4000), 0, 16);
        setEeHwWord(stat + VifErr, 0);
        if (unit == 0)
        {
            clearEvents(events);
            setEeHwWord(channel + DMA_QWC, 0);
            setEeHwWord(stat, eeHwWord(stat) & 0xF0FFF0FC);
        }
        else
        {
            const u32 qwc = eeHwWord(channel + DMA_QWC);
            // VIF1 loses at most 16 quadwords of its count, where VIF0 loses them all. Taking the
            // minimum with the count itself prevents an unsigned wrap: 10 becomes 0 and 40 becomes
            // 24.
            setEeHwWord(channel + DMA_QWC, qwc - std::min(qwc, 16u));
            // The reset also lifts VIF1's mask on PATH3. A started GIF channel whose arbitration
            // nibble is 5, the value gifReleasePath tests too, gets its interrupt here, before M3P
            // and the mask are cleared.
            if (vif1Path3Mask() == 1)
            {
                if (((gifArbitrationState >> 8) & 0xF) == 5 && (eeHwWord(DmaGif + DMA_CHCR) & ChcrStr))
                    gifInterrupt();
                setEeHwWord(GIF_STAT, eeHwWord(GIF_STAT) & ~GifStatM3p);
            }
            // Clears VPS, the stall bits 8-11, FDR and FQC and keeps the rest. The VIF0 mask above
            // leaves bit 23, FDR here, alone.
            setEeHwWord(stat, eeHwWord(stat) & 0xE07FF0FC);
            vif1Regs.set(VifMskPath3, 0);
        }
    }
    if (value & 2) // FBK
    {
        clearEvents(events);
        setEeHwWord(stat, (eeHwWord(stat) & ~3u) | VifStatVfs);
        Console.WriteLine(unit ? "vif1 force break" : "vif0 force break");
    }
    if (value & 4) // STP
    {
        if (unit)
            clearEvents(events);
        setEeHwWord(stat, (eeHwWord(stat) & ~3u) | VifStatVss);
        state.stalled = 1;
    }
    if (value & 8) // STC
    {
        // The old status is kept because the clear below removes the stall bits that decide on a
        // restart.
        const u32 old = eeHwWord(stat);
        setEeHwWord(stat, old & ~0x3F00u);
        // A restart needs a stall in bits 8-10 before the clear and the unit marked as stalled. If
        // the channel is not started, the bits are cleared and nothing is scheduled.
        if ((old & 0x700) && state.stalled)
        {
            vifCycleCount = 0;
            if (eeHwWord(channel + DMA_CHCR) & ChcrStr)
            {
                // A value of 2 in D_CTRL bits 2-3 makes VIF1 the drain of the memory FIFO, which
                // has its own event. VIF0 has no such mode.
                const bool mfifo = unit && ((eeHwWord(D_CTRL) >> 2) & 3) == 2;
                eeScheduleEvent(mfifo ? EeEvent_Vif1Mfifo : unit ? EeEvent_Vif1 : EeEvent_Vif0, 0);
            }
        }
    }
}

// FDR is the one bit the guest can change. When it is set, FQC shows the quadwords waiting for
// download, capped at 16: with 40 waiting the field holds 16. When it is clear, FQC is 0.
void vif1StatWrite(u32 value)
{
    const u32 stat = eeHwWord(VIF1_STAT);
    if (((stat ^ value) & VifStatFdr) && (stat & 0xF00))
        devLine("changing dir when vif1 fifo stalled");
    u32 next = (stat & ~(VifStatFdr | VifStatFqcMask)) | (value & VifStatFdr);
    if (next & VifStatFdr)
        next |= std::min(vif1State.gsDownloadWords, 16u) << VifStatFqcShift;
    setEeHwWord(VIF1_STAT, next);
}

void gifVifWrite32(u32 addr, u32 value)
{
    // Rows and columns live in the unit state, not in the image, so they are caught before the
    // register switch.
    if (u32* rowCol = vifRowCol(addr))
    {
        *rowCol = value;
        return;
    }
    switch (addr & 0xFFFF)
    {
        case GIF_CTRL & 0xFFFF:
            // Only PSE is kept in GIF_CTRL, since bit 0 is a command. The reset comes before the
            // GIF_STAT update, so PSE ends up as this write gives it.
            setEeHwWord(GIF_CTRL, value & 8);
            if (value & 1)
                gifRegsReset();
            setEeHwWord(GIF_STAT, (eeHwWord(GIF_STAT) & ~GifStatPse) | (value & GifStatPse));
            return;
        case GIF_MODE & 0xFFFF:
            setEeHwWord(GIF_MODE, value);
            // Bits 0 and 2 of the mode show at the same places in GIF_STAT.
            setEeHwWord(GIF_STAT, (eeHwWord(GIF_STAT) & ~5u) | (value & 5));
            return;
        case VIF0_STAT & 0xFFFF:
            return;
        case (VIF0_STAT + VifFbrst) & 0xFFFF:
            return vifFbrstWrite(0, value);
        case (VIF1_STAT + VifFbrst) & 0xFFFF:
            return vifFbrstWrite(1, value);
        case (VIF0_STAT + VifMark) & 0xFFFF:
        case (VIF1_STAT + VifMark) & 0xFFFF:
        {
            // Address bit 10 tells the units apart: it is set in 0x3C00 and clear in 0x3800. A
            // write of the mark register also clears MRK in the status.
            const u32 stat = (addr & 0x400) ? VIF1_STAT : VIF0_STAT;
            setEeHwWord(stat, eeHwWord(stat) & ~VifStatMrk);
            return setEeHwWord(addr, value);
        }
        case VIF1_STAT & 0xFFFF:
            return vif1StatWrite(value);
        default:
            return setEeHwWord(addr, value);
    }
}

// ---- DMA channels: pages 0x10008000-0x1000D000 ----------------------------------------------------

struct DmaChannelStart
{
    // Address of the channel's CHCR, which dmaWrite32 compares with the written register.
    u32 chcr;
    u32 events; // the EE events a stop clears
    void (*start)();
};

// A row's index is also the channel's bit in dmacQueue, so moving a row changes which bit stands
// for which channel.
constexpr DmaChannelStart dmaChannelStarts[10] = {
    {0x10008000, 1u << EeEvent_Vif0, vif0ChannelStart},
    {0x10009000, (1u << EeEvent_Vif1) | (1u << EeEvent_Vif1Mfifo), vif1ChannelStart},
    {0x1000A000, (1u << EeEvent_Gif) | (1u << EeEvent_GifMfifo), gifChannelStart},
    {0x1000B000, 1u << EeEvent_FromIpu, ipu0ChannelStart},
    {0x1000B400, 1u << EeEvent_ToIpu, ipu1ChannelStart},
    {0x1000C000, 1u << EeEvent_Sif0, sif0ChannelStart},
    {0x1000C400, 1u << EeEvent_Sif1, sif1ChannelStart},
    {0x1000C800, 1u << 7, dmaSIF2},
    {0x1000D000, 1u << EeEvent_FromSpr, spr0ChannelStart},
    {0x1000D400, 1u << EeEvent_ToSpr, spr1ChannelStart},
};

constexpr u32 DmacHeld = 1u << 16; // D_ENABLER / D_ENABLEW
constexpr u32 DmacEnable = 1;      // D_CTRL.DMAE

// A started channel cannot be started again by a write. Clearing STR stops it, which also drops
// its events and its place in the queue, so nothing resumes it later. An idle channel takes the
// whole value.
void chcrWrite(u32 c, u32 value)
{
    const DmaChannelStart& ch = dmaChannelStarts[c];
    const u32 stored = eeHwWord(ch.chcr);
    if (stored & ChcrStr)
    {
        if (eeHwWord(D_ENABLER) & DmacHeld)
        {
            if (!(value & ChcrStr))
            {
                clearEvents(ch.events);
                dmacQueue &= ~(1u << c);
            }
            // While the DMAC is held the low half can be rewritten and the upper half stays:
            // 0x30000145 written with 0x00000005 becomes 0x30000005.
            setEeHwWord(ch.chcr, (stored & 0xFFFF0000) | (value & 0xFFFF));
        }
        else if (!(value & ChcrStr))
        {
            // With the DMAC running, nothing but STR changes; the other bits of the value are
            // ignored.
            setEeHwWord(ch.chcr, stored & ~ChcrStr);
            clearEvents(ch.events);
            dmacQueue &= ~(1u << c);
        }
        return;
    }
    // Stored before the start function runs, so that it finds the new CHCR in the image.
    setEeHwWord(ch.chcr, value);
    if (!(value & ChcrStr))
        return;
    // If the controller is off or held, the queue bit remembers the start for the later write that
    // enables or releases it.
    if ((eeHwWord(D_CTRL) & DmacEnable) && !(eeHwWord(D_ENABLER) & DmacHeld))
        ch.start();
    else
        dmacQueue |= 1u << c;
}

void dmaWrite32(u32 addr, u32 value)
{
    const u32 reg = 0x10000000 | (addr & 0xFFFF);
    for (u32 c = 0; c < 10; ++c)
        if (dmaChannelStarts[c].chcr == reg)
            return chcrWrite(c, value);
    setEeHwWord(addr, value);
}

// ---- DMAC control: page 0x1000E000 ----------------------------------------------------------------

// A narrow write of a register that acts on the 1s written (clear, toggle) must not repeat the
// other bytes' current bits: they would clear or flip those too. Its other bytes write as 0.
u32 dmacMergeRead(u32 addr)
{
    // With D_STAT at 0x00010001, a byte write of 0x01 at offset 0 must clear status bit 0 alone.
    // Merged with the current word it would also flip mask bit 16.
    return (addr & 0xFFFF) == (D_STAT & 0xFFFF) ? 0 : eeHwWord(addr);
}

void dmacWrite32(u32 addr, u32 value)
{
    switch (addr & 0xFFFF)
    {
        case D_CTRL & 0xFFFF:
        {
            const u32 old = eeHwWord(D_CTRL);
            setEeHwWord(D_CTRL, value);
            if (DevConsoleEnabled && (((old ^ value) >> 4) & 3))
                DevConsole.WriteLine("32bit Stall Source Changed to %x", (value >> 4) & 3);
            if (DevConsoleEnabled && (((old ^ value) >> 6) & 3))
                DevConsole.WriteLine("32bit Stall Destination Changed to %x", (value >> 6) & 3);
            // Queued channels go only when DMAE changes from 0 to 1, and after D_CTRL is stored,
            // so their start code sees the controller on.
            if (!(old & DmacEnable) && (value & DmacEnable) && !dmacQueueEmpty())
                dmacStartQueuedChannels();
            return;
        }
        case D_STAT & 0xFFFF:
        {
            const u32 stat = eeHwWord(D_STAT);
            // In the low half a written 1 clears a status bit, in the high half it toggles a mask
            // bit: 0x00010003 written with 0x00020001 becomes 0x00030002. The interrupt test
            // follows because an unmasked bit may already be pending.
            setEeHwWord(D_STAT, ((stat & 0xFFFF) & ~value) | ((stat ^ value) & 0xFFFF0000));
            eeTestDmacIrq();
            return;
        }
        default:
            return setEeHwWord(addr, value);
    }
}

// ---- FIFOs: pages 0x10004000-0x10007000 -----------------------------------------------------------

using FifoSource = void (*)(u32 addr, u128* dest); // one quadword, into a zeroed destination
using FifoSink = void (*)(u32 addr, const u128* value);

u32 laneOf(const u128& q, u32 addr)
{
    u32 words[4];
    std::memcpy(words, &q, sizeof(words));
    // Address bits 2-3 choose the word: 0x1000500C gives word 3.
    return words[(addr >> 2) & 3];
}

// Each read asks the source for a whole quadword and drops the other three lanes. The quadword
// starts as zero because a source may leave it untouched, and the guest then reads 0.
template <FifoSource S>
u32 fifoRead32(u32 addr)
{
    devLine("Reading 32-bit FIFO data");
    u128 q = {};
    S(addr, &q);
    return laneOf(q, addr);
}

template <FifoSource S>
void TAVRO_FASTCALL fifoRead64(u32 addr, u64* dest)
{
    devLine("Reading 64-bit FIFO data");
    u128 q = {};
    S(addr, &q);
    *dest = (addr & 8) ? q.hi : q.lo;
}

template <FifoSource S>
void TAVRO_FASTCALL fifoRead128(u32 addr, u128* dest)
{
    *dest = {};
    S(addr, dest);
}

// Narrow writes become one quadword, zero but for the lane or half the address selects.
template <FifoSink W>
void fifoWrite32(u32 addr, u32 value)
{
    devLine("Writing 32-bit FIFO data (zero-extended to 128 bits)");
    u32 words[4] = {};
    words[(addr >> 2) & 3] = value;
    u128 q;
    std::memcpy(&q, words, sizeof(q));
    W(addr, &q);
}

template <FifoSink W>
void TAVRO_FASTCALL fifoWrite64(u32 addr, const u64* value)
{
    devLine("Writing 64-bit FIFO data (zero-extended to 128 bits)");
    u128 q = {};
    ((addr & 8) ? q.hi : q.lo) = *value;
    W(addr, &q);
}

template <FifoSink W>
void TAVRO_FASTCALL fifoWrite128(u32 addr, const u128* value)
{
    W(addr, value);
}

template <FifoSource S, FifoSink W>
constexpr VtlbHandlerSet fifoSet()
{
    return {
        .read8 = genCodeBoundaryPtr<read8>,
        .read16 = genCodeBoundaryPtr<read16<fifoRead32<S>>>,
        .read32 = genCodeBoundaryPtr<read32<fifoRead32<S>>>,
        .read64 = genCodeBoundaryPtr<fifoRead64<S>>,
        .read128 = genCodeBoundaryPtr<fifoRead128<S>>,
        .write8 = genCodeBoundaryPtr<write8<fifoRead32<S>, fifoWrite32<W>>>,
        .write16 = genCodeBoundaryPtr<write16<fifoRead32<S>, fifoWrite32<W>>>,
        .write32 = genCodeBoundaryPtr<write32<fifoWrite32<W>>>,
        .write64 = genCodeBoundaryPtr<fifoWrite64<W>>,
        .write128 = genCodeBoundaryPtr<fifoWrite128<W>>,
    };
}

void noFifoData(u32, u128*) {}

void vif1FifoSource(u32, u128* dest)
{
    ReadFIFO_VIF1(dest);
}

// The output FIFO at bit 4 clear; the input FIFO's address reads zeros.
void ipuFifoSource(u32 addr, u128* dest)
{
    if (!(addr & 0x10))
        ipuFifoOutRead(dest, 1);
}

void vif0FifoSink(u32, const u128* value)
{
    WriteFIFO_VIF0(value);
}

void vif1FifoSink(u32, const u128* value)
{
    WriteFIFO_VIF1(value);
}

void gifFifoSink(u32, const u128* value)
{
    WriteFIFO_GIF(value);
}

// A full input FIFO drops the quadword; the command processor may then make room.
void ipuFifoSink(u32 addr, const u128* value)
{
    // A write with address bit 4 clear, on the output FIFO's side, is ignored.
    if ((addr & 0x10) && ipuFifoInWrite(value, 1) == 0 && (eeHwWord(IPU_CTRL) & IpuBusy))
        ipuProcessCommand();
}

constexpr u32 GifStatP1q = 1u << 8;
constexpr u32 GifStatDir = 1u << 12;
constexpr u32 GifStatApathShift = 10;

// After a FIFO write of a path that now sits idle at the end of a packet while it still holds
// the GIF, the GIF is free again and a waiting PATH1 goes.
void gifReleasePath(u32 path, u32 apath)
{
    // path selects a nibble of gifArbitrationState, while apath is the path's number as it stands
    // in GIF_STAT bits 10-11. Both must match, or another path's hold on the GIF would be taken
    // away.
    u32 stat = eeHwWord(GIF_STAT);
    if (((gifArbitrationState >> (path * 4)) & 0xF) != 5 || ((stat >> GifStatApathShift) & 3) != apath)
        return;
    // During a GS-to-memory transfer OPH stays set; ReadFIFO_VIF1 clears it near the end of the
    // download.
    if (!(stat & GifStatDir))
        stat &= ~GifStatOph;
    stat &= ~(3u << GifStatApathShift);
    // The GIF must show as free in GIF_STAT before the waiting PATH1 data is flushed.
    setEeHwWord(GIF_STAT, stat);
    if (stat & GifStatP1q)
        gifFlushPath1Queue();
}

// VPS: idle when no command is in progress, waiting for data when the transfer has nothing left.
void vifUpdateVps(const VifUnitState& state, u32 stat, u32 channel)
{
    // With a command active and data still to come, neither branch applies and VPS stays as it
    // was.
    if (state.activeCmd == 0)
        setEeHwWord(stat, eeHwWord(stat) & ~3u);
    else if (state.dmaDone && (eeHwWord(channel + DMA_QWC) & 0xFFFF) == 0)
        setEeHwWord(stat, (eeHwWord(stat) & ~3u) | 1);
}

// Callers add the quadword before the transfer, so vifUpdateVps afterwards judges the count the
// transfer has left.
void countFifoQuadword(u32 channel)
{
    setEeHwWord(channel + DMA_QWC, eeHwWord(channel + DMA_QWC) + 1);
}

// ---- INTC, SBUS, memory controller: page 0x1000F000 ------------------------------------------------

constexpr u32 MCH_RICM = 0x1000F430;
constexpr u32 MCH_DRD = 0x1000F440;
constexpr u32 CharOutput = 0x1000F180;

// Reads of MCH_DRD answering the RDRAM device-id query since the guest last reset them.
u32 rdramIdReads = 0;

// Answers for the RDRAM register named by bits 16-27 of the last MCH_RICM write, provided bits 6-9
// are zero. Query 0x21 gives 0x1F twice and then 0, so a guest counting devices finds two.
u32 mchDrdRead()
{
    const u32 ricm = eeHwWord(MCH_RICM);
    if ((ricm >> 6) & 0xF)
        return 0;
    switch ((ricm >> 16) & 0xFFF)
    {
        case 0x21:
            if (rdramIdReads < 2)
            {
                ++rdramIdReads;
                return 0x1F;
            }
            return 0;
        case 0x23:
            return 0x0D0D;
        case 0x24:
            return 0x0090;
        case 0x40:
            return ricm & 0x1F;
        default:
            return 0;
    }
}

// The guest's text console: bytes collect into a bounded line, written out at its end.
struct CharOutputLine
{
    // Holds 1023 characters and a closing zero; charOutput empties the line at that length, so
    // text[length] stays in range.
    char text[1024];
    u32 length;
    // Set by a carriage return, so that the line feed of a CR LF pair does not print a second,
    // empty line.
    bool afterCr;
};
CharOutputLine charLine = {};

void charOutput(u8 c)
{
    if (c == '\r')
    {
        charLine.text[charLine.length++] = '\n';
        charLine.afterCr = true;
    }
    else if (c == '\n' && charLine.afterCr)
        return;
    else
    {
        charLine.afterCr = false;
        // A zero byte carries no text, and kept in the line it would cut off what follows it.
        if (c == 0)
            return;
        charLine.text[charLine.length++] = char(c);
    }
    // Each path to this point has just added a character, so length is at least 1 and the last
    // index is valid.
    if (charLine.length < 1023 && charLine.text[charLine.length - 1] != '\n')
        return;
    u32 end = charLine.length;
    // The newline is cut off because eeConsoleWriteLn ends the line itself; a lone newline prints
    // an empty line.
    if (charLine.text[end - 1] == '\n')
        --end;
    charLine.text[end] = 0;
    if (logSourceEEout.Enabled)
        eeConsoleWriteLn(wxString::From8BitData(charLine.text, end));
    // Emptied even when the log source is disabled, or the buffer would run over.
    charLine.length = 0;
}

u32 intcRead32(u32 addr)
{
    switch (addr & 0xFFFF)
    {
        case 0xF240:
            // These bits read as set whatever was stored, bit 8 included.
            return eeHwWord(addr) | 0xF0000102;
        case 0xF130:
        case 0xF260:
        case 0xF410:
        case 0xF430:
            return 0;
        case MCH_DRD & 0xFFFF:
            return mchDrdRead();
        default:
            return eeHwWord(addr);
    }
}

// INTC_STAT polled with the speed hack: the guest reaches its next event at once.
u32 intcRead32Hack(u32 addr)
{
    // The clock moves only forward, and only if the next event is still ahead. A polling loop then
    // gets there without running its remaining turns.
    if ((addr & 0xFFFF) == (INTC_STAT & 0xFFFF) && cycleDiff(eeNextEventCycle, cpuRegs.cycle) > 0)
        cpuRegs.cycle = eeNextEventCycle;
    return intcRead32(addr);
}

void intcWrite32(u32 addr, u32 value)
{
    switch (addr & 0xFFFF)
    {
        case INTC_STAT & 0xFFFF:
            // A written 1 acknowledges its interrupt; a 0 leaves the bit as it is.
            return setEeHwWord(INTC_STAT, eeHwWord(INTC_STAT) & ~value);
        case INTC_MASK & 0xFFFF:
            // Written 1s toggle the mask: 0x0004 written with 0x0006 becomes 0x0002. The test
            // follows because an interrupt just unmasked may already be pending.
            setEeHwWord(INTC_MASK, eeHwWord(INTC_MASK) ^ (value & 0xFFFF));
            eeTestIntc();
            return;
        case CharOutput & 0xFFFF:
            // The low byte goes first and charOutput skips zeros, so 0x00004241 prints "AB".
            for (int i = 0; i < 4; ++i)
                charOutput(u8(value >> (i * 8)));
            return;
        case 0xF220:
            // Writes here can only set bits, and those to 0x1000F230 below can only clear them.
            return setEeHwWord(addr, eeHwWord(addr) | value);
        case 0xF230:
            return setEeHwWord(addr, eeHwWord(addr) & ~value);
        case 0xF240:
            return setEeHwWord(addr, (eeHwWord(addr) & ~0x100u) | (value & 0x100));
        case 0xF260:
            return setEeHwWord(addr, 0);
        case MCH_RICM & 0xFFFF:
            // A new device-id query starts the count of mchDrdRead again, unless bit 7 of MCH_DRD
            // is set.
            if (((value >> 16) & 0xFFF) == 0x21 && ((value >> 6) & 0xF) == 1 &&
                !(eeHwRegs.image[MCH_DRD & 0xFFFF] & 0x80))
                rdramIdReads = 0;
            // Direct reads of MCH_RICM give 0; the stored value serves mchDrdRead, which decodes
            // the query from it.
            return setEeHwWord(MCH_RICM, value & ~0x80000000u);
        case D_ENABLEW & 0xFFFF:
        {
            const u32 old = eeHwWord(D_ENABLEW);
            setEeHwWord(D_ENABLEW, value);
            // The write register has a separate read address, and chcrWrite looks for the hold bit
            // there, so both words must agree.
            setEeHwWord(D_ENABLER, value);
            // Only the release of a hold starts the queue; writing an already clear bit does
            // nothing more.
            if ((old & DmacHeld) && !(value & DmacHeld) && !dmacQueueEmpty())
                dmacStartQueuedChannels();
            return;
        }
        default:
            return setEeHwWord(addr, value);
    }
}

// As dmacMergeRead, for INTC_STAT, INTC_MASK and the SBUS register 0x1000F230.
u32 intcMergeRead(u32 addr)
{
    // A byte write of 0x04 to INTC_STAT thus acknowledges bit 2 alone, even with bit 8 pending.
    switch (addr & 0xFFFF)
    {
        case INTC_STAT & 0xFFFF:
        case INTC_MASK & 0xFFFF:
        case 0xF230:
            return 0;
        default:
            return intcRead32(addr);
    }
}

void TAVRO_FASTCALL intcWrite8(u32 addr, u8 value)
{
    // Console bytes go out singly. Through write8 the merged word would print the three
    // neighbouring bytes as well.
    if ((addr & 0xFFFF) == (CharOutput & 0xFFFF))
        return charOutput(value);
    write8<intcMergeRead, intcWrite32>(addr, value);
}
} // namespace

void WriteFIFO_VIF0(const u128* value)
{
    countFifoQuadword(DmaVif0);
    if (vif0State.qwordOffset != 0 && vif0State.stalled)
        devLine("Offset on VIF0 FIFO start!");
    u32 words[4];
    std::memcpy(words, value, sizeof(words));
    vif0TransferData(words, 4, false);
    vifUpdateVps(vif0State, VIF0_STAT, DmaVif0);
}

void WriteFIFO_VIF1(const u128* value)
{
    const u32 stat = eeHwWord(VIF1_STAT);
    if (stat & VifStatFdr)
        devLine("writing to fifo when fdr is set!");
    if (stat & 0xF00)
        devLine("writing to vif1 fifo when stalled");
    countFifoQuadword(DmaVif1);
    if (vif1State.qwordOffset != 0 && vif1State.stalled)
        devLine("Offset on VIF1 FIFO start!");
    u32 words[4];
    std::memcpy(words, value, sizeof(words));
    vif1TransferData(words, 4, false);
    // The words may have ended a GIF packet sent through PATH2, in which case the GIF is released.
    gifReleasePath(GIF_PATH_2, 2);
    vifUpdateVps(vif1State, VIF1_STAT, DmaVif1);
}

void WriteFIFO_GIF(const u128* value)
{
    // Reserves ring space for one quadword; the copy must come before the commit, which hands the
    // packet to the GS thread.
    mtgsThread.PrepDataPacket(1, GsRingPath3);
    gifPathCopyPath3(reinterpret_cast<const u8*>(value), 1);
    mtgsThread.CommitDataPacket();
    gifReleasePath(GIF_PATH_3, 3);
}

void ReadFIFO_VIF1(u128* dest)
{
    u32 stat = eeHwWord(VIF1_STAT);
    if (stat & 0xF00)
        devLine("Reading from vif1 fifo when stalled");
    const u32 fqc = (stat & VifStatFqcMask) >> VifStatFqcShift;
    pxAssertMsg(fqc != 0, L"FQC = 0 on VIF FIFO READ!");
    // Leaves the destination alone, so the guest reads the zeros that the fifoRead functions put
    // there first.
    if (!(stat & VifStatFdr))
        return;
    u32& gsDownloadWords = vif1State.gsDownloadWords;
    if (gsDownloadWords < fqc)
        devLine("Warning! GS Download size < FIFO count!");
    if (fqc == 0)
        return;
    // The data comes from drawing work queued earlier, so the GS thread must finish before the
    // plugin is asked for it.
    mtgsThread.WaitUntilIdle();
    if (GSreadFIFO)
        GSreadFIFO(reinterpret_cast<u64*>(dest));
    // Goes down by one for each quadword, not by four. From 17 it goes to 16, and OPH is cleared
    // because the rest fits in the count field's cap.
    gsDownloadWords -= 1;
    if (gsDownloadWords <= 16)
        setEeHwWord(GIF_STAT, eeHwWord(GIF_STAT) & ~GifStatOph);
    // Reads the status again instead of using the copy taken before the wait for the GS thread.
    stat = eeHwWord(VIF1_STAT) & ~VifStatFqcMask;
    setEeHwWord(VIF1_STAT, stat | (std::min(vif1State.gsDownloadWords, 16u) << VifStatFqcShift));
}

void eeConsoleWriteLn(const wxString& text)
{
    // The guest's text is an argument and not the format, so percent signs in it print as they
    // are.
    Console.WriteLine(7, L"%s", text.wc_str());
}

// The position is the page number, address bits 12-15: 0x1000E010 uses entry 14. Page 15 is set up
// by hwSetIntcPageHandlers.
const VtlbHandlerSet eeHwPageHandlers[15] = {
    composedSet<timerRead32, timerWrite32>(),
    composedSet<timerRead32, timerWrite32>(),
    {
        .read8 = genCodeBoundaryPtr<read8>,
        .read16 = genCodeBoundaryPtr<read16<ipuRead32>>,
        .read32 = genCodeBoundaryPtr<read32<ipuRead32>>,
        .read64 = genCodeBoundaryPtr<ipuRead64>,
        .read128 = genCodeBoundaryPtr<ipuRead128>,
        .write8 = genCodeBoundaryPtr<write8<ipuRead32, ipuWrite32>>,
        .write16 = genCodeBoundaryPtr<write16<ipuRead32, ipuWrite32>>,
        .write32 = genCodeBoundaryPtr<write32<ipuWrite32>>,
        .write64 = genCodeBoundaryPtr<ipuWrite64>,
        .write128 = genCodeBoundaryPtr<write128<ipuWrite32>>,
    },
    composedSet<gifVifRead32, gifVifWrite32>(),
    fifoSet<noFifoData, vif0FifoSink>(),
    fifoSet<vif1FifoSource, vif1FifoSink>(),
    fifoSet<noFifoData, gifFifoSink>(),
    fifoSet<ipuFifoSource, ipuFifoSink>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmaWrite32>(),
    composedSet<imageRead32, dmacWrite32, dmacMergeRead>(),
};

void hwSetIntcPageHandlers()
{
    // Before the first map build there is no page to fill; the build fills it.
    if (vtlbHandlerIds.hwPages[15] < 0)
        return;
    // The setting changes the 16-bit and 32-bit reads alone; other widths use intcRead32 and never
    // move cpuRegs.cycle.
    const bool hack = emuConfig.Speedhacks.IntcStat;
    vtlbReassignHandler(
        vtlbHandlerIds.hwPages[15], genCodeBoundaryPtr<read8>,
        hack ? genCodeBoundaryPtr<read16<intcRead32Hack>> : genCodeBoundaryPtr<read16<intcRead32>>,
        hack ? genCodeBoundaryPtr<read32<intcRead32Hack>> : genCodeBoundaryPtr<read32<intcRead32>>,
        genCodeBoundaryPtr<read64<intcRead32>>, genCodeBoundaryPtr<read128<intcRead32>>,
        genCodeBoundaryPtr<intcWrite8>, genCodeBoundaryPtr<write16<intcMergeRead, intcWrite32>>,
        genCodeBoundaryPtr<write32<intcWrite32>>, genCodeBoundaryPtr<write64<intcWrite32>>,
        genCodeBoundaryPtr<write128<intcWrite32>>);
}
