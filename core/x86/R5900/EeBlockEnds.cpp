// How EE blocks are left and how generated code calls out: the write-back of cached guest state,
// the cycle update and event test every block ends with, jumps to known and computed targets,
// and the compile state saved around the two sides of a conditional branch.
#include <cstring>

#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "System/Config.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
// Emits the code that leaves a block: cached guest registers are written back, the pc is stored,
// the block's cycles are added, and the result is compared with the next event to choose between
// the target and the event stub. Conditional branches compile their two sides one after the other,
// restoring the compile state in between so that both start from the same register contents. That
// state lives in a single static copy, so a push must be popped before the next push.
struct SavedBranchState
{
    u16 mmxUsed;
    u32 constMask;
    u32 constFlushed;
    GprRegister constValues[32];
    u32 blockCycles;
    RegUsageRecord* usage;
    MMXRegSlot mmx[8];
    XMMRegSlot xmm[8];
};
SavedBranchState savedBranchState;

uptr cycleAddress()
{
    return reinterpret_cast<uptr>(&cpuRegs.cycle);
}

uptr nextEventAddress()
{
    return reinterpret_cast<uptr>(&eeNextEventCycle);
}

s32 chargedCycles()
{
    const u32 cycles = recScaleBlockCycles();
    return static_cast<s32>(cycles ? cycles : 1);
}
} // namespace

void recFlushForCall(u32 flags)
{
    for (int r = 0; r < 3; ++r)
        if (x86RegSlots[r].inUse)
            _spillX86reg(r);

    if ((flags & FLUSH_PC) && !recPcWritten)
    {
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(recCompilePc));
        recPcWritten = 1;
    }
    if ((flags & FLUSH_CODE) && !recCodeWritten)
    {
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.code), static_cast<s32>(cpuRegs.code));
        recCodeWritten = 1;
    }
    if ((flags & FLUSH_BD) && recInDelaySlot && !recBdWritten)
    {
        xOR_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.CP0.Cause), static_cast<s32>(COP0_CAUSE_BD));
        recBdWritten = 1;
    }

    // The FREE flags spill each slot in use, while the plain flags write the values back through
    // the allocator's write-back call; FREE wins when both are given.
    if (flags & FLUSH_FREE_XMM)
    {
        for (int r = 0; r < 8; ++r)
            if (xmmRegSlots[r].inUse)
                _spillXMMreg(r);
    }
    else if (flags & FLUSH_XMM)
        _writeBackXMMregs();

    if (flags & FLUSH_FREE_MMX)
    {
        for (int r = 0; r < 8; ++r)
            if (mmxRegSlots[r].inUse)
                _spillMMXreg(r);
    }
    else if (flags & FLUSH_MMX)
        _writeBackMMXregs();

    if (flags & FLUSH_CONSTS)
        _storeConstGprs();

    // Comes after the MMX write-backs above, since EMMS empties the register tags to let x87 code
    // run afterwards.
    if (mmxUsedInBlock)
    {
        // No host this runs on has 3DNow!, so FEMMS is never the cheaper form.
        xEMMS();
        mmxUsedInBlock = 0;
    }
}

// Converts eighths to cycles, charging more at higher rates. For c = 160, rate 0 gives 20, rate 1
// gives 160 * 7 / 32 = 35 and higher rates give 45; at 40 or below the rate is ignored.
u32 recScaleBlockCycles()
{
    const u32 c = recBlockCycles;
    const u8 rate = emuConfig.Speedhacks.EECycleRate;
    if (c <= 40 || rate == 0)
        return c >> 3;
    const bool middle = c > 80 && c <= 168;
    if (rate == 1)
        return middle ? (c * 7) >> 5 : (c * 5) >> 5;
    return middle ? (c * 9) >> 5 : (c * 7) >> 5;
}

void recEmitLinkedJump(int cc, u32 target)
{
    u32* const site = xEmitJccRel32(cc, 0);
    eeRecBlockTable.Link(eeRecKey(target), reinterpret_cast<uptr>(site));
}

void recBranchTest(u32 target)
{
    recEmitStackFrameCheck();

    if (emuConfig.Speedhacks.WaitLoop && recIdleLoop && target == recTerminalBranchTarget)
    {
        // The loop only waits: go straight to the next event instead of spinning towards it.
        xMOV_R32_M32(0, nextEventAddress());
        xADD_M32_Imm(cycleAddress(), chargedCycles());
        xMOV_R32_M32(1, cycleAddress());
        // Keeps the later of the two times. With the next event at 1000, a counter of 994 is
        // raised to 1000, while 1003 gives -3 and stays 1003.
        xMOV_R32_R32(2, 0);
        xSUB_R32_R32(2, 1);
        u8* const ahead = xJNS_Rel8(0);
        xMOV_R32_R32(0, 1);
        xPatchRel8(ahead);
        xMOV_M32_R32(cycleAddress(), 0);
        xEmitJumpTo(xCC_Always, eeRecEventTestStub, false);
        return;
    }

    xMOV_R32_M32(0, cycleAddress());
    xADD_R32_Imm(0, chargedCycles());
    xMOV_M32_R32(cycleAddress(), 0);
    // The sign of the difference decides, so the test survives counter wraparound: 0xFFFFFFFE
    // against an event at 4 gives -6, not yet due. The event stub gets no target, so callers store
    // the pc beforehand.
    xSUB_R32_M32(0, nextEventAddress());
    if (target == RecUnknownTarget)
        xEmitJumpTo(xCC_S, eeRecDispatcher, false);
    else
        recEmitLinkedJump(xCC_S, target);
    xEmitJumpTo(xCC_Always, eeRecEventTestStub, false);
}

void recEndBlockJumpImm(u32 target)
{
    recBranchState = 1;
    recFlushForCall(FLUSH_BLOCK_END);
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(target));
    recBranchTest(target);
}

void recEndBlockJumpReg(int gpr)
{
    recBranchState = 1;
    if (gpr >= 0)
    {
        constexpr int esi = 6;
        // The target is read before the delay slot compiles, because the slot may overwrite that
        // register. A negative gpr skips this and leaves the pc as the caller set it.
        _bindX86reg(esi, X86K_WRITEBACK, 0, RM_WRITE);
        recLoadGprToX86(gpr, esi);
        recCompileNextInst(1);
        const X86RegSlot& slot = x86RegSlots[esi];
        if (slot.inUse && slot.kind == X86K_WRITEBACK)
        {
            xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.pc), esi);
            _releaseX86reg(X86K_WRITEBACK, 0, 2);
        }
        else
        {
            // The slot took the host register for something else, so the target is fetched from
            // its spill location.
            xMOV_R32_M32(0, reinterpret_cast<uptr>(&regWritebackWord));
            xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.pc), 0);
        }
    }
    recFlushForCall(FLUSH_BLOCK_END);
    recBranchTest(RecUnknownTarget);
}

void recPushBranchState()
{
    SavedBranchState& s = savedBranchState;
    s.mmxUsed = mmxUsedInBlock;
    s.constMask = recConstMask;
    s.constFlushed = recConstFlushed;
    std::memcpy(s.constValues, recConstValues, sizeof(s.constValues));
    s.blockCycles = recBlockCycles;
    s.usage = curRegUsage;
    std::memcpy(s.mmx, mmxRegSlots, sizeof(s.mmx));
    std::memcpy(s.xmm, xmmRegSlots, sizeof(s.xmm));
}

void recPopBranchState()
{
    const SavedBranchState& s = savedBranchState;
    mmxUsedInBlock = s.mmxUsed;
    recConstMask = s.constMask;
    recConstFlushed = s.constFlushed;
    std::memcpy(recConstValues, s.constValues, sizeof(s.constValues));
    recBlockCycles = s.blockCycles;
    curRegUsage = s.usage;
    std::memcpy(mmxRegSlots, s.mmx, sizeof(s.mmx));
    std::memcpy(xmmRegSlots, s.xmm, sizeof(s.xmm));
}

void recFlushLiveRegs()
{
    // Looks at the record after the current one, or at the current one when the block has no
    // instruction left.
    const RegUsageRecord* usage = recCompilePc < recBlockEndPc ? curRegUsage + 1 : curRegUsage;
    for (int r = 0; r < 34; ++r)
    {
        if (usage->gpr[r] & RU_USED)
            continue;
        // A constant only needs storing; the release of host registers below is for values that
        // are not constant.
        if (r < 32 && recIsConst(r))
        {
            _storeConstGpr(r);
            continue;
        }
        _releaseMMXreg(MMX_GPR + r, 1);
        const int xmm = _findXMMreg(r, XMMK_EE_GPR, 0);
        if (xmm >= 0 && (xmmRegSlots[xmm].mode & RM_WRITE))
            _releaseGPRxmm(r, 1);
    }
    for (int r = 0; r < 8; ++r)
        if (xmmRegSlots[r].inUse && xmmRegSlots[r].kind != XMMK_EE_GPR)
            _spillXMMreg(r);
}

namespace
{
u32 branchTarget()
{
    return recCompilePc + (static_cast<u32>(static_cast<s32>(static_cast<s16>(cpuRegs.code))) << 2);
}
} // namespace

void recBeginLikelyBranch(u32* jumpSite)
{
    // Computed before the slot compiles, which replaces cpuRegs.code and moves recCompilePc.
    const u32 target = branchTarget();
    recPushBranchState();
    recCompileNextInst(1);
    recEndBlockJumpImm(target);
    xPatchRel32(jumpSite);
    recPopBranchState();
    // The pop does not restore recCompilePc, so it is already past the slot, where a likely branch
    // not taken continues. For a branch at 0x00100000 that is 0x00100008.
    recEndBlockJumpImm(recCompilePc);
}

void recCompileNotTakenSlot()
{
    // Restored also when the compile is abandoned.
    struct NotTakenScope
    {
        NotTakenScope() { recDelaySlotTaken = 0; }
        ~NotTakenScope() { recDelaySlotTaken = 1; }
    } scope;
    recCompileNextInst(1);
}

void recCompileBranchSides(u32* jumpSite)
{
    const u32 target = branchTarget();
    recPushBranchState();
    recCompileNextInst(1);
    recEndBlockJumpImm(target);
    xPatchRel32(jumpSite);
    recPopBranchState();
    // Steps back onto the slot, which is compiled a second time for the side not taken, from the
    // restored state.
    recCompilePc -= 4;
    recCompileNotTakenSlot();
    recEndBlockJumpImm(recCompilePc);
}
