/*
 * Chooses how an EE instruction is compiled from what is known about its operands, and puts them
 * where the chosen code expects them. The integer drivers fold an instruction whose sources are
 * all constant; otherwise they bring the register file up to date, run a case that works on it and
 * then forget the destination's constant. The MMI and FPU drivers bind operands to XMM registers
 * instead and describe the binding in an info word. Both kinds share the allocator's slots, and
 * the GPR paths share the constant masks, so the order of write-back, binding and mask changes
 * matters throughout.
 */
#include "x86/R5900/CodegenDrivers.h"

#include "EE/R5900InstrFields.h"
#include "simd.h"

u32 recConstMask;
u32 recConstFlushed;
alignas(16) GprRegister recConstValues[32];

namespace
{
int fieldS()
{
    return static_cast<int>(R5900Fields::rs());
}
int fieldT()
{
    return static_cast<int>(R5900Fields::rt());
}
int fieldD()
{
    return static_cast<int>(R5900Fields::rd());
}

// Marks the register constant but not yet stored, so that a later flush writes it out. The value
// itself is filled in by the constant case.
void setConst(int gpr)
{
    recConstMask |= 1u << gpr;
    recConstFlushed &= ~(1u << gpr);
}

void clearConst(int gpr)
{
    recConstMask &= ~(1u << gpr);
}

// A destination about to receive a compile-time constant: the MMX copy holds nothing the
// register file lacks beyond the low 64 bits, which the constant replaces; the XMM copy carries
// the upper 64 bits, so a dirty one is written back first.
void makeDestConst(int d)
{
    _releaseMMXreg(d, 2);
    _releaseGPRxmm(d, 2);
    // Only the masks change here. recConstValues[d] still holds the old value, so a constant case
    // whose destination is also a source, as in r4 = r4 + 1, can read it before overwriting it.
    setConst(d);
}

bool slotDirty(int xmm)
{
    return xmmRegSlots[xmm].mode & RM_WRITE;
}

// rd = rt op sa and rt = rs op immediate: one source, one destination, no constant-source cases.
void codegenOneSource(int dest, int src, RecConstCase constCase, RecCodegenCase runCase)
{
    if (dest == 0)
        return;
    if (recIsConst(src))
    {
        makeDestConst(dest);
        constCase();
        return;
    }
    _releaseGPRxmm(src, 1);
    _releaseGPRxmm(dest, 2);
    // The source is written back before the destination's copy is dropped. When both are the same
    // register, the opposite order would discard the value the case is about to read.
    _releaseMMXreg(src, 1);
    _releaseMMXreg(dest, 2);
    runCase(0);
    clearConst(dest);
}

// Hands the XMM register of a source that is GPR 0 (a zeroed register, not otherwise needed
// afterwards) to the destination.
int takeOverForDest(int srcXmm, int d, int mode)
{
    // The slot's old binding has to be ended before the fields below give the register to d. The
    // info word already names this register as the source, so source and destination end up
    // sharing it.
    _spillXMMreg(srcXmm);
    _releaseMMXreg(d, 2);
    XMMRegSlot& s = xmmRegSlots[srcXmm];
    s.kind = XMMK_EE_GPR;
    s.reg = static_cast<u8>(d);
    s.vu = 0;
    s.mode = static_cast<u8>(mode);
    // Keeps the register from being chosen again when LO and HI are bound later for the same
    // instruction.
    s.needed = 1;
    s.inUse = 1;
    s.stamp = xmmUseClock++;
    xmmRegTypes[srcXmm] = XmmTypeInt;
    return srcXmm;
}
} // namespace

void recCodegenRdRsRt(RecConstCase constCase, RecCodegenCase sConstCase, RecCodegenCase tConstCase,
                      RecCodegenCase runCase, u32 flags)
{
    const int s = fieldS(), t = fieldT(), d = fieldD();
    // Branches, multiplies and divides come here without CG_WRITE_D. For them a zero rd field does
    // not mean that the result is discarded, so they must not return early.
    const bool writesD = flags & CG_WRITE_D;
    if (writesD && d == 0)
        return;

    if (recIsConst(s) && recIsConst(t))
    {
        if (writesD)
            makeDestConst(d);
        constCase();
        return;
    }

    _releaseGPRxmm(s, 1);
    _releaseGPRxmm(t, 1);
    // The integer cases write only the low 64 bits: a dirty XMM copy of D goes home first so
    // that its upper half survives.
    if (writesD)
        _releaseGPRxmm(d, (flags & CG_READ_D) ? 0 : 2);
    _releaseMMXreg(s, 1);
    _releaseMMXreg(t, 1);
    // When D is also an input, its MMX copy may hold the newest low 64 bits and must reach the
    // register file; when D is only overwritten the copy can be dropped.
    if (writesD)
        _releaseMMXreg(d, (flags & CG_READ_D) ? 0 : 2);

    // At most one source is constant by now, since the case of two constants has returned above.
    if (recIsConst(s))
        sConstCase(0);
    else if (recIsConst(t))
        tConstCase(0);
    else
        runCase(0);
    // Only now: a case may read D's old constant when D is also a source.
    if (writesD)
        clearConst(d);
}

void recCodegenRtRsImm(RecConstCase constCase, RecCodegenCase runCase)
{
    codegenOneSource(fieldT(), fieldS(), constCase, runCase);
}

void recCodegenRdRtSa(RecConstCase constCase, RecCodegenCase runCase)
{
    codegenOneSource(fieldD(), fieldT(), constCase, runCase);
}

u32 recPrepareMmiXmm(u32 flags)
{
    const int s = fieldS(), t = fieldT(), d = fieldD();
    // Binding loads a register from the register file, so a source known only as a constant has to
    // be stored there first. This also precedes the clearing of D's constant, which matters when D
    // is S or T.
    if (flags & CG_READ_T)
        _storeConstGpr(t);
    if (flags & CG_READ_S)
        _storeConstGpr(s);
    if (flags & CG_WRITE_D)
    {
        // D's old value is read from the register file: its constant must be there first.
        if (flags & CG_READ_D)
            _storeConstGpr(d);
        clearConst(d);
    }

    // Every operand is marked before the first one is bound; otherwise binding one could evict
    // another that is already cached and about to be used.
    if (flags & (CG_READ_LO | CG_WRITE_LO))
        _markNeededGPRxmm(MMX_LO);
    if (flags & (CG_READ_HI | CG_WRITE_HI))
        _markNeededGPRxmm(MMX_HI);
    if (flags & CG_READ_S)
        _markNeededGPRxmm(s);
    if (flags & CG_READ_T)
        _markNeededGPRxmm(t);
    if (flags & CG_WRITE_D)
        _markNeededGPRxmm(d);

    u32 info = INFO_XMM;
    int sXmm = -1, tXmm = -1;
    if (flags & CG_READ_S)
    {
        sXmm = _bindGPRtoXMMreg(s, RM_READ);
        // Whether the source is dirty is sampled before D is looked up for writing. If D is the
        // same register, the flag therefore describes the state ahead of this instruction.
        info |= infoPutReg(INFO_S_REG, sXmm) | (slotDirty(sXmm) ? INFO_S_WRITTEN : 0);
    }
    if (flags & CG_READ_T)
    {
        tXmm = _bindGPRtoXMMreg(t, RM_READ);
        info |= infoPutReg(INFO_T_REG, tXmm) | (slotDirty(tXmm) ? INFO_T_WRITTEN : 0);
    }

    if (flags & CG_WRITE_D)
    {
        int mode = RM_WRITE;
        if (flags & CG_READ_D)
            mode |= RM_READ | ((flags & CG_HALF_D) ? RM_HALF : 0);
        // A copy of D that is already cached is used first, including the one just bound when D
        // equals S or T.
        int dXmm = _findXMMreg(d, XMMK_EE_GPR, mode);
        if (dXmm < 0)
        {
            // If D's old value matters, it has to be loaded. If not, a source that is GPR 0 gives
            // up its register to D, which saves allocating another one.
            if (flags & CG_READ_D)
                dXmm = _bindGPRtoXMMreg(d, mode);
            else if ((flags & CG_READ_T) && t == 0)
                dXmm = takeOverForDest(tXmm, d, mode);
            else if ((flags & CG_READ_S) && s == 0)
                dXmm = takeOverForDest(sXmm, d, mode);
            else
                dXmm = _bindGPRtoXMMreg(d, mode);
        }
        info |= infoPutReg(INFO_D_REG, dXmm);
    }

    // LO and HI are bound only if the instruction touches them; a mode of 0 leaves their fields
    // and valid bits clear.
    const int loMode = ((flags & CG_READ_LO) ? RM_READ : 0) | ((flags & CG_WRITE_LO) ? RM_WRITE : 0);
    if (loMode)
        info |= infoPutReg(INFO_LO_REG, _bindGPRtoXMMreg(MMX_LO, loMode)) | INFO_LO_VALID;
    const int hiMode = ((flags & CG_READ_HI) ? RM_READ : 0) | ((flags & CG_WRITE_HI) ? RM_WRITE : 0);
    if (hiMode)
        info |= infoPutReg(INFO_HI_REG, _bindGPRtoXMMreg(MMX_HI, hiMode)) | INFO_HI_VALID;
    return info;
}

void recCodegenFpuXmm(RecCodegenCase translator, u32 flags)
{
    // FPU instructions use the integer fields differently: fs lies where rd does, ft where rt does
    // and fd where sa does.
    const int fs = static_cast<int>(R5900Fields::rd());
    const int ft = static_cast<int>(R5900Fields::rt());
    const int fd = static_cast<int>(R5900Fields::sa());
    const bool acc = flags & (CG_READ_ACC | CG_WRITE_ACC);

    if (flags & CG_READ_S)
        _markNeededFPRxmm(fs);
    if (flags & CG_READ_T)
        _markNeededFPRxmm(ft);
    if (flags & (CG_WRITE_D | CG_READ_D))
        _markNeededFPRxmm(fd);
    if (acc)
        _markNeededFPACCxmm();

    u32 info = INFO_XMM;
    // -1 stands for not bound, because 0 is a valid XMM register number.
    int sXmm = -1, tXmm = -1, dXmm = -1, accXmm = -1;
    if (flags & CG_READ_T)
    {
        tXmm = _bindFPRtoXMMreg(-1, ft, RM_READ);
        info |= infoPutReg(INFO_T_REG, tXmm) | INFO_T_VALID | (slotDirty(tXmm) ? INFO_T_WRITTEN : 0);
    }
    if (flags & CG_READ_S)
    {
        sXmm = _bindFPRtoXMMreg(-1, fs, RM_READ);
        info |= infoPutReg(INFO_S_REG, sXmm) | INFO_S_VALID | (slotDirty(sXmm) ? INFO_S_WRITTEN : 0);
    }
    if (flags & CG_READ_D)
        dXmm = _bindFPRtoXMMreg(-1, fd, RM_READ);
    if (flags & CG_READ_ACC)
        accXmm = _bindFPACCtoXMMreg(RM_READ);

    if (flags & CG_WRITE_ACC)
    {
        const int mode = RM_WRITE | ((flags & CG_READ_ACC) ? RM_READ : 0);
        // If the accumulator was bound for reading above, this finds the same register and asks
        // for it again for writing.
        accXmm = _findXMMreg(0, XMMK_FPU_ACC, mode);
        if (accXmm < 0)
            accXmm = _bindFPACCtoXMMreg(mode);
    }
    else if (flags & CG_WRITE_D)
    {
        // D was bound above for reading only; asking again with both modes keeps its loaded value
        // and makes the register count as written.
        if (flags & CG_READ_D)
            dXmm = _bindFPRtoXMMreg(-1, fd, RM_READ | RM_WRITE);
        else
        {
            dXmm = _findXMMreg(fd, XMMK_FPR, RM_WRITE);
            if (dXmm < 0)
                dXmm = _bindFPRtoXMMreg(-1, fd, RM_WRITE);
        }
    }

    if ((flags & CG_WRITE_D) && dXmm >= 0)
        info |= infoPutReg(INFO_D_REG, dXmm);
    if (acc && accXmm >= 0)
        info |= infoPutReg(INFO_LO_REG, accXmm) | INFO_LO_VALID;

    translator(info);
    // The marks must last until the translator has emitted its code, since it may allocate
    // registers of its own.
    _unmarkNeededXMMregs();
}

void recFlushGpr(int gpr)
{
    if (gpr == 0)
        return;
    // For a constant the value lives in recConstValues, so that is what gets stored, and the
    // cached copies need no write-back.
    if (recIsConst(gpr))
    {
        _storeConstGpr(gpr);
        return;
    }
    _releaseGPRxmm(gpr, 1);
    _releaseMMXreg(gpr, 1);
}
