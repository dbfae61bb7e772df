// Prints the emulated fields per second of the whole machine on each choice of back ends the
// settings offer, beside the console's own rate: both processors booted by the emulation thread
// from the synthetic ROM of the machine's boot test (after its SIF exchange, PATH3 packet and vsync
// interrupts it idles in a loop), over the GS thread and the test plug-in kit, with the frame
// limiter off. The machine runs on from one choice to the next through the settings' apply pass; a
// choice whose recompiler could not reserve says so in place of its figures. Not a test: run it by
// hand on a quiet machine.
//
//     machine_fields_bench [fields per pass, default 60]

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "BenchClock.h"
#include "BenchMachine.h"
#include "Hw/Counters.h"
#include "cpudetect.h"

namespace
{
constexpr int Passes = 5;
constexpr double FullSpeed = 59.94; // NTSC fields per second

struct Combination
{
    const char* name;
    bool ee, iop, vu, microVu;

    void applyTo(RecompilerConfig& rec) const
    {
        rec.EnableEE = ee;
        rec.EnableIOP = iop;
        rec.EnableVU0 = rec.EnableVU1 = vu;
        rec.UseMicroVU0 = rec.UseMicroVU1 = microVu;
    }
};

constexpr Combination Combinations[] = {
    {"all interpreters", false, false, false, false},
    {"EE recompiler", true, false, false, false},
    {"IOP recompiler", false, true, false, false},
    {"EE and IOP recompilers", true, true, false, false},
    {"all recompilers, microVU", true, true, true, true},
    {"all recompilers, SuperVU", true, true, true, false},
};

// The error of the first recompiler of the combination that could not reserve.
std::string refusal(const Combination& c)
{
    const SysCpuProviderPack& pack = *appCpuProviderPack;
    const CpuProviderSet& vu = pack.GetVuProviders();
    const Exception::RuntimeError* errors[] = {
        c.ee ? pack.GetEeRecError() : nullptr,
        c.iop ? pack.GetIopRecError() : nullptr,
        c.vu ? (c.microVu ? vu.microVU0 : vu.superVU0).Error.get() : nullptr,
        c.vu ? (c.microVu ? vu.microVU1 : vu.superVU1).Error.get() : nullptr,
    };
    for (const Exception::RuntimeError* e : errors)
        if (e)
            return std::string(e->DiagnosticText().utf8_str());
    return "a recompiler did not reserve";
}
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
    std::printf("whole machine, %u fields per pass, frame limiter off (fields/s; full speed is %.2f)\n",
                fieldsPerPass, FullSpeed);
    double best[std::size(Combinations)] = {};
    for (size_t c = 0; c < std::size(Combinations); ++c)
    {
        const Combination& combination = Combinations[c];
        EmuCoreConfig config = emuConfig;
        combination.applyTo(config.Cpu.Recompiler);
        if (appCpuProviderPack->AnySelectedRecFailed(config.Cpu.Recompiler))
        {
            std::printf("%s: not available (%s)\n", combination.name, refusal(combination).c_str());
            continue;
        }
        if (!thread.ApplySettings(config))
        {
            std::printf("%s: the settings were not applied\n", combination.name);
            continue;
        }
        std::printf("%s:\n", combination.name);
        for (int pass = 0; pass < Passes; ++pass)
        {
            const u32 from = frameNumber;
            const double begin = nowSeconds();
            thread.RunToField(from + fieldsPerPass, benchWaitForever);
            const double seconds = nowSeconds() - begin;
            const double rate = (frameNumber - from) / seconds;
            best[c] = rate > best[c] ? rate : best[c];
            std::printf("  pass %d: %8.1f fields/s  (%.2f s, EE at %08x)\n", pass + 1, rate, seconds,
                        cpuRegs.pc);
        }
    }
    std::printf("best (fields/s, and times full speed):\n");
    for (size_t c = 0; c < std::size(Combinations); ++c)
        if (best[c] > 0)
            std::printf("  %-26s %8.1f  %6.2fx\n", Combinations[c].name, best[c], best[c] / FullSpeed);
    thread.Cancel();
    plugins.Shutdown();
    plugins.Unload();
    std::remove(biosPath.c_str());
    return 0;
}
