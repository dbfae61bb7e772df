// Prints IOP guest instructions per second of the IOP interpreter and the IOP recompiler side by
// side, on the interpreter benchmark's tight loop (four ALU instructions and a taken branch), each
// through its back end's ExecuteBlock in the EE's slices. Not a test: run it by hand on a quiet
// machine.
//
//     iop_rec_bench [IOP instructions per pass, default 50000000]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "BenchHost.h"
#include "BenchFiles.h"
#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "Utilities/HostAddressMap.h"
#include "Utilities/PageFaultSource.h"

namespace
{
constexpr int Passes = 5;
constexpr u32 LoadAddress = 0x10000;
// EE cycles per slice, as the EE's event test hands them out.
constexpr s32 Slice = 2048;

// Runs the loop for at least the count of instructions; the guest's own count (the loop's first
// register counts passes) gives the instructions it ran, whatever the back end charged in cycles.
double rate(R3000ACpuProvider& backEnd, u32 instructions)
{
    iopCpuReset();
    backEnd.Reset();
    iopCpu = &backEnd;
    iopRegs.pc = LoadAddress;
    const u32 passes = instructions / 5;
    const double t0 = nowSeconds();
    while (iopRegs.GPR[8] < passes)
        backEnd.ExecuteBlock(Slice);
    const double seconds = nowSeconds() - t0;
    return 5.0 * iopRegs.GPR[8] / seconds;
}
} // namespace

int main(int argc, char** argv)
{
    const u32 instructions = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 50000000;
    const std::string image = readBenchFile(std::string(TAVRO_IOP_GUEST_DIR) + "/bench_loop.bin");
    if (image.empty())
    {
        std::fprintf(stderr, "cannot read bench_loop.bin\n");
        return 1;
    }
    IopMainMemory memory;
    memory.Reserve(HostAddressMap::entry(HostAddressMap::IopMainMemory).base);
    memory.Reset();
    std::memcpy(iopRamBase + LoadAddress, image.data(), image.size());

    setUpBenchHost();
    // The code cache commits on first touch.
    createPageFaultEvents();
    iopRecompiler.Reserve();

    std::printf("%u IOP instructions per pass (million IOP instructions per second)\n", instructions);
    std::printf("         interpreter  recompiler\n");
    double best[2] = {};
    for (int pass = 0; pass < Passes; ++pass)
    {
        const double r[2] = {rate(iopInterpreter, instructions) / 1e6,
                             rate(iopRecompiler, instructions) / 1e6};
        for (int i = 0; i < 2; ++i)
            best[i] = r[i] > best[i] ? r[i] : best[i];
        std::printf("pass %d: %11.1f %11.1f\n", pass + 1, r[0], r[1]);
    }
    std::printf("best:   %11.1f %11.1f\n", best[0], best[1]);
    iopCpu = &iopInterpreter;
    iopRecompiler.Shutdown();
    memory.Release();
    return 0;
}
