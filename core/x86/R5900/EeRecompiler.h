#pragma once

// The EE recompiler as its translators see it: the lookup tables and stubs generated code jumps
// through, the compile state of the block being built, and the routines that end blocks and call
// out of generated code. Everything here belongs to the emulation thread.

#include <atomic>

#include "EE/R5900Exceptions.h"
#include "EE/R5900OpcodeTables.h"
#include "Utilities/Types.h"
#include "x86/RecBlockMap.h"

struct RegUsageRecord;

// Lookup tables -------------------------------------------------------------------------------

// The BASEBLOCK entry of pc lies at eeRecPageLut[pc >> 16] + pc; it holds the host address where
// execution of pc continues.
extern uptr eeRecPageLut[0x10000];
// pc + eeRecPhysOffset[pc >> 16] is the block key of pc: one key for every mirror of the code.
extern u32 eeRecPhysOffset[0x10000];
extern uptr eeRecLutRam, eeRecLutRom, eeRecLutRom1;

inline u32 eeRecKey(u32 pc)
{
    return pc + eeRecPhysOffset[pc >> 16];
}
inline uptr* eeRecEntry(u32 pc)
{
    return reinterpret_cast<uptr*>(eeRecPageLut[pc >> 16] + pc);
}
// False for the pages outside RAM, ROM and ROM1, whose entries all lead to the unmapped stub.
bool eeRecPageMapped(u32 pc);

// Drops the compiled code covering count words from the guest address (the back end's Clear).
// Safe inside the page-fault handler: it allocates nothing and throws nothing.
void eeRecClear(u32 addr, u32 count);

// Stubs ---------------------------------------------------------------------------------------

extern const u8* eeRecEventTestStub;
extern const u8* eeRecDispatcher;
extern const u8* eeRecJitCompile;
extern const u8* eeRecJitCompileInBlock;
extern const u8* eeRecEnterCode;
extern const u8* eeRecExitCode;
// Entered instead of code at a guest address outside RAM, ROM and ROM1.
extern const u8* eeRecUnmappedStub;
extern u32 eeRecSavedEsp, eeRecSavedEbp;

// Back end state ------------------------------------------------------------------------------

extern u32 eeRecCacheSizeMb;
extern std::atomic<u32> eeRecResetDone;
extern std::atomic<u32> eeRecResetPending;
extern u8 eeRecExecuting;
// Clears that left an overlapping block in place, not yet reported.
extern u32 eeRecClearFailures;
// The cache fill point: where the next block's code begins.
extern u8* recBlockCodeStart;
extern RegUsageRecord* eeRecInstCache;
extern u32 eeRecInstCacheCount;
// The RAM copy: the guest words of every compiled RAM block, at the offset of its key.
u8* eeRecRamCopyBase();

void eeRecResetNow();
// The end of the code cache minus its margin; a block compiled past it resets the recompiler.
bool eeRecCacheNearlyFull();
// Bytes of the SIMD constants buffer in use.
u32 eeRecConstBytesUsed();
// The address of an 8-byte constant (low, high) in the constants buffer. A full buffer ends the
// slice (Exception::ExitCpuExecute); the next compilation resets the recompiler.
const u32* recConstPoolGet(u32 low, u32 high);

// The stack and frame check of the dispatchers and event tests ("StackFrameChecks").
void recEmitStackFrameCheck();

// A guest address the recompiler cannot run: no code memory behind it, or a misaligned target.
class EeRecCodeFault : public BaseR5900Exception
{
    TAVRO_EXCEPTION_CLONE(EeRecCodeFault)

    u32 Address = 0;

    EeRecCodeFault(u32 address, const wxChar* what);
};

// Words that end a block: conditional branches (REGIMM, BEQ-BGTZ, their likely forms, BCzF/T)
// and jumps (J, JAL, JR, JALR).
inline bool recIsConditionalBranch(u32 w)
{
    const u32 op = w >> 26;
    if (op == 1)
        return (((w >> 16) & 0x1F) & ~0x13u) == 0; // rt 0-3 or 16-19
    if ((op >= 4 && op <= 7) || (op >= 20 && op <= 23))
        return true;
    return op >= 16 && op <= 18 && ((w >> 21) & 0x1F) == 8;
}
inline bool recIsJump(u32 w)
{
    const u32 op = w >> 26;
    return op == 2 || op == 3 || (op == 0 && ((w & 0x3F) == 8 || (w & 0x3F) == 9));
}

// Block compiler --------------------------------------------------------------------------------

extern u32 recCompilePc;
extern u32 recBlockEndPc;
extern int recBranchState;
extern u32 recBlockCycles;
extern u8 recInDelaySlot;
extern u32 recMaxCompiledAddr;
extern uptr* recCurrentEntry;
extern RecBlockRecord* recCurrentBlock;
extern u32 recTerminalBranchTarget;
extern u8 recIdleLoop;
extern u8 recPcWritten, recCodeWritten, recBdWritten;
extern u8 recSpillPass;
extern u8 recPageResetCount[0x2000];
extern u16 recManualRunCount[0x2000];
// The opcode record of the instruction being compiled.
extern const R5900OpcodeInfo* recCurrentOp;

void TAVRO_FASTCALL recCompileBlock(u32 pc);
void recCompileNextInst(int inDelaySlot);
// While a delay slot compiles: 0 on the side where its branch is not taken, else 1. An access
// in the slot then faults as the interpreter's would (EPC and Cause.BD).
extern u8 recDelaySlotTaken;

// Stubs of self-checking blocks, emitted into the stub page: ecx = block key, edx = instruction
// count (discard), or ecx = key in the page (page reset); both end the slice.
extern const u8* recDiscardManualStub;
extern const u8* recResetCodePageStub;
void recEmitManualBlockStubs();

// Boundaries of the hooks generated code calls.
void TAVRO_FASTCALL recOsdsysHookFromCode();
void TAVRO_FASTCALL recEntryPointHookFromCode();
// Called at every block start when "PreBlockCheckEE" is on; reports nothing.
void TAVRO_FASTCALL recPreBlockCheck(u32 pc);

// With the game fix "SkipMPEGHack", compiles a 3-instruction block holding a video player's
// end-of-stream test as a return of 1; true when it did.
bool recDetectMpegSkip(u32 pc);

// The instruction word at a guest address, through the physical page map; throws EeRecCodeFault
// for a page served by handlers.
u32 recReadCodeWord(u32 pc);

// Block ends ----------------------------------------------------------------------------------

constexpr u32 FLUSH_CONSTS = 0x001;
constexpr u32 FLUSH_XMM = 0x002;
constexpr u32 FLUSH_FREE_XMM = 0x004;
constexpr u32 FLUSH_MMX = 0x008;
constexpr u32 FLUSH_FREE_MMX = 0x010;
constexpr u32 FLUSH_PC = 0x200;
constexpr u32 FLUSH_BD = 0x400;
constexpr u32 FLUSH_CODE = 0x800;
constexpr u32 FLUSH_BLOCK_END = 0x1FF;
constexpr u32 FLUSH_INTERPRETER = 0xFFF;
constexpr u32 RecUnknownTarget = 0xFFFFFFFF;

void recFlushForCall(u32 flags);
u32 recScaleBlockCycles();
void recBranchTest(u32 target);
void recEndBlockJumpImm(u32 target);
void recEndBlockJumpReg(int gpr);
void recPushBranchState();
void recPopBranchState();
void recFlushLiveRegs();
void recBeginLikelyBranch(u32* jumpSite);
// The same for a normal branch: the taken side with the delay slot, then the not-taken side, which
// runs the slot again as an ordinary instruction, from the same compile-time state.
void recCompileBranchSides(u32* jumpSite);
// The delay slot of a branch that was not taken.
void recCompileNotTakenSlot();
// A 32-bit jump to the block at the guest address, linked through the block table.
void recEmitLinkedJump(int cc, u32 target);

// Interpreter fall-back -----------------------------------------------------------------------

// The interpreter routine runs with the guest state written back; the block ends after it and
// goes on through the event test and the dispatcher.
void recEmitInterpCall(void (*routine)());
// The same call; the block goes on with the next instruction.
void recEmitInterpCallInline(void (*routine)());
// The translator of every record without one of its own: runs the record's interpreter routine.
void recInterpretInstruction();
// A jump or coprocessor branch in a branch's delay slot (JR, JALR, BCzF/T and their likely
// forms), run by its interpreter routine as the interpreter runs it there: with the pc past it
// and the branch flag of the side being compiled.
void recInterpretDelaySlotBranch(void (*routine)());
// Instructions compiled through recInterpretInstruction since the recompiler started.
extern u32 recInterpretedCount;

// The translator of a record that has no code of its own yet.
#define EE_REC_INTERPRETED(name)                                                                             \
    void rec##name()                                                                                         \
    {                                                                                                        \
        recInterpretInstruction();                                                                           \
    }
