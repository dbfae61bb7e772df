#pragma once

// The GS privileged registers as the EE sees them: reads of the region take the image at
// (address & 0x13FF); writes go through one handler per width and page. CSR, IMR, SMODE1, SMODE2
// and BUSDIR act on their writes, and the SIGNAL, FINISH and LABEL registers of GS packets act on
// CSR and SIGLBLID.

#include "Memory/vtlb.h"

struct GsPrivRegs
{
    alignas(16) u8 image[0x2000];
};

extern GsPrivRegs gsPrivRegs;

// Offsets in the image.
constexpr u32 GS_SMODE1 = 0x0010;
constexpr u32 GS_SMODE2 = 0x0020;
constexpr u32 GS_CSR = 0x1000;
constexpr u32 GS_IMR = 0x1010;
constexpr u32 GS_BUSDIR = 0x1040;
constexpr u32 GS_SIGLBLID = 0x1080;

// CSR and IMR after a reset: FIFO empty, revision 27, id 85; every event masked.
constexpr u32 GsCsrResetValue = 0x551B4000;
constexpr u32 GsImrResetValue = 0x7F00;

// 1 while a second SIGNAL waits for the first one's acknowledge; GIF transfers stop meanwhile.
extern u8 gsSignalPending;
// That second SIGNAL's data: ID in the low word, mask in the high word.
extern u64 gsPendingSignal;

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

// Every hardware reset: the GS thread's reset, the vsync timing, then the reset image.
void gsResetRegs();
// GIF_STAT, GIF_CTRL and GIF_MODE = 0.
void gifRegsReset();

// The register rules every write width applies (the bits of the value that are set act on CSR).
void gsCsrWrite(u32 value);
void gsImrWrite(u32 value);
void gsSmode1Write(u32 value);
void gsSmode2Write(u32 value);

// SIGNAL, FINISH and LABEL written inside a GS packet.
void gsSignalEvent(const u64* data);
void gsFinishEvent(const u64* data);
void gsLabelEvent(const u64* data);
