// SuperVU's code generation: emits the block graph of a program into the unit's cache, links the
// blocks, and emits each instruction pair with its pending Q and P results, flag cells and the
// D, T, M and I bits around the op emitters.

#include "x86/SuperVU/SuperVuCodeGen.h"

#include <algorithm>
#include <cstring>

#include "Hw/Hw.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "VIF/Vif.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/SuperVU/SuperVuLower.h"
#include "x86emitter.h"

VuRecBaseBlock* svuCurrentBlock = nullptr;
VuRecInstruction* svuCurrentInst = nullptr;
u32 svuOperandInfo = 0;
u32 *svuStatusSrc = nullptr, *svuMacSrc = nullptr, *svuClipSrc = nullptr;
u32 *svuLastStatusCell = nullptr, *svuLastMacCell = nullptr, *svuLastClipCell = nullptr;
u32* svuLastIImmediate = nullptr;
bool svuQDirect = false;
u32 svuPendingQP = 0;
s32 svuQWriteCycle = 0, svuPWriteCycle = 0;
int svuJumpSlot = 0;
int svuJumpViaSlot = 0;
int svuKickCountdown = 0, svuXgkickReg = -1;

u32 svuLastBlockExecuted[2] = {SvuNoBlock, SvuNoBlock};
u32 svuBranchViCell = 0;
u32 svuSavedEax = 0;
u32 svuVu1CycleBudget = SvuVu1DefaultBudget;

namespace
{
constexpr u32 LowerWaitQ = 0x800003BF;
constexpr u32 LowerWaitP = 0x800007BF;

VURegisters& vu()
{
    return *svuCurrentVU;
}

u32* viCell(int reg)
{
    return &vu().VI[reg].UL[0];
}

u32 lowerAt(u32 pc)
{
    u32 w;
    std::memcpy(&w, vu().microMemory + pc, 4);
    return w;
}

u32 upperAt(u32 pc)
{
    u32 w;
    std::memcpy(&w, vu().microMemory + pc + 4, 4);
    return w;
}

void TAVRO_FASTCALL raiseIntcFromCode(u32 line)
{
    eeRaiseIntc(line);
}

uptr vifStatAddress(u32 unit)
{
    const u32 base = unit ? vif1Regs.base : vif0Regs.base;
    return svuAddr(&eeHwRegs.image[(base + VifStat) & 0xFFFC]);
}

void flushAll()
{
    for (int i = 0; i < 8; ++i)
        if (xmmRegSlots[i].inUse)
            _spillXMMreg(i);
    svuFlushX86();
}

uptr lastBlockCell()
{
    return svuAddr(&svuLastBlockExecuted[svuCompilingVU]);
}

void copyCell(u32* to, const u32* from)
{
    xMOV_R32_M32(SvuEax, svuAddr(from));
    xMOV_M32_R32(svuAddr(to), SvuEax);
}

void emitHalf(VURegisters& unit, u32 word, int half, VuRecInstruction& rec, SvuOpEmitter op)
{
    unit.code = word;
    svuOperandInfo = svuBindPreassigned(half, rec);
    if (half == 0 && (rec.regs[1].pipe == VuPipeFmac))
        svuOperandInfo |= 0x80000000u;
    if (svuJumpSlot > 0)
        _markNeededX86reg(0, X86K_WRITEBACK2);
    if (svuXgkickReg >= 0)
        _markNeededX86reg(0, X86K_XGKICK);
    op(unit, svuOperandInfo);
    _unmarkNeededXMMregs();
    _unmarkNeededX86regs();
}

// Does a later record of the block read Q before the next Q write? Then the result is timed.
bool qResultIsTimed(VuRecInstList::iterator at, VuRecInstList::iterator end, u32 pc)
{
    for (auto it = std::next(at); it != end; ++it)
    {
        if (it->isDummy())
        {
            if ((it->type & SvuWritesQ) && it->parentPc == s32(pc))
                return false;
            continue;
        }
        if (it->type & SvuReadsQ)
            return true;
        pc += 8;
        const u32 lower = lowerAt(pc);
        if (lower == LowerWaitQ || (it->regs[0].viWrite & VuUsesQ))
            return false;
    }
    return true;
}

// A pending Q or P result of an earlier pair is copied into VI[22] or VI[23] before a new one
// replaces it.
void copyEarlierPending(int p)
{
    const s32 writeCycle = p ? svuPWriteCycle : svuQWriteCycle;
    s32* land = p ? &svuPLandCycle : &svuQLandCycle;
    const uptr value = svuAddr(p ? &vu().pendingP : &vu().pendingQ);
    u32* home = viCell(p ? VuRegP : VuRegQ);
    if (writeCycle == 0)
    {
        xMOV_R32_M32(SvuEax, svuAddr(land));
        xOR_R32_R32(SvuEax, SvuEax);
        u8* skip = xJS_Rel8(0);
        copyCell(home, reinterpret_cast<const u32*>(value));
        xPatchRel8(skip);
    }
    else if (svuPendingQP & (1u << p))
    {
        copyCell(home, reinterpret_cast<const u32*>(value));
        svuPendingQP &= ~(1u << p);
    }
}

void emitTimedWrite(int p, const VuRecInstruction& rec)
{
    const int r = _getFreeX86reg(RM_WRITE);
    if (r < 0)
        throw Exception::RegisterAllocationFailure(L"SuperVU: no register for a Q or P landing cycle");
    xMOV_R32_M32(r, svuAddr(&svuRunCycles));
    xADD_R32_Imm(r, s32(rec.qpLatency) + rec.info.cycle);
    xMOV_M32_R32(svuAddr(p ? &svuPLandCycle : &svuQLandCycle), r);
    _releaseX86reg(X86K_TEMP, r, 2);
    x86RegSlots[r].inUse = 0;
    svuPendingQP |= 1u << p;
}

void emitQWrite(VuRecInstruction& rec, VuRecInstList::iterator at, u32 pc)
{
    const bool timed = qResultIsTimed(at, svuCurrentBlock->insts.end(), pc);
    if (!(rec.type & SvuReadsQ))
        copyEarlierPending(0);
    if (timed)
        emitTimedWrite(0, rec);
    else
    {
        svuPendingQP &= ~1u;
        svuQDirect = true;
        xMOV_M32_Imm32(svuAddr(&svuQLandCycle), s32(0x80000001u));
    }
    svuQWriteCycle = s32(rec.qpLatency) + rec.info.cycle;
}

void emitPWrite(VuRecInstruction& rec)
{
    copyEarlierPending(1);
    emitTimedWrite(1, rec);
    svuPWriteCycle = s32(rec.qpLatency) + rec.info.cycle;
}

// The real pair at pc, searched in every block whose range holds it. A delay-slot pair belongs to
// the branch's block and to the block that starts at it; the copy in one of the current block's
// parents is the one the path into this block ran.
VuRecInstruction* outsidePair(u32 pc, VuRecBaseBlock** owner)
{
    const auto& parents = svuCurrentBlock->parents;
    VuRecInstruction* found = nullptr;
    for (const auto& b : svuBlockList)
    {
        if (pc < b->startPc || pc >= b->endPc)
            continue;
        auto it = sVUpairAtPc(*b, pc);
        if (it == b->insts.end())
            continue;
        const bool parent = std::find(parents.begin(), parents.end(), b.get()) != parents.end();
        if (!found || parent)
        {
            *owner = b.get();
            found = &*it;
        }
        if (parent)
            break;
    }
    return found;
}

u32* cellOf(u32*& cell)
{
    if (!cell)
        cell = svuTakeFlagCell();
    return cell;
}

void emitWritebackRecord(VuRecInstruction& rec)
{
    VuRecBaseBlock& block = *svuCurrentBlock;
    const s32 parentPc = rec.parentPc;
    const bool inside = parentPc >= s32(block.startPc) && parentPc < s32(svuCompilePc);
    VuRecInstruction* parent = nullptr;
    VuRecInstruction* outside = nullptr;
    s32 parentStart = -1;
    if (inside)
        parent = &*sVUpairAtPc(block, u32(parentPc));
    else if (parentPc >= 0)
    {
        VuRecBaseBlock* owner = nullptr;
        outside = outsidePair(u32(parentPc), &owner);
        if (outside)
            for (VuRecBaseBlock* b : block.parents)
                if (b == owner)
                    parentStart = owner->startPc;
    }

    if (rec.type & SvuWritesClip)
    {
        if (parent)
        {
            if (!parent->clipWrite)
                Console.WriteLine("super ClipRead allocation error!");
            // A parent without a cell wrote straight into the clip flag's home.
            svuClipSrc = parent->clipWrite ? parent->clipWrite : viCell(VuRegClipFlag);
        }
        else if (emuConfig.Gamefixes.VuClipFlagHack || !outside)
            svuClipSrc = viCell(VuRegClipFlag);
        else if (parentStart >= 0)
        {
            u32* from = cellOf(outside->clipWrite);
            if (!svuClipSrc)
                svuClipSrc = viCell(VuRegClipFlag);
            // The clip flag's home already holds what the parent block left there.
            if (svuClipSrc != viCell(VuRegClipFlag))
            {
                xCMP_M32_Imm(lastBlockCell(), parentStart);
                u8* skip = xJNE_Rel8(0);
                copyCell(svuClipSrc, from);
                xPatchRel8(skip);
            }
        }
    }

    if (!(block.type & SvuBlockReadsFlags))
    {
        if (outside)
            for (u32* cell : {outside->statusWrite, outside->macWrite})
                // A parent in a block without readers wrote straight into the flag register,
                // which is no cell of its own to clear: it holds the flags the path left.
                if (cell && cell != viCell(VuRegStatusFlag) && cell != viCell(VuRegMacFlag))
                    xMOV_M32_Imm32(svuAddr(cell), 0);
        return;
    }

    struct FlagKind
    {
        u16 type;
        u32* VuRecInstruction::*write;
        u32** src;
        int home;
        const char* message;
    };
    const FlagKind kinds[] = {
        {SvuWritesStatus, &VuRecInstruction::statusWrite, &svuStatusSrc, VuRegStatusFlag,
         "super StatusRead allocation error!"},
        {SvuWritesMac, &VuRecInstruction::macWrite, &svuMacSrc, VuRegMacFlag, nullptr},
    };
    for (const FlagKind& k : kinds)
    {
        if (!(rec.type & k.type))
            continue;
        u32*& src = *k.src;
        if (parent)
        {
            if (!(parent->*k.write) && k.message)
                Console.WriteLine(k.message);
            src = parent->*k.write ? parent->*k.write : viCell(k.home);
        }
        else if (outside && parentStart >= 0)
        {
            u32* from = cellOf(outside->*k.write);
            if (!src)
                src = viCell(k.home);
            xCMP_M32_Imm(lastBlockCell(), parentStart);
            u8* skip = xJNE_Rel8(0);
            xMOV_R32_M32(SvuEax, svuAddr(from));
            xMOV_M32_Imm32(svuAddr(from), 0);
            xMOV_M32_R32(svuAddr(src), SvuEax);
            xPatchRel8(skip);
        }
        else if (outside)
        {
            u32* from = cellOf(outside->*k.write);
            u32* c = svuTakeFlagCell();
            xMOV_R32_M32(SvuEax, svuAddr(from));
            xMOV_M32_R32(svuAddr(c), SvuEax);
            xMOV_M32_Imm32(svuAddr(from), 0);
            src = c;
        }
        else
            src = viCell(k.home);
    }
}

void emitStopBit(u32 unit, u32 fbrstBit, u32 statBit, u32 line)
{
    xTEST_M32_Imm32(svuAddr(&VU0.VI[VuRegFbrst].UL[0]), s32(fbrstBit));
    u32* skip = xJE_Rel32(0);
    xOR_M32_Imm(svuAddr(&VU0.VI[VuRegVpuStat].UL[0]), s32(statBit));
    xMOV_R32_Imm32(SvuEcx, line);
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&raiseIntcFromCode>));
    xPatchRel32(skip);
    (void)unit;
}

// The lower half of a pair reads a VF register its upper half writes as it was before the pair:
// the value goes into the register the analysis set aside, which the lower half then reads as a
// held-back copy.
void copyValueBeforePair(int old, int vf)
{
    _takeTempXMMreg(old, XmmTypeFloat);
    xmmRegSlots[old].mode = 0;
    int holder = old;
    for (int r = 0; r < 8; ++r)
    {
        const XMMRegSlot& s = xmmRegSlots[r];
        if (s.inUse && s.kind == XMMK_VF && s.reg == vf && s.vu == (svuCurrentVU == &VU1) &&
            !SvuLower::svuHeldBack(r))
            holder = r;
    }
    xMOVAPS_Xmm_M128(old, SvuLower::svuVfMemoryCopy(holder, vf));
}

// Where both halves write one VF register the upper half's result stands. The lower half runs
// with VF0 as its destination, whose write every lower op leaves out, so that what else it does (a
// base register's step, R's advance) still happens.
void emitLowerWithoutItsVfWrite(VURegisters& unit, u32 lower, VuRecInstruction& rec)
{
    VuRegUsage& usage = rec.regs[0];
    const u8 vfWrite = usage.vfWrite;
    const s8 dest = rec.xmmDest[0];
    usage.vfWrite = 0;
    rec.xmmDest[0] = -1;
    emitHalf(unit, lower & ~(0x1Fu << 16), 0, rec, svuEmitLower);
    usage.vfWrite = vfWrite;
    rec.xmmDest[0] = dest;
}

void emitRealPair(VuRecInstruction& rec, VuRecInstList::iterator at)
{
    VURegisters& unit = vu();
    const u32 pc = svuCompilePc;
    const u32 lower = lowerAt(pc), upper = upperAt(pc);
    svuCompilePc += 8;

    const u32 writes = rec.regs[0].viWrite | rec.regs[1].viWrite;
    if (writes & (SvuStatus | SvuMac))
    {
        if (svuCurrentBlock->type & SvuBlockReadsFlags)
        {
            if (!rec.macWrite)
                rec.macWrite = svuTakeFlagCell();
            if (!rec.statusWrite)
                rec.statusWrite = svuTakeFlagCell();
        }
        else
        {
            rec.macWrite = svuMacSrc;
            rec.statusWrite = svuStatusSrc;
        }
    }
    if ((writes & SvuClip) && !rec.clipWrite)
        rec.clipWrite = svuTakeFlagCell();

    const u32 u = svuCompilingVU;
    if (u == 0 && (upper & (1u << 29)))
        xOR_M8_Imm(svuAddr(&VU0.stateFlags), 2);
    if (upper & ((1u << 28) | (1u << 27)))
    {
        // The interrupt routine is C++: nothing may stay in a register across it, and a scheduled
        // kick's address has no home to be reloaded from.
        if (svuKickCountdown > 0)
            svuEmitXgkick(unit);
        flushAll();
        if (upper & (1u << 28))
            emitStopBit(u, u ? 0x400 : 0x004, u ? 0x200 : 0x002, u ? 7 : 6);
        if (upper & (1u << 27))
            emitStopBit(u, u ? 0x800 : 0x008, u ? 0x400 : 0x004, u ? 7 : 6);
    }

    if (upper & (1u << 31))
    {
        emitHalf(unit, upper, 1, rec, svuEmitUpper);
        svuLastIImmediate = reinterpret_cast<u32*>(unit.microMemory + pc);
    }
    else
    {
        if (rec.regs[0].viWrite & VuUsesQ)
            emitQWrite(rec, at, pc);
        if (rec.regs[0].viWrite & VuUsesP)
            emitPWrite(rec);
        if (lower == LowerWaitQ)
            svuEmitQPLanding(0, true);
        if (lower == LowerWaitP)
            svuEmitQPLanding(1, true);

        const VuRegUsage& up = rec.regs[1];
        if (rec.xmmOldValue[0] >= 0)
            copyValueBeforePair(rec.xmmOldValue[0], up.vfWrite);
        emitHalf(unit, upper, 1, rec, svuEmitUpper);
        if (up.viWrite & SvuStatus)
            svuLastStatusCell = rec.statusWrite;

        if (rec.type & SvuCapturesVi)
        {
            const int r = _bindX86reg(-1, u ? (X86K_VU_VI | X86K_VU1) : X86K_VU_VI, rec.viCapture, RM_READ);
            xMOV_M32_R32(svuAddr(&svuBranchViCell), r);
        }
        if (!up.vfWrite || rec.regs[0].vfWrite != up.vfWrite)
            emitHalf(unit, lower, 0, rec, svuEmitLower);
        else
            emitLowerWithoutItsVfWrite(unit, lower, rec);
        if (rec.xmmOldValue[0] >= 0)
            xmmRegSlots[rec.xmmOldValue[0]] = {};
    }

    if (writes & SvuClip)
        svuLastClipCell = rec.clipWrite;
    if (writes & SvuStatus)
        svuLastStatusCell = rec.statusWrite;
    if (writes & SvuMac)
        svuLastMacCell = rec.macWrite;
}

// A program that ends leaves no block behind it: the next program's entry block must not take
// the flags of a parent it was not entered from.
void forgetLastBlock()
{
    xMOV_M32_Imm32(lastBlockCell(), s32(SvuNoBlock));
}

void emitProgramEnd(VuRecBaseBlock& block)
{
    flushAll();
    forgetLastBlock();
    const u32 u = svuCompilingVU;
    xAND_M32_Imm(svuAddr(&VU0.VI[VuRegVpuStat].UL[0]), u ? ~0x100 : ~0x1);
    xAND_M32_Imm(vifStatAddress(u), ~0x4);
    if (svuBranchState == 0)
        xMOV_M32_Imm32(svuAddr(viCell(VuRegTpc)), block.endPc);
    xEmitJumpTo(xCC_Always, reinterpret_cast<const void*>(&svuLeaveCode), false);
}

// A block that jumps back to itself or an earlier block can loop for ever on VU1; it gives up its
// turn once the safety budget is spent (TPC already holds the branch target).
bool jumpsBack(const VuRecBaseBlock& block)
{
    for (const VuRecBaseBlock* c : block.children)
        if (c->startPc <= block.startPc)
            return true;
    return false;
}

void emitLinkedJump(VuRecBaseBlock& block)
{
    u32* disp = xJMP_Rel32(0);
    block.linkSites[svuJumpViaSlot] = svuAddr(disp) | SvuLinkRelative;
}

void* TAVRO_FASTCALL findOrCompile(u32 pc, u32 unit)
{
    return sVUfindOrCompile(pc, unit);
}

void emitRunTimeJump()
{
    flushAll();
    svuEmitBudgetTest(8);
    xEmitPopReg(ecx);
    xEmitPopReg(edx);
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&findOrCompile>));
    xJMP_R32(SvuEax);
}

void emitBlockExit(VuRecBaseBlock& block)
{
    if (block.type & SvuBlockEndsWithE)
    {
        emitProgramEnd(block);
        return;
    }
    svuWriteBackPartialXmm();
    if (svuJumpSlot > 0)
    {
        X86RegSlot& j = x86RegSlots[svuJumpSlot];
        // An evicted jump target went to recJumpCell, and its register may hold something else now.
        if (j.inUse && j.kind == X86K_WRITEBACK2)
            j.mode &= ~RM_WRITE;
        else if (svuBranchState == SvuBrConditional)
            svuJumpSlot = -1;
    }
    svuFlushX86();
    xMOV_M32_Imm32(lastBlockCell(), block.startPc);

    switch (svuBranchState)
    {
        case 0:
            emitLinkedJump(block);
            return;
        case SvuBrUnconditional:
            // After the delay slot, so that a program that gives up its turn here resumes at the target
            // with nothing skipped.
            if (jumpsBack(block))
                svuEmitBudgetTest(0, SvuResume::AtNextCode);
            emitLinkedJump(block);
            return;
        case SvuBrConditional:
            svuEmitBudgetTest(0, SvuResume::FromJumpSlot);
            if (svuJumpSlot > 0)
                xJMP_R32(svuJumpSlot);
            else
                xJMP_M32(svuAddr(&recJumpCell));
            return;
        case SvuBrJalr:
            block.linkSites[0] = SvuLinkNone;
            emitRunTimeJump();
            return;
        case SvuBrJr:
            emitRunTimeJump();
            return;
        case SvuBrJr | SvuBrUnconditional:
            xADD_R32_Imm(4, 8);
            emitLinkedJump(block);
            return;
        default:
            // No exit fits (a jump in the delay slot of a conditional branch): the program ends with
            // TPC where the branches left it rather than running into the bytes that follow.
            if (DevConsoleEnabled)
                DevConsole.WriteError("Bad branch %x\n", svuBranchState);
            if (const int pushed =
                    ((svuBranchState & SvuBrJr) ? 8 : 0) + ((svuBranchState & SvuBrJalr) ? 8 : 0))
                xADD_R32_Imm(4, pushed);
            forgetLastBlock();
            xAND_M32_Imm(svuAddr(&VU0.VI[VuRegVpuStat].UL[0]), svuCompilingVU ? ~0x100 : ~0x1);
            xAND_M32_Imm(vifStatAddress(svuCompilingVU), ~0x4);
            xEmitJumpTo(xCC_Always, reinterpret_cast<const void*>(&svuLeaveCode), false);
            return;
    }
}

void linkBlocks()
{
    for (const auto& b : svuBlockList)
    {
        int i = 0;
        for (VuRecBaseBlock* child : b->children)
        {
            if (i >= 4)
                break;
            const uptr v = b->linkSites[i];
            if (v == SvuLinkNone || v == 0)
                continue;
            const u8* entry = child->head == b.get() ? child->fallInCode : child->code;
            if (v & SvuLinkRelative)
            {
                u32* at = reinterpret_cast<u32*>(v & ~SvuLinkRelative);
                *at = u32(svuAddr(entry) - (svuAddr(at) + 4));
            }
            else
                *reinterpret_cast<u32*>(v) = u32(svuAddr(entry));
            ++i;
        }
    }
}
} // namespace

void svuFlushX86()
{
    for (int i = 0; i < 8; ++i)
        if (x86RegSlots[i].inUse)
            _spillX86reg(i);
}

u32* svuTakeFlagCell()
{
    SvuUnitState& u = svuUnits[svuCompilingVU];
    if (u.flagAreaPtr + 4 > u.flagArea.get() + SvuFlagAreaBytes)
        throw SvuFlagAreaFull{};
    u32* cell = reinterpret_cast<u32*>(u.flagAreaPtr);
    *cell = 0;
    u.flagAreaPtr += 4;
    return cell;
}

void svuWriteBackPartialXmm()
{
    for (int i = 0; i < 8; ++i)
    {
        XMMRegSlot& s = xmmRegSlots[i];
        if (!s.inUse || !(s.mode & RM_WRITE))
            continue;
        if ((s.kind == XMMK_VF || s.kind == XMMK_VU_ACC) && (s.mode & (RM_VU_XY | RM_VU_Z)))
        {
            VURegisters& unit = s.vu ? VU1 : VU0;
            u8* home = reinterpret_cast<u8*>(s.kind == XMMK_VF ? &unit.VF[s.reg] : &unit.ACC);
            if (s.mode & RM_VU_Z)
            {
                // Lanes z, w of the register over x, y of memory, so that w comes from memory.
                xMOVHPS_M64_Xmm(svuAddr(home), i);
                xSHUFPS_Xmm_M128_Imm8(i, svuAddr(home), 0xC4);
            }
            else
                xMOVHPS_Xmm_M64(i, svuAddr(home + 8));
            s.mode &= ~(RM_VU_XY | RM_VU_Z);
        }
        _spillXMMreg(i);
    }
    for (XMMRegSlot& s : xmmRegSlots)
        s.inUse = 0;
}

void svuEmitQPLanding(int p, bool wait)
{
    if (!(svuPendingQP & (1u << p)))
        return;
    const s32 c = p ? svuPWriteCycle : svuQWriteCycle;
    const s32 cycle = svuCurrentInst->info.cycle;
    if (!wait && cycle < c)
        return;
    s32* land = p ? &svuPLandCycle : &svuQLandCycle;
    u8* skipSign = nullptr;
    u8* skipNotYet = nullptr;
    if (c == 0)
    {
        xMOV_R32_M32(SvuEax, svuAddr(land));
        xOR_R32_R32(SvuEax, SvuEax);
        skipSign = xJS_Rel8(0);
        if (cycle)
            xSUB_R32_Imm(SvuEax, cycle);
        xCMP_R32_M32(SvuEax, svuAddr(&svuRunCycles));
        if (!wait)
            skipNotYet = xJG_Rel8(0);
        else
        {
            u8* noStall = xJLE_Rel8(0);
            xMOV_M32_R32(svuAddr(&svuRunCycles), SvuEax);
            xPatchRel8(noStall);
        }
    }
    else if (wait && cycle < c)
        xADD_M32_Imm(svuAddr(&svuRunCycles), c);

    VURegisters& unit = vu();
    const u32* value = p ? &unit.pendingP.UL[0] : (svuQDirect ? viCell(VuRegQ) : &unit.pendingQ.UL[0]);
    xMOV_R32_M32(SvuEax, svuAddr(value));
    xMOV_M32_Imm32(svuAddr(land), s32(0x80000000u));
    xMOV_M32_R32(svuAddr(viCell(p ? VuRegP : VuRegQ)), SvuEax);
    if (skipSign)
        xPatchRel8(skipSign);
    if (skipNotYet)
        xPatchRel8(skipNotYet);

    if (wait || (p == 0 && ((c == 0 && cycle >= 12) || (c > 0 && cycle >= c))))
        svuPendingQP &= ~(1u << p);
}

void svuEmitPair(VuRecInstruction& record, VuRecInstList::iterator at)
{
    svuQDirect = false;
    if (!record.isDummy())
    {
        const u32 lower = lowerAt(svuCompilePc);
        if (record.type & SvuReadsQ)
            svuEmitQPLanding(0, lower == LowerWaitQ || (record.regs[0].viWrite & VuUsesQ));
        if (record.type & SvuReadsP)
            svuEmitQPLanding(1, lower == LowerWaitP || (record.regs[0].viWrite & VuUsesP));
        emitRealPair(record, at);
    }
    else
        emitWritebackRecord(record);
}

void svuEmitBlock(VuRecBaseBlock& block)
{
    if (block.type & SvuBlockVisited)
        return;
    VURegisters& unit = vu();
    xAlignPtr16();
    block.code = xGetPtr();
    if (block.entryDelay)
        xADD_M32_Imm(svuAddr(&svuRunCycles), block.entryDelay);
    block.fallInCode = xGetPtr();
    svuCompilePc = block.startPc;

    svuStatusSrc = svuLastStatusCell = viCell(VuRegStatusFlag);
    svuMacSrc = svuLastMacCell = viCell(VuRegMacFlag);
    svuClipSrc = svuLastClipCell = viCell(VuRegClipFlag);
    svuLastIImmediate = viCell(VuRegI);
    svuCurrentBlock = &block;
    svuPendingQP = 3;
    svuBranchState = 0;
    svuQWriteCycle = svuPWriteCycle = 0;
    svuXgkickReg = -1;
    svuKickCountdown = 0;
    svuJumpSlot = 0;
    svuJumpViaSlot = 0;
    std::memcpy(xmmRegSlots, block.entrySlots, sizeof(xmmRegSlots));
    regAllocResetX86();

    for (auto it = block.insts.begin(); it != block.insts.end(); ++it)
    {
        svuCurrentInst = &*it;
        if (svuJumpSlot > 0)
        {
            svuJumpSlot = _bindX86reg(svuJumpSlot, X86K_WRITEBACK2, 0, RM_READ);
            _markNeededX86reg(0, X86K_WRITEBACK2);
        }
        if (svuXgkickReg >= 0)
            _markNeededX86reg(0, X86K_XGKICK);
        svuEmitPair(*it, it);
        if (svuKickCountdown > 0 && --svuKickCountdown == 0)
            svuEmitXgkick(unit);
    }

    if (svuLastClipCell != viCell(VuRegClipFlag))
        copyCell(viCell(VuRegClipFlag), svuLastClipCell);
    if (svuLastStatusCell != viCell(VuRegStatusFlag))
        copyCell(viCell(VuRegStatusFlag), svuLastStatusCell);
    if (svuLastMacCell != viCell(VuRegMacFlag))
        copyCell(viCell(VuRegMacFlag), svuLastMacCell);
    if (svuLastIImmediate != viCell(VuRegI))
        xMOV_M32_Imm32(svuAddr(viCell(VuRegI)), s32(*svuLastIImmediate));

    xADD_M32_Imm(svuAddr(&svuRunCycles), block.cycles);
    emitBlockExit(block);

    block.type |= SvuBlockVisited;
    block.codeEnd = xGetPtr();
    for (VuRecBaseBlock* child : block.children)
        svuEmitBlock(*child);
}

void svuEmitGraph()
{
    SvuUnitState& u = svuUnits[svuCompilingVU];
    u.flagAreaPtr = u.flagArea.get();
    std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
    xmmUseClock = 0;
    xmmFreeCursor = 0;
    for (const auto& b : svuBlockList)
        b->type &= ~SvuBlockVisited;
    u8* start = xGetPtr();
    try
    {
        svuEmitBlock(*svuBlockList.front());
        linkBlocks();
    }
    catch (const SvuFlagAreaFull&)
    {
        // The cell addresses are baked into the code, so the area cannot grow under it: the
        // program is not run rather than run with flags in cells another pair also writes.
        Console.WriteError("SuperVU%u: program at 0x%x needs more than %u flag cells; it is not run.",
                           svuCompilingVU, svuCurrentFunction->startPc, SvuFlagAreaBytes / 4);
        regAllocResetX86();
        std::memset(xmmRegSlots, 0, sizeof(xmmRegSlots));
        xSetPtr(start);
        xAlignPtr16();
        u8* code = xGetPtr();
        svuBranchState = 0;
        VuRecBaseBlock stop;
        stop.endPc = u16(svuCurrentFunction->startPc);
        emitProgramEnd(stop);
        for (const auto& b : svuBlockList)
            b->code = b->fallInCode = b->codeEnd = code;
    }
    svuCurrentFunction->code = svuBlockList.front()->code;
}
