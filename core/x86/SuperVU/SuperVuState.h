#pragma once

// SuperVU's compile-time records and per-unit state: the programs of each unit, the block graph
// of the compile in progress with its pipeline model, and the liveness and register-assignment
// results the code generator reads.

#include <array>
#include <list>
#include <memory>
#include <vector>

#include "System/CodeCacheReserve.h"
#include "VU/VuTables.h"
#include "x86/RegisterAllocator.h"

// Bits of the VI mask beyond VI0-VI15 (the same as the usage records').
constexpr u32 SvuStatus = VuUsesStatus;
constexpr u32 SvuMac = VuUsesMac;
constexpr u32 SvuClip = VuUsesClip;
constexpr u32 SvuFlags = SvuStatus | SvuMac | SvuClip;

// Record types.
constexpr u16 SvuReadsQ = 0x0001;
constexpr u16 SvuReadsP = 0x0002;
constexpr u16 SvuDelaySlot = 0x0004;
constexpr u16 SvuWritesClip = 0x0040;
constexpr u16 SvuWritesStatus = 0x0080;
constexpr u16 SvuWritesMac = 0x0100;
constexpr u16 SvuWritesQ = 0x0200;
constexpr u16 SvuCapturesVi = 0x0400;
constexpr u16 SvuFlush = 0x8000;
constexpr u16 SvuDummyTypes = 0x83C0;
constexpr u16 SvuFlagTypes = SvuWritesClip | SvuWritesStatus | SvuWritesMac;

// Block types.
constexpr u16 SvuBlockEndsProgram = 0x01;
constexpr u16 SvuBlockFunction = 0x02;
constexpr u16 SvuBlockEndsWithE = 0x04;
constexpr u16 SvuBlockReadsFlags = 0x08;
constexpr u16 SvuBlockVisited = 0x40;

// svuBranchState bits while a block is built.
constexpr int SvuBranchMet = 1;
constexpr int SvuProgramEndMet = 8;

struct VuRecOpInfo
{
    s32 cycle;                     // issue cycle of the pair
    s32 cycles;                    // latency of its FDIV or EFU result
    u8 statusUse, macUse, clipUse; // bit 1 read, bit 2 write
    u8 q, p;                       // 2 read, 4 write, 9 uses the pipe without writing
    u16 qpOp;
};

struct VuRecWriteback
{
    s32 parentPc;
    s32 cycle; // when the result becomes visible
    u32 writeMask[2];
    u32 readMask[2];
};

struct VuRecInstruction
{
    s32 parentPc = -1;
    VuRecOpInfo info = {};
    VuRegUsage regs[2] = {}; // [0] lower half, [1] upper half
    // Liveness masks: [0] VI registers, flags and the other VI-mask bits, [1] VF registers.
    u32 liveIn[2] = {}, readHere[2] = {}, usedFromHere[2] = {}, passThrough[2] = {};
    u16 qpLatency = 0;
    u16 type = 0;
    u32* clipWrite = nullptr;
    u32* macWrite = nullptr;
    u32* statusWrite = nullptr;
    u32 xmmTemps[2] = {};
    s8 xmmDest[2] = {}, xmmSrc0[2] = {}, xmmSrc1[2] = {}, xmmAcc[2] = {}, xmmOldValue[2] = {};
    s8 viCapture = -1;
    VuRecInstruction* prevInst = nullptr;

    bool isDummy() const { return type & SvuDummyTypes; }
};

using VuRecInstList = std::list<VuRecInstruction>;

struct VuRecBaseBlock
{
    u16 type = 0;
    u16 startPc = 0;
    u16 endPc = 0;
    u8* code = nullptr;
    u8* codeEnd = nullptr;
    s32 cycles = 0;
    // The second half of a block split at the target of its own branch: the branch's entry charges
    // the stall its first pair has with the pipes the branch leaves; the head falls in past it (the
    // stall of the fall-in is among the head's cycles).
    s32 entryDelay = 0;
    VuRecBaseBlock* head = nullptr;
    u8* fallInCode = nullptr;
    VuRecInstList insts;
    std::vector<VuRecBaseBlock*> parents;
    std::vector<VuRecBaseBlock*> children;
    uptr linkSites[4] = {};
    XMMRegSlot entrySlots[8] = {};
};

// The pipes a block hands to its successors, with the flag results still on their way.
struct VuRecPipelines
{
    VuFmacEntry fmac[8];
    VuFdivEntry fdiv;
    VuEfuEntry efu;
    VuIaluEntry ialu[8];
    std::vector<VuRecWriteback> writebacks;
};

struct VuRecPcEntry
{
    VuRecBaseBlock* block;
};

struct VuRecCodeRange
{
    u16 start;
    u16 size;
    std::unique_ptr<u8[]> copy;
};

struct VuRecFunction
{
    u32 startPc = 0xFFFFFFFF;
    u8* code = nullptr;
    std::vector<VuRecCodeRange> ranges; // one per block, in block-list order
};

using VuRecFunctionList = std::list<std::unique_ptr<VuRecFunction>>;

// Everything one unit keeps between compiles.
struct SvuUnitState
{
    CodeCacheReserve* codeReserve = nullptr; // owned by the unit's back end
    u8* codePtr = nullptr;
    std::unique_ptr<VuRecFunction*[]> functionByPc;
    std::unique_ptr<VuRecFunctionList[]> cachedFunctions;
    VuRecFunctionList programList;
    std::unique_ptr<VuRecPcEntry[]> pcEntries;
    std::unique_ptr<u8[]> flagArea;
    u8* flagAreaPtr = nullptr;
    // Where a program that gave way goes on, written by its code as it leaves: null when it did not
    // give way so, or when the program has gone out of use since; resumeTpc is TPC as it left.
    u8* resumeCode = nullptr;
    VuRecFunction* resumeProgram = nullptr;
    u32 resumeTpc = 0;
};

extern SvuUnitState svuUnits[2];

constexpr u32 svuMemorySize(u32 unit)
{
    return unit ? 0x4000 : 0x1000;
}
constexpr u32 svuPcMask(u32 unit)
{
    return svuMemorySize(unit) - 1;
}
constexpr u32 SvuFlagAreaBytes = 16384;
constexpr u32 SvuCacheBytes = 8 * HostAddressMap::MiB;
// Less than this left in a cache resets both units at the next compile.
constexpr u32 SvuCacheHeadroom = 0x40000;
// Cleared programs kept per start address.
constexpr size_t SvuCachedPerPc = 30;

// Compile-wide state. The compile pc and the branch state are SuperVU's own, not the EE
// recompiler's: a program that links the back ends need not link the EE recompiler.
extern u32 svuCompilingVU;
extern u32 svuCompilePc;   // the pair analysed or emitted next
extern int svuBranchState; // per block: SvuBranchMet, SvuProgramEndMet
extern VuRecFunction* svuCurrentFunction;
extern std::vector<std::unique_ptr<VuRecBaseBlock>> svuBlockList;
extern u32 svuPipeCycle;

// Run-time words shared with generated code.
extern u32 svuRunCycles;
extern s32 svuQLandCycle, svuPLandCycle;
extern u32 svuVu0CycleBudget;
extern u32 svuSavedRegs[5];
// The single exit of generated code: jumped to, never called.
extern "C" void svuLeaveCode();

// The code generator: emits svuBlockList at the emit position and sets svuCurrentFunction->code.
void svuEmitProgram();
// False until the code generator is part of the build: the back ends then refuse to reserve.
extern bool svuCodeGenBuilt;

// Unit lifecycle and program lists.
void sVUreserveCache(u32 unit, std::unique_ptr<CodeCacheReserve>& reserve);
void sVUresetLists(u32 unit);
void sVUshutdown(u32 unit);
void sVUclearRange(u32 address, u32 size, u32 unit);
void* sVUfindOrCompile(u32 startPc, u32 unit);
VuRecFunction* sVUcompileProgram(u32 unit, u32 startPc);
bool sVUmatchesMemory(const VuRecFunction& program, const u8* microMemory);
// Runs the unit's program from the start address until it ends or gives up its turn.
void svuEnterCode(u32 startPc, u32 unit);
// End-of-run bookkeeping, called by the exit code.
void sVUprogramEnd(u32 startPc, u32 unit);
// True while a reset of both units waits for the running program to leave the cache.
bool svuResetPending();

// Block graph and pipeline model.
VuRecBaseBlock* sVUbuildBlockGraph(VuRecBaseBlock* parent, u32 startPc, const VuRecPipelines& pipes);
void svuAnalysePair(VuRecOpInfo& info, VuRegUsage regs[2]);
void sVUinsertFlagWrites(VuRecBaseBlock& block, const std::vector<VuRecWriteback>& writebacks);
VuRecInstruction* sVUfindViDelayPair(VuRecInstruction& branch);
VuRecInstList::iterator sVUpairAtPc(VuRecBaseBlock& block, u32 pc);
void sVUpairsAtPc(VuRecBaseBlock& block, u32 pc, std::vector<VuRecInstruction*>& out);
void svuInitWritebackInst(const VuRecWriteback& w, VuRecInstruction& record, s32 cycle);
// The pipes of the unit being compiled, cleared, with no write-backs: a program's start state.
VuRecPipelines svuEmptyPipelines();

void svuStallUpperHalf(const VuRegUsage& half);
void svuStallLowerHalf(const VuRegUsage& half);
void svuStallOnVfReads(const VuRegUsage& half, bool lower);
void svuStallForDivider(const VuRegUsage& half);
void svuStallForEfu(const VuRegUsage& half);
void svuStallOnViReads(const VuRegUsage& half);
void svuWaitFmacWrite(int reg, u32 fields);
void svuWaitIaluWrite(int reg);
void svuQueueFmacWrite(int reg, u32 fields);
void svuQueueIaluWrite(int reg, u32 cycles);
void svuQueueVfWrite(const VuRegUsage& half);
void svuQueueViWrite(const VuRegUsage& half);
void svuQueueLowerWrite(const VuRegUsage& half, const VuRecOpInfo& info);

// Liveness, dead flag writes and register assignment.
void sVUlocalLiveness(VuRecBaseBlock& block);
void sVUsolveLiveness();
void sVUeliminateDeadFlags();
void sVUpreassignAll();
void sVUpreassignXmm(VuRecBaseBlock& block);
u32 svuBindPreassigned(int half, VuRecInstruction& record);
