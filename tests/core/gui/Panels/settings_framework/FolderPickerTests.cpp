/*
 * Tests the folder pickers of the settings dialogs, from the text a user types or browses to the
 * folder on disk and the entry in appConfig->Folders. A picker either follows the default folder,
 * with its text locked by a check box, or holds a folder of its own. Applying it asks before
 * creating a missing folder and refuses if the user declines. Tests find the controls by walking
 * the window tree, act on them as a user would, and answer questions through ModalDialogRecorder.
 * Browsing goes through testChooser(), whose answer and records are file-wide variables, so a test
 * must set them before it clicks.
 */
#include <vector>

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/listbook.h>
#include <wx/textctrl.h>

#include "App/App.h"
#include "Dialogs/ApplicableDialogs.h"
#include "Dialogs/ConfirmationDialogs.h"
#include "Panels/DirPickerPanel.h"
#include "core/gui/GuiTestHarness.h"
#include "SettingsTestSupport.h"
#include "Widgets/pxStaticText.h"
#include "Widgets/wxGuiTools.h"

using namespace GuiTest;
using namespace SettingsTest;

namespace
{
// The components dialog's shape: a first page of its own, then the folders page.
class FoldersDialog : public SettingsDialogBase
{
public:
    FoldersDialog() : SettingsDialogBase(nullptr, L"Folders", 400)
    {
        CreateListbook(tavroApp()->GetConfigImageList());
        AddSettingsPage(L"Other", EmbeddedPictures::ConfigIcon::Cpu,
                        [](wxWindow* book) -> wxWindow* { return new wxPanel(book); });
        AddSettingsPage<FoldersPanel>(L"Folders", EmbeddedPictures::ConfigIcon::Paths);
        AddListbook();
        AddButtonRow();
        Fit();
        // Starts on the page without pickers, so a refusal that turns to the folders page is
        // visible as a change from 0 to 1.
        GetBook()->SetSelection(0);
    }
    wxString WindowName() const override { return L"FoldersTest"; }

protected:
    wxString& GetConfSettingsTabName() const override { return appConfig->AppSettingsTabName; }
};

// Adds a picker before going down into its children, so the result follows the order in which the
// windows were created. The tests rely on this when they match pickers[i] with order[i].
void collectPickers(wxWindow& root, std::vector<DirPickerPanel*>& found)
{
    for (wxWindow* child : root.GetChildren())
    {
        if (auto* picker = dynamic_cast<DirPickerPanel*>(child))
            found.push_back(picker);
        collectPickers(*child, found);
    }
}

std::vector<DirPickerPanel*> pickersOf(wxWindow& root)
{
    std::vector<DirPickerPanel*> found;
    collectPickers(root, found);
    return found;
}

// Dereferences the search result, so it may be used only on a panel that has the control.
// useDefaultBox() returns a pointer instead, because the compact picker has no box.
wxDirPickerCtrl& pickerCtrl(DirPickerPanel& panel)
{
    return *findChild<wxDirPickerCtrl>(panel, L"dirpicker");
}

wxCheckBox* useDefaultBox(DirPickerPanel& panel)
{
    return findChild<wxCheckBox>(panel, L"check");
}

void type(DirPickerPanel& panel, const wxString& path)
{
    // SetValue() sends a text event as typing does, while ChangeValue() would change the text
    // without telling the panel.
    pickerCtrl(panel).GetTextCtrl()->SetValue(path);
}

wxString folderName(FolderIndex id)
{
    switch (id)
    {
        case FolderIndex_Savestates:
            return L"sstates";
        case FolderIndex_Snapshots:
            return L"snaps";
        case FolderIndex_Logs:
            return L"logs";
        default:
            return L"other";
    }
}

wxString chosenFolder; // what the test chooser answers; empty: the user cancels
wxString chooserTitle;
int chooserCalls = 0;

// Stands in for the folder dialog. On a cancel it leaves chosen alone and returns false, but the
// call and its title are recorded either way.
bool testChooser(wxWindow*, const wxString& title, const wxString&, wxString& chosen)
{
    ++chooserCalls;
    chooserTitle = title;
    if (chosenFolder.empty())
        return false;
    chosen = chosenFolder;
    return true;
}

class FolderPickers : public Fixture
{
protected:
    void TearDown() override
    {
        // Top-level windows are only queued for deletion here, and the pump below lets them go
        // before the base fixture ends.
        for (wxWindow* window : wxTopLevelWindows)
            window->Destroy();
        pumpOnce();
        Fixture::TearDown();
    }
    // Keeps each path below the test's home folder, so created folders stay out of the user's own.
    wxString under(const wxString& rest) const { return Home() + L"/" + rest; }
    // Pumps first, because a closing dialog is deleted by the event loop. Only the pointer value
    // is looked up in the window list, so asking about a dialog that is already gone is fine.
    static bool closed(wxWindow* dialog)
    {
        pumpOnce();
        return !wxTopLevelWindows.Find(dialog);
    }
};
} // namespace

TEST_F(FolderPickers, TheFoldersPageCreatesChangesAndResetsEachFolder)
{
    const FolderIndex order[] = {FolderIndex_Savestates, FolderIndex_Snapshots, FolderIndex_Logs};

    // As first seen: every folder follows its default and cannot be edited.
    auto* dialog = new FoldersDialog;
    // The pickers belong to the dialog and go with it, so they are collected again after it has
    // been closed and reopened.
    std::vector<DirPickerPanel*> pickers = pickersOf(*dialog);
    ASSERT_EQ(pickers.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(pickers[i]->GetFolderId(), order[i]);
        EXPECT_EQ(pickers[i]->GetPath(), GetDefaultFolder(order[i]));
        // IsThisEnabled() gives the control's own state, whereas IsEnabled() is also false when a
        // parent is disabled.
        EXPECT_FALSE(pickerCtrl(*pickers[i]).IsThisEnabled());
        ASSERT_NE(useDefaultBox(*pickers[i]), nullptr);
        EXPECT_TRUE(useDefaultBox(*pickers[i])->GetValue());
    }
    // One registered panel for each picker: the first page adds none.
    EXPECT_EQ(dialog->GetApplyPass().PanelList.size(), 3u);
    EXPECT_GE(dialog->GetBook()->GetPage(1)->GetMinSize().x, 475);

    // Created: typed folders whose parents are missing too, each confirmed.
    for (size_t i = 0; i < 3; ++i)
    {
        setChecked(*useDefaultBox(*pickers[i]), false);
        EXPECT_TRUE(pickerCtrl(*pickers[i]).IsThisEnabled());
        EXPECT_EQ(pickers[i]->GetPath(), GetDefaultFolder(order[i])) << "unchecking keeps the text";
        // For savestates this is new/sstates/deep, where new and sstates are missing as well, so
        // creating it has to make the whole chain.
        type(*pickers[i], under(L"new/" + folderName(order[i]) + L"/deep"));
    }
    {
        // One answer for each missing folder. pxID_CUSTOM is the custom button, which for this
        // question creates the folder.
        ModalDialogRecorder dialogs({pxID_CUSTOM, pxID_CUSTOM, pxID_CUSTOM});
        click(*dialog->FindWindow(wxID_OK));
        ASSERT_EQ(dialogs.Records().size(), 3u);
        for (const auto& record : dialogs.Records())
            EXPECT_EQ(record.title, L"Create folder?");
    }
    EXPECT_TRUE(pumpUntil([&] { return closed(dialog); }, 10));
    for (FolderIndex id : order)
    {
        const wxString path = under(L"new/" + folderName(id) + L"/deep");
        EXPECT_TRUE(wxDirExists(path)) << path;
        EXPECT_EQ(appConfig->Folders.Get(id), wxDirName(path));
        EXPECT_FALSE(appConfig->Folders.IsDefault(id));
    }
    EXPECT_NE(readFileBytes(SettingsFile()).find("new/sstates/deep"), std::string::npos) << "saved after OK";

    // Changed: each folder browsed to another existing one; the page reopens with the new folders.
    dialog = new FoldersDialog;
    pickers = pickersOf(*dialog);
    // Gets the queued first loads over with, so they cannot disturb the paths and the change count
    // that follow.
    pumpOnce();
    int changes = 0;
    dialog->Bind(wxEVT_DIRPICKER_CHANGED,
                 [&](wxFileDirPickerEvent& evt)
                 {
                     ++changes;
                     // Passes the event on, so that this counter does not keep it from other
                     // handlers of the dialog.
                     evt.Skip();
                 });
    for (size_t i = 0; i < 3; ++i)
    {
        pickers[i]->SetFolderChooser(testChooser);
        EXPECT_EQ(pickers[i]->GetPath(), appConfig->Folders.Get(order[i]));
        EXPECT_TRUE(pickerCtrl(*pickers[i]).IsThisEnabled());
        EXPECT_FALSE(useDefaultBox(*pickers[i])->GetValue());
        chosenFolder = under(L"changed/" + folderName(order[i]));
        // The folder exists before it is chosen, which is why applying below asks nothing.
        ASSERT_TRUE(wxFileName::Mkdir(chosenFolder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL));
        click(*pickerCtrl(*pickers[i]).GetPickerCtrl());
        EXPECT_EQ(pickers[i]->GetPath(), wxDirName(chosenFolder));
    }
    // Each browse overwrites the title, so this is the one from the last picker, the logs folder.
    EXPECT_EQ(chooserTitle, L"Select a folder for logs/dumps");
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(dialog->FindWindow(wxID_APPLY)->IsEnabled());
    {
        ModalDialogRecorder none;
        click(*dialog->FindWindow(wxID_APPLY));
    }
    for (FolderIndex id : order)
        EXPECT_EQ(appConfig->Folders.Get(id), wxDirName(under(L"changed/" + folderName(id))));

    // Reset: back to the defaults, which do not all exist yet.
    changes = 0;
    // Apply left the dialog open, so the pointers collected above are still valid.
    for (DirPickerPanel* picker : pickers)
    {
        setChecked(*useDefaultBox(*picker), true);
        EXPECT_FALSE(pickerCtrl(*picker).IsThisEnabled());
        EXPECT_EQ(picker->GetPath(), GetDefaultFolder(picker->GetFolderId()));
    }
    // The counter was cleared before the loop, so this is one event for each of the three boxes.
    EXPECT_EQ(changes, 3) << "checking the box reports the default as a change";
    {
        ModalDialogRecorder dialogs({pxID_CUSTOM, pxID_CUSTOM, pxID_CUSTOM});
        click(*dialog->FindWindow(wxID_OK));
        EXPECT_EQ(dialogs.Records().size(), 3u);
    }
    EXPECT_TRUE(pumpUntil([&] { return closed(dialog); }, 10));
    // Following the default is a stored state of its own: IsDefault() must be true again, not
    // merely the path equal.
    for (FolderIndex id : order)
    {
        EXPECT_TRUE(appConfig->Folders.IsDefault(id));
        EXPECT_EQ(appConfig->Folders.Get(id), GetDefaultFolder(id));
        EXPECT_TRUE(GetDefaultFolder(id).Exists());
    }
}

TEST_F(FolderPickers, AMissingFolderThatIsNotCreatedKeepsTheDialogOnItsPage)
{
    const wxString gone = under(L"gone");
    // Puts the missing folder in the settings before the dialog exists, so the page starts with it
    // and nothing has to be typed.
    appConfig->Folders.Set(FolderIndex_Savestates, gone, false);
    const wxString before = Dump(*appConfig);

    auto* dialog = new FoldersDialog;
    EXPECT_EQ(pickersOf(*dialog)[0]->GetPath(), wxDirName(gone)) << "the page shows the missing folder";
    {
        // The first answer declines to create the folder. That makes the picker refuse, and the
        // second one closes the message about the refusal.
        ModalDialogRecorder dialogs({wxID_CANCEL, wxID_OK});
        click(*dialog->FindWindow(wxID_OK));
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Create folder?");
        EXPECT_EQ(dialogs.Records()[1].title, L"Cannot apply settings...");
    }
    EXPECT_FALSE(closed(dialog));
    // The dialog opened on page 0, so the refusal has turned it to the folders page.
    EXPECT_EQ(dialog->GetBook()->GetSelection(), 1);
    EXPECT_EQ(Dump(*appConfig), before);
    EXPECT_FALSE(wxDirExists(gone));
}

TEST_F(FolderPickers, ARememberedCreateAnswerCreatesWithoutAsking)
{
    // This stored text makes the question return wxID_NONE without a dialog, because "create" in
    // lower case does not match the label. The picker has to take that as a yes, or a remembered
    // answer would turn into a refusal.
    wxConfigBase::Get(false)->Write(L"/PopupDisablers/CreateNewFolder", L"disabled,Create");
    const wxString missing = under(L"remembered/a/b");
    appConfig->Folders.Set(FolderIndex_Logs, missing, false);
    auto* dialog = new FoldersDialog;
    ModalDialogRecorder none;
    EXPECT_TRUE(dialog->GetApplyPass().ApplyAll());
    EXPECT_TRUE(wxDirExists(missing));
    EXPECT_EQ(appConfig->Folders.Get(FolderIndex_Logs), wxDirName(missing));
}

TEST_F(FolderPickers, TheUseDefaultBoxFollowsTheDefaultAndSurvivesTheParentsEnabling)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Pickers");
    auto* holder = new wxPanel(frame);
    auto* picker = new DirPickerPanel(holder, FolderIndex_Bios, L"Bios:", L"Select the BIOS folder");
    int changes = 0;
    wxString reported;
    holder->Bind(wxEVT_DIRPICKER_CHANGED,
                 [&](wxFileDirPickerEvent& evt)
                 {
                     ++changes;
                     reported = evt.GetPath();
                 });
    wxDirPickerCtrl& ctrl = pickerCtrl(*picker);
    EXPECT_FALSE(ctrl.IsThisEnabled());
    EXPECT_EQ(picker->GetPath(), GetDefaultFolder(FolderIndex_Bios));

    // Disabling and enabling what holds it does not free the picker.
    holder->Disable();
    holder->Enable();
    EXPECT_FALSE(ctrl.IsEnabled());
    picker->Enable(true);
    EXPECT_FALSE(ctrl.IsThisEnabled());

    setChecked(*useDefaultBox(*picker), false);
    EXPECT_TRUE(ctrl.IsEnabled());
    type(*picker, under(L"mine"));
    // Typing may have reported changes of its own, so the count starts again just before the box
    // is ticked.
    changes = 0;
    setChecked(*useDefaultBox(*picker), true);
    EXPECT_FALSE(ctrl.IsThisEnabled());
    EXPECT_EQ(picker->GetPath(), GetDefaultFolder(FolderIndex_Bios));
    EXPECT_EQ(changes, 1);
    // The event carries plain text, so it is turned into a wxDirName to compare folders and not
    // spellings.
    EXPECT_EQ(wxDirName(reported), GetDefaultFolder(FolderIndex_Bios));

    // A browse the user cancels changes nothing.
    setChecked(*useDefaultBox(*picker), false);
    picker->SetFolderChooser(testChooser);
    // An empty answer makes testChooser() return false, as if the user had cancelled.
    chosenFolder.clear();
    chooserCalls = 0;
    changes = 0;
    click(*ctrl.GetPickerCtrl());
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(chooserTitle, L"Select the BIOS folder");
    EXPECT_EQ(changes, 0);
    // Unticking kept the default path as text, and the cancelled browse has not replaced it.
    EXPECT_EQ(picker->GetPath(), GetDefaultFolder(FolderIndex_Bios));
}

TEST_F(FolderPickers, TheCompactPickerHasNoBoxAndStoresItsFolderAsNotDefault)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Compact");
    // The constructor without a label builds the compact form. With no box to lock it, its text
    // follows only the panel's own enabled state.
    auto* picker = new DirPickerPanel(frame, FolderIndex_MemoryCards, L"Select the cards folder");
    EXPECT_EQ(useDefaultBox(*picker), nullptr);
    EXPECT_TRUE(pickerCtrl(*picker).IsThisEnabled()) << "even while the folder follows its default";
    picker->Disable();
    EXPECT_FALSE(pickerCtrl(*picker).IsThisEnabled());
    picker->Enable();
    EXPECT_TRUE(pickerCtrl(*picker).IsThisEnabled());

    const wxString cards = under(L"cards");
    type(*picker, cards);
    ModalDialogRecorder dialogs({pxID_CUSTOM});
    // Called directly, since the frame is no dialog and has no pass to run it.
    picker->Apply();
    EXPECT_TRUE(wxDirExists(cards));
    EXPECT_EQ(appConfig->Folders.Get(FolderIndex_MemoryCards), wxDirName(cards));
    // Without a box there is no way to ask for the default, so applying stores the folder as the
    // user's own.
    EXPECT_FALSE(appConfig->Folders.IsDefault(FolderIndex_MemoryCards));
    EXPECT_EQ(GetEffectiveFolder(FolderIndex_MemoryCards), wxDirName(cards));
}

TEST_F(FolderPickers, ExploringAMissingFolderAsksAndCancelCreatesNothing)
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Explore");
    auto* picker =
        new DirPickerPanel(frame, FolderIndex_Snapshots, L"Snapshots:", L"Select a folder for Snapshots");
    setChecked(*useDefaultBox(*picker), false);
    const wxString missing = under(L"not/there");
    type(*picker, missing);
    wxButton* explore = nullptr;
    // The picker control brings a button of its own, so the wanted one is recognised by its label.
    // Only direct children are searched.
    for (wxWindow* child : picker->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child);
            button && button->GetLabel() == L"Open in Explorer")
            explore = button;
    ASSERT_NE(explore, nullptr);
    EXPECT_EQ(explore->GetToolTipText(), L"Open an explorer window to this folder.");
    ModalDialogRecorder dialogs({wxID_CANCEL});
    click(*explore);
    ASSERT_EQ(dialogs.Records().size(), 1u);
    EXPECT_EQ(dialogs.Records()[0].title, L"Path does not exist");
    EXPECT_FALSE(wxDirExists(missing));
}

// Both questions about a missing folder name that folder, whether it came from the settings or was
// typed, and however deep it lies below the nearest existing one.
TEST_F(FolderPickers, TheMissingFolderQuestionsNameTheMissingFolder)
{
    // Two paths from two sources make four rounds. The second path lacks three levels, so a
    // question that named only the nearest missing level would fail.
    for (const wxString& missing : {under(L"gone"), under(L"not/there/either")})
        for (bool typed : {false, true})
        {
            SCOPED_TRACE((typed ? "typed " : "from the settings ") + missing.ToStdString());
            // In the typed rounds the setting is the existing home folder, so the missing path can
            // only have come from the text.
            appConfig->Folders.Set(FolderIndex_Snapshots, typed ? Home() : missing, false);
            auto* frame = new wxFrame(nullptr, wxID_ANY, L"Missing");
            auto* picker = new DirPickerPanel(frame, FolderIndex_Snapshots, L"Snapshots:",
                                              L"Select a folder for Snapshots");
            if (typed)
                type(*picker, missing);
            EXPECT_EQ(picker->GetPath(), wxDirName(missing));
            // The first answer is for the explore button and the second for Apply(). Declining
            // both leaves the folder missing, so Apply() has to throw.
            ModalDialogRecorder dialogs({wxID_CANCEL, wxID_CANCEL});
            for (wxWindow* child : picker->GetChildren())
                if (auto* button = dynamic_cast<wxButton*>(child);
                    button && button->GetLabel() == L"Open in Explorer")
                    click(*button);
            EXPECT_THROW(picker->Apply(), Exception::CannotApplySettings);
            ASSERT_EQ(dialogs.Records().size(), 2u);
            EXPECT_EQ(dialogs.Records()[0].title, L"Path does not exist");
            // The line break after the path matters: without it a message naming a longer path
            // would pass too.
            EXPECT_TRUE(dialogs.Records()[0].message.StartsWith(missing + L"\n"))
                << dialogs.Records()[0].message;
            EXPECT_EQ(dialogs.Records()[1].title, L"Create folder?");
            EXPECT_TRUE(dialogs.Records()[1].message.Contains(L"\n" + missing + L"\n"))
                << dialogs.Records()[1].message;
            // Clears this round's frame away before the next one is made.
            frame->Destroy();
            pumpOnce();
        }
}

namespace
{
// The lines a wrapped text paints all lie inside it.
void expectWholeText(wxWindow& dialog, const wxString& text)
{
    pxWrappedText* shown = nullptr;
    for (wxWindow* child : dialog.GetChildren())
        if (auto* candidate = dynamic_cast<pxWrappedText*>(child); candidate && candidate->GetLabel() == text)
            shown = candidate;
    ASSERT_NE(shown, nullptr) << "no text " << text;
    // A text that wraps itself paints its wrapped form, so that is what must be measured. The
    // plain label would be too wide as a single line.
    const wxString painted = shown->GetAutoWrap() ? shown->GetWrappedLabel() : shown->GetLabel();
    // Both sides are checked: a line that is too long sticks out in width, and a line too many
    // sticks out in height.
    const wxSize extent = MeasureTextExtent(shown, painted);
    EXPECT_LE(extent.GetWidth(), shown->GetSize().GetWidth()) << painted;
    EXPECT_LE(extent.GetHeight(), shown->GetSize().GetHeight()) << painted;
}
} // namespace

// A long path in the explore question: the missing folders at its end are shown, not cut off.
TEST_F(FolderPickers, TheExploreQuestionShowsAWholeLongPath)
{
    const wxString missing = under(L"Documents/Tavro/some/deeper/folder/that/is/missing");
    appConfig->Folders.Set(FolderIndex_Snapshots, missing, false);
    auto* frame = new wxFrame(nullptr, wxID_ANY, L"Missing");
    auto* picker =
        new DirPickerPanel(frame, FolderIndex_Snapshots, L"Snapshots:", L"Select a folder for Snapshots");
    frame->Show();
    ModalDialogRecorder dialogs;
    // Takes a callback in place of a list of answers, because the dialog has to be measured before
    // it closes.
    dialogs.Drive(
        [&](wxDialog& dialog)
        {
            // Lets pending layout and size events run, so the measured sizes are the final ones.
            pumpOnce();
            expectWholeText(dialog, missing);
            // The callback has to end the dialog itself, or the click that opened it would not
            // return.
            dialog.EndModal(wxID_CANCEL);
        });
    for (wxWindow* child : picker->GetChildren())
        if (auto* button = dynamic_cast<wxButton*>(child);
            button && button->GetLabel() == L"Open in Explorer")
            click(*button);
    // Also fails if the button was not found, since then no dialog would have opened and no text
    // been checked.
    EXPECT_EQ(dialogs.Records().size(), 1u);
}
