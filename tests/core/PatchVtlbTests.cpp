#include "EeMemoryFixture.h"
#include "System/Patch.h"

// Patches reach EE memory through the real address translation: kseg0, kseg1 and the low kuseg
// all land in main RAM; an address the TLB has not mapped writes nothing.
class PatchThroughVtlbTest : public EeMemoryTest
{
};

TEST_F(PatchThroughVtlbTest, WritesMainRamThroughTheAddressSpace)
{
    const PatchEntry entries[] = {
        {1, PatchType_Word, PatchCpu_EE, 0, 0x80100000, 0x12345678},
        {1, PatchType_Short, PatchCpu_EE, 0, 0x00100010, 0xBEEF},
        {1, PatchType_Byte, PatchCpu_EE, 0, 0xA0100020, 0x5A},
        {1, PatchType_Word, PatchCpu_EE, 0, 0x20100040, 0xDEADBEEF},
    };
    for (const PatchEntry& e : entries)
        applyPatch(e);

    const u8* ram = eeMemoryBase + EeBlock::RamOffset;
    u32 word;
    std::memcpy(&word, ram + 0x100000, 4);
    EXPECT_EQ(word, 0x12345678u);
    u16 half;
    std::memcpy(&half, ram + 0x100010, 2);
    EXPECT_EQ(half, 0xBEEFu);
    EXPECT_EQ(ram[0x100020], 0x5Au);
    std::memcpy(&word, ram + 0x100040, 4);
    EXPECT_EQ(word, 0u);
}

// VU1 data memory ends the VU block. An entry crossing that page end writes its bytes inside the
// block and sends the rest through the next page's own mapping, never past the host block.
TEST_F(PatchThroughVtlbTest, PageCrossingEntriesStayInsideTheHostBlock)
{
    // A page no one may touch behind the block, so an access running past it faults.
    const uptr end = TestVuBase + TestVuSize;
    void* guard = mmap(reinterpret_cast<void*>(end), VTLB_PAGE_SIZE, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    ASSERT_EQ(guard, reinterpret_cast<void*>(end));

    const struct
    {
        u32 type;
        u32 address;
        u64 data;
        u8 tail[4]; // the block's last four bytes afterwards
    } cases[] = {
        {PatchType_Short, 0x1100FFFF, 0xBEEF, {0, 0, 0, 0xEF}},
        {PatchType_Word, 0x1100FFFE, 0x12345678, {0, 0, 0x78, 0x56}},
        {PatchType_Double, 0x1100FFFC, 0x1122334455667788ull, {0x88, 0x77, 0x66, 0x55}},
        {PatchType_Word, 0x1100FFFC, 0xCAFEF00D, {0x0D, 0xF0, 0xFE, 0xCA}}, // inside the page
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << std::hex << c.address);
        std::memset(vu + TestVuSize - 4, 0, 4);
        applyPatch({1, c.type, PatchCpu_EE, 0, c.address, c.data});
        EXPECT_EQ(0, std::memcmp(vu + TestVuSize - 4, c.tail, 4));
    }
    munmap(guard, VTLB_PAGE_SIZE);
}
