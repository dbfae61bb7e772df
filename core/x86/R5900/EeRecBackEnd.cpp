// The EE recompiler as a CPU back end: its host memory (code cache, lookup tables, RAM copy,
// constants buffer, usage records), the stub page every generated block is entered, left and
// dispatched through, the reset policy and the lookup-table clear.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "EE/R5900.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900Events.h"
#include "GS/MTGS.h"
#include "Memory/PageProtect.h"
#include "System/CodeCacheReserve.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "Utilities/HostMemory.h"
#include "Utilities/Translation.h"
#include "cpudetect.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// One entry for each 64 KiB guest page, biased by the page's own address, so that adding the full
// pc gives the address of that instruction's code pointer. This relies on a host pointer being as
// wide as a guest instruction, 4 bytes.
uptr eeRecPageLut[0x10000];
// What to add to a guest address, modulo 2^32, to reach its physical address; 0 for unmapped
// pages. For page 0x8001 it is 0x80000000, and 0x80010000 + 0x80000000 wraps to 0x00010000.
u32 eeRecPhysOffset[0x10000];
// Starts of the three parts of the one lookup table. A zero eeRecLutRam also means that no tables
// exist, which eeRecExecute tests.
uptr eeRecLutRam, eeRecLutRom, eeRecLutRom1;

const u8* eeRecEventTestStub;
const u8* eeRecDispatcher;
const u8* eeRecJitCompile;
const u8* eeRecJitCompileInBlock;
const u8* eeRecEnterCode;
const u8* eeRecExitCode;
const u8* eeRecUnmappedStub;
// Written by the entry stub; the exit stub and the stack frame check restore from them.
u32 eeRecSavedEsp, eeRecSavedEbp;

u32 eeRecCacheSizeMb = HostAddressMap::megsOf(HostAddressMap::EeRecCache);
// Stays 1 from a completed reset until eeRecExecute next starts, so that a repeated reset with
// nothing run in between skips the clearing.
std::atomic<u32> eeRecResetDone{0};
// Set when a reset is asked for during execution, when the cache cannot be emptied under the block
// that is running.
std::atomic<u32> eeRecResetPending{0};
u8 eeRecExecuting = 0;
u32 eeRecClearFailures = 0;
u8* recBlockCodeStart = nullptr;
RegUsageRecord* eeRecInstCache = nullptr;
u32 eeRecInstCacheCount = 0;

namespace
{
constexpr u32 LutBlockPages = 4;
// Tied to the block size given to the LUT reserve: OnCommittedBlock fills this many entries, so
// both must derive from LutBlockPages.
constexpr u32 LutBlockEntries = LutBlockPages * HostPageSize / sizeof(uptr);
// One table byte for each guest byte: 0x2000000 for RAM, 0x400000 for ROM and 0x40000 for ROM1, in
// that order.
constexpr u32 LutSize = 0x2440000;
constexpr u32 RamCopySize = 0x2000000;
constexpr u32 ConstBufferSize = 0x20000;
constexpr u32 ConstBufferResetMark = 0x1FF00;
constexpr u32 ConstHashBuckets = 509;
constexpr u32 CacheMargin = 0x10000;
constexpr u32 FirstInstCacheCount = 128;

// The LUT commits on first touch; a fresh block must send every address to the compiler.
class RecRamLutReserve : public BlockArrayReserve
{
public:
    using BlockArrayReserve::BlockArrayReserve;

protected:
    // Needs eeRecJitCompile to be set already. eeRecAllocTables merely takes the table's address
    // before it generates the stubs, and touches no entry.
    void OnCommittedBlock(void* block) override
    {
        BlockArrayReserve::OnCommittedBlock(block);
        uptr* entries = static_cast<uptr*>(block);
        for (u32 i = 0; i < LutBlockEntries; ++i)
            entries[i] = reinterpret_cast<uptr>(eeRecJitCompile);
    }
};

std::unique_ptr<CodeCacheReserve> eeRecCodeCache;
std::unique_ptr<BlockArrayReserve> eeRecRamCopy;
std::unique_ptr<RecRamLutReserve> eeRecRamLut;

u32* eeRecConstBuffer = nullptr; // pairs {low, high}
u32* eeRecConstWritePtr = nullptr;
u32* eeRecConstHash[ConstHashBuckets];

// In the program image, beside the code that calls into it; executable but not writable once
// generated.
alignas(HostPageSize) u8 eeRecDispatcherPage[HostPageSize];
// The entries of every page outside RAM, ROM and ROM1: each leads to the unmapped stub.
alignas(HostPageSize) uptr unmappedEntries[0x10000 / sizeof(uptr)];

GeneratedCodeGate eeRecGate;

// Adding the full pc cancels the bias, so all unmapped pages share one array: pc 0x12340008 lands
// at byte 8. The value differs from page to page, so eeRecPageMapped has to compute it again to
// compare.
uptr unmappedLut(u32 page)
{
    return reinterpret_cast<uptr>(unmappedEntries) - (page << 16);
}

void TAVRO_FASTCALL eventTestFromCode()
{
    eeEventTest();
}

[[noreturn]] void TAVRO_FASTCALL unmappedDispatch()
{
    throw EeRecCodeFault(cpuRegs.pc, L"Jump to a guest address without code memory");
}

[[noreturn]] void TAVRO_FASTCALL misalignedDispatch()
{
    throw R5900Exception::AddressError(cpuRegs.pc, false);
}

void TAVRO_FASTCALL compileFromCode(u32 pc)
{
    recCompileBlock(pc);
}

uptr pcAddress()
{
    return reinterpret_cast<uptr>(&cpuRegs.pc);
}

// eax = pc; (misaligned: raise); ebx = pc; ecx = eeRecPageLut[pc >> 16]; jmp [ecx + ebx].
void emitDispatch(const u8* misalignedStub)
{
    xMOV_R32_M32(0, pcAddress());
    // Checked before the lookup because pc serves as a byte offset into a table of 4-byte
    // pointers: an odd pc would load a target pieced together from two neighbouring entries.
    xTEST_R8_Imm8(0, 3);
    xEmitJumpTo(xCC_NE, misalignedStub, false);
    xMOV_R32_R32(3, 0);
    xSHR_R32_Imm8(0, 16);
    xMOV.EmitRegMem(ecx, xMemOperand::FromParts(xReg32(), eax, 4,
                                                static_cast<s32>(reinterpret_cast<uptr>(eeRecPageLut))));
    xJMP.EmitMem(xMemOperand::FromParts(ecx, ebx, 1, 0));
}

} // namespace

// The option is read when code is emitted, not when it runs. The stubs follow a change at the next
// reset, which generates them again.
void recEmitStackFrameCheck()
{
    if (!emuConfig.Cpu.Recompiler.StackFrameChecks)
        return;
    // A mismatch is mended silently: nothing in generated code may leave a frame off balance.
    xCMP_R32_M32(5, reinterpret_cast<uptr>(&eeRecSavedEbp));
    u8* ebpOk = xJE_Rel8(0);
    xMOV_R32_M32(5, reinterpret_cast<uptr>(&eeRecSavedEbp));
    xPatchRel8(ebpOk);
    xCMP_R32_M32(4, reinterpret_cast<uptr>(&eeRecSavedEsp));
    u8* espOk = xJE_Rel8(0);
    xMOV_R32_M32(4, reinterpret_cast<uptr>(&eeRecSavedEsp));
    xPatchRel8(espOk);
}

namespace
{

void recGenerateDispatchers()
{
    ProtectMemory(eeRecDispatcherPage, sizeof(eeRecDispatcherPage), PageAccess_ReadWrite());
    // 0xCC is the one-byte INT3, so a stray jump into the unused part of the page traps at once.
    std::memset(eeRecDispatcherPage, 0xCC, sizeof(eeRecDispatcherPage));
    // The emitter's write position is shared with block compilation, so it is put back once the
    // stubs are done.
    u8* const saved = xGetPtr();
    xSetPtr(eeRecDispatcherPage);

    // The faults first, so the dispatchers can jump to them.
    const u8* misalignedStub = xGetAlignedCallTarget();
    // The function called throws and never returns, so no code is needed after the call; the same
    // goes for the unmapped stub.
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&misalignedDispatch>));
    eeRecUnmappedStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&unmappedDispatch>));

    eeRecEventTestStub = xGetAlignedCallTarget();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&eventTestFromCode>));
    // The event test stub runs straight on into the dispatcher, so the address is taken without
    // aligning. The dispatcher reads pc from memory again, and so follows a pc changed by the
    // event test.
    eeRecDispatcher = xGetPtr();
    recEmitStackFrameCheck();
    emitDispatch(misalignedStub);

    eeRecJitCompile = xGetAlignedCallTarget();
    recEmitStackFrameCheck();
    // ecx carries the first fastcall argument. After compiling, the dispatch looks the entry up
    // anew instead of relying on a returned address.
    xMOV_R32_M32(1, pcAddress());
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&compileFromCode>));
    emitDispatch(misalignedStub);

    eeRecJitCompileInBlock = xGetAlignedCallTarget();
    // Behaves like eeRecJitCompile but has its own address, so an entry that eeRecClear took from
    // a removed block differs from one that was never compiled.
    xEmitJumpTo(xCC_Always, eeRecJitCompile, false);

    // The gate saved the callee-saved registers; the frame here only gives the blocks a 16-byte
    // aligned stack and the exit stub a known frame to return through.
    eeRecEnterCode = xGetAlignedCallTarget();
    xPUSH_R32(5);
    // ebp keeps the stack position from before the alignment, which may lower esp by up to 12
    // bytes; without it the exit stub could not find the pushed ebp and the return address.
    xMOV_R32_R32(5, 4);
    xAND_R32_Imm(4, -16);
    xMOV_M32_R32(reinterpret_cast<uptr>(&eeRecSavedEsp), 4);
    xMOV_M32_R32(reinterpret_cast<uptr>(&eeRecSavedEbp), 5);
    xEmitJumpTo(xCC_Always, eeRecDispatcher, false);

    eeRecExitCode = xGetAlignedCallTarget();
    // Works from the saved frame alone, so it does not matter what esp and ebp hold on arrival.
    xMOV_R32_M32(5, reinterpret_cast<uptr>(&eeRecSavedEbp));
    xMOV_R32_R32(4, 5);
    xEmitPopReg(ebp);
    xEmitRet();

    recEmitManualBlockStubs();

    xSetPtr(saved);
    ProtectMemory(eeRecDispatcherPage, sizeof(eeRecDispatcherPage), PageAccessRights(true, false, true));
    eeRecBlockTable.defaultTarget = reinterpret_cast<uptr>(eeRecJitCompile);

    // Can be filled only now that the stub's address is known. The page tables point at this
    // array, not at the stub, so they could be built earlier.
    for (uptr& entry : unmappedEntries)
        entry = reinterpret_cast<uptr>(eeRecUnmappedStub);
}

void fillPageTables()
{
    // Each page starts as unmapped; the ranges mapped afterwards overwrite their own entries.
    for (u32 page = 0; page < 0x10000; ++page)
    {
        eeRecPageLut[page] = unmappedLut(page);
        eeRecPhysOffset[page] = 0;
    }
    auto map = [](u32 firstPage, u32 pages, uptr lut, u32 physOffset)
    {
        for (u32 i = 0; i < pages; ++i)
        {
            eeRecPageLut[firstPage + i] = lut - (firstPage << 16);
            eeRecPhysOffset[firstPage + i] = physOffset;
        }
    };
    // 512 pages of 64 KiB make 32 MiB. The eight segments share the same table entries, so a block
    // compiled at 0x80010000 is also found through 0x00010000.
    for (u32 segment : {0x0000u, 0x2000u, 0x3000u, 0x8000u, 0xA000u, 0xB000u, 0xC000u, 0xD000u})
        map(segment, 512, eeRecLutRam, 0u - (segment << 16));
    const u32 kseg[3] = {0, 0x80000000, 0xA0000000};
    for (u32 k : kseg)
    {
        map((0x1FC00000 + k) >> 16, 64, eeRecLutRom, 0u - k);
        map((0x1E000000 + k) >> 16, 4, eeRecLutRom1, 0u - k);
    }
}

// Called on each reset: memory is allocated only where it is absent, while the page tables and the
// stubs are built again every time.
void eeRecAllocTables()
{
    // Both reserves commit on first touch, and generated code touches them first.
    createPageFaultEvents();
    if (!eeRecRamCopy)
    {
        eeRecRamCopy = std::make_unique<BlockArrayReserve>(L"R5900 RAM copy");
        eeRecRamCopy->SetBlockSize(LutBlockPages);
        eeRecRamCopy->Reserve(RamCopySize, 0, 0);
    }
    if (!eeRecRamLut)
    {
        eeRecRamLut = std::make_unique<RecRamLutReserve>(L"R5900 RAM LUT");
        eeRecRamLut->SetBlockSize(LutBlockPages);
        eeRecRamLut->Reserve(LutSize, 0, 0);
    }
    if (!eeRecRamCopy->IsOk())
        throw Exception::OutOfMemory(L"R5900 RAM copy");
    if (!eeRecRamLut->IsOk())
        throw Exception::OutOfMemory(L"R5900 RAM LUT");

    const uptr lut = reinterpret_cast<uptr>(eeRecRamLut->GetPtr());
    eeRecLutRam = lut;
    eeRecLutRom = lut + 0x2000000;
    eeRecLutRom1 = lut + 0x2400000;
    fillPageTables();

    if (!eeRecConstBuffer)
    {
        eeRecConstBuffer = static_cast<u32*>(std::aligned_alloc(16, ConstBufferSize));
        if (!eeRecConstBuffer)
            throw Exception::OutOfMemory(L"R5900-32 SIMD Constants Buffer");
        eeRecConstWritePtr = eeRecConstBuffer;
    }
    if (!eeRecInstCache)
    {
        eeRecInstCache = new (std::nothrow) RegUsageRecord[FirstInstCacheCount];
        if (!eeRecInstCache)
            throw Exception::OutOfMemory(L"R5900-32 InstCache");
        eeRecInstCacheCount = FirstInstCacheCount;
    }

    recGenerateDispatchers();
    mmxUsedInBlock = 0;
}

void eeRecReserveCache()
{
    // A failed reserve is tried again at half the size until it succeeds or the size just tried
    // was below 16: from 64 the attempts are 64, 32, 16 and 8. The reduced size stays in
    // eeRecCacheSizeMb, so eeRecGetCacheReserve reports it.
    while (!eeRecCodeCache || !eeRecCodeCache->IsOk())
    {
        CodeCacheReserve& cache = reserveSlotCache(eeRecCodeCache, HostAddressMap::EeRecCache,
                                                   eeRecCacheSizeMb, L"EErec", 4 * HostAddressMap::MiB);
        if (cache.IsOk() || eeRecCacheSizeMb < 16)
            break;
        eeRecCacheSizeMb /= 2;
    }
    recompilerReserveFailed(*eeRecCodeCache);
}

void eeRecReserve()
{
    const struct
    {
        u32 bit;
        const wchar_t* name;
    } required[] = {{HostMmxBit, L"MMX"}, {HostSseBit, L"SSE"}, {HostSse2Bit, L"SSE2"}};
    for (const auto& r : required)
        if (!(hostCpuInfo.HostCpuFeatureBits & r.bit))
            throw Exception::HardwareDeficiency()
                .SetDiagMsg(
                    wxString::Format(L"R5900-32 recompiler init failed: %s is not available.", r.name))
                .SetUserMsg(
                    wxString::Format(_("%s Extensions not found.  The R5900-32 recompiler requires a host "
                                       "CPU with MMX, SSE, and SSE2 extensions."),
                                     r.name));
    eeRecReserveCache();
}

void eeRecShutdown()
{
    eeRecCodeCache.reset();
    eeRecRamCopy.reset();
    eeRecRamLut.reset();
    eeRecBlockTable.Reset();
    // The zero makes a later eeRecExecute run a reset first.
    eeRecLutRam = eeRecLutRom = eeRecLutRom1 = 0;
    std::free(eeRecConstBuffer);
    eeRecConstBuffer = eeRecConstWritePtr = nullptr;
    delete[] eeRecInstCache;
    eeRecInstCache = nullptr;
    eeRecInstCacheCount = 0;
    // The reserves the last reset filled are gone: the next reset must be a full one.
    eeRecResetDone.exchange(0);
    recBlockCodeStart = nullptr;
}

void eeRecRequestReset()
{
    if (eeRecExecuting)
        eeRecResetPending.exchange(1);
    else
        eeRecResetNow();
}

void eeRecExecute()
{
    // Run before the first reset: the tables and the cache's fill point do not exist yet.
    if (!eeRecLutRam)
        eeRecResetNow();
    // From here on blocks may be compiled, so the last reset no longer counts and the next one
    // must do its full work.
    eeRecResetDone.exchange(0);
    eeRecExecuting = 1;
    try
    {
        eeRecGate.Run(eeRecEnterCode);
    }
    catch (Exception::ExitCpuExecute&)
    {
    }
    catch (...)
    {
        // The flag must fall before the exception leaves, or later reset requests would only be
        // marked pending although nothing runs. ExitCpuExecute is the ordinary way out and ends
        // here.
        eeRecExecuting = 0;
        throw;
    }
    eeRecExecuting = 0;
}

void eeRecCheckExecutionState()
{
    // A set flag here means a reset took place after eeRecExecute cleared it: the blocks being run
    // are gone, so execution has to be left.
    if (eeRecResetDone.load() || !coreThread->IsExecuting() || mtgsThread.HasPendingException() ||
        coreThread->GetExecutionMode() >= SysSuspendableThread::SuspendRequested)
        throw Exception::ExitCpuExecute();
}

void eeRecNothing() {}

u32 eeRecGetCacheReserve()
{
    return eeRecCacheSizeMb;
}

void eeRecSetCacheReserve(u32 megs)
{
    eeRecCacheSizeMb = megs;
}
} // namespace

EeRecCodeFault::EeRecCodeFault(u32 address, const wxChar* what) : Address(address)
{
    Init(wxString::Format(L"%s, addr=0x%08x", what, address));
}

u8* eeRecRamCopyBase()
{
    return static_cast<u8*>(eeRecRamCopy->GetPtr());
}

bool eeRecPageMapped(u32 pc)
{
    return eeRecPageLut[pc >> 16] != unmappedLut(pc >> 16);
}

// Reports full 64 KiB before the real end, so that a block started just below the mark still has
// room. A missing cache counts as full too.
bool eeRecCacheNearlyFull()
{
    return !eeRecCodeCache ||
           recBlockCodeStart >= static_cast<u8*>(eeRecCodeCache->GetPtrEnd()) - CacheMargin;
}

u32 eeRecConstBytesUsed()
{
    return static_cast<u32>((eeRecConstWritePtr - eeRecConstBuffer) * sizeof(u32));
}

// Each bucket remembers only its latest pair. Low words 1 and 510 share bucket 1, so the second
// displaces the first there, but the first pair stays in the buffer, where generated code may
// still read it. A constant can therefore be stored twice.
const u32* recConstPoolGet(u32 low, u32 high)
{
    u32*& bucket = eeRecConstHash[low % ConstHashBuckets];
    if (bucket && bucket[0] == low && bucket[1] == high)
        return bucket;
    if (eeRecConstWritePtr >= eeRecConstBuffer + ConstBufferSize / sizeof(u32))
    {
        Console.WriteLine("EErec const buffer filled; Resetting...");
        throw Exception::ExitCpuExecute();
    }
    bucket = eeRecConstWritePtr;
    bucket[0] = low;
    bucket[1] = high;
    eeRecConstWritePtr += 2;
    return bucket;
}

void eeRecResetNow()
{
    // Blocks are emitted from the cache's start: without a range (a reset after Shutdown) there is
    // none to point the emitter at. Reserved again, or the reservation error.
    if (!eeRecCodeCache || !eeRecCodeCache->IsOk())
        eeRecReserveCache();
    // Done before the early return, so that the tables and stubs exist even when the clearing is
    // skipped.
    eeRecAllocTables();
    if (eeRecResetDone.exchange(1) == 1)
        return;
    eeRecResetPending.exchange(0);
    Console.WriteLine(10, "EE/iR5900-32 Recompiler Reset");

    eeRecCodeCache->Reset();
    eeRecRamCopy->Reset();
    eeRecRamLut->Reset();
    // With no blocks compiled, zero makes eeRecClear return at its first test.
    recMaxCompiledAddr = 0;
    std::memset(eeRecConstBuffer, 0, ConstBufferSize);
    // The buckets point into the buffer just wiped. A surviving bucket could still match the pair
    // {0, 0}, and its slot would later be overwritten with another constant.
    std::memset(eeRecConstHash, 0, sizeof(eeRecConstHash));
    std::memset(static_cast<void*>(eeRecInstCache), 0, eeRecInstCacheCount * sizeof(RegUsageRecord));

    eeRecBlockTable.Reset();
    ramClearPageProtection();

    recBlockCodeStart = static_cast<u8*>(eeRecCodeCache->GetPtr());
    xSetPtr(recBlockCodeStart);
    eeRecConstWritePtr = eeRecConstBuffer;
    mmxUsedInBlock = 0;
    recBranchState = 0;
}

void eeRecClear(u32 addr, u32 count)
{
    // Leaves MMX state, which the floating-point registers share, so that x87 code works after
    // generated code that used MMX.
    asm volatile("emms");
    if (addr >= recMaxCompiledAddr || !eeRecPageMapped(addr))
        return;

    const u32 start = eeRecKey(addr);
    const u32 end = start + 4 * count;
    int i = eeRecBlockTable.FindIndex(end - 4);
    if (i < 0)
        return;
    // Read before the loop removes records and shifts the indices. Table entries from this address
    // on belong to a block outside the range and must stay.
    const u32 nextStart = i + 1 < eeRecBlockTable.Count() ? eeRecBlockTable[i + 1].startPc : 0xFFFFFFFF;
    u32 low = 0xFFFFFFFF, high = 0;

    auto isCurrent = [](const RecBlockRecord& r) { return eeRecEntry(r.startPc) == recCurrentEntry; };
    for (; i >= 0; --i)
    {
        RecBlockRecord& r = eeRecBlockTable[i];
        // The block whose entry is recCurrentEntry is left in place, here and in the count of
        // failures below.
        if (isCurrent(r))
            continue;
        const u32 blockEnd = RecBlockMap::End(r);
        // The walk ends at the first block wholly below the range. Raising low to its end keeps
        // its entries alive where it overlaps a removed block; if nothing was removed, low stays
        // at 0xFFFFFFFF.
        if (blockEnd <= start)
        {
            low = std::max(low, blockEnd);
            break;
        }
        low = std::min(low, r.startPc);
        high = std::max(high, blockEnd);
        *eeRecEntry(r.startPc) = reinterpret_cast<uptr>(eeRecJitCompileInBlock);
        eeRecBlockTable.UnlinkSites(r.startPc);
        // The loop runs downwards, so removing a record does not move those still to be visited.
        eeRecBlockTable.Remove(i);
    }

    // A block never spans more than one 4 KiB page, so only the records from a page below start
    // up to the range's end can still overlap it.
    for (int j = eeRecBlockTable.FindIndex(end - 4); j >= 0; --j)
    {
        const RecBlockRecord& r = eeRecBlockTable[j];
        if (r.startPc + 0x1000 <= start)
            break;
        const u32 blockEnd = RecBlockMap::End(r);
        const bool overlaps = r.startPc < start ? blockEnd > start : r.startPc < end;
        // Counted, not written: the page-fault handler calls this, and the console allocates.
        if (overlaps && !isCurrent(r))
            ++eeRecClearFailures;
    }

    // Clearing 0x1020 removes a block at 0x1000 to 0x1040. If the next block starts at 0x1030, the
    // entries 0x1000 to 0x102C are reset; if the block before ends at 0x1008, they begin there.
    // With nothing removed, high is 0 and the loop does not run.
    const u32 limit = std::min(nextStart, high);
    for (u32 a = low; a < limit; a += 4)
        *eeRecEntry(a) = reinterpret_cast<uptr>(eeRecJitCompile);
}

// Reset is the deferring request, not eeRecResetNow, so callers may ask for it while blocks are
// running.
R5900CpuProvider eeRecompiler = {
    .Reserve = eeRecReserve,
    .Shutdown = eeRecShutdown,
    .Reset = eeRecRequestReset,
    .Step = eeRecNothing,
    .Execute = eeRecExecute,
    .CheckExecutionState = eeRecCheckExecutionState,
    .RethrowException = [](const Exception::BaseException& ex) { ex.Rethrow(); },
    .RethrowCpuException = [](const BaseR5900Exception& ex) { ex.Rethrow(); },
    .Clear = eeRecClear,
    .GetCacheReserve = eeRecGetCacheReserve,
    .SetCacheReserve = eeRecSetCacheReserve,
};
