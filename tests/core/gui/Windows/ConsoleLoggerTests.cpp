// The program log window: the queue and its throttling, trimming, colours, themes, docking, saving,
// the log sources and the writers that feed it and the log file.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/menu.h>
#include <wx/sstream.h>

#include "Windows/ConsoleLogger.h"
#include "core/gui/GuiTestHarness.h"
#include "System/TraceLog.h"
#include "Utilities/IniInterface.h"
#include "Utilities/PxThreadLog.h"

using namespace GuiTest;

namespace
{
// Reads the style back from the control, so a test sees the colour the window really shows at that
// position and not the one that was queued. A failed lookup is reported as a test failure, but the
// function still returns a colour, so the caller carries on.
wxColour styleColourAt(wxTextCtrl& text, long pos)
{
    wxTextAttr attr;
    EXPECT_TRUE(text.GetStyle(pos, attr));
    return attr.GetTextColour();
}

// A log window of its own, not the application's: writes go to it directly.
class LogFrameTest : public ::testing::Test
{
protected:
    // The frame is built on this object and writes the user's choices back into it, such as the
    // theme, font size, position and visibility. Values meant for start-up have to be set before
    // open().
    AppConfig::ProgramLogOptions options;
    // Null tells TearDown there is nothing left to destroy. A test that destroys its frame itself
    // must therefore set this back to null, or the window would be destroyed twice.
    ProgramLogFrame* frame = nullptr;

    void open()
    {
        frame = new ProgramLogFrame(nullptr, L"log", options);
        frame->Show();
    }
    void TearDown() override
    {
        if (frame)
            frame->Destroy();
        // Destroy() only queues a top-level window for deletion, and a turn of the event loop
        // carries it out. Without this turn the frame could outlive the options it refers to.
        pumpOnce();
        EXPECT_TRUE(app().TakeEscapedExceptions().empty());
    }
    wxString text() { return frame->TextView().GetValue(); }
    // A text of the length made of numbered lines, so cuts show where they are.
    static wxString filler(int length, wxChar mark)
    {
        // Each line is 63 marks and a newline, 64 characters in all, so any multiple of 64 within
        // the full lines is the start of a line.
        wxString line = wxString(mark, 63) + L"\n";
        wxString out;
        out.reserve(length);
        while (static_cast<int>(out.length()) + 64 <= length)
            out += line;
        // The rest has no newline and is empty for multiples of 64. A length of 0x7FFF8 gives 8191
        // full lines, which is 524224 characters, and a tail of 56.
        out += wxString(mark, length - out.length());
        return out;
    }
};
} // namespace

TEST_F(LogFrameTest, WritesOfOneColourFormOneRunAndANewColourStartsAnother)
{
    open();
    std::thread worker(
        [this]
        {
            // The writes come from a worker because the GUI thread's first write would go straight
            // into the control. The GUI thread handles no events before the counts below, so
            // nothing can leave the queue in between. Colour -1 continues the colour in force,
            // here 3, and so adds to the same run.
            frame->Write(3, L"one ");
            frame->Write(3, L"two ");
            frame->Write(-1, L"three\n");
        });
    worker.join();
    EXPECT_EQ(frame->QueuedRunCount(), 1);
    std::thread second([this] { frame->Write(5, L"four\n"); });
    second.join();
    EXPECT_EQ(frame->QueuedRunCount(), 2);

    ASSERT_TRUE(pumpUntil([this] { return frame->QueuedRunCount() == 0; }));
    EXPECT_EQ(text(), L"one two three\nfour\n");
    // The first run, "one two three" with its newline, fills positions 0 to 13. Position 10 lies
    // in "three", which was written with -1, and position 15 is the "o" of "four".
    EXPECT_EQ(styleColourAt(frame->TextView(), 0), wxColour(0, 0, 128));
    EXPECT_EQ(styleColourAt(frame->TextView(), 10), wxColour(0, 0, 128));
    EXPECT_EQ(styleColourAt(frame->TextView(), 15), wxColour(160, 120, 0));
}

TEST_F(LogFrameTest, AWorkerBeyondTheRunLimitWaitsUntilTheGuiThreadFlushes)
{
    open();
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            // Neighbouring lines never share a colour, so each write needs a run of its own and
            // 300 writes are more than the queue takes.
            for (int i = 0; i < 300; ++i)
                frame->Write(i % 2 ? 1 : 2, wxString::Format(L"line %d\n", i));
            done = true;
        });
    // Nothing is flushed until the GUI thread runs, so the writer of the 257th run blocks.
    while (frame->BlockedWriters() == 0 && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above also ends when the worker finishes, so that a queue that never blocks cannot
    // hang the test. This check tells the two endings apart.
    EXPECT_FALSE(done);
    // The events have to be handled before the join: the worker waits for the GUI thread to flush,
    // and a GUI thread already sitting in join() would never do so.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    worker.join();
    ASSERT_TRUE(pumpUntil([this] { return frame->QueuedRunCount() == 0; }));
    EXPECT_EQ(frame->BlockedWriters(), 0);

    wxTextCtrl& view = frame->TextView();
    const wxString all = text();
    for (int i = 0; i < 300; ++i)
    {
        const long pos = all.Find(wxString::Format(L"line %d\n", i));
        ASSERT_NE(pos, wxNOT_FOUND) << i;
        EXPECT_EQ(styleColourAt(view, pos), i % 2 ? wxColour(0, 128, 0) : wxColour(128, 0, 0)) << i;
    }
}

TEST_F(LogFrameTest, OneColourNeverWaits)
{
    open();
    std::thread worker(
        [this]
        {
            // As many writes as in the test above, but all in one colour, so they extend a single
            // run and the run limit is never reached. The join needs no event handling beforehand,
            // because the worker has nothing to wait for.
            for (int i = 0; i < 300; ++i)
                frame->Write(4, wxString::Format(L"line %d\n", i));
        });
    worker.join();
    EXPECT_EQ(frame->QueuedRunCount(), 1);
    EXPECT_EQ(frame->BlockedWriters(), 0);
}

TEST_F(LogFrameTest, GuiThreadWritesAtOnceThenQueuesUntilTheTimer)
{
    open();
    frame->Write(0, L"first\n");
    EXPECT_EQ(text(), L"first\n");
    // No event is handled between the two writes, so the timer cannot have fired and the second
    // text must still be in the queue at the next check.
    frame->Write(0, L"second\n");
    EXPECT_EQ(text(), L"first\n");
    ASSERT_TRUE(pumpUntil([this] { return text() == L"first\nsecond\n"; }));
}

TEST_F(LogFrameTest, TheControlIsTrimmedFromTheFront)
{
    struct Case
    {
        int inControl;
        int queued;
        int expectedLength;
        int firstKept; // offset into the old text of the first character that stays, -1 none
    };
    // The sums are 0x80100, 0x90000, 0x800F8 and 0x2000. Only the last one keeps all its text. In
    // the second, the first 0x30000 old characters go, and the 0x30000 left plus 0x30000 new ones
    // make 0x60000. In the first and third, all the old text goes and just the queued text stays.
    const Case cases[] = {
        {0x7FF00, 0x200, 0x200, -1},
        {0x60000, 0x30000, 0x30000 + 0x30000, 0x30000},
        {0x100, 0x7FFF8, 0x7FFF8, -1},
        {0x1000, 0x1000, 0x2000, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(wxString::Format(L"%x in the control, %x queued", c.inControl, c.queued).ToStdString());
        // Each case needs a new window, since only a window's first write from the GUI thread
        // shows at once. A later one would wait for the timer and be absent from text() below.
        open();
        const wxString old = filler(c.inControl, L'a');
        // The old text goes into the control directly, past the queue, so the frame's own first
        // write is still to come.
        frame->TextView().AppendText(old);
        ASSERT_EQ(frame->TextView().GetLastPosition(), c.inControl);
        const wxString queued = filler(c.queued, L'b');
        frame->Write(0, queued);
        const wxString now = text();
        EXPECT_EQ(static_cast<int>(now.length()), c.expectedLength);
        // The kept offset 0x30000 is a multiple of 64, so the text must begin with a whole line. A
        // cut one character off would move the newline within these 64 characters; the length
        // check covers cuts that are off by whole lines.
        if (c.firstKept >= 0)
            EXPECT_EQ(now.Left(64), old.Mid(c.firstKept, 64));
        else
            EXPECT_EQ(now[0], L'b');
        EXPECT_EQ(now.Right(64), queued.Right(64));
        frame->Destroy();
        frame = nullptr;
        pumpOnce();
    }
}

TEST_F(LogFrameTest, ColourTableFollowsTheThemes)
{
    LogColorTable table(8);
    table.SetColorScheme_Light();
    // The bold entries do not simply repeat the plain ones ten places on: 11 is red and 12 green,
    // while in the window plain colour 1 is green and 2 red.
    EXPECT_EQ(table[11].GetTextColour(), wxColour(128, 0, 0));
    EXPECT_EQ(table[12].GetTextColour(), wxColour(0, 128, 0));
    EXPECT_EQ(table[15].GetTextColour(), wxColour(160, 120, 0));
    EXPECT_EQ(table[20].GetTextColour(), wxColour(0, 0, 0));
    EXPECT_EQ(table[11].GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    // The bold entries are one point larger than the size given to the table, 9 for 8, while the
    // plain ones keep it.
    EXPECT_EQ(table[11].GetFont().GetPointSize(), 9);
    EXPECT_EQ(table[2].GetFont().GetWeight(), wxFONTWEIGHT_NORMAL);
    EXPECT_EQ(table[2].GetFont().GetPointSize(), 8);
    table.SetColorScheme_Dark();
    EXPECT_EQ(table[0].GetTextColour(), wxColour(255, 255, 255));
    EXPECT_EQ(table[11].GetTextColour(), wxColour(180, 0, 0));
    EXPECT_EQ(table[13].GetTextColour(), wxColour(32, 32, 204));
    EXPECT_EQ(table[20].GetTextColour(), wxColour(208, 208, 208));
}

TEST_F(LogFrameTest, DarkThemeFromTheSettingsAndFromTheMenu)
{
    // Lower case on purpose: the name is matched without regard to case, and the checks below show
    // that the user's spelling is left as it is.
    options.Theme = L"dark";
    open();
    EXPECT_EQ(frame->TextView().GetBackgroundColour(), wxColour(0, 0, 0));
    EXPECT_EQ(frame->TextView().GetDefaultStyle().GetTextColour(), wxColour(208, 208, 208));
    EXPECT_TRUE(frame->GetMenuBar()->IsChecked(ProgramLogFrame::MenuId_ColorScheme_Dark));

    wxCommandEvent dark(wxEVT_MENU, ProgramLogFrame::MenuId_ColorScheme_Dark);
    // The handler runs inside this call, so the results can be checked without handling events.
    frame->ProcessWindowEvent(dark);
    // The command sets the background even when the theme stays the same, and the menu's dark
    // background is 24, 24, 24 where start-up uses plain black.
    EXPECT_EQ(frame->TextView().GetBackgroundColour(), wxColour(24, 24, 24));
    EXPECT_EQ(options.Theme, L"dark"); // already the dark theme: nothing rebuilt
    EXPECT_EQ(frame->TextView().GetDefaultStyle().GetTextColour(), wxColour(208, 208, 208));

    wxCommandEvent light(wxEVT_MENU, ProgramLogFrame::MenuId_ColorScheme_Light);
    frame->ProcessWindowEvent(light);
    // The light theme is stored under the name "Default".
    EXPECT_EQ(options.Theme, L"Default");
    EXPECT_EQ(frame->TextView().GetBackgroundColour(), wxColour(230, 235, 242));
    EXPECT_EQ(frame->Styles()[0].GetTextColour(), wxColour(0, 0, 0));
    EXPECT_EQ(frame->TextView().GetDefaultStyle().GetTextColour(), wxColour(160, 160, 160));
}

TEST_F(LogFrameTest, FontSizesRebuildTheStylesInTheCurrentTheme)
{
    options.Theme = L"Dark";
    open();
    wxCommandEvent normal(wxEVT_MENU, ProgramLogFrame::MenuId_FontSize_Normal);
    frame->ProcessWindowEvent(normal);
    // The size is already 8, so choosing it again must not rebuild anything.
    EXPECT_EQ(options.FontSize, 8);
    EXPECT_EQ(frame->TextView().GetDefaultStyle().GetTextColour(), wxColour(208, 208, 208)); // untouched

    wxCommandEvent huge(wxEVT_MENU, ProgramLogFrame::MenuId_FontSize_Huge);
    frame->ProcessWindowEvent(huge);
    EXPECT_EQ(options.FontSize, 12);
    EXPECT_EQ(frame->Styles()[0].GetFont().GetPointSize(), 12);
    // The bold entries follow the new size and stay one point above it.
    EXPECT_EQ(frame->Styles()[10].GetFont().GetPointSize(), 13);
    // White for entry 0 shows that the rebuild used the dark scheme; the light one has black
    // there.
    EXPECT_EQ(frame->Styles()[0].GetTextColour(), wxColour(255, 255, 255));
}

TEST_F(LogFrameTest, MovingNearTheMainWindowsCornerDocksBesideIt)
{
    wxFrame* main = new wxFrame(nullptr, wxID_ANY, L"main", wxPoint(100, 100), wxSize(400, 300));
    main->Show();
    frame = new ProgramLogFrame(main, L"log", options);
    frame->Show();
    // The rectangle is read back because the window manager may place or size the window
    // differently from what was asked. All expected positions are worked out from it.
    const wxRect parent = main->GetRect();
    // The last column inside the main window. With x at 100 and a width of 400 it is 499, and the
    // docked log window starts at 500.
    const int right = parent.x + parent.width - 1;

    auto moveTo = [this](wxPoint pos)
    {
        frame->SetPosition(pos);
        // The event is sent by hand so that the docking code runs now, whatever the windowing
        // system sends and whenever it does.
        wxMoveEvent evt(pos);
        evt.SetEventObject(frame);
        frame->ProcessWindowEvent(evt);
    };
    // Five pixels from the right edge and three from the top are near enough to snap. The next
    // move, 40 and 50 away, is not, and its position is kept as given.
    moveTo(wxPoint(right + 5, parent.y + 3));
    EXPECT_TRUE(options.AutoDock);
    EXPECT_EQ(frame->GetPosition(), wxPoint(parent.x + parent.width, parent.y));
    // The stored position is the one after snapping, not the one the window was moved to.
    EXPECT_EQ(options.DisplayPosition, frame->GetPosition());

    moveTo(wxPoint(right + 40, parent.y + 50));
    EXPECT_FALSE(options.AutoDock);
    EXPECT_EQ(options.DisplayPosition, wxPoint(right + 40, parent.y + 50));
    frame->Destroy();
    frame = nullptr;
    main->Destroy();
}

TEST_F(LogFrameTest, ClosingHidesTheWindowAndKeepsItsText)
{
    wxFrame* main = new wxFrame(nullptr, wxID_ANY, L"main");
    frame = new ProgramLogFrame(main, L"log", options);
    frame->Show();
    frame->Write(0, L"kept\n");
    wxCommandEvent close(wxEVT_MENU, wxID_CLOSE);
    frame->ProcessWindowEvent(close);
    EXPECT_FALSE(frame->IsShown());
    EXPECT_FALSE(options.Visible);
    // Closing only hid the window, so the frame still exists and can handle the command that shows
    // it again.
    wxCommandEvent reopen(wxEVT_MENU, wxID_OPEN);
    frame->ProcessWindowEvent(reopen);
    EXPECT_TRUE(frame->IsShown());
    EXPECT_EQ(text(), L"kept\n");
    frame->Destroy();
    frame = nullptr;
    main->Destroy();
}

TEST_F(LogFrameTest, SavingAppendsReplacesOrCancels)
{
    open();
    frame->Write(0, L"first line\nsecond \u00e9\n");
    const wxString path = wxGetCwd() + L"/saved-log.txt";
    // A file left by an earlier run would make the first save ask its question, with no recorder
    // there to answer it.
    if (wxFileExists(path))
        wxRemoveFile(path);

    // The library's complaints become console lines rather than dialogs.
    wxLog* previous = wxLog::SetActiveTarget(new ConsoleLogTarget);
    frame->DoSaveLog(path); // a new file: no question
    const std::string once = "first line\r\nsecond \xc3\xa9\r\n\r\n";
    EXPECT_EQ(readFileBytes(path), once);
    {
        // The recorder answers the dialogs in this order: cancel leaves the file alone, yes
        // appends a second copy, and no replaces the content with a single copy.
        ModalDialogRecorder recorder({wxID_CANCEL, wxID_YES, wxID_NO});
        frame->DoSaveLog(path);
        EXPECT_EQ(readFileBytes(path), once);
        frame->DoSaveLog(path);
        EXPECT_EQ(readFileBytes(path), once + once);
        frame->DoSaveLog(path);
        EXPECT_EQ(readFileBytes(path), once);
        ASSERT_EQ(recorder.Records().size(), 3u);
        EXPECT_EQ(recorder.Records()[0].title, L"Save log question");
    }
    // SetActiveTarget returns the target it replaces, here the ConsoleLogTarget made above, which
    // the test owns and must delete.
    delete wxLog::SetActiveTarget(previous);
}

TEST_F(LogFrameTest, SourcesMenuSwitchesTheSources)
{
    DevConsoleEnabled = false;
    logSourceELF.Enabled = false;
    open();
    wxMenuBar* bar = frame->GetMenuBar();
    // A source's menu id is the start id plus its index in ConLogSources. Null entries become
    // separators but still take up an index, so inserting or removing one shifts the ids after it.
    EXPECT_EQ(bar->GetLabel(ProgramLogFrame::MenuId_LogSource_Start + 7), logSourcePxThread.GetName());
    EXPECT_EQ(bar->FindItem(ProgramLogFrame::MenuId_LogSource_Start + 3), nullptr); // a separator

    // An event made by hand does not toggle the menu item as a click would, so the mark is set
    // first.
    bar->Check(ProgramLogFrame::MenuId_LogSource_Start + 4, true);
    wxCommandEvent elf(wxEVT_MENU, ProgramLogFrame::MenuId_LogSource_Start + 4);
    frame->ProcessWindowEvent(elf);
    EXPECT_TRUE(logSourceELF.Enabled);

    wxCommandEvent none(wxEVT_MENU, ProgramLogFrame::MenuId_LogSource_DisableAll);
    frame->ProcessWindowEvent(none);
    for (BaseLogSource* source : ConLogSources)
    {
        if (source)
        {
            EXPECT_FALSE(source->Enabled);
        }
    }
    EXPECT_FALSE(bar->IsChecked(ProgramLogFrame::MenuId_LogSource_Start));

    DevConsoleEnabled = true;
    wxCommandEvent all(wxEVT_MENU, ProgramLogFrame::MenuId_LogSource_EnableAll);
    frame->ProcessWindowEvent(all);
    for (BaseLogSource* source : ConLogSources)
    {
        if (source)
        {
            EXPECT_TRUE(source->Enabled);
        }
    }
    EXPECT_TRUE(DevConsoleEnabled); // not one of the sources
    // The flag was off when the menu was built, so the mark can only come from a refresh made by
    // the command.
    EXPECT_TRUE(bar->IsChecked(ProgramLogFrame::MenuId_LogSource_Devel));

    for (BaseLogSource* source : ConLogSources)
        if (source)
            source->Enabled = false;
    // The sources are shared by the whole process. The next test sets only three of them and
    // expects the others and the developer console to be off, so they have to be left that way.
    logSourceEEout.Enabled = logSourceIOPout.Enabled = true;
    DevConsoleEnabled = false;
}

TEST(ConsoleLogSources, SectionHoldsDevelAndOneKeyPerSource)
{
    wxStringInputStream empty(L"");
    wxFileConfig ini(empty);
    // The sources' states, whatever ran before in this process.
    logSourceELF.Enabled = logSourceEEout.Enabled = logSourceIOPout.Enabled = true;
    {
        IniWriter writer(ini);
        ConsoleLogSources_LoadSave(writer);
    }
    wxStringOutputStream out;
    ini.Save(out);
    EXPECT_EQ(out.GetString(),
              L"[ConsoleLogSources]\nDevel=disabled\n.EEout=enabled\n.IOPout=enabled\n"
              L".EErecPerf=disabled\n.ELF=enabled\n.SysEvents=disabled\n.pxThread=disabled\n");

    // Missing keys load their defaults.
    wxStringInputStream partial(L"[ConsoleLogSources]\n.ELF=disabled\n");
    wxFileConfig stored(partial);
    // Set to the opposite of its default, so that the value found after reading must come from the
    // default and cannot be left over.
    logSourceEEout.Enabled = false;
    {
        IniReader reader(stored);
        ConsoleLogSources_LoadSave(reader);
    }
    EXPECT_TRUE(logSourceEEout.Enabled);
    EXPECT_FALSE(logSourceELF.Enabled);
}
