// The application's program log: the writer selection, and text from the GUI thread, workers and a
// child's standard streams reaching the window and "emuLog.txt" in order and colour.

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <wx/log.h>

#include "Windows/ConsoleLogger.h"
#include "core/gui/GuiTestHarness.h"
#include "App/StdRedirect.h"

using namespace GuiTest;

namespace
{
// A child process that writes the lines to its standard output and error, then ends.
void runChild(int lines, const char* outFormat, const char* errFormat)
{
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0)
    {
        for (int i = 0; i < lines; ++i)
        {
            // dprintf writes straight to the descriptor, past any stdio buffer. The child inherits
            // descriptors 1 and 2, so while redirection is on its lines go where the parent's
            // streams have been pointed.
            if (outFormat)
                dprintf(1, outFormat, i);
            if (errFormat)
                dprintf(2, errFormat, i);
        }
        // _exit ends the child without running the exit handlers or flushing the stdio buffers it
        // copied from the test process, which could otherwise print the parent's pending output a
        // second time.
        _exit(0);
    }
    int status = 0;
    // When this returns, the child has written all its lines, but they may not have reached the
    // window yet, so callers still have to handle events until they appear.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The application's log window, with or without the log file, and the redirections when a test
// asks for them. Everything is undone before the assertions that follow a redirected stretch.
class ProgramLogTest : public ::testing::Test
{
protected:
    wxString logPath;

    void openLog(bool withFile, bool redirect)
    {
        if (withFile)
        {
            // The number gives each log of this run a file of its own, so one test never reads the
            // lines of another.
            logPath = wxGetCwd() + wxString::Format(L"/emuLog-%d.txt", counter()++);
            EmuLogFile = fopen(logPath.fn_str().data(), "wb");
            ASSERT_NE(EmuLogFile, nullptr);
            // Without buffering, each write reaches the file at once, and the tests can read it
            // back while it is still open.
            setvbuf(EmuLogFile, nullptr, _IONBF, 0);
        }
        app().AllowStdRedirects = redirect;
        app().OpenProgramLog();
        ASSERT_NE(app().ProgramLog, nullptr);
    }
    void endRedirects()
    {
        // The test framework prints its messages to standard output, so a failure reported during
        // redirection would end up in the log instead of the test output. Resetting an empty
        // pointer does nothing, so TearDown can call this again.
        app().StdoutRedirect.reset();
        app().StderrRedirect.reset();
        app().AllowStdRedirects = false;
    }
    void TearDown() override
    {
        endRedirects();
        if (app().ProgramLog)
        {
            app().ProgramLog->Destroy();
            // The window is deleted by the event loop, and the id returning to -1 is the sign that
            // this has happened. The file is closed only afterwards.
            EXPECT_TRUE(pumpUntil([] { return app().ProgramLogId == -1; }));
        }
        if (EmuLogFile)
            fclose(EmuLogFile);
        EmuLogFile = nullptr;
        // The debugger writer needs neither a window nor a file, so console output after the test
        // has somewhere to go.
        SetActiveConsoleWriter(DebuggerConsoleWriter);
        EXPECT_TRUE(app().TakeEscapedExceptions().empty());
    }
    static int& counter()
    {
        // The framework makes a new fixture object for each test, so the count has to be static to
        // go on from one test to the next.
        static int n = 0;
        return n;
    }
    static wxString windowText() { return app().ProgramLog->TextView().GetValue(); }
    static bool windowHas(const wxString& text) { return windowText().Contains(text); }

    // Each numbered line of the format is found after the one before it; in the window its first
    // character has the colour.
    static void expectLinesInOrder(const wxString& all, const wchar_t* format, int count, const wxChar* ending,
                                   const wxColour* colour = nullptr)
    {
        size_t from = 0;
        for (int i = 0; i < count; ++i)
        {
            // The line ending is part of the search, so that "gui 1" does not match the start of
            // "gui 10".
            const wxString line = wxString::Format(format, i) + ending;
            const size_t pos = all.find(line, from);
            ASSERT_NE(pos, wxString::npos) << line.utf8_str() << " missing or out of order";
            if (colour)
            {
                wxTextAttr attr;
                ASSERT_TRUE(app().ProgramLog->TextView().GetStyle(pos, attr));
                EXPECT_EQ(attr.GetTextColour(), *colour) << line.utf8_str();
            }
            // The next search starts behind this line, so a line that arrived too early is not
            // found. For example, "gui 0" with its newline at 10 is six characters long, and the
            // search for "gui 1" starts at 16.
            from = pos + line.length();
        }
    }
};
} // namespace

TEST_F(ProgramLogTest, WritersFollowTheWindowAndTheFile)
{
    openLog(true, false);
    // The writers are sets of function pointers, so comparing one of them shows which set is in
    // use.
    EXPECT_EQ(Console.WriteLn, LogWindowAndFileWriter.WriteLn);
    app().ProgramLog->Destroy();
    ASSERT_TRUE(pumpUntil([] { return app().ProgramLogId == -1; }));
    EXPECT_EQ(app().ProgramLog, nullptr);
    EXPECT_EQ(Console.WriteLn, LogFileWriter.WriteLn);
    app().DetachLogFileWriter();
    EXPECT_EQ(Console.WriteLn, DebuggerConsoleWriter.WriteLn);
    // Detaching left the file open, so choosing the writer anew picks the file again.
    app().SelectConsoleWriter();
    EXPECT_EQ(Console.WriteLn, LogFileWriter.WriteLn);

    fclose(EmuLogFile);
    // The choice depends on this pointer. Once it is null, opening the window selects the writer
    // without a file, for the developer console as well.
    EmuLogFile = nullptr;
    app().OpenProgramLog();
    EXPECT_EQ(Console.WriteLn, LogWindowWriter.WriteLn);
    EXPECT_EQ(DevConsole.WriteLn, LogWindowWriter.WriteLn);

    Console.SetTitle(L"A new title");
    ASSERT_TRUE(pumpUntil([] { return app().ProgramLog->GetTitle() == L"A new title"; }));
}

TEST_F(ProgramLogTest, EveryLineOfEveryThreadAndOfAChildArrivesInOrderAndColour)
{
    openLog(true, true);
    app().SelectConsoleWriter();
    // Noted now because endRedirects() clears both pointers, while the result may only be asserted
    // after it.
    const bool redirected = app().StdoutRedirect && app().StderrRedirect;

    // The workers, the GUI thread and the child write at the same time, so their lines mix freely.
    // What is checked is the order within each source, not between them.
    std::thread a([] {
        for (int i = 0; i < 100; ++i)
            Console.WriteLine(3, "worker-a %d", i);
    });
    std::thread b([] {
        for (int i = 0; i < 100; ++i)
            Console.WriteLine(5, L"worker-b %d", i);
    });
    for (int i = 0; i < 50; ++i)
        Console.WriteLine(1, "gui %d", i);
    runChild(50, "child-out %d\n", "child-err %d\n");
    a.join();
    b.join();
    // Each source keeps its own order, so once its last line is in the window the earlier ones are
    // too.
    const bool arrived = pumpUntil(
        [] { return windowHas(L"child-out 49\n") && windowHas(L"child-err 49\n") && windowHas(L"worker-a 99\n") &&
                    windowHas(L"worker-b 99\n") && windowHas(L"gui 49\n"); });
    endRedirects();
    ASSERT_TRUE(redirected);
    ASSERT_TRUE(arrived) << windowText().utf8_str();

    // The child's lines carry no colour of their own: its standard output is shown in black and
    // its standard error in red.
    const wxColour blue(0, 0, 128), ochre(160, 120, 0), green(0, 128, 0), black(0, 0, 0), red(128, 0, 0);
    const wxString window = windowText();
    expectLinesInOrder(window, L"worker-a %d", 100, L"\n", &blue);
    expectLinesInOrder(window, L"worker-b %d", 100, L"\n", &ochre);
    expectLinesInOrder(window, L"gui %d", 50, L"\n", &green);
    expectLinesInOrder(window, L"child-out %d", 50, L"\n", &black);
    expectLinesInOrder(window, L"child-err %d", 50, L"\n", &red);

    // The file has CR LF where the window has a single newline, hence the other ending in the
    // searches below.
    const wxString file = wxString::FromUTF8(readFileBytes(logPath));
    expectLinesInOrder(file, L"worker-a %d", 100, L"\r\n");
    expectLinesInOrder(file, L"worker-b %d", 100, L"\r\n");
    expectLinesInOrder(file, L"gui %d", 50, L"\r\n");
    expectLinesInOrder(file, L"child-out %d", 50, L"\r\n");
    expectLinesInOrder(file, L"child-err %d", 50, L"\r\n");
}

TEST_F(ProgramLogTest, DebuggerTextIsNeverReadBackFromTheRedirectedStream)
{
    // The window writer copies every line to the debugger stream, which is standard error.
    openLog(false, true);
    app().SelectConsoleWriter();
    const bool redirected = app().StderrRedirect != nullptr;
    // If the copy sent to standard error were read back by the redirection, this line would appear
    // in the window twice.
    Console.WriteLine("marker-once");
    // The child writes to the same redirected stream, so its line comes after anything already
    // there. Once it shows, a copy of the marker would have arrived too; the second child repeats
    // the round.
    runChild(1, nullptr, "sync-1\n");
    const bool first = pumpUntil([] { return windowHas(L"sync-1\n"); });
    runChild(1, nullptr, "sync-2\n");
    const bool second = pumpUntil([] { return windowHas(L"sync-2\n"); });
    endRedirects();
    ASSERT_TRUE(redirected && first && second);
    const wxString window = windowText();
    int count = 0;
    for (size_t pos = window.find(L"marker-once"); pos != wxString::npos; pos = window.find(L"marker-once", pos + 1))
        ++count;
    EXPECT_EQ(count, 1) << window.utf8_str();
}

namespace
{
// Invoked through a plain function, which cannot capture locals, so the answer is kept in a
// global. It is atomic because the GUI thread sets it and the worker reads it.
std::atomic<bool> guiAnswered{false};
void answerFromGui()
{
    guiAnswered = true;
}
} // namespace

TEST_F(ProgramLogTest, AFloodFromAWorkerKeepsTheGuiResponsiveAndLosesNothing)
{
    openLog(true, false);
    constexpr int lines = 60000;
    // The flag is global and might still be set if the test is repeated in the same process.
    guiAnswered = false;
    std::atomic<bool> answeredDuringFlood{false};
    std::atomic<bool> done{false};
    std::thread flood(
        [&]
        {
            for (int i = 0; i < lines; ++i)
            {
                // The colour changes every 1000 lines, so the flood makes long runs and its load
                // on the queue is mostly text and not the number of runs.
                Console.WriteLine((i / 1000) % 2 ? 4 : 0, "flood line %d of the test", i);
                // Halfway, the worker needs the GUI thread: it answers while the flood goes on.
                if (i == lines / 2)
                {
                    app().InvokeMethodOnGuiThread(answerFromGui);
                    // Read right after the call returns, so it is true only if the GUI thread ran
                    // the function while the worker was waiting.
                    answeredDuringFlood = guiAnswered.load();
                }
            }
            done = true;
        });
    // The GUI thread has to keep handling events here, both to answer the worker and to empty the
    // queue. Joining first would leave the worker waiting for ever.
    ASSERT_TRUE(pumpUntil([&] { return done.load(); }));
    flood.join();
    ASSERT_TRUE(pumpUntil([] { return windowHas(wxString::Format(L"flood line %d of the test\n", lines - 1)); }));
    EXPECT_TRUE(answeredDuringFlood);
    // The window keeps a bounded history.
    EXPECT_LE(app().ProgramLog->TextView().GetLastPosition(),
              ProgramLogFrame::ControlCharLimit + ProgramLogFrame::QueuedCharLimit);
    // The flood is about 1.7 million characters, more than the window keeps, so its oldest lines
    // must be gone. The file is not trimmed and has to hold all 60000.
    EXPECT_FALSE(windowHas(L"flood line 0 of the test\n"));
    expectLinesInOrder(wxString::FromUTF8(readFileBytes(logPath)), L"flood line %d of the test", lines, L"\r\n");
}

TEST_F(ProgramLogTest, LibraryLogMessagesBecomeConsoleLines)
{
    openLog(false, false);
    wxLog* previous = wxLog::SetActiveTarget(new ConsoleLogTarget);
    wxLogError(L"broken %d", 1);
    wxLogWarning(L"careful %d", 2);
    wxLogMessage(L"plain %d", 3);
    wxLogStatus(L"status %d", 4);
    // Puts the earlier target back and deletes the one made above, which SetActiveTarget hands
    // over to the caller.
    delete wxLog::SetActiveTarget(previous);
    ASSERT_TRUE(pumpUntil([] { return windowHas(L"[wx] plain 3\n"); }));

    const wxString window = windowText();
    EXPECT_FALSE(window.Contains(L"status 4"));
    wxTextAttr attr;
    ASSERT_TRUE(app().ProgramLog->TextView().GetStyle(window.find(L"[wx] broken 1\n"), attr));
    EXPECT_EQ(attr.GetTextColour(), wxColour(128, 0, 0));
    // Errors use one of the bold entries of the colour table, which sets them apart from ordinary
    // red text.
    EXPECT_EQ(attr.GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    ASSERT_TRUE(app().ProgramLog->TextView().GetStyle(window.find(L"[wx] careful 2\n"), attr));
    EXPECT_EQ(attr.GetTextColour(), wxColour(160, 120, 0));
}
