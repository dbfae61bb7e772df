// The machine moves between back ends in the middle of a run: a state taken on one choice of
// back ends and thawed on another, and a change of the emulation settings while the machine is
// parked, both run the synthetic ROM on to its end with the same results (what is compared, and
// why not cycles: BackEndMachineFixture.h).
//
// The ROM's exchange and packet end within the first field, before the first place the machine
// parks: what runs across a change is the EE's count of vsync interrupts to its line of five,
// both processors' idle loops and the fields' vsyncs at the GS.

#include <string>
#include <vector>

#include "BackEndMachineFixture.h"

namespace
{
class BackEndSwitchTest : public BackEndFromStateTest
{
protected:
    // Runs from the state to the ROM's end and gives what the run left, checked for what the ROM
    // must leave.
    Outcome runToTheEnd(const std::vector<u8>& state)
    {
        thawMachine(state);
        const Mark from = mark();
        EXPECT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
        const Outcome o = outcomeSince(from);
        expectTheRomsEnd(o, from.field);
        return o;
    }

    // A state taken after a field on each choice and thawed on every other, for the pairs wanted.
    template <typename Wanted>
    void thawOnEveryOther(const std::vector<const BackEnds*>& choices, Wanted wanted)
    {
        for (const BackEnds* taken : choices)
        {
            choose(*taken);
            thawMachine(start);
            ASSERT_TRUE(thread.RunToField(StartField + 1, waitFor)) << taken->name;
            ASSERT_TRUE(taken->installed()) << taken->name;
            const std::vector<u8> state = freezeMachine();
            const MachineState stateOnItsOwn = MachineState::now();
            bool ranOnItsOwn = false;
            Outcome onItsOwn;
            MachineState endOnItsOwn;
            for (const BackEnds* thawed : choices)
            {
                if (thawed == taken || !wanted(*taken, *thawed))
                    continue;
                if (!ranOnItsOwn)
                {
                    choose(*taken);
                    onItsOwn = runToTheEnd(state);
                    endOnItsOwn = MachineState::now();
                    ranOnItsOwn = true;
                }
                SCOPED_TRACE(std::string("taken on ") + taken->name + ", thawed on " + thawed->name);
                choose(*thawed);
                thawMachine(state);
                EXPECT_TRUE(thawed->installed());
                EXPECT_TRUE(freezeMachine() == state) << "thawed, then frozen again";
                expectTheSameMachine(MachineState::now(), stateOnItsOwn);
                const Outcome got = runToTheEnd(state);
                EXPECT_TRUE(thawed->installed());
                expectTheSameEnd(got, onItsOwn);
                expectTheSameMachine(MachineState::now(), endOnItsOwn);
            }
        }
    }

    // A change from each choice to every other while parked mid-run, and back, for the pairs wanted.
    template <typename Wanted>
    void switchToEveryOther(const std::vector<const BackEnds*>& choices, Wanted wanted)
    {
        for (const BackEnds* before : choices)
        {
            bool ranStaying = false;
            Outcome staying;
            MachineState endStaying;
            for (const BackEnds* after : choices)
            {
                if (before == after || !wanted(*before, *after))
                    continue;
                if (!ranStaying)
                {
                    choose(*before);
                    staying = runToTheEnd(start);
                    endStaying = MachineState::now();
                    ranStaying = true;
                }
                SCOPED_TRACE(std::string("from ") + before->name + " to " + after->name);
                choose(*before);
                thawMachine(start);
                const Mark from = mark();
                ASSERT_TRUE(thread.RunToField(StartField + 2, waitFor));
                EXPECT_TRUE(before->installed());
                choose(*after);
                ASSERT_TRUE(thread.RunToField(StartField + 4, waitFor));
                EXPECT_TRUE(after->installed()) << "the change took no effect";
                choose(*before);
                ASSERT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
                EXPECT_TRUE(before->installed()) << "the change back took no effect";
                const Outcome got = outcomeSince(from);
                EXPECT_EQ(got.vsyncCalls, int(Fields - StartField));
                expectTheSameEnd(got, staying);
                expectTheSameMachine(MachineState::now(), endStaying);
            }
        }
    }
};

bool anyPair(const BackEnds&, const BackEnds&)
{
    return true;
}
bool aPairOnSuperVu(const BackEnds& a, const BackEnds& b)
{
    return a.onSuperVu() || b.onSuperVu();
}

// The combinations off SuperVU, and all of them once SuperVU reserves (those on it are then
// tested in pairs with the rest by the second test of each kind).
std::vector<const BackEnds*> allCombinations(std::string& refused)
{
    std::vector<const BackEnds*> all = offeredCombinations(false, refused);
    for (const BackEnds* b : offeredCombinations(true, refused))
        all.push_back(b);
    return all;
}

// A state taken after a field on each choice and thawed on every other runs on to the end that
// the same state thawed on its own choice reaches; thawed, it freezes to the state's bytes and
// holds the same machine.
TEST_F(BackEndSwitchTest, AStateTakenOnOneChoiceOfBackEndsRunsOnOnEveryOther)
{
    std::string refused;
    thawOnEveryOther(offeredCombinations(false, refused), anyPair);
}

TEST_F(BackEndSwitchTest, AStateTakenOnOrForSuperVuRunsOnOnEveryOtherChoice)
{
    std::string refused;
    const std::vector<const BackEnds*> all = allCombinations(refused);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    thawOnEveryOther(all, aPairOnSuperVu);
}

// A change of back ends while the machine is parked mid-run takes effect at the resume, through
// the apply pass and the reset of the back ends, and the machine runs on; then back again. It
// ends as the run that stays on the first choice does.
TEST_F(BackEndSwitchTest, ChangingTheBackEndsInTheSettingsMidRunLetsTheMachineGoOn)
{
    std::string refused;
    switchToEveryOther(offeredCombinations(false, refused), anyPair);
}

TEST_F(BackEndSwitchTest, ChangingToOrFromSuperVuInTheSettingsMidRunLetsTheMachineGoOn)
{
    std::string refused;
    const std::vector<const BackEnds*> all = allCombinations(refused);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    switchToEveryOther(all, aPairOnSuperVu);
}
} // namespace
