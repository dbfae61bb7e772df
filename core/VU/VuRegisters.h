#pragma once

// The register records of both vector units. The interpreter, the EE-side COP2 code and the
// recompilers' generated code all address these records, so their layout is pinned below.

#include <cstddef>

#include "Utilities/Types.h"

class SavestateStream;

// One 128-bit register: four 32-bit words, x in the lowest.
struct alignas(16) VuVector
{
    u32 UL[4];
};

// Roles of the VI slots beyond the sixteen integer registers.
enum VuViRegister : u32
{
    VuRegStatusFlag = 16,
    VuRegMacFlag = 17,
    VuRegClipFlag = 18,
    VuRegR = 20,
    VuRegI = 21,
    VuRegQ = 22,
    VuRegP = 23,
    VuRegTpc = 26,
    VuRegCmsar0 = 27,
    VuRegFbrst = 28,
    VuRegVpuStat = 29,
    VuRegCmsar1 = 31,
};

// A pending FMAC result; reg is -18 for an entry carrying only a clip-flag write.
struct VuFmacEntry
{
    u32 enable;
    s32 reg;
    u32 xyzw;
    u32 startCycle;
    u32 latency;
    u32 macFlag;
    u32 statusFlag;
    u32 clipFlag;
};

struct alignas(16) VuFdivEntry
{
    u32 enable;
    VuVector value;
    u32 startCycle;
    u32 latency;
    u32 statusFlag;
};

struct alignas(16) VuEfuEntry
{
    u32 enable;
    VuVector value;
    u32 startCycle;
    u32 latency;
};

// Used only by a recompiler; the interpreter leaves these alone.
struct VuIaluEntry
{
    u32 enable;
    u32 reg;
    u32 startCycle;
    u32 latency;
};

struct alignas(16) VURegisters
{
    VuVector VF[32];
    VuVector VI[32];
    VuVector ACC;
    VuVector pendingQ;
    VuVector pendingP;
    u32 cycle;
    u32 stateFlags;
    u32 code;
    u32 branchCountdown;
    u32 branchTarget;
    u32 macFlag;
    u32 statusFlag;
    u32 clipFlag;
    u8* dataMemory;
    u8* microMemory;
    u32 endCountdown;
    VuFmacEntry fmacPipe[8];
    VuFdivEntry fdivPipe;
    VuEfuEntry efuPipe;
    VuIaluEntry ialuPipe[8];
};

static_assert(sizeof(VuFmacEntry) == 32 && sizeof(VuFdivEntry) == 48 && sizeof(VuEfuEntry) == 48);
static_assert(offsetof(VuFdivEntry, value) == 16 && offsetof(VuFdivEntry, statusFlag) == 40);
static_assert(offsetof(VURegisters, VI) == 0x200 && offsetof(VURegisters, ACC) == 0x400);
static_assert(offsetof(VURegisters, pendingQ) == 0x410 && offsetof(VURegisters, pendingP) == 0x420);
static_assert(offsetof(VURegisters, cycle) == 0x430 && offsetof(VURegisters, code) == 0x438);
static_assert(offsetof(VURegisters, branchCountdown) == 0x43C &&
              offsetof(VURegisters, branchTarget) == 0x440);
static_assert(offsetof(VURegisters, macFlag) == 0x444 && offsetof(VURegisters, clipFlag) == 0x44C);
static_assert(offsetof(VURegisters, dataMemory) == 0x450 && offsetof(VURegisters, microMemory) == 0x454);
static_assert(offsetof(VURegisters, endCountdown) == 0x458 && offsetof(VURegisters, fmacPipe) == 0x45C);
static_assert(offsetof(VURegisters, fdivPipe) == 0x560 && offsetof(VURegisters, efuPipe) == 0x590);
static_assert(offsetof(VURegisters, ialuPipe) == 0x5C0 && sizeof(VURegisters) == 0x640);

extern VURegisters VU0;
extern VURegisters VU1;

// The micro memory mask of a unit's TPC.
inline u32 vuMicroMask(const VURegisters& unit)
{
    return &unit == &VU0 ? 0xFFF : 0x3FFF;
}

// Sets both units' memory pointers from the block's four memories (null when released).
void vuPublishMemories(u8* vu0Micro, u8* vu0Data, u8* vu1Micro, u8* vu1Data);
// The register part of a machine reset: ACC, VF and VI cleared, VF0 = (0, 0, 0, 1). The cycle,
// countdowns, working flags, pending values and pipelines keep their values.
void vuResetRegisters();
// The "vuMicro" section; the memories must be published.
void freezeVuState(SavestateStream& state);
