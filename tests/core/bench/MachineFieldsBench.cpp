// Prints the emulated fields per second of the whole machine on the interpreters: both processors
// booted by the emulation thread from the synthetic ROM of the machine's boot test (after its SIF
// exchange, PATH3 packet and vsync interrupts it idles in a loop), over the GS thread and the test
// plug-in kit, with the frame limiter off. Not a test: run it by hand on a quiet machine.
//
//     machine_fields_bench [fields per pass, default 60]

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
#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "System/PluginManager.h"
#include "System/VmMemorySet.h"
#include "core/machine/MachineFixture.h"

namespace
{
constexpr int Passes = 5;

bool waitForever(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const u32 fieldsPerPass = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 60;
    std::ifstream in(TAVRO_MACHINE_ROM_DIR "/machine_rom.bin", std::ios::binary);
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string bios = machineBiosImage(code);
    if (code.empty() || bios.empty())
    {
        std::fprintf(stderr, "cannot read the ROM program in %s\n", TAVRO_MACHINE_ROM_DIR);
        return 1;
    }
    const std::string biosPath = "/tmp/tavro-machine-bench-" + std::to_string(getpid()) + ".bin";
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
    std::printf("whole machine on the interpreters, %u fields per pass\n", fieldsPerPass);
    double best = 0;
    for (int pass = 0; pass < Passes; ++pass)
    {
        const u32 from = frameNumber;
        const double begin = nowSeconds();
        thread.RunToField(from + fieldsPerPass, waitForever);
        const double seconds = nowSeconds() - begin;
        const double rate = (frameNumber - from) / seconds;
        best = rate > best ? rate : best;
        std::printf("pass %d: %8.1f fields/s  (%.2f s, EE at %08x)\n", pass + 1, rate, seconds, cpuRegs.pc);
    }
    std::printf("best:   %8.1f fields/s\n", best);
    thread.Cancel();
    plugins.Shutdown();
    plugins.Unload();
    std::remove(biosPath.c_str());
    return 0;
}
