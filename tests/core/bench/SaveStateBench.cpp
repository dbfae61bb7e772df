// Prints how long freezing and thawing the whole machine takes (the main memory images make up
// nearly all of a state). Not a test: run it by hand on a quiet machine.

#include <cstdio>
#include <cstring>

#include "BenchBios.h"
#include "BenchClock.h"
#include "IOP/IopMemory.h"
#include "Memory/Memory.h"
#include "System/CpuProviderPack.h"
#include "System/SaveState.h"

namespace
{
constexpr int Passes = 8;

template <typename Body>
void run(const char* name, u32 bytes, Body body)
{
    body(); // warm the pages and the caches
    const double start = nowSeconds();
    for (int pass = 0; pass < Passes; ++pass)
        body();
    const double seconds = (nowSeconds() - start) / Passes;
    std::printf("%-8s %8.2f ms  %8.1f MiB/s\n", name, seconds * 1e3, bytes / seconds / 1048576.0);
}
} // namespace

int main()
{
    EeMainMemory eeMemory;
    IopMainMemory iopMemory;
    eeMemory.Reserve(0x20000000);
    iopMemory.Reserve(0x24000000);
    configureBenchBios();
    eeMemory.Reset();
    iopMemory.Reset();
    appCpuProviderPack = new SysCpuProviderPack;
    // Pages that hold data, so that the copies touch real memory.
    std::memset(eeMemoryBase, 0x5A, EeBlock::RamSize + EeBlock::ScratchSize);
    std::memset(iopRamBase, 0x3C, IopBlock::Size);

    SafeArray<u8> state;
    SavestateSaver(state).FreezeAll();
    const u32 bytes = static_cast<u32>(state.GetLength());
    std::printf("whole machine state: %u bytes, %d passes\n", bytes, Passes);
    run("freeze", bytes,
        []
        {
            SafeArray<u8> buffer;
            SavestateSaver(buffer).FreezeAll();
        });
    run("thaw", bytes, [&] { SavestateLoader(state).FreezeAll(); });
    return 0;
}
