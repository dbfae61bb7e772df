// SuperVU's branch, jump and XGKICK operations. A branch only records where control goes after
// its delay slot (TPC, a jump register patched with the successor's code address, or the stack
// for JR and JALR); the block end emits the jump itself, after the cycle test at which a program
// gives way.

#include "x86/SuperVU/SuperVuCodeGen.h"

#include <algorithm>
#include "GS/GifPath.h"
#include "GS/MTGS.h"
#include "System/Config.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86/GeneratedCodeGate.h"
#include "x86emitter.h"

namespace
{
int isField(const VURegisters& vu)
{
    return (vu.code >> 11) & 15;
}

int itField(const VURegisters& vu)
{
    return (vu.code >> 16) & 15;
}

s32 imm11(const VURegisters& vu)
{
    return s32(vu.code << 21) >> 21;
}

int viKind()
{
    return svuCompilingVU ? (X86K_VU_VI | X86K_VU1) : X86K_VU_VI;
}

u32 branchTarget(const VURegisters& vu)
{
    return (svuCompilePc + 8 * imm11(vu)) & svuPcMask(svuCompilingVU);
}

uptr tpcAddr(VURegisters& vu)
{
    return svuAddr(&vu.VI[VuRegTpc].UL[0]);
}

// TPC is kept up to date on VU1 as well: the safety budget may leave a program at any branch.
void setTpc(VURegisters& vu, u32 pc)
{
    xMOV_M32_Imm32(tpcAddr(vu), s32(pc));
}

// The register holding VI[reg], or -1 when it is read from memory. A captured VI is always read
// from its capture cell.
int viRegister(int reg)
{
    if (reg == svuCurrentInst->viCapture)
        return -1;
    return _findX86reg(reg, viKind(), RM_READ);
}

void bindJumpSlot()
{
    svuJumpSlot = _bindX86reg(-1, X86K_WRITEBACK2, 0, RM_WRITE);
}

// MOV jump register, placeholder (never 0, so the full 32-bit immediate is emitted); returns the
// address of the immediate.
uptr loadJumpPlaceholder()
{
    xMOV_R32_Imm32(svuJumpSlot, 1);
    return svuAddr(xGetPtr() - 4);
}

void svuEmitBranchTargets(VURegisters& vu, u8* skipTaken)
{
    const u32 target = branchTarget(vu);
    int k = 0;
    if (svuCurrentInst->type & SvuDelaySlot)
        k = (svuBranchState & 7) == SvuBrUnconditional ? 1 : (svuBranchState & 1) ? 2 : 0;
    VuRecBaseBlock& block = *svuCurrentBlock;
    setTpc(vu, target);
    block.linkSites[k] = loadJumpPlaceholder();
    if (svuCurrentInst->type & SvuDelaySlot)
        xPatchRel8(skipTaken);
    else
    {
        u8* over = xJMP_Rel8(0);
        xPatchRel8(skipTaken);
        setTpc(vu, svuCompilePc + 8);
        block.linkSites[k + 1] = loadJumpPlaceholder();
        xPatchRel8(over);
    }
    svuBranchState |= SvuBrConditional;
}

void svuCompareViPair(VURegisters& vu, int cc)
{
    const int is = isField(vu), it = itField(vu);
    bindJumpSlot();
    if (is == 0 || it == 0)
    {
        const int reg = is == 0 ? it : is;
        const int r = viRegister(reg);
        if (r >= 0)
            xCMP_R16_Imm(r, 0);
        else
            xCMP_M16_Imm(svuViOperandAddr(reg, 1), 0);
    }
    else
    {
        int rt = viRegister(it);
        int rs = viRegister(is);
        if (rt < 0 && rs < 0)
        {
            rt = SvuEax;
            xMOVZX_R32_M16(rt, svuViOperandAddr(it, 1));
        }
        if (rt >= 0 && rs >= 0)
            xCMP_R16_R16(rt, rs);
        else if (rt >= 0)
            xCMP_R16_M16(rt, svuViOperandAddr(is, 1));
        else
            xCMP_R16_M16(rs, svuViOperandAddr(it, 1));
    }
    svuEmitBranchTargets(vu, xEmitJccRel8(cc, 0));
}

enum class ZeroTest
{
    Ltz,
    Gtz,
    Lez,
    Gez
};

void svuCompareViZero(VURegisters& vu, ZeroTest t)
{
    const int is = isField(vu);
    bindJumpSlot();
    const int r = viRegister(is);
    int cc;
    if (r >= 0 && (t == ZeroTest::Ltz || t == ZeroTest::Gez))
    {
        xTEST_R16_R16(r, r);
        cc = t == ZeroTest::Ltz ? xCC_NS : xCC_S;
    }
    else
    {
        if (r >= 0)
            xCMP_R16_Imm(r, 0);
        else
            xCMP_M16_Imm(svuViOperandAddr(is, 1), 0);
        switch (t)
        {
            case ZeroTest::Ltz:
                cc = xCC_GE;
                break;
            case ZeroTest::Gez:
                cc = xCC_L;
                break;
            case ZeroTest::Gtz:
                cc = xCC_LE;
                break;
            default:
                cc = xCC_G;
                break;
        }
    }
    svuEmitBranchTargets(vu, xEmitJccRel8(cc, 0));
}

void branchAndLink(VURegisters& vu, bool link)
{
    const u32 target = branchTarget(vu);
    setTpc(vu, target);
    const int it = itField(vu);
    if (link && it)
    {
        _releaseX86reg(viKind(), it, 2);
        xMOV_M16_Imm16(svuAddr(&vu.VI[it].UL[0]), s32((svuCompilePc + 8) / 8));
    }
    if (svuCurrentBlock->children.size() > 1)
    {
        bindJumpSlot();
        svuCurrentBlock->linkSites[(svuCurrentInst->type & SvuDelaySlot) ? 1 : 0] = loadJumpPlaceholder();
        svuJumpViaSlot = 1;
    }
    svuBranchState |= SvuBrUnconditional;
}

void jumpAndLink(VURegisters& vu, bool link)
{
    const int is = isField(vu), it = itField(vu);
    if (link && it)
        _markNeededX86reg(it, viKind());
    const int r = _bindX86reg(-1, viKind(), is, RM_READ);
    xLEA_R32_IndexShift(SvuEax, r, 3);
    xAND_R32_Imm(SvuEax, s32(svuPcMask(svuCompilingVU)));
    if (link && it)
    {
        _releaseX86reg(viKind(), it, 2);
        xMOV_M16_Imm16(svuAddr(&vu.VI[it].UL[0]), s32((svuCompilePc + 8) / 8));
    }
    xMOV_M32_R32(tpcAddr(vu), SvuEax);
    if (!(svuCurrentBlock->type & SvuBlockEndsWithE))
    {
        xPUSH_Imm32(s32(svuCompilingVU));
        xPUSH_R32(SvuEax);
    }
    svuBranchState |= link ? SvuBrJalr : SvuBrJr;
}
} // namespace

uptr svuViOperandAddr(int reg, int access)
{
    VURegisters& vu = *svuCurrentVU;
    auto cell = [&](u32* write, u32* read, u32* previous) {
        return svuAddr(access == 0 ? write : access == 1 ? read : previous);
    };
    switch (reg)
    {
        case VuRegStatusFlag:
            return cell(svuCurrentInst->statusWrite, svuStatusSrc, svuLastStatusCell);
        case VuRegMacFlag:
            return cell(svuCurrentInst->macWrite, svuMacSrc, svuLastMacCell);
        case VuRegClipFlag:
            return cell(svuCurrentInst->clipWrite, svuClipSrc, svuLastClipCell);
        case VuRegI:
            return svuAddr(svuLastIImmediate);
        case VuRegQ:
            return access == 0 && !svuQDirect ? svuAddr(&vu.pendingQ.UL[0]) : svuAddr(&vu.VI[VuRegQ].UL[0]);
        case VuRegP:
            return access == 0 ? svuAddr(&vu.pendingP.UL[0]) : svuAddr(&vu.VI[VuRegP].UL[0]);
        default:
            break;
    }
    if (access != 0 && svuCurrentInst->regs[0].pipe == VuPipeBranch && svuCurrentInst->viCapture == reg)
        return svuAddr(&svuBranchViCell);
    return svuAddr(&vu.VI[reg].UL[0]);
}

void svuOpIBEQ(VURegisters& vu, u32)
{
    svuCompareViPair(vu, xCC_NE);
}
void svuOpIBNE(VURegisters& vu, u32)
{
    svuCompareViPair(vu, xCC_E);
}
void svuOpIBLTZ(VURegisters& vu, u32)
{
    svuCompareViZero(vu, ZeroTest::Ltz);
}
void svuOpIBGTZ(VURegisters& vu, u32)
{
    svuCompareViZero(vu, ZeroTest::Gtz);
}
void svuOpIBLEZ(VURegisters& vu, u32)
{
    svuCompareViZero(vu, ZeroTest::Lez);
}
void svuOpIBGEZ(VURegisters& vu, u32)
{
    svuCompareViZero(vu, ZeroTest::Gez);
}
void svuOpB(VURegisters& vu, u32)
{
    branchAndLink(vu, false);
}
void svuOpBAL(VURegisters& vu, u32)
{
    branchAndLink(vu, true);
}
void svuOpJR(VURegisters& vu, u32)
{
    jumpAndLink(vu, false);
}
void svuOpJALR(VURegisters& vu, u32)
{
    jumpAndLink(vu, true);
}

// The packet runs from the kicked address to the end of data memory at most; what the GIF tags
// say decides how much of it goes.
// Through the GIF's PATH1 queue, as microVU kicks: a packet the GIF cannot take now waits there.
void TAVRO_FASTCALL svuXgkickTransfer(u8*, u32 byteAddress)
{
    mVUkickPath1(byteAddress / 16);
}

void svuOpXGKICK(VURegisters& vu, u32)
{
    if (svuKickCountdown > 0)
        svuEmitXgkick(vu);
    const int is = isField(vu);
    // The released register still holds the value: it becomes the kick address in place.
    int r = _bindX86reg(SvuEcx, viKind(), is, RM_READ);
    _releaseX86reg(viKind(), is, 0);
    r = _bindX86reg(r, X86K_XGKICK, 0, RM_READ | RM_WRITE);
    _markNeededX86reg(0, X86K_XGKICK);
    xSHL_R32_Imm8(r, 4);
    xAND_R32_Imm(r, 0x3FFF);
    svuXgkickReg = r;

    if (svuCompilePc == svuCurrentBlock->endPc)
    {
        svuEmitXgkick(vu);
        return;
    }
    int pairsLeft = 0;
    for (u32 pc = svuCompilePc; pc < svuCurrentBlock->endPc; pc += 8)
        ++pairsLeft;
    svuKickCountdown = emuConfig.Gamefixes.XgKickHack ? std::min(pairsLeft, 4) : 2;
}

void svuEmitXgkick(VURegisters& vu)
{
    const int r = svuXgkickReg;
    x86RegSlots[r].inUse = 0;
    for (int i = 0; i < 8; ++i)
        if (xmmRegSlots[i].inUse)
            _spillXMMreg(i);
    svuFlushX86();
    xMOV_R32_R32(SvuEdx, r);
    xMOV_R32_Imm32(SvuEcx, u32(svuAddr(vu.dataMemory)));
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&svuXgkickTransfer>));
    svuKickCountdown = 0;
    svuXgkickReg = -1;
}

void svuEmitBudgetTest(int stackBytes, SvuResume resume)
{
    const u32 unit = svuCompilingVU;
    const u32* budget = unit ? &svuVu1CycleBudget : &svuVu0CycleBudget;
    xMOV_M32_R32(svuAddr(&svuSavedEax), SvuEax);
    xMOV_R32_M32(SvuEax, svuAddr(&svuRunCycles));
    xCMP_R32_M32(SvuEax, svuAddr(budget));
    xMOV_R32_M32(SvuEax, svuAddr(&svuSavedEax));
    const void* leave = reinterpret_cast<const void*>(&svuLeaveCode);
    if (unit == 0)
        resume = SvuResume::AtTpc;
    if (stackBytes == 0 && resume == SvuResume::AtTpc)
    {
        xEmitJumpTo(xCC_AE, leave, false);
        return;
    }
    u8* over = xJB_Rel8(0);
    if (stackBytes)
        xADD_R32_Imm(4, stackBytes);
    // VU1 gives way only for the emulation thread's sake: its next run goes on here, in this program,
    // so that the flag cells and the last block of the results still in flight stay valid.
    SvuUnitState& u = svuUnits[unit];
    u32* nextCode = nullptr;
    if (resume == SvuResume::FromJumpSlot && svuJumpSlot > 0)
        xMOV_M32_R32(svuAddr(&u.resumeCode), svuJumpSlot);
    else if (resume == SvuResume::FromJumpSlot)
    {
        xMOV_R32_M32(SvuEax, svuAddr(&recJumpCell));
        xMOV_M32_R32(svuAddr(&u.resumeCode), SvuEax);
    }
    else if (resume == SvuResume::AtNextCode)
    {
        xMOV_M32_Imm32(svuAddr(&u.resumeCode), 1);
        nextCode = reinterpret_cast<u32*>(xGetPtr() - 4);
    }
    if (resume != SvuResume::AtTpc)
        xMOV_M32_Imm32(svuAddr(&u.resumeProgram), s32(svuAddr(svuCurrentFunction)));
    xEmitJumpTo(xCC_Always, leave, false);
    xPatchRel8(over);
    if (nextCode)
        *nextCode = u32(svuAddr(xGetPtr()));
}
