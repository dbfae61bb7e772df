// The synthetic ROM's machine, reset and run from the ROM to its end on each combination of back
// ends in one process, leaves what the run on all interpreters leaves: the GS packets, the console
// text, the fields and the guest's registers and memories (what is compared, and why not cycles:
// BackEndMachineFixture.h).

#include <string>
#include <vector>

#include "BackEndMachineFixture.h"

namespace
{
class BackEndCombinationTest : public BackEndMachineTest
{
protected:
    struct Run
    {
        Outcome outcome;
        MachineState machine;
    };

    // The machine reset on the choice and run from the ROM's first instruction to the last field.
    Run runFromReset(const BackEnds& b)
    {
        choose(b);
        thread.Reset();
        const Mark from = mark();
        EXPECT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
        EXPECT_TRUE(b.installed());
        Run run{outcomeSince(from), MachineState::now()};
        expectTheRomsEnd(run.outcome, 0);
        return run;
    }

    void expectEachToRunAsTheInterpreters(const std::vector<const BackEnds*>& choices)
    {
        const Run reference = runFromReset(Combinations[0]);
        ASSERT_EQ(reference.outcome.packets.size(), 2u) << "the PATH3 packet and VU1's";
        ASSERT_EQ(reference.outcome.eeLines.size(), 5u);
        ASSERT_EQ(reference.outcome.iopLines.size(), 2u);
        for (const BackEnds* b : choices)
        {
            if (b == &Combinations[0])
                continue;
            SCOPED_TRACE(b->name);
            const Run got = runFromReset(*b);
            expectTheSameEnd(got.outcome, reference.outcome);
            expectTheSameMachine(got.machine, reference.machine);
        }
    }
};

TEST_F(BackEndCombinationTest, TheRomRunsAlikeOnEveryCombinationOfBackEnds)
{
    std::string refused;
    expectEachToRunAsTheInterpreters(offeredCombinations(false, refused));
}

TEST_F(BackEndCombinationTest, TheRomRunsOnSuperVuAsOnTheInterpreters)
{
    std::string refused;
    const std::vector<const BackEnds*> onSuperVu = offeredCombinations(true, refused);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    expectEachToRunAsTheInterpreters(onSuperVu);
}
} // namespace
