#pragma once

// The per-unit record of microVU. Both records are static and never move: generated code
// addresses their run-time words with absolute addresses.

#include <cstddef>

#include "x86/microVU/MicroVuAnalysis.h"
#include "x86/microVU/MicroVuProgramCache.h"
#include "x86/microVU/MicroVuRegAlloc.h"

class HostCpuInfo;

struct alignas(16) MicroVUState
{
    u32 macFlagInst[4];
    u32 clipFlagInst[4];
    u8 clampSpill[16];
    u8 xmmSave[8][16];
    u32 index;
    u32 cop2Mode;
    u32 microMemBytes;
    u32 dataMemBytes; // start addresses are masked with dataMemBytes - 8
    u32 progWords;
    u32 progWordMask;
    u32 cacheSizeMB = 64;

    // From block through lastState: compile-time and cache data, zeroed by setup.
    MicroVUCompiledBlock block; // its entryState is the compiler's working state
    MicroVUBlockEntry* curBlock;
    MicroVUStallScratch stallScratch;
    MicroVUOpInfo opInfo[2048];
    MicroVUViConst viConst[16];
    u8 branchKind;
    u32 blockCycles;
    u32 instrCount;
    u32 wordPos;
    u32 startWordPos;
    u32 flagHack;
    MicroVUProgramList* progLists[2048];
    MicroVUQuickLookup quickLookup[2048];
    MicroVUCachedProgram* curProg;
    u32 progCount;
    s32 progMatchState; // -1 unknown, 0 differs, 1 equals micro memory
    u32 cleared;
    u8* cacheCur;
    u8* cacheStart;
    u8* cacheEnd;
    MicroVUPipeState lastState;

    MicroVURegAlloc regAllocator;
    u8* cacheBase;
    u8* cacheReserveEnd; // the end of the reservation, past the headroom
    u8* dispatcherPage;
    u8* entryStub;
    u8* exitStub;
    u32 code;

    // Run-time words of generated code.
    u32 divStatusBits;
    u32 viSavedValue;
    u32 kickAddress;
    u32 branchResult;
    u32 delayBranchNext;
    u32 delayBranchTarget;
    u32 pInst;
    u32 qInst;
    u32 runBudget;
    s32 cyclesLeft; // after a run: the cycles it executed
};
static_assert(offsetof(MicroVUState, clipFlagInst) == 16 && offsetof(MicroVUState, xmmSave) == 48);
static_assert(offsetof(MicroVUState, block) % 16 == 0 && offsetof(MicroVUState, lastState) % 16 == 0);

extern MicroVUState microVU0;
extern MicroVUState microVU1;

// The unit's micro memory.
u8* mVUmicroMem(const MicroVUState& mVU);

// Throws Exception::HardwareDeficiency naming the first of MMX, SSE and SSE2 the host lacks.
void mVUcheckHost(u32 index, const HostCpuInfo& host);
// Reserves the unit's code cache and commits its dispatcher page; generates no code. What it
// created before a failure stays for mVUrelease.
void mVUsetup(MicroVUState& mVU, u32 index);
// Regenerates the stubs and empties every program list.
void mVUrestart(MicroVUState& mVU);
// Drops every program and list, keeping the stubs: the cache-limit restart runs from the exit stub.
void mVUrestartCache(MicroVUState& mVU);
void mVUrelease(MicroVUState& mVU);
// Forgets the quick choices and lastState, so the next entry compares micro memory again.
void mVUclear(MicroVUState& mVU);

// The status flag between the VU layout that VI16 holds outside a run (interpreter, savestates,
// disassembler) and the one microVU keeps while its code runs.
u32 mVUstatusToMicro(u32 vuStatus);
u32 mVUstatusToVu(u32 microStatus);

// Runs the unit's program from TPC for the budget through the entry stub. VI16 is converted to
// microVU's layout before and back after, so every way to the exit stub leaves it in that layout.
void mVUexecute(MicroVUState& mVU, u32 cycles);
// The stubs at the start of the dispatcher page.
void mVUgenerateStubs(MicroVUState& mVU);

// Run-time entries of generated code, per unit.
template <u32 Index>
void* TAVRO_FASTCALL mVUfindOrCompileBlock(u32 startPC, const MicroVUPipeState* state);
template <u32 Index>
void TAVRO_FASTCALL mVUwarnBadStart(u32 progNumber, u32 startPC);
void TAVRO_FASTCALL mVUclearLastState();
