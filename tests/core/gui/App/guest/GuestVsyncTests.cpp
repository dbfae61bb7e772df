// What the application does at each vsync of a running guest: the frame rate counts, and the keys
// the PAD plug-in hands back reach the GS window's hotkeys (a savestate saved and loaded by F1 and
// F3, a full-screen window left by Alt+Return and the machine suspended by Escape). A process of
// its own: the guest memories sit at their fixed bases.

#include <wx/filename.h>

#define KITLOG_CXX_HELPERS
#include "plugins/KitLog.h"
#include "App/AppCommandLine.h"
#include "RunningGuestFixture.h"
#include "SaveData/SaveSlots.h"
#include "System/SaveState.h"
#include "Utilities/Timer.h"
#include "cpudetect.h"
#include "Windows/GSFrame.h"

using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
// X11 key symbols, as a PAD plug-in reads them from the window.
constexpr int KeyF1 = 0xFFBE, KeyF3 = 0xFFC0, KeyEscape = 0xFF1B, KeyReturn = 0xFF0D, KeyAlt = 0xFFE9;

class GuestVsyncTest : public RunningGuestTest
{
protected:
    // A GS that draws into the program's window, so that the window and its keys exist.
    wxString gsLibrary() override { return folder.Link("kit_gs_open2"); }

    void SetUp() override
    {
        // As the application's start-up does: the timer's frequency (the frame rate's unit) and the
        // host's SIMD state (the control words the machine runs with).
        initTickFrequency();
        hostCpuInfo.Identify();
        hostCpuInfo.SetupSimd();
        RunningGuestTest::SetUp();
    }

    void TearDown() override
    {
        commandLineOverrides.GsWindowMode = 0;
        RunningGuestTest::TearDown();
    }

    // The PAD hands the event back at the next vsync; true once it has been taken.
    static bool padKey(int key, int evt = 1)
    {
        kitSetResult("PADkeyEvent/evt", evt);
        kitSetResult("PADkeyEvent/key", key);
        return pumpUntil([] { return kitResult("PADkeyEvent/key", 0) == 0; });
    }

    static GSFrame* gsFrame() { return dynamic_cast<GSFrame*>(wxWindow::FindWindowById(app().GsFrameId)); }
};

TEST_F(GuestVsyncTest, TheFrameRateCountsTheGuestsVsyncs)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    EXPECT_TRUE(pumpUntil([] { return app().FpsManager.GetFramerate() > 0.0; }));
}

TEST_F(GuestVsyncTest, F1AndF3FromThePadSaveAndLoadTheCurrentSlot)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    ASSERT_NE(gsFrame(), nullptr);
    CurrentSaveSlot = 4;
    const wxString slot = getSavestateFileName(4);
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(slot).GetPath(), 0777, wxPATH_MKDIR_FULL));
    if (wxFileExists(slot))
        wxRemoveFile(slot);

    setEeWord(Marker, 0x5AFE0001u);
    ASSERT_TRUE(padKey(KeyF1));
    ASSERT_TRUE(pumpUntil([&] { return wxFileExists(slot) && app().PendingSaves == 0; })) << slot;
    EXPECT_TRUE(pumpUntil([] { return SavingLoadingFlag.load() == 0; }));

    setEeWord(Marker, 0x0BAD0002u);
    ASSERT_TRUE(padKey(KeyF3));
    EXPECT_TRUE(pumpUntil([] { return coreThread->IsExecuting() && eeWord(Marker) == 0x5AFE0001u; }));
    if (wxFileExists(slot))
        wxRemoveFile(slot);
}

TEST_F(GuestVsyncTest, AFullScreenWindowIsLeftByAltReturnAndEscapeSuspendsFromThePad)
{
    commandLineOverrides.GsWindowMode = 2;
    ASSERT_NO_FATAL_FAILURE(runGuest());
    ASSERT_NE(gsFrame(), nullptr);
    ASSERT_TRUE(gsFrame()->IsFullScreen());

    ASSERT_TRUE(padKey(KeyAlt));
    ASSERT_TRUE(padKey(KeyReturn));
    ASSERT_TRUE(padKey(KeyAlt, 2));
    EXPECT_TRUE(pumpUntil([&] { return !gsFrame()->IsFullScreen(); }));

    ASSERT_TRUE(padKey(KeyEscape));
    EXPECT_TRUE(
        pumpUntil([] { return appCoreThread().GetExecutionMode() == SysSuspendableThread::Suspended; }));
    EXPECT_TRUE(coreThread->HasActiveMachine());
}
} // namespace
