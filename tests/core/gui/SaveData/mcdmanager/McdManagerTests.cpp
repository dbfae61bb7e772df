// The memory card manager and its new-card dialog: cards created, swapped, copied and deleted in
// the card folder, the questions before data is lost, and the settings that the dialog's apply
// leaves behind, read back as at the next start.

#include <algorithm>
#include <memory>

#include <gtk/gtk.h>
#include <wx/dir.h>
#include <wx/menu.h>
#include <wx/uiaction.h>

#include "McdManagerFixture.h"

using namespace McdManagerTest;
using GuiTest::ModalDialogRecorder;

namespace
{
class McdManager : public McdManagerFixture
{
protected:
    // What the context menu offered, and whether one opened.
    struct MenuPick
    {
        bool opened = false;
        std::vector<wxString> labels;
    };

    // A right click on the row through the X server, as the user makes it, then a click on the
    // menu item with the label (or beside the menu when there is none). Whatever the command does,
    // its questions included, is over when this returns.
    MenuPick rightClickRow(int row, const wxString& choice)
    {
        McdListView& view = list().GetListView();
        wxRect rect;
        EXPECT_TRUE(view.GetItemRect(row, rect)) << row;
        EXPECT_TRUE(wxRect(view.GetClientSize()).Contains(rect)) << "row " << row << " is not in view";
        return rightClickAt(view.ClientToScreen(wxPoint(rect.x + 8, rect.y + rect.height / 2)), choice);
    }
    MenuPick rightClickAt(const wxPoint& screen, const wxString& choice)
    {
        MenuPick pick;
        const auto onOpen = [&](wxMenuEvent& evt)
        {
            evt.Skip();
            wxMenu* menu = evt.GetMenu();
            if (!menu || pick.opened)
                return;
            pick.opened = true;
            wxMenuItem* chosen = nullptr;
            for (wxMenuItem* item : menu->GetMenuItems())
            {
                if (item->IsSeparator())
                    continue;
                pick.labels.push_back(item->GetItemLabelText());
                if (item->GetItemLabelText() == choice)
                    chosen = item;
            }
            // The menu runs a loop of its own, which wx's queue does not reach: the click comes
            // from the toolkit's own loop, once the menu is up.
            struct Click
            {
                wxMenu* menu;
                wxMenuItem* item;
            };
            g_idle_add(
                [](gpointer data) -> gboolean
                {
                    const std::unique_ptr<Click> click(static_cast<Click*>(data));
                    GtkMenuShell* shell = GTK_MENU_SHELL(click->menu->m_menu);
                    if (click->item)
                        gtk_menu_shell_activate_item(shell, click->item->GetMenuItem(), TRUE);
                    else
                        gtk_menu_shell_deactivate(shell);
                    return G_SOURCE_REMOVE;
                },
                new Click{menu, chosen});
        };
        m_dialog->Bind(wxEVT_MENU_OPEN, onOpen);
        wxUIActionSimulator pointer;
        pointer.MouseMove(screen);
        settle();
        pointer.MouseClick(wxMOUSE_BTN_RIGHT);
        EXPECT_TRUE(GuiTest::pumpUntil([&] { return pick.opened; }, 20)) << "no menu";
        settle();
        m_dialog->Unbind(wxEVT_MENU_OPEN, onOpen);
        return pick;
    }
};

bool allErased(const std::string& bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\xFF'; });
}

size_t filesIn(const wxString& folder)
{
    wxArrayString files;
    return wxDir::GetAllFiles(folder, &files, wxEmptyString, wxDIR_FILES);
}
} // namespace

TEST_F(McdManager, NewCardDialogWritesTheChosenSizeAndStoresTheCompressionChoice)
{
    // An empty folder and file name stand for the slot's configured card.
    Dialogs::NewCardDialog configured(nullptr, 6, wxDirName());
    EXPECT_EQ(configured.GetCardPath(), AppConfig::McdFilePath(6));
    EXPECT_EQ(configured.GetSizeChoice().GetSelection(), 0); // 8 MB first
    EXPECT_TRUE(configured.GetCompressCheck().GetValue());

    struct Case
    {
        uint sizeInMB;
        u64 bytes;
    };
    for (const Case c : {Case{8, StandardCardBytes}, Case{16, 17301504}, Case{64, 69206016}})
    {
        SCOPED_TRACE(c.sizeInMB);
        const wxString name = wxString::Format(L"card%u.ps2", c.sizeInMB);
        Dialogs::NewCardDialog dialog(nullptr, 0, wxDirName(folder), name);
        for (size_t item = 0; item < 4; ++item)
            if (Dialogs::NewCardDialog::SizesInMB[item] == c.sizeInMB)
                dialog.GetSizeChoice().GetButton(item)->SetValue(true);
        ASSERT_TRUE(dialog.CreateCard());
        const std::string bytes = GuiTest::readFileBytes(folder + L"/" + name);
        EXPECT_EQ(bytes.size(), c.bytes);
        EXPECT_TRUE(allErased(bytes));
    }

    // Unticking the box turns compression off for every card; a cancelled dialog changes nothing.
    {
        CardDialogAnswers answers({{0}, {8, false}});
        Dialogs::NewCardDialog cancelled(nullptr, 1, wxDirName(folder));
        cancelled.GetCompressCheck().SetValue(false);
        EXPECT_EQ(cancelled.ShowModal(), wxID_CANCEL);
        EXPECT_TRUE(appConfig->McdCompressNTFS);
        EXPECT_TRUE(cardBytes(1).empty());
        Dialogs::NewCardDialog created(nullptr, 1, wxDirName(folder));
        EXPECT_EQ(created.ShowModal(), wxID_OK);
        EXPECT_FALSE(appConfig->McdCompressNTFS);
        EXPECT_EQ(cardBytes(1).size(), StandardCardBytes);
    }

    // A folder that does not exist: the alert, and the dialog stays open.
    ModalDialogRecorder dialogs({wxID_OK});
    Dialogs::NewCardDialog failing(nullptr, 0, wxDirName(folder + L"/missing"));
    EXPECT_FALSE(failing.CreateCard());
    ASSERT_EQ(dialogs.Records().size(), 1u);
    EXPECT_EQ(dialogs.Records()[0].title, L"memory card creation error");
}

TEST_F(McdManager, CardsAreProbedBySizeAndSignature)
{
    writeFile(cardPath(0), std::string(McdMinimumCardBytes, '\xFF'));
    writeFile(cardPath(1), std::string(McdMinimumCardBytes - 1, '\xFF'));
    GuiTest::ConsoleRecorder console;
    McdListEntry entry;
    ProbeCardFile(entry, wxFileName(cardPath(0)));
    EXPECT_TRUE(entry.IsPresent);
    EXPECT_EQ(entry.SizeInMB, 0u);
    EXPECT_FALSE(entry.IsFormatted);
    EXPECT_TRUE(entry.DateModified.IsValid());
    ProbeCardFile(entry, wxFileName(cardPath(1)));
    EXPECT_FALSE(entry.IsPresent);
    EXPECT_NE(console.Text().Find(L"MemoryCard appears to be truncated.  Ignoring."), wxNOT_FOUND);

    writeFile(cardPath(1), signedCard("one"));
    ProbeCardFile(entry, wxFileName(cardPath(1)));
    EXPECT_TRUE(entry.IsPresent);
    EXPECT_TRUE(entry.IsFormatted);
    EXPECT_EQ(entry.SizeInMB, 8u);

    // What the list shows of them.
    appConfig->Mcd[1].Enabled = true;
    openManager();
    ASSERT_EQ(rows(), 2);
    const wxString expected[2][4] = {{L"1", L"Disabled", L"0 MB", L"No"},
                                     {L"2", L"Enabled", L"8 MB", L"Yes"}};
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(cell(row, column), expected[row][column]) << row << "," << column;
    EXPECT_EQ(cell(1, 6), FileMcd_GetDefaultName(1)); // in the configured folder: the name alone
    wxRemoveFile(cardPath(0));
    clickDialog(wxID_REFRESH);
    EXPECT_EQ(cell(0, 1), L"Missing");
    EXPECT_EQ(cell(0, 2), L"N/A");
    EXPECT_EQ(cell(0, 4), L"N/A");
}

TEST_F(McdManager, RowsFollowTheMultitapBoxesAtOnceAndCancelKeepsTheSettings)
{
    openManager();
    EXPECT_EQ(rows(), 2);
    tick(m_dialog->GetOptionsPanel().GetMultitapCheck(0), true);
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(cell(4, 0), L"5");
    tick(m_dialog->GetOptionsPanel().GetMultitapCheck(1), true);
    EXPECT_EQ(rows(), 8);
    tick(m_dialog->GetOptionsPanel().GetMultitapCheck(0), false);
    // Port 1's slots follow the ports' own.
    ASSERT_EQ(rows(), 5);
    EXPECT_EQ(cell(2, 0), L"6");
    EXPECT_EQ(list().GetMcd(4).Slot, 7);
    clickDialog(wxID_CANCEL);
    m_dialog = nullptr;
    settle();
    EXPECT_FALSE(appConfig->EmuOptions.MultitapPort0_Enabled);
    EXPECT_FALSE(appConfig->EmuOptions.MultitapPort1_Enabled);

    // Applied, the boxes reach the settings; a new manager opens with all eight rows.
    appConfig->EmuOptions.MultitapPort0_Enabled = true;
    openManager();
    EXPECT_EQ(rows(), 5);
    EXPECT_TRUE(m_dialog->GetOptionsPanel().GetMultitapCheck(0).GetValue());
    tick(m_dialog->GetOptionsPanel().GetMultitapCheck(1), true);
    tick(m_dialog->GetOptionsPanel().GetEjectionCheck(), false);
    clickDialog(wxID_APPLY);
    EXPECT_TRUE(appConfig->EmuOptions.MultitapPort1_Enabled);
    EXPECT_FALSE(appConfig->EmuOptions.McdEnableEjection);
    EXPECT_EQ(rows(), 8);
    const std::unique_ptr<AppConfig> reread = restart();
    EXPECT_TRUE(reread->EmuOptions.MultitapPort0_Enabled);
    EXPECT_TRUE(reread->EmuOptions.MultitapPort1_Enabled);
    EXPECT_FALSE(reread->EmuOptions.McdEnableEjection);
}

TEST_F(McdManager, CreateSwapCopyAndDeleteKeepFilesAndSettingsInStep)
{
    openManager();
    EXPECT_FALSE(list().GetCreateDeleteButton().IsEnabled()); // nothing selected
    EXPECT_FALSE(list().GetMountButton().IsEnabled());

    // Create slot 0's card: enabled in the list at once, in the settings only after Apply.
    {
        CardDialogAnswers answers({{8}});
        selectRow(0);
        EXPECT_EQ(list().GetCreateDeleteButton().GetLabel(), L"Create");
        click(list().GetCreateDeleteButton());
        ASSERT_EQ(answers.paths.size(), 1u);
        EXPECT_EQ(answers.paths[0], cardPath(0));
    }
    EXPECT_EQ(cardBytes(0).size(), StandardCardBytes);
    EXPECT_EQ(cell(0, 1), L"Enabled");
    EXPECT_EQ(list().GetCreateDeleteButton().GetLabel(), L"Delete");
    EXPECT_EQ(list().GetMountButton().GetLabel(), L"Disable");
    EXPECT_FALSE(appConfig->Mcd[0].Enabled);
    clickDialog(wxID_APPLY);
    EXPECT_TRUE(appConfig->Mcd[0].Enabled);
    EXPECT_FALSE(appConfig->Mcd[1].Enabled);

    // A cancelled creation leaves the slot missing and disabled.
    {
        CardDialogAnswers answers({{0}});
        selectRow(1);
        click(list().GetCreateDeleteButton());
    }
    EXPECT_TRUE(cardBytes(1).empty());
    EXPECT_EQ(cell(1, 1), L"Missing");

    // Swap onto an empty slot: the file takes slot 1's name and slot 0 is missing.
    writeFile(cardPath(0), signedCard("zero"));
    EXPECT_EQ(list().DropCard(0, 0, wxDragMove), wxDragNone); // onto itself: nothing
    EXPECT_EQ(list().DropCard(0, 1, wxDragMove), wxDragMove);
    EXPECT_TRUE(cardBytes(0).empty());
    EXPECT_EQ(cardBytes(1), signedCard("zero"));
    EXPECT_EQ(cell(0, 1), L"Missing");
    EXPECT_EQ(cell(1, 1), L"Disabled"); // the flags stay with the slots

    // Swap of two cards: each file under the other's name, no temporary file left.
    writeFile(cardPath(0), signedCard("other"));
    EXPECT_EQ(list().DropCard(1, 0, wxDragMove), wxDragMove);
    EXPECT_EQ(cardBytes(0), signedCard("zero"));
    EXPECT_EQ(cardBytes(1), signedCard("other"));
    EXPECT_EQ(filesIn(folder), 2u);

    // Copy over a formatted card asks first: No keeps the target, Yes copies.
    {
        ModalDialogRecorder dialogs({wxID_NO, wxID_YES});
        EXPECT_EQ(list().DropCard(0, 1, wxDragCopy), wxDragNone);
        EXPECT_EQ(cardBytes(1), signedCard("other"));
        EXPECT_EQ(list().DropCard(0, 1, wxDragCopy), wxDragCopy);
        EXPECT_EQ(cardBytes(1), signedCard("zero"));
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Overwrite memory card?");
    }

    // Enable slot 1 in the list; Cancel would lose it, Apply stores it.
    selectRow(1);
    EXPECT_EQ(list().GetMountButton().GetLabel(), L"Enable");
    click(list().GetMountButton());
    EXPECT_EQ(cell(1, 1), L"Enabled");
    EXPECT_FALSE(appConfig->Mcd[1].Enabled);
    clickDialog(wxID_APPLY);
    EXPECT_TRUE(appConfig->Mcd[0].Enabled);
    EXPECT_TRUE(appConfig->Mcd[1].Enabled);

    // Delete a formatted card: No keeps it, Yes deletes it.
    {
        ModalDialogRecorder dialogs({wxID_NO, wxID_YES});
        selectRow(1);
        click(list().GetCreateDeleteButton());
        EXPECT_FALSE(cardBytes(1).empty());
        click(list().GetCreateDeleteButton());
        EXPECT_TRUE(cardBytes(1).empty());
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Delete memory card?");
    }
    EXPECT_EQ(cell(1, 1), L"Missing");
    EXPECT_FALSE(list().GetMountButton().IsEnabled());

    // An unformatted card is a file with the user's data all the same: No keeps it, Yes deletes it.
    writeFile(cardPath(0), std::string(StandardCardBytes, '\xFF'));
    clickDialog(wxID_REFRESH);
    {
        ModalDialogRecorder dialogs({wxID_NO, wxID_YES});
        selectRow(0);
        click(list().GetCreateDeleteButton());
        EXPECT_EQ(cardBytes(0).size(), StandardCardBytes);
        click(list().GetCreateDeleteButton());
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Delete memory card?");
    }
    EXPECT_TRUE(cardBytes(0).empty());

    // A missing card is stored disabled, whatever the list said of it.
    writeFile(cardPath(0), signedCard("last"));
    clickDialog(wxID_REFRESH);
    clickDialog(wxID_OK);
    m_dialog = nullptr;
    settle();
    EXPECT_TRUE(appConfig->Mcd[0].Enabled);
    EXPECT_FALSE(appConfig->Mcd[1].Enabled);

    // The next start reads the same, and its manager shows the same.
    std::unique_ptr<AppConfig> reread = restart();
    for (uint slot = 0; slot < 8; ++slot)
        EXPECT_EQ(reread->Mcd[slot].Enabled, slot == 0) << slot;
    EXPECT_EQ(reread->Folders.MemoryCards.ToString(), folder);
    delete appConfig;
    appConfig = reread.release();
    openManager();
    EXPECT_EQ(cell(0, 1), L"Enabled");
    EXPECT_EQ(cell(1, 1), L"Missing");
}

// The disk changed behind the list (the core re-creates a card file when the machine resumes, a
// cut file shows as missing): no file there is replaced or removed without a question, and the list
// shows the disk again after each command and each resume.
TEST_F(McdManager, FilesTheListDoesNotShowAreNeverReplacedWithoutAQuestion)
{
    openManager();
    // A card appears behind a row that shows "Missing": Create makes nothing and shows it.
    ASSERT_EQ(cell(0, 1), L"Missing");
    writeFile(cardPath(0), signedCard("made by the core"));
    {
        CardDialogAnswers answers({});
        ModalDialogRecorder dialogs;
        selectRow(0);
        click(list().GetCreateDeleteButton());
        EXPECT_TRUE(answers.paths.empty());
        EXPECT_TRUE(dialogs.Records().empty());
    }
    EXPECT_EQ(cardBytes(0), signedCard("made by the core"));
    EXPECT_NE(cell(0, 1), L"Missing");

    // A resume shows what the core made, without a refresh.
    writeFile(cardPath(1), signedCard("one"));
    ASSERT_EQ(cell(1, 1), L"Missing");
    PostCoreThreadStatus(CoreThread_Resumed);
    settle();
    EXPECT_NE(cell(1, 1), L"Missing");

    // A cut file shows as missing; creating over it asks: No keeps it, Yes replaces it.
    const std::string cut(1000, 'x');
    {
        writeFile(cardPath(1), cut);
        clickDialog(wxID_REFRESH);
        ASSERT_EQ(cell(1, 1), L"Missing");
        CardDialogAnswers answers({{8}, {8}});
        ModalDialogRecorder dialogs({wxID_NO, wxID_YES});
        selectRow(1);
        click(list().GetCreateDeleteButton());
        EXPECT_EQ(cardBytes(1), cut);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Overwrite memory card?");
        click(list().GetCreateDeleteButton());
        EXPECT_EQ(cardBytes(1).size(), StandardCardBytes);
    }

    // A plain drag copies; over an unformatted card it asks first all the same.
    writeFile(cardPath(1), std::string(StandardCardBytes, '\xFF'));
    clickDialog(wxID_REFRESH);
    {
        ModalDialogRecorder dialogs({wxID_NO});
        EXPECT_EQ(list().DropCard(0, 1, wxDragCopy), wxDragNone);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Overwrite memory card?");
    }
    EXPECT_EQ(cardBytes(1), std::string(StandardCardBytes, '\xFF'));
}

TEST_F(McdManager, AFailedCopyIsReported)
{
    openManager();
    writeFile(cardPath(1), std::string(StandardCardBytes, '\xFF'));
    clickDialog(wxID_REFRESH);
    ModalDialogRecorder dialogs({wxID_YES, wxID_OK});
    // Slot 0 has no file to copy; the question about slot 1's file comes first.
    EXPECT_EQ(list().DropCard(0, 1, wxDragCopy), wxDragNone);
    ASSERT_EQ(dialogs.Records().size(), 2u);
    EXPECT_EQ(dialogs.Records()[0].title, L"Overwrite memory card?");
    EXPECT_EQ(dialogs.Records()[1].title, L"Copy failed!");
    EXPECT_EQ(cardBytes(1).size(), StandardCardBytes);
}

TEST_F(McdManager, ColumnWidthsAreSavedByApplyAndLoadedByTheNextManager)
{
    openManager();
    list().GetListView().SetColumnWidth(0, 77);
    clickDialog(wxID_APPLY);
    wxConfigBase::Get(false)->Flush();
    EXPECT_EQ(wxConfigBase::Get(false)->Read(L"/MemoryCardListPanel/ColumnWidth_Slot", -1L), 77);
    EXPECT_EQ(wxConfigBase::Get(false)->Read(L"/MemoryCardListPanel/ColumnWidth_Filename", -1L), 256);
    closeManager();
    openManager();
    EXPECT_EQ(list().GetListView().GetColumnWidth(0), 77);
}

TEST_F(McdManager, DragPayloadTakesOnlyASlotIndex)
{
    McdDragData data;
    const u32 good = 7, bad = 8;
    EXPECT_TRUE(data.SetData(4, &good));
    EXPECT_EQ(data.GetRow(), 7);
    EXPECT_FALSE(data.SetData(4, &bad));
    EXPECT_FALSE(data.SetData(2, &good));
    EXPECT_EQ(data.GetRow(), 7);
    EXPECT_EQ(data.GetFormat().GetType(), wxDF_PRIVATE);
}

TEST_F(McdManager, AFolderDroppedOnTheListBecomesTheCardFolder)
{
    const wxString other = folder + L"/other";
    wxMkdir(other);
    writeFile(other + L"/" + FileMcd_GetDefaultName(1), signedCard("there"));
    openManager();
    EXPECT_EQ(cell(1, 1), L"Missing");

    auto drop = [&](const std::vector<wxString>& paths)
    {
        // The event owns the array.
        auto* files = new wxString[paths.size()];
        std::copy(paths.begin(), paths.end(), files);
        wxDropFilesEvent evt(wxEVT_DROP_FILES, int(paths.size()), files);
        list().GetEventHandler()->ProcessEvent(evt);
    };
    drop({other + L"/" + FileMcd_GetDefaultName(1)}); // a file: refused
    drop({folder + L"/", other + L"/"});              // two: refused
    EXPECT_EQ(list().GetMcdPath().ToString(), folder);
    drop({other + L"/"});
    EXPECT_EQ(list().GetMcdPath().ToString(), other);
    EXPECT_EQ(cell(1, 1), L"Disabled");
    EXPECT_TRUE(list().GetMcd(1).IsPresent);
    EXPECT_EQ(cell(1, 6), other + L"/" + FileMcd_GetDefaultName(1)); // outside the configured folder

    // Applied, the folder is the settings' card folder.
    clickDialog(wxID_APPLY);
    EXPECT_EQ(appConfig->Folders.MemoryCards.ToString(), other);
    EXPECT_FALSE(appConfig->Folders.IsDefault(FolderIndex_MemoryCards));
}

TEST_F(McdManager, AFailedSwapIsLoggedAndLeavesTheCardInPlace)
{
    writeFile(cardPath(0), signedCard("zero"));
    // A folder in the way of slot 1's name: the rename cannot replace it.
    wxMkdir(cardPath(1));
    writeFile(cardPath(1) + L"/inside", "x");
    openManager();
    GuiTest::ConsoleRecorder console;
    EXPECT_EQ(list().DropCard(0, 1, wxDragMove), wxDragMove);
    EXPECT_EQ(cardBytes(0), signedCard("zero"));
    const wxString text = console.Text();
    EXPECT_NE(text.Find(L"(FileMcd) memory card swap failed."), wxNOT_FOUND);
    EXPECT_NE(text.Find(L"Src : " + cardPath(0)), wxNOT_FOUND);
    EXPECT_NE(text.Find(L"Dest: " + cardPath(1)), wxNOT_FOUND);
}

// The right click acts on the row under the pointer, on every row, and each question names the card
// as its row shows it: the slot number of the list and the file name.
TEST_F(McdManager, ARightClickActsOnTheRowUnderThePointerAndQuestionsNameTheListedCard)
{
    appConfig->EmuOptions.MultitapPort0_Enabled = true;
    appConfig->EmuOptions.MultitapPort1_Enabled = true;
    for (uint slot = 0; slot < 8; ++slot)
        writeFile(cardPath(slot), signedCard(FileMcd_GetDefaultName(slot).utf8_str()));
    openManager();
    ASSERT_EQ(rows(), 8);
    // Every row in view: a click on a row half under the scroll bar hits the bar.
    m_dialog->SetSize(wxSize(1000, 1000));
    settle();

    for (int row = 0; row < 8; ++row)
    {
        SCOPED_TRACE(row);
        const wxString file = FileMcd_GetDefaultName(uint(row));
        ModalDialogRecorder dialogs({wxID_NO});
        const MenuPick pick = rightClickRow(row, L"Delete");
        EXPECT_EQ(pick.labels,
                  (std::vector<wxString>{L"Delete", L"Enable", L"Relocate file...", L"Refresh List"}));
        EXPECT_EQ(list().GetListView().GetFirstSelected(), row);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        EXPECT_EQ(dialogs.Records()[0].title, L"Delete memory card?");
        const wxString& text = dialogs.Records()[0].message;
        EXPECT_TRUE(text.Contains(wxString::Format(L"formatted memory card in slot %d.", row + 1))) << text;
        EXPECT_TRUE(text.Contains(wxString::Format(L"Slot %d: ", row + 1) + file)) << text;
        EXPECT_EQ(cardBytes(uint(row)), signedCard(file.utf8_str())) << "No keeps the card";
    }

    // Yes deletes the card of the row clicked, and only that one.
    {
        ModalDialogRecorder dialogs({wxID_YES});
        rightClickRow(1, L"Delete");
        ASSERT_EQ(dialogs.Records().size(), 1u);
    }
    for (uint slot = 0; slot < 8; ++slot)
        EXPECT_EQ(cardBytes(slot).empty(), slot == 1) << slot;
    EXPECT_EQ(cell(1, 1), L"Missing");

    // The copy's question and its failure name both cards as the list shows them.
    {
        ModalDialogRecorder dialogs({wxID_NO});
        EXPECT_EQ(list().DropCard(0, 2, wxDragCopy), wxDragNone);
        ASSERT_EQ(dialogs.Records().size(), 1u);
        const wxString& text = dialogs.Records()[0].message;
        EXPECT_TRUE(text.Contains(L"memory card in slot 1 over the memory card in slot 3.")) << text;
        EXPECT_TRUE(text.Contains(L"Slot 1: Mcd001.ps2\nSlot 3: Mcd-Multitap1-Slot02.ps2")) << text;
    }
    {
        ModalDialogRecorder dialogs({wxID_YES, wxID_OK});
        EXPECT_EQ(list().DropCard(1, 2, wxDragCopy), wxDragNone); // slot 2 has no file to copy
        ASSERT_EQ(dialogs.Records().size(), 2u);
        EXPECT_EQ(dialogs.Records()[1].title, L"Copy failed!");
        const wxString& text = dialogs.Records()[1].message;
        EXPECT_TRUE(text.Contains(L"copy the memory card into slot 3.")) << text;
        EXPECT_TRUE(text.Contains(L"Slot 3: Mcd-Multitap1-Slot02.ps2")) << text;
    }

    // With only port 1's multitap on, the third row is slot 6: the question says so.
    tick(m_dialog->GetOptionsPanel().GetMultitapCheck(0), false);
    ASSERT_EQ(rows(), 5);
    ASSERT_EQ(cell(2, 0), L"6");
    {
        ModalDialogRecorder dialogs({wxID_NO});
        rightClickRow(2, L"Delete");
        ASSERT_EQ(dialogs.Records().size(), 1u);
        const wxString& text = dialogs.Records()[0].message;
        EXPECT_TRUE(text.Contains(L"formatted memory card in slot 6.")) << text;
        EXPECT_TRUE(text.Contains(L"Slot 6: Mcd-Multitap2-Slot02.ps2")) << text;
    }

    // Below the last row there is none: the menu offers only the refresh.
    wxRect last;
    ASSERT_TRUE(list().GetListView().GetItemRect(4, last));
    const wxPoint below(last.x + 8, last.GetBottom() + last.height);
    ASSERT_LT(below.y, list().GetListView().GetClientSize().y);
    EXPECT_EQ(rightClickAt(list().GetListView().ClientToScreen(below), L"").labels,
              std::vector<wxString>{L"Refresh List"});
}
