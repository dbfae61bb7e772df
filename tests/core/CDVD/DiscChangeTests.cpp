// Disc changes reach the game's identity only on the emulation thread: at once when reported
// there, at the next vertical sync when reported from a source's own thread.

#include "CDVD/DiscSource.h"
#include "core/System/CoreThreadTestSupport.h"

using namespace CoreThreadTest;

namespace
{
class DiscChangeTest : public CoreThreadFixture
{
protected:
    TestCoreThread thread;
    SysCoreThread* m_savedThread = nullptr;
    CdvdSourceApi* m_savedSource = nullptr;

    void SetUp() override
    {
        CoreThreadFixture::SetUp();
        m_savedThread = coreThread;
        m_savedSource = cdvdSource;
        coreThread = &thread;
        cdvdSource = &cdvdNoDiscSource;
    }

    void TearDown() override
    {
        FakeBackEnd::onField = nullptr;
        thread.Cancel();
        Stubs::hooks.loadElf = nullptr;
        coreThread = m_savedThread;
        cdvdSource = m_savedSource;
        cdvdCachedDiscType = -1;
        CoreThreadFixture::TearDown();
    }
};
} // namespace

TEST_F(DiscChangeTest, IdentityIsReloadedOnlyOnTheEmulationThread)
{
    std::atomic<int> loadsOnCore{0};
    std::atomic<int> loadsElsewhere{0};
    Stubs::hooks.loadElf = [&](const wxString&) { (onCoreThread() ? loadsOnCore : loadsElsewhere)++; };
    std::atomic<int> step{0};
    FakeBackEnd::onField = [&]
    {
        if (step == 1)
        {
            cdvdCachedDiscType = 0x55;
            cdvdNewDiscCallback();
            step = 2;
        }
        else if (step == 3)
        {
            thread.OnVsyncStart();
            step = 4;
        }
    };
    thread.Resume();
    ASSERT_TRUE(NextSlice());

    // Reported from inside the emulation: taken at once, the type detected again.
    step = 1;
    ASSERT_TRUE(waitFor([&] { return step == 2; }));
    EXPECT_EQ(loadsOnCore, 1);
    EXPECT_EQ(cdvdCachedDiscType, CdvdDisc_None);

    // Reported from elsewhere: it waits for the emulation thread's next vertical sync.
    cdvdNewDiscCallback();
    EXPECT_EQ(loadsOnCore, 1);
    step = 3;
    ASSERT_TRUE(waitFor([&] { return step == 4; }));
    EXPECT_EQ(loadsOnCore, 2);
    EXPECT_EQ(loadsElsewhere, 0);
}
