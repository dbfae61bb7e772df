// A loader that copies a second stage over code it has already run and jumps to it: each store
// drops the recompiled code of the word it writes, so the recompiler runs the new words as the
// interpreter does.
#include <string>

#include "core/guest/SelfModifyingLoader.h"
#include "IopBackEndRig.h"

namespace
{
// The load's value arrives one instruction late; the run stops in a loop.
const LoaderForm iopLoader{"", "    nop\n", "", "    b       done\n    nop\n"};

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
            const GuestProgram p =
                assembleIop(selfModifyingLoaderSource(iopLoader, c.load, c.store, c.step, beside));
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
