#pragma once

// The host reserve behind every recompiler's code cache: readable, writable and executable,
// committed as the generated code first touches it, and optionally entered under a short region
// name in a process-wide list of named regions.

#include <memory>

#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"

class CodeCacheReserve : public HostMemoryReserve
{
    typedef HostMemoryReserve _parent;

protected:
    wxString m_regionName;
    uptr m_defCommitPages; // committed at once by the first fault
    bool m_registered = false;

public:
    // The name is the display name in logs and errors; nothing is reserved yet.
    explicit CodeCacheReserve(const wxString& name, size_t defCommitBytes = 0);
    ~CodeCacheReserve() override;

    using _parent::Reserve;
    // Registers the range under the region name (when there is one) once it is reserved.
    void* Reserve(size_t size, uptr base, uptr upper_bounds) override;
    void Reset() override;

    // A region name set after Reserve registers the range at once.
    virtual void SetRegionName(const char* utf8);
    virtual void SetRegionName(const wxString& name);
    const wxString& GetRegionName() const { return m_regionName; }

protected:
    bool CommitOnFault(uptr offset) override;
    void OnCommittedBlock(void*) override {}

    void RegisterRegion();
};

// Creates the cache of the address map's slot on first use (named after the slot, with the region
// name when one is given) and reserves megs MiB of it at the slot's base and range. The caller
// checks IsOk and reports a failure the way its recompiler does.
CodeCacheReserve& reserveSlotCache(std::unique_ptr<CodeCacheReserve>& cache, HostAddressMap::Slot slot,
                                   u32 megs, const wxString& regionName = wxString(),
                                   size_t defCommitBytes = 0);

// Returns when the reserve holds a range; otherwise throws Exception::OutOfMemory for it, with the
// message a recompiler shows when its cache cannot be had.
void recompilerReserveFailed(const HostAddressReserve& reserve);

// Named host regions. Names are unique: registering a taken name does nothing.
void registerNamedRegion(const wxString& name, uptr base, uptr size);
// Removes the first entry of that name, if any.
void unregisterNamedRegion(const wxString& name);
bool isNamedRegionRegistered(const wxString& name);
