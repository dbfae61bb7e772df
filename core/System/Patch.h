#pragma once

// Patches (from the game database) and cheats (from "cheats/<crc>.pnach"): small guest memory
// writes that the emulation thread applies when the game starts (place 0) and at every vsync
// start (place 1). Both share one line format and one record. Emulation thread only; no locks.

#include "Utilities/Types.h"

class GameRecord;

enum PatchCpu : u32
{
    PatchCpu_None = 0,
    PatchCpu_EE = 1,
    PatchCpu_IOP = 2,
};

enum PatchType : u32
{
    PatchType_None = 0,
    PatchType_Byte = 1,
    PatchType_Short = 2,
    PatchType_Word = 3,
    PatchType_Double = 4,
    PatchType_Extended = 5, // one line of the extended code language, always on the EE
};

struct PatchEntry
{
    u32 enabled;
    u32 type;    // PatchType
    u32 cpu;     // PatchCpu
    u32 place;   // 0 game start, 1 every vsync; other values are kept and never applied
    u32 address; // for extended codes, the first code word
    u64 data;    // for extended codes, the second code word in the low 32 bits
};

constexpr int MaxPatches = 512;
constexpr int MaxCheats = 1024;

// Replaced by every load; slots from the count on are ignored.
extern PatchEntry patchTable[MaxPatches];
extern int patchCount;
extern PatchEntry cheatTable[MaxCheats];
extern int cheatCount;

// State of a multi-line extended code; it carries over between entries, places and loads.
struct ExtendedCodeState
{
    u32 skipCount;
    u32 pendingOp; // 0, 0x3040, 0x3050, 0x4000, 0x5000, 0x6000 or 0x6001
    u32 pendingAddress;
    u32 counter;
    u32 value;            // step for 0x4000, value to write for 0x6000
    u32 pointerWriteSize; // 0 byte, 1 16-bit, 2 32-bit
};
extern ExtendedCodeState extendedCodeState;

// The guest memory accesses patches go through, one table per processor.
struct PatchMemoryAccess
{
    u8 (*read8)(u32 addr);
    u16 (*read16)(u32 addr);
    u32 (*read32)(u32 addr);
    void (*read64)(u32 addr, u64* dest);
    void (*write8)(u32 addr, u8 value);
    void (*write16)(u32 addr, u16 value);
    void (*write32)(u32 addr, u32 value);
    void (*write64)(u32 addr, const u64* value);
};

// The EE address space: its page map sends every address to guest memory or a handler, and an
// access crossing a page end goes byte by byte, so no patch reaches host memory outside the
// guest's.
extern PatchMemoryAccess patchEeMemory;
// The IOP memory accesses (iopRead8/16/32, iopWrite8/16/32). The IOP takes no "double" or
// "extended" entries.
extern PatchMemoryAccess patchIopMemory;

// Fills the patch table from the record's "[patches = <crc>]" block, else its "[patches]" block.
// The CRC text is the game CRC as "%8.8x"; an empty one looks for "[patches]" only.
int loadPatchesFromGameDatabase(const GameRecord& game, const wxString& crcText);
// Fills the cheat table from "cheats/<crc>.pnach" below the current working folder.
int loadCheatsFromFile(const wxString& crcText);

// Apply the table's enabled entries of that place, in table order. The emulation thread calls
// place 0 at game start and place 1 at every vsync start, each only while its setting is on.
void applyPatches(u32 place);
void applyCheats(u32 place);
void applyPatch(const PatchEntry& entry);
