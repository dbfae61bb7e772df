// The memory card manager and its new-card dialog: cards created, swapped, copied and deleted in
// the card folder, the questions before data is lost, and the settings that the dialog's apply
// leaves behind, read back as at the next start.

#include <algorithm>

#include <wx/dir.h>

#include "McdManagerFixture.h"

using namespace McdManagerTest;
using GuiTest::ModalDialogRecorder;

namespace
{
class McdManager : public McdManagerFixture
{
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
