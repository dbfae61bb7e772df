// The interpreter's loads and stores of the general registers. The 8- to 64-bit accesses look the
// page up in the virtual map in place; a load that takes a TLB miss leaves its register alone, as
// the refill handler returns to the instruction and runs it again.
#include <cstring>

#include "R5900.h"
#include "R5900Exceptions.h"
#include "R5900InstrFields.h"
#include "R5900OpcodeTables.h"
#include "Memory/vtlb.h"

using namespace R5900Fields;

namespace
{
// Receives the data of an LD or LQ into GPR 0: the read still happens, nothing keeps the value.
alignas(16) u128 discardedLoad;

u32 effectiveAddress()
{
    return gprRs().UL[0] + static_cast<u32>(simm());
}

void requireAlignment(u32 addr, u32 mask, bool store)
{
    if (addr & mask)
        throw R5900Exception::AddressError(addr, store);
}

template <typename T>
struct Handlers;
template <>
struct Handlers<u8>
{
    static u8 read(u32 id, u32 paddr) { return vtlbHandlerTable.read8[id](paddr); }
    static void write(u32 id, u32 paddr, u8 v) { vtlbHandlerTable.write8[id](paddr, v); }
};
template <>
struct Handlers<u16>
{
    static u16 read(u32 id, u32 paddr) { return vtlbHandlerTable.read16[id](paddr); }
    static void write(u32 id, u32 paddr, u16 v) { vtlbHandlerTable.write16[id](paddr, v); }
};
template <>
struct Handlers<u32>
{
    static u32 read(u32 id, u32 paddr) { return vtlbHandlerTable.read32[id](paddr); }
    static void write(u32 id, u32 paddr, u32 v) { vtlbHandlerTable.write32[id](paddr, v); }
};
template <>
struct Handlers<u64>
{
    static u64 read(u32 id, u32 paddr)
    {
        u64 v = 0;
        vtlbHandlerTable.read64[id](paddr, &v);
        return v;
    }
    static void write(u32 id, u32 paddr, u64 v) { vtlbHandlerTable.write64[id](paddr, &v); }
};

// A non-negative sum of address and page entry is a host address; otherwise the entry's low byte
// is the handler id and the rest, less the flag, the physical address.
template <typename T>
T memRead(u32 addr)
{
    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[addr >> VTLB_PAGE_BITS]);
    const u32 sum = addr + entry;
    if (static_cast<s32>(sum) >= 0)
    {
        T value;
        std::memcpy(&value, reinterpret_cast<const void*>(static_cast<uptr>(sum)), sizeof(T));
        return value;
    }
    const u32 id = entry & 0xFF;
    return Handlers<T>::read(id, sum - id - VTLB_HANDLER_FLAG);
}

template <typename T>
void memWrite(u32 addr, T value)
{
    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[addr >> VTLB_PAGE_BITS]);
    const u32 sum = addr + entry;
    if (static_cast<s32>(sum) >= 0)
    {
        std::memcpy(reinterpret_cast<void*>(static_cast<uptr>(sum)), &value, sizeof(T));
        return;
    }
    const u32 id = entry & 0xFF;
    Handlers<T>::write(id, sum - id - VTLB_HANDLER_FLAG, value);
}

// False when the read took a TLB miss: its value is not the guest's and must not be kept.
template <typename T>
bool load(u32 addr, T& value)
{
    cpuTlbMissTaken = 0;
    value = memRead<T>(addr);
    return !cpuTlbMissTaken;
}

template <typename T, typename Extended>
void loadExtended(u32 alignMask)
{
    const u32 addr = effectiveAddress();
    requireAlignment(addr, alignMask, false);
    T value;
    if (load(addr, value))
        writeUD0(rt(), static_cast<u64>(static_cast<Extended>(value)));
}

template <typename T>
void store(u32 alignMask, T value)
{
    const u32 addr = effectiveAddress();
    requireAlignment(addr, alignMask, true);
    memWrite<T>(addr, value);
}

// Merge masks and shifts of the unaligned forms, by the low address bits k.
constexpr u32 LwlMask[4] = {0x00FFFFFF, 0x0000FFFF, 0x000000FF, 0};
constexpr u32 LwrMask[4] = {0, 0xFF000000, 0xFFFF0000, 0xFFFFFF00};
constexpr u32 SwlMask[4] = {0xFFFFFF00, 0xFFFF0000, 0xFF000000, 0};
constexpr u32 SwrMask[4] = {0, 0x000000FF, 0x0000FFFF, 0x00FFFFFF};
constexpr u64 LdlMask[8] = {
    0x00FFFFFFFFFFFFFFull, 0x0000FFFFFFFFFFFFull, 0x000000FFFFFFFFFFull, 0x00000000FFFFFFFFull,
    0x0000000000FFFFFFull, 0x000000000000FFFFull, 0x00000000000000FFull, 0};
constexpr u64 LdrMask[8] = {0,
                            0xFF00000000000000ull,
                            0xFFFF000000000000ull,
                            0xFFFFFF0000000000ull,
                            0xFFFFFFFF00000000ull,
                            0xFFFFFFFFFF000000ull,
                            0xFFFFFFFFFFFF0000ull,
                            0xFFFFFFFFFFFFFF00ull};
constexpr u64 SdlMask[8] = {
    0xFFFFFFFFFFFFFF00ull, 0xFFFFFFFFFFFF0000ull, 0xFFFFFFFFFF000000ull, 0xFFFFFFFF00000000ull,
    0xFFFFFF0000000000ull, 0xFFFF000000000000ull, 0xFF00000000000000ull, 0};
constexpr u64 SdrMask[8] = {0,
                            0x00000000000000FFull,
                            0x000000000000FFFFull,
                            0x0000000000FFFFFFull,
                            0x00000000FFFFFFFFull,
                            0x000000FFFFFFFFFFull,
                            0x0000FFFFFFFFFFFFull,
                            0x00FFFFFFFFFFFFFFull};

// Reads the aligned unit of an unaligned form; false after a TLB miss.
template <typename T>
bool loadAligned(u32& k, u32& aligned, T& memory)
{
    const u32 addr = effectiveAddress();
    k = addr & (sizeof(T) - 1);
    aligned = addr & ~static_cast<u32>(sizeof(T) - 1);
    return load(aligned, memory);
}
} // namespace

namespace R5900Interp
{
void LB()
{
    loadExtended<u8, s8>(0);
}
void LBU()
{
    loadExtended<u8, u8>(0);
}
void LH()
{
    loadExtended<u16, s16>(1);
}
void LHU()
{
    loadExtended<u16, u16>(1);
}
void LW()
{
    loadExtended<u32, s32>(3);
}
void LWU()
{
    loadExtended<u32, u32>(3);
}

void LD()
{
    const u32 addr = effectiveAddress();
    requireAlignment(addr, 7, false);
    u64 value;
    if (!load(addr, value))
        return;
    if (rt())
        gprRt().UD[0] = value;
    else
        discardedLoad.lo = value;
}

void LQ()
{
    alignas(16) u128 value;
    cpuTlbMissTaken = 0;
    vtlbRead128(effectiveAddress() & ~0xFu, &value);
    if (cpuTlbMissTaken)
        return;
    if (rt())
        std::memcpy(&gprRt(), &value, sizeof(value));
    else
        discardedLoad = value;
}

void LWL()
{
    u32 k, aligned, m;
    if (!loadAligned(k, aligned, m) || !rt())
        return;
    const u32 w = (m << (24 - 8 * k)) | (gprRt().UL[0] & LwlMask[k]);
    gprRt().UD[0] = signExtend32(w);
}

void LWR()
{
    u32 k, aligned, m;
    if (!loadAligned(k, aligned, m) || !rt())
        return;
    const u32 w = (m >> (8 * k)) | (gprRt().UL[0] & LwrMask[k]);
    // Only the whole word (k = 0) extends its sign; the others leave the upper word alone.
    if (k == 0)
        gprRt().UD[0] = signExtend32(w);
    else
        gprRt().UL[0] = w;
}

void LDL()
{
    u32 k, aligned;
    u64 m;
    if (!loadAligned(k, aligned, m) || !rt())
        return;
    gprRt().UD[0] = (m << (56 - 8 * k)) | (gprRt().UD[0] & LdlMask[k]);
}

void LDR()
{
    u32 k, aligned;
    u64 m;
    if (!loadAligned(k, aligned, m) || !rt())
        return;
    gprRt().UD[0] = (m >> (8 * k)) | (gprRt().UD[0] & LdrMask[k]);
}

void SB()
{
    store<u8>(0, gprRt().UC[0]);
}
void SH()
{
    store<u16>(1, gprRt().US[0]);
}
void SW()
{
    store<u32>(3, gprRt().UL[0]);
}
void SD()
{
    store<u64>(7, gprRt().UD[0]);
}

void SQ()
{
    alignas(16) u128 value;
    std::memcpy(&value, &gprRt(), sizeof(value));
    vtlbWrite128(effectiveAddress() & ~0xFu, &value);
}

// The partial stores read the aligned unit, merge and write it back with a fresh lookup; a miss on
// the read leaves memory alone.
void SWL()
{
    u32 k, aligned, m;
    if (loadAligned(k, aligned, m))
        memWrite<u32>(aligned, (gprRt().UL[0] >> (24 - 8 * k)) | (m & SwlMask[k]));
}

void SWR()
{
    u32 k, aligned, m;
    if (loadAligned(k, aligned, m))
        memWrite<u32>(aligned, (gprRt().UL[0] << (8 * k)) | (m & SwrMask[k]));
}

void SDL()
{
    u32 k, aligned;
    u64 m;
    if (loadAligned(k, aligned, m))
        memWrite<u64>(aligned, (gprRt().UD[0] >> (56 - 8 * k)) | (m & SdlMask[k]));
}

void SDR()
{
    u32 k, aligned;
    u64 m;
    if (loadAligned(k, aligned, m))
        memWrite<u64>(aligned, (gprRt().UD[0] << (8 * k)) | (m & SdrMask[k]));
}
} // namespace R5900Interp
