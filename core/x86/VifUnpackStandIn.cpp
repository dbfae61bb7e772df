/*
 * Holds the recompiler state of both VIF units' unpack caches and moves it through two steps, each
 * taking the unit index. Reserving claims the code range that the host address map assigns to the
 * unit. Resetting empties the block table and rewinds the write position, which is null if nothing
 * was reserved.
 */
#include "x86/VifUnpackStandIn.h"

#include "Utilities/HostAddressMap.h"

static constexpr u32 cacheMegsOf(HostAddressMap::Slot slot)
{
    return HostAddressMap::entry(slot).size / HostAddressMap::MiB;
}

VifUnpackRecState nVif[2] = {
    {0, 0, {}, cacheMegsOf(HostAddressMap::Vif0UnpackCache), nullptr, nullptr, nullptr},
    {1, 0, {}, cacheMegsOf(HostAddressMap::Vif1UnpackCache), nullptr, nullptr, nullptr},
};

static HostAddressMap::Slot cacheSlot(int idx)
{
    return idx ? HostAddressMap::Vif1UnpackCache : HostAddressMap::Vif0UnpackCache;
}

void nVifReserve(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    const HostAddressMap::Entry& e = HostAddressMap::entry(cacheSlot(idx));
    if (!v.recReserve)
        v.recReserve = std::make_unique<CodeCacheReserve>(e.name);
    v.recReserve->Reserve(size_t(v.cacheMegs) * HostAddressMap::MiB, e.base, e.upperBound);
    recompilerReserveFailed(*v.recReserve);
}

void nVifReset(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    // The table is replaced together with the rewind, since its old blocks refer to code that will
    // be overwritten.
    v.vifBlocks = std::make_unique<HashBucket>();
    if (v.recReserve)
        v.recReserve->Reset();
    v.recWritePos = v.recReserve ? static_cast<u8*>(v.recReserve->GetPtr()) : nullptr;
}
