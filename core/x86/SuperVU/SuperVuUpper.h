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

#define SVU_UPPER_OPS(X)                                                                                     \
    X(ADDx)                                                                                                  \
    X(ADDy)                                                                                                  \
    X(ADDz)                                                                                                  \
    X(ADDw) X(SUBx) X(SUBy) X(SUBz) X(SUBw) X(MADDx) X(MADDy) X(MADDz) X(MADDw) X(MSUBx) X(MSUBy) X(MSUBz)   \
        X(MSUBw) X(MAXx) X(MAXy) X(MAXz) X(MAXw) X(MINIx) X(MINIy) X(MINIz) X(MINIw) X(MULx) X(MULy) X(MULz) \
            X(MULw) X(MULq) X(MAXi) X(MULi) X(MINIi) X(ADDq) X(MADDq) X(ADDi) X(MADDi) X(SUBq) X(MSUBq)      \
                X(SUBi) X(MSUBi) X(ADD) X(MADD) X(MUL) X(MAX) X(SUB) X(MSUB) X(OPMSUB) X(MINI) X(ADDAx)      \
                    X(ADDAy) X(ADDAz) X(ADDAw) X(SUBAx) X(SUBAy) X(SUBAz) X(SUBAw) X(MADDAx) X(MADDAy)       \
                        X(MADDAz) X(MADDAw) X(MSUBAx) X(MSUBAy) X(MSUBAz) X(MSUBAw) X(ITOF0) X(ITOF4)        \
                            X(ITOF12) X(ITOF15) X(FTOI0) X(FTOI4) X(FTOI12) X(FTOI15) X(MULAx) X(MULAy)      \
                                X(MULAz) X(MULAw) X(MULAq) X(ABS) X(MULAi) X(CLIP) X(ADDAq) X(MADDAq)        \
                                    X(ADDAi) X(MADDAi) X(SUBAq) X(MSUBAq) X(SUBAi) X(MSUBAi) X(ADDA)         \
                                        X(MADDA) X(MULA) X(SUBA) X(MSUBA) X(OPMULA)

#define SVU_DECLARE_UPPER(name) void svuOp##name(VURegisters& vu, u32 info);
SVU_UPPER_OPS(SVU_DECLARE_UPPER)
#undef SVU_DECLARE_UPPER
