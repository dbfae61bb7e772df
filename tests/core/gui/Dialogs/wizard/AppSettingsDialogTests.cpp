// The components dialog: its pages, the page it remembers, and the overrides warning.

#include <wx/listbook.h>

#include "Dialogs/AppDialogs.h"
#include "Dialogs/BiosSelector.h"
#include "Panels/PluginSelectorPanel.h"
#include "WizardFixture.h"

using namespace GuiTest;
using namespace WizardTest;

namespace
{
using ComponentsDialogTest = CleanHomeTest;
} // namespace

TEST_F(ComponentsDialogTest, PagesInOrderAndTheRememberedPage)
{
    {
        // Lives in a block of its own so that it is gone before the next dialog is built, which
        // then has only appConfig to learn the page from.
        Dialogs::AppSettingsDialog dialog;
        pumpOnce();
        EXPECT_EQ(dialog.GetName(), L"Dialog:AppSettings");
        EXPECT_EQ(dialog.GetTitle(), FormatWithAppName(L"Components Selectors - %s"));
        EXPECT_EQ(dialog.PageNames, (std::vector<wxString>{L"Plugins", L"BIOS", L"Folders"}));
        ASSERT_EQ(dialog.GetBook()->GetPageCount(), 3u);
        EXPECT_EQ(dialog.GetBook()->GetSelection(), 0) << "the default \"Plugins\"";
        EXPECT_NE(dynamic_cast<BiosListPanel*>(dialog.GetBook()->GetPage(1)), nullptr);

        // Cancel after turning to "BIOS" remembers it, although nothing was applied.
        dialog.GetBook()->SetSelection(1);
        ModalDialogRecorder recorder;
        // The callback runs while ShowModal() is active and presses Cancel; without it the modal
        // loop would have nothing to end it.
        recorder.Drive([&](wxDialog&) { click(dialog, wxID_CANCEL); });
        EXPECT_EQ(dialog.ShowModal(), wxID_CANCEL);
        EXPECT_EQ(appConfig->AppSettingsTabName, L"BIOS");
    }
    Dialogs::AppSettingsDialog dialog;
    // The remembered page is selected during construction, before any event is pumped.
    EXPECT_EQ(dialog.GetBook()->GetSelection(), 1);
    // A name matching none of the three pages falls back to the first one.
    appConfig->AppSettingsTabName = L"no such page";
    Dialogs::AppSettingsDialog other;
    EXPECT_EQ(other.GetBook()->GetSelection(), 0);
}

TEST_F(ComponentsDialogTest, OkWithTheBiosPageNeverOpenedKeepsTheBios)
{
    TempFolder bios;
    // The folder holds "one.bin" while the configuration names "configured.bin", which is not in
    // it. If OK applied the unopened BIOS page, the configured name could not survive.
    ASSERT_TRUE(writeBios(bios / L"one.bin", "0160EC20040807"));
    AppConfig_OnChangedSettingsFolder(false);
    appConfig->Folders.Set(FolderIndex_Bios, bios.Path(), false);
    // Slot 0 belongs to the BIOS, so the file name of plug-in pid is stored at pid + 1.
    appConfig->BaseFilenames.Files[0] = wxFileName(L"configured.bin");
    appConfig->Folders.Set(FolderIndex_Plugins, kitPluginFolder(), false);
    for (int pid = 0; pid < PluginId_Count; ++pid)
        appConfig->BaseFilenames.Files[pid + 1] = wxFileName(kitPluginName(pid));

    Dialogs::AppSettingsDialog dialog;
    pumpOnce();
    ModalDialogRecorder recorder;
    recorder.Drive([&](wxDialog&) {
        // The plug-in page, shown first, lists the configured plug-ins.
        auto* plugins = dynamic_cast<PluginSelectorPanel*>(dialog.GetBook()->GetPage(0));
        ASSERT_NE(plugins, nullptr);
        // The plug-in list is filled by a scan that goes on after the page is shown, so OK is
        // pressed only once it has finished.
        ASSERT_TRUE(pumpUntil([&] { return !plugins->IsScanning(); }));
        click(dialog, wxID_OK);
    });
    EXPECT_EQ(dialog.ShowModal(), wxID_OK);
    EXPECT_EQ(appConfig->BaseFilenames.Bios().GetFullName(), L"configured.bin");
    // OK saved the settings file.
    EXPECT_NE(readFileBytes(GetSettingsFilename()).find("configured.bin"), std::string::npos);
}

TEST_F(ComponentsDialogTest, PluginFileOverridesAreWarnedOfAfterTheDialogIsBuilt)
{
    {
        Dialogs::AppSettingsDialog dialog;
        // Created without answers: this part expects no dialog at all, even after a pump.
        ModalDialogRecorder none; // nothing to warn of
        pumpOnce();
        EXPECT_TRUE(none.Records().empty());
    }
    // Uses the same offset of one as the configured file names, so this overrides the PAD plug-in.
    commandLineOverrides.Filenames[PluginId_PAD + 1] = wxFileName(L"/somewhere/pad.so");
    ModalDialogRecorder recorder({wxID_OK});
    Dialogs::AppSettingsDialog dialog;
    // The warning waits in the event queue, so the recorder stays empty until the pump below.
    EXPECT_TRUE(recorder.Records().empty()) << "not while the dialog is being built";
    pumpUntil([&] { return !recorder.Records().empty(); }, 10);
    ASSERT_EQ(recorder.Records().size(), 1u);
    EXPECT_EQ(recorder.Records()[0].title, L"Components Overrides Warning");
}
