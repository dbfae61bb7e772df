// Prints the throughput of guest RAM reads and writes through the VTLB beside a plain host loop
// over the same memory. Not a test: run it by hand on a quiet machine.
//
//     vtlb_bench [passes, default 8]

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "BenchBios.h"
#include "BenchClock.h"
#include "Memory/Memory.h"
#include "Memory/vtlb.h"

namespace
{
constexpr u32 Bytes = 16 * 1024 * 1024;
constexpr u32 Words = Bytes / 4;
int passes = 8;

template <typename Body>
void run(const char* name, Body body)
{
    body(); // warm the pages and the caches
    const double start = nowSeconds();
    u32 sink = 0;
    for (int pass = 0; pass < passes; ++pass)
        sink += body();
    const double seconds = nowSeconds() - start;
    const double accesses = double(Words) * passes;
    std::printf("%-24s %8.1f MiB/s %7.2f ns/access  (%08x)\n", name,
                Bytes * double(passes) / seconds / 1048576.0, seconds * 1e9 / accesses, sink);
}
} // namespace

int main(int argc, char** argv)
{
    passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 8;
    EeMainMemory memory;
    memory.Reserve(0x20000000);
    configureBenchBios();
    memory.Reset();
    volatile u32* const host = reinterpret_cast<u32*>(eeMemoryBase);
    u32 seed = 1;

    std::printf("32-bit accesses over %u MiB of EE RAM, %d passes\n", Bytes >> 20, passes);
    run("host read",
        [&]
        {
            u32 sum = 0;
            for (u32 i = 0; i < Words; ++i)
                sum += host[i];
            return sum;
        });
    run("vtlb read (KSEG0)",
        []
        {
            u32 sum = 0;
            for (u32 addr = 0x80000000; addr < 0x80000000 + Bytes; addr += 4)
                sum += vtlbRead32(addr);
            return sum;
        });
    run("host write",
        [&]
        {
            ++seed;
            for (u32 i = 0; i < Words; ++i)
                host[i] = i + seed;
            return seed;
        });
    run("vtlb write (KSEG0)",
        [&]
        {
            ++seed;
            for (u32 addr = 0x80000000, i = 0; i < Words; addr += 4, ++i)
                vtlbWrite32(addr, i + seed);
            return seed;
        });
    memory.Release();
    vtlbFreePageMap();
    return 0;
}
