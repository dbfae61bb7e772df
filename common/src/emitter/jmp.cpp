/*
 * Writes x86 relative jumps and calls at the shared emit position xEmitPtr. Displacements count
 * from the end of the instruction, so distances are measured from there. A jump to code not yet
 * emitted leaves a slot behind, which SetTarget or an xPatchRel function fills once emission has
 * reached the target.
 */
#include "jmp.h"

#include "Utilities/Assertions.h"
#include "Utilities/Console.h"
#include "Utilities/Exceptions.h"

u8* xJump8Slots[3];
u32* xJump32Slots[3];

static void xWriteJccOpcode(int size, int cc)
{
    if (cc < xCC_Always || cc > xCC_G)
        xEmitterFail(L"Not a condition code");
    if (cc == xCC_Always)
    {
        xWrite8(size == 1 ? 0xEB : 0xE9);
    }
    else if (size == 1)
    {
        xWrite8(static_cast<u8>(0x70 | cc));
    }
    else
    {
        xWrite8(0x0F);
        xWrite8(static_cast<u8>(0x80 | cc));
    }
}

// A short displacement that does not reach its target would send generated code astray; the
// caller must use the near form instead.
static void xStoreRel8(u8* slot, sptr distance)
{
    // The unsigned cast rejects negative distances as well, since -1 becomes the largest uptr;
    // only 0 to 127 gets through.
    if (static_cast<uptr>(distance) > 0x7F)
    {
        Console.WriteError("j8 greater than 0x7f!!");
        pxFail(L"j8 greater than 0x7f!!");
        throw Exception::RuntimeError().SetDiagMsg(
            wxString::Format(L"j8 greater than 0x7f!! (distance %d)", static_cast<int>(distance)));
    }
    *slot = static_cast<u8>(distance);
}

static void xStoreRel32(u32* slot, sptr distance)
{
    // The bytes go out lowest first, as x86 reads them, so the slot needs no alignment: 0x12345678
    // is stored as 78 56 34 12.
    u8* p = reinterpret_cast<u8*>(slot);
    const u32 d = static_cast<u32>(distance);
    p[0] = static_cast<u8>(d);
    p[1] = static_cast<u8>(d >> 8);
    p[2] = static_cast<u8>(d >> 16);
    p[3] = static_cast<u8>(d >> 24);
}

xForwardJump::xForwardJump(int size_, int cc) : basePtr(nullptr), size(size_)
{
    if (size != 1 && size != 4)
        xEmitterFail(L"Forward jumps are 1 or 4 bytes");
    xWriteJccOpcode(size, cc);
    xAdvancePtr(size);
    basePtr = xEmitPtr;
}

s32 xForwardJump::SetTarget() const
{
    const sptr distance = xEmitPtr - basePtr;
    if (size == 1)
        xStoreRel8(basePtr - 1, distance);
    else
        xStoreRel32(reinterpret_cast<u32*>(basePtr - 4), distance);
    return static_cast<s32>(distance);
}

u8* xEmitJumpTo(int cc, const void* target, bool slide)
{
    const u8* to = static_cast<const u8*>(target);
    sptr d8 = to - (xEmitPtr + 2);
    // The near form takes 5 or 6 bytes, the short one 2. A target 131 bytes ahead gives 129, which
    // is out of range, but with slide and xCC_Always it gives 126 and fits.
    if (slide)
        d8 -= cc == xCC_Always ? 3 : 4;
    if (d8 >= -128 && d8 <= 127)
    {
        xEmitJccRel8(cc, static_cast<s8>(d8));
    }
    else
    {
        // The 0 only holds the place: the distance can be read off xEmitPtr once the whole jump is
        // written.
        u32* slot = xEmitJccRel32(cc, 0);
        xStoreRel32(slot, to - xEmitPtr);
    }
    return xEmitPtr;
}

u8* xEmitJccRel8(int cc, s8 displacement)
{
    xWriteJccOpcode(1, cc);
    return xWrite8(static_cast<u8>(displacement));
}

u32* xEmitJccRel32(int cc, s32 displacement)
{
    xWriteJccOpcode(4, cc);
    return xWrite32(static_cast<u32>(displacement));
}

void xPatchRel8(u8* slot)
{
    xStoreRel8(slot, xEmitPtr - slot - 1);
}

void xPatchRel32(u32* slot)
{
    xStoreRel32(slot, xEmitPtr - reinterpret_cast<u8*>(slot) - 4);
}

void xPatchRel32Aligned(u32* slot)
{
    // Padding has to come before the patch, which aims at xEmitPtr. A position ending in 0xA gets
    // 6 NOPs.
    while (reinterpret_cast<uptr>(xEmitPtr) & 15)
        xWrite8(0x90);
    xPatchRel32(slot);
}

u32* xCALL_Func(const void* func)
{
    xWrite8(0xE8);
    u32* slot = xWrite32(0);
    xStoreRel32(slot, static_cast<const u8*>(func) - xEmitPtr);
    return slot;
}
