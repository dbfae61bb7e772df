/*
 * Tests how SysCpuProviderPack reserves the EE, IOP and VU back ends, which ones ApplyConfig puts
 * into eeCpu, iopCpu, vu0Cpu and vu1Cpu, and what happens when a recompiler cannot be had. The
 * pack reserves in its constructor, so a test first sets fakeRecompilersBuilt, the cache sizes or
 * the occupied address ranges and only then builds a pack. The selection is compared by pointer
 * with the providers held by that same pack. Log lines captured by the fixture show which failures
 * were reported and how often.
 */
#include <memory>
#include <stdexcept>
#include <vector>

#include "core/System/vmmemory/VmTestFixture.h"
#include "Utilities/HostAddressMap.h"
#include "VU/VuInterp.h"
#include "x86/microVU/MicroVu.h"
#include "x86/SuperVU/SuperVu.h"
#include "x86/VifUnpack.h"

namespace
{
enum class Vu
{
    Interp,
    Micro,
    Super
};

// The result is a borrowed pointer, compared by identity with vu0Cpu or vu1Cpu. It is null for a
// back end that failed, because the pack then holds an error and no provider.
const BaseVuCpuProvider* providerOf(const SysCpuProviderPack& pack, int unit, Vu kind)
{
    const CpuProviderSet& set = pack.GetVuProviders();
    switch (kind)
    {
        case Vu::Micro:
            return (unit ? set.microVU1 : set.microVU0).Provider.get();
        case Vu::Super:
            return (unit ? set.superVU1 : set.superVU0).Provider.get();
        default:
            return (unit ? set.interpVU1 : set.interpVU0).Provider.get();
    }
}

// Maps every free MiB of [lo, hi) so nothing more fits there; unmaps it when it goes.
struct FilledRange
{
    std::vector<void*> pieces;

    FilledRange(uptr lo, uptr hi)
    {
        for (uptr at = lo; at < hi; at += 0x100000)
        {
            // MAP_FIXED_NOREPLACE makes the kernel refuse a MiB that overlaps an existing mapping
            // instead of replacing it. Such a MiB is skipped and not recorded, so the destructor
            // unmaps only what was mapped here. PROT_NONE takes up the addresses without usable
            // memory behind them.
            void* p = mmap((void*)at, 0x100000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
                           -1, 0);
            if (p != MAP_FAILED)
                pieces.push_back(p);
        }
    }
    ~FilledRange()
    {
        for (void* p : pieces)
            munmap(p, 0x100000);
    }
};
} // namespace

TEST(VuBackEnds, EveryBackEndNamesItsUnitAndIsAnInterpreterOnlyIfOne)
{
    const struct
    {
        std::unique_ptr<BaseVuCpuProvider> cpu;
        const char* shortName;
        const wchar_t* longName;
        u32 unit;
        bool interpreter;
    } cases[] = {
        {std::make_unique<IntVU0Provider>(), "intVU0", L"VU0 Interpreter", 0, true},
        {std::make_unique<IntVU1Provider>(), "intVU1", L"VU1 Interpreter", 1, true},
        {std::make_unique<MicroVU0Recompiler>(), "mVU0", L"microVU0 Recompiler", 0, false},
        {std::make_unique<MicroVU1Recompiler>(), "mVU1", L"microVU1 Recompiler", 1, false},
        {std::make_unique<SuperVU0Recompiler>(), "sVU0", L"SuperVU0 Recompiler", 0, false},
        {std::make_unique<SuperVU1Recompiler>(), "sVU1", L"SuperVU1 Recompiler", 1, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shortName);
        EXPECT_STREQ(c.cpu->GetShortName(), c.shortName);
        EXPECT_STREQ(c.cpu->GetLongName(), c.longName);
        EXPECT_EQ(c.cpu->vuIndex, c.unit);
        EXPECT_EQ(c.cpu->isInterpreter, c.interpreter);
        // The providers come straight from their constructors, with no pack and no Reserve call,
        // so nothing can have counted a use yet.
        EXPECT_EQ(c.cpu->usageCount.load(), 0u);
    }
}

TEST_F(VmTest, RecompilersNotBuiltLeaveTheInterpretersInCharge)
{
    // Empty braces set every flag to false, so each fake Reserve throws during the construction of
    // the pack.
    fakeRecompilersBuilt = {};
    SysCpuProviderPack pack;

    const auto lines = coloredLines();
    // front() on an empty vector is undefined, so the test has to stop here if nothing was logged.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), std::make_pair(13, std::wstring(L"Reserving memory for recompilers...")));
    EXPECT_EQ(linesContaining(L"EE Recompiler Reservation Failed:\n"), 1);
    EXPECT_EQ(linesContaining(L"IOP Recompiler Reservation Failed:\n"), 1);
    // One each for microVU0, microVU1, SuperVU0 and SuperVU1; the EE and IOP failures have headers
    // of their own.
    EXPECT_EQ(linesContaining(L"CPU provider error:\n"), 4);
    EXPECT_NE(pack.GetEeRecError(), nullptr);
    EXPECT_NE(pack.GetIopRecError(), nullptr);

    // A failure counts only for a selected back end. 0x047F has the four low bits set and so
    // selects every unit's recompiler; 0x0030 only states a preference for microVU and switches no
    // recompiler on, so nothing selected has failed.
    EXPECT_TRUE(pack.AnySelectedRecFailed(recConfig(0x047F)));
    EXPECT_FALSE(pack.AnySelectedRecFailed(recConfig(0x0030)));
    emuConfig.Cpu.Recompiler = recConfig(0x047F);
    pack.ApplyConfig();
    EXPECT_EQ(eeCpu, &eeInterpreter);
    EXPECT_EQ(iopCpu, &iopInterpreter);
    EXPECT_EQ(vu0Cpu, providerOf(pack, 0, Vu::Interp));
    EXPECT_EQ(vu1Cpu, providerOf(pack, 1, Vu::Interp));
}

TEST_F(VmTest, SettingsChooseTheBackEndsAndFailedRecompilersFallBack)
{
    // Settings bits: 1 EE, 2 IOP, 4 VU0, 8 VU1, 0x10 microVU for VU0, 0x20 microVU for VU1.
    const struct
    {
        const char* what;
        // The initialiser order is EE, IOP, {microVU0, microVU1}, {SuperVU0, SuperVU1}, so {true,
        // true, {true, false}, {true, true}} leaves out microVU1 alone.
        FakeRecompilers built;
        u32 settings;
        // Depends on the settings as well as on what was built. With microVU1 missing, 0x0028 (8 +
        // 0x20) selects it and gives true, while 0x0008 selects SuperVU1 for the same unit and
        // gives false.
        bool anyFailed;
        bool eeRec, iopRec;
        Vu vu0, vu1;
    } cases[] = {
        {"defaults", allBuilt, 0x047F, false, true, true, Vu::Micro, Vu::Micro},
        {"SuperVU", allBuilt, 0x000F, false, true, true, Vu::Super, Vu::Super},
        {"interpreters", allBuilt, 0x0030, false, false, false, Vu::Interp, Vu::Interp},
        {"microVU1 failed, selected",
         {true, true, {true, false}, {true, true}},
         0x0028,
         true,
         false,
         false,
         Vu::Interp,
         Vu::Interp},
        {"microVU1 failed, SuperVU selected",
         {true, true, {true, false}, {true, true}},
         0x0008,
         false,
         false,
         false,
         Vu::Interp,
         Vu::Super},
        {"EE failed, not selected",
         {false, true, {true, true}, {true, true}},
         0x047E,
         false,
         false,
         true,
         Vu::Micro,
         Vu::Micro},
        {"EE failed, selected",
         {false, true, {true, true}, {true, true}},
         0x047F,
         true,
         false,
         true,
         Vu::Micro,
         Vu::Micro},
        {"IOP failed, selected",
         {true, false, {true, true}, {true, true}},
         0x0002,
         true,
         false,
         false,
         Vu::Interp,
         Vu::Interp},
        {"SuperVU0 failed, selected",
         {true, true, {true, true}, {false, true}},
         0x0004,
         true,
         false,
         false,
         Vu::Interp,
         Vu::Interp},
        {"SuperVU0 failed, microVU selected",
         {true, true, {true, true}, {false, true}},
         0x0014,
         false,
         false,
         false,
         Vu::Micro,
         Vu::Interp},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fakeRecompilersBuilt = c.built;
        emuConfig.Cpu.Recompiler = recConfig(c.settings);
        // Built inside the loop, after the flags, so that each case reserves afresh. The selected
        // VU pointers lead into this pack, which ends with the pass; the next ApplyConfig or
        // TearDown sets them again.
        SysCpuProviderPack pack;

        EXPECT_EQ(pack.AnySelectedRecFailed(emuConfig.Cpu.Recompiler), c.anyFailed);
        pack.ApplyConfig();
        EXPECT_EQ(eeCpu, c.eeRec ? &eeRecompiler : &eeInterpreter);
        EXPECT_EQ(iopCpu, c.iopRec ? &iopRecompiler : &iopInterpreter);
        EXPECT_EQ(vu0Cpu, providerOf(pack, 0, c.vu0));
        EXPECT_EQ(vu1Cpu, providerOf(pack, 1, c.vu1));
        // A failed back end is held as null, so the two comparisons above would also hold for null
        // against null. These checks rule that out.
        EXPECT_NE(vu0Cpu, nullptr);
        EXPECT_NE(vu1Cpu, nullptr);
    }
}

TEST_F(VmTest, TakenBaseMovesACacheWithinItsRangeAndAFullRangeFailsIt)
{
    fakeRecompilersBuilt = allBuilt;
    const HostAddressMap::Entry& eeRec = HostAddressMap::entry(HostAddressMap::EeRecCache);
    // A 64 KiB mapping is enough to keep the EE cache from its preferred base, since the whole
    // range has to be free there.
    void* squatter =
        mmap((void*)eeRec.base, 0x10000, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(squatter, (void*)eeRec.base);
    // Leaves no free MiB from the search floor up to 0x10000000 (256 MiB). Both SuperVU caches
    // then fail, while the EE cache still finds room below its own, higher upperBound.
    FilledRange belowSuperVuCeiling(HostAddressMap::SearchFloor, 0x10000000);

    SysCpuProviderPack pack;
    // The pack has placed its caches by now, so freeing the preferred base does not move the EE
    // cache back to it.
    munmap(squatter, 0x10000);

    const CodeCacheReserve* cache = eeRecCodeCache();
    ASSERT_NE(cache, nullptr);
    EXPECT_NE(cache->GetPtr(), (void*)eeRec.base);
    EXPECT_GE((uptr)cache->GetPtr(), HostAddressMap::SearchFloor);
    EXPECT_LE((uptr)cache->GetPtrEnd(), eeRec.upperBound);
    EXPECT_TRUE(isNamedRegionRegistered(L"EErec"));
    EXPECT_EQ(pack.GetEeRecError(), nullptr);

    for (const CpuProviderHolder* super : {&pack.GetVuProviders().superVU0, &pack.GetVuProviders().superVU1})
    {
        EXPECT_EQ(super->Provider, nullptr);
        // dynamic_cast gives null for a missing error as well as for one of another type, so this
        // single check covers both.
        EXPECT_NE(dynamic_cast<const Exception::VirtualMemoryMapConflict*>(super->Error.get()), nullptr);
    }
    // One for each SuperVU unit; the moved EE cache is not an error.
    EXPECT_EQ(linesContaining(L"CPU provider error:\n"), 2);
    EXPECT_EQ(linesContaining(L"SuperVU1 Recompiler Cache"), 1);
    EXPECT_FALSE(isNamedRegionRegistered(L"sVU0rec"));

    // The four low bits are set and both microVU bits are clear, so SuperVU is selected for both
    // units. Both fall back to the interpreter, while the EE recompiler works from its new
    // address.
    emuConfig.Cpu.Recompiler = recConfig(0x000F);
    EXPECT_TRUE(pack.AnySelectedRecFailed(emuConfig.Cpu.Recompiler));
    pack.ApplyConfig();
    EXPECT_EQ(eeCpu, &eeRecompiler);
    EXPECT_EQ(vu0Cpu, providerOf(pack, 0, Vu::Interp));
    EXPECT_EQ(vu1Cpu, providerOf(pack, 1, Vu::Interp));
}

TEST_F(VmTest, CacheThatCannotBeHadIsReportedAndItsRecompilerLeftOut)
{
    const struct
    {
        const char* what;
        void (*setMegs)(u32);
        const wchar_t* header;
        const Exception::RuntimeError* (SysCpuProviderPack::*error)() const;
        CodeCacheReserve* (*cache)();
    } cases[] = {
        {"EE", eeRecompiler.SetCacheReserve, L"EE Recompiler Reservation Failed:\n",
         &SysCpuProviderPack::GetEeRecError, eeRecCodeCache},
        {"IOP", iopRecompiler.SetCacheReserve, L"IOP Recompiler Reservation Failed:\n",
         &SysCpuProviderPack::GetIopRecError, iopRecCodeCache},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The lines are counted per case, so those of the previous pass have to go.
        recordedCalls().clear();
        fakeRecompilersBuilt = allBuilt;
        // The previous pass left its own recompiler at 2047 MiB. Without putting both sizes back,
        // the IOP case would see the EE recompiler fail too, and the message would be counted
        // twice.
        eeRecompiler.SetCacheReserve(savedEeMegs);
        iopRecompiler.SetCacheReserve(savedIopMegs);
        c.setMegs(2047); // more than lies between the search floor and 2 GiB
        SysCpuProviderPack pack;

        // Calls the getter chosen by the case through its member pointer. The cast also demands
        // that the failure is an OutOfMemory and not the error of a recompiler that was not built.
        auto* error = dynamic_cast<const Exception::OutOfMemory*>((pack.*c.error)());
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->DiagMsg(), L"Recompiled code cache could not be mapped.");
        EXPECT_EQ(linesContaining(c.header), 1);
        EXPECT_EQ(linesContaining(L"Recompiled code cache could not be mapped."), 1);
        EXPECT_EQ(c.cache(), nullptr) << "the failed recompiler is shut down";
        EXPECT_TRUE(pack.AnySelectedRecFailed(recConfig(0x047F)));
    }
}

TEST_F(VmTest, ResettingTheBackEndsResetsMicroVu0ForAUsableEeRecompiler)
{
    const struct
    {
        const char* what;
        bool eeBuilt;
        // 0x0011 is the EE bit plus the microVU choice for VU0. The VU0 bit 4 is clear, so
        // microVU0 is not running VU0 and its reset can only come from the EE recompiler being in
        // use.
        u32 settings; // VU0 itself stays on the interpreter
        bool microVu0Reset;
    } cases[] = {
        {"EE recompiler in use", true, 0x0011, true},
        {"EE recompiler not selected", true, 0x0010, false},
        {"EE recompiler failed", false, 0x0011, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fakeRecompilersBuilt = allBuilt;
        fakeRecompilersBuilt.ee = c.eeBuilt;
        emuConfig.Cpu.Recompiler = recConfig(c.settings);
        SysCpuProviderPack pack;
        // resetCpuProviders takes no argument and finds the pack through this global, so it must
        // be set before the call.
        appCpuProviderPack = &pack;
        CodeCacheReserve* microVu0 = cacheOf(pack.GetVuProviders().microVU0);
        ASSERT_NE(microVu0, nullptr);
        *static_cast<volatile u8*>(microVu0->GetPtr()) = 1;
        // Stale unpack state for the reset to clear: afterwards idx must be the unit number 1
        // again, and the partial size and the last buffer byte must be zero.
        nVif[1].idx = 7;
        nVif[1].partialSize = 77;
        nVif[1].partialBuffer[4095] = 0xEE;

        resetCpuProviders();
        // Compares two truths, so it checks both directions: the page committed by the write above
        // must be gone when a reset is expected and still there when it is not.
        EXPECT_EQ(microVu0->GetCommittedPageCount() == 0, c.microVu0Reset);
        EXPECT_EQ(vu0Cpu, providerOf(pack, 0, Vu::Interp));
        EXPECT_EQ(nVif[1].idx, 1u);
        EXPECT_EQ(nVif[1].partialSize, 0u);
        EXPECT_EQ(nVif[1].partialBuffer[4095], 0);
        EXPECT_NE(nVif[1].vifBlocks, nullptr);
        // The pack is a local of this pass, so the global must let go of it before the pass ends.
        appCpuProviderPack = nullptr;
    }
}

TEST_F(VmTest, CleanupMessLogsWhatAShutdownThrowsAndShutsTheOtherDown)
{
    const struct
    {
        const char* what;
        // The lambdas capture nothing and so convert to the plain function pointer type of the
        // provider's Shutdown entry.
        void (*shutdown)();
        const wchar_t* header;
        const wchar_t* text;
    } cases[] = {
        {"tree exception", [] { throw Exception::RuntimeError().SetDiagMsg(L"shutdown broke"); },
         L"Unhandled BaseException in SysCpuProviderPack::CleanupMess (ignored!):", L"shutdown broke"},
        {"standard exception", [] { throw std::logic_error("shutdown threw"); },
         L"Unhandled std::exception in SysCpuProviderPack::CleanupMess (ignored!):", L"shutdown threw"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        fakeRecompilersBuilt = allBuilt;
        auto pack = std::make_unique<SysCpuProviderPack>();
        // Shows that there is a cache to lose; otherwise the null check at the end would prove
        // nothing.
        ASSERT_NE(eeRecCodeCache(), nullptr);
        // Drops the lines logged during construction, as the comparison below wants the shutdown
        // lines and no others.
        recordedCalls().clear();

        void (*iopShutdown)() = iopRecompiler.Shutdown;
        // Destroying the pack calls this entry, which throws in place of shutting down. The IOP
        // cache therefore stays mapped, and the real function is put back and called by hand
        // before the next case.
        iopRecompiler.Shutdown = c.shutdown;
        pack.reset();
        iopRecompiler.Shutdown = iopShutdown;
        iopRecompiler.Shutdown();

        const std::vector<std::pair<int, std::wstring>> expected = {{11, c.header}, {11, c.text}};
        EXPECT_EQ(coloredLines(), expected);
        // The EE cache must be gone even though the IOP shutdown threw.
        EXPECT_EQ(eeRecCodeCache(), nullptr);
    }
}
