#pragma once

// The emitters of the upper (FMAC) instructions: four templates and the special emitters, in the
// op(state, pass) form of the block compiler. The same emitters compile COP2 macro instructions,
// where cop2Mode is set.

#include "x86/microVU/MicroVuCompiler.h"

// Where the second operand comes from.
enum MicroVUOperandForm : int
{
    mVUformFt = 1,
    mVUformBroadcast = 2,
    mVUformI = 3,
    mVUformQ = 4,
};

// The index of the helper tables of MicroVuFmac.h.
enum MicroVUArithKind : int
{
    mVUarithAdd = 0,
    mVUarithSub = 1,
    mVUarithMul = 2,
    mVUarithMax = 3,
    mVUarithMini = 4,
    mVUarithAddFix = 5,
};

// Clamp selector bits.
constexpr int mVUclampFt = 1, mVUclampFs = 2, mVUclampAcc = 4;

void mVUfmacArith(int pass, int operandForm, MicroVUState& mVU, int arithKind, bool accDest, int clampSel);
// arithKind 0 adds the product to ACC, 1 subtracts it.
void mVUfmacAccMulAdd(int operandForm, int pass, MicroVUState& mVU, int arithKind, int clampSel);
void mVUfmacMulAdd(int operandForm, int pass, MicroVUState& mVU, int clampSel);
void mVUfmacMulSub(int operandForm, int pass, MicroVUState& mVU);

void mVUupperABS(MicroVUState& mVU, int pass);
void mVUupperOPMULA(MicroVUState& mVU, int pass);
void mVUupperOPMSUB(MicroVUState& mVU, int pass);
void mVUupperCLIP(MicroVUState& mVU, int pass);
void mVUupperNOP(MicroVUState& mVU, int pass);
// scale: none, or the address of four equal floats.
void mVUupperFTOI(int pass, MicroVUState& mVU, const void* scale);
void mVUupperITOF(int pass, MicroVUState& mVU, const void* scale);

extern const u32 mVUitofScale4[4], mVUitofScale12[4], mVUitofScale15[4];
extern const u32 mVUftoiScale4[4], mVUftoiScale12[4], mVUftoiScale15[4];

// The table entries: template arguments bound to the emitters. ClampFull applies when the
// destination mask is 15, ClampPartial otherwise.
template <int Form, int Kind, bool AccDest, int ClampFull, int ClampPartial = ClampFull>
void mVUupperArithOp(MicroVUState& mVU, int pass)
{
    const int clamp = ((mVU.code >> 21) & 15) == 15 ? ClampFull : ClampPartial;
    mVUfmacArith(pass, Form, mVU, Kind, AccDest, clamp);
}

template <int Form, int Kind, int Clamp>
void mVUupperAccMulAddOp(MicroVUState& mVU, int pass)
{
    mVUfmacAccMulAdd(Form, pass, mVU, Kind, Clamp);
}

template <int Form, int Clamp>
void mVUupperMulAddOp(MicroVUState& mVU, int pass)
{
    mVUfmacMulAdd(Form, pass, mVU, Clamp);
}

// MADDw: macro mode clamps ACC as well.
inline void mVUupperMADDw(MicroVUState& mVU, int pass)
{
    mVUfmacMulAdd(mVUformBroadcast, pass, mVU, mVU.cop2Mode ? 7 : 2);
}

template <int Form>
void mVUupperMulSubOp(MicroVUState& mVU, int pass)
{
    mVUfmacMulSub(Form, pass, mVU);
}

template <const u32* Scale>
void mVUupperFTOIOp(MicroVUState& mVU, int pass)
{
    mVUupperFTOI(pass, mVU, Scale);
}

template <const u32* Scale>
void mVUupperITOFOp(MicroVUState& mVU, int pass)
{
    mVUupperITOF(pass, mVU, Scale);
}

// Opcodes 0x3C-0x3F: the FD table of code bits 0-1, row code bits 6-10.
extern const std::array<MicroVUOpFn, 32> mVUupperFdTables[4];
void mVUupperFdDispatch0(MicroVUState& mVU, int pass);
void mVUupperFdDispatch1(MicroVUState& mVU, int pass);
void mVUupperFdDispatch2(MicroVUState& mVU, int pass);
void mVUupperFdDispatch3(MicroVUState& mVU, int pass);
