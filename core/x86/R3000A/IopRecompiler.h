#pragma once

// The IOP recompiler as its translators see it: the lookup tables and stubs generated code jumps
// through, the compile state of the block being built, the branch services that end blocks, the
// constant propagation and the operand drivers. Guest registers stay in IopCpuRegs; generated code
// works on them in memory with eax, ecx and edx as scratch. Everything here belongs to the
// emulation thread.

#include "IOP/IopCore.h"
#include "Utilities/Types.h"
#include "x86/RecBlockMap.h"

struct RegUsageRecord;

extern RecBlockMap iopRecBlockTable;

// Lookup tables -------------------------------------------------------------------------------

// The BASEBLOCK entry of pc lies at iopRecPageLut[pc >> 16] + pc; it holds the host address where
// execution of pc continues.
extern uptr iopRecPageLut[0x10000];
// pc + iopRecPhysOffset[pc >> 16] is the block key of pc: one key for every mirror of the code.
extern u32 iopRecPhysOffset[0x10000];
extern uptr iopRecLutRam, iopRecLutRom, iopRecLutRom1;

inline u32 iopRecKey(u32 pc)
{
    return pc + iopRecPhysOffset[pc >> 16];
}
inline uptr* iopRecEntry(u32 pc)
{
    return reinterpret_cast<uptr*>(iopRecPageLut[pc >> 16] + pc);
}
// False for the pages outside RAM, ROM and ROM1, whose entries all lead to the unmapped stub.
bool iopRecPageMapped(u32 pc);

// Stubs ---------------------------------------------------------------------------------------

extern const u8* iopRecDispatcher;
extern const u8* iopRecJitCompile;
extern const u8* iopRecJitCompileInBlock;
extern const u8* iopRecEnterCode;
extern const u8* iopRecExitCode;

// Back end ------------------------------------------------------------------------------------

extern u32 iopRecCacheSizeMb;
// Where the next block's code begins.
extern u8* iopRecCodePtr;
extern RegUsageRecord* iopRecInstCache;
extern u32 iopRecInstCacheSize;
extern u32 iopRecMaxCompiledAddr;

void iopRecReset();
// True when the code cache is within its margin of the end (or not there at all).
bool iopRecCacheNearlyFull();
void iopRecClear(u32 addr, u32 words);

// Block compiler --------------------------------------------------------------------------------

extern u32 iopRecCompilePc;
extern u32 iopRecBlockEndPc;
extern u32 iopRecBranchTarget;
extern u8 iopRecIdleLoop;
extern u32 iopRecBlockCycles;
extern u32 iopRecCyclePenalty;
// 0 compiling, 1 a branch translator ended the block, 3 the block fell into the next one.
extern int iopRecBranchState;
// Set while the delay slot of a taken branch or jump compiles: an exception raised there names
// the branch, as the interpreter does.
extern u8 iopRecInTakenDelaySlot;
extern uptr* iopRecCurBlockLut;
extern RecBlockRecord* iopRecCurBlockRecord;

constexpr u32 IopRecNoTarget = 0xFFFFFFFF;

void TAVRO_FASTCALL iopRecCompileBlock(u32 pc);
// Compiles the instruction at iopRecCompilePc inline; taken says whether the branch it follows is
// taken on this path.
void iopRecCompileDelaySlot(bool taken);
void iopRecSetBranchReg(int reg);
void iopRecSetBranchImm(u32 target);
void iopRecBranchTest(u32 target);
// Ends the block with a jump to the guest address, linked through the block table.
void iopRecEmitLinkedJump(u32 target);
void iopRecSpillScratch();

// Routines generated code calls (boundaries around the IOP units).
void TAVRO_FASTCALL iopRecEventTestFromCode();

// Constant propagation --------------------------------------------------------------------------

extern u32 iopRecConstMask;
extern u32 iopRecConstFlushed;
extern u32 iopRecConstValues[32];

inline bool iopRecIsConst(int reg)
{
    return (iopRecConstMask >> reg) & 1;
}
inline void iopRecSetConst(int reg, u32 value)
{
    iopRecConstMask |= 1u << reg;
    iopRecConstFlushed &= ~(1u << reg);
    iopRecConstValues[reg] = value;
}
inline void iopRecClearConst(int reg)
{
    iopRecConstMask &= ~(1u << reg);
}

void iopRecFlushConst(int reg);
void iopRecFlushConsts();
void iopRecFlushUnusedRegs();
void iopRecPrepareSource(int reg);
void iopRecPrepareDest(int reg);

// What a conditional branch keeps around its two paths: the constants, the x86 slots, the block's
// cycles and the usage record.
void iopRecSaveBranchState();
void iopRecRestoreBranchState();

// Operand drivers ---------------------------------------------------------------------------------

typedef void (*IopRecCase)(int info);

struct IopRecCases
{
    IopRecCase constCase;
    IopRecCase sConstCase;
    IopRecCase tConstCase;
    IopRecCase runCase;
};

void iopRecCodegenRdRsRt(const IopRecCases& cases);
void iopRecCodegenRtRsImm(IopRecCase constCase, IopRecCase runCase);
void iopRecCodegenRdRtSa(IopRecCase constCase, IopRecCase runCase);
void iopRecCodegenRsRt(const IopRecCases& cases, bool hiLo);

// Instruction fields of the current instruction ------------------------------------------------

inline int iopRs()
{
    return (iopRegs.code >> 21) & 31;
}
inline int iopRt()
{
    return (iopRegs.code >> 16) & 31;
}
inline int iopRd()
{
    return (iopRegs.code >> 11) & 31;
}
inline int iopSa()
{
    return (iopRegs.code >> 6) & 31;
}
inline u32 iopImmS()
{
    return static_cast<u32>(static_cast<s32>(static_cast<s16>(iopRegs.code & 0xFFFF)));
}
inline u32 iopImmZ()
{
    return iopRegs.code & 0xFFFF;
}
inline uptr iopGprAddr(int reg)
{
    return reinterpret_cast<uptr>(&iopRegs.GPR[reg]);
}
constexpr int IopHi = 32, IopLo = 33;
inline uptr iopHiAddr()
{
    return reinterpret_cast<uptr>(&iopRegs.HI);
}
inline uptr iopLoAddr()
{
    return reinterpret_cast<uptr>(&iopRegs.LO);
}
inline uptr iopPcAddr()
{
    return reinterpret_cast<uptr>(&iopRegs.pc);
}

// Translators -------------------------------------------------------------------------------------

typedef void (*IopRecTranslator)();

extern const IopRecTranslator iopRecPrimary[64];
extern const IopRecTranslator iopRecSpecial[64];
extern const IopRecTranslator iopRecRegimm[32];
extern const IopRecTranslator iopRecCop0[32];

void iopRecUnknown();
void iopRecSPECIAL();
void iopRecREGIMM();
void iopRecCOP0();

void iopRecADDI();
void iopRecSLTI();
void iopRecSLTIU();
void iopRecANDI();
void iopRecORI();
void iopRecXORI();
void iopRecLUI();
void iopRecADD();
void iopRecSUB();
void iopRecAND();
void iopRecOR();
void iopRecXOR();
void iopRecNOR();
void iopRecSLT();
void iopRecSLTU();
void iopRecSLL();
void iopRecSRL();
void iopRecSRA();
void iopRecSLLV();
void iopRecSRLV();
void iopRecSRAV();
void iopRecMULT();
void iopRecMULTU();
void iopRecDIV();
void iopRecDIVU();
void iopRecMFHI();
void iopRecMTHI();
void iopRecMFLO();
void iopRecMTLO();

void iopRecLB();
void iopRecLBU();
void iopRecLH();
void iopRecLHU();
void iopRecLW();
void iopRecLWL();
void iopRecLWR();
void iopRecSB();
void iopRecSH();
void iopRecSW();
void iopRecSWL();
void iopRecSWR();

void iopRecJ();
void iopRecJAL();
void iopRecJR();
void iopRecJALR();
void iopRecBEQ();
void iopRecBNE();
void iopRecBLEZ();
void iopRecBGTZ();
void iopRecBLTZ();
void iopRecBGEZ();
void iopRecBLTZAL();
void iopRecBGEZAL();

void iopRecSYSCALL();
void iopRecBREAK();
void iopRecMFC0();
void iopRecMTC0();
void iopRecRFE();

// Register-usage analysis -------------------------------------------------------------------------

// Analyses the instruction in iopRegs.code: before is its record (a copy of after on entry),
// after the record that follows it.
void iopRecAnalyzeInstruction(RegUsageRecord* before, RegUsageRecord* after);
void iopRecAnalyzeSpecial(RegUsageRecord* before, RegUsageRecord* after);
void iopRecAnalyzeRegimm(RegUsageRecord* before, RegUsageRecord* after);
void iopRecAnalyzeCop0(RegUsageRecord* before, RegUsageRecord* after);
