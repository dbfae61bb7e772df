// A writer killed at random moments (forked children, 100 kills; a few seconds, hence slow).
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "SavestateFileTestSupport.h"

namespace
{
// A child rewrites the file over and over and is killed at random moments: the file is always
// one of the two contents, whole.
TEST(SavestateFileKillTest, AWriterKilledAtAnyPointLeavesTheOldOrTheNewFileWhole)
{
    SafeArray<u8> a, b;
    fillBuffer(a, 3 * 409600 + 77, 1);
    fillBuffer(b, 2 * 409600 + 13, 2);
    TempFolder temp;
    const wxString file = temp / L"slot.004";
    WriteSavestateFile(file, a);
    const auto expect = [](const SafeArray<u8>& buf)
    {
        std::vector<u8> v = header("TAVRO Savestate", SavestateStream::Version);
        v.insert(v.end(), buf.GetPtr(), buf.GetPtr() + buf.GetLength());
        return v;
    };
    const std::vector<u8> contentA = expect(a), contentB = expect(b);

    std::mt19937 gen(62);
    int sawA = 0, sawB = 0;
    for (int kill = 0; kill < 100; ++kill)
    {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            for (int i = 0;; ++i)
                WriteSavestateFile(file, i % 2 ? a : b);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(gen() % 60000));
        ::kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        const std::vector<u8> content = gunzipWhole(file);
        const bool isA = content == contentA, isB = content == contentB;
        ASSERT_TRUE(isA || isB) << "kill " << kill << ": " << content.size() << " bytes";
        sawA += isA;
        sawB += isB;
    }
    EXPECT_GT(sawA + sawB, 0);
}

} // namespace
