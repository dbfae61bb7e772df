// A loader that copies a second stage over code it has already run and jumps to it: the
// recompiler must drop what it compiled there and run the new words, as the interpreter does.
#include <cstdlib>
#include <string>

#include "EeBackEndRig.h"
#include "core/guest/GuestProgram.h"
#include "core/guest/SelfModifyingLoader.h"

namespace
{
// SYNC.P before the call into the copied words, as a loader on this processor does.
const LoaderForm eeLoader{"\n    .set noreorder\n    .set gp=64\n    .text\n    .globl start", "",
                          "    sync.p\n", "    nop\n"};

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
            ASSERT_TRUE(assembleGuestSource(
                dir, "loader", selfModifyingLoaderSource(eeLoader, c.load, c.store, c.step, beside)));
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
