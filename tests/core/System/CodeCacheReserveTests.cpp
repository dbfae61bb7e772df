/*
 * Checks that a reserved code range gets its memory on first touch, in blocks of 32 pages, and
 * gives it back on reset. Some tests cause real page faults, while others dispatch faults by hand
 * to see which addresses a cache claims. The rest cover the name registry, whose entries follow
 * the reservation and destruction of a cache, and the error raised for a cache without a range.
 * Most tests reserve at the same fixed base, so each cache must be destroyed before the next one
 * can take that address.
 */
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "System/CodeCacheReserve.h"
#include "Utilities/Exceptions.h"

namespace
{
// Free in a test process: above the fixed map, below the program image.
constexpr uptr testBase = 0x48000000;
constexpr uptr page = HostPageSize;

class CodeCacheTest : public ::testing::Test
{
protected:
    void SetUp() override { createPageFaultEvents(); }

    // The index counts host pages from the start of the reservation and is not checked against its
    // size.
    static u8* at(const CodeCacheReserve& cache, uptr pageIndex)
    {
        return static_cast<u8*>(cache.GetPtr()) + pageIndex * page;
    }
};
} // namespace

TEST_F(CodeCacheTest, FirstTouchCommitsTheDefaultSizeLaterTouchesOneBlock)
{
    // The first touch commits the default size rounded up to whole blocks, and a later one adds 32
    // pages: 33 pages become 64, and touching page 200 makes 96. The second page must lie beyond
    // the first commit, or it would cause no fault.
    const struct
    {
        const char* what;
        size_t defCommitBytes;
        uptr firstPage, pagesAfterFirst;
        uptr secondPage, pagesAfterSecond;
    } cases[] = {
        {"33 pages round up to two blocks", 33 * page, 10, 64, 200, 96},
        {"no default size commits one block", 0, 10, 32, 200, 64},
        {"4 MiB is 32 blocks", 0x400000, 0, 1024, 2000, 1056},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Built inside the loop, so the range is released before the next case reserves the same
        // base.
        CodeCacheReserve cache(L"Test code cache", c.defCommitBytes);
        ASSERT_EQ(cache.Reserve(2048 * page, testBase, 0), (void*)testBase);
        // The page counts in the table hold only for this block size.
        ASSERT_EQ(cache.GetBlockSize(), 32u);

        // Real faults: the store must land once the handler has committed the page.
        *at(cache, c.firstPage) = 0x5A;
        EXPECT_EQ(*at(cache, c.firstPage), 0x5A);
        EXPECT_EQ(cache.GetCommittedPageCount(), c.pagesAfterFirst);
        *at(cache, c.secondPage) = 0xA5;
        EXPECT_EQ(cache.GetCommittedPageCount(), c.pagesAfterSecond);
    }
}

TEST_F(CodeCacheTest, CommittedCodeRuns)
{
    CodeCacheReserve cache(L"Test code cache");
    ASSERT_NE(cache.Reserve(64 * page, testBase, 0), nullptr);
    const u8 code[] = {0xB8, 0x2A, 0x00, 0x00, 0x00, 0xC3}; // mov eax, 42; ret
    // The copy is itself the first touch; the fault commits the page while memcpy is storing into
    // it.
    std::memcpy(cache.GetPtr(), code, sizeof(code));
    EXPECT_EQ(reinterpret_cast<int (*)()>(cache.GetPtr())(), 42);

    cache.Reset();
    // The count is checked before the read below, because that read commits memory again.
    EXPECT_EQ(cache.GetCommittedPageCount(), 0u);
    EXPECT_EQ(*static_cast<u8*>(cache.GetPtr()), 0)
        << "reset gives the pages back; a touch brings fresh ones";
}

TEST_F(CodeCacheTest, ClaimsOnlyFaultsInsideItsRange)
{
    CodeCacheReserve cache(L"Test code cache");
    ASSERT_NE(cache.Reserve(16 * page, testBase, 0), nullptr);
    // Dispatched by hand: no access is made, so an unclaimed fault cannot crash the test.
    EXPECT_FALSE(PageFaultEvents->Dispatch({testBase - page, true}));
    // The end of the range is exclusive: this is the first byte after the 16 reserved pages.
    EXPECT_FALSE(PageFaultEvents->Dispatch({testBase + 16 * page, true}));
    EXPECT_EQ(cache.GetCommittedPageCount(), 0u);
    // An address in the middle of a page is claimed as well. The block starts at the touched page,
    // so from page 15 only one of the 16 pages is left to commit.
    EXPECT_TRUE(PageFaultEvents->Dispatch({testBase + 15 * page + 100, true}));
    EXPECT_EQ(cache.GetCommittedPageCount(), 1u) << "the last page's block is clipped to the range";
}

// Registration needs both a name and a range, and the two may come in either order. The inner
// scope ends the caches' lives before the last check.
TEST_F(CodeCacheTest, RegionNameRegistersOnceTheRangeIsReserved)
{
    {
        CodeCacheReserve before(L"Named before");
        before.SetRegionName("EErec");
        EXPECT_FALSE(isNamedRegionRegistered(L"EErec"));
        ASSERT_NE(before.Reserve(16 * page, testBase, 0), nullptr);
        EXPECT_TRUE(isNamedRegionRegistered(L"EErec"));

        CodeCacheReserve after(L"Named after");
        // The offsets of 0x100000 keep the ranges apart while all caches are alive.
        ASSERT_NE(after.Reserve(16 * page, testBase + 0x100000, 0), nullptr);
        after.SetRegionName(wxString(L"sVU\u00B5rec"));
        EXPECT_TRUE(isNamedRegionRegistered(L"sVU\u00B5rec"));

        CodeCacheReserve utf8(L"Named in UTF-8");
        // The bytes C2 B5 are the UTF-8 form of U+00B5, so the narrow name must be decoded and not
        // widened byte by byte.
        utf8.SetRegionName("mVU\xC2\xB5rec");
        ASSERT_NE(utf8.Reserve(16 * page, testBase + 0x200000, 0), nullptr);
        EXPECT_TRUE(isNamedRegionRegistered(L"mVU\u00B5rec"));

        CodeCacheReserve failed(L"Never reserved");
        failed.SetRegionName("IOPrec");
        // A reservation of size 0 fails and returns null, so the name set earlier must stay out of
        // the registry.
        EXPECT_EQ(failed.Reserve(0, 0, 0), nullptr);
        EXPECT_FALSE(isNamedRegionRegistered(L"IOPrec"));

        CodeCacheReserve unnamed(L"Unnamed");
        ASSERT_NE(unnamed.Reserve(16 * page, testBase + 0x300000, 0), nullptr);
        EXPECT_FALSE(isNamedRegionRegistered(L""));
    }
    for (const wchar_t* name : {L"EErec", L"sVU\u00B5rec", L"mVU\u00B5rec"})
        EXPECT_FALSE(isNamedRegionRegistered(name)) << "destroying a cache removes its entry";
}

TEST_F(CodeCacheTest, SecondCacheOfTheSameNameRemovesTheFirstOnesEntry)
{
    CodeCacheReserve first(L"First");
    first.SetRegionName("mVU0rec");
    ASSERT_NE(first.Reserve(16 * page, testBase, 0), nullptr);
    {
        CodeCacheReserve second(L"Second");
        second.SetRegionName("mVU0rec");
        ASSERT_NE(second.Reserve(16 * page, testBase + 0x100000, 0), nullptr);
        EXPECT_TRUE(isNamedRegionRegistered(L"mVU0rec"));
    }
    // The first cache still exists here, but entries are found by name alone, so destroying the
    // second cache took away the only one.
    EXPECT_FALSE(isNamedRegionRegistered(L"mVU0rec"));
}

// A recompiler may reserve its cache before anything else in the program has needed page faults.
TEST(ReserveSlotCache, ACacheReservedBeforeThePageFaultSourceExistsCommitsOnFirstTouch)
{
    // The body runs in a child process, so clearing the global pointer does not affect other
    // tests. Exit code 2 means the reservation failed, and 3 that the touch did not commit exactly
    // one block. The volatile store keeps the access from being optimized away.
    EXPECT_EXIT(
        {
            // Left to leak: the child ends soon, and earlier listeners may still be in it.
            PageFaultEvents = nullptr;
            std::unique_ptr<CodeCacheReserve> cache;
            reserveSlotCache(cache, HostAddressMap::EeRecCache, 1);
            if (!cache->IsOk())
                std::_Exit(2);
            *static_cast<volatile u8*>(cache->GetPtr()) = 0x5A;
            std::_Exit(cache->GetCommittedPageCount() == 32 ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(RecompilerReserveFailed, ThrowsOnlyForACacheWithoutRange)
{
    // This test has no fixture, so it has to create the page fault source itself.
    createPageFaultEvents();
    CodeCacheReserve cache(L"R5900-32 Recompiler Cache");
    try
    {
        recompilerReserveFailed(cache);
        // Reached only when nothing was thrown; the exception otherwise jumps straight to the
        // catch block.
        FAIL() << "an unreserved cache must throw";
    }
    catch (const Exception::OutOfMemory& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"R5900-32 Recompiler Cache");
        EXPECT_EQ(ex.DiagMsg(), L"Recompiled code cache could not be mapped.");
        EXPECT_EQ(
            ex.UserMsg(),
            L"This recompiler was unable to reserve contiguous memory required for internal caches.  "
            L"This error can be caused by low virtual memory resources, such as a small or disabled "
            L"swapfile, or by another program that is hogging a lot of memory.  You can also try reducing "
            L"the default cache sizes for all TAVRO recompilers, found under Host Settings.");
    }

    // The same object passes once it has a range, so the reservation alone decides whether the
    // call throws.
    ASSERT_NE(cache.Reserve(16 * page, testBase, 0), nullptr);
    EXPECT_NO_THROW(recompilerReserveFailed(cache));
}
