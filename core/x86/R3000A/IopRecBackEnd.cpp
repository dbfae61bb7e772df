// The IOP recompiler as a CPU back end: its code cache, the lookup tables, the stub page every
// block is entered, left and dispatched through, the slice entry and the clear of compiled code.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "IOP/IopEvents.h"
#include "IOP/R3000ACpuProvider.h"
#include "System/CodeCacheReserve.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// Runs guest code by jumping through tables with one host address per guest word: the dispatcher
// adds pc to its page's biased pointer and jumps to what the entry holds, either a compiled block
// or the stub that compiles one and dispatches again. iopRecReset must come before execution, as
// it builds the stubs, fills the entries with the compile stub's address and then sets the page
// tables; iopRecExecuteBlock calls it when the tables are absent. iopRecClear points entries back
// at the compile stub, and iopRecShutdown releases the cache and tables.
RecBlockMap iopRecBlockTable;
uptr iopRecPageLut[0x10000];
u32 iopRecPhysOffset[0x10000];
uptr iopRecLutRam, iopRecLutRom, iopRecLutRom1;

const u8* iopRecDispatcher;
const u8* iopRecJitCompile;
const u8* iopRecJitCompileInBlock;
const u8* iopRecEnterCode;
const u8* iopRecExitCode;

u32 iopRecCacheSizeMb = HostAddressMap::megsOf(HostAddressMap::IopRecCache);
u8* iopRecCodePtr = nullptr;
RegUsageRecord* iopRecInstCache = nullptr;
u32 iopRecInstCacheSize = 0;
u32 iopRecMaxCompiledAddr = 0;

namespace
{
// RAM takes 0x200000 bytes, ROM 0x400000 and ROM1 0x40000, together 0x640000. A four-byte entry
// stands for a four-byte instruction, so guest and table offsets are equal.
constexpr u32 LutBlockSize = 0x640000;
constexpr u32 LutRomOffset = 0x200000;
constexpr u32 LutRom1Offset = 0x600000;
constexpr u32 CacheMargin = 0x10000;
constexpr u32 FirstInstCacheSize = 128;
constexpr u32 DefaultCommit = 2 * HostAddressMap::MiB;

std::unique_ptr<CodeCacheReserve> iopRecCodeCache;
u8* iopRecLutBlock = nullptr;

// In the program image, beside the code that calls into it; executable but not writable once
// generated.
alignas(HostPageSize) u8 iopRecDispatcherPage[HostPageSize];
// The entries of every page outside RAM, ROM and ROM1: each leads to the unmapped stub.
alignas(HostPageSize) uptr unmappedEntries[0x10000 / sizeof(uptr)];
const u8* iopRecUnmappedStub;

GeneratedCodeGate iopRecGate;

uptr unmappedLut(u32 page)
{
    // Biased by the page's base so that adding the full pc leaves its low 16 bits: for pc
    // 0x12345678 the sum is unmappedEntries + 0x5678.
    return reinterpret_cast<uptr>(unmappedEntries) - (page << 16);
}

Exception::RuntimeError codeFault(const wchar_t* what)
{
    Exception::RuntimeError ex;
    ex.SetDiagMsg(wxString::Format(L"IOP recompiler: %s, addr=0x%08x", what, iopRegs.pc));
    return ex;
}

[[noreturn]] void TAVRO_FASTCALL unmappedDispatch()
{
    throw codeFault(L"jump to a guest address without code memory");
}

[[noreturn]] void TAVRO_FASTCALL misalignedDispatch()
{
    throw codeFault(L"jump to a misaligned guest address");
}

void TAVRO_FASTCALL compileFromCode(u32 pc)
{
    iopRecCompileBlock(pc);
}

// eax = pc; (misaligned: fail); ebx = pc; ecx = iopRecPageLut[pc >> 16]; jmp [ecx + ebx]. A
// misaligned pc would read across two entries and jump into the middle of nowhere.
void emitDispatch(const u8* misalignedStub)
{
    xMOV_R32_M32(0, iopPcAddr());
    xTEST_R8_Imm8(0, 3);
    xEmitJumpTo(xCC_NE, misalignedStub, false);
    xMOV_R32_R32(3, 0);
    xSHR_R32_Imm8(0, 16);
    xMOV.EmitRegMem(ecx, xMemOperand::FromParts(xReg32(), eax, 4,
                                                static_cast<s32>(reinterpret_cast<uptr>(iopRecPageLut))));
    xJMP.EmitMem(xMemOperand::FromParts(ecx, ebx, 1, 0));
}

void iopRecGenDispatchers()
{
    ProtectMemory(iopRecDispatcherPage, sizeof(iopRecDispatcherPage), PageAccess_ReadWrite());
    std::memset(iopRecDispatcherPage, 0xCC, sizeof(iopRecDispatcherPage));
    u8* const saved = xGetPtr();
    xSetPtr(iopRecDispatcherPage);

    const u8* misalignedStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&misalignedDispatch>));
    iopRecUnmappedStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&unmappedDispatch>));

    iopRecDispatcher = xGetAlignedCallTarget();
    emitDispatch(misalignedStub);

    iopRecJitCompile = xGetAlignedCallTarget();
    xMOV_R32_M32(1, iopPcAddr());
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&compileFromCode>));
    // Goes through the table again instead of taking a block address from the call, so
    // iopRecCompileBlock must have replaced the entry by now; otherwise control would come
    // straight back to this stub.
    emitDispatch(misalignedStub);

    iopRecJitCompileInBlock = xGetAlignedCallTarget();
    xEmitJumpTo(xCC_Always, iopRecJitCompile, false);

    iopRecEnterCode = xGetAlignedCallTarget();
    // edi, esi and ebx are kept for the C++ caller, as dispatch itself overwrites ebx; the exit
    // stub pops them in reverse. Entry ends in a jump, so the exit's ret returns to the caller of
    // iopRecEnterCode.
    xPUSH_R32(7);
    xPUSH_R32(6);
    xPUSH_R32(3);
    xEmitJumpTo(xCC_Always, iopRecDispatcher, false);
    iopRecExitCode = xGetPtr();
    xEmitPopReg(ebx);
    xEmitPopReg(esi);
    xEmitPopReg(edi);
    xEmitRet();

    xSetPtr(saved);
    ProtectMemory(iopRecDispatcherPage, sizeof(iopRecDispatcherPage), PageAccessRights(true, false, true));
    iopRecBlockTable.defaultTarget = reinterpret_cast<uptr>(iopRecJitCompile);
    for (uptr& entry : unmappedEntries)
        entry = reinterpret_cast<uptr>(iopRecUnmappedStub);
}

// Allocates just what is absent, so repeated resets keep the same tables, but generates the stubs
// each time. It must run before the entries are filled, which needs iopRecJitCompile.
void iopRecAllocTables()
{
    if (!iopRecLutBlock)
    {
        iopRecLutBlock = static_cast<u8*>(std::aligned_alloc(HostPageSize, LutBlockSize));
        if (!iopRecLutBlock)
            throw Exception::OutOfMemory(L"R3000A BASEBLOCK lookup tables");
        const uptr base = reinterpret_cast<uptr>(iopRecLutBlock);
        iopRecLutRam = base;
        iopRecLutRom = base + LutRomOffset;
        iopRecLutRom1 = base + LutRom1Offset;
    }
    if (!iopRecInstCache)
    {
        iopRecInstCache = new (std::nothrow) RegUsageRecord[FirstInstCacheSize];
        if (!iopRecInstCache)
            throw Exception::OutOfMemory(L"R3000 InstCache.");
        iopRecInstCacheSize = FirstInstCacheSize;
    }
    iopRecGenDispatchers();
}

void fillPageTables()
{
    for (u32 page = 0; page < 0x10000; ++page)
    {
        iopRecPageLut[page] = unmappedLut(page);
        iopRecPhysOffset[page] = 0;
    }
    auto map = [](u32 firstPage, u32 pages, uptr lut, u32 lutPages, u32 physOffset)
    {
        for (u32 i = 0; i < pages; ++i)
        {
            // The bias cancels the page's own address: 0x80010004 lies in page 0x8001 with i = 1,
            // and lut + 0x10000 - 0x80010000 + 0x80010004 gives lut + 0x10004.
            iopRecPageLut[firstPage + i] = lut + (i % lutPages) * 0x10000 - ((firstPage + i) << 16);
            iopRecPhysOffset[firstPage + i] = physOffset;
        }
    };
    for (u32 k : {0u, 0x80000000u, 0xA0000000u})
    {
        // 0x80 pages are 8 MB of addresses over 2 MB of entries, so four mirrors share each entry.
        // Added to an address, the offset takes off the segment but not the mirror: 0x80200000
        // becomes 0x00200000.
        map(k >> 16, 0x80, iopRecLutRam, 32, 0u - k);
        map((0x1FC00000 + k) >> 16, 0x40, iopRecLutRom, 0x40, 0u - k);
        map((0x1E000000 + k) >> 16, 4, iopRecLutRom1, 4, 0u - k);
    }
}

void iopRecReserve()
{
    // A failure halves the size: from 32 the tries are 32, 16, 8, 4 and 2. The reduced size stays
    // in iopRecCacheSizeMb, where iopRecGetCacheReserve reads it.
    while (!iopRecCodeCache || !iopRecCodeCache->IsOk())
    {
        CodeCacheReserve& cache = reserveSlotCache(iopRecCodeCache, HostAddressMap::IopRecCache,
                                                   iopRecCacheSizeMb, L"IOPrec", DefaultCommit);
        if (cache.IsOk() || iopRecCacheSizeMb < 4)
            break;
        iopRecCacheSizeMb /= 2;
    }
    recompilerReserveFailed(*iopRecCodeCache);
}

void iopRecShutdown()
{
    iopRecCodeCache.reset();
    std::free(iopRecLutBlock);
    iopRecLutBlock = nullptr;
    iopRecLutRam = iopRecLutRom = iopRecLutRom1 = 0;
    delete[] iopRecInstCache;
    iopRecInstCache = nullptr;
    iopRecInstCacheSize = 0;
    iopRecBlockTable.Reset();
    // With the bound at 0, iopRecClear skips every word before it reads an entry. That matters
    // here because iopRecPageLut still holds pointers into the freed block.
    iopRecMaxCompiledAddr = 0;
    iopRecCodePtr = nullptr;
}

void iopRecNothing() {}

s32 iopRecExecuteBlock(s32 eeCycles)
{
    iopBreak = 0;
    iopCycleEE = eeCycles;
    // As the interpreter: a slice without budget runs nothing.
    if (eeCycles < 1)
        return eeCycles;
    if (!iopRecLutBlock)
        iopRecReset();
    iopRecGate.Run(iopRecEnterCode);
    return iopCycleEE + iopBreak;
}

u32 iopRecGetCacheReserve()
{
    return iopRecCacheSizeMb;
}

// A cache already reserved keeps its size, because iopRecReserve leaves a good one alone; the new
// value counts at the next reservation.
void iopRecSetCacheReserve(u32 megs)
{
    iopRecCacheSizeMb = megs;
}
} // namespace

// Meaningful once iopRecReset has filled the table: the zeroes it starts with differ from the stub
// bias and would read as mapped.
bool iopRecPageMapped(u32 pc)
{
    return iopRecPageLut[pc >> 16] != unmappedLut(pc >> 16);
}

// Also true without a usable cache. A result of false means that more than CacheMargin, 64 KB, is
// left for the next code.
bool iopRecCacheNearlyFull()
{
    return !iopRecCodeCache || !iopRecCodeCache->IsOk() ||
           iopRecCodePtr >= static_cast<u8*>(iopRecCodeCache->GetPtrEnd()) - CacheMargin;
}

void iopRecReset()
{
    if (DevConsoleEnabled)
        DevConsole.WriteLine("iR3000A Recompiler reset.");
    // Blocks are emitted from the cache's start: without a range (a reset after Shutdown) there is
    // none to point the emitter at. Reserved again, or the reservation error.
    if (!iopRecCodeCache || !iopRecCodeCache->IsOk())
        iopRecReserve();
    iopRecAllocTables();
    iopRecCodeCache->Reset();

    uptr* const entries = reinterpret_cast<uptr*>(iopRecLutBlock);
    std::fill(entries, entries + LutBlockSize / sizeof(uptr), reinterpret_cast<uptr>(iopRecJitCompile));
    fillPageTables();

    std::memset(static_cast<void*>(iopRecInstCache), 0, iopRecInstCacheSize * sizeof(RegUsageRecord));
    iopRecBlockTable.Reset();
    iopRecMaxCompiledAddr = 0;
    iopRecBranchState = 0;
    iopRecCodePtr = static_cast<u8*>(iopRecCodeCache->GetPtr());
}

// Removes whole blocks, so the range can grow past the words asked for. With blocks 0x1000-0x1010
// and 0x1008-0x1020, clearing one word at 0x1008 steps back to the first block, removes both and
// resets the entries from 0x1000 up to 0x1020.
void iopRecClear(u32 address, u32 words)
{
    const uptr compile = reinterpret_cast<uptr>(iopRecJitCompile);
    u32 a = address;
    u32 left = words;
    while (left)
    {
        // The bound is kept without the segment bits, so a kernel-segment address is measured as
        // its physical one. An unmapped page has no entries of its own: its table is the shared
        // stub table.
        if ((a & 0x5FFFFFFF) >= iopRecMaxCompiledAddr || !iopRecPageMapped(a) || *iopRecEntry(a) == compile)
        {
            a += 4;
            --left;
            continue;
        }
        const u32 key = iopRecKey(a);
        u32 low = key, high = key + 4;
        int i = iopRecBlockTable.FindIndex(key);
        if (i >= 0 && iopRecBlockTable.Find(key) == &iopRecBlockTable[i])
        {
            while (i > 0 && RecBlockMap::End(iopRecBlockTable[i - 1]) > low)
            {
                --i;
                low = std::min(low, iopRecBlockTable[i].startPc);
            }
            while (i < iopRecBlockTable.Count() && iopRecBlockTable[i].startPc < high)
            {
                // A copy, since the record goes away below. Remove brings the next record to index
                // i, so i does not advance; both loops rely on records ordered by start address.
                const RecBlockRecord r = iopRecBlockTable[i];
                low = std::min(low, r.startPc);
                high = std::max(high, RecBlockMap::End(r));
                iopRecBlockTable.UnlinkSites(r.startPc);
                iopRecBlockTable.Remove(i);
            }
        }
        if (iopRecBlockTable.Find(key))
            DevConsole.WriteError("Impossible block clearing failure");
        for (u32 x = low; x < high; x += 4)
            *iopRecEntry(x) = compile;

        // Counted from key, not low, because words before the address were not part of left. high
        // is at least key + 4, so a pass moves on by one word or more.
        const u32 skip = (high - key) / 4;
        if (skip >= left)
            break;
        left -= skip;
        a += 4 * skip;
    }
}

R3000ACpuProvider iopRecompiler = {
    .Reserve = iopRecReserve,
    .Reset = iopRecReset,
    .Execute = iopRecNothing,
    .ExecuteBlock = iopRecExecuteBlock,
    .Clear = iopRecClear,
    .Shutdown = iopRecShutdown,
    .GetCacheReserve = iopRecGetCacheReserve,
    .SetCacheReserve = iopRecSetCacheReserve,
};
