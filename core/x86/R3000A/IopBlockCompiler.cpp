// The IOP block compiler: where a block ends, whether it is an idle loop, the usage records, the
// loop over its instructions, and the branch services that end it with the cycle accounting.
#include <algorithm>
#include <cstring>

#include "IOP/IopEvents.h"
#include "IOP/IopMemory.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// State of the block being compiled, shared with the instruction translators. iopRecCompilePc is
// the next guest address to translate, and a nonzero iopRecBranchState means that the block's
// ending has been emitted or is being emitted, which stops the loop in compileBlock.
u32 iopRecCompilePc;
u32 iopRecBlockEndPc;
u32 iopRecBranchTarget;
u8 iopRecIdleLoop;
u32 iopRecBlockCycles;
u32 iopRecCyclePenalty;
int iopRecBranchState;
u8 iopRecInTakenDelaySlot;
uptr* iopRecCurBlockLut;
RecBlockRecord* iopRecCurBlockRecord;

namespace
{
// A block never runs past this many instructions, so one block's code always fits in the cache's
// margin (a long run of guest code without a branch would otherwise overrun it).
constexpr u32 MaxBlockInstructions = 512;

bool isBranchOrJump(u32 w)
{
    const u32 op = w >> 26;
    if (op == 0)
        return (w & 0x3F) == 8 || (w & 0x3F) == 9;
    // Clearing bits 0 and 4 of rt leaves zero for just these four values; rt 2, for instance,
    // stays 2 and is no branch.
    if (op == 1)
        return (((w >> 16) & 0x1F) & ~0x11u) == 0; // rt 0, 1, 16, 17
    return op >= 2 && op <= 7;
}

u32 branchTargetOf(u32 address, u32 w)
{
    // The offset counts instructions from the delay slot and is sign-extended: at 0x1000, an
    // offset field of 0xFFFF gives 0x1004 - 4 = 0x1000, a branch to itself.
    return address + 4 + (static_cast<u32>(static_cast<s32>(static_cast<s16>(w))) << 2);
}

// Finds the block's end and its static target without emitting code. The block stops before an
// address that already has compiled code, at the instruction limit, or after a branch and its
// delay slot. The target stays IopRecNoTarget unless a branch or jump with an encoded target ends
// the scan.
void scanBlock(u32 start)
{
    const uptr compile = reinterpret_cast<uptr>(iopRecJitCompile);
    const uptr inBlock = reinterpret_cast<uptr>(iopRecJitCompileInBlock);
    iopRecBranchTarget = IopRecNoTarget;
    for (u32 a = start;; a += 4)
    {
        // The start is exempt: compileBlock has already pointed its entry at the new code, so it
        // would look compiled and give an empty block.
        if (a != start)
        {
            const uptr entry = *iopRecEntry(a);
            if ((entry != compile && entry != inBlock) || (a - start) / 4 >= MaxBlockInstructions)
            {
                iopRecBlockEndPc = a;
                return;
            }
        }
        const u32 w = iopRead32(a);
        const u32 op = w >> 26;
        if (op == 0 && ((w & 0x3F) == 8 || (w & 0x3F) == 9))
        {
            iopRecBlockEndPc = a + 8;
            return;
        }
        if (op == 2 || op == 3)
        {
            // A jump replaces the low 28 bits of the delay slot's address and keeps its top four.
            iopRecBranchTarget = ((a + 4) & 0xF0000000) | ((w & 0x03FFFFFF) << 2);
            iopRecBlockEndPc = a + 8;
            return;
        }
        if (isBranchOrJump(w))
        {
            const u32 t = branchTargetOf(a, w);
            iopRecBranchTarget = t;
            // A branch back into the middle of the block cuts it at the target, so the loop gets a
            // block of its own. With start 0x100 and a branch at 0x120 to 0x110, this block ends
            // at 0x110; one compiled from 0x110 has its target at the start and runs to 0x128.
            iopRecBlockEndPc = start < t && t < a ? t : a + 8;
            return;
        }
    }
}

bool isIdleLoop(u32 start)
{
    if (iopRecBranchTarget != start)
        return false;
    // Only the branch, eight bytes before the end, may be something other than a NOP (word 0). No
    // other instruction can then change what the branch tests.
    for (u32 a = start; a < iopRecBlockEndPc; a += 4)
        if (a != iopRecBlockEndPc - 8 && iopRead32(a) != 0)
            return false;
    return true;
}

// Fills one usage record per instruction, walking backwards because what an instruction may keep
// in registers depends on later uses. Record n describes the state after the block, and each
// earlier record starts as a copy of its successor.
void analyzeBlock(u32 start, u32 n)
{
    if (n + 1 > iopRecInstCacheSize)
    {
        delete[] iopRecInstCache;
        // The size is zeroed before the allocation, so after a failure the next call allocates
        // again instead of using a null cache.
        iopRecInstCacheSize = 0;
        iopRecInstCache = new (std::nothrow) RegUsageRecord[n + 10];
        if (!iopRecInstCache)
            throw Exception::OutOfMemory(L"R3000 InstCache.");
        iopRecInstCacheSize = n + 10;
    }
    _resetRegUsageRecord(&iopRecInstCache[n]);
    for (u32 k = n; k-- > 0;)
    {
        iopRegs.code = iopRead32(start + 4 * k);
        iopRecInstCache[k] = iopRecInstCache[k + 1];
        iopRecAnalyzeInstruction(&iopRecInstCache[k], &iopRecInstCache[k + 1]);
    }
}

// Fetches, counts and translates the instruction at iopRecCompilePc.
void compileInstruction(bool inDelaySlot)
{
    const u32 w = iopRead32(iopRecCompilePc);
    iopRecBlockCycles += 1;
    // Advanced before the translator runs, so a branch translator finds the address of its delay
    // slot here.
    iopRecCompilePc += 4;
    // Starting from record 0, this makes instruction k see record k + 1, the state after it.
    ++curRegUsage;
    iopRegs.code = w;
    iopRecCyclePenalty = 0;
    // A branch in a delay slot would compile beyond its block and clobber the saved branch state.
    if (inDelaySlot && isBranchOrJump(w))
        Console.WriteWarning("IOP branch %x in delay slot!", w);
    else
        iopRecPrimary[w >> 26]();
    iopRecBlockCycles += iopRecCyclePenalty;
    _unmarkNeededX86regs();
}

void compileBlock(u32 pc)
{
    if (!iopRecPageMapped(pc))
    {
        Exception::RuntimeError ex;
        ex.SetDiagMsg(wxString::Format(
            L"IOP recompiler: compile of a guest address without code memory, addr=0x%08x", pc));
        throw ex;
    }
    // The reset must come before anything of this block is recorded, because it discards compiled
    // code.
    if (iopRecCacheNearlyFull())
        iopRecReset();
    if (!iopRecCodePtr)
        throw Exception::OutOfMemory(L"R3000A Recompiler Cache");

    xSetPtr(iopRecCodePtr);
    u8* const start = xGetAlignedCallTarget();

    const u32 key = iopRecKey(pc);
    iopRecCurBlockLut = iopRecEntry(pc);
    const int found = iopRecBlockTable.FindIndex(key);
    // The lookup result counts only when that record starts exactly at this key; the old record is
    // then replaced.
    if (found >= 0 && iopRecBlockTable[found].startPc == key)
        iopRecBlockTable.Remove(found);
    iopRecCurBlockRecord = iopRecBlockTable.Insert(key, reinterpret_cast<uptr>(start));
    *iopRecCurBlockLut = reinterpret_cast<uptr>(start);

    iopRecBranchState = 0;
    iopRecBlockCycles = 0;
    iopRecCompilePc = pc;
    iopRecInTakenDelaySlot = 0;
    // Guest register 0 starts as a known zero that needs no write; no other register is known on
    // entry.
    iopRecConstMask = 1;
    iopRecConstFlushed = 1;
    iopRecConstValues[0] = 0;
    regAllocResetX86();
    iopRecBlockEndPc = IopRecNoTarget;

    scanBlock(pc);
    iopRecIdleLoop = isIdleLoop(pc);
    const u32 n = (iopRecBlockEndPc - pc) / 4;
    analyzeBlock(pc, n);

    curRegUsage = iopRecInstCache;
    while (iopRecBranchState == 0 && iopRecCompilePc < iopRecBlockEndPc)
        compileInstruction(false);

    iopRecCurBlockRecord->guestInstrCount = static_cast<u16>((iopRecCompilePc - pc) / 4);
    // Inner addresses without code get the in-block stub. scanBlock treats both stubs as not
    // compiled, and an entry that already has code is kept.
    for (u32 a = pc + 4; a < iopRecCompilePc; a += 4)
    {
        uptr* entry = iopRecEntry(a);
        if (*entry == reinterpret_cast<uptr>(iopRecJitCompile))
            *entry = reinterpret_cast<uptr>(iopRecJitCompileInBlock);
    }
    // Addresses with bit 28 set do not count. The mask drops bits 31 and 29, so 0x80012340 and
    // 0xA0012340 both count as 0x00012340.
    if (!(iopRecCompilePc & 0x10000000))
        iopRecMaxCompiledAddr = std::max(iopRecMaxCompiledAddr, iopRecCompilePc & 0x5FFFFFFF);

    // No branch ended the block, so it runs on into the next one. Ten plain instructions add 10 to
    // the cycle counter and take 80 from iopCycleEE; neither the budget nor the next event is
    // tested here.
    if (iopRecBranchState == 0)
    {
        xADD_M32_Imm(reinterpret_cast<uptr>(&iopRegs.cycle), static_cast<s32>(iopRecBlockCycles));
        xSUB_M32_Imm(reinterpret_cast<uptr>(&iopCycleEE), static_cast<s32>(8 * iopRecBlockCycles));
        iopRecSpillScratch();
        iopRecFlushConsts();
        xMOV_M32_Imm32(iopPcAddr(), static_cast<s32>(iopRecCompilePc));
        iopRecEmitLinkedJump(iopRecBlockEndPc);
        iopRecBranchState = 3;
    }

    iopRecCurBlockRecord->hostCodeSize = static_cast<u16>(xGetPtr() - start);
    iopRecCodePtr = xGetPtr();
    iopRecCurBlockLut = nullptr;
    iopRecCurBlockRecord = nullptr;
}

void emitCycleUpdateAndExitTest()
{
    // Leaves the updated cycle count in eax, which iopRecBranchTest goes on to use. The exit jump
    // reads the flags of the subtraction, so nothing that changes flags may come between them.
    xMOV_R32_M32(0, reinterpret_cast<uptr>(&iopRegs.cycle));
    xADD_R32_Imm(0, static_cast<s32>(iopRecBlockCycles));
    xMOV_M32_R32(reinterpret_cast<uptr>(&iopRegs.cycle), 0);
    xSUB_M32_Imm(reinterpret_cast<uptr>(&iopCycleEE), static_cast<s32>(8 * iopRecBlockCycles));
    xEmitJumpTo(xCC_LE, iopRecExitCode, false);
}

// An idle loop waits for the next event: the cycles up to it (or the whole remaining budget,
// whichever is less) pass in one step. When the event is already due or the budget is gone, one
// pass of the loop is charged instead, so time never stands still or runs backwards.
void emitIdleCycleSkip()
{
    xMOV_R32_M32(0, reinterpret_cast<uptr>(&iopNextEventCycle));
    xSUB_R32_M32(0, reinterpret_cast<uptr>(&iopRegs.cycle));
    xMOV_R32_M32(2, reinterpret_cast<uptr>(&iopCycleEE));
    // The budget is rounded up to whole IOP cycles so that the skip uses it up. With 401 left and
    // an event 100 cycles away, 408 >> 3 = 51 is the smaller; 408 is subtracted, leaving -7, and
    // the exit is taken.
    xADD_R32_Imm(2, 7);
    xSAR_R32_Imm8(2, 3);
    xCMP_R32_R32(2, 0);
    xCMOV.L.EmitRegReg(eax, edx);
    xTEST_R32_R32(0, 0);
    u8* const ahead = xJG_Rel8(0);
    xMOV_R32_Imm32(0, iopRecBlockCycles);
    xPatchRel8(ahead);
    xADD_M32_R32(reinterpret_cast<uptr>(&iopRegs.cycle), 0);
    xSHL_R32_Imm8(0, 3);
    xSUB_M32_R32(reinterpret_cast<uptr>(&iopCycleEE), 0);
    xEmitJumpTo(xCC_LE, iopRecExitCode, false);
}

void emitEventTestCall(u32 target)
{
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&iopRecEventTestFromCode>));
    // The event test can change the pc, and then the linked jump that follows would go to the
    // wrong place. Without a fixed target the caller goes through the dispatcher anyway.
    if (target != IopRecNoTarget)
    {
        xCMP_M32_Imm(iopPcAddr(), static_cast<s32>(target));
        xEmitJumpTo(xCC_NE, iopRecDispatcher, false);
    }
}
} // namespace

void TAVRO_FASTCALL iopRecEventTestFromCode()
{
    iopEventTest();
}

void TAVRO_FASTCALL iopRecCompileBlock(u32 pc)
{
    try
    {
        compileBlock(pc);
    }
    catch (...)
    {
        // The half-built block is in the table and its entry: only a reset takes it out.
        iopRecCurBlockLut = nullptr;
        iopRecCurBlockRecord = nullptr;
        regAllocResetX86();
        iopRecReset();
        throw;
    }
}

void iopRecCompileDelaySlot(bool taken)
{
    iopRecInTakenDelaySlot = taken;
    compileInstruction(true);
    iopRecInTakenDelaySlot = 0;
}

void iopRecSpillScratch()
{
    // Slots 0 to 2 are eax, ecx and edx, which the cycle accounting overwrites and a C++ call need
    // not preserve.
    for (int r = 0; r < 3; ++r)
        if (x86RegSlots[r].inUse)
            _spillX86reg(r);
}

void iopRecEmitLinkedJump(u32 target)
{
    u32* site = xJMP_Rel32(0);
    iopRecBlockTable.Link(iopRecKey(target), reinterpret_cast<uptr>(site));
}

void iopRecBranchTest(u32 target)
{
    // Only the way back to the loop's start may skip time; the path that leaves the loop is
    // charged normally.
    if (iopRecIdleLoop && emuConfig.Speedhacks.WaitLoop && target == iopRecBranchTarget)
    {
        emitIdleCycleSkip();
        emitEventTestCall(target);
        return;
    }
    emitCycleUpdateAndExitTest();
    // The sign of the difference decides, which survives counter wrap: cycle 0x10 against event
    // 0xFFFFFFF0 gives 0x20, so the event is due.
    xSUB_R32_M32(0, reinterpret_cast<uptr>(&iopNextEventCycle));
    u8* const noEvent = xJS_Rel8(0);
    emitEventTestCall(target);
    xPatchRel8(noEvent);
}

void iopRecSetBranchImm(u32 target)
{
    iopRecBranchState = 1;
    // The pc, the registers and the known values must be in memory before the test, which can
    // leave the block or call C++ code.
    xMOV_M32_Imm32(iopPcAddr(), static_cast<s32>(target));
    iopRecSpillScratch();
    iopRecFlushConsts();
    iopRecBranchTest(target);
    iopRecEmitLinkedJump(target);
}

namespace
{
// The jump target travels in esi across the delay slot, which may change the register itself.
void bindTargetRegister(int reg, bool linkFirst, u32 link)
{
    _bindX86reg(6, X86K_WRITEBACK, 0, RM_WRITE);
    if (linkFirst)
        xMOV_R32_Imm32(6, link);
    else if (iopRecIsConst(reg))
        xMOV_R32_Imm32(6, iopRecConstValues[reg]);
    else
        xMOV_R32_M32(6, iopGprAddr(reg));
}

void storeTargetToPc()
{
    // If translating the delay slot took esi for something else, the target was written back to
    // regWritebackWord and is read from there.
    X86RegSlot& s = x86RegSlots[6];
    if (s.inUse && s.kind == X86K_WRITEBACK)
    {
        xMOV_M32_R32(iopPcAddr(), 6);
        s.inUse = 0;
    }
    else
    {
        xMOV_R32_M32(0, reinterpret_cast<uptr>(&regWritebackWord));
        xMOV_M32_R32(iopPcAddr(), 0);
    }
}

void endWithRegisterJump()
{
    iopRecBranchState = 1;
    iopRecSpillScratch();
    iopRecFlushConsts();
    // The target is known only at run time, so there is no pc comparison and no linked jump, only
    // the dispatcher.
    iopRecBranchTest(IopRecNoTarget);
    xEmitJumpTo(xCC_Always, iopRecDispatcher, false);
}
} // namespace

void iopRecSetBranchReg(int reg)
{
    iopRecBranchState = 1;
    bindTargetRegister(reg, false, 0);
    iopRecCompileDelaySlot(true);
    storeTargetToPc();
    endWithRegisterJump();
}

void iopRecJR()
{
    iopRecSetBranchReg(iopRs());
}

void iopRecJALR()
{
    const int rs = iopRs(), rd = iopRd();
    // iopRecCompilePc already points at the delay slot: a JALR at 0x1000 links to 0x1008.
    const u32 after = iopRecCompilePc + 4;
    // The link is written before the target is read: JALR r, r goes past its own delay slot.
    bindTargetRegister(rs, rd != 0 && rd == rs, after);
    if (rd)
    {
        _releaseX86reg(X86K_IOP_GPR, rd, 2);
        iopRecSetConst(rd, after);
    }
    iopRecCompileDelaySlot(true);
    storeTargetToPc();
    endWithRegisterJump();
}
