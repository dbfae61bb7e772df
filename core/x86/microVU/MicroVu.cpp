/*
 * Sets up, resets, runs and tears down the recompiler state of the two vector units. A provider
 * works on one of two global states, picked by its unit index. Reserve checks the host, clears the
 * state and obtains the code cache and the dispatcher page; Execute enters generated code only
 * while an entry stub exists, so a Reset has to come between the two. Clear forgets lookups but
 * keeps compiled code. Without a reservation usageCount turns Reset, Clear and Shutdown into
 * no-ops.
 */
#include "x86/microVU/MicroVu.h"

#include <sys/mman.h>

#include <cstring>

#include "Utilities/Exceptions.h"
#include "Utilities/Translation.h"
#include "VU/VuRegisters.h"
#include "cpudetect.h"
#include "x86/microVU/MicroVuCompiler.h"

// Generated code embeds addresses inside these objects, so they must stay in place. The alignment
// matters because registers are spilled into them with movaps, which faults on a misaligned
// address.
alignas(16) MicroVUState microVU0;
alignas(16) MicroVUState microVU1;

namespace
{
MicroVUState& stateOf(u32 index)
{
    return index ? microVU1 : microVU0;
}

// The dispatcher pages are not part of the address map: the stubs are called and call out
// absolutely or by rel32, which reaches everywhere in a 32-bit process.
u8* commitDispatcherPage()
{
    void* page =
        mmap(nullptr, 0x1000, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return page == MAP_FAILED ? nullptr : static_cast<u8*>(page);
}
} // namespace

void mVUcheckHost(u32 index, const HostCpuInfo& host)
{
    static constexpr struct
    {
        u32 bit;
        const wchar_t* name;
    } required[] = {{HostMmxBit, L"MMX"}, {HostSseBit, L"SSE"}, {HostSse2Bit, L"SSE2"}};
    for (const auto& r : required)
    {
        if (host.HostCpuFeatureBits & r.bit)
            continue;
        Exception::HardwareDeficiency ex;
        ex.SetDiagMsg(
            wxString::Format(L"microVU%d recompiler init failed: %s is not available.", index, r.name));
        ex.SetUserMsg(
            wxString::Format(GetTranslationString(L"%s Extensions not found.  microVU requires a host "
                                                  L"CPU with MMX, SSE, and SSE2 extensions."),
                             r.name));
        throw ex;
    }
}

void mVUsetup(MicroVUState& mVU, u32 index)
{
    mVUcheckHost(index, hostCpuInfo);
    // Clears by layout: the members from block up to, but not including, cacheBase. Moving a
    // member across either boundary changes whether it is reset here.
    std::memset(&mVU.block, 0, offsetof(MicroVUState, cacheBase) - offsetof(MicroVUState, block));
    mVU.index = index;
    mVU.microMemBytes = mVU.dataMemBytes = index ? 0x4000 : 0x1000;
    mVU.progWords = mVU.microMemBytes / 4;
    // The mask wraps word positions and needs a power of two: VU0 has 0x1000 / 4 = 0x400 words,
    // hence mask 0x3FF.
    mVU.progWordMask = mVU.progWords - 1;
    mVU.cop2Mode = 0;
    mVU.regAllocator.vuIndex = s32(index);
    mVU.regAllocator.clearAll();
}

void mVUrelease(MicroVUState& mVU)
{
    if (mVU.dispatcherPage)
        munmap(mVU.dispatcherPage, 0x1000);
    mVU.dispatcherPage = mVU.entryStub = mVU.exitStub = nullptr;
    mVU.cacheBase = mVU.cacheReserveEnd = nullptr;
    mVUreleaseProgramLists(mVU);
}

void mVUrestartCache(MicroVUState& mVU)
{
    std::memset(&mVU.lastState, 0, sizeof(mVU.lastState));
    mVU.cleared = 1;
    mVU.progMatchState = -1;
    mVU.curProg = nullptr;
    mVU.progCount = 0;
    // New code will overwrite the old from here on, so the program lists that refer to the old
    // code are emptied as well.
    mVU.cacheCur = mVU.cacheStart = mVU.cacheBase;
    mVUemptyProgramLists(mVU);
}

void mVUclear(MicroVUState& mVU)
{
    if (mVU.cleared)
        return;
    std::memset(&mVU.lastState, 0, sizeof(mVU.lastState));
    mVU.cleared = 1;
    for (u32 i = 0; i < mVU.progWords / 2; ++i)
        mVU.quickLookup[i] = {};
}

// ---- the providers ------------------------------------------------------------------------------

MicroVuRecompiler::~MicroVuRecompiler()
{
    try
    {
        Shutdown();
    }
    DESTRUCTOR_CATCHALL
}

void MicroVuRecompiler::Reserve()
{
    // Raised before the work starts, so that the Shutdown in the catch block below passes its own
    // test and really releases what was obtained.
    if (usageCount.exchange(1))
        return;
    MicroVUState& mVU = stateOf(m_index);
    try
    {
        mVUsetup(mVU, m_index);
        mVU.cacheSizeMB = m_cacheMegs;
        CodeCacheReserve& cache =
            reserveSlotCache(m_cache, m_slot, m_cacheMegs, wxString::Format(L"mVU%urec", m_index));
        mVU.cacheBase = static_cast<u8*>(cache.GetPtr());
        recompilerReserveFailed(cache);
        // A cache too small for the headroom restarts at every run rather than overrunning.
        const size_t bytes = cache.GetReserveSizeInBytes();
        // With a 64 MiB cache, cacheEnd lies 61 MiB in, and the last 3 MiB are headroom.
        mVU.cacheEnd =
            mVU.cacheBase + (bytes > 3 * HostAddressMap::MiB ? bytes - 3 * HostAddressMap::MiB : 0);
        mVU.cacheReserveEnd = mVU.cacheBase + bytes;
        mVU.dispatcherPage = commitDispatcherPage();
        if (!mVU.dispatcherPage)
            throw Exception::OutOfMemory(m_index ? L"Micro VU1 Dispatcher" : L"Micro VU0 Dispatcher");
        // 0xCC is int3: a stray jump into an unused part of the page traps at once.
        std::memset(mVU.dispatcherPage, 0xCC, 0x1000);
    }
    catch (...)
    {
        // Nothing stays half set up: a later Reset must not generate into a page that is not there.
        Shutdown();
        throw;
    }
}

void MicroVuRecompiler::Shutdown()
{
    if (!usageCount.exchange(0))
        return;
    mVUrelease(stateOf(m_index));
    m_cache.reset();
}

void MicroVuRecompiler::Reset()
{
    if (usageCount.load())
        mVUrestart(stateOf(m_index));
}

void MicroVuRecompiler::Execute(u32 cycles)
{
    // Both units keep their running bit in VU0's status register: bit 0 for VU0, bit 8 for VU1.
    const u32 runningBit = m_index ? 0x100 : 0x1;
    MicroVUState& mVU = stateOf(m_index);
    // No stubs before the first Reset or after Shutdown: nothing to enter.
    if ((VU0.VI[VuRegVpuStat].UL[0] & runningBit) && mVU.entryStub)
        mVUexecute(mVU, m_index ? 3000000 : cycles);
}

void MicroVuRecompiler::Clear(u32, u32)
{
    if (usageCount.load())
        mVUclear(stateOf(m_index));
}
