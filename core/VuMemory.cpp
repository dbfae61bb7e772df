/*
 * Keeps the EE memory map's four vector unit pointers in step with one reserved block. Reserving
 * publishes addresses at the VuBlock offsets, releasing publishes nulls, and a reset clears the
 * block before mapping it again.
 */
#include "VuMemory.h"

#include "EeMemoryMap.h"

namespace
{
// A null base yields four nulls, never bare offsets.
void publish(u8* base)
{
    eeMapSeams.vuMicroMem[0] = base ? base + VuBlock::Vu0MicroOffset : nullptr;
    eeMapSeams.vuDataMem[0] = base ? base + VuBlock::Vu0DataOffset : nullptr;
    eeMapSeams.vuMicroMem[1] = base ? base + VuBlock::Vu1MicroOffset : nullptr;
    eeMapSeams.vuDataMem[1] = base ? base + VuBlock::Vu1DataOffset : nullptr;
}
} // namespace

VuOnChipMemory::VuOnChipMemory()
    : GuestMemoryReserve(HostAddressMap::entry(HostAddressMap::VuOnChipMemory).name, VuBlock::Size)
{
    SetBaseAddr(HostAddressMap::entry(HostAddressMap::VuOnChipMemory).base);
}

VuOnChipMemory::~VuOnChipMemory()
{
    Release();
}

void* VuOnChipMemory::Reserve(uptr preferredBase)
{
    void* base = GuestMemoryReserve::Reserve(preferredBase);
    publish(GetPtr());
    return base;
}

void VuOnChipMemory::Release()
{
    GuestMemoryReserve::Release();
    publish(nullptr);
}

void VuOnChipMemory::Reset()
{
    GuestMemoryReserve::Reset();
    mapVuMemory();
}
