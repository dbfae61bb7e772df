// STAND-IN for the VIF unpack recompiler (issue 30, H7): the code caches are reserved and reset as
// the recompiler does, but nothing is compiled into them. That issue defines these names in its
// own files and deletes this one.
#include "x86/VifUnpack.h"

VifUnpackRecState nVif[2] = {
    {0, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif0UnpackCache), nullptr, nullptr, nullptr},
    {1, 0, {}, HostAddressMap::megsOf(HostAddressMap::Vif1UnpackCache), nullptr, nullptr, nullptr},
};

void nVifReserve(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    const HostAddressMap::Slot slot = idx ? HostAddressMap::Vif1UnpackCache : HostAddressMap::Vif0UnpackCache;
    recompilerReserveFailed(reserveSlotCache(v.recReserve, slot, v.cacheMegs));
}

void nVifReset(int idx)
{
    VifUnpackRecState& v = nVif[idx];
    v.vifBlocks = std::make_unique<HashBucket>();
    if (v.recReserve)
        v.recReserve->Reset();
    v.recWritePos = v.recReserve ? static_cast<u8*>(v.recReserve->GetPtr()) : nullptr;
}

// No fixed routines: nothing is ever unpacked through them.
void nVifBuildFixedTable() {}
