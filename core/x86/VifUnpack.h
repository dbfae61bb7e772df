#pragma once

// The VIF unpack recompiler: its per-VIF state (which the memory set and the CPU back-end reset
// drive), the cache of whole-command routines, the fixed one-element routines and the UNPACK data
// handler.

#include <memory>
#include <vector>

#include "System/CodeCacheReserve.h"
#include "cpudetect.h"

// A generated unpack routine: dest in ECX, source in EDX. The routines call nothing and cannot
// throw, so C++ calls them directly, without a gate.
using VifUnpackRoutine = void(TAVRO_FASTCALL*)(void* dest, const void* source);

// What shapes a compiled routine (bytes 0-11; the rest is 0) and the routine's entry.
struct alignas(16) VifUnpackKey
{
    u8 num;       // NUM of the command, 0 standing for 256
    u8 upkType;   // CMD & 0x1F (format, mask flag in bit 4), bit 5 the USN flag
    u8 mode;      // the MODE that applies: 0, 1 or 2
    u8 cl;        // CYCLE.CL
    u32 mask;     // MASK, when the command or a fill cycle writes through it; else 0
    u8 wl;        // CYCLE.WL
    u8 hostSse41; // the routine uses SSE4.1 forms
    u8 reserved[2];
    VifUnpackRoutine entry;

    u32 bucketIndex() const { return (num | u32(upkType) << 8) & 0x3FFF; }
    bool sameShape(const VifUnpackKey& o) const
    {
        return num == o.num && upkType == o.upkType && mode == o.mode && cl == o.cl && mask == o.mask &&
               wl == o.wl && hostSse41 == o.hostSse41;
    }
};
static_assert(sizeof(VifUnpackKey) == 16, "one key per 16 bytes");

// The compiled-routine index of one VIF: 0x4000 chains, chosen by the key's first word.
struct HashBucket
{
    static constexpr u32 Count = 0x4000;
    std::vector<VifUnpackKey> chains[Count];
};

struct VifUnpackRecState
{
    u32 idx; // VIF unit, 0 or 1
    u32 partialSize;
    alignas(16) u8 partialBuffer[4096];
    u32 cacheMegs;
    std::unique_ptr<CodeCacheReserve> recReserve;
    u8* recWritePos;
    std::unique_ptr<HashBucket> vifBlocks;
    bool hostSse41; // the routines compiled from here on use SSE4.1 forms
};

extern VifUnpackRecState nVif[2];

// The first entry of key's shape in its chain, or null.
const VifUnpackKey* nVifFindBlock(const HashBucket& buckets, const VifUnpackKey& key);
// The per-cycle routines of the interpreted MODE 0 unpack, one element each:
// [usn][mask flag][format][min(cycleIndex, 3)]; null for the formats that do not exist. The
// masked ones apply vifWriteMasks' row for their cycle.
extern VifUnpackRoutine nVifFixedTable[2][2][16][4];

// Creates the code cache once ("VIF%u Unpack Recompiler Cache") and reserves it at its base of the
// host address map; a cache that cannot be had throws Exception::OutOfMemory.
void nVifReserve(int idx);
// Generates the fixed unpack routines for the host (the first hardware reset does, once per
// process); a second call builds them again.
void nVifBuildFixedTable(const HostCpuInfo& host = hostCpuInfo);
// Creates or empties the buckets, decommits the code cache and puts the write position at its
// start; the routines compiled afterwards use the forms the host has.
void nVifReset(int idx, const HostCpuInfo& host = hostCpuInfo);

// The UNPACK set-up (its VIFcode at data): NUM, the data size, the destination and the write-cycle
// position of the command in progress.
void vif0UnpackSetup(const u32* data);
void vif1UnpackSetup(const u32* data);
// UNPACK data: takes what of the unit's packetWordsLeft the command still expects, unpacks into VU
// data memory once all of it has come, and gives the words taken.
u32 nVifUnpack(int idx, const u8* data);
