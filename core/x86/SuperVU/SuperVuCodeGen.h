#pragma once

// The code generator's compile state, shared by the block emitter, the branch and XGKICK
// operations and the op emitters. Valid only while one program is emitted.

#include "VU/VuRegisters.h"
#include "x86/SuperVU/SuperVuState.h"

extern VuRecBaseBlock* svuCurrentBlock;
extern VuRecInstruction* svuCurrentInst;
extern u32 svuOperandInfo;
extern u32 *svuStatusSrc, *svuMacSrc, *svuClipSrc;
extern u32 *svuLastStatusCell, *svuLastMacCell, *svuLastClipCell;
extern u32* svuLastIImmediate;
extern bool svuQDirect;
extern u32 svuPendingQP;
extern s32 svuQWriteCycle, svuPWriteCycle;
extern int svuJumpSlot; // x86 register of the jump target; 0 none, -1 read from recJumpCell
extern int svuJumpViaSlot;
extern int svuKickCountdown, svuXgkickReg;

// Run-time words of generated code.
// Per unit, the start of the last block the running program left: a flag write-back record copies
// its outside parent's cells only when that parent ran just before it.
extern u32 svuLastBlockExecuted[2];
// svuLastBlockExecuted before a program has left a block of its own: no block starts there.
constexpr u32 SvuNoBlock = ~0u;
extern u32 svuBranchViCell;
extern u32 svuSavedEax;
// VU1 has no budget of its own: this one only bounds how long a program can keep the emulation
// thread from its safe points. Checked on backward branches and jumps; the program leaves with TPC
// at the branch target and the running bit still set, and its next run goes on where it left.
extern u32 svuVu1CycleBudget;
constexpr u32 SvuVu1DefaultBudget = 3000000;

// An op emitter: called with the unit and the info word while the unit's instruction word holds
// the half being emitted.
using SvuOpEmitter = void (*)(VURegisters& vu, u32 info);

// The whole of svuEmitProgram: every block of svuBlockList, linked.
void svuEmitGraph();
void svuEmitBlock(VuRecBaseBlock& block);
void svuEmitPair(VuRecInstruction& record, VuRecInstList::iterator at);
void svuEmitQPLanding(int p, bool wait);
// A zeroed 32-bit cell of the unit's flag area; throws SvuFlagAreaFull when the area is used up.
u32* svuTakeFlagCell();
void svuWriteBackPartialXmm();
// Where a VU1 program that gives way at the safety budget goes on at its next run: at TPC as a
// program of its own, or in the same program with the results still in flight, at the code of the
// block the jump slot names or at the code that follows the test.
enum class SvuResume
{
    AtTpc,
    FromJumpSlot,
    AtNextCode,
};
void svuEmitBudgetTest(int stackBytes, SvuResume resume = SvuResume::AtTpc);
// Every x86 slot written back and freed.
void svuFlushX86();
void svuEmitUpper(VURegisters& vu, u32 info);
void svuEmitLower(VURegisters& vu, u32 info);

// Where register n (VI 0-15, 16 status, 17 MAC, 18 clip, 21 I, 22 Q, 23 P, others VI) lives for the
// current pair; access 0 write, 1 read, 2 previous write.
uptr svuViOperandAddr(int reg, int access);

// The lower-half operations of the branch family and XGKICK.
void svuOpB(VURegisters& vu, u32 info);
void svuOpBAL(VURegisters& vu, u32 info);
void svuOpJR(VURegisters& vu, u32 info);
void svuOpJALR(VURegisters& vu, u32 info);
void svuOpIBEQ(VURegisters& vu, u32 info);
void svuOpIBNE(VURegisters& vu, u32 info);
void svuOpIBLTZ(VURegisters& vu, u32 info);
void svuOpIBGTZ(VURegisters& vu, u32 info);
void svuOpIBLEZ(VURegisters& vu, u32 info);
void svuOpIBGEZ(VURegisters& vu, u32 info);
void svuOpXGKICK(VURegisters& vu, u32 info);
void svuEmitXgkick(VURegisters& vu);

// recBranchState values of a block end.
constexpr int SvuBrConditional = 1;
constexpr int SvuBrUnconditional = 3;
constexpr int SvuBrJalr = 4;
constexpr int SvuBrJr = 0x10;

constexpr uptr SvuLinkRelative = 0x80000000u;
constexpr uptr SvuLinkNone = 0xFFFFFFFFu;

constexpr int SvuEax = 0, SvuEcx = 1, SvuEdx = 2;

// Thrown while a program is emitted when it needs more flag cells than the unit's area holds.
struct SvuFlagAreaFull
{
};

inline uptr svuAddr(const void* p)
{
    return reinterpret_cast<uptr>(p);
}
