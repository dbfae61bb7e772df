// Prints the save and load times of a savestate file of the whole machine, booted as the machine
// benchmark boots it: the freeze, the gzip file written through its temporary file, the read and
// the thaw. Not a test: run it by hand on a quiet machine.
//
//     savestate_file_bench [passes, default 5]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "BenchClock.h"
#include "Counters.h"
#include "IOP/IopCore.h"
#include "MTGS.h"
#include "R3000ACpuProvider.h"
#include "R5900.h"
#include "R5900CpuProvider.h"
#include "SavestateFile.h"
#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "System/PluginManager.h"
#include "System/SaveState.h"
#include "System/VmMemorySet.h"
#include "core/machine/MachineFixture.h"

namespace
{
bool waitForever(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::atoi(argv[1]) : 5;
    std::ifstream in(TAVRO_MACHINE_ROM_DIR "/machine_rom.bin", std::ios::binary);
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string bios = machineBiosImage(code);
    if (code.empty() || bios.empty())
    {
        std::fprintf(stderr, "cannot read the ROM program in %s\n", TAVRO_MACHINE_ROM_DIR);
        return 1;
    }
    const std::string biosPath = "/tmp/tavro-savestate-file-bench-" + std::to_string(getpid()) + ".bin";
    std::ofstream(biosPath, std::ios::binary) << bios;
    AppConfigPaths::SetBiosFilePath(wxString::FromUTF8(biosPath.c_str()));

    appVmMemory->ReserveAll();
    appCpuProviderPack = new SysCpuProviderPack;
    eeCpu = &eeInterpreter;
    iopCpu = &iopInterpreter;
    emuConfig.EnableFastBoot = false;
    emuConfig.EnablePatches = false;
    emuConfig.EnableCheats = false;
    emuConfig.GS.FrameLimitEnable = false;

    SysCorePlugins plugins;
    corePlugins = &plugins;
    plugins.SetGsThread(&mtgsThreadLink);
    static const char* const kinds[PluginId_Count] = {"gs", "pad", "spu2", "cdvd", "usb", "fw", "dev9"};
    wxString files[PluginId_Count];
    for (int i = 0; i < PluginId_Count; ++i)
        files[i] = wxString::FromUTF8(TAVRO_TEST_PLUGIN_DIR "/kit_") + wxString::FromUTF8(kinds[i]) + L".so";
    plugins.Load(files);

    FieldStoppingCoreThread thread;
    coreThread = &thread;
    thread.RunToField(30, waitForever);

    const std::string file = "/tmp/tavro-savestate-file-bench-" + std::to_string(getpid()) + ".000";
    const wxString fileName = wxString::FromUTF8(file.c_str());
    std::printf("whole machine after 30 fields: save (freeze + gzip file) and load (gunzip + thaw)\n");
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
