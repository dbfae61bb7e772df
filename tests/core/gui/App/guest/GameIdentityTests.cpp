// A disc image named on the command line is the current disc (status bar, CDVD menu, reboot), and
// the game on it is known by its CRC however it was booted, so that its savestate slots keep their
// names from a command-line boot to a reboot from the menu. A process of its own: the guest
// memories sit at their fixed bases.

#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/statusbr.h>

#include "App/AppCommandLine.h"
#include "Boot/ElfLoader.h"
#include "CDVD/DiscSource.h"
#include "GuestDisc.h"
#include "RunningGuestFixture.h"
#include "System/SaveState.h"
#include "Windows/MainFrame.h"
#include "Windows/RecentIsoList.h"

using GuiTest::app;
using GuiTest::ModalDialogRecorder;
using GuiTest::pumpUntil;

namespace
{
class GameIdentityTest : public RunningGuestTest
{
protected:
    TempFolder temp;
    GuestDisc disc;
    MainFrame* frame = nullptr;

    void SetUp() override
    {
        RunningGuestTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        ASSERT_TRUE(disc.Make(temp, "game", "SLUS_123.45", 7)) << "genisoimage";
        if (!app().RecentIsoList)
            app().RecentIsoList = std::make_unique<RecentIsoMenuSet>();
        frame = new MainFrame(nullptr, L"test");
        app().MainFrameId = frame->GetId();
    }

    void TearDown() override
    {
        frame->Destroy();
        app().MainFrameId = -1;
        startupOptions = StartupOptions();
        RunningGuestTest::TearDown();
    }

    // The machine runs the booted disc, and its memory was reset by the boot.
    static bool bootedAfresh()
    {
        return coreThread->IsExecuting() && eeWord(Marker) == 0 && eeWord(VsyncCounter) >= 8;
    }
};

TEST_F(GameIdentityTest, ACommandLineImageIsTheCurrentDiscAndItsSlotsKeepTheirNamesAfterAReboot)
{
    ASSERT_EQ(appConfig->CdvdSource, CDVDsrc_NoDisc) << "the source an earlier run saved";
    LoadPluginsImmediate();
    startupOptions.IsoFile = disc.iso;
    startupOptions.BootRequested = true;
    app().BootFromCommandLine();
    ASSERT_TRUE(pumpUntil(bootedAfresh));

    EXPECT_EQ(CdvdSourceType, CdvdSrc_Iso);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_Iso);
    EXPECT_EQ(frame->GetStatusBar()->GetStatusText(1), L"Iso");
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(MenuId_Src_Iso));
    EXPECT_EQ(gameCrc, disc.Crc());
    EXPECT_EQ(discSerial, L"SLUS-12345");
    const wxString slotName = wxString::Format(L"%08X.003", disc.Crc());
    EXPECT_EQ(wxFileName(getSavestateFileName(3)).GetFullName(), slotName);

    // System > Reboot CDVD (full): the BIOS boots the game itself, and the same disc is in the tray.
    setEeWord(Marker, 0xFFFFFFFFu);
    {
        ModalDialogRecorder recorder({wxID_YES}); // "Confirm PS2 Reset"
        wxCommandEvent reboot(wxEVT_MENU, MenuId_Boot_CDVD);
        frame->ProcessWindowEvent(reboot);
        ASSERT_TRUE(pumpUntil(bootedAfresh));
        EXPECT_EQ(recorder.Records().size(), 1u);
    }
    EXPECT_EQ(CdvdSourceType, CdvdSrc_Iso);
    EXPECT_EQ(gameCrc, disc.Crc());
    EXPECT_EQ(wxFileName(getSavestateFileName(3)).GetFullName(), slotName);
}
} // namespace
