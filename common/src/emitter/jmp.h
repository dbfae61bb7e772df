// Relative jumps and calls: to known targets, forward jumps patched once their target is
// reached, and the raw jump forms whose displacement slots the recompilers patch themselves.
#pragma once

#include "xEmitCore.h"

// Pending displacement slots of the recompilers' compare-and-branch code, reused freely between
// instructions.
extern u8* xJump8Slots[3];
extern u32* xJump32Slots[3];

// cc XOR 1; xCC_Always stays.
inline int xInvertCond(int cc)
{
    return cc == xCC_Always ? xCC_Always : cc ^ 1;
}

// A jump whose displacement is filled in by SetTarget once the emit position reaches the target.
// size 1 (short) or 4 (near); cc is a condition code or xCC_Always.
class xForwardJump
{
public:
    xForwardJump(int size, int cc);

    // Aims the jump at the emit position and returns the distance. A short jump that cannot
    // reach it is a broken program: it asserts and throws Exception::RuntimeError.
    s32 SetTarget() const;

private:
    u8* basePtr; // just past the jump
    s32 size;
};

// Jump to a known address in the shortest form; returns the position after the jump. With slide
// set, the target is taken to move back with the code in between when the short form (3 or 4 bytes
// shorter than the near one) is chosen.
u8* xEmitJumpTo(int cc, const void* target, bool slide);
inline u8* xEmitJumpToShort(int cc, const void* target)
{
    return xEmitJumpTo(cc, target, false);
}

// Raw jumps with a given displacement; each returns the address of its displacement.
u8* xEmitJccRel8(int cc, s8 displacement);
u32* xEmitJccRel32(int cc, s32 displacement);

// Aim a raw jump's displacement at the emit position. An 8-bit distance beyond 127 bytes writes
// "j8 greater than 0x7f!!", asserts and throws Exception::RuntimeError, leaving the slot alone.
void xPatchRel8(u8* slot);
void xPatchRel32(u32* slot);
// Pads with NOPs to a multiple of 16 first, so the target is aligned.
void xPatchRel32Aligned(u32* slot);

// CALL rel32 to a host routine; returns the address of the rel32 word.
u32* xCALL_Func(const void* func);

inline u8* xJMP_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_Always, d);
}
inline u8* xJE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_E, d);
}
inline u8* xJNE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_NE, d);
}
inline u8* xJS_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_S, d);
}
inline u8* xJNS_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_NS, d);
}
inline u8* xJG_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_G, d);
}
inline u8* xJGE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_GE, d);
}
inline u8* xJL_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_L, d);
}
inline u8* xJLE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_LE, d);
}
inline u8* xJA_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_A, d);
}
inline u8* xJAE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_AE, d);
}
inline u8* xJB_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_B, d);
}
inline u8* xJBE_Rel8(s8 d)
{
    return xEmitJccRel8(xCC_BE, d);
}

inline u32* xJMP_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_Always, d);
}
inline u32* xJE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_E, d);
}
inline u32* xJNE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_NE, d);
}
inline u32* xJNS_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_NS, d);
}
inline u32* xJG_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_G, d);
}
inline u32* xJGE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_GE, d);
}
inline u32* xJL_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_L, d);
}
inline u32* xJLE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_LE, d);
}
inline u32* xJA_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_A, d);
}
inline u32* xJAE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_AE, d);
}
inline u32* xJB_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_B, d);
}
inline u32* xJBE_Rel32(s32 d)
{
    return xEmitJccRel32(xCC_BE, d);
}
