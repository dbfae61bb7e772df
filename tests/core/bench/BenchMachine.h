#pragma once

// The whole machine the machine benchmarks run: the synthetic ROM of the machine's boot test as
// the BIOS, the back ends the settings choose at the first resume, the frame limiter off, and the
// test plug-in kit loaded into the caller's plug-in manager over the GS thread.

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>

#include "BenchHost.h"
#include "BenchPlugins.h"
#include "IOP/IopCore.h"
#include "GS/MTGS.h"
#include "IOP/R3000ACpuProvider.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "System/AppConfigPaths.h"
#include "System/Config.h"
#include "System/PluginManager.h"
#include "System/VmMemorySet.h"
#include "core/machine/MachineFixture.h"

inline bool benchWaitForever(const std::function<bool()>& condition)
{
    while (!condition())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Gives the BIOS file written for the run, /tmp/tavro-<name>-<pid>.bin, or an empty path (with a
// line on stderr) when the ROM program is missing.
inline std::string setUpBenchMachine(SysCorePlugins& plugins, const char* name)
{
    setUpBenchHost();
    std::ifstream in(TAVRO_MACHINE_ROM_DIR "/machine_rom.bin", std::ios::binary);
    const std::string code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string bios = machineBiosImage(code);
    if (code.empty() || bios.empty())
    {
        std::fprintf(stderr, "cannot read the ROM program in %s\n", TAVRO_MACHINE_ROM_DIR);
        return {};
    }
    const std::string biosPath = std::string("/tmp/tavro-") + name + "-" + std::to_string(getpid()) + ".bin";
    std::ofstream(biosPath, std::ios::binary) << bios;
    AppConfigPaths::SetBiosFilePath(wxString::FromUTF8(biosPath.c_str()));

    appVmMemory->ReserveAll();
    prepareRomMachineRun();

    loadBenchPluginKit(plugins);
    return biosPath;
}
