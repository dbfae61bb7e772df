/*
 * Checks the life of the two unit records around their memories: what a reset clears, where the
 * on-chip block places the four memories, and what a savestate section carries. The tests work on
 * the global VU0 and VU1, with the fixture's own block published in place of the real memories.
 * freeze() and thaw() drive the same freezeVuState() in its two directions, so a state can be
 * saved, disturbed, loaded and saved again for comparison.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "System/PluginErrors.h"
#include "System/SaveState.h"
#include "VU/VuRegisters.h"
#include "VU/VuMemory.h"

namespace
{
// Both records and a private memory block in place of the on-chip one, restored afterwards.
class VuRegistersTest : public ::testing::Test
{
protected:
    alignas(16) u8 block[VuBlock::Size] = {};
    VURegisters saved0 = {};
    VURegisters saved1 = {};

    // The records hold the memory pointers, so they are saved before publishing; otherwise
    // TearDown would put back pointers into this fixture's block.
    void SetUp() override
    {
        saved0 = VU0;
        saved1 = VU1;
        vuPublishMemories(block + VuBlock::Vu0MicroOffset, block + VuBlock::Vu0DataOffset,
                          block + VuBlock::Vu1MicroOffset, block + VuBlock::Vu1DataOffset);
    }

    void TearDown() override
    {
        VU0 = saved0;
        VU1 = saved1;
    }

    // Only the bytes up to the saver's offset are returned, as the buffer may be larger than what
    // was written.
    static std::vector<u8> freeze()
    {
        SafeArray<u8> buffer;
        SavestateSaver saver(buffer);
        freezeVuState(saver);
        return std::vector<u8>(buffer.GetPtr(), buffer.GetPtr() + saver.GetOffset());
    }

    static void thaw(const std::vector<u8>& bytes)
    {
        SafeArray<u8> buffer(static_cast<int>(bytes.size()));
        std::memcpy(buffer.GetPtr(), bytes.data(), bytes.size());
        SavestateLoader loader(buffer);
        freezeVuState(loader);
    }
};

TEST_F(VuRegistersTest, ResetClearsTheRegistersOnlyAndSetsVf0W)
{
    for (VURegisters* unit : {&VU0, &VU1})
    {
        std::memset(unit->VF, 0x11, sizeof(unit->VF));
        std::memset(unit->VI, 0x22, sizeof(unit->VI));
        std::memset(&unit->ACC, 0x33, sizeof(unit->ACC));
        // From here on the values must survive the reset, unlike the three fills above.
        unit->cycle = 77;
        unit->branchCountdown = 1;
        unit->macFlag = 0x8000;
        unit->fmacPipe[7].enable = 1;
    }
    vuResetRegisters();
    for (VURegisters* unit : {&VU0, &VU1})
    {
        EXPECT_EQ(unit->VF[0].UL[0] | unit->VF[0].UL[1] | unit->VF[0].UL[2], 0u);
        EXPECT_EQ(unit->VF[0].UL[3], 0x3F800000u);
        for (int r = 1; r < 32; ++r)
            for (int w = 0; w < 4; ++w)
                ASSERT_EQ(unit->VF[r].UL[w], 0u) << r;
        for (int r = 0; r < 32; ++r)
            for (int w = 0; w < 4; ++w)
                ASSERT_EQ(unit->VI[r].UL[w], 0u) << r;
        EXPECT_EQ(unit->ACC.UL[0] | unit->ACC.UL[3], 0u);
        EXPECT_EQ(unit->cycle, 77u) << "cycle, countdowns, working flags and pipelines are kept";
        EXPECT_EQ(unit->branchCountdown, 1u);
        EXPECT_EQ(unit->macFlag, 0x8000u);
        EXPECT_EQ(unit->fmacPipe[7].enable, 1u);
    }
}

// Reserve publishes the pointers itself and Release nulls them again; TearDown then restores the
// earlier ones.
TEST_F(VuRegistersTest, TheBlockPublishesFourMemoriesAtTheirOffsets)
{
    VuOnChipMemory memory;
    u8* base = static_cast<u8*>(memory.Reserve(0));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(VU0.microMemory, base);
    EXPECT_EQ(VU0.dataMemory, base + 0x1000);
    EXPECT_EQ(VU1.microMemory, base + 0x2000);
    EXPECT_EQ(VU1.dataMemory, base + 0x6000);
    memory.Release();
    EXPECT_EQ(VU0.microMemory, nullptr);
    EXPECT_EQ(VU1.dataMemory, nullptr);
}

TEST_F(VuRegistersTest, FreezeThawFreezeCarriesTheSectionAndNothingElse)
{
    // 7 is odd, so each run of 256 bytes takes every value once and the zero fill before the load
    // cannot pass for restored contents.
    for (u32 i = 0; i < VuBlock::Size; ++i)
        block[i] = u8(i * 7 + 3);
    VU0.ACC.UL[1] = 0x40000000;
    VU0.code = 0x8000033C;
    VU0.VI[VuRegQ].UL[0] = 0x3F800000;
    VU0.VI[VuRegTpc].UL[0] = 0x18;
    VU0.VI[VuRegVpuStat].UL[0] = 1;
    VU1.VF[5].UL[2] = 0xBF800000;
    VU1.VI[3].UL[0] = 0x1234;
    // These four are set to show that they stay out of the section: the load must not bring them
    // back.
    VU0.pendingQ.UL[0] = 0x40400000;
    VU0.fdivPipe.enable = 1;
    VU0.branchCountdown = 1;
    VU0.branchTarget = 0x40;

    const std::vector<u8> first = freeze();
    // 32 bytes of tag, then for each unit 20 for ACC and code, its two memories and 1024 for VF
    // and VI: 32 + 9236 + 33812.
    ASSERT_EQ(first.size(), 43080u);
    EXPECT_EQ(std::memcmp(first.data(), "vuMicro", 8), 0);
    // After the tag, VU0's ACC and code, then its data memory before its micro memory.
    EXPECT_EQ(std::memcmp(first.data() + 32 + 20, block + VuBlock::Vu0DataOffset, 0x1000), 0);
    EXPECT_EQ(std::memcmp(first.data() + 32 + 20 + 0x1000, block + VuBlock::Vu0MicroOffset, 0x1000), 0);

    const VURegisters loader0 = []
    {
        VURegisters other = {};
        other.branchCountdown = 2;
        other.branchTarget = 0x80;
        other.pendingQ.UL[0] = 0x41000000;
        other.cycle = 99;
        return other;
    }();
    std::memset(block, 0, sizeof(block));
    std::memset(VU1.VF, 0, sizeof(VU1.VF));
    // Assigning loader0 overwrites the pointers too, and the load throws without them, so they are
    // kept and put back.
    u8* const memories[] = {VU0.microMemory, VU0.dataMemory};
    VU0 = loader0;
    VU0.microMemory = memories[0];
    VU0.dataMemory = memories[1];
    thaw(first);

    EXPECT_EQ(VU0.VI[VuRegQ].UL[0], 0x3F800000u) << "Q as it stood in the register";
    EXPECT_EQ(VU0.VI[VuRegTpc].UL[0], 0x18u);
    EXPECT_EQ(VU0.code, 0x8000033Cu);
    EXPECT_EQ(VU1.VF[5].UL[2], 0xBF800000u);
    EXPECT_EQ(VU0.branchCountdown, 2u) << "the loading machine keeps its pending branch";
    EXPECT_EQ(VU0.branchTarget, 0x80u);
    EXPECT_EQ(VU0.pendingQ.UL[0], 0x41000000u);
    EXPECT_EQ(VU0.fdivPipe.enable, 0u);
    EXPECT_EQ(VU0.cycle, 99u);

    // A second save covers what is not checked one by one above, such as the contents of VU1's
    // memories.
    EXPECT_EQ(freeze(), first);
}

TEST_F(VuRegistersTest, WithoutTheMemoriesNeitherSaveNorLoadCopiesAnything)
{
    const std::vector<u8> state = freeze();
    // Each of the four pointers is left out in turn, so one missing memory is enough to refuse
    // both directions.
    for (int missing = 0; missing < 4; ++missing)
    {
        u8* memories[4] = {block + VuBlock::Vu0MicroOffset, block + VuBlock::Vu0DataOffset,
                           block + VuBlock::Vu1MicroOffset, block + VuBlock::Vu1DataOffset};
        memories[missing] = nullptr;
        vuPublishMemories(memories[0], memories[1], memories[2], memories[3]);
        SafeArray<u8> buffer;
        SavestateSaver saver(buffer);
        EXPECT_THROW(freezeVuState(saver), Exception::RuntimeError) << missing;
        // An offset of zero shows that the save threw before it wrote even the tag.
        EXPECT_EQ(saver.GetOffset(), 0u) << missing;
        EXPECT_THROW(thaw(state), Exception::RuntimeError) << missing;
    }
}

TEST_F(VuRegistersTest, AnotherTagFailsTheLoad)
{
    std::vector<u8> bytes = freeze();
    bytes[0] = 'V';
    EXPECT_THROW(thaw(bytes), Exception::SaveStateLoadError);
}
} // namespace
