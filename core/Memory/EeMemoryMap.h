#pragma once

// The EE address space as every machine reset builds it: handler sets of the device regions, the
// physical page map, the VU memories, the virtual segments, then the BIOS. The regions reach their
// units by name: the CDVD drive, the DEV9 and SPU2 plug-ins, the VU memories and back ends, the
// IOP memory and its register handlers, the EE hardware register handlers and the GS registers.

#include "vtlb.h"

// Handler ids of the map build, so other code can name them; -1 before the first build.
struct VtlbHandlerIds
{
    s32 nullPage = -1; // 0x02000000-0x0FFFFFFF: reads 0, writes ignored
    s32 cdvd = -1;
    s32 region18 = -1; // 0x18000000
    s32 region1A = -1; // 0x1A000000
    s32 dev9 = -1;
    s32 spu2 = -1;
    s32 vu0Micro = -1;
    s32 vu1Micro = -1;
    s32 iopHw = -1;
    s32 iopHwPage1 = -1;
    s32 iopHwPage3 = -1;
    s32 iopHwPage8 = -1;
    s32 hwPages[16] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    s32 gsPrivRest = -1;
    s32 gsPrivPage0 = -1;
    s32 gsPrivPage1 = -1;
};

extern VtlbHandlerIds vtlbHandlerIds;

// Maps the VU memories into the physical page map; the map build and the VU memory reset call it.
void mapVuMemory();
