#pragma once

// Software address translation of every EE memory access. A guest page is either backed by host
// memory (the access is a host load or store at a computed address) or belongs to a handler id
// (the access calls that id's function for its width and direction with the physical address).
// One table load, one addition and one sign test decide which.

#include <cstddef>
#include <type_traits>

#include "Utilities/Types.h"
#include "x86/GeneratedCodeGate.h"

struct alignas(16) u128
{
    u64 lo;
    u64 hi;
};

// Handlers receive physical addresses. 8/16/32-bit reads return the value in the low bits of the
// result (callers extend it); the wide forms pass the 8 or 16 bytes through memory. Recompiled
// accesses call them, so each is a boundary (genCodeBoundaryPtr<fn>): a handler that throws then
// reaches the recompiler's caller instead of crossing generated code.
using vtlbMemR8FP = GenCodeBoundaryPtr<u8(TAVRO_FASTCALL*)(u32 addr)>;
using vtlbMemR16FP = GenCodeBoundaryPtr<u16(TAVRO_FASTCALL*)(u32 addr)>;
using vtlbMemR32FP = GenCodeBoundaryPtr<u32(TAVRO_FASTCALL*)(u32 addr)>;
using vtlbMemR64FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, u64* dest)>;
using vtlbMemR128FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, u128* dest)>;
using vtlbMemW8FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, u8 value)>;
using vtlbMemW16FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, u16 value)>;
using vtlbMemW32FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, u32 value)>;
using vtlbMemW64FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, const u64* value)>;
using vtlbMemW128FP = GenCodeBoundaryPtr<void(TAVRO_FASTCALL*)(u32 addr, const u128* value)>;
// Generated code calls through the table slots as plain pointers.
static_assert(sizeof(vtlbMemR8FP) == sizeof(void*) && std::is_trivially_copyable_v<vtlbMemR8FP>,
              "a handler slot is one code pointer");
static_assert(sizeof(vtlbMemW128FP) == sizeof(void*) && std::is_trivially_copyable_v<vtlbMemW128FP>,
              "a handler slot is one code pointer");

typedef u32 vtlbHandler;

constexpr u32 VTLB_PAGE_BITS = 12;
constexpr u32 VTLB_PAGE_SIZE = 1u << VTLB_PAGE_BITS;
constexpr u32 VTLB_PAGE_MASK = VTLB_PAGE_SIZE - 1;
constexpr u32 VTLB_HANDLER_ITEMS = 128;
constexpr u32 VTLB_PMAP_ITEMS = 0x20000;  // 512 MiB of physical space
constexpr u32 VTLB_VMAP_ITEMS = 0x100000; // 4 GiB of virtual space
// Every host address behind guest memory lies below this, so a handled entry shows as negative.
constexpr u32 VTLB_HANDLER_FLAG = 0x80000000;

// The fixed ids that vtlbInit registers first.
enum VtlbFixedHandler : vtlbHandler
{
    VTLB_UNMAPPED_USER = 0,    // virtual pages below 0x80000000 without a mapping
    VTLB_UNMAPPED_KERNEL = 1,  // virtual pages at or above 0x80000000 without a mapping
    VTLB_UNMAPPED_PHYS = 2,    // physical addresses 0x20000000-0x7FFFFFFF
    VTLB_UNMAPPED_PHYS_HI = 3, // physical addresses with bit 31 set
    VTLB_DEFAULT_PHYS = 4,     // physical pages no region claims
};

// Indexed [width][direction][id] by generated code: slot ((width * 2 + direction) * 128 + id).
struct VtlbHandlerTable
{
    vtlbMemR8FP read8[VTLB_HANDLER_ITEMS];
    vtlbMemW8FP write8[VTLB_HANDLER_ITEMS];
    vtlbMemR16FP read16[VTLB_HANDLER_ITEMS];
    vtlbMemW16FP write16[VTLB_HANDLER_ITEMS];
    vtlbMemR32FP read32[VTLB_HANDLER_ITEMS];
    vtlbMemW32FP write32[VTLB_HANDLER_ITEMS];
    vtlbMemR64FP read64[VTLB_HANDLER_ITEMS];
    vtlbMemW64FP write64[VTLB_HANDLER_ITEMS];
    vtlbMemR128FP read128[VTLB_HANDLER_ITEMS];
    vtlbMemW128FP write128[VTLB_HANDLER_ITEMS];
};
static_assert(sizeof(VtlbHandlerTable) == 5 * 2 * 128 * 4, "handler table layout");
static_assert(offsetof(VtlbHandlerTable, write8) == 1 * 128 * 4, "handler table layout");
static_assert(offsetof(VtlbHandlerTable, read32) == 4 * 128 * 4, "handler table layout");
static_assert(offsetof(VtlbHandlerTable, write128) == 9 * 128 * 4, "handler table layout");

// Per physical page: the host address of its first byte, or VTLB_HANDLER_FLAG | id.
struct VtlbPhysicalPageMap
{
    s32 entries[VTLB_PMAP_ITEMS];
};
static_assert(sizeof(VtlbPhysicalPageMap) == 0x80000, "physical map layout");

// Per virtual page V: host address - V, or (VTLB_HANDLER_FLAG | physical page | id) - V.
struct VtlbVirtualPageMap
{
    s32 entries[VTLB_VMAP_ITEMS];
};
static_assert(sizeof(VtlbVirtualPageMap) == 0x400000, "virtual map layout");

// The ten functions of one handler id; null members take the defaults.
struct VtlbHandlerSet
{
    vtlbMemR8FP read8;
    vtlbMemR16FP read16;
    vtlbMemR32FP read32;
    vtlbMemR64FP read64;
    vtlbMemR128FP read128;
    vtlbMemW8FP write8;
    vtlbMemW16FP write16;
    vtlbMemW32FP write32;
    vtlbMemW64FP write64;
    vtlbMemW128FP write128;
};

extern VtlbHandlerTable vtlbHandlerTable;
extern VtlbPhysicalPageMap vtlbPhysicalMap;
// Null until vtlbAllocPageMap; generated code embeds its address.
extern VtlbVirtualPageMap* vtlbVirtualMap;

// Builds the recompilers' handler dispatchers (the first call only); vtlbInit calls it.
void vtlbEmitHandlerDispatchers();

// Set-up. The map build calls them on the emulation thread; nothing here locks.
void vtlbAllocPageMap();
void vtlbFreePageMap();
void vtlbInit();
vtlbHandler vtlbRegisterHandler(vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
                                vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32,
                                vtlbMemW64FP w64, vtlbMemW128FP w128);
vtlbHandler vtlbNewHandler();
void vtlbReassignHandler(vtlbHandler id, vtlbMemR8FP r8, vtlbMemR16FP r16, vtlbMemR32FP r32, vtlbMemR64FP r64,
                         vtlbMemR128FP r128, vtlbMemW8FP w8, vtlbMemW16FP w16, vtlbMemW32FP w32,
                         vtlbMemW64FP w64, vtlbMemW128FP w128);
// The number of ids handed out since the last vtlbInit.
u32 vtlbHandlerCount();

void vtlbMapHandler(vtlbHandler id, u32 start, u32 size);
// Maps the range onto the host block, starting again at the block every mirror bytes (0: no
// mirroring).
void vtlbMapBlock(u32 mirrorSize, u32 rangeSize, void* base, u32 start);
void vtlbMapVirtual(u32 vaddr, u32 paddr, u32 size);
// Maps 16 KiB of virtual space onto the host buffer (the scratchpad TLB entry).
void vtlbMapVirtualBuffer(u32 vaddr, void* buffer);
void vtlbUnmapVirtual(u32 vaddr, u32 size);

// Guest accesses by virtual address. 128-bit addresses must be 16-byte aligned.
u8 vtlbRead8(u32 addr);
u16 vtlbRead16(u32 addr);
u32 vtlbRead32(u32 addr);
void vtlbRead64(u32 addr, u64* dest);
void vtlbRead128(u32 addr, u128* dest);
void vtlbWrite8(u32 addr, u8 value);
void vtlbWrite16(u32 addr, u16 value);
void vtlbWrite32(u32 addr, u32 value);
void vtlbWrite64(u32 addr, const u64* value);
void vtlbWrite128(u32 addr, const u128* value);
