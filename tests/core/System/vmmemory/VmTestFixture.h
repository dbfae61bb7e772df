/*
 * Fixture and helpers for tests that map real host addresses and change process-wide state. SetUp
 * prepares page fault handling and a BIOS image, then copies the globals; the tests change them at
 * will, and TearDown writes the copies back. taken and cacheOf let a test look at mappings and
 * code caches from outside.
 */
#pragma once

#include <cerrno>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "System/CpuProviderPack.h"
#include "System/VmMemorySet.h"
#include "common/src/Utilities/WxTestSupport.h"
#include "core/System/CpuBackEndTestSupport.h"
#include "core/System/vmmemory/FakeRecompilers.h"
#include "core/Boot/BiosRomFixture.h"
#include "x86/VuRecompilerBase.h"

// Puts back everything process-wide that the memory set and the pack change. Every memory reset
// loads the BIOS: a synthetic one is configured.
class VmTest : public RecordingConsoleTest
{
protected:
    // Must live as long as the test, because the configured BIOS path leads into this folder.
    TempFolder biosFolder;
    RecompilerConfig savedRec;
    FakeRecompilers savedBuilt;
    bool savedDevConsole;
    R5900CpuProvider* savedEe;
    R3000ACpuProvider* savedIop;
    BaseVuCpuProvider* savedVu0;
    BaseVuCpuProvider* savedVu1;
    u32 savedEeMegs, savedIopMegs;

    static constexpr FakeRecompilers allBuilt = {true, true, {true, true}, {true, true}};

    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        createPageFaultEvents();
        const wxString bios = biosFolder / L"bios.bin";
        ASSERT_TRUE(writeTextFile(bios, BiosFixture::asString(BiosFixture::buildRom({}))));
        AppConfigPaths::SetBiosFilePath(bios);
        savedRec = emuConfig.Cpu.Recompiler;
        savedBuilt = fakeRecompilersBuilt;
        savedDevConsole = DevConsoleEnabled;
        savedEe = eeCpu;
        savedIop = iopCpu;
        savedVu0 = vu0Cpu;
        savedVu1 = vu1Cpu;
        savedEeMegs = eeRecompiler.GetCacheReserve();
        savedIopMegs = iopRecompiler.GetCacheReserve();
    }

    void TearDown() override
    {
        // Tests point this at a pack of their own. Clearing it here covers a test that an
        // assertion ended early.
        appCpuProviderPack = nullptr;
        eeRecompiler.SetCacheReserve(savedEeMegs);
        iopRecompiler.SetCacheReserve(savedIopMegs);
        eeCpu = savedEe;
        iopCpu = savedIop;
        vu0Cpu = savedVu0;
        vu1Cpu = savedVu1;
        DevConsoleEnabled = savedDevConsole;
        fakeRecompilersBuilt = savedBuilt;
        emuConfig.Cpu.Recompiler = savedRec;
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        RecordingConsoleTest::TearDown();
    }

    // Writes the raw word, so each flag not named in bits is off.
    static RecompilerConfig recConfig(u32 bits)
    {
        RecompilerConfig rec;
        rec.bitset = bits;
        return rec;
    }

    // True when something is mapped at the address.
    static bool taken(uptr base)
    {
        void* p = mmap(reinterpret_cast<void*>(base), HostPageSize, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        // EEXIST means that the page overlaps a mapping; a failure for another reason is not taken
        // as proof of one.
        if (p == MAP_FAILED)
            return errno == EEXIST;
        munmap(p, HostPageSize);
        // A kernel that does not know MAP_FIXED_NOREPLACE treats the address as a hint, so landing
        // elsewhere also means that it was occupied.
        return p != reinterpret_cast<void*>(base);
    }
};

// The code cache of a fake vector-unit recompiler; null for anything else.
inline CodeCacheReserve* cacheOf(const CpuProviderHolder& holder)
{
    // A failed back end has a null Provider, and dynamic_cast passes null through.
    auto* rec = dynamic_cast<const VuRecompilerBase*>(holder.Provider.get());
    return rec ? rec->GetCodeCache() : nullptr;
}
