#pragma once

// The host feature bits a test masks to reach another code form, put back when the scope ends,
// however the test leaves it (an assertion that returns early included).

#include "cpudetect.h"

class HostFeatureScope
{
public:
    // Identifies the host first if nothing has yet.
    HostFeatureScope()
    {
        if (!hostCpuInfo.identified)
            hostCpuInfo.Identify();
        m_saved = hostCpuInfo.HostCpuFeatureBits;
    }
    ~HostFeatureScope() { hostCpuInfo.HostCpuFeatureBits = m_saved; }
    HostFeatureScope(const HostFeatureScope&) = delete;
    HostFeatureScope& operator=(const HostFeatureScope&) = delete;

    // The host's bits less the given ones (none: the host's own).
    void mask(u32 bits) const { hostCpuInfo.HostCpuFeatureBits = m_saved & ~bits; }
    // The host's bits as they were when the scope began.
    u32 host() const { return m_saved; }
    bool hostHas(u32 bits) const { return (m_saved & bits) == bits; }

private:
    u32 m_saved = 0;
};
