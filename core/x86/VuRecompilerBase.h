#pragma once

// What the two VU recompilers share: a code cache at a slot of the host address map, its size in
// MiB, and the unit they compile for.

#include <memory>

#include "VU/BaseVuCpuProvider.h"
#include "System/CodeCacheReserve.h"

class VuRecompilerBase : public BaseVuCpuProvider
{
protected:
    const u32 m_index;
    const HostAddressMap::Slot m_slot;
    u32 m_cacheMegs;
    std::unique_ptr<CodeCacheReserve> m_cache;

    VuRecompilerBase(u32 index, HostAddressMap::Slot slot)
        : BaseVuCpuProvider(index), m_index(index), m_slot(slot), m_cacheMegs(HostAddressMap::megsOf(slot))
    {
    }

public:
    u32 GetCacheReserve() const override { return m_cacheMegs; }
    void SetCacheReserve(u32 reserveInMegs) override { m_cacheMegs = reserveInMegs; }

    // Null until the first Reserve and after Shutdown.
    CodeCacheReserve* GetCodeCache() const { return m_cache.get(); }
};
