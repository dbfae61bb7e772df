#pragma once

// The EE address space as every machine reset builds it: handler sets of the device regions, the
// physical page map, the VU memories, the virtual segments, then the BIOS.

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

// SEAMS: what the map build needs of units that other issues write. Each member is filled by the
// unit named in its comment; until then a null member leaves its pages reading 0 and ignoring
// writes (or, for the memories, unmapped), so the map stays complete.
struct EeMapSeams
{
    // CDVD registers (CDVD unit): the register number is the address's low byte.
    u8 (*cdvdRead8)(u8 reg);
    void (*cdvdWrite8)(u8 reg, u8 value);

    // DEV9 and SPU2 plug-in entry points (plug-in manager); null while no plug-in is bound.
    u8(TAVRO_CALLBACK* dev9Read8)(u32 addr);
    u16(TAVRO_CALLBACK* dev9Read16)(u32 addr);
    u32(TAVRO_CALLBACK* dev9Read32)(u32 addr);
    void(TAVRO_CALLBACK* dev9Write8)(u32 addr, u8 value);
    void(TAVRO_CALLBACK* dev9Write16)(u32 addr, u16 value);
    void(TAVRO_CALLBACK* dev9Write32)(u32 addr, u32 value);
    u16(TAVRO_CALLBACK* spu2Read)(u32 addr);
    void(TAVRO_CALLBACK* spu2Write)(u32 addr, u16 value);

    // VU memories (VU0 4 KiB each, VU1 16 KiB each) and the VU back ends' code clear (VU unit).
    u8* vuMicroMem[2];
    u8* vuDataMem[2];
    void (*vuClear[2])(u32 start, u32 size);

    // IOP memory block (IOP unit), mapped at physical 0x1C000000.
    u8* iopMemory;
    // EE-side handlers of the IOP register image (IOP unit); only the 8/16/32-bit members are used.
    VtlbHandlerSet iopHw, iopHwPage1, iopHwPage3, iopHwPage8;

    // Handler sets of the EE hardware pages 0x10000000-0x1000E000 (hardware register handlers).
    VtlbHandlerSet hwPages[15];
    // Fills the functions of page 0x1000F000 (hardware register handlers).
    void (*hwSetIntcPageHandlers)();

    // GS privileged registers (GS unit): the register image read at (address & 0x13FF), the
    // 8/16/32-bit writes, and the 64/128-bit writes of the rest, page 0 and page 1.
    const u8* gsPrivRegs;
    vtlbMemW8FP gsWrite8;
    vtlbMemW16FP gsWrite16;
    vtlbMemW32FP gsWrite32;
    vtlbMemW64FP gsWrite64[3];
    vtlbMemW128FP gsWrite128[3];

    // Loads the BIOS and the optional ROM1, ROM2 and EROM images into the EE block (boot media);
    // throws Exception::BiosLoadFailed.
    void (*loadBiosImage)();
};

extern EeMapSeams eeMapSeams;

// Maps the VU memories into the physical page map; the map build and the VU memory reset call it.
void mapVuMemory();
