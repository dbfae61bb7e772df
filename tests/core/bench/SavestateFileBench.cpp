// Prints the save and load times of a savestate file of the whole machine, booted as the machine
// benchmark boots it: the freeze, the gzip file written through its temporary file, the read and
// the thaw. Not a test: run it by hand on a quiet machine.
//
//     savestate_file_bench [passes, default 5] [fields before the save, default 30]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "BenchMachine.h"
#include "Hw/Counters.h"
#include "SaveData/SavestateFile.h"
#include "System/SaveState.h"

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    const u32 fields = argc > 2 ? static_cast<u32>(std::strtoul(argv[2], nullptr, 10)) : 30;
    SysCorePlugins plugins;
    const std::string biosPath = setUpBenchMachine(plugins, "savestate-file-bench");
    if (biosPath.empty())
        return 1;

    FieldStoppingCoreThread thread;
    coreThread = &thread;
    thread.RunToField(fields, benchWaitForever);

    const std::string file = "/tmp/tavro-savestate-file-bench-" + std::to_string(getpid()) + ".000";
    const wxString fileName = wxString::FromUTF8(file.c_str());
    std::printf("whole machine after %u fields: save (freeze + gzip file) and load (gunzip + thaw)\n",
                fields);
    for (int pass = 0; pass < passes; ++pass)
    {
        const double t0 = nowSeconds();
        SafeArray<u8> state;
        SavestateSaver saver(state);
        saver.FreezeAll();
        const double t1 = nowSeconds();
        WriteSavestateFile(fileName, state);
        const double t2 = nowSeconds();
        SafeArray<u8> read;
        {
            SavestateGzipReader reader(fileName);
            CheckSavestateHeader(reader);
            ReadSavestateBody(reader, read);
        }
        const double t3 = nowSeconds();
        thread.LoadStateFromBuffer(read);
        const double t4 = nowSeconds();
        std::printf(
            "pass %d: save %.3f s (freeze %.3f, file %.3f), load %.3f s (file %.3f, thaw %.3f), %d bytes\n",
            pass + 1, t2 - t0, t1 - t0, t2 - t1, t4 - t2, t3 - t2, t4 - t3, state.GetLength());
    }
    thread.Cancel();
    plugins.Shutdown();
    plugins.Unload();
    std::remove(file.c_str());
    std::remove(biosPath.c_str());
    return 0;
}
