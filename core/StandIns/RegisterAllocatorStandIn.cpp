// STAND-IN for the recompilers' register allocator (not filed yet): with no recompiler holding
// guest values in registers, every slot is free; temporaries are tracked so that nested takes get
// distinct registers. The allocator's issue defines these names in its own files and deletes this
// one.
#include "simd.h"
#include "x86/RegisterAllocator.h"

u16 mmxUsedInBlock = 0;

namespace
{
u8 xmmTemps = 0; // bit n: xmm n held as a temporary

int lowestClear(u8 mask)
{
    for (int r = 0; r < 8; ++r)
        if (!(mask & (1u << r)))
            return r;
    return -1;
}
} // namespace

bool _anyFreeXMMreg()
{
    return xmmTemps != 0xFF;
}

int _takeTempXMMreg(int xmm, int type)
{
    if (xmm < 0)
        xmm = lowestClear(xmmTemps);
    if (xmm < 0)
        return -1;
    xmmTemps |= static_cast<u8>(1u << xmm);
    xmmRegTypes[xmm] = type;
    return xmm;
}

void _spillXMMreg(int xmm)
{
    xmmTemps &= static_cast<u8>(~(1u << xmm));
}

bool _anyFreeMMXreg()
{
    return true;
}

int _getFreeMMXreg()
{
    return 0;
}
