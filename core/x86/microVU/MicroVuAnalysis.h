#pragma once

// The analysis records of the block compiler: one per instruction pair, filled by the opcode
// emitters in the analysis pass and by the compiler and the flag pass, then read by the emission
// pass.

#include "Utilities/Types.h"

struct MicroVUFlagUse
{
    bool update;          // the pair produces a new value of the flag
    bool updateNonSticky; // status only: the non-sticky bits are computed too
    u8 writeInst;
    u8 prevWriteInst;
    u8 readInst;
};

struct MicroVUVfUse
{
    u8 reg;
    bool x, y, z, w;
};

struct MicroVUViUse
{
    u8 reg;
    u8 used; // 1, or 4 for a load from data memory
};

enum MicroVUBranchKind : u8
{
    mVUbranchNone = 0,
    mVUbranchB = 1,
    mVUbranchBal = 2,
    mVUbranchIbeq = 3,
    mVUbranchIbgez = 4,
    mVUbranchIbgtz = 5,
    mVUbranchIblez = 6,
    mVUbranchIbltz = 7,
    mVUbranchIbne = 8,
    mVUbranchJr = 9,
    mVUbranchJalr = 10,
};

struct MicroVUOpInfo
{
    u8 stallCycles;
    bool badOpcode;
    bool endsBlock;
    bool inDelaySlot;
    bool lowerFirst;
    bool saveVfForUpper;
    bool kickNow;
    bool divFlagNow;
    s32 qReadInst, qWriteInst;
    s32 pReadInst, pWriteInst;
    MicroVUFlagUse statusFlag;
    MicroVUFlagUse macFlag;
    MicroVUFlagUse clipFlag;
    bool eBit, iBit, mBit;
    MicroVUVfUse upperVfWrite;
    MicroVUVfUse upperVfRead[2];
    MicroVUVfUse lowerVfWrite;
    MicroVUVfUse lowerVfRead[2];
    MicroVUViUse lowerViWrite;
    MicroVUViUse lowerViRead[2];
    u32 branchKind;
    bool hasBranchInDelay;
    bool isBranchInDelay;
    bool lowerIsNop;
    bool isFsset;
    bool dropLowerVfWrite;
    bool saveViForBranch;
    bool readIsFromBackup, readItFromBackup;
    bool readsFlags;
};

// The latencies the instructions of one pair start (analysis pass).
struct MicroVUStallScratch
{
    u8 upperVfStall[4];
    u8 upperVfReg;
    u8 lowerVfStall[4];
    u8 lowerVfReg;
    u8 viStall, viReg;
    u8 qStall, pStall, rStall, kickStall;
};

struct MicroVUViConst
{
    u8 valid;
    u32 value;
};

// Per flag instance, the block-relative cycle from which its value is visible (-1 not valid).
struct MicroVUFlagCycles
{
    s32 statusReady[4];
    s32 macReady[4];
    s32 clipReady[4];
    s32 cycles;
};
