/*
 * Moves quadwords between the scratchpad and the rest of memory for two DMA channels. A channel
 * start sets that channel's done flag and runs a first step. A step copies its data at once,
 * zeroes QWC and schedules a completion event, and the event handler runs the next step or, once
 * the flag is set and QWC is zero, ends the channel. Addresses and counts live in the hardware
 * registers between steps, so each helper reads them there and writes them back advanced. When MFD
 * is 2 or 3, fromSPR writes into the ring instead and hands the count to the drain at the end of
 * the step.
 */
#include "SprDma.h"

#include <algorithm>
#include <cstring>

#include "VU/BaseVuCpuProvider.h"
#include "Dmac.h"
#include "GifDma.h"
#include "Hw/Hw.h"
#include "Memory/Memory.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "System/SaveState.h"
#include "Utilities/Console.h"
#include "Utilities/MemcpyFast.h"
#include "VIF/Vif.h"
#include "VU/VuMemory.h"
#include "Memory/vtlb.h"

bool spr0Done = false;
bool spr1Done = false;
s32 sprMfifoQwc = 0;

namespace
{
constexpr u32 FromSpr = 0x1000D000;
constexpr u32 ToSpr = DMA_TOSPR;
constexpr u32 DMA_SADR = 0x80;
constexpr u32 D_SQWC = 0x1000E030;
constexpr u32 D_RBSR = 0x1000E040;
constexpr u32 D_RBOR = 0x1000E050;
constexpr u32 D_STADR = 0x1000E060;

constexpr u32 ChcrTie = 1u << 7;
constexpr u32 ChcrStr = 1u << 8;
constexpr u32 TagIrq = 1u << 31;
constexpr u32 ModeNormal = 0;
constexpr u32 ModeChain = 1;
// Tag ID 0 has two meanings: cnts in the destination chain of fromSPR, refe in the source chain of
// toSPR.
constexpr u32 TagCnts = 0;
constexpr u32 TagRefe = 0;
constexpr u32 TagEnd = 7;

constexpr u32 ScratchMask = EeBlock::ScratchSize - 1;
constexpr u32 Vu1MicroStart = 0x11008000;
constexpr u32 Vu1MicroEnd = 0x1100C000;

u32 reg(u32 channel, u32 r)
{
    return eeHwWord(channel + r);
}

void setReg(u32 channel, u32 r, u32 value)
{
    setEeHwWord(channel + r, value);
}

u32 qwc(u32 channel)
{
    return reg(channel, DMA_QWC) & 0xFFFF;
}

u32 mode(u32 channel)
{
    return (reg(channel, DMA_CHCR) >> 2) & 3;
}

// CHCR keeps the upper half of the last tag in the same bits, so this reads the ID from either a
// tag word or CHCR.
u32 tagId(u32 chcr)
{
    return (chcr >> 28) & 7;
}

// Below 2, fromSPR writes straight to MADR; 2 hands the ring to VIF1 and 3 to the GIF.
u32 mfd()
{
    return (eeHwWord(D_CTRL) >> 2) & 3;
}

u32 sts()
{
    return (eeHwWord(D_CTRL) >> 4) & 3;
}

u32 ringBase()
{
    return eeHwWord(D_RBOR) & 0x7FFFFFFF;
}

// A byte mask, so a ring of 1024 quadwords has 0x3FF0 here.
u32 ringMask()
{
    return eeHwWord(D_RBSR) & 0x7FFFFFFF;
}

u8* scratchpad()
{
    return eeMemoryBase + EeBlock::ScratchOffset;
}

void endChannel(u32 channel, u32 statusBit)
{
    setReg(channel, DMA_CHCR, reg(channel, DMA_CHCR) & ~ChcrStr);
    const u32 stat = eeHwWord(D_STAT) | statusBit;
    setEeHwWord(D_STAT, stat);
    // The cause bit is recorded in any case, but the interrupt test runs only if the enable bit 16
    // places above it is set: bit 24 for channel 8, bit 25 for channel 9.
    if (stat & (statusBit << 16))
        eeTestDmacIrq();
}

// Copies that may meet inside the scratchpad (MADR may point there too) move as memmove does.
void moveQwords(u8* dst, const u8* src, u32 n)
{
    if (n == 0)
        return;
    const size_t bytes = size_t(n) * 16;
    // Both ends are exclusive, so blocks that merely touch still take the fast copy.
    if (dst < src + bytes && src < dst + bytes)
        std::memmove(dst, src, bytes);
    else
        copyQwords(dst, src, n);
}

// The scratchpad side wraps at its end.
void copyFromScratch(u8* dst, u32 sadr, u32 n)
{
    while (n > 0)
    {
        const u32 offset = sadr & ScratchMask & ~15u;
        // At least 1, because the offset is aligned and below the scratchpad size, so the loop
        // ends. With sadr 0x3FF0 and n = 3, one quadword is copied from the last slot and two from
        // offset 0.
        const u32 chunk = std::min(n, (EeBlock::ScratchSize - offset) / 16);
        moveQwords(dst, scratchpad() + offset, chunk);
        dst += chunk * 16;
        sadr += chunk * 16;
        n -= chunk;
    }
}

void copyToScratch(u32 sadr, const u8* src, u32 n)
{
    while (n > 0)
    {
        // Only the scratchpad side wraps; src runs on linearly, so the caller must keep n within
        // the source region.
        const u32 offset = sadr & ScratchMask & ~15u;
        const u32 chunk = std::min(n, (EeBlock::ScratchSize - offset) / 16);
        moveQwords(scratchpad() + offset, src, chunk);
        src += chunk * 16;
        sadr += chunk * 16;
        n -= chunk;
    }
}

// Quadwords from host to the end of the VU memory it lies in (a page for anything else).
u32 vuRoom(const u8* host)
{
    const struct
    {
        const u8* base;
        u32 size;
    } memories[] = {{vuDataMem[0], 0x1000}, {vuMicroMem[1], 0x4000}, {vuDataMem[1], 0x4000}};
    for (const auto& m : memories)
        if (m.base && host >= m.base && host < m.base + m.size)
            return u32(m.base + m.size - host) / 16;
    // Elsewhere the host memory is taken as contiguous only to the end of its page: a pointer
    // 0xFF0 into a 4 KB page leaves room for 1.
    return (VTLB_PAGE_SIZE - (reinterpret_cast<uptr>(host) & VTLB_PAGE_MASK)) / 16;
}

// The memory side of a scratchpad transfer and the quadwords from there to its region's end.
u8* sprDmaAddr(u32 addr, bool write, u32* room)
{
    // Tested before the mask below, which would strip the bits that mark the scratchpad.
    // 0x70003FF0 gives its last quadword and a room of 1.
    if ((addr & 0x70000000) == 0x70000000)
    {
        *room = (EeBlock::ScratchSize - (addr & 0x3FF0)) / 16;
        return scratchpad() + (addr & 0x3FF0);
    }
    // Drops the top three bits, so mirrors of an address reach the same memory, and aligns to a
    // quadword: 0x20100008 becomes 0x00100000.
    const u32 m = addr & 0x1FFFFFF0;
    if (m < EeBlock::RamSize)
    {
        *room = (EeBlock::RamSize - m) / 16;
        return eeMemoryBase + EeBlock::RamOffset + m;
    }
    // Addresses between RAM and the hardware area share one block for reads and another for
    // writes. The address within the block is ignored, so the room is the whole block.
    if (m < 0x10000000)
    {
        *room = EeBlock::ZeroPageSize / 16;
        return eeMemoryBase + (write ? EeBlock::ZeroWriteOffset : EeBlock::ZeroReadOffset);
    }
    if (m >= 0x11004000 && m <= 0x1100FFFF)
    {
        // A non-negative entry is the host address of the page; a negative one means the page
        // belongs to a handler.
        const s32 entry = vtlbPhysicalMap.entries[m >> VTLB_PAGE_BITS];
        u8* host = nullptr;
        if (entry >= 0)
            host = reinterpret_cast<u8*>(entry) + (m & 0xFF0);
        else if (m >= Vu1MicroStart && m < Vu1MicroEnd && vuMicroMem[1])
            // Micro memory pages belong to their write handler in the map; DMA reaches the
            // memory itself and drops the recompiled code of what it writes.
            host = vuMicroMem[1] + (m & 0x3FF0);
        if (host)
        {
            *room = vuRoom(host);
            return host;
        }
    }
    Console.WriteError("*TAVRO*: DMA error: %8.8x", m);
    return nullptr;
}

// A block that would run past its region's end moves only what fits.
u32 boundedCount(u32 addr, u32 n, u32 room)
{
    // The excess is dropped, not wrapped, while callers still advance their registers by the full
    // n. From 0x70003FF0 with n = 4, one quadword moves and MADR grows by 64 bytes.
    if (n <= room)
        return n;
    Console.WriteError("*TAVRO*: DMA error: %8.8x", (addr & 0x1FFFFFF0) + room * 16);
    return room;
}

void clearVu1Micro(u32 madr, u32 n)
{
    const u32 m = madr & 0x1FFFFFF0;
    if (m >= Vu1MicroStart && m < Vu1MicroEnd && vu1Cpu)
        vu1Cpu->Clear(madr & 0x3FFF, 4 * n);
}

// fromSPR into memory at MADR; false when MADR cannot be translated.
bool spr0ToMemory(u32 n)
{
    // Leaves MADR, SADR and QWC alone; advancing them is up to the caller, as a plain block and an
    // interleaved one step differently.
    const u32 madr = reg(FromSpr, DMA_MADR);
    u32 room = 0;
    u8* dst = sprDmaAddr(madr, true, &room);
    if (!dst)
        return false;
    clearVu1Micro(madr, n);
    copyFromScratch(dst, reg(FromSpr, DMA_SADR), boundedCount(madr, n, room));
    return true;
}

// fromSPR into the ring at the index MADR gives, wrapping at the ring's end.
void spr0ToRing(u32 n)
{
    u32 room = 0;
    u8* ring = mfifoRingHost(ringBase(), &room);
    if (!ring)
        return;
    const u32 length = room; // from the base: the whole ring
    // The index stays below the length, since the length is the mask in quadwords plus one. With
    // base 0x00100000, mask 0x3FF0 and MADR 0x00103FE0 the index is 1022 of 1024, so 5 quadwords
    // go as 2 at the end and 3 at the base.
    u32 index = (reg(FromSpr, DMA_MADR) / 16) & (ringMask() / 16);
    u32 sadr = reg(FromSpr, DMA_SADR);
    while (n > 0)
    {
        const u32 chunk = std::min(n, length - index);
        copyFromScratch(ring + index * 16, sadr, chunk);
        sadr += chunk * 16;
        n -= chunk;
        index = 0;
    }
}

// Returns the quadwords moved, 0 for an empty block, or -1 with the registers untouched when MADR
// cannot be translated.
s32 spr0CopyBlock()
{
    const u32 n = qwc(FromSpr);
    if (n == 0)
        return 0;
    const u32 madr = reg(FromSpr, DMA_MADR);
    if (mfd() < 2)
    {
        if (!spr0ToMemory(n))
            return -1;
        setReg(FromSpr, DMA_MADR, madr + 16 * n);
    }
    else
    {
        u32 room = 0;
        // Only the success of the translation matters here; the data goes to the ring.
        if (!sprDmaAddr(madr, true, &room))
            return -1;
        // The bits above the mask must equal the base. A block starting elsewhere is still written
        // at its masked index, but is not counted for the drain.
        if ((madr & ~ringMask()) == ringBase())
            sprMfifoQwc += s32(n);
        else
            Console.WriteLine("SPR MFIFO Write outside MFIFO area");
        spr0ToRing(n);
        // With base 0x00100000 and mask 0x3FF0, 5 quadwords from 0x00103FE0 reach 0x00104030,
        // which wraps to 0x00100030.
        setReg(FromSpr, DMA_MADR, mfifoRingAddr(madr + 16 * n));
    }
    setReg(FromSpr, DMA_SADR, reg(FromSpr, DMA_SADR) + 16 * n);
    return s32(n);
}

// Blocks of TQWC quadwords (0: all of QWC), SQWC skipped in memory after each.
void spr0Interleave()
{
    u32 left = qwc(FromSpr);
    const u32 sqwc = eeHwWord(D_SQWC);
    const u32 tqwc = ((sqwc >> 16) & 0xFF) ? ((sqwc >> 16) & 0xFF) : left;
    const u32 skip = sqwc & 0xFF;
    // Scheduled before the loop, which counts left down to zero; the delay covers the whole
    // transfer.
    dmaScheduleCompletion(EeEvent_FromSpr, s32(left / 2));
    while (left > 0)
    {
        const u32 block = std::min(tqwc, left);
        setReg(FromSpr, DMA_QWC, block);
        if (mfd() < 2)
            spr0ToMemory(block);
        else
        {
            // MADR is not wrapped between blocks: spr0ToRing masks it for each block and
            // announceRing wraps the register at the end.
            sprMfifoQwc += s32(block);
            spr0ToRing(block);
        }
        setReg(FromSpr, DMA_SADR, reg(FromSpr, DMA_SADR) + 16 * block);
        // The skip also follows the last block. QWC 6, TQWC 2 and SQWC 1 give three blocks, moving
        // MADR by 9 quadwords and SADR by 6.
        setReg(FromSpr, DMA_MADR, reg(FromSpr, DMA_MADR) + 16 * (block + skip));
        left -= block;
    }
    setReg(FromSpr, DMA_QWC, 0);
}

void spr1Interleave()
{
    u32 left = qwc(ToSpr);
    const u32 sqwc = eeHwWord(D_SQWC);
    const u32 tqwc = ((sqwc >> 16) & 0xFF) ? ((sqwc >> 16) & 0xFF) : left;
    const u32 skip = sqwc & 0xFF;
    dmaScheduleCompletion(EeEvent_ToSpr, s32(left / 2));
    while (left > 0)
    {
        const u32 block = std::min(tqwc, left);
        setReg(ToSpr, DMA_QWC, block);
        const u32 madr = reg(ToSpr, DMA_MADR);
        u32 room = 0;
        // A block whose source cannot be translated leaves the scratchpad as it was, and both
        // addresses still move past it.
        if (const u8* src = sprDmaAddr(madr, false, &room))
            copyToScratch(reg(ToSpr, DMA_SADR), src, boundedCount(madr, block, room));
        setReg(ToSpr, DMA_SADR, reg(ToSpr, DMA_SADR) + 16 * block);
        setReg(ToSpr, DMA_MADR, madr + 16 * (block + skip));
        left -= block;
    }
    setReg(ToSpr, DMA_QWC, 0);
}

// A block that failed translation still completes its event at once.
void scheduleBlock(u32 event, s32 n)
{
    dmaScheduleCompletion(event, n > 0 ? n / 2 : 0);
}

void spr0Block()
{
    scheduleBlock(EeEvent_FromSpr, spr0CopyBlock());
    // Cleared even after a failed copy; otherwise the handler would keep repeating the block, as
    // the channel ends only with QWC at zero.
    setReg(FromSpr, DMA_QWC, 0);
}

void announceRing()
{
    if (sprMfifoQwc == 0)
        return;
    const u32 madr = reg(FromSpr, DMA_MADR);
    const bool outside = (madr & ~ringMask()) != ringBase();
    if (mfd() == 2)
    {
        if (outside)
            Console.WriteLine("VIF MFIFO Write outside MFIFO area");
        setReg(FromSpr, DMA_MADR, mfifoRingAddr(madr));
        vif1MfifoTransfer(u32(sprMfifoQwc));
    }
    else if (mfd() == 3)
    {
        if (outside)
            Console.WriteLine("GIF MFIFO Write outside MFIFO area");
        setReg(FromSpr, DMA_MADR, mfifoRingAddr(madr));
        gifMfifoStep(u32(sprMfifoQwc));
    }
    // Cleared once the drain has been told, so the next step announces only its own quadwords.
    sprMfifoQwc = 0;
}

s32 spr1CopyBlock()
{
    const u32 n = qwc(ToSpr);
    if (n == 0)
        return 0;
    const u32 madr = reg(ToSpr, DMA_MADR);
    u32 room = 0;
    const u8* src = sprDmaAddr(madr, false, &room);
    if (!src)
        return -1;
    copyToScratch(reg(ToSpr, DMA_SADR), src, boundedCount(madr, n, room));
    setReg(ToSpr, DMA_SADR, reg(ToSpr, DMA_SADR) + 16 * n);
    setReg(ToSpr, DMA_MADR, madr + 16 * n);
    return s32(n);
}

void spr1Block()
{
    scheduleBlock(EeEvent_ToSpr, spr1CopyBlock());
    setReg(ToSpr, DMA_QWC, 0);
}

// Normal and interleave modes finish in a single step. Chain mode first moves what QWC still
// holds, then takes one tag per step.
void spr1Step()
{
    const u32 chcr = reg(ToSpr, DMA_CHCR);
    const u32 m = mode(ToSpr);
    if (m == ModeNormal)
    {
        spr1Block();
        spr1Done = true;
    }
    else if (m != ModeChain)
    {
        spr1Interleave();
        spr1Done = true;
    }
    else if (qwc(ToSpr) != 0)
        spr1Block();
    else
    {
        const u32 tadr = reg(ToSpr, DMA_TADR);
        u32 room = 0;
        const u32* tag = reinterpret_cast<const u32*>(sprDmaAddr(tadr, false, &room));
        // A refused tag copies nothing and makes this the last step, completing without delay.
        if (!dmaTransferTag(tag, ToSpr, "SPR1 Tag"))
        {
            spr1Done = true;
            dmaScheduleCompletion(EeEvent_ToSpr, 0);
            return;
        }
        setReg(ToSpr, DMA_MADR, tag[1]);
        if (chcr & (1u << 6)) // TTE: the tag goes ahead of its data
        {
            copyToScratch(reg(ToSpr, DMA_SADR), reinterpret_cast<const u8*>(tag), 1);
            // The tag fills one quadword of the scratchpad, so its data starts 16 bytes further
            // on.
            setReg(ToSpr, DMA_SADR, reg(ToSpr, DMA_SADR) + 16);
        }
        const u32 id = tagId(tag[0]);
        // call and ret are not followed; refe and end keep TADR.
        const bool last = dmaSrcChainStep(ToSpr, id);
        spr1Block();
        // The chain stops at a closing tag, or at a tag with its interrupt bit set while CHCR has
        // TIE.
        spr1Done = last || ((chcr & ChcrTie) && (tag[0] & TagIrq));
    }
}
} // namespace

u32 mfifoRingAddr(u32 addr)
{
    return (addr & ringMask()) + ringBase();
}

u8* mfifoRingHost(u32 addr, u32* roomQwc)
{
    const u32 base = ringBase();
    const u32 mask = ringMask();
    // The whole ring, base to its last quadword, lies in main RAM.
    if (base >= EeBlock::RamSize || mask > EeBlock::RamSize - 16 - base)
    {
        Console.WriteError("*TAVRO*: DMA error: %8.8x", base);
        return nullptr;
    }
    // Only the base is looked up; the offset is added to its host address, which relies on RAM
    // being contiguous there.
    const s32 entry = vtlbPhysicalMap.entries[base >> VTLB_PAGE_BITS];
    if (entry < 0)
    {
        Console.WriteError("*TAVRO*: DMA error: %8.8x", base);
        return nullptr;
    }
    const u32 offset = (mfifoRingAddr(addr) - base) & ~15u;
    *roomQwc = (mask + 16 - offset) / 16;
    return reinterpret_cast<u8*>(entry) + (base & VTLB_PAGE_MASK) + offset;
}

void spr0ChannelStart()
{
    const u32 chcr = reg(FromSpr, DMA_CHCR);
    // Restarting a chain with QWC left over resumes the block of the tag held in CHCR. If that was
    // an end tag, this block is the last and no further tag may be read.
    spr0Done = mode(FromSpr) == ModeChain && qwc(FromSpr) != 0 && tagId(chcr) == TagEnd;
    sprFromInterrupt();
}

void sprFromInterrupt()
{
    if (spr0Done && qwc(FromSpr) == 0)
    {
        endChannel(FromSpr, 1u << 8);
        return;
    }
    // The stall setting is only logged; the transfer goes on.
    if (sts() == 2)
        Console.WriteLine("SPR0 stall %d", 2);

    const u32 m = mode(FromSpr);
    if (m == ModeNormal)
    {
        spr0Block();
        spr0Done = true;
    }
    else if (m != ModeChain)
    {
        spr0Interleave();
        spr0Done = true;
    }
    else if (qwc(FromSpr) != 0)
        spr0Block();
    else
    {
        // The destination chain's tags come from the scratchpad stream itself.
        u32 tag[4];
        const u32 sadr = reg(FromSpr, DMA_SADR);
        std::memcpy(tag, scratchpad() + (sadr & ScratchMask & ~15u), 16);
        // Steps past the tag before the block is copied, as its data follows directly in the
        // scratchpad.
        setReg(FromSpr, DMA_SADR, sadr + 16);
        // The tag's upper half goes into CHCR, where a later start finds its ID; the lower half,
        // with mode and TIE, is kept.
        const u32 chcr = (reg(FromSpr, DMA_CHCR) & 0xFFFF) | (tag[0] & 0xFFFF0000);
        setReg(FromSpr, DMA_CHCR, chcr);
        setReg(FromSpr, DMA_QWC, tag[0] & 0xFFFF);
        setReg(FromSpr, DMA_MADR, tag[1]);
        if (sts() == 2)
            Console.WriteLine("SPR stall control");
        const u32 id = tagId(tag[0]);
        // A cnts tag moves the stall address to the end of its block: address 0x00200000 with 4
        // quadwords gives 0x00200040. Bit 31 of the register is preserved.
        if (id == TagCnts && sts() == 2)
            setEeHwWord(D_STADR, (eeHwWord(D_STADR) & 0x80000000) |
                                     ((tag[1] + 16 * (tag[0] & 0xFFFF)) & 0x7FFFFFFF));
        spr0Block();
        spr0Done = id == TagEnd || ((chcr & ChcrTie) && (tag[0] & TagIrq));
    }
    // Comes after the copy, so the drain finds the data already in the ring.
    announceRing();
}

void spr1ChannelStart()
{
    const u32 id = tagId(reg(ToSpr, DMA_CHCR));
    // A source chain has two closing IDs, refe and end; either one makes the leftover block the
    // last.
    spr1Done = mode(ToSpr) == ModeChain && qwc(ToSpr) != 0 && (id == TagRefe || id == TagEnd);
    spr1Step();
}

void sprToInterrupt()
{
    // A nonzero QWC forces another step even with the flag set, so the leftover block of a
    // restarted chain is moved before the channel ends.
    if (!spr1Done || qwc(ToSpr) != 0)
    {
        spr1Step();
        return;
    }
    endChannel(ToSpr, 1u << 9);
}

void sprDmaFreeze(SavestateStream& state)
{
    // The flags pass through bytes, so a loaded value other than 0 or 1 still becomes a valid
    // bool. The order of the three Freeze calls is the layout of the section.
    u8 done[2] = {spr0Done, spr1Done};
    state.Freeze(done[0]);
    state.Freeze(done[1]);
    state.Freeze(sprMfifoQwc);
    spr0Done = done[0] != 0;
    spr1Done = done[1] != 0;
}
