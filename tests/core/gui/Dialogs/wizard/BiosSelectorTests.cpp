// The BIOS list and the BIOS selector dialog over synthetic BIOS images.

#include <wx/filepicker.h>

#include "Dialogs/AppDialogs.h"
#include "Dialogs/BiosSelector.h"
#include "Panels/DirPickerPanel.h"
#include "WizardFixture.h"

using namespace GuiTest;
using namespace WizardTest;

namespace
{
class BiosListTest : public CleanHomeTest
{
protected:
    TempFolder bios;
    wxString usa;    // "a.bin", described "USA ..."
    wxString europe; // "b.bin", described "Europe ...": sorts first although its name sorts last

    void SetUp() override
    {
        CleanHomeTest::SetUp();
        usa = bios / L"a.bin";
        europe = bios / L"b.bin";
        ASSERT_TRUE(writeBios(usa, "0250AC20061130"));
        ASSERT_TRUE(writeBios(europe, "0160EC20040807"));
        // What is no BIOS image is left out: a text file, a short image, a hidden image, a folder.
        ASSERT_TRUE(writeTextFile(bios / L"readme.txt", "not a BIOS"));
        BiosFixture::RomSpec small;
        small.imageSize = 0x10000;
        ASSERT_TRUE(writeTextFile(bios / L"small.bin", BiosFixture::asString(BiosFixture::buildRom(small))));
        ASSERT_TRUE(writeBios(bios / L".hidden.bin", "0100JC20000101"));
        ASSERT_TRUE(wxMkdir(bios / L"sub"));
        ASSERT_TRUE(writeBios(bios / L"sub/deep.bin", "0100JC20000101"));
        appConfig->Folders.Set(FolderIndex_Bios, bios.Path(), false);
    }

    static std::vector<wxString> entries(const BiosListPanel& panel)
    {
        std::vector<wxString> out;
        for (unsigned i = 0; i < panel.GetListBox().GetCount(); ++i)
            out.push_back(panel.GetListBox().GetString(i));
        return out;
    }
};

const std::vector<wxString> bothImages = {L"Europe  v01.60(07/08/2004)  Console", L"USA     v02.50(30/11/2006)  Console"};
} // namespace

TEST_F(BiosListTest, ListsImagesByDescriptionAndAppliesTheFileOfTheEntry)
{
    Dialogs::BiosSelectorDialog dialog;
    BiosListPanel& panel = dialog.GetPanel();
    pumpOnce();
    EXPECT_EQ(panel.GetListBox().GetName(), L"listBox");
    EXPECT_TRUE(entries(panel).empty()) << "no list before the panel is shown";

    panel.OnShown();
    EXPECT_EQ(entries(panel), bothImages);
    EXPECT_EQ(panel.GetListBox().GetSelection(), wxNOT_FOUND);

    panel.GetListBox().SetSelection(0);
    ASSERT_TRUE(dialog.GetApplyPass().ApplyAll());
    EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullPath(), europe);
    EXPECT_EQ(AppConfig::BiosFilePath(), europe);
    EXPECT_EQ(appConfig->EmuOptions.BiosFilename.GetFullPath(), europe) << "the settings were applied";
}

TEST_F(BiosListTest, SelectionFollowsTheConfiguredBiosAtEachRebuildOnly)
{
    // Given with another case than on disk: still the same file.
    appConfig->BaseFilenames.Files[0] = wxFileName(bios / L"A.BIN");
    Dialogs::BiosSelectorDialog dialog;
    BiosListPanel& panel = dialog.GetPanel();
    pumpOnce();

    panel.OnShown();
    ASSERT_EQ(panel.GetListBox().GetStringSelection(), bothImages[1]);

    // Unchanged folder: enumerated again but not rebuilt, so the user's selection stays.
    panel.GetListBox().SetSelection(0);
    panel.OnShown();
    EXPECT_EQ(panel.GetListBox().GetSelection(), 0);

    // "Refresh list" always rebuilds, back on the configured BIOS.
    wxWindow* refresh = nullptr;
    for (wxWindow* child : panel.GetChildren())
        if (child->GetName() == L"button" && child->GetLabel() == L"Refresh list")
            refresh = child;
    ASSERT_NE(refresh, nullptr);
    click(*refresh);
    EXPECT_EQ(panel.GetListBox().GetStringSelection(), bothImages[1]);

    // A new file in the folder: the next showing rebuilds.
    ASSERT_TRUE(writeBios(bios / L"c.bin", "0110JX19991224"));
    panel.GetListBox().SetSelection(0);
    panel.OnShown();
    EXPECT_EQ(panel.GetListBox().GetCount(), 3u);
    EXPECT_EQ(panel.GetListBox().GetStringSelection(), bothImages[1]);
}

TEST_F(BiosListTest, ChangingTheFolderRebuildsFromTheNewFolder)
{
    TempFolder other;
    ASSERT_TRUE(writeBios(other / L"z.bin", "0220ZD20101231"));
    Dialogs::BiosSelectorDialog dialog;
    BiosListPanel& panel = dialog.GetPanel();
    pumpOnce();
    panel.OnShown();
    ASSERT_EQ(panel.GetListBox().GetCount(), 2u);

    auto* picker = dynamic_cast<wxDirPickerCtrl*>(panel.GetFolderPicker().FindWindow(L"dirpicker"));
    ASSERT_NE(picker, nullptr);
    picker->SetPath(other.Path());
    wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), other.Path());
    picker->GetEventHandler()->ProcessEvent(changed);
    EXPECT_EQ(entries(panel), std::vector<wxString>{L"Z       v02.20(31/12/2010)  Devel"});

    // Nothing was applied yet; applying stores the file and then the folder.
    EXPECT_EQ(appConfig->Folders.Bios.ToString(), wxDirName(bios.Path()).ToString());
    panel.GetListBox().SetSelection(0);
    ASSERT_TRUE(dialog.GetApplyPass().ApplyAll());
    EXPECT_EQ(AppConfig::BiosFilePath(), other / L"z.bin");
}

TEST_F(BiosListTest, RefusesWithoutASelectionAndLeavesANeverShownListAlone)
{
    appConfig->BaseFilenames.Files[0] = wxFileName(L"configured.bin");
    {
        // Never shown: the configured BIOS stays.
        Dialogs::BiosSelectorDialog dialog;
        pumpOnce();
        ASSERT_TRUE(dialog.GetApplyPass().ApplyAll());
        EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullName(), L"configured.bin");
    }
    // A folder that does not exist: an empty list, and OK refuses.
    appConfig->Folders.Set(FolderIndex_Bios, bios / L"missing", false);
    Dialogs::BiosSelectorDialog dialog;
    pumpOnce();
    dialog.GetPanel().OnShown();
    EXPECT_EQ(dialog.GetPanel().GetListBox().GetCount(), 0u);
    ModalDialogRecorder recorder({wxID_OK});
    EXPECT_FALSE(dialog.GetApplyPass().ApplyAll());
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].title, L"Cannot apply settings...");
    EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullName(), L"configured.bin");
}

TEST_F(BiosListTest, SelectorDialogRunsModallyUntilAValidBiosIsApplied)
{
    TempFolder empty;
    appConfig->Folders.Set(FolderIndex_Bios, empty.Path(), false);
    Dialogs::BiosSelectorDialog dialog;
    pumpOnce();
    EXPECT_EQ(dialog.GetName(), L"Dialog:BiosSelector");
    EXPECT_EQ(dialog.GetTitle(), L"BIOS Selector");

    ModalDialogRecorder recorder;
    recorder.Drive([&](wxDialog&) {
        // Nothing to choose from: OK shows the refusal and the dialog stays.
        EXPECT_EQ(dialog.GetPanel().GetListBox().GetCount(), 0u);
        click(dialog, wxID_OK);
        pumpOnce();
        ASSERT_TRUE(dialog.IsModal());
        // Another folder, and a double click on an entry is OK.
        auto* picker = dynamic_cast<wxDirPickerCtrl*>(dialog.GetPanel().GetFolderPicker().FindWindow(L"dirpicker"));
        ASSERT_NE(picker, nullptr);
        picker->SetPath(bios.Path());
        wxFileDirPickerEvent changed(wxEVT_DIRPICKER_CHANGED, picker, picker->GetId(), bios.Path());
        picker->GetEventHandler()->ProcessEvent(changed);
        ASSERT_EQ(entries(dialog.GetPanel()), bothImages);
        doubleClick(dialog.GetPanel().GetListBox(), 1);
    });
    recorder.Answer(wxID_OK); // the refusal's alert
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    ASSERT_EQ(recorder.Records().size(), 2u);
    EXPECT_EQ(recorder.Records()[1].title, L"Cannot apply settings...");
    EXPECT_EQ(AppConfig::BiosFilePath(), usa);
    EXPECT_EQ(appConfig->EmuOptions.BiosFilename.GetFullPath(), usa);
    EXPECT_FALSE(wxFileExists(GetSettingsFilename())) << "the selector saves no settings file";
}

TEST_F(BiosListTest, SelectorDialogCancelAppliesNothing)
{
    appConfig->BaseFilenames.Files[0] = wxFileName(L"configured.bin");
    Dialogs::BiosSelectorDialog dialog;
    pumpOnce();
    ModalDialogRecorder recorder;
    recorder.Drive([&](wxDialog&) {
        dialog.GetPanel().GetListBox().SetSelection(0);
        click(dialog, wxID_CANCEL);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
    EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullName(), L"configured.bin");
}
