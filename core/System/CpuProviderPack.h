#pragma once

// Owner of the CPU back ends whose construction reserves host memory. It reserves the EE and IOP
// recompilers' caches, builds the six vector-unit providers, keeps the error of every recompiler
// that could not reserve, and points eeCpu, iopCpu, vu0Cpu and vu1Cpu at the back ends the
// settings choose, falling back to an interpreter where the chosen recompiler failed.

#include <memory>

#include "VU/BaseVuCpuProvider.h"
#include "Utilities/Exceptions.h"

struct RecompilerConfig;

// One vector-unit provider, reserved at construction. A provider whose Reserve threw is dropped
// (null) and its error kept; a held provider is shut down at destruction.
class CpuProviderHolder
{
public:
    std::unique_ptr<BaseVuCpuProvider> Provider;
    std::unique_ptr<Exception::RuntimeError> Error;

    explicit CpuProviderHolder(std::unique_ptr<BaseVuCpuProvider> provider);
    virtual ~CpuProviderHolder();
    CpuProviderHolder(const CpuProviderHolder&) = delete;
    CpuProviderHolder& operator=(const CpuProviderHolder&) = delete;
};

// Built in member order, destroyed in the reverse order.
class CpuProviderSet
{
public:
    CpuProviderHolder superVU0;
    CpuProviderHolder superVU1;
    CpuProviderHolder microVU0;
    CpuProviderHolder microVU1;
    CpuProviderHolder interpVU0;
    CpuProviderHolder interpVU1;

    CpuProviderSet();
    virtual ~CpuProviderSet() = default;
};

class SysCpuProviderPack
{
protected:
    std::unique_ptr<Exception::RuntimeError> m_eeRecError;
    std::unique_ptr<Exception::RuntimeError> m_iopRecError;
    std::unique_ptr<CpuProviderSet> m_vuProviders;

public:
    // Reserves every recompiler; one that cannot reserve is logged and kept as an error, never thrown.
    SysCpuProviderPack();
    virtual ~SysCpuProviderPack();
    SysCpuProviderPack(const SysCpuProviderPack&) = delete;
    SysCpuProviderPack& operator=(const SysCpuProviderPack&) = delete;

    // True when a recompiler these settings select failed to reserve.
    bool AnySelectedRecFailed(const RecompilerConfig& recOpts) const;
    // Chooses the four back ends from emuConfig. A failed recompiler is never chosen.
    void ApplyConfig() const;
    // Shuts the IOP and EE recompilers down; logs and swallows what they throw.
    void CleanupMess() noexcept;

    const Exception::RuntimeError* GetEeRecError() const { return m_eeRecError.get(); }
    const Exception::RuntimeError* GetIopRecError() const { return m_iopRecError.get(); }
    const CpuProviderSet& GetVuProviders() const { return *m_vuProviders; }
};

// The application's pack: the application builds it at start-up, after reserving the memory set,
// and points this at it before any back end is reset.
extern SysCpuProviderPack* appCpuProviderPack;

// Applies the settings with appCpuProviderPack and resets every current back end and both VIF
// unpack recompilers.
void resetCpuProviders();

// The host commit routine's callback when the host is short of memory (HostCommitFailureHook,
// installed by the application at start-up): grows the code cache of every current back end by
// half and resets it. The byte count plays no part.
void growRecompilerCaches(size_t bytes);
