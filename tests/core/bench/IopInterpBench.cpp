// Prints the IOP interpreter's guest instructions per second on a tight loop (four ALU
// instructions and a taken branch, so an event test every five instructions), run through the
// interpreter back end's ExecuteBlock in the EE's slices. Not a test: run it by hand on a quiet
// machine.
//
//     iop_interp_bench [IOP instructions per pass, default 50000000]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchClock.h"
#include "BenchFiles.h"
#include "IOP/IopCore.h"
#include "IOP/IopMemory.h"
#include "IOP/R3000ACpuProvider.h"
#include "Utilities/HostAddressMap.h"

namespace
{
constexpr int Passes = 5;
constexpr u32 LoadAddress = 0x10000;
// EE cycles per slice, as the EE's event test hands them out.
constexpr s32 Slice = 2048;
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

    double best = 0;
    for (int pass = 0; pass < Passes; ++pass)
    {
        iopCpuReset();
        iopRegs.pc = LoadAddress;
        const u32 before = iopRegs.cycle;
        const double t0 = nowSeconds();
        while (iopRegs.cycle - before < instructions)
            iopInterpreter.ExecuteBlock(Slice);
        const double seconds = nowSeconds() - t0;
        const double rate = (iopRegs.cycle - before) / seconds;
        std::printf("pass %d: %.1f million IOP instructions per second\n", pass + 1, rate / 1e6);
        if (rate > best)
            best = rate;
    }
    std::printf("best: %.1f million IOP instructions per second\n", best / 1e6);
    memory.Release();
    return 0;
}
