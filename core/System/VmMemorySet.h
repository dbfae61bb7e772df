#pragma once

// Owner of the emulated memories: the EE, IOP and VU blocks (and with them the VIF unpack
// recompilers' code caches and the VTLB's virtual page map), taken through their life steps
// together.

#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "VU/VuMemory.h"

class VmMemorySet
{
protected:
    EeMainMemory m_ee;
    IopMainMemory m_iop;
    VuOnChipMemory m_vu;

public:
    VmMemorySet() = default;
    // Releases everything; the blocks' ranges are given back as the members go.
    virtual ~VmMemorySet();
    VmMemorySet(const VmMemorySet&) = delete;
    VmMemorySet& operator=(const VmMemorySet&) = delete;

    // At start-up, before anything else reserves host memory. Creates the page-fault source.
    virtual void ReserveAll();
    // Does nothing (besides making sure of the VTLB map) when every block is committed.
    virtual void CommitAll();
    // Commits, then clears every block and rebuilds the EE memory map.
    virtual void ResetMemories();
    // Does nothing when no block is committed. The ranges stay reserved.
    virtual void DecommitAll();
    // Decommits, drops the VIF code caches and deletes the page-fault source.
    virtual void ReleaseAll();

    const EeMainMemory& EeMemory() const { return m_ee; }
    const IopMainMemory& IopMemory() const { return m_iop; }
    const VuOnChipMemory& VuMemory() const { return m_vu; }

protected:
    bool AnyCommitted() const { return m_ee.IsCommitted() || m_iop.IsCommitted() || m_vu.IsCommitted(); }
};

// The application's memory set, created at start-up; the emulation thread commits, resets and
// decommits the emulated memories through it.
extern VmMemorySet* appVmMemory;
