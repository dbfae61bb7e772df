// The emulation thread over the real plug-in manager and the test plug-in kit.
#include "CoreThreadTestSupport.h"
#include "PluginKitFixture.h"

using namespace CoreThreadTest;

namespace
{
class CoreThreadOverKit : public PluginKitTest
{
protected:
    CoreThreadFakes fakes;
    Watchdog watchdog{std::chrono::seconds(120)};
    // Declared last, so it is destroyed before the watchdog and the fakes it runs with.
    TestCoreThread thread;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        loadKit();
        fakes.Install(plugins);
    }
    void TearDown() override
    {
        // The thread ends first: its end closes and shuts down the plug-ins, which needs the fakes
        // and the kit still in place.
        thread.Cancel();
        fakes.Remove();
        PluginKitTest::TearDown();
    }

    bool AllOpen() const
    {
        for (int id = 0; id < PluginId_Count; ++id)
            if (!plugins.IsOpen(PluginsEnum(id)))
                return false;
        return true;
    }
};

TEST_F(CoreThreadOverKit, SuspendClosesResumeOpensPauseKeepsOpenCancelShutsDown)
{
    kitReset();
    thread.Resume();
    ASSERT_TRUE(NextSlice());
    EXPECT_EQ(stageCalls({"init", "open"}), inKindOrder({"init", "open"}));
    EXPECT_TRUE(AllOpen());

    thread.Pause();
    EXPECT_TRUE(AllOpen());
    // Restarts the record, so the count below covers just this resume and the pause after it.
    kitReset();
    thread.Resume();
    ASSERT_TRUE(NextSlice());
    thread.Pause();
    EXPECT_EQ(kitCallCount(), 0) << "a pause neither closes nor reopens";

    thread.Suspend(true);
    EXPECT_EQ(stageCalls({"close"}), inKindOrder({"close"}, true));
    EXPECT_FALSE(plugins.AreAnyOpen());

    kitReset();
    thread.Resume();
    ASSERT_TRUE(NextSlice());
    // The query asks for init as well, so a second initialisation would break the match: a suspend
    // closes the plug-ins but leaves them initialised.
    EXPECT_EQ(stageCalls({"init", "open"}), inKindOrder({"open"}));
    thread.Cancel();
    EXPECT_EQ(stageCalls({"close", "shutdown"}), inKindOrder({"close", "shutdown"}, true));
    EXPECT_FALSE(plugins.AreAnyOpen());
    EXPECT_FALSE(plugins.AreAnyInitialized());
    EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::NoThread);
}
} // namespace
