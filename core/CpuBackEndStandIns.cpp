/*
 * Supplies CPU back ends that execute no guest code, as function tables for the EE and IOP and as
 * classes for the vector units. The recompiler ones still manage a code cache: Reserve throws
 * while the back end's switch in standInRecompilersBuilt is off, and otherwise creates the cache
 * object if there is none and reserves address space for it. Reset acts only on an existing cache,
 * and Shutdown destroys it, after which Reserve can build a new one. Cache sizes are held in MiB
 * and are read at Reserve.
 */
#include "CpuBackEndStandIns.h"

#include "R5900Exceptions.h"
#include "Utilities/Exceptions.h"

StandInRecompilers standInRecompilersBuilt = {};

namespace
{
// Returns the exception instead of throwing it, so the throw stays visible in each Reserve.
Exception::RuntimeError notBuilt(const char* cacheName)
{
    Exception::RuntimeError ex;
    ex.SetDiagMsg(wxString::Format(L"%s: this build has no recompiler to use it.", cacheName));
    return ex;
}

void nothing() {}
void clearNothing(u32, u32) {}
u32 noCacheReserve()
{
    return 0;
}
void ignoreCacheReserve(u32) {}
} // namespace

static void rethrowException(const Exception::BaseException& ex)
{
    ex.Rethrow();
}

static void rethrowCpuException(const BaseR5900Exception& ex)
{
    ex.Rethrow();
}

// ---- IOP, CDVD and boot media issue ---------------------------------------------------------------

static s32 executeNothing(s32)
{
    return 0;
}

R3000ACpuProvider iopInterpreter = {nothing,      nothing, executeNothing, executeNothing,
                                    clearNothing, nothing, noCacheReserve, ignoreCacheReserve};
// Points at the interpreter from the start, so it is usable before a provider has been chosen.
R3000ACpuProvider* iopCpu = &iopInterpreter;

// ---- R5900 and R3000A recompilers issue -----------------------------------------------------------

namespace
{
struct RecompilerStandIn
{
    HostAddressMap::Slot slot;
    const char* regionName;
    size_t defCommitBytes;
    // A pointer to member, so the switch is looked up at each Reserve and may be changed between
    // calls.
    bool StandInRecompilers::*built;
    u32 cacheMegs;
    std::unique_ptr<CodeCacheReserve> cache;
};

// Whole MiB only, as the division drops any remainder: an entry of 67108864 bytes gives 64.
constexpr u32 mapMegs(HostAddressMap::Slot slot)
{
    return HostAddressMap::entry(slot).size / HostAddressMap::MiB;
}

RecompilerStandIn eeRec = {
    HostAddressMap::EeRecCache,          "EErec", 4 * HostAddressMap::MiB, &StandInRecompilers::ee,
    mapMegs(HostAddressMap::EeRecCache), nullptr};
RecompilerStandIn iopRec = {HostAddressMap::IopRecCache,          "IOPrec", 0, &StandInRecompilers::iop,
                            mapMegs(HostAddressMap::IopRecCache), nullptr};

// The provider tables hold plain function pointers with no context argument, so the record is a
// template parameter and each recompiler gets its own set of functions.
template <RecompilerStandIn& rec>
void recReserve()
{
    const HostAddressMap::Entry& e = HostAddressMap::entry(rec.slot);
    if (!(standInRecompilersBuilt.*rec.built))
        throw notBuilt(e.name);
    // A repeated Reserve keeps the same object, so pointers from the cache getters stay valid
    // until Shutdown.
    if (!rec.cache)
    {
        rec.cache = std::make_unique<CodeCacheReserve>(e.name, rec.defCommitBytes);
        rec.cache->SetRegionName(rec.regionName);
    }
    rec.cache->Reserve(size_t(rec.cacheMegs) * HostAddressMap::MiB, e.base, e.upperBound);
    recompilerReserveFailed(*rec.cache);
}

template <RecompilerStandIn& rec>
void recShutdown()
{
    // Only the cache goes; cacheMegs keeps its value for the next Reserve.
    rec.cache.reset();
}

template <RecompilerStandIn& rec>
void recReset()
{
    if (rec.cache)
        rec.cache->Reset();
}

template <RecompilerStandIn& rec>
u32 recGetCacheReserve()
{
    return rec.cacheMegs;
}

template <RecompilerStandIn& rec>
void recSetCacheReserve(u32 megs)
{
    // Only stored: a cache that is already reserved keeps its size until the next Reserve.
    rec.cacheMegs = megs;
}
} // namespace

R5900CpuProvider eeRecompiler = {recReserve<eeRec>,
                                 recShutdown<eeRec>,
                                 recReset<eeRec>,
                                 nothing,
                                 nothing,
                                 nothing,
                                 rethrowException,
                                 rethrowCpuException,
                                 clearNothing,
                                 recGetCacheReserve<eeRec>,
                                 recSetCacheReserve<eeRec>};

// Entries are matched by position, and the order differs from eeRecompiler: Reset is second and
// Shutdown sixth here, against third and second there. Both have the same signature, so the
// compiler would not notice a swap.
R3000ACpuProvider iopRecompiler = {recReserve<iopRec>,
                                   recReset<iopRec>,
                                   executeNothing,
                                   executeNothing,
                                   clearNothing,
                                   recShutdown<iopRec>,
                                   recGetCacheReserve<iopRec>,
                                   recSetCacheReserve<iopRec>};

// The record keeps ownership; the pointer dangles once Shutdown has run.
CodeCacheReserve* eeRecCodeCache()
{
    return eeRec.cache.get();
}

CodeCacheReserve* iopRecCodeCache()
{
    return iopRec.cache.get();
}

// ---- Vector units and VU interpreter issue --------------------------------------------------------

BaseVuCpuProvider* vu0Cpu = nullptr;
// Null until a provider is assigned, as is vu0Cpu, while iopCpu has a default.
BaseVuCpuProvider* vu1Cpu = nullptr;

// ---- microVU recompiler and SuperVU recompiler issues ---------------------------------------------

VuRecompilerStandIn::VuRecompilerStandIn(u32 index, HostAddressMap::Slot slot, const char* regionFormat)
    : m_index(index), m_slot(slot), m_regionFormat(regionFormat),
      m_cacheMegs(HostAddressMap::entry(slot).size / HostAddressMap::MiB)
{
}

void VuRecompilerStandIn::Reserve()
{
    const HostAddressMap::Entry& e = HostAddressMap::entry(m_slot);
    if (!IsBuilt())
        throw notBuilt(e.name);
    if (!m_cache)
    {
        m_cache = std::make_unique<CodeCacheReserve>(e.name);
        // The format takes the unit index: "mVU%urec" with index 1 gives "mVU1rec".
        m_cache->SetRegionName(wxString::Format(m_regionFormat, m_index));
    }
    // ReserveFailed is called with m_cache still set, because both overrides dereference it for
    // their report.
    if (!m_cache->Reserve(size_t(m_cacheMegs) * HostAddressMap::MiB, e.base, e.upperBound))
        ReserveFailed();
}

void VuRecompilerStandIn::Shutdown()
{
    m_cache.reset();
}

void VuRecompilerStandIn::Reset()
{
    if (m_cache)
        m_cache->Reset();
}

void MicroVuStandIn::ReserveFailed()
{
    recompilerReserveFailed(*m_cache);
}

void SuperVuStandIn::ReserveFailed()
{
    throw Exception::VirtualMemoryMapConflict(m_cache->GetName());
}
