// A park changes nothing the guest sees: the synthetic ROM's machine run from a state to its last
// field straight through, and again with a park at a field on the way, ends in the same state, byte
// for byte and cycles included, on every combination of back ends. Every pause, state save and
// settings apply parks the machine, so a park that moved the guest's timing would make each of
// them change the run.

#include <string>
#include <vector>

#include "BackEndMachineFixture.h"
#include "EE/R5900CpuProvider.h"

namespace
{
class BackEndParkTest : public BackEndFromStateTest
{
protected:
    // The fields from the state's own to the one before the last; the ROM's exchange and its
    // packets end in the first ones, its vsync count goes on throughout.
    static constexpr u32 ParkFields[] = {StartField, 2, 3, 4, 6, 8, Fields - 1};

    struct End
    {
        std::vector<u8> state;
        u32 cycle;
        u32 count;
        u32 remainder;
    };

    // The resume after a change of back ends resets them: taken before the runs that are compared,
    // so that each of those starts alike.
    void chooseAndSettle(const BackEnds& b)
    {
        choose(b);
        ASSERT_TRUE(thread.RunToField(frameNumber + 1, waitFor));
        ASSERT_TRUE(b.installed());
    }

    // From the state to the last field, parked at the field on the way (0: none); at the park the
    // settings become the changed ones when there are any.
    End runParkedAt(u32 parkField, const EmuCoreConfig* changed = nullptr)
    {
        thawMachine(start);
        if (parkField != 0)
        {
            EXPECT_TRUE(thread.RunToField(parkField, waitFor)) << "field " << frameNumber;
            if (changed)
            {
                EXPECT_TRUE(thread.ApplySettings(*changed));
            }
        }
        EXPECT_TRUE(thread.RunToField(Fields, waitFor)) << "field " << frameNumber;
        return {freezeMachine(), cpuRegs.cycle, cpuRegs.CP0.Count, eeCycleRemainder};
    }

    static void expectTheSameEnd(const End& got, const End& straight)
    {
        EXPECT_EQ(got.cycle, straight.cycle);
        EXPECT_EQ(got.count, straight.count);
        EXPECT_EQ(got.remainder, straight.remainder);
        const size_t at = firstDifference(got.state, straight.state);
        EXPECT_EQ(at, straight.state.size()) << "states differ at byte 0x" << std::hex << at;
    }

    void expectParksChangeNothing(const std::vector<const BackEnds*>& choices)
    {
        for (const BackEnds* b : choices)
        {
            SCOPED_TRACE(b->name);
            chooseAndSettle(*b);
            const End straight = runParkedAt(0);
            for (u32 park : ParkFields)
            {
                SCOPED_TRACE("parked at field " + std::to_string(park));
                expectTheSameEnd(runParkedAt(park), straight);
            }
        }
    }
};

TEST_F(BackEndParkTest, AParkOnTheWayLeavesTheRunAsItRunsStraightThrough)
{
    std::string refused;
    expectParksChangeNothing(offeredCombinations(false, refused));
}

TEST_F(BackEndParkTest, AParkOnTheWayLeavesTheRunOnSuperVuAsItRunsStraightThrough)
{
    std::string refused;
    const std::vector<const BackEnds*> onSuperVu = offeredCombinations(true, refused);
    if (!refused.empty())
        GTEST_SKIP() << refused;
    expectParksChangeNothing(onSuperVu);
}

// A change of the CPU settings resets the back ends at the resume. On the interpreters, which
// keep no code, a change of a recompiler option leaves the run as it was: the interpreter's
// fraction of a cycle is the machine's and stays.
TEST_F(BackEndParkTest, ASettingsChangeThatResetsTheInterpretersLeavesTheirRunAsItWas)
{
    const BackEnds& interpreters = Combinations[0];
    chooseAndSettle(interpreters);
    const End straight = runParkedAt(0);
    for (u32 park = StartField; park < Fields; park += 3)
    {
        SCOPED_TRACE("changed at field " + std::to_string(park));
        EmuCoreConfig changed = emuConfig;
        changed.Cpu.Recompiler.StackFrameChecks ^= 1;
        expectTheSameEnd(runParkedAt(park, &changed), straight);
        EXPECT_TRUE(interpreters.installed());
    }
}
} // namespace
