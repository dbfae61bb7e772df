// A loader that copies a second stage over code it has already run and jumps to it: each store
// drops the recompiled code of the word it writes, so the recompiler runs the new words as the
// interpreter does.
#include <string>

#include "IopBackEndRig.h"

namespace
{
// The slot runs once as the first stage (leaving 1 in $2), the copy loop writes the second stage
// over it with the given store, and the slot runs again (leaving 0x22 in $2 and 0x33 in $3). A
// slot beside the loader shares its page with the running copy loop; a slot on a page of its own
// only ran before.
std::string loaderSource(const char* load, const char* store, int step, bool slotBesideLoader)
{
    const std::string slot = R"(
    .align 4
slot:
    addiu   $2, $0, 1
    jr      $31
    nop
    nop
)";
    std::string s = R"(
start:
    jal     slot
    nop
    addu    $16, $2, $0
    lui     $8, %hi(stage2)
    addiu   $8, $8, %lo(stage2)
    lui     $9, %hi(slot)
    addiu   $9, $9, %lo(slot)
    lui     $10, %hi(stage2_end)
    addiu   $10, $10, %lo(stage2_end)
copy:
    )" + std::string(load) +
                    R"(   $11, 0($8)
    nop
    )" + store + R"(   $11, 0($9)
    addiu   $8, $8, )" +
                    std::to_string(step) + R"(
    bne     $8, $10, copy
    addiu   $9, $9, )" +
                    std::to_string(step) + R"(
    jal     slot
    nop
    addu    $17, $2, $0
    j       done
    nop
)";
    if (slotBesideLoader)
        s += slot;
    s += R"(
    .align 4
stage2:
    addiu   $2, $0, 0x22
    addiu   $3, $0, 0x33
    jr      $31
    nop
stage2_end:
done:
    b       done
    nop
)";
    if (!slotBesideLoader)
        s += "    .align 12\n" + slot;
    return s;
}

TEST_F(IopBackEndTest, ALoadersSecondStageRunsOnBothBackEnds)
{
    const struct
    {
        const char* load;
        const char* store;
        int step;
    } copies[] = {{"lw", "sw", 4}, {"lhu", "sh", 2}, {"lbu", "sb", 1}};
    for (const bool beside : {true, false})
        for (const auto& c : copies)
        {
            SCOPED_TRACE(std::string(c.store) +
                         (beside ? ", slot beside the loader" : ", slot on its own page"));
            const GuestProgram p = assembleIop(loaderSource(c.load, c.store, c.step, beside));
            ASSERT_FALSE(p.image.empty());
            ASSERT_EQ(p["slot"] >> 12 == p["copy"] >> 12, beside) << "the slot is not where the case puts it";
            scratchBase = p["slot"];
            scratchSize = 16;
            IopObservableState start = resetState(p);
            start.memory.assign(p.image.begin() + (p["slot"] - p["start"]),
                                p.image.begin() + (p["slot"] - p["start"]) + 16);
            IopObservableState after[2];
            EXPECT_EQ(compareBackEnds(p, start, p["done"], &after), "");
            EXPECT_EQ(after[1].gpr[16], 1u) << "the first stage";
            EXPECT_EQ(after[1].gpr[17], 0x22u) << "the second stage";
            EXPECT_EQ(after[1].gpr[3], 0x33u) << "the second stage";
        }
}
} // namespace
