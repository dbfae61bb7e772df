#pragma once

// SuperVU's lower-half op emitters other than the branches and XGKICK, and the field and register
// helpers their files share. Every emitter runs with the lower word in the unit's code.

#include "x86/SuperVU/SuperVuCodeGen.h"

namespace SvuLower
{
inline u32 code()
{
    return svuCurrentVU->code;
}
inline int ftReg()
{
    return int((code() >> 16) & 31);
}
inline int fsReg()
{
    return int((code() >> 11) & 31);
}
inline int itReg()
{
    return int((code() >> 16) & 15);
}
inline int isReg()
{
    return int((code() >> 11) & 15);
}
inline int idReg()
{
    return int((code() >> 6) & 15);
}
inline int destMask()
{
    return int((code() >> 21) & 15);
}
inline int fsfField()
{
    return int((code() >> 21) & 3);
}
inline int ftfField()
{
    return int((code() >> 23) & 3);
}
inline s32 imm11()
{
    return s32(code() << 21) >> 21;
}
inline s32 imm5()
{
    return s32(code() << 21) >> 27;
}
inline u32 imm15()
{
    return ((code() >> 10) & 0x7800) | (code() & 0x7FF);
}
inline u32 imm12()
{
    return ((code() >> 10) & 0x800) | (code() & 0x7FF);
}
inline u32 imm24()
{
    return code() & 0xFFFFFF;
}

inline int infoS(u32 info)
{
    return int((info >> 8) & 15);
}
inline int infoT(u32 info)
{
    return int((info >> 12) & 15);
}
inline int infoD(u32 info)
{
    return int((info >> 16) & 15);
}

// Lane mask bit of field f (0 = x).
inline int fieldBit(int f)
{
    return 8 >> (f & 3);
}
inline bool singleLane(int mask)
{
    return mask == 8 || mask == 4 || mask == 2 || mask == 1;
}

inline int viKind()
{
    return svuCompilingVU ? (X86K_VU_VI | X86K_VU1) : X86K_VU_VI;
}
inline uptr viHome(int reg)
{
    return svuAddr(&svuCurrentVU->VI[reg].UL[0]);
}
inline uptr vfHome(int reg)
{
    return svuAddr(&svuCurrentVU->VF[reg].UL[0]);
}

// The register VI reg is read from, bound for reading.
int bindViSource(int reg);
// VI reg bound for a write the emitter completes; the slot counts as holding the value from here.
int bindViDest(int reg);
// dest = VI src: from src's register when it has one, else from its word.
void copyVi(int dest, int src);

// A held-back register holds an old value that must never reach the register file.
bool svuHeldBack(int xmm);
// Where the fields of VF fs can be read from memory: its home, written back first when the
// register is newer, or a scratch copy of a held-back register.
uptr svuVfMemoryCopy(int xmm, int fs);

// A free XMM register other than TEMP and the avoided ones; when none is free one is borrowed and
// saved until release.
struct SvuScratchXmm
{
    int reg;
    bool borrowed;
};
SvuScratchXmm svuTakeScratchXmm(u32 info, int avoid);
void svuReleaseScratchXmm(const SvuScratchXmm& x);
} // namespace SvuLower

// Integer unit, moves and transfers.
void svuOpIADD(VURegisters& vu, u32 info);
void svuOpISUB(VURegisters& vu, u32 info);
void svuOpIAND(VURegisters& vu, u32 info);
void svuOpIOR(VURegisters& vu, u32 info);
void svuOpIADDI(VURegisters& vu, u32 info);
void svuOpIADDIU(VURegisters& vu, u32 info);
void svuOpISUBIU(VURegisters& vu, u32 info);
void svuOpMOVE(VURegisters& vu, u32 info);
void svuOpMR32(VURegisters& vu, u32 info);
void svuOpMFIR(VURegisters& vu, u32 info);
void svuOpMTIR(VURegisters& vu, u32 info);
void svuOpMFP(VURegisters& vu, u32 info);
void svuOpXTOP(VURegisters& vu, u32 info);
void svuOpXITOP(VURegisters& vu, u32 info);

// Flags.
void svuOpFSAND(VURegisters& vu, u32 info);
void svuOpFSEQ(VURegisters& vu, u32 info);
void svuOpFSOR(VURegisters& vu, u32 info);
void svuOpFSSET(VURegisters& vu, u32 info);
void svuOpFMAND(VURegisters& vu, u32 info);
void svuOpFMEQ(VURegisters& vu, u32 info);
void svuOpFMOR(VURegisters& vu, u32 info);
void svuOpFCAND(VURegisters& vu, u32 info);
void svuOpFCEQ(VURegisters& vu, u32 info);
void svuOpFCOR(VURegisters& vu, u32 info);
void svuOpFCSET(VURegisters& vu, u32 info);
void svuOpFCGET(VURegisters& vu, u32 info);

// The random-number register.
void svuOpRINIT(VURegisters& vu, u32 info);
void svuOpRXOR(VURegisters& vu, u32 info);
void svuOpRNEXT(VURegisters& vu, u32 info);
void svuOpRGET(VURegisters& vu, u32 info);

// Data memory.
void svuOpLQ(VURegisters& vu, u32 info);
void svuOpLQD(VURegisters& vu, u32 info);
void svuOpLQI(VURegisters& vu, u32 info);
void svuOpSQ(VURegisters& vu, u32 info);
void svuOpSQD(VURegisters& vu, u32 info);
void svuOpSQI(VURegisters& vu, u32 info);
void svuOpILW(VURegisters& vu, u32 info);
void svuOpISW(VURegisters& vu, u32 info);
void svuOpILWR(VURegisters& vu, u32 info);
void svuOpISWR(VURegisters& vu, u32 info);

// The divider (Q) and the elementary-function unit (P).
void svuOpDIV(VURegisters& vu, u32 info);
void svuOpSQRT(VURegisters& vu, u32 info);
void svuOpRSQRT(VURegisters& vu, u32 info);
void svuOpESADD(VURegisters& vu, u32 info);
void svuOpERSADD(VURegisters& vu, u32 info);
void svuOpELENG(VURegisters& vu, u32 info);
void svuOpERLENG(VURegisters& vu, u32 info);
void svuOpESUM(VURegisters& vu, u32 info);
void svuOpERCPR(VURegisters& vu, u32 info);
void svuOpESQRT(VURegisters& vu, u32 info);
void svuOpERSQRT(VURegisters& vu, u32 info);
void svuOpESIN(VURegisters& vu, u32 info);
void svuOpEATAN(VURegisters& vu, u32 info);
void svuOpEATANxy(VURegisters& vu, u32 info);
void svuOpEATANxz(VURegisters& vu, u32 info);
void svuOpEEXP(VURegisters& vu, u32 info);
