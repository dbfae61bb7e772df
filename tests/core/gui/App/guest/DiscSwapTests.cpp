// Changing the disc under a running guest: a good image becomes the disc in the drive (and the game
// on it is identified, so a game of several discs goes on), a refused one is reported with its name
// and reason and leaves the disc in use and the recent list as they were, and "No disc" empties the
// tray. A process of its own: the guest memories sit at their fixed bases.

#include <algorithm>

#include <wx/filename.h>
#include <wx/menuitem.h>

#include "Boot/ElfLoader.h"
#include "CDVD/DiscSource.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "GuestDisc.h"
#include "RunningGuestFixture.h"
#include "Windows/MainFrame.h"
#include "Windows/RecentIsoList.h"
#include "core/CDVD/IsoImageFixture.h"

using GuiTest::app;
using GuiTest::ModalDialogRecorder;
using GuiTest::pumpUntil;

namespace
{
// Under a GS that draws into the program's window the machine is paused with its plug-ins open;
// under one of its own it is suspended with them closed.
class DiscSwapTest : public RunningGuestTest, public ::testing::WithParamInterface<const char*>
{
protected:
    wxString gsLibrary() override { return folder.Link(GetParam()); }

    TempFolder temp;
    GuestDisc disc;
    wxString refused;

    void SetUp() override
    {
        RunningGuestTest::SetUp();
        ASSERT_TRUE(temp.IsOk());
        ASSERT_TRUE(disc.Make(temp, "disc2", "SLUS_222.22", 11)) << "genisoimage";
        refused = temp / L"random.iso";
        ASSERT_TRUE(IsoFixture::writeFile(refused, IsoFixture::patternBytes(300000, 5)));
        if (!app().RecentIsoList)
            app().RecentIsoList = std::make_unique<RecentIsoMenuSet>();
    }

    RecentIsoTracker& recent() { return *app().RecentIsoList->Manager; }

    bool inRecentList(const wxString& file)
    {
        for (const RecentIsoTracker::RecentIsoEntry& entry : recent().Items())
            if (entry.Filename == file)
                return true;
        return false;
    }

    // CDVD > Iso Selector > the image > "Swap Disc", then whatever the swap shows.
    std::vector<ModalDialogRecorder::Record> pickFromSelector(const wxString& file, std::vector<int> answers)
    {
        recent().Add(file);
        const auto& items = recent().Items();
        const auto at =
            std::find_if(items.begin(), items.end(), [&](const auto& e) { return e.Filename == file; });
        EXPECT_NE(at, items.end());
        answers.insert(answers.begin(), pxID_CUSTOM); // "Swap Disc"
        ModalDialogRecorder recorder(answers);
        wxCommandEvent pick(wxEVT_MENU, at->ItemPtr->GetId());
        recent().ProcessEvent(pick);
        return recorder.Records();
    }

    static bool runsAgain()
    {
        const u32 at = eeWord(VsyncCounter);
        return pumpUntil([&] { return coreThread->IsExecuting() && eeWord(VsyncCounter) >= at + 4; });
    }
};

TEST_P(DiscSwapTest, AGoodImageIsSwappedInARefusedOneIsReportedAndNoDiscEmptiesTheTray)
{
    ASSERT_NO_FATAL_FAILURE(runGuest());
    ASSERT_EQ(CdvdSourceType, CdvdSrc_NoDisc);

    // A good image: in the drive once the guest runs on, and its game identified.
    const auto swapped = pickFromSelector(disc.iso, {});
    EXPECT_EQ(swapped.size(), 1u);
    ASSERT_TRUE(runsAgain());
    EXPECT_EQ(CdvdSourceType, CdvdSrc_Iso);
    EXPECT_EQ(cdvdSourceFileName[CdvdSrc_Iso], disc.iso);
    EXPECT_EQ(appConfig->CurrentIso, disc.iso);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_Iso);
    EXPECT_TRUE(pumpUntil([&] { return gameCrc == disc.Crc(); }));
    EXPECT_EQ(discSerial, L"SLUS-22222");

    // A refused image: its name and reason shown, the good one kept everywhere.
    const auto refusal = pickFromSelector(refused, {wxID_OK});
    ASSERT_EQ(refusal.size(), 2u);
    EXPECT_TRUE(refusal[1].message.Contains(refused)) << refusal[1].message;
    EXPECT_TRUE(refusal[1].message.Contains(L"no valid volume descriptor")) << refusal[1].message;
    ASSERT_TRUE(runsAgain());
    EXPECT_EQ(cdvdSourceFileName[CdvdSrc_Iso], disc.iso);
    EXPECT_EQ(appConfig->CurrentIso, disc.iso);
    EXPECT_FALSE(inRecentList(refused));
    EXPECT_TRUE(inRecentList(disc.iso));
    EXPECT_EQ(recent().Items()[size_t(recent().CurrentIndex())].Filename, disc.iso);

    // CDVD > No disc > "Swap Disc".
    {
        ModalDialogRecorder recorder({pxID_CUSTOM});
        SwapOrReset_CdvdSrc(nullptr, CDVDsrc_NoDisc);
    }
    ASSERT_TRUE(runsAgain());
    EXPECT_EQ(CdvdSourceType, CdvdSrc_NoDisc);
    EXPECT_EQ(appConfig->CdvdSource, CDVDsrc_NoDisc);
}

INSTANTIATE_TEST_SUITE_P(GsKinds, DiscSwapTest, ::testing::Values("kit_gs", "kit_gs_open2"));
} // namespace
