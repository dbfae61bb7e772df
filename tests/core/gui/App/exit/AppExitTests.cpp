// The exit sequence, on the test program's application object. It cannot be undone, so it has a
// program of its own and runs as one test.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/menu.h>

#include "App/App.h"
#include "core/gui/GuiTestHarness.h"

using namespace GuiTest;

namespace
{
class ExitCounter : public EventListener_AppStatus
{
public:
    int exits = 0;
    int saves = 0;

protected:
    void AppStatusEvent_OnExit() override { ++exits; }
    void AppStatusEvent_OnSettingsLoadSave(const AppSettingsEventInfo&) override { ++saves; }
};

std::atomic<bool> guiCallRan{false};
void guiCall()
{
    guiCallRan = true;
}
} // namespace

TEST(AppExit, MenuExitShutsDownOnceAndReleasesWaitingWorkers)
{
    appConfig = new AppConfig;
    ExitCounter counter;
    app().SysExecutorThread.Start();
    app().OpenMainFrame();
    wxWindow* main = wxWindow::FindWindowById(app().MainFrameId);
    ASSERT_NE(main, nullptr);

    // The main window's System > Exit.
    wxCommandEvent exitItem(wxEVT_MENU, wxID_EXIT);
    main->GetEventHandler()->ProcessEvent(exitItem);
    ASSERT_TRUE(pumpUntil([] { return app().Exiting; }));
    EXPECT_EQ(counter.exits, 1);
    EXPECT_FALSE(app().SysExecutorThread.IsRunning());
    app().BeginShutdown();
    EXPECT_EQ(counter.exits, 1);

    // A worker waiting in a synchronous call to the GUI thread when the loop has ended.
    std::thread worker([] { app().InvokeMethodOnGuiThread(guiCall); });
    while (!app().HasPendingEvents())
        std::this_thread::yield();
    app().CleanupOnExit();
    worker.join();
    EXPECT_TRUE(guiCallRan);
    EXPECT_EQ(counter.saves, 1);
    app().CleanupOnExit(); // once only
    EXPECT_EQ(counter.saves, 1);
}
