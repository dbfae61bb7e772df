#pragma once

// SEAM: stand-ins for the CPU back ends that are not written yet, so that the CPU back-end pack
// chooses and falls back for real. Each section names the subsystem whose issue replaces it;
// that issue deletes its section here (and its switch in StandInRecompilers).
//
// A stand-in recompiler is "not built": its Reserve throws Exception::RuntimeError and the pack
// falls back to the interpreter. Switched on, it reserves its code cache exactly as the real
// recompiler does (name, region name, base and range of the host address map, and the failure
// each one reports) but compiles nothing. The stand-in interpreters do nothing and are always
// available.

#include <memory>

#include "BaseVuCpuProvider.h"
#include "R3000ACpuProvider.h"
#include "R5900CpuProvider.h"
#include "System/CodeCacheReserve.h"
#include "Utilities/HostAddressMap.h"

// Which stand-in recompilers reserve their caches; all off in the program.
struct StandInRecompilers
{
    bool ee;
    bool iop;
    bool microVu[2];
    bool superVu[2];
};
extern StandInRecompilers standInRecompilersBuilt;

// ---- R5900 and R3000A recompilers issue -------------------------------------------------------
// Reserve makes its CodeCacheReserve once ("R5900-32 Recompiler Cache", region "EErec", 4 MiB
// committed at the first touch; "R3000A Recompiler Cache", region "IOPrec") and reserves the
// cache size at the map's base, failing through recompilerReserveFailed; Shutdown releases the
// cache; Reset decommits it.
extern R5900CpuProvider eeRecompiler;
extern R3000ACpuProvider iopRecompiler;

// The stand-ins' caches, null until their first Reserve and after Shutdown.
CodeCacheReserve* eeRecCodeCache();
CodeCacheReserve* iopRecCodeCache();

// ---- Vector units and VU interpreter issue ------------------------------------------------------
class IntVuStandIn : public BaseVuCpuProvider
{
public:
    void Reserve() override {}
    void Shutdown() override {}
    void Reset() override {}
    void Execute(u32) override {}
    void ExecuteBlock(bool) override {}
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return 0; }
    void SetCacheReserve(u32) override {}
};

class IntVU0Provider final : public IntVuStandIn
{
};

class IntVU1Provider final : public IntVuStandIn
{
};

// ---- microVU recompiler and SuperVU recompiler issues ---------------------------------------------
class VuRecompilerStandIn : public BaseVuCpuProvider
{
protected:
    const u32 m_index;
    const HostAddressMap::Slot m_slot;
    const char* const m_regionFormat;
    u32 m_cacheMegs;
    std::unique_ptr<CodeCacheReserve> m_cache;

    VuRecompilerStandIn(u32 index, HostAddressMap::Slot slot, const char* regionFormat);

    virtual bool IsBuilt() const = 0;
    // Throws what the recompiler throws when its cache could not be reserved.
    virtual void ReserveFailed() = 0;

public:
    ~VuRecompilerStandIn() override = default;

    void Reserve() override;
    void Shutdown() override;
    void Reset() override;
    void Execute(u32) override {}
    void ExecuteBlock(bool) override {}
    void Clear(u32, u32) override {}
    u32 GetCacheReserve() const override { return m_cacheMegs; }
    void SetCacheReserve(u32 reserveInMegs) override { m_cacheMegs = reserveInMegs; }

    CodeCacheReserve* GetCodeCache() const { return m_cache.get(); }
};

// "Micro VU%u Recompiler Cache", region "mVU%urec"; failure is recompilerReserveFailed's.
class MicroVuStandIn : public VuRecompilerStandIn
{
protected:
    MicroVuStandIn(u32 index, HostAddressMap::Slot slot) : VuRecompilerStandIn(index, slot, "mVU%urec") {}
    bool IsBuilt() const override { return standInRecompilersBuilt.microVu[m_index]; }
    void ReserveFailed() override;
};

// "SuperVU%u Recompiler Cache", region "sVU%urec", 8 MiB below 256 MiB; failure is
// Exception::VirtualMemoryMapConflict.
class SuperVuStandIn : public VuRecompilerStandIn
{
protected:
    SuperVuStandIn(u32 index, HostAddressMap::Slot slot) : VuRecompilerStandIn(index, slot, "sVU%urec") {}
    bool IsBuilt() const override { return standInRecompilersBuilt.superVu[m_index]; }
    void ReserveFailed() override;
};

class MicroVU0Recompiler final : public MicroVuStandIn
{
public:
    MicroVU0Recompiler() : MicroVuStandIn(0, HostAddressMap::MicroVu0Cache) {}
};

class MicroVU1Recompiler final : public MicroVuStandIn
{
public:
    MicroVU1Recompiler() : MicroVuStandIn(1, HostAddressMap::MicroVu1Cache) {}
};

class SuperVU0Recompiler final : public SuperVuStandIn
{
public:
    SuperVU0Recompiler() : SuperVuStandIn(0, HostAddressMap::SuperVu0Cache) {}
};

class SuperVU1Recompiler final : public SuperVuStandIn
{
public:
    SuperVU1Recompiler() : SuperVuStandIn(1, HostAddressMap::SuperVu1Cache) {}
};
