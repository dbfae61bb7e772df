/*
 * Takes the EE, IOP and VU memories through reserving, committing, clearing, decommitting and
 * releasing as one set, along with the page map and the VIF code caches that depend on them.
 * ReserveAll has to come first; ResetMemories commits by itself, and ReleaseAll decommits by
 * itself.
 */
#include "System/VmMemorySet.h"

#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Memory/vtlb.h"
#include "x86/VifUnpack.h"

VmMemorySet::~VmMemorySet()
{
    try
    {
        // In a destructor this virtual call runs this class's ReleaseAll, not an override.
        ReleaseAll();
    }
    DESTRUCTOR_CATCHALL
}

void VmMemorySet::ReserveAll()
{
    createPageFaultEvents();
    if (DevConsoleEnabled)
        DevConsole.WriteLine(13, L"Mapping host memory for virtual systems...");
    ConsoleIndentGuard indent;

    m_ee.Reserve(HostAddressMap::entry(HostAddressMap::EeMainMemory).base);
    m_iop.Reserve(HostAddressMap::entry(HostAddressMap::IopMainMemory).base);
    m_vu.Reserve();
    nVifReserve(0);
    nVifReserve(1);
}

void VmMemorySet::CommitAll()
{
    vtlbAllocPageMap();
    // If just one block is missing, Commit is called on all three, also on those already
    // committed.
    if (m_ee.IsCommitted() && m_iop.IsCommitted() && m_vu.IsCommitted())
        return;
    if (DevConsoleEnabled)
        DevConsole.WriteLine(13, L"Allocating host memory for virtual systems...");
    ConsoleIndentGuard indent;

    m_ee.Commit();
    m_iop.Commit();
    m_vu.Commit();
}

void VmMemorySet::ResetMemories()
{
    CommitAll();
    if (DevConsoleEnabled)
        DevConsole.WriteLine(13, L"Resetting host memory for virtual systems...");
    ConsoleIndentGuard indent;

    // The EE map build maps the IOP and VU blocks, which the commit above has published.
    m_ee.Reset();
    m_iop.Reset();
    m_vu.Reset();
}

void VmMemorySet::DecommitAll()
{
    if (!AnyCommitted())
        return;
    Console.WriteLine(3, L"Decommitting host memory for virtual systems...");
    ConsoleIndentGuard indent;

    m_ee.Decommit();
    m_iop.Decommit();
    m_vu.Decommit();
    for (VifUnpackRecState& vif : nVif)
    {
        vif.recWritePos = nullptr;
        // The reserve is null once ReleaseAll has dropped it.
        if (vif.recReserve)
            vif.recReserve->Reset();
        vif.vifBlocks.reset();
    }
    vtlbFreePageMap();
}

void VmMemorySet::ReleaseAll()
{
    DecommitAll();
    Console.WriteLine(3, L"Releasing host memory maps for virtual systems...");
    ConsoleIndentGuard indent;

    // DecommitAll returns early when no block is committed, yet CommitAll allocates the page map
    // before the blocks, so the map may still be there.
    vtlbFreePageMap();
    for (VifUnpackRecState& vif : nVif)
    {
        vif.recWritePos = nullptr;
        vif.recReserve.reset();
    }
    m_ee.Decommit();
    m_iop.Decommit();
    m_vu.Decommit();

    // Cleared before it goes, so a fault on another thread finds no source rather than a freed one.
    PageFaultSource* source = PageFaultEvents;
    __atomic_store_n(&PageFaultEvents, nullptr, __ATOMIC_RELEASE);
    // On a second call the pointer is null and delete does nothing.
    delete source;
}
