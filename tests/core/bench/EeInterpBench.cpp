// Prints the EE interpreter's guest instructions per second on a tight integer loop (a xorshift
// step, a store and a counted branch, so an event test every ten instructions), run through the
// interpreter back end's Execute as the emulation thread runs it, with its vsyncs going to a GS
// thread over the test plug-in kit and the frame limiter off. Run it by hand on a quiet machine.
//
//     ee_interp_bench [iterations per pass, default 20000000]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "BenchBios.h"
#include "BenchClock.h"
#include "BenchHost.h"
#include "BenchFiles.h"
#include "BenchPlugins.h"
#include "Boot/ElfLoader.h"
#include "IOP/R3000ACpuProvider.h"
#include "Memory/Memory.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "GS/MTGS.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "System/VmMemorySet.h"

namespace
{
constexpr int Passes = 5;

// The machine as the run loop sees it: always active, and no game to start at the end point.
class BenchCoreThread : public SysCoreThread
{
public:
    ~BenchCoreThread() override { Cancel(); }
    bool IsExecuting() const override { return true; }
    void OnGameStartInThread() override {}
};

u32 symbol(const std::string& symbols, const char* label)
{
    std::istringstream lines(symbols);
    std::string line;
    while (std::getline(lines, line))
    {
        std::istringstream fields(line);
        unsigned long long address;
        std::string type, name;
        if (fields >> std::hex >> address >> type >> name && name == label)
            return static_cast<u32>(address);
    }
    std::fprintf(stderr, "no symbol %s\n", label);
    std::exit(1);
}
} // namespace

int main(int argc, char** argv)
{
    const u32 iterations = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 20000000;
    const std::string base = std::string(TAVRO_GUEST_DIR) + "/bench_loop";
    const std::string image = readBenchFile(base + ".bin");
    const std::string symbols = readBenchFile(base + ".sym");
    if (image.empty() || symbols.empty())
    {
        std::fprintf(stderr, "cannot read %s.bin/.sym\n", base.c_str());
        return 1;
    }
    const u32 start = symbol(symbols, "start"), loop = symbol(symbols, "loop"),
              done = symbol(symbols, "done");

    setUpBenchHost();
    configureBenchBios();
    appVmMemory->ReserveAll();
    eeCpu = &eeInterpreter;
    iopCpu = &iopInterpreter;
    emuConfig.EnableFastBoot = false;
    emuConfig.GS.FrameLimitEnable = false;
    emuConfig.EnablePatches = false;
    emuConfig.EnableCheats = false;
    SysCorePlugins plugins;
    loadBenchPluginKit(plugins);
    plugins.Init(PluginId_GS);
    plugins.Open(PluginId_GS);
    mtgsThread.WaitForGsOpen();

    BenchCoreThread thread;
    coreThread = &thread;
    const double perPass = double(iterations) * ((done - loop) / 4) + (loop - start) / 4;
    std::printf("EE interpreter, %u iterations of a %u-instruction loop per pass\n", iterations,
                (done - loop) / 4);
    double best = 0;
    for (int pass = 0; pass < Passes; ++pass)
    {
        // The whole machine as reset: the IOP idles in the synthetic BIOS's reset loop.
        eeInterpreter.Reset();
        cpuReset();
        std::memcpy(eeMemoryBase + EeBlock::RamOffset + start, image.data(), image.size());
        cpuRegs.pc = start;
        cpuRegs.GPR[4].UD[0] = iterations;
        elfEntryPoint = done;
        const double begin = nowSeconds();
        eeInterpreter.Execute();
        const double seconds = nowSeconds() - begin;
        if (cpuRegs.pc != done || cpuRegs.GPR[4].UD[0] != 0)
        {
            std::fprintf(stderr, "the loop did not run to its end (pc %08x)\n", cpuRegs.pc);
            return 1;
        }
        const double rate = perPass / seconds / 1e6;
        best = rate > best ? rate : best;
        std::printf("pass %d: %8.1f M guest instructions/s  (%.2f s, %u cycles)\n", pass + 1, rate, seconds,
                    cpuRegs.cycle);
    }
    std::printf("best:   %8.1f M guest instructions/s\n", best);
    plugins.Close(PluginId_GS);
    plugins.Shutdown();
    plugins.Unload();
    appVmMemory->ReleaseAll();
    return 0;
}
