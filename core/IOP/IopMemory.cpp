/*
 * Routes IOP loads and stores to RAM, ROM, registers or plug-ins by the 64 KiB page of the
 * physical address. An access first drops the segment bits, then checks the pages with register
 * handlers, then the page tables, and last the devices whose page has no entry. Reads that nobody
 * answers give 0 and such writes are dropped. Commit publishes the area pointers, Reset builds the
 * tables from them, and Decommit and Release take both away again.
 */
#include "IOP/IopMemory.h"

#include <cstring>

#include "CDVD/CdvdDrive.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"
#include "R3000ACpuProvider.h"
#include "System/PluginEntryPoints.h"
#include "Utilities/Console.h"

u8* iopRamBase = nullptr;
u8* iopParallelArea = nullptr;
u8* iopSifArea = nullptr;
u8** iopMemReadTable = nullptr;
u8** iopMemWriteTable = nullptr;

namespace
{
// Drops the top three address bits, so 0x80001000, 0xA0001000 and 0x00001000 name the same byte.
constexpr u32 PhysicalMask = 0x1FFFFFFF;
constexpr u32 PageMask = 0xFFFF;

constexpr u32 SifPage = 0x1D00;
constexpr u32 Rom1Page = 0x1E00;
constexpr u32 ParallelPage = 0x1F00;
constexpr u32 CdvdPage = 0x1F40;
constexpr u32 HwPage = 0x1F80;
constexpr u32 Spu2Page = 0x1F90;
constexpr u32 RomPage = 0x1FC0;
constexpr u32 Dev9Page = 0x1000;

// The EE's SIF registers, in the EE register image.
constexpr u32 SBUS_MSCOM = 0x1000F200;
constexpr u32 SBUS_SMCOM = 0x1000F210;
constexpr u32 SBUS_MSFLG = 0x1000F220;
constexpr u32 SBUS_SMFLG = 0x1000F230;
constexpr u32 SBUS_CTRL = 0x1000F240;
constexpr u32 SBUS_F260 = 0x1000F260;

// Both tables in one allocation: reads first, then writes.
u8** pageTables = nullptr;

// Offsets into a buffer of size bytes keep the whole access inside it.
template <typename T>
u32 boundedOffset(u32 addr, u32 size)
{
    // The size must be a power of two. Clearing the low bits aligns the access downwards: a 32-bit
    // access at offset 0xFFFE of a 64 KiB page uses 0xFFFC, so it cannot run past the end.
    return addr & (size - 1) & ~static_cast<u32>(sizeof(T) - 1);
}

template <typename T>
T load(const u8* base, u32 offset)
{
    T value;
    // The copy avoids any demand on the host pointer's alignment or type.
    std::memcpy(&value, base + offset, sizeof(T));
    return value;
}

template <typename T>
void store(u8* base, u32 offset, T value)
{
    std::memcpy(base + offset, &value, sizeof(T));
}

template <typename T>
T readImage(u32 a)
{
    return load<T>(iopHwRegs.image, boundedOffset<T>(a, sizeof(iopHwRegs.image)));
}

template <typename T>
void writeImage(u32 a, T value)
{
    store(iopHwRegs.image, boundedOffset<T>(a, sizeof(iopHwRegs.image)), value);
}

template <typename T>
T readPage(const u8* entry, u32 a)
{
    return load<T>(entry, boundedOffset<T>(a, PageMask + 1));
}

// A store through the write table, unless the cache is isolated; the back end then drops the
// translated code of the word.
template <typename T>
bool writeTable(u32 a, T value)
{
    u8* entry = iopMemWriteTable ? iopMemWriteTable[a >> IopBlock::PageBits] : nullptr;
    // False tells the caller that the page has no direct storage, so it goes on to the devices.
    if (!entry)
        return false;
    // With the cache isolated the store is discarded but still reported as handled, which keeps
    // the caller from offering it to a device.
    if (iopRegs.CP0[IopCop0::Status] & IopCop0::StatusIsC)
        return true;
    store(entry, boundedOffset<T>(a, PageMask + 1), value);
    // The back end counts in 32-bit words, so a byte or halfword store drops the whole word around
    // it.
    iopCpu->Clear(a & ~3u, 1);
    return true;
}

const u8* readEntry(u32 page)
{
    // Before the first reset and after a decommit there is no table, and each page then counts as
    // unmapped.
    return iopMemReadTable ? iopMemReadTable[page] : nullptr;
}

// ---- the IOP's side of the SIF registers -------------------------------------------------------

u32 sifRead32(u32 a)
{
    // The mask ignores the low four bits, so 0x1D000014 selects register 0x010. It keeps bit 11,
    // so 0x1D000810 matches no register and takes the default.
    switch (a & 0x8F0)
    {
        case 0x000:
            return eeHwWord(SBUS_MSCOM);
        case 0x010:
            return eeHwWord(SBUS_SMCOM);
        case 0x020:
            return eeHwWord(SBUS_MSFLG);
        case 0x030:
            return eeHwWord(SBUS_SMFLG);
        case 0x040:
            // The IOP reads bits 28-31 and bit 1 as set, whatever the EE's register holds.
            return eeHwWord(SBUS_CTRL) | 0xF0000002;
        case 0x060:
            return 0;
        default:
            return readImage<u32>(a);
    }
}

u16 sifRead16(u32 a)
{
    switch (a & 0xF0)
    {
        case 0x00:
            return static_cast<u16>(eeHwWord(SBUS_MSCOM));
        case 0x10:
            return static_cast<u16>(eeHwWord(SBUS_SMCOM));
        case 0x40:
            return static_cast<u16>(eeHwWord(SBUS_CTRL) | 2);
        case 0x60:
            return 0;
        default:
            return readImage<u16>(a);
    }
}

// Bits 4-7 toggle; bit 5 or 7 written first sets bits 12-15 to 0010.
u32 sifControl(u32 ctrl, u32 v)
{
    // The written bits act as one group: if one of them is already set, all of them are cleared,
    // otherwise all are set. With ctrl 0x10 and v 0x30, bit 5 first makes ctrl 0x2010; bit 4 is
    // already set, so bits 4 and 5 are cleared and the result is 0x2000.
    const u32 t = v & 0xF0;
    if (v & 0xA0)
        ctrl = (ctrl & ~0xF000u) | 0x2000;
    return (ctrl & t) ? ctrl & ~t : ctrl | t;
}

void sifWrite32(u32 a, u32 value)
{
    switch (a & 0x8F0)
    {
        case 0x000:
            break; // MSCOM belongs to the EE
        case 0x010:
            setEeHwWord(SBUS_SMCOM, value);
            break;
        case 0x020:
            // The IOP acknowledges EE flags by writing ones.
            setEeHwWord(SBUS_MSFLG, eeHwWord(SBUS_MSFLG) & ~value);
            break;
        case 0x030:
            // Ones add flags and zeros leave them, so the IOP cannot withdraw a flag through this
            // register.
            setEeHwWord(SBUS_SMFLG, eeHwWord(SBUS_SMFLG) | value);
            break;
        case 0x040:
            setEeHwWord(SBUS_CTRL, sifControl(eeHwWord(SBUS_CTRL), value));
            break;
        case 0x060:
            setEeHwWord(SBUS_F260, 0);
            break;
        default:
            store(iopSifArea, boundedOffset<u32>(a, IopBlock::SifAreaSize), value);
            break;
    }
}

void sifWrite16(u32 a, u16 value)
{
    switch (a & 0xF0)
    {
        case 0x10:
            // A halfword store replaces the low half and must keep the EE register's upper half.
            setEeHwWord(SBUS_SMCOM, (eeHwWord(SBUS_SMCOM) & 0xFFFF0000) | value);
            break;
        case 0x40:
        {
            const u32 ctrl = eeHwWord(SBUS_CTRL);
            // The toggle rule needs the whole current value, but only the low half of its result
            // is taken over.
            setEeHwWord(SBUS_CTRL, (ctrl & 0xFFFF0000) | (sifControl(ctrl, value) & 0xFFFF));
            break;
        }
        case 0x60:
            setEeHwWord(SBUS_F260, 0);
            break;
        default:
            store(iopSifArea, boundedOffset<u16>(a, IopBlock::SifAreaSize), value);
            break;
    }
}
} // namespace

// ---- the block ---------------------------------------------------------------------------------

IopMainMemory::IopMainMemory()
    : GuestMemoryReserve(HostAddressMap::entry(HostAddressMap::IopMainMemory).name, IopBlock::Size)
{
}

IopMainMemory::~IopMainMemory()
{
    // In a destructor this call resolves to this class's Release, so the tables and the published
    // pointers are gone before the base class is destroyed.
    Release();
}

namespace
{
// The tables point into the block: they go with it.
void freePageTables()
{
    // The write table lies inside the same allocation and must not be freed by itself. Deleting
    // null does nothing, so a Release after a Decommit is fine.
    delete[] pageTables;
    pageTables = nullptr;
    iopMemReadTable = iopMemWriteTable = nullptr;
}
} // namespace

void IopMainMemory::Release()
{
    GuestMemoryReserve::Release();
    freePageTables();
    iopRamBase = iopParallelArea = iopSifArea = nullptr;
}

void IopMainMemory::Commit()
{
    GuestMemoryReserve::Commit();
    // The three areas lie back to back: RAM at offset 0, the parallel port at 0x200000 and the SIF
    // bytes at 0x210000.
    iopRamBase = GetPtr();
    iopParallelArea = iopRamBase + IopBlock::RamSize;
    iopSifArea = iopParallelArea + IopBlock::ParallelPortSize;
}

void IopMainMemory::Reset()
{
    GuestMemoryReserve::Reset();
    // Later resets reuse the allocation and only rebuild its contents.
    if (!pageTables)
    {
        pageTables = new u8*[IopBlock::PageCount * 2];
        iopMemReadTable = pageTables;
        iopMemWriteTable = pageTables + IopBlock::PageCount;
    }
    // Pages not filled in below must stay null, because null is what sends an access on to the
    // devices.
    std::fill_n(pageTables, IopBlock::PageCount * 2, nullptr);

    // Page 0x25, for example, is a mirror: 0x25 & 31 is 5, so it points at offset 0x50000 of RAM.
    constexpr u32 PageSize = PageMask + 1;
    // The 2 MiB of RAM appear four times in the first 8 MiB.
    for (u32 i = 0; i < 0x80; ++i)
        iopMemReadTable[i] = iopMemWriteTable[i] = iopRamBase + (i & 31) * PageSize;
    iopMemReadTable[ParallelPage] = iopMemWriteTable[ParallelPage] = iopParallelArea;
    iopMemReadTable[HwPage] = iopMemWriteTable[HwPage] = iopHwRegs.image;
    // ROM pages get read entries only, so stores to them find no entry and are dropped. Without
    // the EE block they stay unmapped and read as 0.
    if (eeMemoryBase)
    {
        for (u32 i = 0; i < EeBlock::RomSize / PageSize; ++i)
            iopMemReadTable[RomPage + i] = eeMemoryBase + EeBlock::RomOffset + i * PageSize;
        for (u32 i = 0; i < EeBlock::Rom1Size / PageSize; ++i)
            iopMemReadTable[Rom1Page + i] = eeMemoryBase + EeBlock::Rom1Offset + i * PageSize;
    }
    // Only reads get an entry here. A write entry would make writeTable take the store, and it
    // would never reach the SIF register code.
    iopMemReadTable[SifPage] = iopSifArea;
}

void IopMainMemory::Decommit()
{
    GuestMemoryReserve::Decommit();
    freePageTables();
    iopRamBase = iopParallelArea = iopSifArea = nullptr;
}

// ---- the access routines -----------------------------------------------------------------------

u8 iopRead8(u32 addr)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    // This page also has a table entry, so it must be answered before the lookup, or the register
    // handlers would be bypassed.
    if (page == HwPage)
    {
        switch (a & 0xF000)
        {
            case 0x1000:
                return iopHwRead8_Page1(a);
            case 0x3000:
                return a == 0x1F803100 ? 0x10 : readImage<u8>(a);
            case 0x8000:
                return iopHwRead8_Page8(a);
            default:
                return readImage<u8>(a);
        }
    }
    // The drive's registers are reached by byte accesses only, and are selected by the low eight
    // address bits.
    if (page == CdvdPage)
        return cdvdRead8(static_cast<u8>(a));
    // Byte reads of the SIF page see the 256-byte area, not the EE's registers. The area repeats
    // through the page, so 0x1D000110 reads byte 0x10.
    if (const u8* entry = readEntry(page))
        return page == SifPage ? entry[a & (IopBlock::SifAreaSize - 1)] : entry[a & PageMask];
    // The entry point is null while no plug-in supplies it, and the read then gives 0.
    if (page == Dev9Page)
        return DEV9read8 ? DEV9read8(a) : 0;
    return 0;
}

u16 iopRead16(u32 addr)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    if (page == HwPage)
        return (a & 0xF000) == 0x1000 ? iopHwRead16_Page1(a) : readImage<u16>(a);
    if (const u8* entry = readEntry(page))
        return page == SifPage ? sifRead16(a) : readPage<u16>(entry, a);
    // Of the three read widths only this one reaches the SPU2; byte and word reads of its page
    // give 0.
    if (page == Spu2Page)
        return SPU2read ? SPU2read(a) : 0;
    if (page == Dev9Page)
        return DEV9read16 ? DEV9read16(a) : 0;
    return 0;
}

u32 iopRead32(u32 addr)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    if (page == HwPage)
    {
        switch (a & 0xF000)
        {
            case 0x1000:
                return iopHwRead32_Page1(a);
            case 0x8000:
                return iopHwRead32_Page8(a);
            default:
                return readImage<u32>(a);
        }
    }
    if (const u8* entry = readEntry(page))
        return page == SifPage ? sifRead32(a) : readPage<u32>(entry, a);
    if (page == Dev9Page)
        return DEV9read32 ? DEV9read32(a) : 0;
    return 0;
}

void iopWrite8(u32 addr, u8 value)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    if (page == HwPage)
    {
        switch (a & 0xF000)
        {
            case 0x1000:
                return iopHwWrite8_Page1(a, value);
            case 0x3000:
                return iopHwWrite8_Page3(a, value);
            case 0x8000:
                return iopHwWrite8_Page8(a, value);
            default:
                return writeImage(a, value);
        }
    }
    if (page == CdvdPage)
        return cdvdWrite8(static_cast<u8>(a), value);
    // Memory pages end here; what follows deals with pages that have no write entry.
    if (writeTable(a, value))
        return;
    if (page == SifPage)
    {
        Console.WriteLine("sw8 [0x%08X]=0x%08X", a, static_cast<u32>(value));
        // The page can be written while the block is not committed, and the pointer is null then.
        if (iopSifArea)
            iopSifArea[a & (IopBlock::SifAreaSize - 1)] = value;
    }
    else if (page == Dev9Page && DEV9write8)
        DEV9write8(a, value);
}

void iopWrite16(u32 addr, u16 value)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    if (page == HwPage)
        return (a & 0xF000) == 0x1000 ? iopHwWrite16_Page1(a, value) : writeImage(a, value);
    if (writeTable(a, value))
        return;
    // The SIF page must be caught here, since its registers live in the EE's image and its
    // remaining bytes in iopSifArea.
    if (page == SifPage && iopSifArea)
        sifWrite16(a, value);
    else if (page == Spu2Page && SPU2write)
        SPU2write(a, value);
    else if (page == Dev9Page && DEV9write16)
        DEV9write16(a, value);
}

void iopWrite32(u32 addr, u32 value)
{
    const u32 a = addr & PhysicalMask;
    const u32 page = a >> IopBlock::PageBits;
    if (page == HwPage)
    {
        switch (a & 0xF000)
        {
            case 0x1000:
                return iopHwWrite32_Page1(a, value);
            case 0x3000:
                // This register page takes halfwords, so the upper half of the word is dropped.
                return iopHwWrite16_Page3(a, static_cast<u16>(value));
            case 0x8000:
                return iopHwWrite32_Page8(a, value);
            default:
                return writeImage(a, value);
        }
    }
    if (writeTable(a, value))
        return;
    if (page == SifPage && iopSifArea)
        sifWrite32(a, value);
    else if (page == Dev9Page && DEV9write32)
        DEV9write32(a, value);
}
