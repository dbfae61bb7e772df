// Random programs of flag producers and readers around conditional branches, on the interpreter
// and on microVU.

#include "VuFlagBranchProgram.h"

namespace
{
const VuProgramClassRegistration flagBranch{"flag-branch", vuFlagBranchProgram<vuFlagBranchRules>};
} // namespace

using MicroVuFlagBranchRandom = MicroVuLowerTest;

TEST_P(MicroVuFlagBranchRandom, FlagsAroundConditionalBranchesAgreeWithTheInterpreter)
{
    for (const bool flagHack : {false, true})
    {
        SCOPED_TRACE(flagHack ? "vuFlagHack" : "no speed hack");
        emuConfig.Speedhacks.vuFlagHack = flagHack;
        compareRandomPrograms(cpu(), rec(), "flag-branch", VuRandomSeeds(100), 20,
                              {"block", flagHack ? "flag-hack" : "block"});
    }
}

INSTANTIATE_TEST_SUITE_P(Units, MicroVuFlagBranchRandom, ::testing::Values(0, 1));
