/*
 * Reserves one host block for the memories of both vector units and has publish keep two sets of
 * pointers into it, the arrays here and the unit records, so that Reserve fills both and Release
 * nulls both.
 */
#include "VuMemory.h"

#include "Memory/EeMemoryMap.h"
#include "VuRegisters.h"

u8* vuMicroMem[2] = {};
u8* vuDataMem[2] = {};

namespace
{
void publish(u8* base)
{
    // A null base must give four nulls: null plus an offset such as 0x1000 would pass a null
    // check.
    vuMicroMem[0] = base ? base + VuBlock::Vu0MicroOffset : nullptr;
    vuDataMem[0] = base ? base + VuBlock::Vu0DataOffset : nullptr;
    vuMicroMem[1] = base ? base + VuBlock::Vu1MicroOffset : nullptr;
    vuDataMem[1] = base ? base + VuBlock::Vu1DataOffset : nullptr;
    vuPublishMemories(vuMicroMem[0], vuDataMem[0], vuMicroMem[1], vuDataMem[1]);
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
    vuResetRegisters();
}
