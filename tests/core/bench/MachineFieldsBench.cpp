// Prints the emulated fields per second of the whole machine on the interpreters: both processors
// booted by the emulation thread from the synthetic ROM of the machine's boot test (after its SIF
// exchange, PATH3 packet and vsync interrupts it idles in a loop), over the GS thread and the test
// plug-in kit, with the frame limiter off. Not a test: run it by hand on a quiet machine.
//
//     machine_fields_bench [fields per pass, default 60]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchClock.h"
#include "BenchMachine.h"
#include "Hw/Counters.h"

namespace
{
constexpr int Passes = 5;
} // namespace

int main(int argc, char** argv)
{
    const u32 fieldsPerPass = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 60;
    SysCorePlugins plugins;
    const std::string biosPath = setUpBenchMachine(plugins, "machine-bench");
    if (biosPath.empty())
        return 1;

    FieldStoppingCoreThread thread;
    coreThread = &thread;
    std::printf("whole machine on the interpreters, %u fields per pass\n", fieldsPerPass);
    double best = 0;
    for (int pass = 0; pass < Passes; ++pass)
    {
        const u32 from = frameNumber;
        const double begin = nowSeconds();
        thread.RunToField(from + fieldsPerPass, benchWaitForever);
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
