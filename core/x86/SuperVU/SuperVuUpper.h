#pragma once

// The emitters of SuperVU's upper instructions and what they share. Each is called with the upper
// word in the unit's `code` and the pair's info word.

#include "VU/VuRegisters.h"

// XMM registers an upper emitter works with besides the info word's: taken from the allocator
// when one is free, else borrowed from the registers the instruction does not use and saved in a
// slot of their own. Borrowed registers are reloaded and taken ones freed when the object goes.
class SvuUpperScratch
{
public:
    // busy: a bit per XMM register the instruction uses; spare (when not -1) is handed out first.
    SvuUpperScratch(u32 info, u32 busy, int spare = -1);
    ~SvuUpperScratch();
    SvuUpperScratch(const SvuUpperScratch&) = delete;
    SvuUpperScratch& operator=(const SvuUpperScratch&) = delete;

    int take();
    // One register for the clamps of the instruction, taken at the first call.
    int clampTemp();

private:
    u32 m_info;
    u32 m_busy;
    int m_spare;
    int m_taken[4];
    int m_borrowed[4];
    int m_takenCount = 0;
    int m_borrowedCount = 0;
    int m_clampTemp = -1;
};

// The fields of the upper word in the unit's `code`.
struct SvuUpperFields
{
    u32 mask, ft, fs, fd, bc;
};
SvuUpperFields svuUpperFields();

inline u32 svuXmmBit(int reg)
{
    return 1u << reg;
}

// The VU register fields of the info word.
struct SvuUpperRegs
{
    int s, t, d, acc, temp;
    bool sBound, tBound; // false where the analysis left a VF0 operand out
};
SvuUpperRegs svuUpperRegs(u32 info);
// dst = the bound register, or VF0's constant value where the operand was left out.
void svuLoadSource(int dst, int reg, bool bound);

// clang-format off
#define SVU_UPPER_OPS(X) \
    X(ADD) X(ADDi) X(ADDq) X(ADDx) X(ADDy) X(ADDz) X(ADDw) X(ADDA) X(ADDAi) X(ADDAq) X(ADDAx) X(ADDAy) X(ADDAz) X(ADDAw) \
    X(SUB) X(SUBi) X(SUBq) X(SUBx) X(SUBy) X(SUBz) X(SUBw) X(SUBA) X(SUBAi) X(SUBAq) X(SUBAx) X(SUBAy) X(SUBAz) X(SUBAw) \
    X(MUL) X(MULi) X(MULq) X(MULx) X(MULy) X(MULz) X(MULw) X(MULA) X(MULAi) X(MULAq) X(MULAx) X(MULAy) X(MULAz) X(MULAw) \
    X(MADD) X(MADDi) X(MADDq) X(MADDx) X(MADDy) X(MADDz) X(MADDw) X(MADDA) X(MADDAi) X(MADDAq) X(MADDAx) X(MADDAy) X(MADDAz) X(MADDAw) \
    X(MSUB) X(MSUBi) X(MSUBq) X(MSUBx) X(MSUBy) X(MSUBz) X(MSUBw) X(MSUBA) X(MSUBAi) X(MSUBAq) X(MSUBAx) X(MSUBAy) X(MSUBAz) X(MSUBAw) \
    X(MAX) X(MAXi) X(MAXx) X(MAXy) X(MAXz) X(MAXw) X(MINI) X(MINIi) X(MINIx) X(MINIy) X(MINIz) X(MINIw) X(OPMULA) X(OPMSUB) \
    X(ITOF0) X(ITOF4) X(ITOF12) X(ITOF15) X(FTOI0) X(FTOI4) X(FTOI12) X(FTOI15) X(ABS) X(CLIP)
// clang-format on

#define SVU_DECLARE_UPPER(name) void svuOp##name(VURegisters& vu, u32 info);
SVU_UPPER_OPS(SVU_DECLARE_UPPER)
#undef SVU_DECLARE_UPPER
