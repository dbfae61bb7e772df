// IOP translators of the jumps and conditional branches. A branch whose condition is known
// compiles its delay slot once and ends the block with one linked jump; otherwise the delay slot
// is compiled once per path, each time from the same compile state.
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
u32 branchTarget()
{
    return iopRecCompilePc + (iopImmS() << 2);
}

void knownBranch(bool taken)
{
    const u32 target = branchTarget();
    const u32 after = iopRecCompilePc + 4;
    iopRecCompileDelaySlot(taken);
    iopRecSetBranchImm(taken ? target : after);
}

// The compare has been emitted; cc jumps to the second path. The taken path may start with a
// link of register 31.
void twoPaths(int cc, bool firstTaken, bool link)
{
    const u32 target = branchTarget();
    const u32 after = iopRecCompilePc + 4;
    u32* const second = xEmitJccRel32(cc, 0);

    auto path = [&](bool taken)
    {
        if (taken && link)
            xMOV_M32_Imm32(iopGprAddr(31), static_cast<s32>(after));
        iopRecCompileDelaySlot(taken);
        iopRecSetBranchImm(taken ? target : after);
    };
    path(firstTaken);
    xPatchRel32Aligned(second);
    iopRecCompilePc -= 4;
    iopRecRestoreBranchState();
    path(!firstTaken);
}

// BEQ and BNE: the taken test of the fold, and the cases that emit the compare.
bool twoRegisterTaken;

void emitCompareRegisters(int)
{
    xMOV_R32_M32(0, iopGprAddr(iopRs()));
    xCMP_R32_M32(0, iopGprAddr(iopRt()));
}
void emitCompareRtWithS(int)
{
    xCMP_M32_Imm(iopGprAddr(iopRt()), static_cast<s32>(iopRecConstValues[iopRs()]));
}
void emitCompareRsWithT(int)
{
    xCMP_M32_Imm(iopGprAddr(iopRs()), static_cast<s32>(iopRecConstValues[iopRt()]));
}

void twoRegisterBranch(bool onEqual)
{
    const int rs = iopRs(), rt = iopRt();
    if (rs == rt)
    {
        knownBranch(onEqual);
        return;
    }
    static constexpr IopRecCases compares = {
        .constCase = [](int) { twoRegisterTaken = iopRecConstValues[iopRs()] == iopRecConstValues[iopRt()]; },
        .sConstCase = emitCompareRtWithS,
        .tConstCase = emitCompareRsWithT,
        .runCase = emitCompareRegisters,
    };
    if (iopRecIsConst(rs) && iopRecIsConst(rt))
    {
        iopRecCodegenRsRt(compares, false);
        knownBranch(twoRegisterTaken == onEqual);
        return;
    }
    iopRecFlushUnusedRegs();
    iopRecSaveBranchState();
    iopRecCodegenRsRt(compares, false);
    // JNE leads to the second path: not taken for BEQ, taken for BNE.
    twoPaths(xCC_NE, onEqual, false);
}

// BLTZ, BGEZ, BLEZ, BGTZ and the linking forms: cc is the x86 condition of taken after CMP [rs], 0.
void zeroBranch(int cc, bool link)
{
    const int rs = iopRs();
    iopRecFlushUnusedRegs();
    if (link)
    {
        iopRecFlushConst(31);
        iopRecClearConst(31);
        _releaseX86reg(X86K_IOP_GPR, 31, 2);
    }
    if (iopRecIsConst(rs))
    {
        const s32 v = static_cast<s32>(iopRecConstValues[rs]);
        bool taken;
        switch (cc)
        {
            case xCC_L:
                taken = v < 0;
                break;
            case xCC_GE:
                taken = v >= 0;
                break;
            case xCC_LE:
                taken = v <= 0;
                break;
            default:
                taken = v > 0;
                break;
        }
        if (taken && link)
            iopRecSetConst(31, iopRecCompilePc + 4);
        knownBranch(taken);
        return;
    }
    iopRecPrepareSource(rs);
    _unmarkNeededX86regs();
    iopRecSaveBranchState();
    xCMP_M32_Imm(iopGprAddr(rs), 0);
    twoPaths(cc, false, link);
}
} // namespace

void iopRecBEQ()
{
    twoRegisterBranch(true);
}

void iopRecBNE()
{
    twoRegisterBranch(false);
}

void iopRecBLTZ()
{
    zeroBranch(xCC_L, false);
}

void iopRecBGEZ()
{
    zeroBranch(xCC_GE, false);
}

void iopRecBLEZ()
{
    zeroBranch(xCC_LE, false);
}

void iopRecBGTZ()
{
    zeroBranch(xCC_G, false);
}

void iopRecBLTZAL()
{
    zeroBranch(xCC_L, true);
}

void iopRecBGEZAL()
{
    zeroBranch(xCC_GE, true);
}

void iopRecJ()
{
    const u32 target = (iopRecCompilePc & 0xF0000000) | ((iopRegs.code & 0x03FFFFFF) << 2);
    iopRecCompileDelaySlot(true);
    iopRecSetBranchImm(target);
}

void iopRecJAL()
{
    _releaseX86reg(X86K_IOP_GPR, 31, 2);
    iopRecSetConst(31, iopRecCompilePc + 4);
    iopRecJ();
}
