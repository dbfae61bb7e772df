// The branch and jump translators, with their delay slots. A branch decided at run time compiles
// its delay slot twice, once on each side, so that both block exits can be linked directly.
#include "EE/R5900.h"
#include "EE/R5900InstrFields.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

u8 recDelaySlotTaken = 1;

namespace
{
constexpr int esiReg = 6;

int fieldS()
{
    return static_cast<int>(R5900Fields::rs());
}
int fieldT()
{
    return static_cast<int>(R5900Fields::rt());
}

// Read before the delay slot is compiled: that replaces cpuRegs.code.
u32 branchTarget()
{
    return recCompilePc + (static_cast<u32>(static_cast<s32>(static_cast<s16>(cpuRegs.code))) << 2);
}

uptr gprWord(int gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}

u32 linkValue()
{
    return recCompilePc + 4;
}

void unmarkNeeded()
{
    _unmarkNeededMMXregs();
    _unmarkNeededXMMregs();
}

// The delay slot of a branch that was not taken runs as an ordinary instruction.
void compileNotTakenSlot()
{
    // Restored also when the compile is abandoned.
    struct NotTakenScope
    {
        NotTakenScope() { recDelaySlotTaken = 0; }
        ~NotTakenScope() { recDelaySlotTaken = 1; }
    } scope;
    recCompileNextInst(1);
}

// A register that is about to receive a link value: its copies go, the upper 64 bits reach the
// register file.
void dropCopiesForLink(int gpr)
{
    recConstMask &= ~(1u << gpr);
    _releaseGPRxmm(gpr, 0);
    _releaseMMXreg(MMX_GPR + gpr, 2);
}

void setLinkConstant(int gpr)
{
    dropCopiesForLink(gpr);
    recConstMask |= 1u << gpr;
    recConstFlushed &= ~(1u << gpr);
    recConstValues[gpr].UD[0] = linkValue();
}

// The jumps of the test that lead to the not-taken side; empty entries are null.
struct NotTakenJumps
{
    u32* site[2] = {nullptr, nullptr};

    void patch() const
    {
        for (u32* s : site)
            if (s)
                xPatchRel32(s);
    }
};

// Both sides after the test: the taken side first, then the not-taken side from the same
// compile-time state. The likely forms skip the delay slot on the not-taken side.
void compileBothSides(const NotTakenJumps& jumps, u32 target, bool likely)
{
    recPushBranchState();
    recCompileNextInst(1);
    recEndBlockJumpImm(target);
    jumps.patch();
    if (likely)
    {
        recPopBranchState();
        recEndBlockJumpImm(recCompilePc);
        return;
    }
    recCompilePc -= 4;
    recPopBranchState();
    compileNotTakenSlot();
    recEndBlockJumpImm(recCompilePc);
}

// The outcome is known while compiling.
void compileKnownOutcome(bool taken, u32 target, bool likely)
{
    if (taken)
    {
        recCompileNextInst(1);
        recEndBlockJumpImm(target);
    }
    else if (likely)
        recEndBlockJumpImm(recCompilePc + 4);
    else
    {
        compileNotTakenSlot();
        recEndBlockJumpImm(recCompilePc);
    }
}

// Equality branches ---------------------------------------------------------------------------

enum class ConstOperand
{
    None,
    S,
    T,
};

struct EqBranch
{
    bool notEqual;
    bool likely;
    u32 target;
};
EqBranch eqBranch;

// Compares the low 64 bits of S and T; an equal test leaves both jumps to the not-taken side
// pending, a not-equal test one.
NotTakenJumps recEmitBranchEqTest(u32 info, bool notEqual, ConstOperand constant)
{
    (void)info;
    recFlushLiveRegs();
    const int s = fieldS(), t = fieldT();
    NotTakenJumps jumps;
    u8* lowDiffers = nullptr;
    for (int word = 0; word < 2; ++word)
    {
        switch (constant)
        {
            case ConstOperand::S:
                xCMP_M32_Imm(gprWord(t, word), static_cast<s32>(recConstValues[s].UL[word]));
                break;
            case ConstOperand::T:
                xCMP_M32_Imm(gprWord(s, word), static_cast<s32>(recConstValues[t].UL[word]));
                break;
            case ConstOperand::None:
                xMOV_R32_M32(0, gprWord(s, word));
                xCMP_R32_M32(0, gprWord(t, word));
                break;
        }
        if (!notEqual)
            jumps.site[word] = xJNE_Rel32(0);
        else if (word == 0)
            lowDiffers = xJNE_Rel8(0);
        else
            jumps.site[1] = xJE_Rel32(0);
    }
    if (lowDiffers)
        xPatchRel8(lowDiffers);
    unmarkNeeded();
    return jumps;
}

void compileEqSides(const NotTakenJumps& jumps)
{
    const EqBranch& b = eqBranch;
    if (!(b.notEqual && b.likely))
    {
        compileBothSides(jumps, b.target, b.likely);
        return;
    }
    // BNEL: equal falls through at once, without the delay slot.
    recPushBranchState();
    recEndBlockJumpImm(recCompilePc + 4);
    jumps.patch();
    recPopBranchState();
    recCompileNextInst(1);
    recEndBlockJumpImm(b.target);
}

// The likely not-equal form tests equality: its equal case is the one that leaves at once.
bool emitsNotEqualTest()
{
    return eqBranch.notEqual && !eqBranch.likely;
}

void eqConstCase()
{
    const bool equal = recConstValues[fieldS()].UD[0] == recConstValues[fieldT()].UD[0];
    compileKnownOutcome(equal != eqBranch.notEqual, eqBranch.target, eqBranch.likely);
}
void eqSConstCase(u32 info)
{
    compileEqSides(recEmitBranchEqTest(info, emitsNotEqualTest(), ConstOperand::S));
}
void eqTConstCase(u32 info)
{
    compileEqSides(recEmitBranchEqTest(info, emitsNotEqualTest(), ConstOperand::T));
}
void eqRunCase(u32 info)
{
    compileEqSides(recEmitBranchEqTest(info, emitsNotEqualTest(), ConstOperand::None));
}

void equalityBranch(bool notEqual, bool likely)
{
    eqBranch = {notEqual, likely, branchTarget()};
    const int s = fieldS(), t = fieldT();
    // One register against itself: decided without a test (the likely forms keep theirs).
    if (!likely && s == t && !(recIsConst(s) && recIsConst(t)))
    {
        compileKnownOutcome(!notEqual, eqBranch.target, false);
        return;
    }
    recCodegenRdRsRt(eqConstCase, eqSConstCase, eqTConstCase, eqRunCase, CG_READ_S | CG_READ_T);
}

// Tests of one register against zero ------------------------------------------------------------

enum class ZeroTest
{
    Lez,
    Gtz,
    Ltz,
    Gez,
};

bool holds(ZeroTest test, s64 v)
{
    switch (test)
    {
        case ZeroTest::Lez:
            return v <= 0;
        case ZeroTest::Gtz:
            return v > 0;
        case ZeroTest::Ltz:
            return v < 0;
        case ZeroTest::Gez:
            return v >= 0;
    }
    return false;
}

// rs's register-file copy is current and it has no other copies.
void writeBackAndFree(int gpr)
{
    recConstMask &= ~(1u << gpr);
    _releaseGPRxmm(gpr, 0);
    _releaseMMXreg(MMX_GPR + gpr, 0);
}

// BLEZ and BGTZ: the high word decides unless it is zero, then the low word.
NotTakenJumps emitCompareWithZero(int gpr, ZeroTest test)
{
    const bool lez = test == ZeroTest::Lez;
    NotTakenJumps jumps;
    xCMP_M32_Imm(gprWord(gpr, 1), 0);
    u8* const taken = xEmitJccRel8(lez ? xCC_L : xCC_G, 0);
    jumps.site[0] = xEmitJccRel32(lez ? xCC_G : xCC_L, 0);
    xCMP_M32_Imm(gprWord(gpr, 0), 0);
    jumps.site[1] = xEmitJccRel32(lez ? xCC_NE : xCC_E, 0);
    xPatchRel8(taken);
    return jumps;
}

// BLTZ and BGEZ: the sign of the high word.
NotTakenJumps emitSignTest(int gpr, ZeroTest test)
{
    const bool ltz = test == ZeroTest::Ltz;
    NotTakenJumps jumps;
    const int xmm = _findXMMreg(gpr, XMMK_EE_GPR, RM_READ);
    if (xmm >= 0)
    {
        // Lane 1's sign is bit 63 of the register.
        xMOVMSKPS_R32_Xmm(0, xmm);
        recFlushLiveRegs();
        xTEST_R8_Imm8(0, 2);
        jumps.site[0] = xEmitJccRel32(ltz ? xCC_E : xCC_NE, 0);
    }
    else
    {
        xCMP_M32_Imm(gprWord(gpr, 1), 0);
        jumps.site[0] = xEmitJccRel32(ltz ? xCC_GE : xCC_L, 0);
    }
    unmarkNeeded();
    return jumps;
}

void emitLinkStores()
{
    xMOV_M32_Imm32(gprWord(31, 0), static_cast<s32>(linkValue()));
    xMOV_M32_Imm32(gprWord(31, 1), 0);
}

void zeroBranch(ZeroTest test, bool likely, bool link = false)
{
    const int s = fieldS();
    const u32 target = branchTarget();
    const bool known = recIsConst(s);
    const bool knownTaken = known && holds(test, recConstValues[s].SD[0]);

    // The link is written whether the branch is taken or not.
    if (link)
    {
        dropCopiesForLink(31);
        recFlushLiveRegs();
        emitLinkStores();
    }
    else
        recFlushLiveRegs();
    // The flush marks the copies it looked at; the delay slot may need their registers.
    unmarkNeeded();

    if (known)
    {
        compileKnownOutcome(knownTaken, target, likely);
        return;
    }

    NotTakenJumps jumps;
    if (test == ZeroTest::Lez || test == ZeroTest::Gtz)
    {
        writeBackAndFree(s);
        jumps = emitCompareWithZero(s, test);
        unmarkNeeded();
    }
    else
        jumps = emitSignTest(s, test);
    compileBothSides(jumps, target, likely);
}
} // namespace

void recBEQ()
{
    equalityBranch(false, false);
}
void recBNE()
{
    equalityBranch(true, false);
}
void recBEQL()
{
    equalityBranch(false, true);
}
void recBNEL()
{
    equalityBranch(true, true);
}

void recBLEZ()
{
    zeroBranch(ZeroTest::Lez, false);
}
void recBGTZ()
{
    zeroBranch(ZeroTest::Gtz, false);
}
void recBLEZL()
{
    zeroBranch(ZeroTest::Lez, true);
}
void recBGTZL()
{
    zeroBranch(ZeroTest::Gtz, true);
}
void recBLTZ()
{
    zeroBranch(ZeroTest::Ltz, false);
}
void recBGEZ()
{
    zeroBranch(ZeroTest::Gez, false);
}
void recBLTZL()
{
    zeroBranch(ZeroTest::Ltz, true);
}
void recBGEZL()
{
    zeroBranch(ZeroTest::Gez, true);
}
void recBLTZAL()
{
    zeroBranch(ZeroTest::Ltz, false, true);
}
void recBGEZAL()
{
    zeroBranch(ZeroTest::Gez, false, true);
}
void recBLTZALL()
{
    zeroBranch(ZeroTest::Ltz, true, true);
}
void recBGEZALL()
{
    zeroBranch(ZeroTest::Gez, true, true);
}

// Jumps ---------------------------------------------------------------------------------------

void recJ()
{
    const u32 target = (recCompilePc & 0xF0000000) | ((cpuRegs.code & 0x03FFFFFF) << 2);
    recCompileNextInst(1);
    recEndBlockJumpImm(target);
}

void recJAL()
{
    setLinkConstant(31);
    recJ();
}

void recJR()
{
    recEndBlockJumpReg(fieldS());
}

void recJALR()
{
    const int s = fieldS();
    const int d = static_cast<int>(R5900Fields::rd());
    // The target is taken before the link: rd may be rs, and the delay slot may change rs.
    _bindX86reg(esiReg, X86K_WRITEBACK, 0, RM_WRITE);
    recLoadGprToX86(s, esiReg);
    if (d != 0)
        setLinkConstant(d);
    _unmarkNeededX86regs();
    unmarkNeeded();
    recCompileNextInst(1);

    const X86RegSlot& slot = x86RegSlots[esiReg];
    if (slot.inUse && slot.kind == X86K_WRITEBACK)
    {
        xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.pc), esiReg);
        _releaseX86reg(X86K_WRITEBACK, 0, 2);
    }
    else
    {
        xMOV_R32_M32(0, reinterpret_cast<uptr>(&regWritebackWord));
        xMOV_M32_R32(reinterpret_cast<uptr>(&cpuRegs.pc), 0);
    }
    recBranchState = 1;
    recFlushForCall(FLUSH_BLOCK_END);
    recBranchTest(RecUnknownTarget);
}
