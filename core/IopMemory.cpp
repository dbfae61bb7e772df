#include "IopMemory.h"

#include "EeMemoryMap.h"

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
    eeMapSeams.iopMemory = nullptr;
}

void IopMainMemory::Commit()
{
    GuestMemoryReserve::Commit();
    eeMapSeams.iopMemory = GetPtr();
}

void IopMainMemory::Decommit()
{
    GuestMemoryReserve::Decommit();
    eeMapSeams.iopMemory = nullptr;
}
