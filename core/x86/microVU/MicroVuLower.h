#pragma once

// The lower-pipe translators of microVU and what they share: field decoding, the analysis records
// of VF and VI operands, the VI store step and the kick of a GS packet over PATH1.

#include "VU/VuRegisters.h"
#include "x86/microVU/MicroVuCompiler.h"

#define MVU_LOWER_OPS(X)                                                                                     \
    X(LQ)                                                                                                    \
    X(SQ)                                                                                                    \
    X(ILW) X(ISW) X(IADDIU) X(ISUBIU) X(FCEQ) X(FCSET) X(FCAND) X(FCOR) X(FSEQ) X(FSSET) X(FSAND) X(FSOR)    \
        X(FMEQ) X(FMAND) X(FMOR) X(FCGET) X(B) X(BAL) X(JR) X(JALR) X(IBEQ) X(IBNE) X(IBLTZ) X(IBGTZ)        \
            X(IBLEZ) X(IBGEZ) X(IADD) X(ISUB) X(IADDI) X(IAND) X(IOR) X(MOVE) X(MR32) X(LQI) X(SQI) X(LQD)   \
                X(SQD) X(DIV) X(SQRT) X(RSQRT) X(WAITQ) X(MTIR) X(MFIR) X(ILWR) X(ISWR) X(RNEXT) X(RGET)     \
                    X(RINIT) X(RXOR) X(MFP) X(XTOP) X(XITOP) X(XGKICK) X(ESADD) X(ERSADD) X(ELENG) X(ERLENG) \
                        X(EATANxy) X(EATANxz) X(ESUM) X(ESQRT) X(ERSQRT) X(ERCPR) X(WAITP) X(ESIN) X(EATAN)  \
                            X(EEXP)

#define MVU_DECLARE_LOWER(name) void mVUlower##name(MicroVUState& mVU, int pass);
MVU_LOWER_OPS(MVU_DECLARE_LOWER)
#undef MVU_DECLARE_LOWER

// The branch-kind step of the relative branches; linkReg is BAL's It (0 for the others).
void mVUsetBranchKind(u32 kind, u32 linkReg, MicroVUState& mVU, int pass);
// Analysis: finds the earlier pair whose VI write the branch must not see yet and has it save the
// old value; readFromBackup is set when the branch is to read that saved value.
void mVUcheckBranchViDelay(MicroVUState& mVU, u32 reg, bool& readFromBackup);
// A conditional branch in, or holding, another branch's delay slot; condition is an x86 condition.
void mVUemitDelaySlotBranch(MicroVUState& mVU, int condition);
// JR and JALR: the target byte address from VI[Is].
void mVUemitJumpTarget(MicroVUState& mVU);

// Sends the GS packet at VU1 data-memory quadword address over PATH1, or queues it behind the
// PATH1 packets already waiting while another path holds the GIF.
void TAVRO_FASTCALL mVUkickPath1(u32 address);
// The call of mVUkickPath1 for the kick address stored by the last XGKICK.
void mVUemitKick(MicroVUState& mVU);

namespace MicroVuLower
{
constexpr int Eax = 0, Ecx = 1, Edx = 2;
constexpr int QpReg = 7;

inline u32 fs(u32 code)
{
    return (code >> 11) & 31;
}
inline u32 ft(u32 code)
{
    return (code >> 16) & 31;
}
inline u32 is(u32 code)
{
    return (code >> 11) & 15;
}
inline u32 it(u32 code)
{
    return (code >> 16) & 15;
}
inline u32 id(u32 code)
{
    return (code >> 6) & 15;
}
inline u32 dest(u32 code)
{
    return (code >> 21) & 15;
}
inline u32 fsf(u32 code)
{
    return (code >> 21) & 3;
}
inline u32 ftf(u32 code)
{
    return (code >> 23) & 3;
}
inline s32 imm11(u32 code)
{
    return s32(code << 21) >> 21;
}
// The field mask (x = 8 ... w = 1) of field index f (0 x ... 3 w).
inline int fieldMask(u32 f)
{
    return 1 << (3 - f);
}

inline VURegisters& unitOf(const MicroVUState& mVU)
{
    return mVU.index ? VU1 : VU0;
}
inline uptr viAddress(const MicroVUState& mVU, u32 reg)
{
    return reinterpret_cast<uptr>(&unitOf(mVU).VI[reg]);
}
inline uptr wordAddress(const u32& word)
{
    return reinterpret_cast<uptr>(&word);
}

// Analysis: the stall and read record of VF reg's fields xyzw (slot 0 Fs, 1 Ft).
void analyzeVfRead(MicroVUState& mVU, int slot, u32 reg, int xyzw);
// Analysis: the dest fields of VF reg are written with latency 4.
void analyzeVfWrite(MicroVUState& mVU, u32 reg, int xyzw);
void analyzeViRead(MicroVUState& mVU, int slot, u32 reg);
void analyzeViWrite(MicroVUState& mVU, u32 reg, u8 latency);

// Emission: VI reg zero-extended into a 32-bit register (0 for VI0).
void loadVi(const MicroVUState& mVU, int x86reg, u32 reg);
// Emission: the low 16 bits of eax into VI reg, saving the old value first for a branch that reads it.
void storeVi(MicroVUState& mVU, u32 reg);
} // namespace MicroVuLower
