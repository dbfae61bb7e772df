#pragma once

// The program cache of microVU: per start address every distinct micro program compiled there,
// told apart by the stretches of micro memory its blocks were built from, and per program and entry
// point the compiled blocks, keyed by the pipeline state they were compiled for.

#include <cstddef>
#include <deque>

#include "Utilities/Types.h"

// The pipeline state a block is compiled for; generated code compares it 16 bytes at a time.
struct alignas(16) MicroVUPipeState
{
    u32 vi15Info;  // bit 31: VI15 known, bits 0-15 its value
    u8 flagsExact; // flags needed exactly: 1 status, 2 MAC, 4 clip; 8 transient
    u8 qStall;
    u8 pStall;
    u8 flagWriteInst; // bits 0-1 status, bits 2-3 clip write instance
    u8 kickStall;
    u8 viSavedReg;
    u8 blockKind;
    u8 rStall;
    u8 viStall[16];
    u8 vfStall[32][4];
    u8 spare[4];
};
static_assert(sizeof(MicroVUPipeState) == 160);
static_assert(offsetof(MicroVUPipeState, flagsExact) == 4 && offsetof(MicroVUPipeState, rStall) == 11);
static_assert(offsetof(MicroVUPipeState, viStall) == 12 && offsetof(MicroVUPipeState, vfStall) == 28);
static_assert(offsetof(MicroVUPipeState, spare) == 156);

struct alignas(16) MicroVUCompiledBlock
{
    MicroVUPipeState entryState;
    MicroVUPipeState endState; // filled by a block that ends in a jump searched at run time
    void* code;
};
static_assert(offsetof(MicroVUCompiledBlock, endState) == 160 && offsetof(MicroVUCompiledBlock, code) == 320);

struct MicroVUBlockEntry
{
    MicroVUCompiledBlock block;
    MicroVUBlockEntry* next;
};

// Entries in creation order; never removed one by one.
struct MicroVUBlockList
{
    MicroVUBlockEntry* first;
    MicroVUBlockEntry* last;
    u32 count;
};

// Byte addresses of the first and last pair of a stretch blocks were built from; end is -1 while
// the block is being compiled.
struct MicroVURange
{
    s32 start;
    s32 end;
};

struct alignas(64) MicroVUCachedProgram
{
    u8 microCopy[16384];
    MicroVUBlockList* blockLists[2048]; // per entry address / 8, created on demand
    std::deque<MicroVURange>* ranges;   // newest first
    u32 startPair;
    u32 number;
};

using MicroVUProgramList = std::deque<MicroVUCachedProgram*>; // most recently used first

struct MicroVUQuickLookup
{
    MicroVUBlockList* blocks;
    MicroVUCachedProgram* prog;
};

struct MicroVUState;

MicroVUBlockEntry* findBlock(MicroVUBlockList& list, const MicroVUPipeState& state);
MicroVUBlockEntry* addBlock(MicroVUBlockList& list, const MicroVUCompiledBlock& tmpl);
// The block list of the current program for the entry address, created when missing.
MicroVUBlockList& mVUblockList(MicroVUState& mVU, u32 startPC);
// Host code for (start byte address, pipeline state), compiled first when no program or block
// matches.
void* mVUsearchProgram(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state);
// The compiler records the memory a block is built from: at its first pair and at its last.
void mVUtrackRange(MicroVUState& mVU, u32 pc, bool isStart);
void deleteProgram(MicroVUState& mVU, MicroVUCachedProgram* prog);
// Drops every program and quick choice; the lists stay, empty.
void mVUemptyProgramLists(MicroVUState& mVU);
// Drops every program and list.
void mVUreleaseProgramLists(MicroVUState& mVU);

// The block compiler: compiles the block at the byte address for the state into the current
// program and returns its host code.
void* mVUbuildBlock(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state);
