// The FPU translators every mode shares: the entries registered in the opcode records, the clamps
// and temporaries, the register transfers, the branches on the condition bit, the fast compares,
// the conversions and the moves and sign operations. The arithmetic is in EeRecFpuArith.cpp (fast)
// and EeRecFpuDouble.cpp (full mode).
#include "x86/R5900/EeRecFpu.h"

#include "EE/R5900InstrFields.h"
#include "Utilities/Console.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

// Emits x86 code for guest FPU instructions: the C++ runs while a block is compiled, and the x...
// calls append instructions that run later. Entries made through codegen() pick a case, the driver
// calls runCase() with the register assignment packed in info, and the case takes operands from
// registers or from fpuRegs accordingly. fpuBusyRegs links these steps: fpuBeginCase() seeds it
// and the temporaries consult it before borrowing a register. Transfers, recCVT_W and the branches
// bypass that driver, so they must themselves keep the constant mask, the cached copies and memory
// in agreement.
alignas(16) const u32 clampMaxValues[4] = {0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF, 0x7F7FFFFF};
alignas(16) const u32 clampMinValues[4] = {0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF, 0xFF7FFFFF};
// Lane 0 isolates or flips the sign. The all-ones upper lanes let an AND leave the rest of the
// register alone. ANDPS and XORPS need their memory operand 16-byte aligned, hence the alignas.
alignas(16) const u32 fpuSignMask[4] = {0x80000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
alignas(16) const u32 fpuAbsMask[4] = {0x7FFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
// Save slot for the register fpuFloat2Always() borrows. It is separate from xmmSaveArea because
// the surrounding case may already have a borrowed register parked there. MOVAPS faults if it is
// not 16-byte aligned.
alignas(16) u8 fpuClampSave[16];

// One bit per XMM register, bit n for xmm n, set while the current instruction needs that
// register. Eight bits cover xmm0 to xmm7.
u8 fpuBusyRegs;

namespace
{
uptr addr(const void* p)
{
    return reinterpret_cast<uptr>(p);
}

constexpr int Eax = 0, Ecx = 1, Edx = 2;
} // namespace

uptr fpuFprAddr(int fpr)
{
    return addr(&fpuRegs.fpr[fpr]);
}
uptr fpuFcr31Addr()
{
    return addr(&fpuRegs.fprc[31]);
}
uptr fpuAccAddr()
{
    return addr(&fpuRegs.ACC);
}
uptr fpuAccFlagAddr()
{
    return addr(&fpuRegs.ACCflag);
}

// The operand fields are not where the integer names suggest: fs sits in the rd field, ft in rt
// and fd in sa.
int fpuFs()
{
    return static_cast<int>(R5900Fields::rd());
}
int fpuFt()
{
    return static_cast<int>(R5900Fields::rt());
}
int fpuFd()
{
    return static_cast<int>(R5900Fields::sa());
}

// Temporaries ---------------------------------------------------------------------------------

void fpuFreeScratch(int x86reg)
{
    // Spills the current owner, so that code about to overwrite this register does not destroy a
    // cached value.
    if (x86RegSlots[x86reg].inUse)
        _spillX86reg(x86reg);
}

// Must run before a case creates temporaries: it discards the previous instruction's bits and
// marks the registers bound to this one. With S in xmm1, T in xmm2 and D in xmm3 the mask becomes
// 0x0E.
void fpuBeginCase(u32 info)
{
    fpuBusyRegs = 0;
    if (info & INFO_S_VALID)
        fpuBusyRegs |= 1u << fpuRegS(info);
    if (info & INFO_T_VALID)
        fpuBusyRegs |= 1u << fpuRegT(info);
    if (info & INFO_LO_VALID)
        fpuBusyRegs |= 1u << fpuRegAcc(info);
    // The destination field is 0 when no destination was bound; xmm0 then stays busy, harmlessly.
    fpuBusyRegs |= 1u << fpuRegD(info);
}

// Takes a free register if the allocator has one. Otherwise it borrows an occupied one, emitting a
// save here and the matching reload in Release(), so the owner's slot entry stays valid
// throughout.
FpuXmmTemp::FpuXmmTemp(const char* error, u8* save)
{
    m_reg = _getFreeXMMreg();
    if (m_reg >= 0)
    {
        _takeTempXMMreg(m_reg, XmmTypeFloat);
        fpuBusyRegs |= 1u << m_reg;
        return;
    }
    if (error)
        Console.WriteError("%s", error);
    // Every slot is needed by this instruction: one outside the case's own registers is lent.
    m_reg = 0;
    // Finds the lowest register that is not busy: with a mask of 0x07 the loop stops at xmm3.
    while (m_reg < 7 && (fpuBusyRegs >> m_reg & 1))
        ++m_reg;
    // The default save area is indexed by register, so two borrowed registers do not overwrite
    // each other's saved value. A caller's own buffer can hold one at a time.
    m_save = save ? save : xmmSaveArea[m_reg];
    xMOVAPS_M128_Xmm(addr(m_save), m_reg);
    // Marked busy so that a second temporary in the same case cannot borrow this register again.
    fpuBusyRegs |= 1u << m_reg;
}

// Emits the reload for a borrowed register, or frees the slot of an allocated one; a non-null
// m_save tells them apart. Setting m_reg to -1 makes a repeated call do nothing.
void FpuXmmTemp::Release()
{
    if (m_reg < 0)
        return;
    if (m_save)
        xMOVAPS_Xmm_M128(m_reg, addr(m_save));
    else
    {
        xmmRegSlots[m_reg].inUse = 0;
        xmmRegSlots[m_reg].needed = 0;
    }
    fpuBusyRegs &= ~(1u << m_reg);
    m_reg = -1;
    m_save = nullptr;
}

// A non-negative fixed asks for that particular register, whose owner is spilled first; otherwise
// the allocator chooses.
FpuX86Temp::FpuX86Temp(const char* error, int fixed)
{
    if (fixed >= 0)
        fpuFreeScratch(fixed);
    m_reg = fixed >= 0 ? fixed : _getFreeX86reg(RM_WRITE);
    m_allocated = m_reg >= 0;
    if (!m_allocated)
    {
        // With no register to be had, EAX is handed out without claiming its slot. m_allocated
        // stays false, so Release() leaves the slot table alone.
        Console.WriteError("%s", error);
        m_reg = Eax;
        return;
    }
    X86RegSlot& s = x86RegSlots[m_reg];
    // The slot is filled in by hand so the allocator sees the register as occupied and needed
    // until Release().
    s.inUse = 1;
    s.kind = X86K_TEMP;
    s.reg = 0;
    s.mode = RM_WRITE;
    s.needed = 1;
    s.stamp = x86UseClock++;
}

void FpuX86Temp::Release()
{
    if (m_allocated)
        x86RegSlots[m_reg].inUse = x86RegSlots[m_reg].needed = 0;
    m_allocated = false;
}

// Clamps --------------------------------------------------------------------------------------

void fpuClamp(int xmm)
{
    // The order matters for NaN: MINSS returns its second operand when either is NaN, so a NaN of
    // either sign becomes +fmax here and MAXSS then leaves it alone. Infinities become the fmax of
    // their own sign.
    xMINSS_Xmm_M32(xmm, addr(clampMaxValues));
    xMAXSS_Xmm_M32(xmm, addr(clampMinValues));
}

// Clamps like fpuClamp() but keeps the sign of a NaN. The sign is copied out first and ORed back
// last: 0xFFC00000 becomes 0x7F7FFFFF after MINSS, then 0xFF7FFFFF. A negative temp means one is
// obtained here; a given one is overwritten.
void fpuFloat2Always(int xmm, int temp)
{
    auto emit = [xmm](int t)
    {
        xMOVSS_Xmm_Xmm(t, xmm);
        xANDPS_Xmm_M128(t, addr(fpuSignMask));
        xMINSS_Xmm_M32(xmm, addr(clampMaxValues));
        xMAXSS_Xmm_M32(xmm, addr(clampMinValues));
        xORPS_Xmm_Xmm(xmm, t);
    };
    if (temp >= 0)
    {
        emit(temp);
        return;
    }
    // The value being clamped must be marked busy first, or the temporary could borrow the very
    // register it is meant to help.
    fpuBusyRegs |= 1u << xmm;
    FpuXmmTemp t("fpuFloat2() allocation error", fpuClampSave);
    emit(t.Reg());
}

void fpuFloat2(int xmm, int temp)
{
    if (fpuOverflowOn())
        fpuFloat2Always(xmm, temp);
}

// Operands ------------------------------------------------------------------------------------

bool fpuHasS(u32 info)
{
    return info & INFO_S_VALID;
}
bool fpuHasT(u32 info)
{
    return info & INFO_T_VALID;
}
int fpuRegS(u32 info)
{
    return infoGetReg(info, INFO_S_REG);
}
int fpuRegT(u32 info)
{
    return infoGetReg(info, INFO_T_REG);
}
int fpuRegD(u32 info)
{
    return infoGetReg(info, INFO_D_REG);
}
int fpuRegAcc(u32 info)
{
    return infoGetReg(info, INFO_LO_REG);
}

// Copies fs into dst from its bound register, or from fpuRegs when none was bound. The register
// form replaces lane 0 and leaves the upper lanes of dst; the memory form zeroes them.
void fpuLoadS(int dst, u32 info)
{
    if (fpuHasS(info))
        xMOVSS_Xmm_Xmm(dst, fpuRegS(info));
    else
        xMOVSS_Xmm_M32(dst, fpuFprAddr(fpuFs()));
}

void fpuLoadT(int dst, u32 info)
{
    if (fpuHasT(info))
        xMOVSS_Xmm_Xmm(dst, fpuRegT(info));
    else
        xMOVSS_Xmm_M32(dst, fpuFprAddr(fpuFt()));
}

void fpuLoadAcc(int dst, u32 info)
{
    if (info & INFO_LO_VALID)
        xMOVSS_Xmm_Xmm(dst, fpuRegAcc(info));
    else
        xMOVSS_Xmm_M32(dst, fpuAccAddr());
}

// Turns the flags of the preceding compare into the C bit. The jump on cc has to come first,
// because the AND and OR on memory overwrite the flags. Nothing that changes flags may be emitted
// between the compare and this call.
void fpuEmitConditionTail(int cc)
{
    u8* const set = xEmitJccRel8(cc, 0);
    xAND_M32_Imm(fpuFcr31Addr(), static_cast<s32>(~FPU_FLAG_C));
    u8* const end = xJMP_Rel8(0);
    xPatchRel8(set);
    xOR_M32_Imm(fpuFcr31Addr(), static_cast<s32>(FPU_FLAG_C));
    xPatchRel8(end);
}

// Emits a switch of the rounding mode and returns true, or emits nothing when the EE's mode
// already matches. The generated LDMXCSR reads word by address at run time, so word must outlive
// the compiled block; a local variable will not do. Pass the result to fpuEndRounding().
bool fpuBeginRounding(u32 mode, u32& word)
{
    if (eeMxcsr().GetRoundMode() == mode)
        return false;
    word = SseMxcsr(eeMxcsr()).SetRoundMode(mode).bitmask;
    xLDMXCSR_Impl(xMemOperand32::FromAddress(&word));
    return true;
}

void fpuEndRounding(bool switched)
{
    if (switched)
        xLDMXCSR_Impl(xMemOperand32::FromAddress(&fpuMxcsr.bitmask));
}

// Entry translators ---------------------------------------------------------------------------

namespace
{
// The case codegen() selected, kept here because the driver takes a plain function that receives
// just info.
RecCodegenCase pendingCase;

void runCase(u32 info)
{
    fpuBeginCase(info);
    pendingCase(info);
}

void codegen(RecCodegenCase fast, RecCodegenCase full, u32 flags)
{
    // The mode is tested while compiling, so a block keeps the variant it was built with.
    // pendingCase must be set before the driver call, which leads back into runCase().
    pendingCase = fpuFullOn() ? full : fast;
    recCodegenFpuXmm(runCase, flags);
}
} // namespace

// Defines the entry for one instruction from its two cases: the _xmm one for fast mode and the
// _xmm_dbl one for full mode. Both must exist for each name listed below.
#define EE_REC_FPU(name, flags)                                                                              \
    void rec##name()                                                                                         \
    {                                                                                                        \
        codegen(rec##name##_xmm, rec##name##_xmm_dbl, flags);                                                \
    }
EE_REC_FPU(ADD_S, 0xD0)
EE_REC_FPU(ADDA_S, 0x4C0)
EE_REC_FPU(SUB_S, 0xD0)
EE_REC_FPU(SUBA_S, 0x4C0)
EE_REC_FPU(MUL_S, 0xD0)
EE_REC_FPU(MULA_S, 0x4C0)
EE_REC_FPU(DIV_S, 0xD0)
EE_REC_FPU(SQRT_S, 0x90)
EE_REC_FPU(RSQRT_S, 0xD0)
EE_REC_FPU(MADD_S, 0x2D0)
EE_REC_FPU(MSUB_S, 0x2D0)
EE_REC_FPU(MADDA_S, 0x6C0)
EE_REC_FPU(MSUBA_S, 0x6C0)
EE_REC_FPU(MAX_S, 0xD0)
EE_REC_FPU(MIN_S, 0xD0)
EE_REC_FPU(ABS_S, 0x50)
EE_REC_FPU(NEG_S, 0x50)
EE_REC_FPU(C_EQ, 0xC0)
EE_REC_FPU(C_LE, 0xC0)
EE_REC_FPU(C_LT, 0xC0)
#undef EE_REC_FPU

void recMOV_S()
{
    // The same case is passed twice, as a move has no separate full-mode version.
    codegen(recMOV_S_xmm, recMOV_S_xmm, 0x50);
}

void recCVT_S()
{
    codegen(recCVT_S_xmm, recCVT_S_xmm, 0x50);
}

// Transfers -----------------------------------------------------------------------------------

namespace
{
uptr gprAddr(int gpr, int word = 0)
{
    return addr(&cpuRegs.GPR[gpr].UL[word]);
}

// The XMM register that will hold FPR fs for a transfer into it, or -1 to go through memory.
int fprTargetXmm(int fs)
{
    // When the usage data wants fs in an XMM register, one is bound even if none holds it yet.
    // Otherwise just an existing copy is used, and -1 also tells the caller that no XMM copy can
    // go stale when it writes memory.
    if (curRegUsage && (curRegUsage->fpr[fs] & RU_XMM))
        return _bindFPRtoXMMreg(-1, fs, RM_WRITE);
    return _findXMMreg(fs, XMMK_FPR, RM_WRITE);
}

// Forgets the cached copy without storing it. Callers must write the new value to fpuRegs
// themselves, since a pending value in the register is lost.
void dropFprCopy(int fpr)
{
    for (XMMRegSlot& s : xmmRegSlots)
        if (s.inUse && s.kind == XMMK_FPR && s.reg == fpr)
            s.inUse = 0;
}
} // namespace

void recMFC1()
{
    const int rt = static_cast<int>(R5900Fields::rt());
    const int fs = fpuFs();
    if (rt == 0)
        return;
    // rt is about to change at run time, so a value known at compile time no longer holds.
    recConstMask &= ~(1u << rt);

    const int fsXmm = _findXMMreg(fs, XMMK_FPR, RM_READ);
    if (fsXmm >= 0)
    {
        _releaseGPRxmm(rt, 0);
        const int mmx = _findMMXreg(rt, RM_WRITE);
        if (mmx >= 0)
        {
            xMOVDQ2Q_Mm_Xmm(mmx, fsXmm);
            mmxUsedInBlock = 1;
            _signExtendMMXtoGpr(rt, mmx);
        }
        else
        {
            // CDQ overwrites EDX, so its owner must be spilled first.
            fpuFreeScratch(Edx);
            xMOVD_R32_Xmm(Eax, fsXmm);
            // Fills EDX with the sign of EAX, because a 32-bit move to a GPR is sign-extended to
            // 64 bits: 0xBF800000 gives an upper word of 0xFFFFFFFF.
            xCDQ();
            xMOV_M32_R32(gprAddr(rt, 0), Eax);
            xMOV_M32_R32(gprAddr(rt, 1), Edx);
        }
        return;
    }

    const int fsMmx = _findMMXreg(MMX_FPR + fs, RM_READ);
    if (fsMmx >= 0)
    {
        // The slot becomes rt's: a pending FPR value goes home first.
        _releaseMMXreg(MMX_FPR + fs, 1);
        // Other copies of rt must go before the slot is renamed, or two registers would claim to
        // hold it.
        _releaseMMXreg(rt, 2);
        _releaseGPRxmm(rt, 0);
        mmxRegSlots[fsMmx].reg = static_cast<u8>(rt);
        mmxRegSlots[fsMmx].mode = RM_READ | RM_WRITE;
        _signExtendMMXtoGpr(rt, fsMmx);
        return;
    }

    // The upper 64 bits of rt stay: a dirty XMM copy stores them before it goes.
    _releaseGPRxmm(rt, 2);
    _releaseMMXreg(rt, 2);
    fpuFreeScratch(Edx);
    xMOV_R32_M32(Eax, fpuFprAddr(fs));
    xCDQ();
    xMOV_M32_R32(gprAddr(rt, 0), Eax);
    xMOV_M32_R32(gprAddr(rt, 1), Edx);
}

void recMTC1()
{
    const int rt = static_cast<int>(R5900Fields::rt());
    const int fs = fpuFs();

    if (recIsConst(rt))
    {
        const int cached = _findXMMreg(fs, XMMK_FPR, 0);
        // The constant goes straight to memory, so a cached copy of fs would hide the new value
        // from later instructions.
        if (cached >= 0)
            dropFprCopy(fs);
        xMOV_M32_Imm32(fpuFprAddr(fs), static_cast<s32>(recConstValues[rt].UL[0]));
        return;
    }

    const int rtXmm = _findXMMreg(rt, XMMK_EE_GPR, RM_READ);
    if (rtXmm >= 0)
    {
        const int fsXmm = fprTargetXmm(fs);
        if (fsXmm >= 0)
            xMOVSS_Xmm_Xmm(fsXmm, rtXmm);
        else
            xMOVSS_M32_Xmm(fpuFprAddr(fs), rtXmm);
        return;
    }

    const int rtMmx = _findMMXreg(rt, RM_READ);
    const int fsXmm = fprTargetXmm(fs);
    if (rtMmx >= 0)
    {
        mmxUsedInBlock = 1;
        if (fsXmm >= 0)
            xMOVQ2DQ_Xmm_Mm(fsXmm, rtMmx);
        else
            xMOVD_M32_Mm(fpuFprAddr(fs), rtMmx);
    }
    else if (fsXmm >= 0)
        xMOVSS_Xmm_M32(fsXmm, gprAddr(rt));
    else
    {
        xMOV_R32_M32(Eax, gprAddr(rt));
        xMOV_M32_R32(fpuFprAddr(fs), Eax);
    }
}

void recCFC1()
{
    const int rt = static_cast<int>(R5900Fields::rt());
    const int fs = fpuFs();
    // Control registers other than 0 and 31 produce no code and leave rt unchanged, as does a
    // destination of register 0.
    if (rt == 0 || (fs != 0 && fs != 31))
        return;
    recConstMask &= ~(1u << rt);
    fpuFreeScratch(Edx);
    xMOV_R32_M32(Eax, addr(&fpuRegs.fprc[fs]));
    _releaseGPRxmm(rt, 2);
    _releaseMMXreg(rt, 2);
    if (fs == 31)
    {
        // C, the cause bits I, D, O, U and their sticky bits; bits 24 and 0 always read as 1.
        xAND_R32_Imm(Eax, 0x0083C078);
        // Applied to the value read, not to the stored word: a stored 0 reads as 0x01000001, and
        // all ones reads as 0x0183C079.
        xOR_R32_Imm(Eax, 0x01000001);
    }
    xCDQ();
    xMOV_M32_R32(gprAddr(rt, 0), Eax);
    xMOV_M32_R32(gprAddr(rt, 1), Edx);
}

void recCTC1()
{
    const int rt = static_cast<int>(R5900Fields::rt());
    // Writes to any other control register are ignored. The word is stored unmasked; recCFC1()
    // does the masking on reading.
    if (fpuFs() != 31)
        return;
    if (recIsConst(rt))
    {
        xMOV_M32_Imm32(fpuFcr31Addr(), static_cast<s32>(recConstValues[rt].UL[0]));
        return;
    }
    const int rtXmm = _findXMMreg(rt, XMMK_EE_GPR, RM_READ);
    if (rtXmm >= 0)
    {
        xStoreTyped_M32_Xmm(fpuFcr31Addr(), rtXmm);
        return;
    }
    const int rtMmx = _findMMXreg(rt, RM_READ);
    if (rtMmx >= 0)
    {
        xMOVD_M32_Mm(fpuFcr31Addr(), rtMmx);
        mmxUsedInBlock = 1;
        return;
    }
    _releaseMMXreg(rt, 1);
    xMOV_R32_M32(Eax, gprAddr(rt));
    xMOV_M32_R32(fpuFcr31Addr(), Eax);
}

// Branches ------------------------------------------------------------------------------------

namespace
{
// notTakenCc: the x86 condition, after TEST of C, under which the branch is not taken.
void branchOnCondition(int notTakenCc, bool likely)
{
    // Flushed ahead of the test, so that no store of a cached register comes between TEST and the
    // jump that uses its flags.
    recFlushLiveRegs();
    xMOV_R32_M32(Eax, fpuFcr31Addr());
    xTEST_R32_Imm32(Eax, static_cast<s32>(FPU_FLAG_C));
    u32* const notTaken = xEmitJccRel32(notTakenCc, 0);
    if (likely)
    {
        recBeginLikelyBranch(notTaken);
        return;
    }
    // Computed before the delay slot is compiled, since that replaces cpuRegs.code. recCompilePc
    // is already at the delay slot: with 0x00100004 and an offset field of 0xFFFE (-2
    // instructions), the target is 0x000FFFFC.
    const u32 target =
        recCompilePc + (static_cast<u32>(static_cast<s32>(static_cast<s16>(cpuRegs.code))) << 2);
    // Saved so the not-taken side starts from the register state at the branch, not from the one
    // the taken side's delay slot leaves behind.
    recPushBranchState();
    recCompileNextInst(1);
    recEndBlockJumpImm(target);
    xPatchRel32(notTaken);
    recPopBranchState();
    // Steps back so the same delay slot is compiled again for this side. Afterwards recCompilePc
    // is just past the slot, which is the fall-through address.
    recCompilePc -= 4;
    recCompileNextInst(1);
    recEndBlockJumpImm(recCompilePc);
}
} // namespace

void recBC1F()
{
    // TEST gives NE when C is set, which is when a branch on false is not taken. The branches on
    // true use E for the opposite reason.
    branchOnCondition(xCC_NE, false);
}
void recBC1T()
{
    branchOnCondition(xCC_E, false);
}
void recBC1FL()
{
    branchOnCondition(xCC_NE, true);
}
void recBC1TL()
{
    branchOnCondition(xCC_E, true);
}

// Compares ------------------------------------------------------------------------------------

void recC_F()
{
    xAND_M32_Imm(fpuFcr31Addr(), static_cast<s32>(~FPU_FLAG_C));
}

namespace
{
// The clamp of a compare operand: with the FpuCompare gamefix only the lower bound (so -infinity
// and every NaN become -fmax, +infinity stays), else the sign-preserving clamp.
void clampCompareOperand(int xmm)
{
    if (emuConfig.Gamefixes.FpuCompareHack)
        xMAXSS_Xmm_M32(xmm, addr(clampMinValues));
    else
        fpuFloat2Always(xmm);
}

// cc: the condition after UCOMISS (fs, ft); ccInt after CMP of the two patterns, the fallback
// when neither operand is in a register.
void fastCompare(u32 info, const char* name, int cc, int ccInt)
{
    if (fpuHasS(info) || fpuHasT(info))
    {
        // Compared in clamped copies: a compare leaves its source registers as they were.
        FpuXmmTemp a, b;
        fpuLoadS(a.Reg(), info);
        fpuLoadT(b.Reg(), info);
        clampCompareOperand(a.Reg());
        clampCompareOperand(b.Reg());
        // Both copies are clamped by now, so neither is NaN and the unordered result cannot occur;
        // the condition tail needs no parity check.
        xUCOMISS_Xmm_Xmm(a.Reg(), b.Reg());
        fpuEmitConditionTail(cc);
        return;
    }
    Console.WriteLine(4, "%s: Default", name);
    FpuX86Temp r("FPU: DIV Allocation Error!");
    xMOV_R32_M32(r.Reg(), fpuFprAddr(fpuFs()));
    xCMP_R32_M32(r.Reg(), fpuFprAddr(fpuFt()));
    fpuEmitConditionTail(ccInt);
}
} // namespace

void recC_EQ_xmm(u32 info)
{
    fastCompare(info, "recC_EQ_xmm", xCC_E, xCC_E);
}
void recC_LE_xmm(u32 info)
{
    // UCOMISS reports "less" in the carry flag, so its conditions are the unsigned BE and B. The
    // integer CMP of the fallback uses the signed LE and L.
    fastCompare(info, "recC_LE_xmm", xCC_BE, xCC_LE);
}
void recC_LT_xmm(u32 info)
{
    fastCompare(info, "recC_LT_xmm", xCC_B, xCC_L);
}

// Conversions ---------------------------------------------------------------------------------

void recCVT_S_xmm(u32 info)
{
    // The source bits are a signed integer, not a float: 0x00000003 becomes 3.0, which is
    // 0x40400000.
    const int d = fpuRegD(info);
    // The upper lanes of an FPR's register carry nothing: the packed form may convert them too.
    if (fpuHasS(info) && (d == fpuRegS(info) || (info & INFO_S_WRITTEN)))
        xCVTDQ2PS_Xmm_Xmm(d, fpuRegS(info));
    else
        xCVTSI2SS_Xmm_M32(d, fpuFprAddr(fpuFs()));
}

// Truncates toward zero and saturates. CVTTSS2SI returns 0x80000000 for anything out of range, so
// that result is replaced by a limit chosen from the source's sign bit.
void recCVT_W()
{
    const int fs = fpuFs(), fd = fpuFd();
    fpuFreeScratch(Edx);
    const int fsXmm = _findXMMreg(fs, XMMK_FPR, RM_READ);
    if (fsXmm >= 0)
    {
        if (!fpuFullOn() && fpuExtraOn() && fpuOverflowOn())
        {
            // Clamped in a copy: the source register keeps the guest value.
            fpuBusyRegs = static_cast<u8>(1u << fsXmm);
            // This entry does not pass through fpuBeginCase(), so the busy mask was set by hand to
            // keep the temporary from borrowing the source register.
            FpuXmmTemp copy;
            xMOVSS_Xmm_Xmm(copy.Reg(), fsXmm);
            fpuFloat2(copy.Reg());
            xCVTTSS2SI_R32_Xmm(Eax, copy.Reg());
        }
        else
            xCVTTSS2SI_R32_Xmm(Eax, fsXmm);
        // The sign comes from the unclamped source and ends up as 0 or 1 in EDX.
        xMOVD_R32_Xmm(Edx, fsXmm);
        xSHR_R32_Imm8(Edx, 31);
    }
    else
    {
        xCVTTSS2SI_R32_M32(Eax, fpuFprAddr(fs));
        xMOV_R32_M32(Edx, fpuFprAddr(fs));
        xSHR_R32_Imm8(Edx, 31);
    }
    // Dropped after the source has been read, because fd may be the same register as fs. The
    // result goes to memory.
    dropFprCopy(fd);
    // Gives 0x7FFFFFFF for a positive source and wraps to 0x80000000 for a negative one, so 3e9
    // and -3e9 saturate to opposite limits. The addition must precede CMP, whose flags CMOVE uses.
    // An exact -2147483648 also matches but is replaced by the same value.
    xADD_R32_Imm(Edx, 0x7FFFFFFF);
    xCMP_R32_Imm(Eax, static_cast<s32>(0x80000000));
    xCMOVE_R32_R32(Eax, Edx);
    xMOV_M32_R32(fpuFprAddr(fd), Eax);
}

// Moves and sign operations -------------------------------------------------------------------

void recMOV_S_xmm(u32 info)
{
    fpuLoadS(fpuRegD(info), info);
}

void recABS_S_xmm(u32 info)
{
    const int d = fpuRegD(info);
    fpuLoadS(d, info);
    xANDPS_Xmm_M128(d, addr(fpuAbsMask));
    // With the sign cleared the upper bound is enough: 0xFF800000 becomes 0x7F800000, then
    // 0x7F7FFFFF. A NaN becomes +fmax too.
    if (fpuOverflowOn())
        xMINSS_Xmm_M32(d, addr(clampMaxValues));
}

void recNEG_S_xmm(u32 info)
{
    const int d = fpuRegD(info);
    fpuLoadS(d, info);
    // Flips the sign before clamping, so +infinity becomes -infinity and then 0xFF7FFFFF. The
    // clamp can meet either sign here and needs both bounds.
    xXORPS_Xmm_M128(d, addr(fpuSignMask));
    if (fpuOverflowOn())
        fpuClamp(d);
}
