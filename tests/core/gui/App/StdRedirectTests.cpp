// Standard-stream redirection, tried in child processes: redirecting the test program's own streams
// would swallow its report.

#include <fstream>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Windows/ConsoleLogger.h"
#include "core/gui/GuiTestHarness.h"
#include "App/StdRedirect.h"
#include "Utilities/Utf8Text.h"

namespace
{

// Runs the body in a child process, which ends with the body's result as its exit status (an
// alarm ends a child that hangs). Returns that status, or -signal.
int inChild(int (*body)(const std::string& scratch), const std::string& scratch)
{
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    if (child == 0)
    {
        alarm(120);
        _exit(body(scratch));
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child)
        return -1000;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

std::string scratchFile(const char* name)
{
    return (wxGetCwd() + L"/" + name).ToStdString();
}

int captureIntoTheLogFile(const std::string& path)
{
    EmuLogFile = fopen(path.c_str(), "wb");
    if (!EmuLogFile)
        return 10;
    SetActiveConsoleWriter(LogFileWriter);
    {
        std::unique_ptr<StdStreamPipe> out = StdRedirect_Create(stdout);
        std::unique_ptr<StdStreamPipe> err = StdRedirect_Create(stderr);
        if (!out || !err)
            return 11;
        // Two readers write into the file at their own pace: the error text is done with first.
        fputs("err three\n", stderr);
        err.reset();
        for (int i = 0; i < 200; ++i)
            printf("out %d\n", i);
        // A character cut between two writes (and likely two reads) comes out whole.
        write(1, "euro \xE2", 6);
        usleep(20000);
        write(1, "\x82\xAC\n", 3);
        write(1, "bad \xFF byte\n", 11);
    }
    fclose(EmuLogFile);
    EmuLogFile = nullptr;
    return 0;
}

int deadReaderReleasesTheStream(const std::string&)
{
    // The original output is /dev/null, so what the restored stream gets goes nowhere.
    const int null = open("/dev/null", O_WRONLY);
    if (null == -1 || dup2(null, 1) == -1)
        return 10;
    close(null);
    std::unique_ptr<StdStreamPipe> out = StdRedirect_Create(stdout);
    if (!out)
        return 11;
    out->Reader.Cancel();
    // Far more than a pipe holds: with nobody reading, the writer would block here for ever.
    static char block[64 * 1024];
    memset(block, 'x', sizeof block);
    for (int i = 0; i < 32; ++i)
        if (write(1, block, sizeof block) != static_cast<ssize_t>(sizeof block))
            return 12;
    return 0;
}

wxString recorded;
void recordText(const wxString& text)
{
    recorded += text;
}

int failedPipeIsReported(const std::string& path)
{
    ConsoleWriter recorder = DebuggerConsoleWriter;
    recorder.Write = recorder.WriteLn = recorder.WriteStdout = recordText;
    SetActiveConsoleWriter(recorder);
    SaveDebuggerStream();

    struct stat before, after;
    fstat(1, &before);
    // Every descriptor but one in use: the copy of the stream gets it, the pipe fails.
    rlimit limit{64, 64};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 10;
    int last = -1;
    while (true)
    {
        const int fd = open("/dev/null", O_RDONLY);
        if (fd == -1)
            break;
        last = fd;
    }
    if (last == -1)
        return 11;
    close(last);
    std::unique_ptr<StdStreamPipe> out = StdRedirect_Create(stdout);
    fstat(1, &after);
    for (int fd = 3; fd < last; ++fd)
        close(fd);
    if (out)
        return 12;
    if (before.st_ino != after.st_ino || before.st_dev != after.st_dev)
        return 13;
    std::ofstream(path, std::ios::binary) << recorded.utf8_str().data();
    return 0;
}
} // namespace

TEST(StdRedirect, ChildStreamsReachTheLogFileWhole)
{
    const std::string path = scratchFile("redirected-emuLog.txt");
    ASSERT_EQ(inChild(captureIntoTheLogFile, path), 0);
    const std::string file = GuiTest::readFileBytes(path);
    size_t from = 0;
    for (int i = 0; i < 200; ++i)
    {
        const std::string line = "out " + std::to_string(i) + "\r\n";
        const size_t pos = file.find(line, from);
        ASSERT_NE(pos, std::string::npos) << line;
        from = pos + line.size();
    }
    EXPECT_NE(file.find("err three\r\n"), std::string::npos);
    EXPECT_NE(file.find("euro \xE2\x82\xAC\r\n"), std::string::npos) << file.substr(file.size() - 60);
    EXPECT_NE(file.find("bad \xEF\xBF\xBD byte\r\n"), std::string::npos);
}

TEST(StdRedirect, ADeadReaderDoesNotBlockTheWriter)
{
    EXPECT_EQ(inChild(deadReaderReleasesTheStream, ""), 0);
}

TEST(StdRedirect, AFailedPipeIsLoggedAndLeavesTheStream)
{
    const std::string path = scratchFile("redirect-failure.txt");
    ASSERT_EQ(inChild(failedPipeIsReported, path), 0);
    const std::string text = GuiTest::readFileBytes(path);
    EXPECT_EQ(text.rfind("STDOUT Redirection Init failed: CreatePipe failed.", 0), 0u) << text;
    EXPECT_NE(text.find("Too many open files"), std::string::npos) << text;
}

TEST(StdRedirect, Utf8PiecesAreJoinedAndBadBytesReplaced)
{
    struct Case
    {
        std::vector<std::string> pieces;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {{"plain"}, L"plain"},
        {{"\xC3", "\xA9"}, L"\u00e9"},
        {{"\xF0\x9F", "\x98", "\x80!"}, L"\U0001F600!"},
        {{"a\xFF" "b"}, L"a\uFFFDb"},
        {{"\xE2\x82"}, L"\uFFFD"},         // cut and never finished
        {{"\xC0\xAF"}, L"\uFFFD\uFFFD"},   // overlong
        {{"\xED\xA0\x80"}, L"\uFFFD\uFFFD\uFFFD"}, // a surrogate
        {{"\xE2\x28\xA1"}, L"\uFFFD(\uFFFD"},
    };
    for (const Case& c : cases)
    {
        wxString out;
        std::string carry;
        for (const std::string& piece : c.pieces)
            appendUtf8Lossy(out, carry, piece.data(), piece.size(), false);
        appendUtf8Lossy(out, carry, nullptr, 0, true);
        EXPECT_EQ(out, wxString(c.expected)) << c.pieces[0];
        EXPECT_TRUE(carry.empty());
    }
}
