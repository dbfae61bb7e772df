// A loader that copies a second stage over code it has already run and jumps to it: the
// recompiler must drop what it compiled there and run the new words, as the interpreter does.
#include <cstdlib>
#include <string>

#include "EeBackEndRig.h"
#include "core/guest/GuestProgram.h"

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
    .set noreorder
    .set gp=64
    .text
    .globl start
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
    )" + store + R"(   $11, 0($9)
    addiu   $8, $8, )" +
                    std::to_string(step) + R"(
    bne     $8, $10, copy
    addiu   $9, $9, )" +
                    std::to_string(step) + R"(
    sync.p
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
    nop
)";
    if (!slotBesideLoader)
        s += "    .align 12\n" + slot;
    return s;
}

class EeSelfModifyingLoaderTest : public EeBackEndTest
{
};

TEST_F(EeSelfModifyingLoaderTest, TheSecondStageRunsOnBothBackEnds)
{
    char dirTemplate[] = "/tmp/tavro-ee-loader-XXXXXX";
    ASSERT_NE(mkdtemp(dirTemplate), nullptr);
    const std::string dir = dirTemplate;
    const struct
    {
        const char* load;
        const char* store;
        int step;
    } copies[] = {{"lw", "sw", 4}, {"ld", "sd", 8}, {"lq", "sq", 16}, {"lbu", "sb", 1}};
    for (const bool beside : {true, false})
        for (const auto& c : copies)
        {
            SCOPED_TRACE(std::string(c.store) +
                         (beside ? ", slot beside the loader" : ", slot on its own page"));
            ASSERT_TRUE(assembleGuestSource(dir, "loader", loaderSource(c.load, c.store, c.step, beside)));
            const GuestProgram prog(dir, "loader");
            ASSERT_EQ(prog["slot"] >> 12 == prog["copy"] >> 12, beside)
                << "the slot is not where the case puts it";
            scratchBase = prog["slot"];
            scratchSize = 16;
            EeObservableState start{};
            start.regs.pc = prog["start"];
            start.memory.assign(prog.image.begin() + (prog["slot"] - prog["start"]),
                                prog.image.begin() + (prog["slot"] - prog["start"]) + 16);
            EXPECT_EQ(compareBackEnds(prog, start, prog["done"]), "");
            // compareBackEnds leaves the recompiler's run in place.
            EXPECT_EQ(cpuRegs.GPR[16].UD[0], 1u) << "the first stage";
            EXPECT_EQ(cpuRegs.GPR[17].UD[0], 0x22u) << "the second stage";
            EXPECT_EQ(cpuRegs.GPR[3].UD[0], 0x33u) << "the second stage";
        }
    if (std::system(("rm -rf " + dir).c_str()) != 0)
        ADD_FAILURE() << "cannot remove " << dir;
}
} // namespace
