#pragma once

// The GIF path parser: follows the GIF tags of PATH1 (VU1 XGKICK), PATH2 (VIF1 DIRECT) and PATH3
// (GIF DMA) to find where GS packets end, keeps the arbitration state and GIF_STAT current, acts on
// the A+D writes that matter on the EE side, and copies what it consumes into the open GS ring
// packet.

#include "Utilities/Types.h"

class SavestateStream;

// One path's tag state; the three are saved as one block, so this is also their file layout.
struct GifPathState
{
    alignas(16) u8 tag[16];
    u8 regs[16];    // PACKED register descriptors, one per byte
    u32 loopsLeft;  // NLOOP still to do
    u32 curReg;     // next register within the current loop
    u32 numRegs;    // NREG, 1-16
    u32 adCount;    // descriptors equal to A+D in the PACKED list

    bool AtEndOfPacket() const { return (tag[1] & 0x80) && loopsLeft == 0; }
};
static_assert(sizeof(GifPathState) == 48);
static_assert(offsetof(GifPathState, loopsLeft) == 32 && offsetof(GifPathState, adCount) == 44);

enum GifPathIndex : u32
{
    GIF_PATH_1 = 0,
    GIF_PATH_2,
    GIF_PATH_3,
};

extern GifPathState gifPathStates[3];

// Four bits per path (PATH1 bits 0-3): 1 IMAGE, 2 PACKED or REGLIST, 3 PATH3 ended a packet of
// more than 8 quadwords, 4 PATH3 held by the VIF1 path-3 mask, 5 idle at the end of a packet.
extern u32 gifArbitrationState;

// Loads the tag; its loops start from NLOOP.
void gifTagLoad(GifPathState& path, const void* tag);

// Each consumes up to qwc quadwords at src into the open GS ring packet and returns how many it
// consumed. PATH1's source is VU1 data memory up to its end; a packet runs on from its start.
u32 gifPathCopy(const u8* src, u32 qwc);
u32 gifPathCopyPath2(const u8* src, u32 qwc);
u32 gifPathCopyPath3(const u8* src, u32 qwc);

// Every path idle at the end of a packet.
void gifPathReset();
// The GIF soft reset of one path: idle at the end of a packet, arbitration state 5.
void gifPathResetPath(u32 path);

// The GS registers, the signal-pending flag, the video region and the three path states.
void gifPathFreeze(SavestateStream& state);
