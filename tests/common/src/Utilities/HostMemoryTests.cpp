/*
 * Exercises the host memory layer against the live kernel: ranges are reserved at a fixed address,
 * committed, resized, reset and released, and /proc/self/maps tells which protection really
 * resulted. Block reserves are touched through raw pointers, so a real SIGSEGV travels through the
 * page fault events to the listener that owns the address, which commits the block before the
 * access runs again. Many tests share testBase and rely on each reserve letting go of it when it
 * goes out of scope. Tests that need an untouched SIGSEGV handler run as death tests in a child
 * process.
 */
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "RecordingWriter.h"
#include "Utilities/Assertions.h"
#include "Utilities/Exceptions.h"
#include "Utilities/HostAddressMap.h"
#include "Utilities/HostMemory.h"

namespace
{
// Free in a test process: above the fixed map, below the program image.
constexpr uptr testBase = 0x48000000;
// The literal addresses, page counts and log texts below assume 4 KiB pages, such as 4097 bytes
// becoming two pages that end at 0x48002000.
constexpr uptr page = HostPageSize;

// The protection of the mapping that holds the address, as /proc/self/maps shows it ("rw-p").
std::string protectionAt(const void* address)
{
    // Opened anew for each query because the mappings change between calls. If the file cannot be
    // opened, the loop is skipped and the answer is also "unmapped".
    FILE* maps = fopen("/proc/self/maps", "r");
    char line[512];
    std::string result = "unmapped";
    while (maps && fgets(line, sizeof(line), maps))
    {
        unsigned long lo, hi;
        char perms[8];
        if (sscanf(line, "%lx-%lx %7s", &lo, &hi, perms) == 3 && (uptr)address >= lo && (uptr)address < hi)
            result = perms;
    }
    if (maps)
        fclose(maps);
    return result;
}

bool hasWriteLn(const std::vector<RecordedCall>& calls, const std::wstring& text)
{
    for (const RecordedCall& call : calls)
    {
        if (call.op == L"WriteLn" && call.text == text)
            return true;
    }
    return false;
}

// Exposes the protected parts the tests look at.
class TestBlockReserve : public BlockArrayReserve
{
public:
    explicit TestBlockReserve(u32 blockPages, const wxString& name = L"Test blocks") : BlockArrayReserve(name)
    {
        // Set before any Reserve, so the blocks are counted with this size from the start;
        // BlockSizeChangedAfterReserveRecountsTheBlocks covers the other order.
        SetBlockSize(blockPages);
    }
    using BlockArrayReserve::CommitBlocks;
};

// Records each fault in its range and makes the page writable so the access can finish.
class UnprotectingListener : public EventListener_PageFault
{
public:
    // Half-open range of claimed addresses. While both are 0 it is empty, so a fresh listener
    // claims nothing until a test fills it in.
    uptr lo = 0, hi = 0;
    bool unprotect = true;
    int calls = 0;
    PageFaultInfo last{};

protected:
    // For a real fault this runs inside the signal handler. Setting handled ends the dispatch and
    // lets the faulting instruction run again, so the page must be accessible by then or the same
    // fault would come straight back.
    void OnPageFault(const PageFaultInfo& info, bool& handled) override
    {
        if (info.addr < lo || info.addr >= hi)
            return;
        ++calls;
        last = info;
        // Masking rounds the address down to its page: 0x4800000A becomes 0x48000000. mprotect
        // refuses a start that is not page-aligned.
        if (unprotect)
            ProtectMemory((void*)(info.addr & ~(page - 1)), page, PageAccess_ReadWrite());
        handled = true;
    }
};

class HostMemoryTest : public RecordingConsoleTest
{
protected:
    void SetUp() override
    {
        RecordingConsoleTest::SetUp();
        createPageFaultEvents();
        DevConsoleEnabled = true;
    }
    void TearDown() override
    {
        DevConsoleEnabled = false;
        RecordingConsoleTest::TearDown();
    }
};
} // namespace

TEST(PageAccessRights, TextForm)
{
    const struct
    {
        PageAccessRights rights;
        const wchar_t* text;
    } cases[] = {
        {{false, false, false}, L"NoAccess"},   {{true, false, false}, L"ReadOnly"},
        {{false, true, false}, L"WriteOnly"},   {{false, false, true}, L"ExecOnly"},
        {{true, true, false}, L"ReadWrite"},    {{true, false, true}, L"ReadExec"},
        {{true, true, true}, L"ReadWriteExec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.rights.ToString(), c.text);
}

TEST_F(HostMemoryTest, ReserveRoundsUpToPagesAndLogsWhereItWent)
{
    const struct
    {
        // 0x180000 bytes are 384 pages, or 1.5 MiB, and the log shows 1mb: the size is cut to
        // whole units. 4097 bytes are first rounded up to 2 pages, so the log shows 8kb.
        size_t size;
        uptr pages;
        const wchar_t* log;
    } cases[] = {
        {4097, 2, L"Test range                       @ 0x48000000 -> 0x48002000 [8kb]"},
        {0x180000, 0x180, L"Test range                       @ 0x48000000 -> 0x48180000 [1mb]"},
    };
    for (const auto& c : cases)
    {
        calls().clear();
        HostAddressReserve reserve(L"Test range");
        EXPECT_EQ(reserve.Reserve(c.size, testBase, 0), (void*)testBase);
        EXPECT_EQ(reserve.GetReserveSizeInPages(), c.pages);
        EXPECT_EQ(protectionAt(reserve.GetPtr()), "---p");
        EXPECT_TRUE(hasWriteLn(calls(), c.log)) << c.size;
        EXPECT_NE(std::find(calls().begin(), calls().end(), setColorCall(6)), calls().end());
        // A second Reserve keeps the range it has.
        EXPECT_EQ(reserve.Reserve(page, testBase + 0x1000000, 0), (void*)testBase);
    }
    HostAddressReserve empty(L"No size");
    EXPECT_EQ(empty.Reserve(testBase, 0), nullptr);
}

TEST_F(HostMemoryTest, TakenBaseMovesWithinTheAllowedRange)
{
    HostAddressReserve holder(L"Holder");
    ASSERT_EQ(holder.Reserve(0x100000, testBase, 0), (void*)testBase);

    const struct
    {
        // An upper bound of 0 means the default one. With 0x10000000 the preferred base itself
        // lies above the bound, yet the same message is expected and the range must end at or
        // below 0x10000000.
        uptr upperBound;
        uptr expectedCeiling;
    } cases[] = {{0, HostAddressMap::DefaultUpperBound}, {0x10000000, 0x10000000}};
    for (const auto& c : cases)
    {
        calls().clear();
        HostAddressReserve moved(L"Moved");
        void* base = moved.Reserve(0x100000, testBase, c.upperBound);
        ASSERT_NE(base, nullptr);
        EXPECT_NE(base, (void*)testBase);
        EXPECT_GE((uptr)base, HostAddressMap::SearchFloor);
        EXPECT_LE((uptr)moved.GetPtrEnd(), c.expectedCeiling);
        EXPECT_TRUE(hasWriteLn(calls(), L"Moved: host memory @ 0x48000000 -> 0x48100000 is unavailable; "
                                        L"attempting to map elsewhere..."));
    }
}

TEST_F(HostMemoryTest, BoundedReserveWithoutRoomGivesNull)
{
    // Fill everything the bound allows, then ask for more.
    const uptr lo = HostAddressMap::SearchFloor, hi = lo + 0x400000;
    HostAddressReserve filler(L"Filler");
    // The filler takes exactly the 4 MiB between floor and bound, so not even one page fits. The
    // requests below must then fail rather than be placed past hi.
    ASSERT_EQ(filler.Reserve(hi - lo, lo, 0), (void*)lo);

    HostAddressReserve preferred(L"Preferred");
    EXPECT_EQ(preferred.Reserve(page, lo, hi), nullptr);
    EXPECT_FALSE(preferred.IsOk());
    HostAddressReserve anywhere(L"Anywhere");
    EXPECT_EQ(anywhere.Reserve(page, 0, hi), nullptr);

    // An unplaced bounded reserve searches below its bound rather than taking what mmap offers.
    filler.Release();
    void* base = anywhere.Reserve(page, 0, hi);
    EXPECT_GE((uptr)base, lo);
    EXPECT_LE((uptr)anywhere.GetPtrEnd(), hi);
}

TEST_F(HostMemoryTest, CommitResetAndRelease)
{
    HostAddressReserve reserve(L"Plain");
    EXPECT_FALSE(reserve.Commit());
    reserve.SetPageAccessOnCommit(PageAccess_ReadWrite());
    ASSERT_EQ(reserve.Reserve(4 * page, testBase, 0), (void*)testBase);

    ASSERT_TRUE(reserve.Commit());
    EXPECT_EQ(reserve.GetCommittedPageCount(), 4u);
    EXPECT_EQ(protectionAt(reserve.GetPtr()), "rw-p");
    static_cast<u8*>(reserve.GetPtr())[3 * page] = 0x5A;

    reserve.Reset();
    EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
    EXPECT_EQ(protectionAt(reserve.GetPtr()), "---p");
    ASSERT_TRUE(reserve.Commit());
    EXPECT_EQ(static_cast<u8*>(reserve.GetPtr())[3 * page], 0) << "decommitted pages come back as zero";

    reserve.Release();
    EXPECT_FALSE(reserve.IsOk());
    EXPECT_EQ(reserve.GetReserveSizeInPages(), 0u);
    EXPECT_EQ(protectionAt((void*)testBase), "unmapped");
}

TEST_F(HostMemoryTest, TryResizeGrowsAndShrinksInPlace)
{
    HostAddressReserve reserve(L"Resized");
    HostAddressReserve neighbour(L"Neighbour");
    ASSERT_EQ(reserve.Reserve(page, testBase, 0), (void*)testBase);
    ASSERT_TRUE(reserve.TryResize(3 * page));
    EXPECT_EQ(reserve.GetReserveSizeInPages(), 3u);
    EXPECT_EQ(protectionAt((void*)(testBase + 2 * page)), "---p");

    // The neighbour sits directly behind the three pages, at 0x48003000, so a fourth page has
    // nowhere to go. The resize must fail instead of moving the range or mapping over the
    // neighbour.
    ASSERT_EQ(neighbour.Reserve(page, testBase + 3 * page, 0), (void*)(testBase + 3 * page));
    EXPECT_FALSE(reserve.TryResize(4 * page));
    EXPECT_EQ(reserve.GetReserveSizeInPages(), 3u);

    ASSERT_TRUE(reserve.TryResize(page));
    EXPECT_EQ(protectionAt((void*)(testBase + page)), "unmapped");
}

TEST_F(HostMemoryTest, FirstTouchCommitsExactlyTheBlockAroundThePage)
{
    TestBlockReserve reserve(32);
    ASSERT_EQ(reserve.Reserve(100 * page, testBase, 0), (void*)testBase);
    EXPECT_EQ(reserve.GetBlockCount(), 4u);
    u8* base = static_cast<u8*>(reserve.GetPtr());

    // Page 40 lies in block 40 / 32 = 1, which spans pages 32 to 63. The write faults, the reserve
    // commits the whole block and the write runs again, so the byte is there on the next line.
    base[40 * page + 123] = 0x77; // a real fault in block 1
    EXPECT_EQ(base[40 * page + 123], 0x77);
    EXPECT_EQ(reserve.GetCommittedPageCount(), 32u);
    for (u32 block = 0; block < 4; ++block)
        EXPECT_EQ(reserve.IsBlockCommitted(block), block == 1) << block;
    EXPECT_EQ(protectionAt(base + 31 * page), "---p");
    EXPECT_EQ(protectionAt(base + 32 * page), "rw-p");
    EXPECT_EQ(protectionAt(base + 63 * page), "rw-p");
    EXPECT_EQ(protectionAt(base + 64 * page), "---p");

    // The last block is short: its commit stops at the end of the range.
    EXPECT_EQ(base[99 * page], 0);
    EXPECT_EQ(reserve.GetCommittedPageCount(), 32u + 4u);

    reserve.Reset();
    EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
    EXPECT_FALSE(reserve.IsBlockCommitted(1));
    EXPECT_EQ(base[40 * page + 123], 0) << "a reset block faults in again, zero-filled";
    EXPECT_TRUE(reserve.IsBlockCommitted(1));
}

// With the reserves committed up front (the environment variable, set by a CTest entry of its
// own), every block is committed as the range is reserved and again after a reset: no page is
// touched while still reserved.
TEST_F(HostMemoryTest, ReservesCommittedUpFrontHoldEveryBlockFromTheStartAndAfterAReset)
{
    // The mode comes from the process environment, so without it the test can only skip. In this
    // mode no block waits for a fault, and the block counts that
    // FirstTouchCommitsExactlyTheBlockAroundThePage expects would not hold.
    if (!HostMemoryReserve::CommitsUpFront())
        GTEST_SKIP() << "run with TAVRO_COMMIT_RESERVES=1";
    TestBlockReserve reserve(32);
    ASSERT_EQ(reserve.Reserve(100 * page, testBase, 0), (void*)testBase);
    u8* base = static_cast<u8*>(reserve.GetPtr());
    EXPECT_EQ(reserve.GetCommittedPageCount(), 100u);
    for (u32 block = 0; block < 4; ++block)
        EXPECT_TRUE(reserve.IsBlockCommitted(block)) << block;
    EXPECT_EQ(protectionAt(base), "rw-p");
    EXPECT_EQ(protectionAt(base + 99 * page), "rw-p");

    base[40 * page] = 0x77;
    reserve.Reset();
    EXPECT_EQ(reserve.GetCommittedPageCount(), 100u);
    EXPECT_EQ(protectionAt(base + 40 * page), "rw-p");
    EXPECT_EQ(base[40 * page], 0) << "a reset still discards what the blocks held";
}

TEST_F(HostMemoryTest, BlockSizeChangedAfterReserveRecountsTheBlocks)
{
    static int asserts;
    asserts = 0;
    AssertHandler = [](const AssertionSite&, const wxChar*) { return ++asserts, false; };
    TestBlockReserve reserve(32);
    ASSERT_TRUE(reserve.Reserve(256 * page, testBase, 0));
    EXPECT_EQ(reserve.GetBlockCount(), 8u);
    // The range is already reserved, so the count must be worked out again: 256 pages / 32 gave 8
    // blocks, 256 / 1 gives 256.
    reserve.SetBlockSize(1);
    EXPECT_EQ(reserve.GetBlockCount(), 256u);
    EXPECT_EQ(asserts, 0);

    // No block at all, and blocks whose byte count wraps to 0: refused, the size stays.
    for (u32 refused : {0u, 0x100000u, 0xFFFFFFFFu})
    {
        // 0x100000 pages of 4096 bytes are 2^32 bytes, which is 0 in 32 bits. Each refusal raises
        // one assertion and keeps the block size of 1, hence 3 assertions in the end.
        reserve.SetBlockSize(refused);
        EXPECT_EQ(reserve.GetBlockSize(), 1u) << refused;
    }
    EXPECT_EQ(asserts, 3);
    AssertHandler = nullptr;

    // Block 200 lies beyond what the bitmap of 32-page blocks held.
    static_cast<volatile u8*>(reserve.GetPtr())[200 * page] = 1;
    EXPECT_TRUE(reserve.IsBlockCommitted(200));
    EXPECT_EQ(reserve.GetCommittedPageCount(), 1u);
    // A fault in a block already committed is someone else's.
    EXPECT_FALSE(PageFaultEvents->Dispatch({testBase + 200 * page, true}));
    EXPECT_EQ(reserve.GetCommittedPageCount(), 1u);
}

TEST_F(HostMemoryTest, ReserveClaimsOnlyFaultsInsideItsRange)
{
    // One page per block puts the two claimed addresses, 0x48000000 and 0x48007FFF, into different
    // blocks, 0 and 7. In one shared block the second would be refused as already committed.
    TestBlockReserve reserve(1);
    ASSERT_TRUE(reserve.Reserve(8 * page, testBase, 0));
    const struct
    {
        uptr addr;
        bool handled;
    } cases[] = {
        {testBase - page, false},        {testBase - 1, false},        {testBase, true},
        {testBase + 8 * page - 1, true}, {testBase + 8 * page, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PageFaultEvents->Dispatch({c.addr, false}), c.handled) << std::hex << c.addr;
}

TEST_F(HostMemoryTest, ProtectedPageFaultReachesListener)
{
    HostAddressReserve reserve(L"Protected");
    reserve.SetPageAccessOnCommit(PageAccess_ReadWrite());
    ASSERT_TRUE(reserve.Reserve(2 * page, testBase, 0));
    ASSERT_TRUE(reserve.Commit());
    volatile u8* base = static_cast<u8*>(reserve.GetPtr());
    UnprotectingListener listener;
    listener.lo = testBase;
    listener.hi = testBase + 2 * page;

    ProtectMemory((void*)base, page, PageAccess_ReadOnly());
    base[10] = 1;
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(listener.last.addr, testBase + 10);
    EXPECT_TRUE(listener.last.write);
    EXPECT_EQ(base[10], 1);

    ProtectMemory((void*)(base + page), page, PageAccess_None());
    EXPECT_EQ(base[page + 20], 0);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(listener.last.addr, testBase + page + 20);
    EXPECT_FALSE(listener.last.write);
}

TEST_F(HostMemoryTest, DispatchStopsAtTheFirstListenerThatHandles)
{
    struct Claimer : EventListener_PageFault
    {
        int calls = 0;
        void OnPageFault(const PageFaultInfo&, bool& handled) override
        {
            ++calls;
            handled = true;
        }
    };
    // Dispatched by hand: the listeners run outside a signal handler here.
    UnprotectingListener ranged;
    ranged.lo = 0x1000;
    ranged.hi = 0x2000;
    ranged.unprotect = false;
    // On the heap so that it can be destroyed in mid-test. Created after ranged, it is asked after
    // it.
    auto* claimer = new Claimer;

    EXPECT_TRUE(PageFaultEvents->Dispatch({0x1800, false}));
    EXPECT_EQ(ranged.calls, 1);
    EXPECT_EQ(claimer->calls, 0);
    EXPECT_TRUE(PageFaultEvents->Dispatch({0x3000, false}));
    EXPECT_EQ(claimer->calls, 1);

    delete claimer;
    EXPECT_FALSE(PageFaultEvents->Dispatch({0x3000, false})) << "a destroyed listener is gone";
}

TEST_F(HostMemoryTest, RefusedCommitOutsideFaultThrows)
{
    TestBlockReserve reserve(2, L"Refused");
    ASSERT_TRUE(reserve.Reserve(8 * page, testBase, 0));
    // Pulled from under the reserve: mprotect fails on the hole.
    munmap((void*)(testBase + 4 * page), 2 * page);
    try
    {
        // The first argument counts pages and the second blocks: page 4 is 0x48004000, the start
        // of block 2, and that is the block in the hole.
        reserve.CommitBlocks(4, 1);
        FAIL() << "no exception";
    }
    catch (const Exception::OutOfMemory& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"Refused");
        EXPECT_EQ(ex.DiagMsg(),
                  L"An additional 1 blocks @ 0x48004000 were requested, but could not be committed!");
    }
    EXPECT_EQ(reserve.GetCommittedPageCount(), 0u);
    EXPECT_FALSE(reserve.IsBlockCommitted(2));
    EXPECT_NO_THROW(pxRaisePendingPageFaultError()) << "nothing was deferred";

    // A refused whole-range commit is not counted, so the next Commit tries again.
    HostAddressReserve plain(L"Plain");
    plain.SetPageAccessOnCommit(PageAccess_ReadWrite());
    ASSERT_TRUE(plain.Reserve(2 * page, testBase + 0x100000, 0));
    munmap((void*)(testBase + 0x100000 + page), page);
    EXPECT_FALSE(plain.Commit());
    EXPECT_EQ(plain.GetCommittedPageCount(), 0u);
    EXPECT_FALSE(plain.Commit());
}

TEST(MmapCommit, NotEnoughMemoryCallsTheHookAndRetriesOnce)
{
    static int hookCalls;
    static size_t hookBytes;
    static void* hole;
    const struct
    {
        void (*hook)(size_t);
        bool result;
        int calls;
    } cases[] = {
        {HostCommitFailureIgnored, false, 0},
        {[](size_t bytes) { ++hookCalls, hookBytes = bytes; }, false, 1},
        // A hook that frees room: here it maps the hole, so the retry succeeds.
        {[](size_t bytes)
         {
             // MAP_FIXED puts the mapping exactly at the hole; without it the address is just a
             // hint. PROT_NONE is enough, since the retried commit sets the access.
             ++hookCalls, hookBytes = bytes,
                          mmap(hole, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0);
         },
         true, 1},
    };
    for (const auto& c : cases)
    {
        HostAddressReserve reserve(L"Hole");
        ASSERT_TRUE(reserve.Reserve(2 * page, testBase, 0));
        hole = (void*)(testBase + page);
        munmap(hole, page);
        hookCalls = 0, hookBytes = 0;
        HostCommitFailureHook = c.hook;
        EXPECT_EQ(MmapCommit(PageAccess_ReadWrite(), page, hole), c.result);
        // A second failure does not call the hook again: the case whose hook frees nothing still
        // counts one call.
        EXPECT_EQ(hookCalls, c.calls);
        EXPECT_EQ(hookBytes, c.calls ? page : 0);
        HostCommitFailureHook = HostCommitFailureIgnored;
    }
}

TEST(ProtectMemory, RefusalThrowsWithRangeAndMode)
{
    // Below testBase, where nothing is mapped, so mprotect refuses with ENOMEM. The end in the
    // message is exclusive: 0x47FF0000 + 0x2000.
    void* unmapped = (void*)0x47FF0000;
    try
    {
        ProtectMemory(unmapped, 2 * page, PageAccess_ReadOnly());
        FAIL() << "no exception";
    }
    catch (const Exception::WinApiError& ex)
    {
        EXPECT_EQ(ex.ErrorId, ENOMEM);
        EXPECT_EQ(ex.DiagMsg(), L"VirtualProtect failed @ 0x47FF0000 -> 0x47FF2000  (mode=ReadOnly)");
    }
}

// These install handlers of their own first, so they need a process of their own.
class PageFaultProcessTest : public ::testing::Test
{
protected:
    // In this style the child starts the test binary afresh instead of only forking, so it does
    // not inherit a handler that earlier tests installed.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

static sigjmp_buf s_recovery;

TEST_F(PageFaultProcessTest, UnclaimedFaultStillCrashes)
{
    // A plain reserve does not commit on touch, so no listener claims the fault, and the default
    // action must kill the process instead of the access being retried for ever.
    EXPECT_EXIT(
        {
            createPageFaultEvents();
            HostAddressReserve reserve(L"Uncommitted");
            reserve.Reserve(page, testBase, 0);
            *static_cast<volatile u8*>(reserve.GetPtr()) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

// Protection that other code put on a committed page stays: the write is not made to succeed.
TEST_F(PageFaultProcessTest, FaultInACommittedBlockStillCrashes)
{
    // The first write faults and commits the block. The second hits the same block, now read-only,
    // and because it is already committed the reserve leaves the fault alone. _exit is reached
    // only if that write got past.
    EXPECT_EXIT(
        {
            createPageFaultEvents();
            TestBlockReserve reserve(1);
            reserve.Reserve(2 * page, testBase, 0);
            volatile u8* base = static_cast<u8*>(reserve.GetPtr());
            base[0] = 1;
            ProtectMemory((void*)base, page, PageAccess_ReadOnly());
            base[0] = 2;
            _exit(base[0]);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
}

TEST_F(PageFaultProcessTest, UnclaimedFaultGoesToThePreviousHandler)
{
    // The handler goes in before createPageFaultEvents, which takes over SIGSEGV and passes
    // unclaimed faults to the handler it found there. Exit code 42 proves that this one was
    // called.
    EXPECT_EXIT(
        {
            struct sigaction previous = {};
            previous.sa_handler = [](int) { _exit(42); };
            sigaction(SIGSEGV, &previous, nullptr);
            createPageFaultEvents();
            *static_cast<volatile u8*>(nullptr) = 1;
        },
        ::testing::ExitedWithCode(42), "");
}

// A block that cannot be committed must not be retried for ever: the fault goes on unhandled, and
// the record of it is raised once the thread is back on its feet.
TEST_F(PageFaultProcessTest, FaultThatCannotCommitIsRaisedLater)
{
    // The reserve is allocated and never freed because the second use below leaves through
    // siglongjmp, which runs no destructors; jumping over a local object that has one would be
    // undefined. The hole at page 2 makes the commit of block 2 fail inside the fault.
    auto touchUncommittable = []
    {
        TestBlockReserve* reserve = new TestBlockReserve(1, L"Starved");
        reserve->Reserve(4 * page, testBase, 0);
        munmap((void*)(testBase + 2 * page), page);
        *(volatile u8*)(testBase + 2 * page + 8) = 1;
    };
    // The failure is reported on stderr before the process dies. It names the start of the block,
    // 0x48002000, and not the touched byte at 0x48002008.
    EXPECT_EXIT(
        {
            createPageFaultEvents();
            touchUncommittable();
        },
        ::testing::KilledBySignal(SIGSEGV),
        "Page fault could not be committed \\(out of memory\\): Starved @ 0x48002000");

    // Here the previous handler jumps out of the fault. The 1 given to sigsetjmp saves the signal
    // mask for siglongjmp to restore; otherwise SIGSEGV would stay blocked after the jump. Exit
    // code 3 means that nothing was raised, 2 that the details differed.
    EXPECT_EXIT(
        {
            struct sigaction previous = {};
            previous.sa_handler = [](int) { siglongjmp(s_recovery, 1); };
            sigaction(SIGSEGV, &previous, nullptr);
            createPageFaultEvents();
            if (sigsetjmp(s_recovery, 1) == 0)
                touchUncommittable();
            try
            {
                pxRaisePendingPageFaultError();
            }
            catch (const Exception::OutOfMemory& ex)
            {
                const bool expected =
                    ex.AllocDescription == L"Starved" &&
                    ex.DiagMsg() ==
                        L"An additional 1 blocks @ 0x48002000 were requested, but could not be committed!";
                pxRaisePendingPageFaultError(); // raised once only
                _exit(expected ? 0 : 2);
            }
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}
