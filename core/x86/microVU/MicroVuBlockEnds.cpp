// The four ways a block ends: the program stops, a direct link to a successor, a conditional
// branch between two linked successors, and a jump searched at run time.

#include "VIF/Vif.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86emitter.h"

namespace
{
constexpr int Eax = 0, Ecx = 1, Edx = 2;

VURegisters& unitOf(const MicroVUState& mVU)
{
    return mVU.index ? VU1 : VU0;
}

uptr viAddress(const MicroVUState& mVU, u32 reg)
{
    return reinterpret_cast<uptr>(&unitOf(mVU).VI[reg]);
}

uptr vifStatAddress(const MicroVUState& mVU)
{
    const u32 base = mVU.index ? vif1Regs.base : vif0Regs.base;
    return reinterpret_cast<uptr>(&eeHwRegs.image[(base + VifStat) & 0xFFFC]);
}

void jumpToExit(const MicroVUState& mVU)
{
    xEmitJumpTo(xCC_Always, mVU.exitStub, false);
}

u32 lowerWordOf(const MicroVUState& mVU)
{
    return mVU.wordPos & mVU.progWordMask;
}

u32 branchTargetHere(const MicroVUState& mVU)
{
    return mVUbranchTarget(mVU, lowerWordOf(mVU), mVU.code);
}

bool branchPairHasEBit(MicroVUState& mVU)
{
    return mVUinfo(mVU).eBit;
}

void* const findOrCompile[2] = {
    reinterpret_cast<void*>(genCodeBoundary<&mVUfindOrCompileBlock<0>>),
    reinterpret_cast<void*>(genCodeBoundary<&mVUfindOrCompileBlock<1>>),
};
} // namespace

// Stores flags, Q, P and the resume address back into the unit's registers. An early exit leaves
// the running bits set so that the program can continue; the other modes clear them. The
// write-back mode returns before the resume address and the exit, which its caller then emits.
void mVUemitProgramEnd(MicroVUState& mVU, const MicroVUFlagCycles* fc, int mode)
{
    const MicroVUPipeState& entry = mVU.curBlock->block.entryState;
    int status, mac, clip;
    if (fc)
    {
        // Asks for a cycle beyond any ready time, so results still on their way count as arrived.
        status = findFlagInstance(0x7FFFFFFF, fc->statusReady);
        mac = findFlagInstance(0x7FFFFFFF, fc->macReady);
        clip = findFlagInstance(0x7FFFFFFF, fc->clipReady);
    }
    else
    {
        // No instruction of the block has run yet, so the instances come from the entry state.
        // With flagWriteInst 9, binary 1001, status takes instance 1 and clip instance 2.
        status = (entry.flagsExact & 1) ? 3 : entry.flagWriteInst & 3;
        mac = 0;
        clip = (entry.flagsExact & 4) ? 3 : (entry.flagWriteInst >> 2) & 3;
    }
    mVU.regAllocator.writeBackAll();
    const int statusReg = mVUstatusReg(status);

    if (mode != mVUendEarlyExit)
    {
        mVUinfo(mVU) = {};
        mVU.stallScratch = {};
        // Lets 100 cycles pass to drain the pipeline. The emptied record then shows whether
        // division flags or a kick were still due. These cycles are not the block's own, so they
        // are taken off again.
        mVUadvanceCycles(mVU, 100);
        mVU.blockCycles -= 100;
        const MicroVUOpInfo& info = mVUinfo(mVU);
        if (info.divFlagNow)
        {
            xAND_R32_Imm(statusReg, s32(0xFFF3FFFF));
            xOR_R32_M32(statusReg, reinterpret_cast<uptr>(&mVU.divStatusBits));
        }
        if (info.kickNow)
            mVUemitKick(mVU);
        if (mVU.index == 0)
        {
            // The C routine may use any XMM register; xmm7 still has Q and P to give.
            xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.xmmSave[7]), 7);
            xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&mVUclearLastState>));
            xMOVAPS_Xmm_M128(7, reinterpret_cast<uptr>(mVU.xmmSave[7]));
        }
        if (mVU.qInst == 1)
            xPSHUFD_Xmm_Xmm_Imm8(7, 7, 0xE5);
    }
    xMOVSS_M32_Xmm(viAddress(mVU, VuRegQ), 7);
    if (mVU.index)
    {
        // Q has been stored, so lane 0 is free to receive P: from lane 3 if the second instance is
        // current, otherwise from lane 2.
        xPSHUFD_Xmm_Xmm_Imm8(7, 7, mode != mVUendEarlyExit && mVU.pInst == 1 ? 3 : 2);
        xMOVSS_M32_Xmm(viAddress(mVU, VuRegP), 7);
    }
    xMOV_M32_R32(viAddress(mVU, VuRegStatusFlag), statusReg);
    xMOVZX_R32_M16(Eax, reinterpret_cast<uptr>(&mVU.macFlagInst[mac]));
    xMOV_R32_M32(Ecx, reinterpret_cast<uptr>(&mVU.clipFlagInst[clip]));
    xMOV_M32_R32(viAddress(mVU, VuRegMacFlag), Eax);
    xMOV_M32_R32(viAddress(mVU, VuRegClipFlag), Ecx);
    if (mode != mVUendEarlyExit)
    {
        // The same bits that Execute tests before it enters: 0x100 for VU1 and 0x1 for VU0.
        xAND_M32_Imm(reinterpret_cast<uptr>(&VU0.VI[VuRegVpuStat]), s32(mVU.index ? 0xFFFFFEFF : 0xFFFFFFFE));
        xAND_M32_Imm(vifStatAddress(mVU), s32(0xFFFFFFFB));
        if (mode == mVUendWriteBack)
            return;
    }
    xMOV_M32_Imm32(viAddress(mVU, VuRegTpc), s32(mVUpairAddress(mVU, mVU.wordPos)));
    jumpToExit(mVU);
}

void mVUlinkBlock(MicroVUState& mVU, u32 target)
{
    MicroVUBlockList& list = mVUblockList(mVU, target);
    if (MicroVUBlockEntry* found = findBlock(list, mVUcurState(mVU)))
    {
        xEmitJumpTo(xCC_Always, found->block.code, false);
        return;
    }
    // The jump is emitted with an empty displacement, and its slot is filled in or the jump
    // replaced when mVUbuildBlock takes the successor off the list.
    mVUqueueSuccessor(mVU, target, mVUcurState(mVU), xJMP_Rel32(0), true);
}

void mVUemitDynamicJump(MicroVUState& mVU, const MicroVUFlagCycles& fc, bool useDelayTarget)
{
    // The generated code passes the address of this copy, so it has to live in the block's entry;
    // the current state is reused by the next compile.
    mVU.curBlock->block.endState = mVUcurState(mVU);
    mVUalignFlagsForLink(mVU, fc);
    mVU.regAllocator.writeBackAll();
    // The register allocator has written back its values, but Q and P live in xmm7 and would not
    // survive the call. The call returns the address to jump to in eax.
    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.xmmSave[7]), 7);
    xMOV_R32_M32(Ecx, reinterpret_cast<uptr>(useDelayTarget ? &mVU.delayBranchTarget : &mVU.branchResult));
    xMOV_R32_Imm32(Edx, s32(reinterpret_cast<uptr>(&mVU.curBlock->block.endState)));
    xCALL_Func(findOrCompile[mVU.index & 1]);
    xMOVAPS_Xmm_M128(7, reinterpret_cast<uptr>(mVU.xmmSave[7]));
    xJMP_R32(Eax);
}

void mVUemitBranchEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc)
{
    const u32 target = branchTargetHere(mVU);
    if (branchPairHasEBit(mVU))
    {
        // The program end stores the current position as the resume address, so moving it to the
        // target makes the next run start there.
        mVU.wordPos = (target / 4) & mVU.progWordMask;
        mVUemitProgramEnd(mVU, &fc, mVUendProgram);
        return;
    }
    mVUalignFlagsForLink(mVU, fc);
    mVUlinkBlock(mVU, target);
}

void mVUemitCondBranchEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc, int condition)
{
    // Wraps the target into micro memory and onto a pair boundary: on VU1 the mask is 0x3FF8, so
    // 0x4010 becomes 0x0010.
    const u32 target = branchTargetHere(mVU) & (mVU.dataMemBytes - 8);
    const u32 fallThrough = mVUpairAddress(mVU, lowerWordOf(mVU) + 4);
    if (branchPairHasEBit(mVU))
    {
        // The program ends after the delay slot, at the side the branch takes.
        mVUemitProgramEnd(mVU, &fc, mVUendWriteBack);
        // Compared only after the write-back, whose code changes the CPU flags. The stores that
        // follow are plain moves and leave them intact, so the jump still sees this result; if it
        // is not taken, the second store replaces the address.
        xCMP_M16_Imm(reinterpret_cast<uptr>(&mVU.branchResult), 0);
        xMOV_M32_Imm32(viAddress(mVU, VuRegTpc), s32(target));
        xEmitJumpTo(condition, mVU.exitStub, false);
        xMOV_M32_Imm32(viAddress(mVU, VuRegTpc), s32(fallThrough));
        jumpToExit(mVU);
        return;
    }
    mVUalignFlagsForLink(mVU, fc);
    xCMP_M16_Imm(reinterpret_cast<uptr>(&mVU.branchResult), 0);
    MicroVUBlockList& fallList = mVUblockList(mVU, fallThrough);
    if (MicroVUBlockEntry* found = findBlock(fallList, mVUcurState(mVU)))
    {
        // The fall-through already exists elsewhere, so the inverted condition jumps to it and the
        // taken side follows directly.
        xEmitJumpTo(xInvertCond(condition), found->block.code, false);
        mVUlinkBlock(mVU, target);
        return;
    }
    // Both sides are compiled after this block, the fall-through first and in place.
    mVU.curBlock->block.endState = mVUcurState(mVU);
    // The order of these two calls matters: the list is worked from its end, and only the jump
    // emitted last can be overwritten by its successor.
    mVUqueueSuccessor(mVU, target, mVUcurState(mVU), xEmitJccRel32(condition, 0), false);
    mVUqueueSuccessor(mVU, fallThrough, mVUcurState(mVU), xJMP_Rel32(0), true);
}

void mVUemitJumpRegEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc)
{
    if (branchPairHasEBit(mVU))
    {
        mVUemitProgramEnd(mVU, &fc, mVUendWriteBack);
        // Read after the program end, whose code uses eax for the MAC flag.
        xMOV_R32_M32(Eax, reinterpret_cast<uptr>(&mVU.branchResult));
        xMOV_M32_R32(viAddress(mVU, VuRegTpc), Eax);
        jumpToExit(mVU);
        return;
    }
    mVUemitDynamicJump(mVU, fc, false);
}
