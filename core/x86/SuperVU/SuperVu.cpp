// SuperVU's back ends: the code caches, the program lists of each unit, finding or compiling a
// program for a start address, and entering and leaving generated code.

#include "x86/SuperVU/SuperVu.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "EE/R5900.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"
#include "Utilities/MemcpyFast.h"
#include "Utilities/Translation.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuState.h"
#include "x86emitter.h"

// Runs VU micro programs as generated x86 code. Execute calls svuEnterCode, which takes the resume
// point or asks sVUfindOrCompile for an address, and the leaving stub accounts the run through
// sVUprogramEnd. A unit's programList owns its current programs and functionByPc points into it; a
// change of micro memory moves the programs it touches to cachedFunctions, and they come back once
// memory holds their bytes again. Execute does nothing until the cache is reserved and the lists
// are reset. Both units share the globals below, so one program has to leave before another is
// entered.
SvuUnitState svuUnits[2];

u32 svuCompilingVU = 0;
u32 svuCompilePc = 0;
int svuBranchState = 0;
VuRecFunction* svuCurrentFunction = nullptr;
std::vector<std::unique_ptr<VuRecBaseBlock>> svuBlockList;

// Zeroed at each entry and compared with the unit's budget by the generated code; sVUprogramEnd
// adds the total to the cycle counters.
u32 svuRunCycles = 0;
// The entry stub sets both to -1; a value above 0 at the exit means that a Q or P result is still
// in pendingQ or pendingP.
s32 svuQLandCycle = -1, svuPLandCycle = -1;
u32 svuVu0CycleBudget = 0;
// ESI, EDI, EBX, the return address and ESP, in that order. There is a single set, so a nested
// entry would overwrite what the outer exit needs.
u32 svuSavedRegs[5] = {};

// The code address the entry code jumps to, and the run the exit code accounts for.
void* svuEntryTarget = nullptr;
u32 svuRunningStart = 0, svuRunningUnit = 0;

namespace
{
constexpr u32 MaxStolenRun = 3000;

// Set while generated code of either unit runs: a reset then would decommit the pages the
// running code returns into, so it waits until the program has left.
bool programRunning = false;
bool resetPending = false;

VURegisters& unitRegs(u32 unit)
{
    return unit ? VU1 : VU0;
}

void destroyAll(VuRecFunctionList& list)
{
    list.clear();
}

void forgetResume(SvuUnitState& u)
{
    u.resumeCode = nullptr;
    u.resumeProgram = nullptr;
}

void resetBothUnits()
{
    resetPending = false;
    sVUresetLists(0);
    sVUresetLists(1);
}
} // namespace

// Takes no arguments, so the leaving stub can call it with nothing pushed; the start and unit come
// from the globals svuEnterCode filled in.
extern "C" void svuProgramEndFromCode()
{
    sVUprogramEnd(svuRunningStart, svuRunningUnit);
}

// Entry: saves what the exit restores, aligns the stack for the generated code and loads the VU
// MXCSR. Exit: the EE MXCSR and the saved registers back, the run accounted, and a plain return
// to the gate that called the entry.
asm(R"(
    .text
    .globl svuEnterStub
    .type svuEnterStub, @function
svuEnterStub:
    movl %esi, svuSavedRegs
    movl %edi, svuSavedRegs+4
    movl %ebx, svuSavedRegs+8
    movl (%esp), %eax
    movl %eax, svuSavedRegs+12
    movl %esp, svuSavedRegs+16
    andl $-16, %esp
    ldmxcsr vuMxcsr
    movl $-1, svuQLandCycle
    movl $-1, svuPLandCycle
    jmp *svuEntryTarget
    .size svuEnterStub, .-svuEnterStub

    .globl svuLeaveCode
    .type svuLeaveCode, @function
svuLeaveCode:
    ldmxcsr fpuMxcsr
    movl svuSavedRegs, %esi
    movl svuSavedRegs+4, %edi
    movl svuSavedRegs+8, %ebx
    movl svuSavedRegs+16, %esp
    call svuProgramEndFromCode
    ret
    .size svuLeaveCode, .-svuLeaveCode
)");

extern "C" void svuEnterStub();

// The stubs give ldmxcsr the address of the whole struct, and it reads four bytes there, so the
// bitmask must come first.
static_assert(offsetof(SseMxcsr, bitmask) == 0 && sizeof(SseMxcsr) == 4);

// ---- caches and lists ---------------------------------------------------------------------------

void sVUreserveCache(u32 unit, std::unique_ptr<CodeCacheReserve>& reserve)
{
    SvuUnitState& u = svuUnits[unit];
    // A reservation that is still good is used again. The unit only borrows the pointer; the
    // caller's unique_ptr stays the owner.
    if (reserve && reserve->IsOk())
    {
        u.codeReserve = reserve.get();
        return;
    }
    const HostAddressMap::Slot slot = unit ? HostAddressMap::SuperVu1Cache : HostAddressMap::SuperVu0Cache;
    const CodeCacheReserve& cache = reserveSlotCache(reserve, slot, SvuCacheBytes / HostAddressMap::MiB,
                                                     wxString::Format(L"sVU%urec", unit));
    if (cache.IsOk())
    {
        u.codeReserve = reserve.get();
        return;
    }
    // The name is copied out before the reset, because the exception needs it after the
    // reservation is gone.
    const wxString name = cache.GetName();
    reserve.reset();
    u.codeReserve = nullptr;
    Exception::VirtualMemoryMapConflict ex(name);
    ex.SetDiagMsg(L"SuperVU failed to allocate virtual memory below 256MB.");
    ex.SetUserMsg(TranslateMessageKey(
        L".Error:superVU:VirtualMemoryAlloc",
        L"Out of Memory (sorta): The SuperVU recompiler was unable to reserve the specific memory ranges "
        L"required, and will not be available for use.  This is not a critical error, since the sVU rec is "
        L"obsolete, and you should use microVU instead anyway. :)"));
    throw ex;
}

void sVUresetLists(u32 unit)
{
    SvuUnitState& u = svuUnits[unit];
    // There is one entry for each 8-byte instruction pair: start address 0x48 has index 9.
    const u32 starts = svuMemorySize(unit) / 8;
    if (DevConsoleEnabled)
        DevConsole.WriteLine("SuperVU%d: Resetting function and block lists.", unit);
    // The tables are allocated once and later cleared in place, so the reference to a cached list
    // that sVUfindOrCompile holds survives a reset made by the compile it calls.
    if (!u.functionByPc)
        u.functionByPc = std::make_unique<VuRecFunction*[]>(starts);
    if (!u.pcEntries)
        u.pcEntries = std::make_unique<VuRecPcEntry[]>(starts);
    if (!u.cachedFunctions)
        u.cachedFunctions = std::make_unique<VuRecFunctionList[]>(starts);
    forgetResume(u);
    std::fill_n(u.functionByPc.get(), starts, nullptr);
    std::fill_n(u.pcEntries.get(), starts, VuRecPcEntry{nullptr});
    for (u32 i = 0; i < starts; ++i)
        destroyAll(u.cachedFunctions[i]);
    destroyAll(u.programList);

    // Without a cache the lists are still emptied, but there is no code pointer to set.
    if (!u.codeReserve || !u.codeReserve->GetPtr())
        return;
    if (DevConsoleEnabled)
        DevConsole.WriteLine("SuperVU%u: Resetting recompiler cache.", unit);
    if (!u.flagArea)
        u.flagArea = std::make_unique<u8[]>(SvuFlagAreaBytes);
    // Only the first 4096 bytes are cleared on each reset; make_unique zeroed the whole area when
    // it was allocated.
    std::memset(u.flagArea.get(), 0, 4096);
    u.flagAreaPtr = u.flagArea.get();
    u.codeReserve->Reset();
    u.codePtr = static_cast<u8*>(u.codeReserve->GetPtr());
}

void sVUshutdown(u32 unit)
{
    SvuUnitState& u = svuUnits[unit];
    forgetResume(u);
    u.functionByPc.reset();
    u.pcEntries.reset();
    u.cachedFunctions.reset();
    destroyAll(u.programList);
    u.flagArea.reset();
    u.flagAreaPtr = nullptr;
    u.codeReserve = nullptr;
    u.codePtr = nullptr;
}

// Retires the programs compiled from the changed memory. The size counts 32-bit words, while the
// address is in bytes.
void sVUclearRange(u32 address, u32 size, u32 unit)
{
    SvuUnitState& u = svuUnits[unit];
    if (!u.functionByPc)
        return;
    // Rounded up to whole instruction pairs: 3 words are 12 bytes, and (12 + 7) & ~7 gives 16.
    const u32 end = address + ((4 * size + 7) & ~7u);
    for (auto it = u.programList.begin(); it != u.programList.end();)
    {
        VuRecFunction& f = **it;
        // Both ranges exclude their end. A block at 0x100 of 0x40 bytes is hit by a write at 0x138
        // but not by one at 0x140.
        const bool overlaps = std::any_of(f.ranges.begin(), f.ranges.end(),
                                          [&](const VuRecCodeRange& r)
                                          { return r.start < end && address < u32(r.start) + r.size; });
        if (!overlaps)
        {
            ++it;
            continue;
        }
        // The resume address points into this program's code, which no longer matches memory; the
        // next entry has to look its start address up again.
        if (&f == u.resumeProgram)
            forgetResume(u);
        const u32 idx = f.startPc / 8;
        u.functionByPc[idx] = nullptr;
        VuRecFunctionList& cached = u.cachedFunctions[idx];
        // The successor is taken before the splice, since afterwards the iterator belongs to the
        // cached list and would continue there.
        auto next = std::next(it);
        // The program is kept with its code and its copies of the source, so loading the same
        // bytes again needs no new compile. New arrivals go to the back, so the one dropped below
        // is the oldest.
        cached.splice(cached.end(), u.programList, it);
        if (cached.size() > SvuCachedPerPc)
            cached.pop_front();
        it = next;
    }
}

// Compares the copy of every block, not just the first, because a program's blocks may lie apart
// and any of them may have changed.
bool sVUmatchesMemory(const VuRecFunction& program, const u8* microMemory)
{
    for (const VuRecCodeRange& r : program.ranges)
        if (memcmpMmx(r.copy.get(), microMemory + r.start, r.size) != 0)
            return false;
    return true;
}

bool svuResetPending()
{
    return resetPending;
}

void* sVUfindOrCompile(u32 startPc, u32 unit)
{
    SvuUnitState& u = svuUnits[unit];
    const u32 idx = startPc / 8;
    // A hit here is not compared with memory. That holds only as long as each change of micro
    // memory goes through sVUclearRange, which empties the entry.
    if (VuRecFunction* f = u.functionByPc[idx])
        return f->code;

    VuRecFunctionList& cached = u.cachedFunctions[idx];
    const u8* micro = unitRegs(unit).microMemory;
    for (auto it = cached.begin(); it != cached.end(); ++it)
    {
        if (!sVUmatchesMemory(**it, micro))
            continue;
        VuRecFunction* f = it->get();
        u.functionByPc[idx] = f;
        // Splicing moves the list node without touching the program, so f and the pointer just
        // stored stay valid.
        u.programList.splice(u.programList.end(), cached, it);
        return f->code;
    }

    VuRecFunction* f = sVUcompileProgram(unit, startPc);
    u.functionByPc[idx] = f;
    if (f)
        return f->code;
    // Null means that the cache is full while a program runs. The caller is given the leaving code
    // as its jump target, and TPC keeps the wanted address so that the next entry compiles it
    // after the reset.
    unitRegs(unit).VI[VuRegTpc].UL[0] = startPc;
    return reinterpret_cast<void*>(&svuLeaveCode);
}

VuRecFunction* sVUcompileProgram(u32 unit, u32 startPc)
{
    SvuUnitState& u = svuUnits[unit];
    u8* base = static_cast<u8*>(u.codeReserve->GetPtr());
    // Space is tested only here, before anything is emitted, so a whole program must fit in the
    // headroom. A code pointer that is still null also fails the first test and leads to a reset.
    if (u.codePtr < base || u.codePtr >= base + u.codeReserve->GetReserveSizeInBytes() - SvuCacheHeadroom)
    {
        Console.WriteLine("SuperVU%u: Recompiler cache reset...", unit);
        if (programRunning)
        {
            // The running program returns from this call into the cache: the reset waits until it
            // has left, and it goes on from here at its next run.
            resetPending = true;
            return nullptr;
        }
        resetBothUnits();
    }

    svuCompilingVU = unit;
    svuCurrentVU = &unitRegs(unit);
    // Added only after the possible reset above, which would empty this list. Code emitted for the
    // program may hold its address, which the unique_ptr keeps fixed while the list changes.
    u.programList.push_back(std::make_unique<VuRecFunction>());
    VuRecFunction* f = u.programList.back().get();
    svuCurrentFunction = f;
    f->startPc = startPc;

    std::fill_n(u.pcEntries.get(), svuMemorySize(unit) / 8, VuRecPcEntry{nullptr});
    svuBlockList.clear();

    try
    {
        sVUbuildBlockGraph(nullptr, startPc, svuEmptyPipelines());
        // Parents are filled in from the children once the graph is complete, as later blocks may
        // link back to earlier ones.
        for (const auto& block : svuBlockList)
            for (VuRecBaseBlock* child : block->children)
                child->parents.push_back(block.get());
        if (!svuBlockList.empty())
            svuBlockList.front()->type |= SvuBlockFunction;

        for (const auto& block : svuBlockList)
            sVUlocalLiveness(*block);
        sVUsolveLiveness();
        sVUeliminateDeadFlags();
        sVUpreassignAll();

        // Emission starts at the unit's code pointer, which moves on only after success; if a pass
        // throws, the next compile writes over the partial code.
        xSetPtr(u.codePtr);
        svuBranchState = 0;
        svuEmitProgram();
    }
    catch (...)
    {
        // A half-built program has no code and no ranges: nothing could ever find or drop it.
        u.programList.pop_back();
        svuCurrentFunction = nullptr;
        svuBlockList.clear();
        throw;
    }
    u.codePtr = xGetPtr();

    const u8* micro = svuCurrentVU->microMemory;
    for (const auto& block : svuBlockList)
    {
        // The end is exclusive: a block from 0x100 to 0x140 gives a 64-byte copy. These copies
        // serve both the overlap test in sVUclearRange and the comparison in sVUmatchesMemory.
        const u16 size = u16(block->endPc - block->startPc);
        auto copy = std::make_unique<u8[]>(size);
        std::memcpy(copy.get(), micro + block->startPc, size);
        f->ranges.push_back({block->startPc, size, std::move(copy)});
    }
    svuBlockList.clear();
    return f;
}

// ---- running ------------------------------------------------------------------------------------

void svuEnterCode(u32 startPc, u32 unit)
{
    SvuUnitState& u = svuUnits[unit];
    svuRunCycles = 0;
    svuRunningStart = startPc;
    svuRunningUnit = unit;
    // Resume code is used only if TPC is still where the last run left it; a program started
    // elsewhere in between goes through the normal lookup.
    if (u.resumeCode && startPc == u.resumeTpc)
        svuEntryTarget = u.resumeCode;
    else
    {
        // A program entered afresh has left none of its blocks yet: a write-back record must not take
        // the cells of a block of the same start in the program that ran before.
        svuLastBlockExecuted[unit] = SvuNoBlock;
        svuEntryTarget = sVUfindOrCompile(startPc, unit);
    }
    // Cleared once the target is chosen, so a resume address found after the run can only have
    // been stored by that run.
    forgetResume(u);
    // Set after the lookup, so a full cache met there is reset at once; only compiles requested by
    // running code have to postpone it.
    programRunning = true;
    GeneratedCodeGate gate;
    try
    {
        gate.Run(reinterpret_cast<const void*>(&svuEnterStub));
    }
    catch (...)
    {
        programRunning = false;
        // An exception skips the leaving stub, which would otherwise have put the EE's MXCSR back.
        _mm_setcsr(fpuMxcsr.bitmask);
        if (resetPending)
            resetBothUnits();
        throw;
    }
    programRunning = false;
    if (u.resumeCode)
        u.resumeTpc = unitRegs(unit).VI[VuRegTpc].UL[0] & svuPcMask(unit);
    // Comes last, as the reset also discards the resume point: the next entry then starts from TPC
    // with a fresh compile.
    if (resetPending)
        resetBothUnits();
}

void sVUprogramEnd(u32, u32 unit)
{
    VURegisters& vu = unitRegs(unit);
    vu.cycle += svuRunCycles;
    svuCurrentVU = &vu;
    // The VU counter gets the full run, but the EE is charged for at most 3000 cycles: a run of
    // 5000 with a steal factor of 2 adds 6000, not 10000.
    cpuRegs.cycle += std::min(svuRunCycles, MaxStolenRun) * emuConfig.Speedhacks.VUCycleSteal;
    // A result still in flight is made visible now, since no generated code will be running to
    // deliver it.
    if (svuQLandCycle > 0)
        vu.VI[VuRegQ] = vu.pendingQ;
    if (unit == 1 && svuPLandCycle > 0)
        vu.VI[VuRegP] = vu.pendingP;
}

// ---- the back ends ------------------------------------------------------------------------------

void SuperVuRecompiler::Reserve()
{
    if (!svuCodeGenBuilt)
    {
        Exception::RuntimeError ex;
        ex.SetDiagMsg(wxString::Format(L"%s: this build has no code generator to use it.",
                                       HostAddressMap::entry(m_slot).name));
        throw ex;
    }
    sVUreserveCache(m_index, m_cache);
}

void SuperVuRecompiler::Shutdown()
{
    // The unit's borrowed pointers are dropped before the reservation they point into is freed.
    sVUshutdown(m_index);
    m_cache.reset();
}

void SuperVuRecompiler::Reset()
{
    sVUresetLists(m_index);
}

void SuperVuRecompiler::Execute(u32 cycles)
{
    if (!svuUnits[m_index].codeReserve || !svuUnits[m_index].functionByPc)
        return;
    // VU0's VPU_STAT holds the running bits of both units: bit 0 for VU0 and bit 8 for VU1.
    u32& vpuStat = VU0.VI[VuRegVpuStat].UL[0];
    if (m_index == 0)
    {
        if (!(vpuStat & 0x1))
            return;
        // The cycles argument limits VU0 only; VU1 runs against svuVu1CycleBudget.
        svuVu0CycleBudget = cycles;
        svuEnterCode(VU0.VI[VuRegTpc].UL[0] & 0xFFF, 0);
        return;
    }
    // A program that spent the safety budget gave up its turn: it goes on at the next call, in the
    // same program when it left at a branch within it.
    while (vpuStat & 0x100)
    {
        svuEnterCode(VU1.VI[VuRegTpc].UL[0] & 0x3FFF, 1);
        // A run that ends below the budget with the bit still set, as when a reset was waiting, is
        // entered again at once.
        if (svuRunCycles >= svuVu1CycleBudget)
            return;
    }
}

void SuperVuRecompiler::Clear(u32 addr, u32 size)
{
    sVUclearRange(addr, size, m_index);
}
