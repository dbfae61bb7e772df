/*
 * Drives the CPU back-end holder, the cache-growing hook and the provider destructor with back
 * ends that write each request into one shared log. A test puts its back ends in place, triggers
 * the action and compares the log, so a missing, extra or misplaced call fails it. The recorded
 * console supplies the second half of the evidence: which error or warning lines appeared. The
 * cache tests go through the global CPU pointers, which a guard object puts back afterwards.
 */
#include <stdexcept>
#include <sys/mman.h>

#include <gtest/gtest.h>

#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900CpuProvider.h"
#include "core/System/CpuBackEndTestSupport.h"
#include "System/CpuProviderPack.h"
#include "Utilities/HostMemory.h"

namespace
{
// The log is a function-local static that outlives each test, so it is emptied in SetUp; otherwise
// the exact comparisons would see a previous test's entries.
class BackEndTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        backEndLog().clear();
    }
};
} // namespace

TEST_F(BackEndTest, HolderKeepsTheReserveErrorAndDropsTheProvider)
{
    // The failures are lambdas without captures because reserveFails is a plain function pointer.
    // Each throws a different exception family, and the holder must turn both into a stored Error
    // plus one console line.
    const struct
    {
        const char* what;
        void (*fail)();
        const wchar_t* logged;
        const wchar_t* diag;
    } cases[] = {
        {"tree exception", [] { throw Exception::RuntimeError().SetDiagMsg(L"no room"); },
         L"CPU provider error:\n\tno room", L"no room"},
        {"standard runtime error", [] { throw std::runtime_error("too big"); },
         L"CPU provider error (STL Exception)\n\tDetails:too big", L"STL Runtime Error: too big"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        recordedCalls().clear();
        backEndLog().clear();
        auto provider = std::make_unique<RecordingVuProvider>("vu");
        provider->reserveFails = c.fail;
        // Ownership moves into the holder here, so the log is the way left to see what became of
        // the provider.
        CpuProviderHolder holder(std::move(provider));

        EXPECT_EQ(holder.Provider, nullptr);
        ASSERT_NE(holder.Error, nullptr);
        EXPECT_EQ(holder.Error->DiagnosticText(), c.diag);
        // The pair's first half is the colour in force when the line was written. coloredLines()
        // reports 20 when none was set, so 11 also proves a colour change came before the text.
        const std::vector<std::pair<int, std::wstring>> expected = {{11, c.logged}};
        EXPECT_EQ(coloredLines(), expected);
        EXPECT_EQ(backEndLog(), (std::vector<std::string>{"vu Reserve", "vu destroyed"}))
            << "a failed provider is deleted without a shutdown";
    }
}

TEST_F(BackEndTest, HeldProviderIsShutDownWhenTheHolderGoes)
{
    {
        // The inner block ends the holder's life before the log is read; the shutdown must come
        // before the deletion.
        CpuProviderHolder holder(std::make_unique<RecordingVuProvider>("vu"));
        EXPECT_NE(holder.Provider, nullptr);
        EXPECT_EQ(holder.Error, nullptr);
    }
    EXPECT_EQ(backEndLog(), (std::vector<std::string>{"vu Reserve", "vu Shutdown", "vu destroyed"}));
}

// ---------------------------------------------------------------------------------------------

namespace
{
// Captures the four global pointers as it is constructed and restores them in its destructor, so
// an ASSERT that leaves the test early still puts them back.
struct SavedBackEnds
{
    R5900CpuProvider* ee = eeCpu;
    R3000ACpuProvider* iop = iopCpu;
    BaseVuCpuProvider* vu0 = vu0Cpu;
    BaseVuCpuProvider* vu1 = vu1Cpu;
    ~SavedBackEnds()
    {
        eeCpu = ee;
        iopCpu = iop;
        vu0Cpu = vu0;
        vu1Cpu = vu1;
    }
};

// Kept at namespace scope because the provider tables hold plain function pointers, and the
// lambdas stored there cannot capture a local.
u32 eeMegs, iopMegs;

// Starts from a copy of the interpreter's table, so entries not replaced below stay callable and
// the real table is untouched.
R5900CpuProvider recordingEe()
{
    R5900CpuProvider p = eeInterpreter;
    p.Reset = [] { backEndLog().push_back("ee Reset"); };
    p.GetCacheReserve = [] { return eeMegs; };
    p.SetCacheReserve = [](u32 megs)
    {
        eeMegs = megs;
        backEndLog().push_back("ee SetCacheReserve " + std::to_string(megs));
    };
    return p;
}

R3000ACpuProvider recordingIop()
{
    R3000ACpuProvider p = iopInterpreter;
    p.Reset = [] { backEndLog().push_back("iop Reset"); };
    p.GetCacheReserve = [] { return iopMegs; };
    p.SetCacheReserve = [](u32 megs)
    {
        iopMegs = megs;
        backEndLog().push_back("iop SetCacheReserve " + std::to_string(megs));
    };
    return p;
}
} // namespace

TEST_F(BackEndTest, GrowingTheCachesTakesEveryCurrentBackEndUpByHalfInOrder)
{
    SavedBackEnds saved;
    R5900CpuProvider ee = recordingEe();
    R3000ACpuProvider iop = recordingIop();
    const struct
    {
        // Growth is size plus half, rounded down: 5 becomes 5 + 2 = 7, while 1 stays 1 and 0 stays
        // 0. Even an unchanged size is expected to be set again and followed by a reset.
        u32 before, after;
    } sizes[] = {{5, 7}, {64, 96}, {1, 1}, {0, 0}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(s.before);
        // Also drops the "destroyed" entries that the previous round's two vector units logged
        // when they went out of scope.
        backEndLog().clear();
        RecordingVuProvider vu0("vu0", s.before), vu1("vu1", s.before);
        eeMegs = iopMegs = s.before;
        eeCpu = &ee;
        iopCpu = &iop;
        vu0Cpu = &vu0;
        vu1Cpu = &vu1;

        growRecompilerCaches(12345);
        const std::string n = std::to_string(s.after);
        EXPECT_EQ(backEndLog(),
                  (std::vector<std::string>{"ee SetCacheReserve " + n, "ee Reset", "vu0 SetCacheReserve " + n,
                                            "vu0 Reset", "vu1 SetCacheReserve " + n, "vu1 Reset",
                                            "iop SetCacheReserve " + n, "iop Reset"}));
    }
}

TEST_F(BackEndTest, CommitShortOfMemoryGrowsTheCachesThroughTheHook)
{
    SavedBackEnds saved;
    R5900CpuProvider ee = recordingEe();
    R3000ACpuProvider iop = recordingIop();
    RecordingVuProvider vu0("vu0", 64), vu1("vu1", 64);
    eeMegs = iopMegs = 64;
    eeCpu = &ee;
    iopCpu = &iop;
    vu0Cpu = &vu0;
    vu1Cpu = &vu1;

    // mprotect of a range with nothing mapped fails with ENOMEM, the host's "short of memory".
    void* hole = mmap(nullptr, HostPageSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Mapping a page and releasing it again yields a page-aligned address with nothing behind it,
    // which the commit below needs in order to fail.
    ASSERT_NE(hole, MAP_FAILED);
    munmap(hole, HostPageSize);

    void (*savedHook)(size_t) = HostCommitFailureHook;
    // The hook is global, so it is installed just around the one call and restored before any
    // expectation runs.
    HostCommitFailureHook = growRecompilerCaches;
    const bool committed = MmapCommit(PageAccess_ReadWrite(), HostPageSize, hole);
    HostCommitFailureHook = savedHook;

    // Growing the caches does not rescue the commit, which still reports failure. The log must
    // hold one round of calls, with 64 grown to 96.
    EXPECT_FALSE(committed);
    EXPECT_EQ(backEndLog(),
              (std::vector<std::string>{"ee SetCacheReserve 96", "ee Reset", "vu0 SetCacheReserve 96",
                                        "vu0 Reset", "vu1 SetCacheReserve 96", "vu1 Reset",
                                        "iop SetCacheReserve 96", "iop Reset"}));
}

TEST_F(BackEndTest, BackEndDestroyedWithAReservationCountedWarnsAndGoes)
{
    const std::wstring warning = L"Cleanup miscount detected on CPU provider.  Count=";
    {
        RecordingVuProvider released("released");
    }
    EXPECT_EQ(linesContaining(warning), 0);
    {
        RecordingVuProvider held("held");
        // Sets the count directly, with no Reserve call, to imitate two reservations never given
        // back. The derived destructor merely logs, so the warning comes from the base class.
        held.usageCount = 2;
    }
    EXPECT_EQ(linesContaining(warning + L"2"), 1);
    EXPECT_EQ(backEndLog().back(), "held destroyed");
}
