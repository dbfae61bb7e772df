// The random programs of flag producers and readers around conditional branches (defined beside
// microVU's tests), on the interpreter and on SuperVU.

#include "SuperVuLowerFixture.h"
#include "core/x86/microVU/VuFlagBranchProgram.h"

namespace
{
// The upper ops of the SuperVU mixed class (no -0 results), readers without the sticky bits, clip
// readers four pairs after a CLIP and every reader four pairs into its block: SuperVU's clip flag
// has the latency of the others, and a block end hands its last flag writes on at once.
constexpr VuFlagBranchRules svuFlagBranchRules = {"svu-mixed", 0xFC0, 4, 4};
const VuProgramClassRegistration svuFlagBranch{"svu-flag-branch", vuFlagBranchProgram<svuFlagBranchRules>};
} // namespace

using SuperVuFlagBranchRandom = SuperVuLowerTest;

TEST_P(SuperVuFlagBranchRandom, FlagsAroundConditionalBranchesAgreeWithTheInterpreter)
{
    compareRandomPrograms(cpu(), svu(), "svu-flag-branch", VuRandomSeeds(100), 20,
                          {"block", "svu-end-after-branches"});
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagBranchRandom, ::testing::Values(0, 1));
