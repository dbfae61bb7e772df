/*
 * Recompilers that reserve real address ranges through reserveSlotCache but generate no code. The
 * EE and IOP ones are tables of plain functions, made from templates bound to the static records
 * eeRec and iopRec; the microVU and SuperVU ones define the class members and keep the cache in
 * the object. Every Reserve first reads fakeRecompilersBuilt, so the flags must be set before a
 * pack is built. Shutdown destroys the cache, while Reset keeps it and its address range.
 */
#include "FakeRecompilers.h"

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Exceptions.h"
#include "EE/R5900OpcodeTables.h"
#include "core/TestBackEnds.h"
#include "x86/microVU/MicroVu.h"
#include "x86/SuperVU/SuperVu.h"

// All false until a test sets them, so a Reserve before that throws.
FakeRecompilers fakeRecompilersBuilt = {};

// The opcode records name a translator each; nothing here compiles.
#define FAKE_TRANSLATOR(name)                                                                                \
    void rec##name() {}
// Expands the macro once per entry: an entry X yields an empty function recX, which gives the
// opcode records something to link to.
R5900_INTERPRETER_ENTRIES(FAKE_TRANSLATOR)
#undef FAKE_TRANSLATOR

namespace
{
// State behind one provider table. Shutdown destroys the cache but leaves cacheMegs alone, so a
// size set by a test lasts until it is set again; the fixture therefore saves and restores it.
struct EeIopRecompiler
{
    HostAddressMap::Slot slot;
    const char* regionName;
    size_t defCommitBytes;
    // Names the flag instead of copying it, so Reserve sees the value at the time of the call.
    bool FakeRecompilers::*built;
    u32 cacheMegs;
    std::unique_ptr<CodeCacheReserve> cache;
};

EeIopRecompiler eeRec = {HostAddressMap::EeRecCache,
                         "EErec",
                         4 * HostAddressMap::MiB,
                         &FakeRecompilers::ee,
                         HostAddressMap::megsOf(HostAddressMap::EeRecCache),
                         nullptr};
EeIopRecompiler iopRec = {HostAddressMap::IopRecCache,
                          "IOPrec",
                          0,
                          &FakeRecompilers::iop,
                          HostAddressMap::megsOf(HostAddressMap::IopRecCache),
                          nullptr};

// The record is a template argument, so each instance is a function of its own without a parameter
// for it, as the function pointers in the provider tables require.
template <EeIopRecompiler& rec>
void recReserve()
{
    if (!(fakeRecompilersBuilt.*rec.built))
        throw TestBackEnds::notBuiltError(HostAddressMap::entry(rec.slot).name);
    // Reads cacheMegs now, so SetCacheReserve has to come before this. The reservation is handed
    // on whether or not it worked; only a failed one ends up as an error in the pack.
    recompilerReserveFailed(
        reserveSlotCache(rec.cache, rec.slot, rec.cacheMegs, rec.regionName, rec.defCommitBytes));
}

template <EeIopRecompiler& rec>
void recShutdown()
{
    // Resetting an empty pointer does nothing, so Shutdown may be called twice or without a
    // Reserve.
    rec.cache.reset();
}

template <EeIopRecompiler& rec>
void recReset()
{
    // There is no cache before the first Reserve, after a Shutdown or when the recompiler was not
    // built.
    if (rec.cache)
        rec.cache->Reset();
}

template <EeIopRecompiler& rec>
u32 recGetCacheReserve()
{
    return rec.cacheMegs;
}

template <EeIopRecompiler& rec>
void recSetCacheReserve(u32 megs)
{
    // Only stores the number; a cache that already exists is not resized here.
    rec.cacheMegs = megs;
}
} // namespace

R5900CpuProvider eeRecompiler = {
    .Reserve = recReserve<eeRec>,
    .Shutdown = recShutdown<eeRec>,
    .Reset = recReset<eeRec>,
    .Step = TestBackEnds::ignore,
    .Execute = TestBackEnds::ignore,
    .CheckExecutionState = TestBackEnds::ignore,
    .RethrowException = [](const Exception::BaseException& ex) { ex.Rethrow(); },
    .RethrowCpuException = [](const BaseR5900Exception& ex) { ex.Rethrow(); },
    .Clear = TestBackEnds::clearNothing,
    .GetCacheReserve = recGetCacheReserve<eeRec>,
    .SetCacheReserve = recSetCacheReserve<eeRec>,
};

R3000ACpuProvider iopRecompiler = {
    .Reserve = recReserve<iopRec>,
    .Reset = recReset<iopRec>,
    .Execute = TestBackEnds::ignore,
    .ExecuteBlock = TestBackEnds::executeNothing,
    .Clear = TestBackEnds::clearNothing,
    .Shutdown = recShutdown<iopRec>,
    .GetCacheReserve = recGetCacheReserve<iopRec>,
    .SetCacheReserve = recSetCacheReserve<iopRec>,
};

// The record keeps ownership, so the pointer must not be used after the next Shutdown.
CodeCacheReserve* eeRecCodeCache()
{
    return eeRec.cache.get();
}

CodeCacheReserve* iopRecCodeCache()
{
    return iopRec.cache.get();
}

// ---- microVU and SuperVU ------------------------------------------------------------------------

namespace
{
// Creates the cache once and reserves it; false when no range could be had.
bool reserveVuCache(std::unique_ptr<CodeCacheReserve>& cache, HostAddressMap::Slot slot, u32 megs,
                    const char* regionFormat, u32 index, bool built)
{
    // A back end that is switched off throws, whereas a missing address range is returned as
    // false, which lets each caller report it in its own way.
    if (!built)
        throw TestBackEnds::notBuiltError(HostAddressMap::entry(slot).name);
    // The format takes the unit index: "mVU%urec" with index 1 gives the region name mVU1rec.
    return reserveSlotCache(cache, slot, megs, wxString::Format(regionFormat, index)).IsOk();
}
} // namespace

// The real back end's destructor lives with its other members, which this file replaces.
MicroVuRecompiler::~MicroVuRecompiler() = default;

void MicroVuRecompiler::Reserve()
{
    // m_cache is dereferenced after a failure too, so the helper has to leave the object in place
    // even when no range was found.
    if (!reserveVuCache(m_cache, m_slot, m_cacheMegs, "mVU%urec", m_index,
                        fakeRecompilersBuilt.microVu[m_index]))
        recompilerReserveFailed(*m_cache);
}

void SuperVuRecompiler::Reserve()
{
    // Unlike microVU, a full range is reported as a VirtualMemoryMapConflict, the type the pack
    // tests look for in the SuperVU holders.
    if (!reserveVuCache(m_cache, m_slot, m_cacheMegs, "sVU%urec", m_index,
                        fakeRecompilersBuilt.superVu[m_index]))
        throw Exception::VirtualMemoryMapConflict(m_cache->GetName());
}

#define FAKE_VU_RECOMPILER(classname)                                                                        \
    void classname::Shutdown()                                                                               \
    {                                                                                                        \
        m_cache.reset();                                                                                     \
    }                                                                                                        \
    void classname::Reset()                                                                                  \
    {                                                                                                        \
        if (m_cache)                                                                                         \
            m_cache->Reset();                                                                                \
    }                                                                                                        \
    void classname::Execute(u32) {}                                                                          \
    void classname::Clear(u32, u32) {}

FAKE_VU_RECOMPILER(MicroVuRecompiler)
FAKE_VU_RECOMPILER(SuperVuRecompiler)
