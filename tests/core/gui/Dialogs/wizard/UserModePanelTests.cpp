// The documents-folder and language panels of the wizard's first page.

#include <wx/combobox.h>
#include <wx/filepicker.h>
#include <wx/radiobut.h>

#include "Widgets/ChoiceControls.h"
#include "Panels/DirPickerPanel.h"
#include "Dialogs/FirstTimeWizard.h"
#include "Panels/UserModePanels.h"
#include "WizardFixture.h"
#include "Widgets/pxStaticText.h"

using namespace GuiTest;
using namespace WizardTest;

namespace
{
// The panels live on a wizard page, whose pass applies them.
class UserModePanelTest : public CleanHomeTest
{
protected:
    // The wizard has no parent window, so TearDown has to destroy it. The page is its child, and
    // the panels are children of the page, so they go with it and no test deletes a panel.
    wxWizard* wizard = nullptr;
    ApplicableWizardPage* page = nullptr;

    void SetUp() override
    {
        // The base comes first because it creates the appConfig that the panels work on.
        CleanHomeTest::SetUp();
        wizard = new wxWizard(nullptr, wxID_ANY, L"panels");
        page = new ApplicableWizardPage(wizard);
    }
    void TearDown() override
    {
        // Destroy only queues a top-level window for deletion. The base TearDown then pumps events
        // before it deletes appConfig, so this order lets the panels go while their settings still
        // exist.
        wizard->Destroy();
        CleanHomeTest::TearDown();
    }

    static void choose(UsermodePanel& panel, int item)
    {
        wxRadioButton* button = panel.GetChoices().GetButton(item);
        // SetValue sends no event, so the radio event is built and sent by hand; without it the
        // panel would not react to the new choice.
        button->SetValue(true);
        wxCommandEvent evt(wxEVT_RADIOBUTTON, button->GetId());
        evt.SetEventObject(button);
        button->GetEventHandler()->ProcessEvent(evt);
    }
};
} // namespace

TEST_F(UserModePanelTest, TheChosenModeEnablesItsOwnLine)
{
    auto* panel = new UsermodePanel(page);
    pumpOnce();
    pxWrappedText* location = panel->GetChoices().GetSubText(0);
    ASSERT_NE(location, nullptr);
    EXPECT_EQ(location->GetLabel(), L"Location: " + documents());
    EXPECT_EQ(panel->GetChoices().GetSelection(), DocsFolder_User);
    EXPECT_FALSE(panel->GetCustomPicker().IsEnabled());
    EXPECT_TRUE(location->IsEnabled());

    choose(*panel, DocsFolder_Custom);
    EXPECT_TRUE(panel->GetCustomPicker().IsEnabled());
    EXPECT_FALSE(location->IsEnabled());
    // Going back checks that the enabling is undone too: the picker and the location line swap
    // states both ways.
    choose(*panel, DocsFolder_User);
    EXPECT_FALSE(panel->GetCustomPicker().IsEnabled());
    EXPECT_TRUE(location->IsEnabled());
}

TEST_F(UserModePanelTest, ApplyStoresTheModeAndTheCustomFolderAndARefusalRestoresThem)
{
    TempFolder custom;
    auto* panel = new UsermodePanel(page);
    pumpOnce();
    choose(*panel, DocsFolder_Custom);
    auto* picker = dynamic_cast<wxDirPickerCtrl*>(panel->GetCustomPicker().FindWindow(L"dirpicker"));
    ASSERT_NE(picker, nullptr);
    picker->SetPath(custom.Path());
    // No change event was sent for the new path, so applying has to take it from the picker
    // itself.
    ASSERT_TRUE(page->GetApplyPass().ApplyAll());
    EXPECT_EQ(DocsFolderMode, DocsFolder_Custom);
    EXPECT_EQ(CustomDocumentsFolder.ToString(), wxDirName(custom.Path()).ToString());
    EXPECT_EQ(GetDocumentsFolder().ToString(), wxDirName(custom.Path()).ToString());

    // LoadFromSettings shows what is stored.
    DocsFolderMode = DocsFolder_User;
    // Assigning the global tells the panel nothing. This call must move the radio selection and
    // also disable the picker, with no radio event to help.
    panel->LoadFromSettings();
    EXPECT_EQ(panel->GetChoices().GetSelection(), DocsFolder_User);
    EXPECT_FALSE(panel->GetCustomPicker().IsEnabled());
}

TEST_F(UserModePanelTest, LanguageChoiceStoresTheIdentifierOfItsName)
{
    auto* panel = new LanguagePanel(page);
    pumpOnce();
    wxComboBox& picker = panel->GetPicker();
    EXPECT_EQ(picker.GetName(), L"comboBox");
    ASSERT_FALSE(panel->GetLanguages().empty());
    // This reference, and the english pointer below, are used again after settings are applied and
    // reloaded, so the panel must keep its language list in place.
    const LanguageChoice& system = panel->GetLanguages().front();
    ASSERT_TRUE(system.EnglishName.StartsWith(L" System Default"));
    // LanguageId 0: the system default, first in the sorted list.
    EXPECT_EQ(picker.GetSelection(), 0);
    EXPECT_EQ(picker.GetStringSelection(), system.EnglishName);

    const LanguageChoice* english = nullptr;
    for (const LanguageChoice& lang : panel->GetLanguages())
        if (lang.Value == wxLANGUAGE_ENGLISH)
            english = &lang;
    ASSERT_NE(english, nullptr) << "English is always offered";
    ASSERT_TRUE(picker.SetStringSelection(english->EnglishName));
    ASSERT_TRUE(page->GetApplyPass().ApplyAll());
    EXPECT_EQ(appConfig->LanguageId, u32(wxLANGUAGE_ENGLISH));
    // The applied settings reload the panel on the configured entry.
    EXPECT_EQ(picker.GetStringSelection(), english->EnglishName);

    // No entry of the selected name: back to the system default.
    picker.SetSelection(wxNOT_FOUND);
    panel->Apply();
    // The identifier was English before Apply, so 0 shows that Apply wrote the default and did not
    // just skip the unmatched name.
    EXPECT_EQ(appConfig->LanguageId, 0u);
    panel->LoadFromSettings();
    EXPECT_EQ(picker.GetStringSelection(), system.EnglishName);
}
