/*
 * Builds the EE's memory map: access handlers are registered with the vtlb, these and the host
 * memory blocks are tied to physical ranges, and the virtual segments are laid over the result.
 * EeMainMemory::Reset runs the sequence, and its order matters because the mapping functions read
 * the ids that registration leaves in vtlbHandlerIds. Where ranges overlap the later mapping wins,
 * so whole regions go down before their special pages. The plug-in and VU micro memory handlers
 * test for their target at each access instead of relying on its state when the map was built.
 */
#include "EeMemoryMap.h"

#include <cstring>

#include "VU/BaseVuCpuProvider.h"
#include "Boot/BiosImage.h"
#include "CDVD/CdvdDrive.h"
#include "GS/GS.h"
#include "Hw/HwHandlers.h"
#include "IOP/IopHwHandlers.h"
#include "IOP/IopMemory.h"
#include "Memory.h"
#include "PageProtect.h"
#include "EE/R5900.h"
#include "System/PluginEntryPoints.h"
#include "Utilities/Console.h"
#include "VU/VuMemory.h"

VtlbHandlerIds vtlbHandlerIds;

namespace
{
// ---------------------------------------------------------------------------------------------
// Widths a region does not support raise an EE TLB miss with the physical address; the access
// then completes with 0 (wide reads leave the destination as it was).

constexpr u32 CauseTlbLoad = 8;
// Both values are a MIPS exception code in its place at bit 2 of Cause: 2 << 2 = 8 for a load, 3
// << 2 = 12 for a store.
constexpr u32 CauseTlbStore = 12;

template <typename T>
T TAVRO_FASTCALL missRead(u32 addr)
{
    cpuTlbMiss(addr, CauseTlbLoad, cpuRegs.branchFlag);
    return 0;
}

template <typename T>
void TAVRO_FASTCALL missReadWide(u32 addr, T*)
{
    cpuTlbMiss(addr, CauseTlbLoad, cpuRegs.branchFlag);
}

template <typename T>
void TAVRO_FASTCALL missWrite(u32 addr, T)
{
    cpuTlbMiss(addr, CauseTlbStore, cpuRegs.branchFlag);
}

constexpr vtlbMemR8FP missR8 = genCodeBoundaryPtr<missRead<u8>>;
constexpr vtlbMemR16FP missR16 = genCodeBoundaryPtr<missRead<u16>>;
constexpr vtlbMemR32FP missR32 = genCodeBoundaryPtr<missRead<u32>>;
constexpr vtlbMemR64FP missR64 = genCodeBoundaryPtr<missReadWide<u64>>;
constexpr vtlbMemR128FP missR128 = genCodeBoundaryPtr<missReadWide<u128>>;
constexpr vtlbMemW8FP missW8 = genCodeBoundaryPtr<missWrite<u8>>;
constexpr vtlbMemW16FP missW16 = genCodeBoundaryPtr<missWrite<u16>>;
constexpr vtlbMemW32FP missW32 = genCodeBoundaryPtr<missWrite<u32>>;
// Wide stores receive a pointer to their value, so T is the pointer type here; missWrite ignores
// the argument either way.
constexpr vtlbMemW64FP missW64 = genCodeBoundaryPtr<missWrite<const u64*>>;
constexpr vtlbMemW128FP missW128 = genCodeBoundaryPtr<missWrite<const u128*>>;

// ---------------------------------------------------------------------------------------------

void TAVRO_FASTCALL nullRead64(u32, u64* dest)
{
    *dest = 0;
}

// Wide reads deliver through the pointer, so an empty page has to store the zero itself; returning
// without a store would leave stale data in the destination.
void TAVRO_FASTCALL nullRead128(u32, u128* dest)
{
    *dest = {};
}

u8 TAVRO_FASTCALL cdvdRegRead8(u32 addr)
{
    // Only the low 8 address bits select the register, so the registers repeat every 256 bytes of
    // the region: 0x1F402005 reaches register 0x05.
    return cdvdRead8(static_cast<u8>(addr));
}

void TAVRO_FASTCALL cdvdRegWrite8(u32 addr, u8 value)
{
    cdvdWrite8(static_cast<u8>(addr), value);
}

// Cycles 1, 2, 0 at 0x1A000006; everything else in the region reads 0.
u32 region1ACounter = 0;

u16 TAVRO_FASTCALL region1ARead16(u32 addr)
{
    if (addr != 0x1A000006)
        return 0;
    // The step comes before the return, so the first read after a reset gives 1. Reads of other
    // addresses leave the cycle where it is.
    region1ACounter = (region1ACounter + 1) % 3;
    return static_cast<u16>(region1ACounter);
}

// ---------------------------------------------------------------------------------------------
// DEV9: the plug-in sees the address masked with 0x5BFFFFFF; every access is logged. While no
// plug-in is bound, reads give 0 and writes go nowhere.

constexpr u32 Dev9AddrMask = 0x5BFFFFFF;

template <typename T>
void logDev9(const char* fmt, u32 addr, T value)
{
    // Each format string uses %lx, so both arguments are widened to unsigned long whatever the
    // access width; a bare u8 or u16 would not match the format.
    Console.WriteLine(fmt, static_cast<unsigned long>(addr), static_cast<unsigned long>(value));
}

u8 TAVRO_FASTCALL dev9Read8(u32 addr)
{
    // The mask clears bits 31, 29 and 26, so 0x14000010 reaches the plug-in, and the log, as
    // 0x10000010.
    addr &= Dev9AddrMask;
    const u8 value = DEV9read8 ? DEV9read8(addr) : 0;
    logDev9("DEV9 read8 %8.8lx: %2.2lx", addr, value);
    return value;
}

u16 TAVRO_FASTCALL dev9Read16(u32 addr)
{
    addr &= Dev9AddrMask;
    const u16 value = DEV9read16 ? DEV9read16(addr) : 0;
    logDev9("DEV9 read16 %8.8lx: %4.4lx", addr, value);
    return value;
}

u32 TAVRO_FASTCALL dev9Read32(u32 addr)
{
    addr &= Dev9AddrMask;
    const u32 value = DEV9read32 ? DEV9read32(addr) : 0;
    logDev9("DEV9 read32 %8.8lx: %8.8lx", addr, value);
    return value;
}

void TAVRO_FASTCALL dev9Write8(u32 addr, u8 value)
{
    addr &= Dev9AddrMask;
    // A write is logged before the plug-in sees it and also when none is bound; a read can be
    // logged only afterwards, once its value is known.
    logDev9("DEV9 write8 %8.8lx: %2.2lx", addr, value);
    if (DEV9write8)
        DEV9write8(addr, value);
}

void TAVRO_FASTCALL dev9Write16(u32 addr, u16 value)
{
    addr &= Dev9AddrMask;
    logDev9("DEV9 write16 %8.8lx: %4.4lx", addr, value);
    if (DEV9write16)
        DEV9write16(addr, value);
}

void TAVRO_FASTCALL dev9Write32(u32 addr, u32 value)
{
    addr &= Dev9AddrMask;
    logDev9("DEV9 write32 %8.8lx: %8.8lx", addr, value);
    if (DEV9write32)
        DEV9write32(addr, value);
}

u16 TAVRO_FASTCALL spu2Read16(u32 addr)
{
    // The address is passed on whole, because one handler serves both 0x1F000000 and 0x1F900000
    // and only the address tells the two regions apart.
    return SPU2read ? SPU2read(addr) : 0;
}

void TAVRO_FASTCALL spu2Write16(u32 addr, u16 value)
{
    if (SPU2write)
        SPU2write(addr, value);
}

// ---------------------------------------------------------------------------------------------
// VU micro memories: VU0's 4 KiB repeat over its 16 KiB window. A store that changes the memory
// first drops the VU back end's compiled code for the 8 (or 16) bytes around it. The memories are
// absent while the VU block is not reserved.

template <int unit>
constexpr u32 vuMicroMask = unit ? 0x3FFF : 0xFFF;

// Aligned down to the access width, so no access runs past the micro memory into data memory.
template <int unit, typename T>
constexpr u32 vuMicroOffset(u32 addr)
{
    // For a 32-bit access to VU0 at 0x11001006, the mask 0xFFF gives 0x006 and the alignment gives
    // 0x004. The alignment relies on sizeof(T) being a power of two.
    return addr & vuMicroMask<unit> & ~u32(sizeof(T) - 1);
}

template <int unit, typename T>
T TAVRO_FASTCALL vuMicroRead(u32 addr)
{
    // The zero is what the guest reads while the memory is absent. The wide version below has no
    // such default and then leaves its destination untouched.
    T value = 0;
    if (const u8* mem = vuMicroMem[unit])
        std::memcpy(&value, mem + vuMicroOffset<unit, T>(addr), sizeof(T));
    return value;
}

template <int unit, typename T>
void TAVRO_FASTCALL vuMicroReadWide(u32 addr, T* dest)
{
    if (const u8* mem = vuMicroMem[unit])
        std::memcpy(dest, mem + vuMicroOffset<unit, T>(addr), sizeof(T));
}

// Common path of the narrow and wide writes, which differ only in how the value arrives. Code must
// not change micro memory behind this function's back, or the back end could go on running code
// compiled from the old bytes.
template <int unit, typename T>
void vuMicroStore(u32 addr, const T& value)
{
    u8* mem = vuMicroMem[unit];
    if (!mem)
        return;
    const u32 offset = vuMicroOffset<unit, T>(addr);
    // Storing the bytes already there returns early, so a guest that uploads the same microprogram
    // again keeps its compiled code. Otherwise the range is widened to at least 8 bytes: a 4-byte
    // store at offset 0x14 clears 8 bytes from 0x10.
    if (std::memcmp(mem + offset, &value, sizeof(T)) == 0)
        return;
    (unit ? vu1Cpu : vu0Cpu)->Clear(offset & ~7u, sizeof(T) == 16 ? 16 : 8);
    std::memcpy(mem + offset, &value, sizeof(T));
}

template <int unit, typename T>
void TAVRO_FASTCALL vuMicroWrite(u32 addr, T value)
{
    vuMicroStore<unit>(addr, value);
}

template <int unit, typename T>
void TAVRO_FASTCALL vuMicroWriteWide(u32 addr, const T* value)
{
    vuMicroStore<unit>(addr, *value);
}

// A handler is given only the address, so the unit is fixed at compile time and each VU gets its
// own set of functions.
template <int unit>
vtlbHandler registerVuMicro()
{
    return vtlbRegisterHandler(
        genCodeBoundaryPtr<vuMicroRead<unit, u8>>, genCodeBoundaryPtr<vuMicroRead<unit, u16>>,
        genCodeBoundaryPtr<vuMicroRead<unit, u32>>, genCodeBoundaryPtr<vuMicroReadWide<unit, u64>>,
        genCodeBoundaryPtr<vuMicroReadWide<unit, u128>>, genCodeBoundaryPtr<vuMicroWrite<unit, u8>>,
        genCodeBoundaryPtr<vuMicroWrite<unit, u16>>, genCodeBoundaryPtr<vuMicroWrite<unit, u32>>,
        genCodeBoundaryPtr<vuMicroWriteWide<unit, u64>>, genCodeBoundaryPtr<vuMicroWriteWide<unit, u128>>);
}

// ---------------------------------------------------------------------------------------------
// GS privileged registers: every width reads the image at (address & 0x13FF), so both register
// pages repeat over the 64 KiB region. The offset is aligned down to the access width, as the
// registers decode it, which also keeps a read inside the image.

template <typename T>
void gsCopy(u32 addr, T* dest)
{
    // The mask drops bits 10 and 11 and those from 13 up: 0x12001400 reads offset 0x1000 and
    // 0x12002040 reads 0x0040. A 128-bit read at 0x12001088 is aligned down to 0x1080. The highest
    // 16-byte offset is 0x13F0, so the image has to hold 0x1400 bytes.
    const u32 offset = addr & 0x13FF & ~u32(sizeof(T) - 1);
    std::memcpy(dest, gsPrivRegs.image + offset, sizeof(T));
}

template <typename T>
T TAVRO_FASTCALL gsRead(u32 addr)
{
    T value;
    gsCopy(addr, &value);
    return value;
}

template <typename T>
void TAVRO_FASTCALL gsReadWide(u32 addr, T* dest)
{
    gsCopy(addr, dest);
}

// The argument indexes the 64 and 128-bit write tables: 0 for the rest of the region, 1 for
// register page 0, 2 for page 1. Reads and narrower writes are the same for all three.
vtlbHandler registerGs(int page)
{
    return vtlbRegisterHandler(genCodeBoundaryPtr<gsRead<u8>>, genCodeBoundaryPtr<gsRead<u16>>,
                               genCodeBoundaryPtr<gsRead<u32>>, genCodeBoundaryPtr<gsReadWide<u64>>,
                               genCodeBoundaryPtr<gsReadWide<u128>>, gsWriteHandlers.write8,
                               gsWriteHandlers.write16, gsWriteHandlers.write32,
                               gsWriteHandlers.write64[page], gsWriteHandlers.write128[page]);
}

// ---------------------------------------------------------------------------------------------

vtlbHandler registerSet(const VtlbHandlerSet& s)
{
    return vtlbRegisterHandler(s.read8, s.read16, s.read32, s.read64, s.read128, s.write8, s.write16,
                               s.write32, s.write64, s.write128);
}

// The IOP register handlers serve 8, 16 and 32 bits; wider accesses miss.
vtlbHandler registerIopHw(const VtlbHandlerSet& s)
{
    return vtlbRegisterHandler(s.read8, s.read16, s.read32, missR64, missR128, s.write8, s.write16, s.write32,
                               missW64, missW128);
}

void registerHandlers()
{
    VtlbHandlerIds& ids = vtlbHandlerIds;
    // A nullptr passes no function for that width, unlike a miss entry, which raises the TLB
    // exception.
    ids.nullPage =
        vtlbRegisterHandler(nullptr, nullptr, nullptr, genCodeBoundaryPtr<nullRead64>,
                            genCodeBoundaryPtr<nullRead128>, nullptr, nullptr, nullptr, nullptr, nullptr);
    ids.cdvd = vtlbRegisterHandler(genCodeBoundaryPtr<cdvdRegRead8>, missR16, missR32, missR64, missR128,
                                   genCodeBoundaryPtr<cdvdRegWrite8>, missW16, missW32, missW64, missW128);
    ids.region18 = vtlbRegisterHandler(missR8, nullptr, missR32, missR64, missR128, missW8, missW16, missW32,
                                       missW64, missW128);
    ids.region1A = vtlbRegisterHandler(missR8, genCodeBoundaryPtr<region1ARead16>, missR32, missR64, missR128,
                                       missW8, nullptr, missW32, missW64, missW128);
    ids.dev9 = vtlbRegisterHandler(genCodeBoundaryPtr<dev9Read8>, genCodeBoundaryPtr<dev9Read16>,
                                   genCodeBoundaryPtr<dev9Read32>, missR64, missR128,
                                   genCodeBoundaryPtr<dev9Write8>, genCodeBoundaryPtr<dev9Write16>,
                                   genCodeBoundaryPtr<dev9Write32>, missW64, missW128);
    ids.spu2 = vtlbRegisterHandler(missR8, genCodeBoundaryPtr<spu2Read16>, missR32, missR64, missR128, missW8,
                                   genCodeBoundaryPtr<spu2Write16>, missW32, missW64, missW128);
    ids.vu0Micro = registerVuMicro<0>();
    ids.vu1Micro = registerVuMicro<1>();
    ids.iopHw = registerIopHw(iopHwHandlers);
    ids.iopHwPage1 = registerIopHw(iopHwPage1Handlers);
    ids.iopHwPage3 = registerIopHw(iopHwPage3Handlers);
    ids.iopHwPage8 = registerIopHw(iopHwPage8Handlers);
    for (int page = 0; page < 15; ++page)
        ids.hwPages[page] = registerSet(eeHwPageHandlers[page]);
    // Page 15 is left out of the loop and gets a bare id. It is stored before
    // hwSetIntcPageHandlers runs, so that call can find it.
    ids.hwPages[15] = vtlbNewHandler();
    hwSetIntcPageHandlers();
    ids.gsPrivRest = registerGs(0);
    ids.gsPrivPage0 = registerGs(1);
    ids.gsPrivPage1 = registerGs(2);
}

void mapPhysical()
{
    const VtlbHandlerIds& ids = vtlbHandlerIds;
    // The first argument is the length after which the host block repeats, 0 for no repeat; the
    // second is the length of the guest range.
    vtlbMapBlock(0, EeBlock::RamSize, eeMemoryBase + EeBlock::RamOffset, 0x00000000);
    // The empty range ends at 0x02000000 + 0x0E000000 = 0x10000000, where the hardware register
    // pages begin.
    vtlbMapHandler(ids.nullPage, 0x02000000, 0x0E000000);
    vtlbMapBlock(0, EeBlock::RomSize, eeMemoryBase + EeBlock::RomOffset, 0x1FC00000);
    vtlbMapBlock(0, EeBlock::Rom1Size, eeMemoryBase + EeBlock::Rom1Offset, 0x1E000000);
    vtlbMapBlock(0, EeBlock::Rom2Size, eeMemoryBase + EeBlock::Rom2Offset, 0x1E400000);
    vtlbMapBlock(0, EeBlock::EromSize, eeMemoryBase + EeBlock::EromOffset, 0x1E040000);
    // The 8 MiB window repeats the 2 MiB of IOP RAM, so no page reaches past the IOP block.
    if (iopRamBase)
        vtlbMapBlock(0x200000, 0x800000, iopRamBase, 0x1C000000);

    // Each entry covers 64 KiB. gsPrivRest and iopHw fill their whole regions here, including
    // pages that the second table then takes over.
    const struct
    {
        s32 id;
        u32 start;
    } regions[] = {
        {ids.dev9, 0x14000000},       {ids.region18, 0x18000000}, {ids.region1A, 0x1A000000},
        {ids.gsPrivRest, 0x12000000}, {ids.spu2, 0x1F000000},     {ids.cdvd, 0x1F400000},
        {ids.iopHw, 0x1F800000},      {ids.spu2, 0x1F900000},
    };
    for (const auto& r : regions)
        vtlbMapHandler(r.id, r.start, 0x10000);
    for (u32 page = 0; page < 16; ++page)
        vtlbMapHandler(ids.hwPages[page], 0x10000000 + page * VTLB_PAGE_SIZE, VTLB_PAGE_SIZE);

    // These single pages must come after the 64 KiB regions; mapped earlier, they would be covered
    // again by gsPrivRest and iopHw.
    const struct
    {
        s32 id;
        u32 start;
    } pages[] = {
        {ids.gsPrivPage0, 0x12000000}, {ids.gsPrivPage1, 0x12001000}, {ids.iopHwPage1, 0x1F801000},
        {ids.iopHwPage3, 0x1F803000},  {ids.iopHwPage8, 0x1F808000},
    };
    for (const auto& p : pages)
        vtlbMapHandler(p.id, p.start, VTLB_PAGE_SIZE);
}

// Three 512 MiB windows show the same physical memory, so 0x00001000, 0x80001000 and 0xA0001000
// all reach physical 0x1000. The unmapped part runs from 0x20000000 up to 0x80000000, where KSEG0
// starts.
void mapVirtual()
{
    vtlbMapVirtual(0x80000000, 0x00000000, 0x20000000); // KSEG0
    vtlbMapVirtual(0xA0000000, 0x00000000, 0x20000000); // KSEG1
    vtlbMapVirtual(0x00000000, 0x00000000, 0x20000000); // low KUSEG
    // The rest of KUSEG misses until the guest maps it through the TLB.
    vtlbUnmapVirtual(0x20000000, 0x60000000);
}
} // namespace

// Micro memory goes through handlers because a store to it may have to drop compiled code; data
// memory needs no such step and is mapped directly. Whatever is not there, a negative id or a null
// pointer, is skipped, leaving its range as it was.
void mapVuMemory()
{
    const VtlbHandlerIds& ids = vtlbHandlerIds;
    if (ids.vu0Micro >= 0)
        vtlbMapHandler(ids.vu0Micro, 0x11000000, 0x4000);
    if (ids.vu1Micro >= 0)
        vtlbMapHandler(ids.vu1Micro, 0x11008000, 0x4000);
    // VU0's 4 KiB of data repeat four times over the window, so 0x11005010 reaches byte 0x10.
    if (vuDataMem[0])
        vtlbMapBlock(0x1000, 0x4000, vuDataMem[0], 0x11004000);
    if (vuDataMem[1])
        vtlbMapBlock(0, 0x4000, vuDataMem[1], 0x1100C000);
}

void EeMainMemory::Reset()
{
    // Reset can run many times but the listener is made once, after the page fault events have
    // been created.
    if (!m_ramListener)
    {
        createPageFaultEvents();
        m_ramListener = std::make_unique<RamPageFaultListener>();
    }
    GuestMemoryReserve::Reset();

    vtlbInit();
    registerHandlers();
    mapPhysical();
    mapVuMemory();
    mapVirtual();
    region1ACounter = 0;

    // Loaded after the base class has reset the reserve, so that step cannot touch the image.
    LoadBiosImage();
}
