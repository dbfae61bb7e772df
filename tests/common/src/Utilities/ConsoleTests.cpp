/*
 * Tests the console front ends, the color and indent guards, the log source and the log file
 * writer. The fixture's recorder lists the SetColor and WriteLn calls in order, so a test compares
 * the whole sequence, including color restores. Color and indentation belong to the calling
 * thread, which starts with color 20 and no indentation. The log file tests skip the recorder:
 * they point the global EmuLogFile at a stream of their own and set it back to null.
 */
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include "RecordingWriter.h"
#include "Utilities/LogSource.h"

static_assert(sizeof(void*) == 4, "the program is built for 32-bit x86");
static_assert(sizeof(wchar_t) == 4, "wide text is 4-byte wchar_t here");

using ConsoleOutput = RecordingConsoleTest;

TEST_F(ConsoleOutput, FrontEndsReturnFalseAndWriteOneLineInTheCurrentColor)
{
    // Narrow and wide formats both arrive as wide text. Color -1 means the current color, so no
    // SetColor call is recorded.
    EXPECT_FALSE(Console.WriteLine("a %d", 1));
    EXPECT_FALSE(Console.WriteLine(L"b %s", L"wide"));
    EXPECT_FALSE(Console.WriteLine(-1, "c"));
    EXPECT_EQ(calls(),
              (std::vector<RecordedCall>{writeLnCall(L"a 1"), writeLnCall(L"b wide"), writeLnCall(L"c")}));
    EXPECT_EQ(GetThreadConsoleColor(), 20);
}

TEST_F(ConsoleOutput, ColoredFrontEndsSetAndRestoreTheColorAroundTheWrite)
{
    // Every colored write makes three calls: set the color, write, go back to 20. Errors use 11
    // and warnings 15.
    EXPECT_FALSE(Console.WriteError("e"));
    EXPECT_FALSE(Console.WriteWarning(L"w"));
    EXPECT_FALSE(Console.WriteLine(5, L"%s", L"five"));
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(11), writeLnCall(L"e"), setColorCall(20),
                                                  setColorCall(15), writeLnCall(L"w"), setColorCall(20),
                                                  setColorCall(5), writeLnCall(L"five"), setColorCall(20)}));
}

TEST_F(ConsoleOutput, SameColorAsTheThreadsCallsNoSetColor)
{
    ConsoleColorGuard red(11);
    // Drops the SetColor call made by the guard itself, so that only calls from the two writes
    // would show.
    calls().clear();
    Console.WriteError("already red");
    Console.WriteLine(11, "also red");
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{writeLnCall(L"already red"), writeLnCall(L"also red")}));
}

TEST_F(ConsoleOutput, SetColorGoesToConsoleWhicheverRecordIsWritten)
{
    ConsoleWriter other = makeRecordingWriter();
    // Fails the test if the write uses the copy's own SetColor; the calls expected below come from
    // Console's.
    other.SetColor = [](ConsoleColor) { FAIL() << "SetColor of the copy was called"; };
    other.WriteError("x");
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(11), writeLnCall(L"x"), setColorCall(20)}));
}

TEST_F(ConsoleOutput, IndentationOfTheCopyAndTheThreadAddUpOnEveryLine)
{
    {
        // Two levels from the guard and one from the copy give three tabs, on the second line of
        // the text as well.
        ConsoleIndentGuard indent(2);
        Console.Indent().WriteLine("one\ntwo");
    }
    // The guard has ended, so one tab is left. A closing line feed starts a new line, which is
    // indented too.
    Console.Indent(1).WriteLine(L"ends\n");
    // Text that is not valid UTF-8 converts to nothing, so only the tab is written.
    Console.Indent(1).WriteLine("bad \xff utf8");
    Console.WriteLine("flat\nagain");
    EXPECT_EQ(calls(),
              (std::vector<RecordedCall>{writeLnCall(L"\t\t\tone\n\t\t\ttwo"), writeLnCall(L"\tends\n\t"),
                                         writeLnCall(L"\t"), writeLnCall(L"flat\nagain")}));
}

TEST_F(ConsoleOutput, SwitchingWritersReplacesBothChannels)
{
    DevConsole.WriteLine("dev");
    ConsoleWriter silent = makeRecordingWriter();
    silent.WriteLn = [](const wxString&) {};
    // After the switch neither channel reaches the recorder, so "dev" stays the only recorded
    // call.
    SetActiveConsoleWriter(silent);
    Console.WriteLine("lost");
    DevConsole.WriteLine("lost too");
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{writeLnCall(L"dev")}));
    EXPECT_EQ(DevConsole.WriteLn, silent.WriteLn);
}

TEST_F(ConsoleOutput, NestedColorGuardsRestoreInReverseOrderAlsoOnException)
{
    try
    {
        // Unwinding destroys inner first, which returns to 3, and then outer, which returns to 20.
        ConsoleColorGuard outer(3);
        ConsoleColorGuard inner(4);
        EXPECT_EQ(GetThreadConsoleColor(), 4);
        throw std::runtime_error("leave");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(GetThreadConsoleColor(), 20);
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(3), setColorCall(4), setColorCall(3),
                                                  setColorCall(20)}));
}

TEST_F(ConsoleOutput, ColorIsRestoredWhenTheWriterThrows)
{
    ConsoleWriter throwing = makeRecordingWriter();
    // The text is never recorded because the writer throws; the restore to 20 must happen while
    // the exception passes through.
    throwing.WriteLn = [](const wxString&) { throw std::runtime_error("writer failed"); };
    SetActiveConsoleWriter(throwing);
    EXPECT_THROW(Console.WriteWarning("x"), std::runtime_error);
    EXPECT_EQ(GetThreadConsoleColor(), 20);
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(15), setColorCall(20)}));
}

TEST_F(ConsoleOutput, LeaveScopeThenDestructorRestoresOnce)
{
    // Held by pointer so that the destructors can be run at a chosen moment, while a later guard
    // is active.
    auto color = std::make_unique<ConsoleColorGuard>(7);
    auto indent = std::make_unique<ConsoleIndentGuard>(3);
    // Restores color and indentation early; the destructors must then do nothing.
    color->LeaveScope();
    indent->LeaveScope();
    EXPECT_EQ(GetThreadConsoleColor(), 20);
    EXPECT_EQ(GetThreadConsoleIndent(), 0);
    {
        ConsoleColorGuard later(9);
        color.reset(); // must not undo the later guard
        indent.reset();
        EXPECT_EQ(GetThreadConsoleColor(), 9);
        EXPECT_EQ(GetThreadConsoleIndent(), 0);
    }
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(7), setColorCall(20), setColorCall(9),
                                                  setColorCall(20)}));
}

TEST_F(ConsoleOutput, ANewThreadStartsWithColor20AndNoIndent)
{
    ConsoleColorGuard color(12);
    ConsoleIndentGuard indent(4);
    // Start values that differ from the expected 20 and 0, so the checks cannot pass unless the
    // thread has stored its results.
    int threadColor = -1, threadIndent = -1;
    std::thread(
        [&]
        {
            threadColor = GetThreadConsoleColor();
            threadIndent = GetThreadConsoleIndent();
        })
        .join();
    EXPECT_EQ(threadColor, 20);
    EXPECT_EQ(threadIndent, 0);
}

TEST_F(ConsoleOutput, LogSourceWritesUnindentedThroughConsoleInItsColor)
{
    // WriteV takes a va_list, so this small source supplies the variadic front end.
    struct Source : ConsoleLogSource
    {
        Source() : ConsoleLogSource(L"test", 6) {}
        bool Write(ConsoleColor color, const wchar_t* fmt, ...) const
        {
            va_list args;
            va_start(args, fmt);
            const bool result = WriteV(color, fmt, args);
            va_end(args);
            return result;
        }
    } source;
    ConsoleIndentGuard indent(2);
    // The indentation of 2 must not appear in the text, and the source's color 6 is set and
    // restored around the write.
    EXPECT_FALSE(source.Write(source.DefaultColor, L"(thread:%s) %d", L"EE Core", 3));
    // Color -1 sets nothing: the call with 20 listed before "plain" is the restore from the write
    // above.
    source.Write(-1, L"plain");
    EXPECT_EQ(calls(), (std::vector<RecordedCall>{setColorCall(6), writeLnCall(L"(thread:EE Core) 3"),
                                                  setColorCall(20), writeLnCall(L"plain")}));
}

// A line feed gains a carriage return only if none stands directly before or after it, so "\n\r"
// is left alone while both feeds in "\n\n" are expanded. Lone carriage returns stay.
TEST(ConsoleLogFile, LineFeedsWithoutCarriageReturnBecomeCrLf)
{
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"a\nb", "a\r\nb"},   {"a\r\nb", "a\r\nb"}, {"a\n\rb", "a\n\rb"},
        {"\n\n", "\r\n\r\n"}, {"a\rb\r", "a\rb\r"}, {"", ""},
    };
    for (const auto& c : cases)
    {
        EmuLogFile = tmpfile();
        ASSERT_NE(EmuLogFile, nullptr);
        writeToFile(c.text);
        // The position after writing is the size with the added carriage returns, so extra bytes
        // would be noticed as well as lost ones.
        const long size = ftell(EmuLogFile);
        rewind(EmuLogFile);
        std::string written(size, '\0');
        ASSERT_EQ(fread(&written[0], 1, size, EmuLogFile), static_cast<size_t>(size));
        fclose(EmuLogFile);
        // The global must not keep pointing at a closed stream.
        EmuLogFile = nullptr;
        EXPECT_EQ(written, c.expected) << "for " << testing::PrintToString(c.text);
    }
    // With a null EmuLogFile the text is dropped; the check is that the call returns.
    writeToFile("dropped while closed\n");
}

// A writer cancelled while its text waits on a full pipe: the text is finished once the pipe
// drains, and the stream is left unlocked for the next writer (the exit's own lines).
TEST(ConsoleLogFile, CancelledWriterFinishesItsTextAndLeavesTheStreamUnlocked)
{
    // Where the cancel strikes depends on timing, so the test is repeated.
    for (int round = 0; round < 20; ++round)
    {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Each text is 10 characters and 11 bytes once its line feed is expanded. 4096 bytes hold
        // 372 whole lines and 4 bytes of the next, so the writer gets stuck in the middle of a
        // line.
        fcntl(fds[1], F_SETPIPE_SZ, 4096); // fills within the first few hundred lines
        FILE* file = fdopen(fds[1], "wb");
        ASSERT_NE(file, nullptr);
        setvbuf(file, nullptr, _IONBF, 0); // every character a write(), a cancellation point
        EmuLogFile = file;

        pthread_t writer;
        ASSERT_EQ(pthread_create(
                      &writer, nullptr,
                      [](void*) -> void*
                      {
                          for (;;)
                          {
                              writeToFile("tick 002d\n");
                              // Lets a pending cancel take effect between two texts.
                              pthread_testcancel();
                          }
                      },
                      nullptr),
                  0);
        // Let the pipe fill, so the writer blocks inside a text.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pthread_cancel(writer);
        std::atomic<bool> joined{false};
        std::string drained;
        // The write end stays open, so a blocking read on the empty pipe would never return.
        // Without blocking, read fails when nothing is left and drain ends.
        fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
        auto drain = [&]
        {
            char buf[4096];
            ssize_t got;
            while ((got = read(fds[0], buf, sizeof buf)) > 0)
                drained.append(buf, got);
        };
        // The writer needs room in the pipe to finish, and this thread is about to wait in
        // pthread_join, so another thread has to empty the pipe.
        std::thread reader(
            [&]
            {
                while (!joined.load())
                {
                    drain();
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
        pthread_join(writer, nullptr);
        joined = true;
        // The reader must be finished before drain is called here, since both append to the same
        // string. The last call collects bytes written after the reader's final pass.
        reader.join();
        drain();

        // The lock belongs to a thread, so 0 here means that the ended writer no longer holds it.
        // The lock just taken is given back before fclose.
        EXPECT_EQ(ftrylockfile(file), 0) << "round " << round;
        funlockfile(file);
        EmuLogFile = nullptr;
        // Closes the write end too, so only the read end is closed by hand.
        fclose(file);
        close(fds[0]);
        // Every line the writer started is whole.
        ASSERT_FALSE(drained.empty());
        // A length that is no multiple of 11 means that a line stopped partway.
        EXPECT_EQ(drained.size() % 11, 0u) << "round " << round << ": a line was cut";
    }
}
