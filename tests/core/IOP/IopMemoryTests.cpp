/*
 * Checks the IOP's address space by storing through iopWrite8/16/32, loading through
 * iopRead8/16/32 and comparing the results with the memory behind them: IOP RAM, the register
 * image, the SIF bytes and the EE's own registers. The fixture swaps iopCpu for a provider whose
 * Clear only logs, so a test can also tell whether a store asked for translated code to be
 * dropped. That log is one list for the whole process, emptied before each test body. Accesses go
 * through the reserved block and its page tables, which the fixture sets up first and releases at
 * the end.
 */
#include <sys/mman.h>

#include <cstring>
#include <utility>
#include <vector>

#include "CDVD/CdvdDrive.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "IOP/IopHw.h"
#include "IOP/R3000ACpuProvider.h"
#include "core/EeMemoryFixture.h"

namespace
{
// The Clear lambda captures nothing, so it finds the log through this function rather than through
// the fixture.
std::vector<std::pair<u32, u32>>& clears()
{
    static std::vector<std::pair<u32, u32>> calls;
    return calls;
}

R3000ACpuProvider clearRecorder()
{
    // A copy of the interpreter with one entry replaced: a Clear call is recorded as {address,
    // words} and does not reach the interpreter's own Clear.
    R3000ACpuProvider p = iopInterpreter;
    p.Clear = [](u32 addr, u32 words) { clears().push_back({addr, words}); };
    return p;
}

// The EE block with its test ROM, and the IOP block itself at its fixed base in place of the EE
// fixture's host memory.
class IopMemoryTest : public EeMemoryTest
{
protected:
    IopMainMemory iopMemory;
    // Kept as a member because iopCpu points at it until TearDown puts the old provider back.
    R3000ACpuProvider recorder = clearRecorder();
    R3000ACpuProvider* savedIop = nullptr;

    void SetUp() override
    {
        EeMemoryTest::SetUp();
        // The EE fixture's mapping goes first, since Reserve has to return exactly TestIopBase.
        munmap(iop, TestIopSize);
        ASSERT_EQ(iopMemory.Reserve(TestIopBase), reinterpret_cast<void*>(TestIopBase));
        iopMemory.Reset();
        std::memset(&iopHwRegs, 0, sizeof(iopHwRegs));
        savedIop = iopCpu;
        iopCpu = &recorder;
        clears().clear();
        calls().clear();
    }

    void TearDown() override
    {
        iopCpu = savedIop;
        iopMemory.Release();
        EeMemoryTest::TearDown();
    }

    static u8* rom(u32 offset) { return eeMemoryBase + EeBlock::RomOffset + offset; }
};
} // namespace

TEST_F(IopMemoryTest, RamAppearsFourTimesInEverySegmentAtEveryWidth)
{
    iopWrite32(0x00200004, 0x11223344);
    // The logged address keeps the copy it was stored through, here the second, and is not folded
    // to 0x00000004.
    EXPECT_EQ(clears(), (std::vector<std::pair<u32, u32>>{{0x00200004, 1}}));
    for (u32 base : {0x00000000u, 0x00200000u, 0x00600000u, 0x80400000u, 0xA0600000u})
    {
        SCOPED_TRACE(testing::Message() << std::hex << base);
        EXPECT_EQ(iopRead32(base + 4), 0x11223344u);
        EXPECT_EQ(iopRead16(base + 6), 0x1122u);
        EXPECT_EQ(iopRead8(base + 5), 0x33u);
    }

    clears().clear();
    // Both stores touch RAM's last word. The bytes from 0x1FFFFC up become 00 7F EF BE, which load
    // as 0xBEEF7F00. Each store is logged with its segment bits gone and its address rounded down
    // to the word.
    iopWrite16(0x801FFFFE, 0xBEEF);
    iopWrite8(0xA01FFFFD, 0x7F);
    EXPECT_EQ(iopRead32(0x001FFFFC), 0xBEEF7F00u);
    EXPECT_EQ(clears(), (std::vector<std::pair<u32, u32>>{{0x001FFFFC, 1}, {0x001FFFFC, 1}}));
    EXPECT_EQ(iopRead8(0x00800000), 0u) << "nothing past the four copies";
}

TEST_F(IopMemoryTest, RomWindowsReadTheEeBlocksRomsAndIgnoreStores)
{
    EXPECT_EQ(iopRead8(0x1FC00000), static_cast<u8>(testRomWord(0)));
    EXPECT_EQ(iopRead32(0xBFC00004), testRomWord(1));
    // 0x9FFFFFFE is ROM offset 0x3FFFFE, the upper half of word 0xFFFFF.
    EXPECT_EQ(iopRead16(0x9FFFFFFE), static_cast<u16>(testRomWord(0xFFFFF) >> 16)) << "the last ROM page";
    const u32 rom1Word = 0xCAFEF00D;
    // Offset 0x30008 lies in the fourth 64 KB page of ROM1, the last one mapped.
    std::memcpy(eeMemoryBase + EeBlock::Rom1Offset + 0x30008, &rom1Word, 4);
    EXPECT_EQ(iopRead32(0x1E030008), rom1Word);
    EXPECT_EQ(iopRead32(0x1E040000), 0u) << "ROM1 is four pages";

    iopWrite32(0xBFC00000, 0);
    iopWrite8(0x1E030008, 0);
    EXPECT_EQ(iopRead32(0xBFC00000), testRomWord(0));
    EXPECT_EQ(iopRead32(0x1E030008), rom1Word);
    EXPECT_TRUE(clears().empty());
}

TEST_F(IopMemoryTest, ScratchpadParallelAreaAndRegisterImageAreStorage)
{
    // The scratchpad and the rest of page 0x1F80 outside the device sub-pages are the image.
    iopWrite32(0x1F800100, 0x01020304);
    iopWrite16(0x1F800204, 0xA1A2);
    // This is the top byte of the word at 0x1F8003FC, so that word reads 0xEE000000, the rest
    // being zero since SetUp.
    iopWrite8(0x1F8003FF, 0xEE);
    EXPECT_EQ(iopHwWord(0x1F800100), 0x01020304u);
    EXPECT_EQ(iopRead16(0x1F800102), 0x0102u);
    EXPECT_EQ(iopRead8(0x1F800205), 0xA1u);
    EXPECT_EQ(iopRead32(0x1F8003FC), 0xEE000000u);
    EXPECT_EQ(clears().size(), 0u) << "the register page is reached before the table";

    // Unlike the register page, this area is reached through the page tables, so the store is
    // logged. 0xBF00FFFC is the same word in another segment.
    iopWrite32(0x1F00FFFC, 0x55667788);
    EXPECT_EQ(iopRead32(0xBF00FFFC), 0x55667788u);
    EXPECT_EQ(clears(), (std::vector<std::pair<u32, u32>>{{0x1F00FFFC, 1}}));
}

TEST_F(IopMemoryTest, RegisterSubPagesAndCdvdRegistersAnswerTheirWidths)
{
    iopWrite32(0x1F801010, 0x00000009);
    EXPECT_EQ(iopRead32(0x1F801010), 9u) << "page 1";
    // The byte store does land, as the halfword load shows, but a byte load of this address
    // answers 0x10 instead.
    iopWrite8(0x1F803100, 0x33);
    EXPECT_EQ(iopRead8(0x1F803100), 0x10u) << "the fixed byte of page 3";
    EXPECT_EQ(iopRead16(0x1F803100), 0x0033u);
    iopWrite32(0x1F803204, 0x12345678);
    EXPECT_EQ(iopRead32(0x1F803204), 0x00005678u) << "page 3 keeps 16 bits of a word";
    iopWrite32(0x1F808100, 0xABCD0123);
    EXPECT_EQ(iopRead32(0x1F808100), 0xABCD0123u) << "page 8";

    // The CDVD drive: its N-command status after its reset, and the read mode written.
    cdvdReset();
    EXPECT_EQ(iopRead8(0x1F402005), 0x4Eu);
    EXPECT_EQ(iopRead16(0x1F402005), 0u) << "the drive answers bytes only";
    EXPECT_EQ(iopRead32(0x1F402004), 0u);
    // The same drive register through another segment; the halfword store after it must leave
    // howTo at 0x81.
    iopWrite8(0xBF402006, 0x81);
    EXPECT_EQ(cdvdState.howTo, 0x81);
    iopWrite16(0x1F402006, 0x42);
    EXPECT_EQ(cdvdState.howTo, 0x81) << "16-bit writes do not reach it";
}

TEST_F(IopMemoryTest, UnmappedPagesReadZeroAndDropStores)
{
    // The list includes edges: 0x00800000 follows the last RAM copy, 0x1D010000 follows the SIF
    // page, and 0x1FBFFFFC is the word just below the ROM window.
    for (u32 addr : {0x00800000u, 0x1A000000u, 0x1D010000u, 0x1F900000u, 0x10000000u, 0x1FBFFFFCu})
    {
        SCOPED_TRACE(testing::Message() << std::hex << addr);
        // All-ones stores come first, so a page backed by storage would show up as a nonzero load.
        iopWrite32(addr, 0xFFFFFFFF);
        iopWrite16(addr, 0xFFFF);
        iopWrite8(addr, 0xFF);
        EXPECT_EQ(iopRead32(addr), 0u);
        EXPECT_EQ(iopRead16(addr), 0u);
        EXPECT_EQ(iopRead8(addr), 0u);
    }
    EXPECT_TRUE(clears().empty());
}

TEST_F(IopMemoryTest, IsolatedCacheDropsTableStoresButNotDeviceStores)
{
    // With this Status bit set, stores through the page tables are dropped, so RAM and the
    // parallel area still read as zero. Device registers are reached before the tables, which is
    // why 0x1F801074 takes its value.
    iopRegs.CP0[IopCop0::Status] = IopCop0::StatusIsC;
    iopWrite32(0x00001000, 0x12345678);
    iopWrite16(0x1F000000, 0x1234);
    iopWrite8(0x00001004, 0x12);
    EXPECT_EQ(iopRead32(0x00001000), 0u);
    EXPECT_EQ(iopRead16(0x1F000000), 0u);
    EXPECT_EQ(iopRead8(0x00001004), 0u);
    EXPECT_TRUE(clears().empty());
    iopWrite32(0x1F801074, 5);
    EXPECT_EQ(iopRead32(0x1F801074), 5u);
}

TEST_F(IopMemoryTest, StoresStayInsideTheirRegionAtAnyAlignment)
{
    iopWrite32(0x001FFFFF, 0xFFFFFFFF);
    EXPECT_EQ(iopParallelArea[0], 0u) << "RAM's last word does not spill into the next area";
    // An unaligned store is moved down to its natural boundary: the word at 0x1F80FFFE lands on
    // 0x1F80FFFC. Without that, the two low bytes of the last word would stay zero.
    iopWrite32(0x1F80FFFE, 0xFFFFFFFF);
    iopWrite16(0x1F80FFFF, 0xFFFF);
    EXPECT_EQ(iopRead32(0x1F80FFFC), 0xFFFFFFFFu);

    // The SIF page's bytes are the last of the block: nothing past them may change.
    iopWrite32(0x1D0000FE, 0xA1A2A3A4);
    iopWrite16(0x1D0000FF, 0xB1B2);
    iopWrite8(0x1D0001FF, 0xC1);
    EXPECT_EQ(iopSifArea[IopBlock::SifAreaSize], 0u);
    EXPECT_EQ(iopSifArea[0xFF], 0xC1u);
    EXPECT_EQ(iopRead8(0x1D0000FC), 0xA4u);
    EXPECT_EQ(iopRead8(0x1D0000FE), 0xB2u);
}

TEST_F(IopMemoryTest, SifRegistersAreTheEesMailboxesSeenFromTheIop)
{
    // Registers at 0x1D0000n0 pair with the EE's at 0x1000F2n0. Each gets a distinct value, so a
    // load from the wrong one shows.
    setEeHwWord(0x1000F200, 0x11111111);
    setEeHwWord(0x1000F210, 0x22222222);
    setEeHwWord(0x1000F220, 0x0000000F);
    setEeHwWord(0x1000F230, 0x00000100);
    setEeHwWord(0x1000F260, 0x77);
    EXPECT_EQ(iopRead32(0x1D000000), 0x11111111u);
    EXPECT_EQ(iopRead32(0xBD000010), 0x22222222u);
    EXPECT_EQ(iopRead16(0x1D000010), 0x2222u);
    EXPECT_EQ(iopRead32(0x1D000040), 0xF0000002u) << "bits 1 and 28-31 whatever CTRL holds";
    EXPECT_EQ(iopRead16(0x1D000040), 0x0002u);
    EXPECT_EQ(iopRead32(0x1D000060), 0u);

    iopWrite32(0x1D000000, 0);
    EXPECT_EQ(eeHwWord(0x1000F200), 0x11111111u) << "MSCOM is the EE's";
    iopWrite32(0x1D000010, 0x33333333);
    iopWrite16(0x1D000010, 0x4444);
    EXPECT_EQ(eeHwWord(0x1000F210), 0x33334444u);
    // One flag register clears the bits written and the other sets them: 0xF with 5 written leaves
    // 0xA, while 0x100 with 1 written gives 0x101.
    iopWrite32(0x1D000020, 0x00000005);
    EXPECT_EQ(eeHwWord(0x1000F220), 0x0000000Au) << "ones acknowledge";
    iopWrite32(0x1D000030, 0x00000001);
    EXPECT_EQ(eeHwWord(0x1000F230), 0x00000101u);
    iopWrite32(0x1D000060, 1);
    EXPECT_EQ(eeHwWord(0x1000F260), 0u);

    // Writing 0x80 or 0x10 toggles that bit. With 0x80, bits 12-15 also become 2, so 0xF000 turns
    // into 0x2080; with 0x10 they stay, so 0xF010 turns into 0xF000.
    const struct
    {
        u32 before, value, after;
    } ctrl[] = {
        {0x0000F000, 0x80, 0x00002080},
        {0x00002080, 0x80, 0x00002000},
        {0x00000000, 0x10, 0x00000010},
        {0x0000F010, 0x10, 0x0000F000},
    };
    for (const auto& c : ctrl)
    {
        setEeHwWord(0x1000F240, c.before);
        iopWrite32(0x1D000040, c.value);
        EXPECT_EQ(eeHwWord(0x1000F240), c.after) << std::hex << c.before << " " << c.value;
    }
    setEeHwWord(0x1000F240, 0xABCDF000);
    iopWrite16(0x1D000040, 0x80);
    EXPECT_EQ(eeHwWord(0x1000F240), 0xABCD2080u) << "a halfword changes the low half only";

    // Other selectors are the SIF page's bytes (stores) and the register image (reads).
    iopWrite32(0x1D000050, 0x12345678);
    iopWrite16(0x1D000024, 0x9ABC);
    EXPECT_EQ(iopRead8(0x1D000050), 0x78u);
    EXPECT_EQ(iopRead8(0x1D000025), 0x9Au);
    // The word stored at 0x1D000050 went to the SIF bytes, so a word load does not give it back.
    // Planting 0x42 in the image shows where that load looks.
    iopHwRegs.image[0x0050] = 0x42;
    EXPECT_EQ(iopRead32(0x1D000050), 0x42u);
    // The EE's flag register still holds 0xA here, so a 0 shows that the halfword does not come
    // from it.
    EXPECT_EQ(iopRead16(0x1D000020), 0u) << "halfword reads of the flags are the image's";

    iopWrite8(0x1D000031, 0x5E);
    EXPECT_EQ(iopSifArea[0x31], 0x5Eu);
    EXPECT_EQ(lines(), std::vector<std::wstring>{L"sw8 [0x1D000031]=0x0000005E"});
}

TEST_F(IopMemoryTest, ReleasedMemoryTakesItsTablesAlong)
{
    // TearDown releases the block again, so a second Release must do no harm. With the tables null
    // the accessors must still answer: stores vanish and loads give 0.
    iopMemory.Release();
    EXPECT_EQ(iopMemReadTable, nullptr);
    EXPECT_EQ(iopMemWriteTable, nullptr);
    iopWrite32(0x00001000, 1);
    EXPECT_EQ(iopRead32(0x00001000), 0u);
    EXPECT_EQ(iopRead8(0x1D000000), 0u);
}

namespace
{
u32 ramWord(u32 offset)
{
    u32 v;
    std::memcpy(&v, iopRamBase + offset, 4);
    return v;
}

// DMA and the SIF reach RAM by offset, not through the page tables: every page a store goes
// through must be the RAM page of its address, in each of the four copies.
TEST_F(IopMemoryTest, EveryRamPageIsWhereDmaAndTheSifFindIt)
{
    const u32 copies[] = {0x00000000, 0x00200000, 0x80400000, 0xA0600000};
    // Each page is stored through one copy, chosen by page % 4: page 5 goes through 0x00200000 +
    // 0x51230. The loads below then use all four.
    for (u32 page = 0; page < IopBlock::RamSize >> IopBlock::PageBits; ++page)
    {
        SCOPED_TRACE(testing::Message() << "page " << page);
        const u32 offset = (page << IopBlock::PageBits) + 0x1230;
        iopWrite32(copies[page % 4] + offset, 0xC0DE0000 | page);
        EXPECT_EQ(ramWord(offset), 0xC0DE0000 | page);

        // What a DMA transfer writes, the processor reads in every copy.
        const u32 written = 0x5EED0000 | page;
        // Four bytes further on, so the word already stored through the tables cannot be mistaken
        // for this one.
        std::memcpy(iopRamBase + offset + 4, &written, 4);
        for (u32 base : copies)
            EXPECT_EQ(iopRead32(base + offset + 4), written) << std::hex << base;
    }
}
} // namespace
