/*
 * Answers the allocator's free-register searches from the bit masks in Stubs::registerSlots.
 * Taking a temporary XMM register moves its bit from freeXmm to tempXmm and spilling moves it
 * back, while the MMX search only reports a slot and leaves freeMmx unchanged.
 */
#include "core/stubs/RegisterAllocatorStub.h"

#include "simd.h"
#include "x86/RegisterAllocator.h"

u16 mmxUsedInBlock = 0;

namespace
{
int lowestSet(u8 mask)
{
    for (int r = 0; r < 8; ++r)
        if (mask & (1u << r))
            return r;
    return -1;
}
} // namespace

void Stubs::resetRegisterSlots()
{
    registerSlots = RegisterSlots();
    mmxUsedInBlock = 0;
}

bool _anyFreeXMMreg()
{
    return Stubs::registerSlots.freeXmm != 0;
}

int _takeTempXMMreg(int xmm, int type)
{
    Stubs::RegisterSlots& s = Stubs::registerSlots;
    // A negative xmm asks for the lowest free slot: freeXmm 0x0C gives 2 and leaves 0x08.
    if (xmm < 0)
        xmm = lowestSet(s.freeXmm);
    if (xmm < 0)
        return -1;
    s.freeXmm &= static_cast<u8>(~(1u << xmm));
    s.tempXmm |= static_cast<u8>(1u << xmm);
    xmmRegTypes[xmm] = type;
    return xmm;
}

void _spillXMMreg(int xmm)
{
    Stubs::RegisterSlots& s = Stubs::registerSlots;
    s.freeXmm |= static_cast<u8>(1u << xmm);
    s.tempXmm &= static_cast<u8>(~(1u << xmm));
}

bool _anyFreeMMXreg()
{
    return Stubs::registerSlots.freeMmx != 0;
}

int _getFreeMMXreg()
{
    return lowestSet(Stubs::registerSlots.freeMmx);
}
