// Prints the time per 32-bit guest RAM read of the generated inline VTLB path beside a generated
// loop of plain host loads over the same data, for a working set that stays in the data cache and
// for one that streams from memory. Not a test: run it by hand on a quiet machine.
//
//     vtlb_rec_bench [accesses per run, default 67108864]

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "BenchBios.h"
#include "BenchClock.h"
#include "Memory/Memory.h"
#include "System/CodeCacheReserve.h"
#include "Memory/vtlb.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/VtlbRecompiler.h"
#include "x86emitter.h"

namespace
{
constexpr u32 GuestBase = 0x80000000; // KSEG0 view of EE RAM

u32 sink = 0;

// A routine that sums the words of [start, start + bytes) passes times into sink; load emits one
// read of the word whose address is in edi into eax (it may change eax, ebx and ecx).
template <typename Load>
const void* emitSumLoop(u8* at, u32 start, u32 bytes, u32 passes, Load load)
{
    xSetPtr(at);
    xEmitPushReg(esi);
    xEmitPushReg(edi);
    xEmitPushReg(ebx);
    xEmitMovRegImm(esi, 0, false);
    xEmitMovRegImm(edx, static_cast<s32>(passes), true);
    u8* const outer = xGetPtr();
    xEmitMovRegImm(edi, static_cast<s32>(start), true);
    while (reinterpret_cast<uptr>(xGetPtr()) & 15)
        xWrite8(0x90); // NOPs: the loop is entered by falling through
    u8* const inner = xGetPtr();
    load();
    xADD.EmitRegReg(esi, eax);
    xADD.EmitRegImm(edi, 4);
    xCMP.EmitRegImm(edi, static_cast<s32>(start + bytes));
    xEmitJumpTo(xCC_NE, inner, false);
    xDEC.EmitReg(edx);
    xEmitJumpTo(xCC_NE, outer, false);
    xMOV.EmitMemReg(xPtr32[&sink], esi);
    xEmitPopReg(ebx);
    xEmitPopReg(edi);
    xEmitPopReg(esi);
    xEmitRet();
    return at;
}

// The best of a few runs, after one that warms the caches and the page map: other load on the
// host only ever adds time.
double nsPerAccess(GeneratedCodeGate& gate, const void* code, u32 accesses)
{
    gate.Run(code);
    double best = 1e30;
    for (int run = 0; run < 5; ++run)
    {
        const double start = nowSeconds();
        gate.Run(code);
        best = std::min(best, nowSeconds() - start);
    }
    return best * 1e9 / accesses;
}
} // namespace

int main(int argc, char** argv)
{
    const u32 wanted = argc > 1 ? static_cast<u32>(std::strtoul(argv[1], nullptr, 10)) : 1u << 26;
    createPageFaultEvents();
    EeMainMemory memory;
    memory.Reserve(0x20000000);
    configureBenchBios();
    memory.Reset();
    std::unique_ptr<CodeCacheReserve> cache;
    CodeCacheReserve& codeCache = reserveSlotCache(cache, HostAddressMap::EeRecCache, 1);
    recompilerReserveFailed(codeCache);
    u8* const code = static_cast<u8*>(codeCache.GetPtr());
    GeneratedCodeGate gate;

    const uptr hostBase = reinterpret_cast<uptr>(eeMemoryBase);
    u32* const words = reinterpret_cast<u32*>(eeMemoryBase);
    for (u32 i = 0; i < (16u << 20) / 4; ++i)
        words[i] = i * 2654435761u;

    std::printf("32-bit reads of EE RAM, about %u accesses per run, best of 5\n", wanted);
    std::printf("%-22s %12s %12s %8s\n", "working set", "host ns", "inline ns", "ratio");
    for (u32 bytes : {16u << 10, 16u << 20})
    {
        const u32 passes = std::max(1u, wanted / (bytes / 4));
        const u32 accesses = passes * (bytes / 4);
        const void* host = emitSumLoop(code, static_cast<u32>(hostBase), bytes, passes,
                                       [] { xMOV.EmitRegMem(eax, xPtr32[edi]); });
        const double hostNs = nsPerAccess(gate, host, accesses);
        const u32 hostSum = sink;
        const void* inlined = emitSumLoop(code + 0x1000, GuestBase, bytes, passes,
                                          []
                                          {
                                              xEmitMovRegReg(ecx, edi);
                                              vtlbEmitDynamicRead(32, false);
                                          });
        const double inlineNs = nsPerAccess(gate, inlined, accesses);
        if (sink != hostSum)
        {
            std::printf("sums differ: %08x %08x\n", hostSum, sink);
            return 1;
        }
        char label[32];
        std::snprintf(label, sizeof(label), "%u KiB", bytes >> 10);
        std::printf("%-22s %12.3f %12.3f %7.2fx\n", label, hostNs, inlineNs, inlineNs / hostNs);
    }

    cache.reset();
    memory.Release();
    vtlbFreePageMap();
    return 0;
}
