// The lower instructions of both vector units on the integer registers, data memory, branches,
// flags and register moves, and the three levels of lower tables that reach every lower handler.
#include "VU/VuLower.h"

#include "VU/VuTables.h"

using namespace VuField;

namespace VuLower
{
namespace
{
constexpr u32 Vu0DataMask = 0xFFF;
constexpr u32 Vu1DataMask = 0x3FFF;
constexpr u32 Vu0WindowBit = 0x4000;
constexpr u32 WindowMask = 0x3FF;

u32 imm11(const VURegisters& u)
{
    return u32(s32(u.code << 21) >> 21);
}
u32 imm5(const VURegisters& u)
{
    return u32(s32(u.code << 21) >> 27);
}
u32 imm12(const VURegisters& u)
{
    return ((u.code >> 10) & 0x800) | (u.code & 0x7FF);
}
u32 imm15(const VURegisters& u)
{
    return ((u.code >> 10) & 0x7800) | (u.code & 0x7FF);
}
u32 imm24(const VURegisters& u)
{
    return u.code & 0xFFFFFF;
}
u32 flagReg(const VURegisters& u, u32 reg)
{
    return u.VI[reg].UL[0];
}

// Quadword q of the unit's data memory: VU1 wraps at 1024 quadwords, VU0 at 256, except that VU0
// addresses with bit 14 set reach its window on VU1's registers (VF0-VF31, then VI0-VI31).
// readOnly receives the fields a store must leave alone: VU1's VF0 and VI0 keep their constants.
u32* quadword(VURegisters& u, u32 q, u32* readOnly = nullptr)
{
    const u32 a = (q * 16) & 0xFFFF;
    if (readOnly)
        *readOnly = 0;
    if (&u != &VU0)
        return reinterpret_cast<u32*>(u.dataMemory + (a & Vu1DataMask));
    if (!(a & Vu0WindowBit))
        return reinterpret_cast<u32*>(u.dataMemory + (a & Vu0DataMask));
    const u32 slot = (a & WindowMask) / 16;
    if (readOnly && (slot & 31) == 0)
        *readOnly = slot == 0 ? 15 : 8;
    return slot < 32 ? VU1.VF[slot].UL : VU1.VI[slot - 32].UL;
}

void loadVf(VURegisters& u, u32 q)
{
    const u32 reg = ft(u);
    if (reg == 0)
        return;
    const u32* words = quadword(u, q);
    for (int f = 0; f < 4; ++f)
        if (dest(u) & (8 >> f))
            u.VF[reg].UL[f] = words[f];
}

void storeWords(VURegisters& u, u32 q, const u32* values)
{
    u32 readOnly;
    u32* words = quadword(u, q, &readOnly);
    for (int f = 0; f < 4; ++f)
        if (dest(u) & ~readOnly & (8 >> f))
            words[f] = values[f];
}

void storeVf(VURegisters& u, u32 q)
{
    const VuVector source = u.VF[fs(u)];
    storeWords(u, q, source.UL);
}

// The last selected word wins.
void loadVi(VURegisters& u, u32 q)
{
    const u32* words = quadword(u, q);
    for (int f = 0; f < 4; ++f)
        if (dest(u) & (8 >> f))
            setVi(u, ft(u), words[f]);
}

void storeVi(VURegisters& u, u32 q)
{
    const u32 v = viValue(u, ft(u));
    const u32 values[4] = {v, v, v, v};
    storeWords(u, q, values);
}

// Adds delta to the address register; VI0 stays 0 and serves as a fixed base.
u32 stepRegister(VURegisters& u, u32 field, u32 delta)
{
    setVi(u, field, viValue(u, field) + delta);
    return viValue(u, field);
}

u32 tpc(const VURegisters& u)
{
    return u.VI[VuRegTpc].UL[0];
}

// The step takes the target after the pair that follows, the delay slot.
void branchTo(VURegisters& u, u32 target)
{
    u.branchTarget = target;
    u.branchCountdown = 2;
}

void branchIf(VURegisters& u, bool taken)
{
    if (taken)
        branchTo(u, (tpc(u) + imm11(u) * 8) & vuMicroMask(u));
}

// The pair after the delay slot, in units of 8 bytes.
u32 linkValue(const VURegisters& u)
{
    return (tpc(u) + 8) / 8;
}

s16 signedVi(const VURegisters& u, u32 field)
{
    return s16(viValue(u, field));
}

void doNothing(VURegisters&) {}

void IADD(VURegisters& u)
{
    setVi(u, fd(u), viValue(u, fs(u)) + viValue(u, ft(u)));
}
void ISUB(VURegisters& u)
{
    setVi(u, fd(u), viValue(u, fs(u)) - viValue(u, ft(u)));
}
void IAND(VURegisters& u)
{
    setVi(u, fd(u), viValue(u, fs(u)) & viValue(u, ft(u)));
}
void IOR(VURegisters& u)
{
    setVi(u, fd(u), viValue(u, fs(u)) | viValue(u, ft(u)));
}
void IADDI(VURegisters& u)
{
    setVi(u, ft(u), viValue(u, fs(u)) + imm5(u));
}
void IADDIU(VURegisters& u)
{
    setVi(u, ft(u), viValue(u, fs(u)) + imm15(u));
}
void ISUBIU(VURegisters& u)
{
    setVi(u, ft(u), viValue(u, fs(u)) - imm15(u));
}

void LQ(VURegisters& u)
{
    loadVf(u, viValue(u, fs(u)) + imm11(u));
}
void SQ(VURegisters& u)
{
    storeVf(u, viValue(u, ft(u)) + imm11(u));
}
void LQI(VURegisters& u)
{
    loadVf(u, viValue(u, fs(u)));
    stepRegister(u, fs(u), 1);
}
void LQD(VURegisters& u)
{
    loadVf(u, stepRegister(u, fs(u), 0xFFFF));
}
void SQI(VURegisters& u)
{
    storeVf(u, viValue(u, ft(u)));
    stepRegister(u, ft(u), 1);
}
void SQD(VURegisters& u)
{
    storeVf(u, stepRegister(u, ft(u), 0xFFFF));
}
void ILW(VURegisters& u)
{
    loadVi(u, viValue(u, fs(u)) + imm11(u));
}
void ISW(VURegisters& u)
{
    storeVi(u, viValue(u, fs(u)) + imm11(u));
}
void ILWR(VURegisters& u)
{
    loadVi(u, viValue(u, fs(u)));
}
void ISWR(VURegisters& u)
{
    storeVi(u, viValue(u, fs(u)));
}

void B(VURegisters& u)
{
    branchIf(u, true);
}
void BAL(VURegisters& u)
{
    branchIf(u, true);
    setVi(u, ft(u), linkValue(u));
}
// Jump targets stay unreduced: the step masks TPC to the micro memory before each fetch.
void JR(VURegisters& u)
{
    branchTo(u, viValue(u, fs(u)) * 8);
}
void JALR(VURegisters& u)
{
    branchTo(u, viValue(u, fs(u)) * 8);
    setVi(u, ft(u), linkValue(u));
}
void IBEQ(VURegisters& u)
{
    branchIf(u, viValue(u, ft(u)) == viValue(u, fs(u)));
}
void IBNE(VURegisters& u)
{
    branchIf(u, viValue(u, ft(u)) != viValue(u, fs(u)));
}
void IBLTZ(VURegisters& u)
{
    branchIf(u, signedVi(u, fs(u)) < 0);
}
void IBGTZ(VURegisters& u)
{
    branchIf(u, signedVi(u, fs(u)) > 0);
}
void IBLEZ(VURegisters& u)
{
    branchIf(u, signedVi(u, fs(u)) <= 0);
}
void IBGEZ(VURegisters& u)
{
    branchIf(u, signedVi(u, fs(u)) >= 0);
}

// The tests read the flag registers, which the pipelines fill; the sets write the working flags.
void FSEQ(VURegisters& u)
{
    setVi(u, ft(u), (flagReg(u, VuRegStatusFlag) & 0xFFF) == imm12(u));
}
void FSAND(VURegisters& u)
{
    setVi(u, ft(u), imm12(u) & flagReg(u, VuRegStatusFlag) & 0xFFF);
}
void FSOR(VURegisters& u)
{
    setVi(u, ft(u), (imm12(u) | flagReg(u, VuRegStatusFlag)) & 0xFFF);
}
// Only the sticky bits come from the immediate; VI16 follows through the instruction's entry.
void FSSET(VURegisters& u)
{
    u.statusFlag = (imm12(u) & 0xFC0) | (flagReg(u, VuRegStatusFlag) & 0x3F);
}
void FMEQ(VURegisters& u)
{
    setVi(u, ft(u), (flagReg(u, VuRegMacFlag) & 0xFFFF) == viValue(u, fs(u)));
}
void FMAND(VURegisters& u)
{
    setVi(u, ft(u), viValue(u, fs(u)) & flagReg(u, VuRegMacFlag));
}
void FMOR(VURegisters& u)
{
    setVi(u, ft(u), viValue(u, fs(u)) | flagReg(u, VuRegMacFlag));
}
void FCEQ(VURegisters& u)
{
    setVi(u, 1, ((imm24(u) ^ flagReg(u, VuRegClipFlag)) & 0xFFFFFF) == 0);
}
void FCAND(VURegisters& u)
{
    setVi(u, 1, (imm24(u) & flagReg(u, VuRegClipFlag) & 0xFFFFFF) != 0);
}
void FCOR(VURegisters& u)
{
    setVi(u, 1, ((imm24(u) | flagReg(u, VuRegClipFlag)) & 0xFFFFFF) == 0xFFFFFF);
}
void FCGET(VURegisters& u)
{
    setVi(u, ft(u), flagReg(u, VuRegClipFlag) & 0xFFF);
}
void FCSET(VURegisters& u)
{
    u.clipFlag = imm24(u);
    u.VI[VuRegClipFlag].UL[0] = imm24(u);
}

// Raw patterns: nothing is clamped, no flag changes.
void MOVE(VURegisters& u)
{
    const u32 reg = ft(u);
    if (reg == 0)
        return;
    const VuVector source = u.VF[fs(u)];
    for (int f = 0; f < 4; ++f)
        if (dest(u) & (8 >> f))
            u.VF[reg].UL[f] = source.UL[f];
}
void MR32(VURegisters& u)
{
    const u32 reg = ft(u);
    if (reg == 0)
        return;
    const VuVector source = u.VF[fs(u)];
    for (int f = 0; f < 4; ++f)
        if (dest(u) & (8 >> f))
            u.VF[reg].UL[f] = source.UL[(f + 1) & 3];
}
void MFIR(VURegisters& u)
{
    setVfFields(u, ft(u), u32(s32(signedVi(u, fs(u)))));
}
void MTIR(VURegisters& u)
{
    setVi(u, ft(u), fsField(u));
}

using Lower3 = std::array<VuInstruction, 32>;

constexpr std::array<Lower3, 4> lower3()
{
    std::array<Lower3, 4> t = {
        vuFilledTable<VuInstruction, 32>(doNothing), vuFilledTable<VuInstruction, 32>(doNothing),
        vuFilledTable<VuInstruction, 32>(doNothing), vuFilledTable<VuInstruction, 32>(doNothing)};
    t[0][12] = MOVE;
    t[1][12] = MR32;
    t[0][13] = LQI;
    t[1][13] = SQI;
    t[2][13] = LQD;
    t[3][13] = SQD;
    t[0][14] = DIV;
    t[1][14] = SQRT;
    t[2][14] = RSQRT;
    // WAITQ and WAITP need no handler: the step completes the pending entry of their pipe first.
    t[0][15] = MTIR;
    t[1][15] = MFIR;
    t[2][15] = ILWR;
    t[3][15] = ISWR;
    t[0][16] = RNEXT;
    t[1][16] = RGET;
    t[2][16] = RINIT;
    t[3][16] = RXOR;
    t[0][25] = MFP;
    t[0][26] = XTOP;
    t[1][26] = XITOP;
    t[0][27] = XGKICK;
    t[0][28] = ESADD;
    t[1][28] = ERSADD;
    t[2][28] = ELENG;
    t[3][28] = ERLENG;
    t[0][29] = EATANxy;
    t[1][29] = EATANxz;
    t[2][29] = ESUM;
    t[0][30] = ESQRT;
    t[1][30] = ERSQRT;
    t[2][30] = ERCPR;
    t[0][31] = ESIN;
    t[1][31] = EATAN;
    t[2][31] = EEXP;
    return t;
}

void lower3Dispatch(VURegisters& u)
{
    vuLower3Tables[u.code & 3][(u.code >> 6) & 31](u);
}

constexpr std::array<VuInstruction, 64> lower2()
{
    auto t = vuFilledTable<VuInstruction, 64>(doNothing);
    t[0x30] = IADD;
    t[0x31] = ISUB;
    t[0x32] = IADDI;
    t[0x34] = IAND;
    t[0x35] = IOR;
    for (int i = 0x3C; i < 0x40; ++i)
        t[i] = lower3Dispatch;
    return t;
}

void lower2Dispatch(VURegisters& u)
{
    vuLower2Table[u.code & 63](u);
}

constexpr std::array<VuInstruction, 128> lower1()
{
    auto t = vuFilledTable<VuInstruction, 128>(doNothing);
    t[0x00] = LQ;
    t[0x01] = SQ;
    t[0x04] = ILW;
    t[0x05] = ISW;
    t[0x08] = IADDIU;
    t[0x09] = ISUBIU;
    t[0x10] = FCEQ;
    t[0x11] = FCSET;
    t[0x12] = FCAND;
    t[0x13] = FCOR;
    t[0x14] = FSEQ;
    t[0x15] = FSSET;
    t[0x16] = FSAND;
    t[0x17] = FSOR;
    t[0x18] = FMEQ;
    t[0x1A] = FMAND;
    t[0x1B] = FMOR;
    t[0x1C] = FCGET;
    t[0x20] = B;
    t[0x21] = BAL;
    t[0x24] = JR;
    t[0x25] = JALR;
    t[0x28] = IBEQ;
    t[0x29] = IBNE;
    t[0x2C] = IBLTZ;
    t[0x2D] = IBGTZ;
    t[0x2E] = IBLEZ;
    t[0x2F] = IBGEZ;
    t[0x40] = lower2Dispatch;
    return t;
}
} // namespace
} // namespace VuLower

constexpr std::array<std::array<VuInstruction, 32>, 4> vuLower3Tables = VuLower::lower3();
constexpr std::array<VuInstruction, 64> vuLower2Table = VuLower::lower2();
constexpr std::array<VuInstruction, 128> vuLowerTable = VuLower::lower1();
