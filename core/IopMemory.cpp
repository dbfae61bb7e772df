/*
 * Publishes the block's address in iopRamBase only while the memory is committed, so a null
 * pointer means there is no IOP RAM to map.
 */
#include "IopMemory.h"

u8* iopRamBase = nullptr;

IopMainMemory::IopMainMemory()
    : GuestMemoryReserve(HostAddressMap::entry(HostAddressMap::IopMainMemory).name, IopBlock::Size)
{
}

IopMainMemory::~IopMainMemory()
{
    Release();
}

void IopMainMemory::Release()
{
    GuestMemoryReserve::Release();
    iopRamBase = nullptr;
}

void IopMainMemory::Commit()
{
    GuestMemoryReserve::Commit();
    iopRamBase = GetPtr();
}

void IopMainMemory::Decommit()
{
    GuestMemoryReserve::Decommit();
    iopRamBase = nullptr;
}
