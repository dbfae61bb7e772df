/*
 * Checks how pages of main RAM are write-protected to keep compiled code in step with memory: a
 * store to such a page faults, the page is marked written, the EE back end is told to clear its
 * code, and the store then completes. The fixture installs a copy of the interpreter's provider
 * with Clear replaced by a recorder, and a perf log source it enables itself, so tests can compare
 * clears() and lines().
 */
#include <utility>
#include <vector>

#include "core/EeMemoryFixture.h"
#include "Memory/PageProtect.h"
#include "System/TraceLog.h"
#include "Utilities/LogSource.h"

namespace
{
std::vector<std::pair<u32, u32>>& clears()
{
    static std::vector<std::pair<u32, u32>> list;
    return list;
}

void recordClear(u32 addr, u32 count)
{
    clears().push_back({addr, count});
}

R5900CpuProvider makeRecordingProvider()
{
    R5900CpuProvider provider = eeInterpreter;
    provider.Clear = recordClear;
    return provider;
}
} // namespace

class PageProtectTest : public EeMemoryTest
{
protected:
    R5900CpuProvider* savedCpu = nullptr;
    R5900CpuProvider recordingProvider = makeRecordingProvider();
    ConsoleLogSource recPerf{L"EErecPerf", 0};

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        clears().clear();
        savedCpu = eeCpu;
        eeCpu = &recordingProvider;
        recPerf.Enabled = true;
        eeRecPerfLogSource = &recPerf;
    }

    void TearDown() override
    {
        // Protection is lifted and the globals are pointed away from this fixture's members before
        // the base fixture is torn down.
        ramClearPageProtection();
        eeRecPerfLogSource = &logSourceEErecPerf;
        eeCpu = savedCpu;
        EeMemoryTest::TearDown();
    }

    // The index is the page's offset in RAM over 4 KiB: 0x80100010 lies in page 0x100.
    static const RamPageProtectEntry& entry(u32 page) { return ramPageProtectTable.entries[page]; }
};

TEST_F(PageProtectTest, WriteToAProtectedPageClearsItsCodeAndCompletes)
{
    ramProtectPage(0x80100010);
    ramProtectPage(0x80102000);
    EXPECT_EQ(entry(0x100).state, RamPage_Protected);
    EXPECT_EQ(entry(0x100).guestAddr, 0x80100000u);

    vtlbWrite32(0x00100020, 0x12345678); // through another segment of the same page
    // The clear names the page by the address it was protected through, not the one written, and
    // counts 1024 words, the whole 4 KiB.
    EXPECT_EQ(clears(), (std::vector<std::pair<u32, u32>>{{0x80100000, 1024}}));
    EXPECT_EQ(entry(0x100).state, RamPage_Written);
    EXPECT_EQ(vtlbRead32(0x80100020), 0x12345678u);

    const u128 quad = {0x1111, 0x2222};
    vtlbWrite128(0xA0100030, &quad); // stays writable: no second fault
    vtlbWrite8(0x80102FFF, 0x5C);    // the other protected page faults on its own
    EXPECT_EQ(clears().size(), 2u);
    EXPECT_EQ(clears().back(), (std::pair<u32, u32>{0x80102000, 1024}));
    EXPECT_EQ(*ram(0x102FFF), 0x5C);
    EXPECT_EQ(entry(0x101).state, RamPage_Unprotected);
}

TEST_F(PageProtectTest, ProtectionIsLoggedOncePerChangeOfState)
{
    ramProtectPage(0x80100010);
    ramProtectPage(0x80100020);
    vtlbWrite8(0x80100000, 1);
    ramProtectPage(0x80100000);
    // The second call finds the page already protected and logs nothing; the store unprotects it,
    // so the third call logs again.
    EXPECT_EQ(lines(),
              (std::vector<std::wstring>{L"Protected page @ 0x80100", L"Re-protecting page @ 0x80100"}));
    EXPECT_EQ(entry(0x100).state, RamPage_Protected);
}

TEST_F(PageProtectTest, ClearingMakesAllOfRamWritableAgain)
{
    ramProtectPage(0x80000000);
    ramProtectPage(0x81FFF000);
    ramClearPageProtection();
    *ram(0) = 1;
    *ram(0x1FFFFFF) = 2;
    // The two stores went through the host pointer; on a page still protected they would have
    // faulted and recorded a clear.
    EXPECT_TRUE(clears().empty());
    EXPECT_EQ(entry(0).state, RamPage_Unprotected);
    EXPECT_EQ(entry(0x1FFF).state, RamPage_Unprotected);

    // Without a committed block only the table is cleared.
    ramProtectPage(0x80000000);
    memory.Decommit();
    ramClearPageProtection();
    EXPECT_EQ(entry(0).state, RamPage_Unprotected);
}

TEST_F(PageProtectTest, FaultsOutsideMainRamAreLeftToOtherListeners)
{
    RamPageFaultListener listener;
    const uptr base = reinterpret_cast<uptr>(eeMemoryBase);
    const struct
    {
        uptr addr;
        bool handled;
    } cases[] = {{base - 1, false},
                 {base + EeBlock::RamSize, false},
                 {base + EeBlock::RomOffset, false},
                 {base + EeBlock::RamSize - 1, true}};
    // This test protects no page: the listener goes by address, so the last byte of RAM is handled
    // and the byte after it is not.
    for (const auto& c : cases)
    {
        bool handled = false;
        listener.DispatchException(PageFaultInfo{c.addr, true}, handled);
        EXPECT_EQ(handled, c.handled) << std::hex << c.addr;
    }
}
