#pragma once

// The VIF unpack recompiler: the part of its per-VIF state that the memory set and the CPU
// back-end reset drive.

#include <memory>

#include "System/CodeCacheReserve.h"

// The compiled-routine index of one VIF.
struct HashBucket
{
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
};

extern VifUnpackRecState nVif[2];

// Creates the code cache once ("VIF%u Unpack Recompiler Cache") and reserves it at its base of the
// host address map; a cache that cannot be had throws Exception::OutOfMemory.
void nVifReserve(int idx);
// Generates the fixed unpack routines, once per process.
void nVifBuildFixedTable();
// Creates or empties the buckets, decommits the code cache and puts the write position at its start.
void nVifReset(int idx);

// The UNPACK set-up (its VIFcode at data): NUM, the data size, the destination and the write-cycle
// position of the command in progress.
void vif0UnpackSetup(const u32* data);
void vif1UnpackSetup(const u32* data);
// UNPACK data: takes what of the unit's packetWordsLeft the command still expects, unpacks into VU
// data memory once all of it has come, and gives the words taken.
u32 nVifUnpack(int idx, const u8* data);
