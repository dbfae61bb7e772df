// The recompiler's reserve, shutdown and reset in the orders a process meets them.
#include <cstdlib>

#include "EeBackEndRig.h"
#include "Utilities/PageFaultSource.h"

namespace
{
class EeRecLifecycleTest : public EeBackEndTest
{
protected:
    GuestProgram prog = GuestProgram("");

    void SetUp() override
    {
        EeBackEndTest::SetUp();
        prog = load("rec_blocks");
    }

    // Runs the backward-branch program on the recompiler; $2 counts its turns.
    void runLoop()
    {
        cpuRegs.pc = prog["back"];
        runUntil(EeBackEnd::Recompiler, prog["back_done"]);
        EXPECT_EQ(cpuRegs.GPR[2].UD[0], 5u);
    }
};

// A program that builds its back-end pack before anything else needs page faults: the code cache
// must still commit when the first block is written into it.
TEST_F(EeRecLifecycleTest, AReserveBeforeThePageFaultSourceExistsStillCommitsItsCache)
{
    EXPECT_EXIT(
        {
            eeRecompiler.Shutdown();
            // Left to leak: the child ends soon, and the guest memory's listeners stay in it.
            PageFaultEvents = nullptr;
            eeRecompiler.Reserve();
            eeRecompiler.Reset();
            runLoop();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(EeRecLifecycleTest, AResetAfterShutdownAndReserveIsAFullReset)
{
    runLoop();
    eeRecompiler.Reset();
    eeRecompiler.Shutdown();
    eeRecompiler.Reserve();
    calls().clear();
    eeRecompiler.Reset();
    EXPECT_NE(consoleText().find(L"EE/iR5900-32 Recompiler Reset"), std::wstring::npos)
        << "the reset before the shutdown does not stand for the new reserves";
    runLoop();
}
} // namespace
