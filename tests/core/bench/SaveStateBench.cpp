// Prints how long freezing and thawing the whole machine takes (the main memory images make up
// nearly all of a state). Not a test: run it by hand on a quiet machine.
//
//     savestate_bench [passes, default 8]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "BenchBios.h"
#include "BenchClock.h"
#include "BenchHost.h"
#include "EE/R5900.h"
#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "System/CpuProviderPack.h"
#include "System/SaveState.h"
#include "System/VmMemorySet.h"

namespace
{
template <typename Body>
void run(const char* name, int passes, u32 bytes, Body body)
{
    body(); // warm the pages and the caches
    const double start = nowSeconds();
    for (int pass = 0; pass < passes; ++pass)
        body();
    const double seconds = (nowSeconds() - start) / passes;
    std::printf("%-8s %8.2f ms  %8.1f MiB/s\n", name, seconds * 1e3, bytes / seconds / 1048576.0);
}
} // namespace

int main(int argc, char** argv)
{
    const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    setUpBenchHost();
    configureBenchBios();
    appVmMemory->ReserveAll();
    appCpuProviderPack = new SysCpuProviderPack;
    cpuReset(); // a thaw checks what it reads against a machine's ranges
    // Pages that hold data, so that the copies touch real memory.
    std::memset(eeMemoryBase, 0x5A, EeBlock::RamSize + EeBlock::ScratchSize);
    std::memset(iopRamBase, 0x3C, IopBlock::Size);

    SafeArray<u8> state;
    SavestateSaver(state).FreezeAll();
    const u32 bytes = static_cast<u32>(state.GetLength());
    std::printf("whole machine state: %u bytes, %d passes\n", bytes, passes);
    run("freeze", passes, bytes,
        []
        {
            SafeArray<u8> buffer;
            SavestateSaver(buffer).FreezeAll();
        });
    run("thaw", passes, bytes, [&] { SavestateLoader(state).FreezeAll(); });
    appVmMemory->ReleaseAll();
    return 0;
}
