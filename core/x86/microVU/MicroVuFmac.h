#pragma once

// The arithmetic helpers every FMAC emitter shares: the overflow clamps, the clamped SSE
// operations, the exact VU MAX/MINI, the VuAddSub addition and the MAC/status flag update.
// Everything emits at the global emit position at compile time. A temporary argument of -1 means
// none: the helper takes and releases its own through the unit's allocator. A single-field mask
// (8, 4, 2, 1) means the value is in lane x and only lane x matters.

#include "x86/microVU/MicroVuState.h"

constexpr int mVUnoTemp = -1;

struct alignas(16) MicroVUConst128
{
    u32 lane[4];
};

extern const MicroVUConst128 mVUabsMask;  // 0x7FFFFFFF
extern const MicroVUConst128 mVUsignMask; // 0x80000000
extern const MicroVUConst128 mVUposMax;   // 0x7F7FFFFF
extern const MicroVUConst128 mVUnegMax;   // 0xFF7FFFFF

inline uptr mVUconstAddr(const MicroVUConst128& c)
{
    return reinterpret_cast<uptr>(&c);
}

inline bool mVUisSingleField(int xyzw)
{
    return xyzw == 8 || xyzw == 4 || xyzw == 2 || xyzw == 1;
}

// The plain clamp: +inf and every NaN to +max, -inf to -max. Emitted when "vuOverflow" is on and
// "vuExtraOverflow" off, or when "vuExtraOverflow" is on and extraFlag is set.
void mVUclampOverflow(int reg, int xyzw, bool extraFlag);
// The signed clamp (a NaN keeps its sign) under "vuSignOverflow", else the plain clamp.
void mVUclampOverflowSigned(int reg, bool extraFlag, MicroVUState& mVU, int temp, int xyzw);

// dst = dst op src. Every helper has this one form so that the emitters can pick it from the
// tables by arithKind; helpers with one temporary use temp1 only.
using MicroVUFmacOp = void (*)(MicroVUState& mVU, int dst, int src, int temp1, int temp2);

void mVUopADDPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopAddSubFixPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopSUBPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMULPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopADDSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
// The VuAddSub addition when that game fix is on, else mVUopADDSS.
void mVUopAddSubFixSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopSUBSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMULSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopDIVSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMAXPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMINPS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMAXSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
void mVUopMINSS(MicroVUState& mVU, int dst, int src, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);

// VU MAX/MINI: orders the inputs by sign and raw bit pattern, passing the chosen bits unchanged.
void mVUminMaxExactPS(MicroVUState& mVU, int dst, int src, int temp1, int temp2, bool isMin);
// Result in lane x; the other lanes are undefined.
void mVUminMaxExactSS(MicroVUState& mVU, int dst, int src, int temp, bool isMin);
// Lane x: the operand with the smaller exponent loses low mantissa bits first, as the VU adder
// does. Uses eax and ecx; src is modified.
void mVUaddSubGamefix(MicroVUState& mVU, int dst, int src, int temp1, int temp2);

// Indexed by arithKind: ADD, SUB, MUL, MAX, MINI, ADDFIX.
extern const MicroVUFmacOp mVUfmacOpsPS[6];
extern const MicroVUFmacOp mVUfmacOpsSS[6];

// The MAC and status update of the current instruction from result reg, by its opInfo and the
// destination mask in code. Uses eax and ecx.
void mVUemitFlagUpdate(MicroVUState& mVU, int reg, int temp1 = mVUnoTemp, int temp2 = mVUnoTemp);
