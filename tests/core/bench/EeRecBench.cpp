// Prints guest instructions per second of the EE interpreter and the EE recompiler side by side,
// on the interpreter benchmark's integer loop, each run through its back end's Execute as the
// emulation thread runs it. Not a test: run it by hand on a quiet machine.
//
//     ee_rec_bench [iterations per pass, default 20000000]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchBios.h"
#include "BenchClock.h"
#include "Boot/ElfLoader.h"
#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "Memory/Memory.h"
#include "Memory/vtlb.h"
#include "System/SysCoreThread.h"
#include "cpudetect.h"

namespace
{
constexpr int Passes = 5;

// Active until the stop address is reached as the start of a block (the entry-point hook).
class BenchCoreThread : public SysCoreThread
{
public:
    bool stopped = false;
    ~BenchCoreThread() override { Cancel(); }
    bool IsExecuting() const override { return !stopped; }
    void OnGameStartInThread() override { stopped = true; }
};

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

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
    const std::string image = readFile(base + ".bin");
    const std::string symbols = readFile(base + ".sym");
    if (image.empty() || symbols.empty())
    {
        std::fprintf(stderr, "cannot read %s.bin/.sym\n", base.c_str());
        return 1;
    }
    const u32 start = symbol(symbols, "start"), loop = symbol(symbols, "loop"),
              done = symbol(symbols, "done");
    // The loop's delay slot: both back ends start a block there once the loop falls through.
    const u32 stop = done - 4;

    hostCpuInfo.Identify();
    createPageFaultEvents();
    EeMainMemory memory;
    memory.Reserve(0x20000000);
    configureBenchBios();
    memory.Reset();
    std::memcpy(eeMemoryBase + EeBlock::RamOffset + start, image.data(), image.size());

    BenchCoreThread thread;
    coreThread = &thread;
    try
    {
        eeRecompiler.Reserve();
    }
    catch (const Exception::BaseException& ex)
    {
        std::fprintf(stderr, "the recompiler cannot reserve: %s\n", ex.DiagnosticText().utf8_str().data());
        return 1;
    }

    const double perPass = double(iterations) * ((stop - loop) / 4) + (loop - start) / 4;
    std::printf("%u iterations of a %u-instruction loop per pass (M guest instructions/s)\n", iterations,
                (stop - loop) / 4);
    std::printf("         interpreter  recompiler\n");
    double best[2] = {};
    for (int pass = 0; pass < Passes; ++pass)
    {
        double rate[2];
        for (int b = 0; b < 2; ++b)
        {
            R5900CpuProvider& cpu = b ? eeRecompiler : eeInterpreter;
            cpuClear();
            eeCpu = &cpu;
            cpu.Reset();
            cpuRegs.pc = start;
            cpuRegs.GPR[4].UD[0] = iterations;
            elfEntryPoint = stop;
            thread.stopped = false;
            const double begin = nowSeconds();
            while (!thread.stopped)
                cpu.Execute();
            const double seconds = nowSeconds() - begin;
            if (cpuRegs.pc != stop || cpuRegs.GPR[4].UD[0] != 0)
            {
                std::fprintf(stderr, "the loop did not run to its end (pc %08x)\n", cpuRegs.pc);
                return 1;
            }
            rate[b] = perPass / seconds / 1e6;
            best[b] = rate[b] > best[b] ? rate[b] : best[b];
        }
        std::printf("pass %d: %11.1f %11.1f\n", pass + 1, rate[0], rate[1]);
    }
    std::printf("best:   %11.1f %11.1f\n", best[0], best[1]);
    eeRecompiler.Shutdown();
    memory.Release();
    vtlbFreePageMap();
    return 0;
}
