#pragma once

// The GS privileged registers as the EE sees them: reads of the region take the image at
// (address & 0x13FF); writes go through one handler per width and page.

#include "vtlb.h"

struct GsPrivRegs
{
    alignas(16) u8 image[0x2000];
};

extern GsPrivRegs gsPrivRegs;

// Index 0 serves the region outside the two register pages, 1 page 0x12000000, 2 page 0x12001000.
struct GsWriteHandlers
{
    vtlbMemW8FP write8;
    vtlbMemW16FP write16;
    vtlbMemW32FP write32;
    vtlbMemW64FP write64[3];
    vtlbMemW128FP write128[3];
};

extern const GsWriteHandlers gsWriteHandlers;
