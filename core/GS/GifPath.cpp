/*
 * Follows the GIF tags of the three paths and copies every quadword it walks into the GS ring
 * packet the caller has already opened. The three path functions lead to parse, which either loads
 * a tag or lets transferLoops work through the loops of the current one. What is left of a tag
 * stays in gifPathStates, so a packet may be spread over several calls. A+D writes are looked at
 * on the way, because some of them change state on the EE side. A call stops at the end of a
 * packet, when its data runs out, or when a second SIGNAL is pending.
 */
#include "GifPath.h"

#include <cstring>

#include "GS.h"
#include "Hw/Counters.h"
#include "Hw/Hw.h"
#include "MTGS.h"
#include "VIF/Vif.h"
#include "VU/VuMemory.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"

// Zeroed states lack the EOP bit, so until gifPathReset runs no path counts as being at the end of
// a packet.
GifPathState gifPathStates[3];
u32 gifArbitrationState = 0x555;

namespace
{
constexpr u32 GifStatOph = 1u << 9;
constexpr u32 GifStatApath1 = 1u << 10;
constexpr u32 GifStatApath2 = 1u << 11;
constexpr u32 GifStatQueues = 7u << 6; // P3Q, P2Q, P1Q
constexpr u32 CsrFinish = 1u << 1;
constexpr u32 ImrFinishMask = 1u << 9;
constexpr u32 Vu1DataQwc = 1024;
constexpr u32 Path1MaxQwc = 1023;

// Flag value 3 has no name here; transferLoops handles it like IMAGE, and markTransferring gives
// it state 1.
enum GifFlag : u32
{
    FlagPacked = 0,
    FlagReglist = 1,
    FlagImage = 2,
};

// NLOOP is 15 bits wide. The mask drops the top bit of byte 1, which is EOP: bytes 0x05 0x80 mean
// 5 loops and end of packet.
u32 tagNloop(const GifPathState& p)
{
    return (p.tag[0] | u32(p.tag[1]) << 8) & 0x7FFF;
}

u32 tagFlag(const GifPathState& p)
{
    return (p.tag[7] >> 2) & 3;
}

// A count of 0 in the tag stands for 16 registers, so the result can be used as a divisor.
u32 tagNreg(const GifPathState& p)
{
    const u32 nreg = p.tag[7] >> 4;
    return nreg ? nreg : 16;
}

u32 gsWord(u32 offset)
{
    u32 value;
    std::memcpy(&value, gsPrivRegs.image + offset, sizeof(value));
    return value;
}

// Replaces one nibble and leaves the other paths alone: value 3 for PATH3 turns 0x555 into 0x355.
void setArbitration(u32 path, u32 value)
{
    gifArbitrationState = (gifArbitrationState & ~(0xFu << (path * 4))) | (value << (path * 4));
}

u32 arbitration(u32 path)
{
    return (gifArbitrationState >> (path * 4)) & 0xF;
}

void markTransferring(u32 path, const GifPathState& p)
{
    setArbitration(path, tagFlag(p) == FlagPacked || tagFlag(p) == FlagReglist ? 2 : 1);
}

// The two APATH bits form the number of the active path: 1, 2, or 3 with both set.
void updateGifStat(u32 path)
{
    u32 stat = eeHwWord(GIF_STAT) | GifStatOph;
    if (path == GIF_PATH_1)
        stat = (stat | GifStatApath1) & ~GifStatApath2;
    else if (path == GIF_PATH_2)
        stat = (stat | GifStatApath2) & ~GifStatApath1;
    else
        stat |= GifStatApath1 | GifStatApath2;
    setEeHwWord(GIF_STAT, stat);
}

// Two descriptors share a byte, low nibble first. With NREG 3 and bytes 0x1E 0x0E the list starts
// E, 1, E and adCount becomes 2. Descriptors past numRegs are unpacked but not counted.
void rebuildRegisterList(GifPathState& p)
{
    p.numRegs = tagNreg(p);
    p.adCount = 0;
    for (u32 i = 0; i < 16; ++i)
    {
        p.regs[i] = (p.tag[8 + i / 2] >> ((i & 1) * 4)) & 0xF;
        if (i < p.numRegs && p.regs[i] == 0xE)
            ++p.adCount;
    }
}

// Acts on one A+D quadword: the low 8 bytes are the data, byte 8 is the GS register address. The
// buffer and size registers are remembered until a write to 0x53 with direction 1 starts a
// download.
void downloadSetup(const u8* qw)
{
    u64 data;
    std::memcpy(&data, qw, 8);
    switch (qw[8])
    {
        case 0x50:
            vif1State.gsBitBltBuf = data;
            break;
        case 0x52:
            vif1State.gsTrxReg = data;
            break;
        case 0x53:
            if ((data & 3) == 1)
            {
                u32 bpp = 32;
                // Only the low three bits of the source format choose the pixel size; formats
                // without a case are reported and keep 32 bits.
                switch ((vif1State.gsBitBltBuf >> 24) & 7)
                {
                    case 0: bpp = 32; break;
                    case 1: bpp = 24; break;
                    case 2: bpp = 16; break;
                    case 3: bpp = 8; break;
                    default:
                        Console.WriteError("Illegal format for GS upload: SPSM=0%02o",
                                      unsigned((vif1State.gsBitBltBuf >> 24) & 0x3F));
                }
                const u64 rrw = vif1State.gsTrxReg & 0xFFF;
                const u64 rrh = (vif1State.gsTrxReg >> 32) & 0xFFF;
                // Pixels times bits, divided by the 128 bits of a quadword: 640 x 448 at 32 bits
                // gives 71680. The product is 64 bits wide, so it cannot overflow.
                vif1State.gsDownloadWords = u32((rrw * rrh * bpp) >> 7);
                setEeHwWord(GIF_STAT, eeHwWord(GIF_STAT) | GifStatOph);
            }
            break;
        default:
            break;
    }
    if (qw[8] == 0x60)
        gsSignalEvent(reinterpret_cast<const u64*>(qw));
    else if (qw[8] == 0x61)
        gsFinishEvent(reinterpret_cast<const u64*>(qw));
    else if (qw[8] == 0x62)
        gsLabelEvent(reinterpret_cast<const u64*>(qw));
}

bool allPathsAtEnd()
{
    return gifPathStates[0].AtEndOfPacket() && gifPathStates[1].AtEndOfPacket() &&
           gifPathStates[2].AtEndOfPacket();
}

// Raises the FINISH interrupt only once no path is queued or inside a packet. parse calls this at
// each packet end, so a FINISH written while another path is still busy is raised when the last
// one ends.
void testFinish()
{
    if ((gsWord(GS_CSR) & CsrFinish) && !(eeHwWord(GIF_STAT) & GifStatQueues) &&
        !(gsWord(GS_IMR) & ImrFinishMask) && allPathsAtEnd())
        eeRaiseIntc(INTC_GS);
}

// A block of registers without A+D (perQw of them in each quadword): all that is needed, or what
// is there with the loop and register position moved on.
u32 copyRegisters(GifPathState& p, const u8* src, u32 avail, u32 needed, u32 perQw)
{
    u32 used = needed;
    if (avail < needed)
    {
        used = avail;
        // Example: 3 registers, 10 loops left, curReg 2 and 5 quadwords of PACKED data. One whole
        // loop goes, curReg becomes 4 and wraps to 1, leaving 8 loops; the 28 registers due have
        // become 23. One wrap is enough because curReg and the remainder are both below numRegs.
        const u32 regs = avail * perQw;
        p.loopsLeft -= regs / p.numRegs;
        p.curReg += regs % p.numRegs;
        if (p.curReg >= p.numRegs)
        {
            p.loopsLeft -= 1;
            p.curReg -= p.numRegs;
        }
    }
    else
        p.loopsLeft = p.curReg = 0;
    mtgsThread.WriteRingData(src, used);
    return used;
}

// One step over the loops of the current tag; returns the quadwords consumed.
u32 transferLoops(GifPathState& p, const u8* src, u32 avail)
{
    const u32 flag = tagFlag(p);
    if (flag == FlagPacked)
    {
        // The list is rebuilt only at the start of a loop; in mid-loop the one kept in the path
        // state still applies.
        if (p.curReg == 0)
            rebuildRegisterList(p);
        if (p.adCount == 0)
        {
            return copyRegisters(p, src, avail, p.numRegs * p.loopsLeft - p.curReg, 1);
        }
        // With A+D in the list the quadwords go one at a time, so that each can be inspected
        // before it is copied.
        u32 used = 0;
        while (used < avail)
        {
            const u8* qw = src + used * 16;
            if (p.regs[p.curReg] == 0xE)
                downloadSetup(qw);
            mtgsThread.WriteRingData(qw, 1);
            ++used;
            if (++p.curReg == p.numRegs)
            {
                p.curReg = 0;
                if (--p.loopsLeft == 0)
                    break;
            }
            // Checked after the position has moved on, so the next call resumes behind the SIGNAL
            // and does not repeat it.
            if (gsSignalPending)
                break;
        }
        return used;
    }
    if (flag == FlagReglist)
    {
        p.numRegs = tagNreg(p);
        // Two registers fit a quadword and an odd total is rounded up: 3 registers times 3 loops
        // take 5 quadwords, the last half filled.
        return copyRegisters(p, src, avail, (p.numRegs * p.loopsLeft - p.curReg + 1) / 2, 2);
    }
    const u32 used = p.loopsLeft < avail ? p.loopsLeft : avail;
    p.loopsLeft -= used;
    mtgsThread.WriteRingData(src, used);
    return used;
}

// Needs an open ring packet. The result counts the tags as well as the data, and for PATH1 it may
// exceed qwc because of the wrap.
u32 parse(u32 path, const u8* src, u32 qwc)
{
    GifPathState& p = gifPathStates[path];
    const u32 start = mtgsThread.PacketWritePos();
    u32 left = qwc;
    u32 size = qwc; // PATH1: the quadwords the call may take, wrap included
    u32 consumed = 0;
    while (left > 0)
    {
        if (p.loopsLeft == 0)
        {
            gifTagLoad(p, src);
            mtgsThread.WriteRingData(src, 1);
            src += 16;
            --left;
            ++consumed;
            if (tagNloop(p) != 0)
            {
                if (path == GIF_PATH_3 && vif1Path3Mask() == 1 && arbitration(path) == 5)
                    setArbitration(path, 4);
                else
                    markTransferring(path, p);
            }
            if (path != GIF_PATH_3 || arbitration(path) < 3)
                updateGifStat(path);
        }
        else
        {
            markTransferring(path, p);
            updateGifStat(path);
            const u32 used = transferLoops(p, src, left);
            src += used * 16;
            left -= used;
            consumed += used;
        }

        // PATH1 data that ends inside a packet continues at the start of VU1 memory, up to 1023
        // quadwords in all: after a first part of 24, another 999 may follow. If that runs out
        // too, the packet is forced to its end and everything this call wrote to the ring is taken
        // back.
        if (left == 0 && !p.AtEndOfPacket() && path == GIF_PATH_1)
        {
            if (size < Path1MaxQwc)
            {
                // The packet runs on from the start of VU1 data memory.
                src = vuDataMem[1];
                left = Path1MaxQwc - size;
                size = Path1MaxQwc;
            }
            else
            {
                Console.WriteWarning("GIFTAG error, size exceeded VU memory size %x", size);
                p.tag[1] |= 0x80;
                p.loopsLeft = 0;
                mtgsThread.RewindPacketWrite(start);
            }
        }

        if (p.AtEndOfPacket())
        {
            testFinish();
            break;
        }
        if (gsSignalPending == 1)
            break;
    }

    if (p.AtEndOfPacket())
    {
        // Only the quadwords of this call count: 9 give state 3, 8 give state 5.
        if (path == GIF_PATH_3)
            setArbitration(path, consumed > 8 ? 3 : 5);
        else
            setArbitration(path, 5);
    }
    return consumed;
}
} // namespace

void gifTagLoad(GifPathState& path, const void* tag)
{
    std::memcpy(path.tag, tag, 16);
    path.loopsLeft = tagNloop(path);
    path.curReg = 0;
}

// At quadword 1000 a request for 100 is cut to the 24 before the end of memory; parse does the
// wrap itself.
u32 gifPathCopy(const u8* src, u32 qwc)
{
    // The source never runs past VU1 data memory.
    const u32 offset = u32(src - vuDataMem[1]) / 16;
    if (offset < Vu1DataQwc && qwc > Vu1DataQwc - offset)
        qwc = Vu1DataQwc - offset;
    return parse(GIF_PATH_1, src, qwc);
}

u32 gifPathCopyPath2(const u8* src, u32 qwc)
{
    return parse(GIF_PATH_2, src, qwc);
}

u32 gifPathCopyPath3(const u8* src, u32 qwc)
{
    const u32 consumed = parse(GIF_PATH_3, src, qwc);
    constexpr u32 gifChannel = 0x1000A000;
    // While the DMA channel runs, its address and count follow what was really consumed, so a
    // transfer stopped early resumes at the right quadword. The upper half of the QWC register is
    // preserved.
    if (eeHwWord(gifChannel + DMA_CHCR) & 0x100)
    {
        setEeHwWord(gifChannel + DMA_MADR, eeHwWord(gifChannel + DMA_MADR) + consumed * 16);
        const u32 qwcWord = eeHwWord(gifChannel + DMA_QWC);
        setEeHwWord(gifChannel + DMA_QWC, (qwcWord & ~0xFFFFu) | ((qwcWord - consumed) & 0xFFFF));
    }
    return consumed;
}

// The EOP bit must be set after clearing, or the paths would look as if they were inside a packet
// and testFinish would hold FINISH back.
void gifPathReset()
{
    std::memset(gifPathStates, 0, sizeof(gifPathStates));
    for (GifPathState& p : gifPathStates)
        p.tag[1] |= 0x80;
}

void gifPathResetPath(u32 path)
{
    std::memset(&gifPathStates[path], 0, sizeof(GifPathState));
    gifPathStates[path].tag[1] |= 0x80;
    setArbitration(path, 5);
}

// The order of these calls is the layout of the saved data, so it must stay the same for saving
// and loading.
void gifPathFreeze(SavestateStream& state)
{
    state.FreezeMem(&gsPrivRegs, sizeof(gsPrivRegs));
    state.Freeze(gsSignalPending);
    state.Freeze(gsRegionMode);
    state.FreezeTag("GIFpath");
    state.FreezeMem(gifPathStates, sizeof(gifPathStates));
    if (state.IsLoading())
    {
        // Counts read back stay within what the parser can walk.
        for (GifPathState& p : gifPathStates)
        {
            p.loopsLeft &= 0x7FFF;
            // curReg indexes the 16 descriptors, so it must stay below numRegs. A loaded numRegs
            // of 0 forces curReg to 0, which makes transferLoops work the count out again before
            // dividing by it.
            if (p.numRegs > 16)
                p.numRegs = 16;
            if (p.curReg >= p.numRegs)
                p.curReg = 0;
            for (u8& r : p.regs)
                r &= 0xF;
        }
    }
}
