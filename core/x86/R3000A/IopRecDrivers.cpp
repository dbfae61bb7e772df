// Constant propagation of the IOP recompiler and the operand drivers its translators are written
// against: a known register is written to IopCpuRegs only when something needs it there.
#include <cstring>

#include "IOP/IopImports.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// Keeps track of guest registers whose values are known at compile time and, from which operands
// are known, picks the callback that folds or emits an instruction. The drivers first release the
// allocator's hold on the registers involved, then call one case, and those with a destination
// mark it known or unknown to match. Code that reads a register from memory needs a flush first.
// Branches save this state and restore it to compile a second path from the same point.
u32 iopRecConstMask;
// A set bit says that memory already holds the known value, so iopRecFlushConst emits the store
// once.
u32 iopRecConstFlushed;
u32 iopRecConstValues[32];

void iopRecFlushConst(int reg)
{
    const u32 bit = 1u << reg;
    if (reg == 0 || !(iopRecConstMask & bit) || (iopRecConstFlushed & bit))
        return;
    xMOV_M32_Imm32(iopGprAddr(reg), static_cast<s32>(iopRecConstValues[reg]));
    iopRecConstFlushed |= bit;
}

void iopRecFlushConsts()
{
    for (int r = 1; r < 32 && (iopRecConstMask & ~iopRecConstFlushed); ++r)
        iopRecFlushConst(r);
}

void iopRecFlushUnusedRegs()
{
    // Usage is judged from the following instruction's record; at the block's end the current
    // record is used instead of stepping past it.
    const RegUsageRecord* record = iopRecCompilePc >= iopRecBlockEndPc ? curRegUsage : curRegUsage + 1;
    for (int r = 0; r < 34; ++r)
    {
        if (record->gpr[r] & RU_USED)
            continue;
        if (r < 32)
            iopRecFlushConst(r);
        _releaseX86reg(X86K_IOP_GPR, r, 1);
    }
}

void iopRecPrepareSource(int reg)
{
    if (reg == 0)
        return;
    if (iopRecIsConst(reg))
        iopRecFlushConst(reg);
    else
        _releaseX86reg(X86K_IOP_GPR, reg, 0);
}

void iopRecPrepareDest(int reg)
{
    iopRecClearConst(reg);
    if (reg)
        _releaseX86reg(X86K_IOP_GPR, reg, 2);
}

namespace
{
// There is one static copy, so a second save before the restore would overwrite the first. The
// compile pc is not in it; twoPaths sets that back by 4 itself.
struct SavedBranchState
{
    u32 mask, flushed;
    u32 values[32];
    X86RegSlot slots[8];
    int freeCursor;
    u16 useClock;
    u32 blockCycles;
    RegUsageRecord* usage;
} saved;
} // namespace

void iopRecSaveBranchState()
{
    saved.mask = iopRecConstMask;
    saved.flushed = iopRecConstFlushed;
    std::memcpy(saved.values, iopRecConstValues, sizeof(saved.values));
    std::memcpy(saved.slots, x86RegSlots, sizeof(saved.slots));
    saved.freeCursor = x86FreeCursor;
    saved.useClock = x86UseClock;
    saved.blockCycles = iopRecBlockCycles;
    saved.usage = curRegUsage;
}

void iopRecRestoreBranchState()
{
    iopRecConstMask = saved.mask;
    iopRecConstFlushed = saved.flushed;
    std::memcpy(iopRecConstValues, saved.values, sizeof(saved.values));
    std::memcpy(x86RegSlots, saved.slots, sizeof(saved.slots));
    x86FreeCursor = saved.freeCursor;
    x86UseClock = saved.useClock;
    iopRecBlockCycles = saved.blockCycles;
    curRegUsage = saved.usage;
}

// Drivers ------------------------------------------------------------------------------------------

void iopRecCodegenRdRsRt(const IopRecCases& cases)
{
    const int rd = iopRd(), rs = iopRs(), rt = iopRt();
    if (rd == 0)
        return;
    _releaseX86reg(X86K_IOP_GPR, rs, 1);
    _releaseX86reg(X86K_IOP_GPR, rt, 1);
    _releaseX86reg(X86K_IOP_GPR, rd, 0);
    if (iopRecIsConst(rs) && iopRecIsConst(rt))
    {
        // Marks rd as known but passes its present value, so an operand that is the same register
        // is still intact when constCase reads it.
        iopRecSetConst(rd, iopRecConstValues[rd]);
        cases.constCase(0);
        return;
    }
    if (iopRecIsConst(rs))
        cases.sConstCase(0);
    else if (iopRecIsConst(rt))
        cases.tConstCase(0);
    else
        cases.runCase(0);
    // Cleared after the case, because rd may also be the known source whose value the case reads.
    iopRecClearConst(rd);
}

namespace
{
// genCodeBoundary takes its function as a template argument, so a handler found while compiling
// has to arrive as a parameter, in ecx under fastcall.
int TAVRO_FASTCALL callImport(IrxHandler handler)
{
    return handler();
}

// The tag word of an IOP module's import stub: served on the host when there is a handler.
void importStubHook()
{
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&iopRegs.code), static_cast<s32>(iopRegs.code));
    xMOV_M32_Imm32(iopPcAddr(), static_cast<s32>(iopRecCompilePc));
    iopRecSpillScratch();
    // The handler takes no arguments, so known guest registers must be in memory before the call.
    iopRecFlushConsts();
    const char* library = irxImportLibraryName(iopRecCompilePc);
    const IrxHandler handler = library ? irxImportHandler(library, static_cast<u16>(iopRegs.code)) : nullptr;
    if (!handler)
        return;
    xMOV_R32_Imm32(1, static_cast<u32>(reinterpret_cast<uptr>(handler)));
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&callImport>));
    // A nonzero result leaves the block for the dispatcher, which reads pc afresh; zero falls
    // through to the next instruction's code.
    xCMP_R32_Imm(0, 0);
    xEmitJumpTo(xCC_NE, iopRecDispatcher, false);
}
} // namespace

namespace
{
// dst = src op something known at compile time: folded when src is known.
void oneSourceCodegen(int dst, int src, IopRecCase constCase, IopRecCase runCase)
{
    _releaseX86reg(X86K_IOP_GPR, src, 1);
    _releaseX86reg(X86K_IOP_GPR, dst, 0);
    if (iopRecIsConst(src))
    {
        iopRecSetConst(dst, iopRecConstValues[dst]);
        constCase(0);
        return;
    }
    runCase(0);
    iopRecClearConst(dst);
}
} // namespace

void iopRecCodegenRtRsImm(IopRecCase constCase, IopRecCase runCase)
{
    const int rt = iopRt(), rs = iopRs();
    if (rt == 0)
    {
        // An upper half of 0x2400 encodes ADDIU from register 0 to register 0, which changes no
        // guest register, so the low half is free to carry the import's number.
        if ((iopRegs.code >> 16) == 0x2400)
            importStubHook();
        return;
    }
    oneSourceCodegen(rt, rs, constCase, runCase);
}

void iopRecCodegenRdRtSa(IopRecCase constCase, IopRecCase runCase)
{
    const int rd = iopRd(), rt = iopRt();
    if (rd != 0)
        oneSourceCodegen(rd, rt, constCase, runCase);
}

// There is no destination here, so constant marks are left as they are; a case that writes
// registers has to update them itself or leave that to its caller.
void iopRecCodegenRsRt(const IopRecCases& cases, bool hiLo)
{
    const int rs = iopRs(), rt = iopRt();
    _releaseX86reg(X86K_IOP_GPR, rs, 1);
    _releaseX86reg(X86K_IOP_GPR, rt, 1);
    if (hiLo)
    {
        _releaseX86reg(X86K_IOP_GPR, IopHi, 1);
        _releaseX86reg(X86K_IOP_GPR, IopLo, 1);
    }
    if (iopRecIsConst(rs) && iopRecIsConst(rt))
        cases.constCase(0);
    else if (iopRecIsConst(rs))
        cases.sConstCase(0);
    else if (iopRecIsConst(rt))
        cases.tConstCase(0);
    else
        cases.runCase(0);
}
