// The emulation thread over the real plug-in manager and the test plug-in kit.
#include "CoreThreadTestSupport.h"
#include "PluginKitFixture.h"

using namespace CoreThreadTest;

namespace
{
// The manager behind the thread's plug-in seam.
class ManagerSeam : public ICorePlugins
{
    SysCorePlugins& m_manager;

public:
    explicit ManagerSeam(SysCorePlugins& manager) : m_manager(manager) {}
    bool Init() override { return m_manager.Init(); }
    void Open() override { m_manager.Open(); }
    void Close() override { m_manager.Close(); }
    bool Shutdown() override { return m_manager.Shutdown(); }
    bool AreLoaded() const override { return m_manager.AreLoaded(); }
};

class CoreThreadOverKit : public PluginKitTest
{
protected:
    ManagerSeam seam{plugins};
    CoreThreadFakes fakes;
    Watchdog watchdog{std::chrono::seconds(120)};
    TestCoreThread thread;

    void SetUp() override
    {
        PluginKitTest::SetUp();
        loadKit();
        fakes.Install(seam);
    }
    void TearDown() override
    {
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
    EXPECT_EQ(stageCalls({"init", "open"}), inKindOrder({"open"}));
    thread.Cancel();
    EXPECT_EQ(stageCalls({"close", "shutdown"}), inKindOrder({"close", "shutdown"}, true));
    EXPECT_FALSE(plugins.AreAnyOpen());
    EXPECT_FALSE(plugins.AreAnyInitialized());
    EXPECT_EQ(thread.GetExecutionMode(), SysSuspendableThread::NoThread);
}
} // namespace
