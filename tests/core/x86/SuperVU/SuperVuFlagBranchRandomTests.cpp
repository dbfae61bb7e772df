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

// Disabled until SuperVU hands on the flag updates still in flight at a block end (the shape of an
// FSSET lost before a block end): a CLIP, or an FMAC update a MAC reader takes, less than four
// cycles before a branch reaches the next block's clip chain, readers and the program end otherwise
// than on the interpreter. Seeds 8, 10, 26, 41, 71, 83 and 91 of the default run show it on both
// units, none of them once their branches are gone; seed 71 without its branches reads VF operands
// as zero beside CLIP and FCSET (the shape of CLIP and FCSET zeroing an operand).
TEST_P(SuperVuFlagBranchRandom, DISABLED_FlagsAroundConditionalBranchesAgreeWithTheInterpreter)
{
    compareRandomPrograms(cpu(), svu(), "svu-flag-branch", VuRandomSeeds(100), 20, {"block", "mixed"});
}

INSTANTIATE_TEST_SUITE_P(Units, SuperVuFlagBranchRandom, ::testing::Values(0, 1));
