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
