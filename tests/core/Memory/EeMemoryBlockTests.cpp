/*
 * Checks the zeroing routine and the life of the EE main memory block: reserve an address range,
 * commit it, decommit, reset and release. The global eeMemoryBase is what the tests watch, as it
 * must be set only between a commit and the next decommit or release. The fixture holds one
 * EeMainMemory, and a commit needs a reservation before it.
 */
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Memory/Memory.h"
#include "core/EeMemoryFixture.h"
#include "Utilities/Exceptions.h"
#include "Memory/vtlb.h"

TEST(MemzeroSse, ClearsExactlyTheGivenSizeAndReturnsTheEnd)
{
    for (size_t size : {size_t(16), size_t(0x70), size_t(0x80), size_t(0x190)})
    {
        SCOPED_TRACE(size);
        alignas(16) u8 buf[0x200];
        std::memset(buf, 0xAB, sizeof(buf));
        // Starting 16 bytes in leaves guard bytes on both sides: the largest size, 0x190, ends at
        // 0x1A0 of 0x200.
        EXPECT_EQ(memzero_sse(size, buf + 16), buf + 16 + size);
        for (size_t i = 0; i < sizeof(buf); ++i)
            ASSERT_EQ(buf[i], (i >= 16 && i < 16 + size) ? 0 : 0xAB) << "byte " << i;
    }
}

// Its reset loads the test ROM as the BIOS.
class EeMainMemoryTest : public ::testing::Test
{
protected:
    EeMainMemory memory;

    void SetUp() override { AppConfigPaths::SetBiosFilePath(testRomFile()); }

    void TearDown() override
    {
        AppConfigPaths::SetBiosFilePath(wxEmptyString);
        // After the lifecycle test this is a second release, and after the throwing test there was
        // no reservation to release.
        memory.Release();
        vtlbFreePageMap();
    }
};

TEST_F(EeMainMemoryTest, LifecyclePublishesTheBaseOnlyWhileCommitted)
{
    memory.SetBaseAddr(0x20000000);
    ASSERT_EQ(memory.Reserve(), reinterpret_cast<void*>(0x20000000));
    memory.SetBaseAddr(0x30000000);
    EXPECT_EQ(memory.GetPreferredBase(), 0x20000000u) << "ignored once reserved";
    EXPECT_EQ(eeMemoryBase, nullptr);

    memory.Commit();
    ASSERT_EQ(eeMemoryBase, reinterpret_cast<u8*>(0x20000000));
    eeMemoryBase[0] = 1;
    eeMemoryBase[EeBlock::Size - 1] = 2;
    memory.Commit();
    EXPECT_EQ(eeMemoryBase[0], 1) << "a second commit changes nothing";

    memory.Decommit();
    EXPECT_EQ(eeMemoryBase, nullptr);
    EXPECT_FALSE(memory.IsCommitted());

    // Reset from the decommitted state has to commit the block again by itself; the second reset
    // below starts from a committed block and has to zero it.
    memory.Reset();
    ASSERT_EQ(eeMemoryBase, reinterpret_cast<u8*>(0x20000000));
    eeMemoryBase[0x1000] = 7;
    eeMemoryBase[EeBlock::Size - 1] = 7;
    memory.Reset();
    EXPECT_EQ(eeMemoryBase[0x1000], 0);
    EXPECT_EQ(eeMemoryBase[EeBlock::Size - 1], 0);
    // The reset also maps the block: main RAM at virtual 0x80000000.
    eeMemoryBase[0x40] = 0x99;
    EXPECT_EQ(vtlbRead8(0x80000040), 0x99);

    memory.Release();
    EXPECT_EQ(eeMemoryBase, nullptr);
    EXPECT_EQ(memory.GetPtr(), nullptr);
}

TEST_F(EeMainMemoryTest, CommitWithoutAReserveThrowsOutOfMemory)
{
    try
    {
        memory.Commit();
        FAIL() << "no exception";
    }
    catch (const Exception::OutOfMemory& ex)
    {
        EXPECT_EQ(ex.AllocDescription, L"EE Main Memory");
        EXPECT_EQ(ex.DiagMsg(), L"Vtlb memory could not be committed.");
        EXPECT_EQ(ex.UserMsg(),
                  L"Your system is too low on virtual resources for TAVRO to run.  This can be caused "
                  L"by having a small or disabled swapfile, or by other programs that are hogging "
                  L"resources.");
    }
    EXPECT_EQ(eeMemoryBase, nullptr);
}
