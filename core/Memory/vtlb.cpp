/*
 * Translates guest virtual addresses into either a host memory access or a handler call. vtlbInit
 * resets the handler ids and both page maps; handlers and host blocks are then entered in the
 * physical map, and vtlbMapVirtual folds those entries into the virtual map. The accessors consult
 * only the virtual map, so a later change to the physical map does not reach pages already mapped
 * virtually: physical set-up has to come first. Both maps store handler ids rather than functions,
 * so a handler can be reassigned without remapping.
 */
#include "vtlb.h"

#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "EE/R5900Exceptions.h"
#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

VtlbHandlerTable vtlbHandlerTable;
VtlbPhysicalPageMap vtlbPhysicalMap;
VtlbVirtualPageMap* vtlbVirtualMap = nullptr;

// The next id to hand out. vtlbInit sets it back to 0, so ids from an earlier build must not be
// reused.
static u32 handlerCount = 0;

// ---------------------------------------------------------------------------------------------
// Default functions of a registration that leaves a slot empty: reads give 0 (wide reads leave the
// destination alone), writes are dropped.

template <typename T>
static T TAVRO_FASTCALL defaultRead(u32)
{
    return 0;
}

template <typename T>
static void TAVRO_FASTCALL defaultReadWide(u32, T*)
{
}

template <typename T>
static void TAVRO_FASTCALL defaultWrite(u32, T)
{
}

// ---------------------------------------------------------------------------------------------
// The miss functions of the fixed ids 0-3: the miss is only logged; no guest exception is raised.

static void logDefaultMiss(u32 addr, bool onWrite)
{
    R5900Exception::TLBMiss miss(addr, onWrite);
    Console.WriteError(L"%s", miss.FormatMessage().wc_str());
}

template <typename T>
static T TAVRO_FASTCALL vtlbDefaultMissRead(u32 addr)
{
    logDefaultMiss(addr, false);
    return 0;
}

template <typename T>
static void TAVRO_FASTCALL vtlbDefaultMissReadWide(u32 addr, T*)
{
    logDefaultMiss(addr, false);
}

template <typename T>
static void TAVRO_FASTCALL vtlbDefaultMissWrite(u32 addr, T)
{
    logDefaultMiss(addr, true);
}

// ---------------------------------------------------------------------------------------------

static void storeHandler(vtlbHandler id, vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
                         vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32,
                         vtlbMemW64FP w64, vtlbMemW128FP w128)
{
    // No slot is left null, so accesses can call through the table without a test.
    VtlbHandlerTable& t = vtlbHandlerTable;
    t.read8[id] = r8 ? r8 : genCodeBoundaryPtr<defaultRead<u8>>;
    t.read16[id] = r16 ? r16 : genCodeBoundaryPtr<defaultRead<u16>>;
    t.read32[id] = r32 ? r32 : genCodeBoundaryPtr<defaultRead<u32>>;
    t.read64[id] = r64 ? r64 : genCodeBoundaryPtr<defaultReadWide<u64>>;
    t.read128[id] = r128 ? r128 : genCodeBoundaryPtr<defaultReadWide<u128>>;
    t.write8[id] = w8 ? w8 : genCodeBoundaryPtr<defaultWrite<u8>>;
    t.write16[id] = w16 ? w16 : genCodeBoundaryPtr<defaultWrite<u16>>;
    t.write32[id] = w32 ? w32 : genCodeBoundaryPtr<defaultWrite<u32>>;
    t.write64[id] = w64 ? w64 : genCodeBoundaryPtr<defaultWrite<const u64*>>;
    t.write128[id] = w128 ? w128 : genCodeBoundaryPtr<defaultWrite<const u128*>>;
}

vtlbHandler vtlbNewHandler()
{
    if (handlerCount >= VTLB_HANDLER_ITEMS)
    {
        Exception::RuntimeError ex;
        ex.SetDiagMsg(L"VTLB handler ids exhausted (128 in use).");
        throw ex;
    }
    // An id that is never reassigned still behaves like an empty registration.
    storeHandler(handlerCount, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                 nullptr, nullptr);
    return handlerCount++;
}

void vtlbReassignHandler(vtlbHandler id, vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
                         vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32,
                         vtlbMemW64FP w64, vtlbMemW128FP w128)
{
    if (id >= handlerCount)
    {
        pxFail(L"vtlbReassignHandler: id not handed out");
        return;
    }
    storeHandler(id, r8, r16, r32, r64, r128, w8, w16, w32, w64, w128);
}

vtlbHandler vtlbRegisterHandler(vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
                                vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32,
                                vtlbMemW64FP w64, vtlbMemW128FP w128)
{
    vtlbHandler id = vtlbNewHandler();
    storeHandler(id, r8, r16, r32, r64, r128, w8, w16, w32, w64, w128);
    return id;
}

u32 vtlbHandlerCount()
{
    return handlerCount;
}

// ---------------------------------------------------------------------------------------------

void vtlbAllocPageMap()
{
    // An existing map is kept, so its address stays the same over repeated vtlbInit calls, as
    // generated code that embeds it requires.
    if (vtlbVirtualMap)
        return;
    vtlbVirtualMap = static_cast<VtlbVirtualPageMap*>(std::aligned_alloc(16, sizeof(VtlbVirtualPageMap)));
    if (!vtlbVirtualMap)
    {
        Exception::OutOfMemory ex(L"VTLB Virtual Address Translation LUT");
        ex.SetDiagMsg(wxString::Format(L"(%u megs)", 4u));
        throw ex;
    }
}

void vtlbFreePageMap()
{
    std::free(vtlbVirtualMap);
    vtlbVirtualMap = nullptr;
}

void vtlbInit()
{
    vtlbAllocPageMap();

    // Ids restart at 0, and all 128 slots go back to the defaults so that no function of an
    // earlier build stays reachable under an id not yet handed out.
    handlerCount = 0;
    for (u32 id = 0; id < VTLB_HANDLER_ITEMS; ++id)
        storeHandler(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                     nullptr);

    // The fixed ids come from the order of registration alone: this loop receives 0 to 3 and the
    // empty registration after it receives 4, VTLB_DEFAULT_PHYS. Anything registered earlier would
    // shift them.
    for (u32 i = VTLB_UNMAPPED_USER; i <= VTLB_UNMAPPED_PHYS_HI; ++i)
    {
        vtlbRegisterHandler(
            genCodeBoundaryPtr<vtlbDefaultMissRead<u8>>, genCodeBoundaryPtr<vtlbDefaultMissRead<u16>>,
            genCodeBoundaryPtr<vtlbDefaultMissRead<u32>>, genCodeBoundaryPtr<vtlbDefaultMissReadWide<u64>>,
            genCodeBoundaryPtr<vtlbDefaultMissReadWide<u128>>, genCodeBoundaryPtr<vtlbDefaultMissWrite<u8>>,
            genCodeBoundaryPtr<vtlbDefaultMissWrite<u16>>, genCodeBoundaryPtr<vtlbDefaultMissWrite<u32>>,
            genCodeBoundaryPtr<vtlbDefaultMissWrite<const u64*>>,
            genCodeBoundaryPtr<vtlbDefaultMissWrite<const u128*>>);
    }
    vtlbRegisterHandler(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr);

    vtlbMapHandler(VTLB_DEFAULT_PHYS, 0, VTLB_PMAP_ITEMS * VTLB_PAGE_SIZE);
    // The whole 4 GiB does not fit a u32 size, so the last page needs a call of its own.
    vtlbUnmapVirtual(0x00000000, 0xFFFFF000);
    vtlbUnmapVirtual(0xFFFFF000, VTLB_PAGE_SIZE);

    vtlbEmitHandlerDispatchers();
}

// ---------------------------------------------------------------------------------------------

static u32 pageCount(u32 size)
{
    // Rounds up without adding to size, which could overflow: 0x1001 gives 2 pages, 0xFFFFFFFF
    // gives 0x100000, and 0 gives 0.
    return (size >> VTLB_PAGE_BITS) + ((size & VTLB_PAGE_MASK) != 0);
}

// Such memory would read as handler pages with garbage ids, so it is never mapped.
static const wxChar* const GuestAbove2GiB = L"host memory behind guest pages must lie below 2 GiB";

static bool belowHandlerFlag(uptr host, u32 size)
{
    // Written as a subtraction because host + size could wrap. A block may end exactly at the
    // limit: host 0x7FFFF000 passes with size 0x1000 and fails with 0x2000.
    return host < VTLB_HANDLER_FLAG && size <= VTLB_HANDLER_FLAG - host;
}

// The page after a physical range, kept inside the map.
static u32 physicalEnd(u32 firstPage, u32 size)
{
    // Page 0x1FFFF with size 0x2000 gives 0x20001, which is reported and cut to 0x20000. For a
    // start outside the map the result is no higher than the first page, so the callers' loops
    // write nothing.
    const u32 end = firstPage + pageCount(size);
    if (end <= VTLB_PMAP_ITEMS)
        return end;
    pxFail(L"physical range beyond 512 MiB");
    return VTLB_PMAP_ITEMS;
}

void vtlbMapHandler(vtlbHandler id, u32 start, u32 size)
{
    u32 page = start >> VTLB_PAGE_BITS;
    const u32 end = physicalEnd(page, size);
    for (; page < end; ++page)
        vtlbPhysicalMap.entries[page] = static_cast<s32>(VTLB_HANDLER_FLAG | id);
}

void vtlbMapBlock(u32 mirrorSize, u32 rangeSize, void* base, u32 start)
{
    if (mirrorSize == 0)
        mirrorSize = rangeSize;
    const uptr host = reinterpret_cast<uptr>(base);
    const u32 mirrorPages = pageCount(mirrorSize);
    if (!belowHandlerFlag(host, mirrorPages * VTLB_PAGE_SIZE))
    {
        pxFail(GuestAbove2GiB);
        return;
    }

    u32 page = start >> VTLB_PAGE_BITS;
    const u32 end = physicalEnd(page, rangeSize);
    // With mirrorSize 0x4000 and rangeSize 0xA000 the host pages repeat as 0-3, 0-3, 0-1; the
    // inner page < end test cuts the last copy short.
    while (page < end)
    {
        for (u32 i = 0; i < mirrorPages && page < end; ++i, ++page)
            vtlbPhysicalMap.entries[page] = static_cast<s32>(host + i * VTLB_PAGE_SIZE);
    }
}

// The entry value of a handled page before the virtual address is subtracted.
static u32 handledEntry(u32 physPage, vtlbHandler id)
{
    // Bit 31 is the flag, so a handler sees the address without it. An example of the carry: page
    // 0x7FFFF000 with id 1 gives 0xFFFFF001, and offset 0xFFF would bring the sum to 0.
    physPage &= ~VTLB_HANDLER_FLAG;
    // In the topmost page the id plus the page offset would carry out of bit 31 and turn the sum
    // positive, sending the access to host memory; report that page one page lower instead.
    if (physPage == (~VTLB_HANDLER_FLAG & ~VTLB_PAGE_MASK) && id != 0)
        physPage -= VTLB_PAGE_SIZE;
    return VTLB_HANDLER_FLAG | physPage | id;
}

void vtlbMapVirtual(u32 vaddr, u32 paddr, u32 size)
{
    vaddr &= ~VTLB_PAGE_MASK;
    paddr &= ~VTLB_PAGE_MASK;
    for (u32 n = pageCount(size); n; --n, vaddr += VTLB_PAGE_SIZE, paddr += VTLB_PAGE_SIZE)
    {
        u32 value;
        if (paddr >= VTLB_PMAP_ITEMS * VTLB_PAGE_SIZE)
            value = handledEntry(paddr, (paddr & 0x80000000) ? VTLB_UNMAPPED_PHYS_HI : VTLB_UNMAPPED_PHYS);
        else
        {
            // paddr is below 0x20000000 and page-aligned here, so it merges with flag and id
            // without the carry that handledEntry guards against: page 0x10000000 with id 5
            // becomes 0x90000005.
            value = static_cast<u32>(vtlbPhysicalMap.entries[paddr >> VTLB_PAGE_BITS]);
            if (value & VTLB_HANDLER_FLAG)
                value |= paddr;
        }
        // Subtracting vaddr now lets an access add its full address: virtual 0x80010000 on host
        // 0x20010000 stores 0xA0000000, and 0x80010004 plus that wraps to 0x20010004.
        vtlbVirtualMap->entries[vaddr >> VTLB_PAGE_BITS] = static_cast<s32>(value - vaddr);
    }
}

void vtlbMapVirtualBuffer(u32 vaddr, void* buffer)
{
    vaddr &= ~VTLB_PAGE_MASK;
    const u32 host = static_cast<u32>(reinterpret_cast<uptr>(buffer));
    if (!belowHandlerFlag(host, 0x4000))
    {
        pxFail(GuestAbove2GiB);
        return;
    }
    // Bypasses the physical map. Host and virtual address advance together, so the four entries
    // hold the same difference.
    for (u32 i = 0; i < 0x4000; i += VTLB_PAGE_SIZE)
        vtlbVirtualMap->entries[(vaddr + i) >> VTLB_PAGE_BITS] = static_cast<s32>((host + i) - (vaddr + i));
}

void vtlbUnmapVirtual(u32 vaddr, u32 size)
{
    vaddr &= ~VTLB_PAGE_MASK;
    for (u32 n = pageCount(size); n; --n, vaddr += VTLB_PAGE_SIZE)
    {
        // The page's own address takes the place of the physical one, so the miss function can
        // report it: with id 1, an access to 0x80001234 arrives as 0x1234.
        const vtlbHandler id = (vaddr & 0x80000000) ? VTLB_UNMAPPED_KERNEL : VTLB_UNMAPPED_USER;
        vtlbVirtualMap->entries[vaddr >> VTLB_PAGE_BITS] = static_cast<s32>(handledEntry(vaddr, id) - vaddr);
    }
}

// ---------------------------------------------------------------------------------------------
// Accessors. A non-negative sum is the host address; otherwise the entry's low byte is the id and
// the sum less the id and the flag is the physical address.

namespace
{
struct Translation
{
    u32 sum;
    u32 id;

    bool onHost() const { return static_cast<s32>(sum) >= 0; }
    void* host() const { return reinterpret_cast<void*>(static_cast<uptr>(sum)); }
    // The id is subtracted rather than masked off because adding the page offset can carry out of
    // the low byte: 0x10000FFF under id 5 sums to 0x90001004, and this still returns 0x10000FFF.
    u32 phys() const { return sum - id - VTLB_HANDLER_FLAG; }
};

inline Translation translate(u32 addr)
{
    // The id is taken from the entry, not the sum: a page-aligned address was subtracted from it,
    // so its low byte is intact. For a host page that byte means nothing and goes unused.
    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[addr >> VTLB_PAGE_BITS]);
    return {addr + entry, entry & 0xFF};
}

template <typename T, typename Handler>
inline T readScalar(u32 addr, const Handler (&handlers)[VTLB_HANDLER_ITEMS])
{
    const Translation t = translate(addr);
    if (!t.onHost())
        return handlers[t.id](t.phys());
    T value;
    std::memcpy(&value, t.host(), sizeof(T));
    return value;
}

// The 8/16/32-bit handlers take the value, the 64-bit ones a pointer to it.
template <typename T, typename Arg, typename Handler>
inline void writeThrough(u32 addr, const T& value, Arg arg, const Handler (&handlers)[VTLB_HANDLER_ITEMS])
{
    const Translation t = translate(addr);
    // A host store to a write-protected RAM page faults here; RamPageFaultListener makes the page
    // writable and the store completes.
    if (t.onHost())
        std::memcpy(t.host(), &value, sizeof(T));
    else
        handlers[t.id](t.phys(), arg);
}
} // namespace

u8 vtlbRead8(u32 addr)
{
    return readScalar<u8>(addr, vtlbHandlerTable.read8);
}

u16 vtlbRead16(u32 addr)
{
    return readScalar<u16>(addr, vtlbHandlerTable.read16);
}

u32 vtlbRead32(u32 addr)
{
    return readScalar<u32>(addr, vtlbHandlerTable.read32);
}

void vtlbRead64(u32 addr, u64* dest)
{
    const Translation t = translate(addr);
    if (t.onHost())
        std::memcpy(dest, t.host(), sizeof(u64));
    else
        vtlbHandlerTable.read64[t.id](t.phys(), dest);
}

void vtlbRead128(u32 addr, u128* dest)
{
    // On the host path both the translated address and dest must be 16-byte aligned, since these
    // SSE moves fault otherwise; the narrower accesses use memcpy and have no such need.
    const Translation t = translate(addr);
    if (t.onHost())
        _mm_store_si128(reinterpret_cast<__m128i*>(dest),
                        _mm_load_si128(static_cast<const __m128i*>(t.host())));
    else
        vtlbHandlerTable.read128[t.id](t.phys(), dest);
}

void vtlbWrite8(u32 addr, u8 value)
{
    writeThrough(addr, value, value, vtlbHandlerTable.write8);
}

void vtlbWrite16(u32 addr, u16 value)
{
    writeThrough(addr, value, value, vtlbHandlerTable.write16);
}

void vtlbWrite32(u32 addr, u32 value)
{
    writeThrough(addr, value, value, vtlbHandlerTable.write32);
}

void vtlbWrite64(u32 addr, const u64* value)
{
    // Passed twice: the dereferenced value for the host copy, the pointer for the handler's
    // signature.
    writeThrough(addr, *value, value, vtlbHandlerTable.write64);
}

void vtlbWrite128(u32 addr, const u128* value)
{
    const Translation t = translate(addr);
    // The same alignment rule as in vtlbRead128 holds here, for value as well as for the host
    // address.
    if (t.onHost())
        _mm_store_si128(static_cast<__m128i*>(t.host()),
                        _mm_load_si128(reinterpret_cast<const __m128i*>(value)));
    else
        vtlbHandlerTable.write128[t.id](t.phys(), value);
}
