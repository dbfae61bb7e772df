#pragma once

// The EE-side handlers of the IOP hardware register image (0x1F800000-0x1F80FFFF): a generic set
// and the sets of the register pages 0x1F801000, 0x1F803000 and 0x1F808000. Only the 8, 16 and
// 32-bit members serve; wider accesses miss.

#include "Memory/vtlb.h"

// The IOP hardware register image: the register at IOP address A is the bytes at A & 0xFFFF.
struct IopHwRegisterBlock
{
    alignas(16) u8 image[0x10000];
};

static_assert(sizeof(IopHwRegisterBlock) == 0x10000, "saved raw in the main memory block");

extern IopHwRegisterBlock iopHwRegs;

extern const VtlbHandlerSet iopHwHandlers;
extern const VtlbHandlerSet iopHwPage1Handlers;
extern const VtlbHandlerSet iopHwPage3Handlers;
extern const VtlbHandlerSet iopHwPage8Handlers;
