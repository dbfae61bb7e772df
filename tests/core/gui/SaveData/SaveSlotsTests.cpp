// The slot commands: cycling with wrap-around, the empty-slot warning (a folder counts as empty),
// and the one-at-a-time rule.
#include <gtest/gtest.h>

#include "Boot/ElfLoader.h"
#include "core/gui/GuiTestHarness.h"
#include "SaveData/SaveSlots.h"
#include "System/SaveState.h"

using namespace GuiTest;

namespace
{
int occurrences(const wxString& text, const wxString& what)
{
    int count = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa"
    // occurs twice in "aaa". An empty result leaves the count at 0.
    for (size_t at = text.find(what); at != wxString::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(SaveSlots, CyclingWrapsAroundAndAnnouncesTheSlot)
{
    ConsoleRecorder console;
    // Starting at 9, one step forward must wrap to 0 and one step back must return to 9.
    CurrentSaveSlot = 9;
    States_CycleSlotForward();
    EXPECT_EQ(CurrentSaveSlot, 0);
    EXPECT_NE(console.Text().Find(L" > Selected savestate slot 0"), wxNOT_FOUND);
    States_CycleSlotBackward();
    EXPECT_EQ(CurrentSaveSlot, 9);
    EXPECT_NE(console.Text().Find(L" > Selected savestate slot 9"), wxNOT_FOUND);
    CurrentSaveSlot = 0;
}

TEST(SaveSlots, AnEmptySlotOrAFolderIsWarnedAboutAndASecondCommandWaitsForTheFirst)
{
    ConsoleRecorder console;
    const u32 savedCrc = gameCrc;
    gameCrc = 0x62F00D62;
    CurrentSaveSlot = 3;
    // Starts with no action pending; a flag left set would have the first command turned away as
    // well.
    SavingLoadingFlag.exchange(0);
    States_DefrostCurrentSlot();
    // The first call's flag is still set here, so this call logs the pending message and no second
    // empty-slot warning.
    States_DefrostCurrentSlot();
    EXPECT_EQ(occurrences(console.Text(), L"Savestate slot 3 is empty."), 1) << console.Text();
    EXPECT_EQ(occurrences(console.Text(), L"Load or save action is already pending."), 1);
    // The executor does not run in this program: the queued flag-clearing request stays queued.
    SavingLoadingFlag.exchange(0);

    const wxString folder = getSavestateFileName(4);
    // If the folder cannot be made, this part is skipped without failing the test.
    if (wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
    {
        CurrentSaveSlot = 4;
        console.Clear();
        States_DefrostCurrentSlot();
        EXPECT_NE(console.Text().Find(L"Savestate slot 4 is empty."), wxNOT_FOUND) << console.Text();
        wxFileName::Rmdir(folder);
        // The command above may leave the flag set, so it is cleared for later tests.
        SavingLoadingFlag.exchange(0);
    }
    CurrentSaveSlot = 0;
    gameCrc = savedCrc;
}
} // namespace
