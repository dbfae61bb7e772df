// SuperVU's lower ops of the integer unit, the moves between VF and VI registers, the VIF TOP
// reads, the flag instructions and the random-number register R, with the register helpers the
// lower emitters share. VI values live zero-extended in host registers, so 16-bit arithmetic
// leaves their upper halves clear.

#include "Hw/Hw.h"
#include "VIF/Vif.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86/SuperVU/SuperVuLower.h"
#include "x86emitter.h"

using namespace SvuLower;

namespace
{
// A copy of a held-back register, read by the ops that take their operand from memory.
alignas(16) u32 svuEfuScratch[4];
// The save slot of the register an op borrows when no XMM register is free.
alignas(16) u32 svuRsqrtSave[4];

void markVi(int reg)
{
    if (reg)
        _markNeededX86reg(reg, viKind());
}

// The source register value moved into the destination register.
void moveInto(int rd, int rs)
{
    if (rd != rs)
        xMOV_R32_R32(rd, rs);
}
} // namespace

namespace SvuLower
{
int bindViSource(int reg)
{
    return _bindX86reg(-1, viKind(), reg, RM_READ);
}

int bindViDest(int reg)
{
    const int r = _bindX86reg(-1, viKind(), reg, RM_WRITE);
    // Never reloaded from its home before the op has written it.
    x86RegSlots[r].mode |= RM_READ;
    return r;
}

void copyVi(int dest, int src)
{
    markVi(src);
    const int rs = _findX86reg(src, viKind(), RM_READ);
    const int rd = bindViDest(dest);
    if (rs >= 0)
        moveInto(rd, rs);
    else
        xMOVZX_R32_M16(rd, viHome(src));
}

bool svuHeldBack(int xmm)
{
    const XMMRegSlot& s = xmmRegSlots[xmm];
    return s.inUse && (s.mode & RM_WRITE) && (s.mode & RM_NO_WRITEBACK);
}

uptr svuVfMemoryCopy(int xmm, int fs)
{
    XMMRegSlot& s = xmmRegSlots[xmm];
    if (svuHeldBack(xmm))
    {
        xMOVAPS_M128_Xmm(svuAddr(svuEfuScratch), xmm);
        return svuAddr(svuEfuScratch);
    }
    const uptr home = vfHome(fs);
    if (s.inUse && s.kind == XMMK_VF && s.reg == fs && (s.mode & RM_WRITE))
    {
        // The lanes a partial write left out come from memory first.
        if (s.mode & RM_VU_Z)
        {
            xMOVHPS_M64_Xmm(home, xmm);
            xSHUFPS_Xmm_M128_Imm8(xmm, home, 0xC4);
        }
        else if (s.mode & RM_VU_XY)
            xMOVHPS_Xmm_M64(xmm, home + 8);
        xMOVAPS_M128_Xmm(home, xmm);
        s.mode = u8((s.mode & ~(RM_WRITE | RM_VU_XY | RM_VU_Z)) | RM_READ);
    }
    return home;
}

SvuScratchXmm svuTakeScratchXmm(u32 info, int avoid)
{
    const int r = svuTakeExtraXmm(info);
    if (r >= 0 && r != avoid)
        return {r, false};
    if (r >= 0)
        xmmRegSlots[r].inUse = 0;
    const int temp = svuInfoTemp(info);
    int b = 0;
    while (b == temp || b == avoid)
        ++b;
    xMOVAPS_M128_Xmm(svuAddr(svuRsqrtSave), b);
    return {b, true};
}

void svuReleaseScratchXmm(const SvuScratchXmm& x)
{
    if (x.borrowed)
        xMOVAPS_Xmm_M128(x.reg, svuAddr(svuRsqrtSave));
    else
        xmmRegSlots[x.reg].inUse = 0;
}
} // namespace SvuLower

// ---- integer unit ------------------------------------------------------------------------------

namespace
{
void clearVi(int id)
{
    const int rd = bindViDest(id);
    xXOR_R32_R32(rd, rd);
}

// IADD and IOR: 0 from two VI0 sources, a copy from one.
void clearOrCopy(int id, int is, int it)
{
    if (!is && !it)
        clearVi(id);
    else
        copyVi(id, is ? is : it);
}

// The three-register ops, id = is op it; nothing for id = VI0. withVi0 emits the op when a source
// is VI0, both the op on two bound sources (rd, rs, rt).
template <typename WithVi0, typename Both>
void threeRegister(WithVi0 withVi0, Both both)
{
    const int id = idReg(), is = isReg(), it = itReg();
    if (!id)
        return;
    if (!is || !it)
    {
        withVi0(id, is, it);
        return;
    }
    markVi(is);
    markVi(it);
    const int rs = bindViSource(is), rt = bindViSource(it);
    both(bindViDest(id), rs, rt);
}

// A commutative op: the 16-bit form into whichever source id already holds, else the 32-bit form
// over a copy of is (the sources' upper halves are clear).
void commutative(int rd, int rs, int rt, void (*op16)(int, int), void (*op32)(int, int))
{
    if (rd == rs || rd == rt)
    {
        op16(rd, rd == rs ? rt : rs);
        return;
    }
    xMOV_R32_R32(rd, rs);
    op32(rd, rt);
}
} // namespace

void svuOpIADD(VURegisters&, u32)
{
    threeRegister(clearOrCopy,
                  [](int rd, int rs, int rt)
                  {
                      if (rd == rs || rd == rt)
                          xADD_R32_R32(rd, rd == rs ? rt : rs);
                      else
                          xLEA_R32_BaseIndex(rd, rs, rt);
                      xMOVZX_R32_R16(rd, rd);
                  });
}

void svuOpISUB(VURegisters&, u32)
{
    threeRegister(
        [](int id, int is, int it)
        {
            if (!it && !is)
                clearVi(id);
            else if (!it)
                copyVi(id, is);
            else
            {
                copyVi(id, it);
                xNEG_R16(_findX86reg(id, viKind(), RM_WRITE));
            }
        },
        [](int rd, int rs, int rt)
        {
            if (rd == rt && rd != rs)
            {
                xSUB_R16_R16(rd, rs);
                xNEG_R16(rd);
                return;
            }
            moveInto(rd, rs);
            xSUB_R16_R16(rd, rt);
        });
}

void svuOpIAND(VURegisters&, u32)
{
    threeRegister([](int id, int, int) { clearVi(id); },
                  [](int rd, int rs, int rt) { commutative(rd, rs, rt, xAND_R16_R16, xAND_R32_R32); });
}

void svuOpIOR(VURegisters&, u32)
{
    threeRegister(clearOrCopy,
                  [](int rd, int rs, int rt) { commutative(rd, rs, rt, xOR_R16_R16, xOR_R32_R32); });
}

namespace
{
// it = is + imm, imm already reduced to 16 bits.
void addImmediate(u32 imm)
{
    const int it = itReg(), is = isReg();
    if (!it)
        return;
    imm &= 0xFFFF;
    if (!is)
    {
        xMOV_R32_Imm32(bindViDest(it), imm);
        return;
    }
    markVi(is);
    const int rs = bindViSource(is);
    const int rd = bindViDest(it);
    if (rs != rd)
    {
        if (!imm)
        {
            xMOV_R32_R32(rd, rs);
            return;
        }
        xLEA_R32_BaseDisp(rd, rs, s32(imm));
        xMOVZX_R32_R16(rd, rd);
    }
    else if (imm)
        xADD_R16_Imm(rd, s32(imm));
}
} // namespace

void svuOpIADDI(VURegisters&, u32)
{
    addImmediate(u32(imm5()));
}

void svuOpIADDIU(VURegisters&, u32)
{
    addImmediate(imm15());
}

void svuOpISUBIU(VURegisters&, u32)
{
    addImmediate(0u - imm15());
}

// ---- moves -------------------------------------------------------------------------------------

void svuOpMOVE(VURegisters&, u32 info)
{
    const int mask = destMask();
    if (!ftReg() || !mask)
        return;
    const int s = infoS(info), t = infoT(info), temp = svuInfoTemp(info);
    if (mask == 8)
        xMOVSS_Xmm_Xmm(t, s);
    else if (mask == 15)
        xMOVAPS_Xmm_Xmm(t, s);
    else
    {
        xMOVAPS_Xmm_Xmm(temp, s);
        svuMergeXYZW(mask, temp, t);
    }
}

void svuOpMR32(VURegisters&, u32 info)
{
    const int mask = destMask();
    if (!ftReg() || !mask)
        return;
    const int s = infoS(info), t = infoT(info), temp = svuInfoTemp(info);
    if (mask == 15)
    {
        xPSHUFD_Xmm_Xmm_Imm8(t, s, 0x39);
        return;
    }
    xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0x39);
    svuMergeXYZW(mask, temp, t);
}

namespace
{
// T's masked lanes receive lane 0 of value (which it may change); value may be T itself only for
// all four lanes.
void spreadIntoDest(int value, int t, int mask)
{
    if (singleLane(mask))
    {
        svuFlipDestLane(t);
        xMOVSS_Xmm_Xmm(t, value);
        svuFlipDestLane(t);
        return;
    }
    xSHUFPS_Xmm_Xmm_Imm8(value, value, 0);
    svuMergeXYZW(mask, value, t);
}
} // namespace

void svuOpMFIR(VURegisters&, u32 info)
{
    const int mask = destMask(), is = isReg();
    if (!ftReg() || !mask)
        return;
    _releaseX86reg(viKind(), is, 1);
    const int t = infoT(info), temp = svuInfoTemp(info);
    // The 16-bit value lands in the upper half of the dword, where the shift sign-extends it.
    const int r = mask == 15 ? t : temp;
    xMOVD_Xmm_M32(r, viHome(is) - 2);
    xPSRAD_Xmm_Imm8(r, 16);
    if (mask == 15)
        xSHUFPS_Xmm_Xmm_Imm8(t, t, 0);
    else
        spreadIntoDest(temp, t, mask);
}

void svuOpMTIR(VURegisters&, u32 info)
{
    const int it = itReg();
    if (!it)
        return;
    _releaseX86reg(viKind(), it, 2);
    const int s = infoS(info), temp = svuInfoTemp(info);
    const int fsf = fsfField();
    int lane0 = s;
    if (fsf)
    {
        svuUnpackLaneSS(s, fsf, temp);
        lane0 = temp;
    }
    xMOVSS_M32_Xmm(viHome(it), lane0);
    xAND_M32_Imm(viHome(it), 0xFFFF);
}

void svuOpMFP(VURegisters&, u32 info)
{
    const int mask = destMask();
    if (!ftReg() || !mask)
        return;
    const int t = infoT(info), temp = svuInfoTemp(info);
    const uptr p = svuViOperandAddr(VuRegP, 1);
    if (mask == 15)
    {
        xMOVSS_Xmm_M32(t, p);
        xSHUFPS_Xmm_Xmm_Imm8(t, t, 0);
        return;
    }
    xMOVSS_Xmm_M32(temp, p);
    spreadIntoDest(temp, t, mask);
}

namespace
{
void vifTop(u32 reg)
{
    const int it = itReg();
    if (!it)
        return;
    const u32 base = svuCompilingVU ? vif1Regs.base : vif0Regs.base;
    xMOVZX_R32_M16(bindViDest(it), svuAddr(&eeHwRegs.image[(base + reg) & 0xFFFC]));
}
} // namespace

void svuOpXTOP(VURegisters&, u32)
{
    vifTop(VifTopReg);
}

void svuOpXITOP(VURegisters&, u32)
{
    vifTop(VifItop);
}

// ---- flags -------------------------------------------------------------------------------------

namespace
{
uptr statusRead()
{
    return svuViOperandAddr(VuRegStatusFlag, 1);
}
uptr macRead()
{
    return svuViOperandAddr(VuRegMacFlag, 1);
}
uptr clipRead()
{
    return svuViOperandAddr(VuRegClipFlag, 1);
}

// VI reg = 1 when the condition of the flags just set holds, else 0. Set through AL, so no byte
// register has to be had from the allocator; the destination is bound once the flags are read.
void conditionInto(int reg, void (*setcc)(int))
{
    setcc(SvuEax);
    xMOVZX_R32_R8(bindViDest(reg), SvuEax);
}
} // namespace

void svuOpFSAND(VURegisters&, u32)
{
    if (const int it = itReg())
    {
        const int r = bindViDest(it);
        xMOV_R32_M32(r, statusRead());
        xAND_R32_Imm(r, s32(imm12()));
    }
}

void svuOpFSEQ(VURegisters&, u32)
{
    if (const int it = itReg())
    {
        xMOVZX_R32_M16(SvuEax, statusRead());
        xCMP_R16_Imm(SvuEax, s32(imm12()));
        conditionInto(it, xSETE_R8);
    }
}

void svuOpFSOR(VURegisters&, u32)
{
    if (const int it = itReg())
    {
        const int r = bindViDest(it);
        xMOVZX_R32_M16(r, statusRead());
        xOR_R32_Imm(r, s32(imm12()));
    }
}

// The non-sticky bits are those the pair reads: the last status write may be the pair's own cell
// (its flag write-back is also counted to the upper half), which holds nothing of this run yet. A
// pair without a status cell has had its write found dead: storing it elsewhere would change the
// status that later pairs still read.
void svuOpFSSET(VURegisters&, u32)
{
    u32* write = svuCurrentInst->statusWrite;
    if (!write)
        return;
    const u32 sticky = imm12() & 0xFC0;
    xMOV_R32_M32(SvuEax, statusRead());
    xAND_R32_Imm(SvuEax, 0x3F);
    if (sticky)
        xOR_R32_Imm(SvuEax, s32(sticky));
    xMOV_M32_R32(svuAddr(write), SvuEax);
}

void svuOpFMAND(VURegisters&, u32)
{
    const int it = itReg(), is = isReg();
    if (!it)
        return;
    if (is == it)
    {
        const int r = _bindX86reg(-1, viKind(), it, RM_READ | RM_WRITE);
        xAND_R16_M16(r, macRead());
        return;
    }
    copyVi(it, is);
    xAND_R16_M16(_findX86reg(it, viKind(), RM_WRITE), macRead());
}

void svuOpFMEQ(VURegisters&, u32)
{
    const int it = itReg(), is = isReg();
    if (!it)
        return;
    markVi(is);
    const int rs = is ? bindViSource(is) : -1;
    if (rs >= 0)
        xCMP_R16_M16(rs, macRead());
    else
        xCMP_M16_Imm(macRead(), 0);
    conditionInto(it, xSETE_R8);
}

void svuOpFMOR(VURegisters&, u32)
{
    const int it = itReg(), is = isReg();
    if (!it)
        return;
    if (is == it)
    {
        const int r = _bindX86reg(-1, viKind(), it, RM_READ | RM_WRITE);
        xOR_R16_M16(r, macRead());
        return;
    }
    markVi(is);
    const int rs = is ? _findX86reg(is, viKind(), RM_READ) : -1;
    const int rd = bindViDest(it);
    xMOVZX_R32_M16(rd, macRead());
    if (rs >= 0)
        xOR_R16_R16(rd, rs);
    else if (is)
        xOR_R16_M16(rd, viHome(is));
}

void svuOpFCAND(VURegisters&, u32)
{
    xMOV_R32_M32(SvuEax, clipRead());
    xAND_R32_Imm(SvuEax, s32(imm24()));
    conditionInto(1, xSETNE_R8);
}

void svuOpFCEQ(VURegisters&, u32)
{
    xMOV_R32_M32(SvuEax, clipRead());
    xAND_R32_Imm(SvuEax, 0xFFFFFF);
    xCMP_R32_Imm(SvuEax, s32(imm24()));
    conditionInto(1, xSETE_R8);
}

// 1 exactly when the OR sets all 24 bits: only then does the increment carry into bit 24.
void svuOpFCOR(VURegisters&, u32)
{
    const int r = bindViDest(1);
    xMOV_R32_M32(r, clipRead());
    xOR_R32_Imm(r, s32(imm24()));
    xAND_R32_Imm(r, 0xFFFFFF);
    xADD_R32_Imm(r, 1);
    xSHR_R32_Imm8(r, 24);
}

// As FSSET: without a clip cell the write is dead.
void svuOpFCSET(VURegisters&, u32)
{
    if (u32* write = svuCurrentInst->clipWrite)
        xMOV_M32_Imm32(svuAddr(write), s32(imm24()));
}

void svuOpFCGET(VURegisters&, u32)
{
    if (const int it = itReg())
    {
        const int r = bindViDest(it);
        xMOV_R32_M32(r, clipRead());
        xAND_R32_Imm(r, 0xFFF);
    }
}

// ---- random numbers ----------------------------------------------------------------------------

namespace
{
// R = fs.fsf, or R XOR fs.fsf, made a number in [1.0, 2.0).
void seedR(u32 info, bool xorWithR)
{
    const int s = infoS(info), temp = svuInfoTemp(info);
    const int fs = fsReg(), fsf = fsfField();
    if (svuHeldBack(s))
    {
        _releaseX86reg(viKind(), VuRegR, xorWithR ? 0 : 2);
        svuUnpackLaneSS(s, fsf, temp);
        if (xorWithR)
            xXORPS_Xmm_M128(temp, viHome(VuRegR));
        xANDPS_Xmm_M128(temp, svuAddr(&svuMantissaMask));
        xORPS_Xmm_M128(temp, svuAddr(&svuOnes));
        xMOVSS_M32_Xmm(viHome(VuRegR), temp);
        return;
    }
    const int r = xorWithR ? _bindX86reg(-1, viKind(), VuRegR, RM_READ | RM_WRITE) : bindViDest(VuRegR);
    const uptr field = svuVfMemoryCopy(s, fs) + 4 * fsf;
    if (xorWithR)
        xXOR_R32_M32(r, field);
    else
        xMOV_R32_M32(r, field);
    xAND_R32_Imm(r, 0x7FFFFF);
    xOR_R32_Imm(r, 0x3F800000);
    _releaseX86reg(viKind(), VuRegR, 1);
}

// T's masked lanes receive R.
void broadcastR(u32 info)
{
    const int mask = destMask(), t = infoT(info), temp = svuInfoTemp(info);
    _releaseX86reg(viKind(), VuRegR, 0);
    const int r = mask == 15 ? t : temp;
    xMOVSS_Xmm_M32(r, viHome(VuRegR));
    xSHUFPS_Xmm_Xmm_Imm8(r, r, 0);
    if (mask != 15)
        svuMergeXYZW(mask, temp, t);
}
} // namespace

void svuOpRINIT(VURegisters&, u32 info)
{
    seedR(info, false);
}

void svuOpRXOR(VURegisters&, u32 info)
{
    seedR(info, true);
}

// One step of the 23-bit shift register: the new bit 0 is bit 4 XOR bit 22.
void svuOpRNEXT(VURegisters&, u32 info)
{
    const int r = _bindX86reg(-1, viKind(), VuRegR, RM_READ | RM_WRITE);
    const int b = _bindX86reg(-1, X86K_TEMP, 0x7F, RM_WRITE);
    xMOV_R32_R32(SvuEax, r);
    xSHR_R32_Imm8(SvuEax, 4);
    xAND_R32_Imm(SvuEax, 1);
    xMOV_R32_R32(b, r);
    xSHR_R32_Imm8(b, 22);
    xAND_R32_Imm(b, 1);
    xSHL_R32_Imm8(r, 1);
    xXOR_R32_R32(SvuEax, b);
    xXOR_R32_R32(r, SvuEax);
    xAND_R32_Imm(r, 0x7FFFFF);
    xOR_R32_Imm(r, 0x3F800000);
    x86RegSlots[b].inUse = 0;
    if (ftReg() && destMask())
        broadcastR(info);
    else
        _releaseX86reg(viKind(), VuRegR, 0);
}

void svuOpRGET(VURegisters&, u32 info)
{
    if (ftReg() && destMask())
        broadcastR(info);
}
