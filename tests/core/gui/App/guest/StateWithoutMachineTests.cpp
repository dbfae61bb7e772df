// A savestate load that reaches the machine after it was shut down (its memories given back): the
// load is refused in the user's words, copies no machine that is not there, and boots nothing. A
// process of its own: the guest memories sit at their fixed bases.

#include <wx/filename.h>

#include "RunningGuestFixture.h"
#include "SaveData/SaveSlots.h"
#include "System/SaveState.h"

using GuiTest::app;
using GuiTest::pumpUntil;

namespace
{
using StateWithoutMachineTest = RunningGuestTest;

TEST_F(StateWithoutMachineTest, ALoadAfterAShutdownIsRefusedAndBootsNothing)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    CurrentSaveSlot = 2;
    const wxString slot = getSavestateFileName(2);
    ASSERT_TRUE(wxFileName::Mkdir(wxFileName(slot).GetPath(), 0777, wxPATH_MKDIR_FULL));
    if (wxFileExists(slot))
        wxRemoveFile(slot);
    {
        GuiTest::ModalDialogRecorder recorder;
        States_FreezeCurrentSlot();
        pumpUntil([&] { return wxFileExists(slot) || !recorder.Records().empty(); });
        for (const auto& r : recorder.Records())
            ADD_FAILURE() << r.title << ": " << r.message;
    }
    ASSERT_TRUE(pumpUntil([&] { return wxFileExists(slot) && app().PendingSaves == 0; })) << slot;
    ASSERT_TRUE(pumpUntil([] { return SavingLoadingFlag.load() == 0; }));

    // System > Shutdown.
    appCoreThread().Reset();
    ASSERT_TRUE(pumpUntil([] { return !coreThread->HasActiveMachine() && !eeMemoryBase; }));

    app().MapHandlerErrors = true;
    struct Unmap
    {
        ~Unmap() { app().MapHandlerErrors = false; }
    } unmap;
    GuiTest::ConsoleRecorder console;
    StateCopy_LoadFromFile(slot);
    ASSERT_TRUE(pumpUntil(
        [&] { return console.Text().Contains(L"There is no virtual machine to load the savestate into"); }))
        << console.Text();
    for (int i = 0; i < 50; ++i)
        GuiTest::pumpOnce();
    EXPECT_FALSE(coreThread->HasActiveMachine());
    EXPECT_NE(appCoreThread().GetExecutionMode(), SysSuspendableThread::Running);
    EXPECT_EQ(eeMemoryBase, nullptr);
    if (wxFileExists(slot))
        wxRemoveFile(slot);
}
} // namespace
