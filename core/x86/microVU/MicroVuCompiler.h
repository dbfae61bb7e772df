#pragma once

// The block compiler's pieces, private to microVU: the pass model the opcode emitters are written
// against, the pipeline bookkeeping, the flag pass and the block ends.

#include <array>

#include "x86/microVU/MicroVuState.h"

// Every opcode emitter is called once per pass with code and wordPos set to its word.
enum MicroVUPass : int
{
    mVUpassAnalyze = 0,
    mVUpassEmit = 1,
    mVUpassFlagScan = 3,
};

using MicroVUOpFn = void (*)(MicroVUState& mVU, int pass);

// The first-level opcode tables: upper by bits 0-5, lower by bits 25-31 of the word.
extern std::array<MicroVUOpFn, 64> mVUupperOps;
extern std::array<MicroVUOpFn, 128> mVUlowerOps;

// How far past its budget a VU1 run may go before it leaves, resumable, at a block start.
constexpr s32 mVUvu1SafetyBudget = 3000000;

void mVUunknownUpperOp(MicroVUState& mVU, int pass);
void mVUunknownLowerOp(MicroVUState& mVU, int pass);

inline MicroVUOpInfo& mVUinfo(MicroVUState& mVU)
{
    return mVU.opInfo[(mVU.wordPos & mVU.progWordMask) / 2];
}
inline MicroVUPipeState& mVUcurState(MicroVUState& mVU)
{
    return mVU.block.entryState;
}
inline u32 mVUpairAddress(const MicroVUState& mVU, u32 wordPos)
{
    return ((wordPos & mVU.progWordMask) / 2) * 8;
}
// The byte address a B-type branch at lower word index lowerWord jumps to. Inline: the branch
// translators use it without pulling in the block compiler.
inline u32 mVUbranchTarget(const MicroVUState& mVU, u32 lowerWord, u32 code)
{
    const s32 imm11 = s32(code << 21) >> 21;
    return ((lowerWord + 2 * imm11 + 2) & mVU.progWordMask) * 4;
}

// What a branch op records in the analysis and flag-scan passes (kind as MicroVUBranchKind).
void mVUanalyzeBranch(MicroVUState& mVU, int pass, u32 kind);

// Pipeline bookkeeping of the analysis pass.
void mVUadvanceCycles(MicroVUState& mVU, u32 n);
void mVUmergeStalls(MicroVUState& mVU);
void mVUtrimPipeState(MicroVUState& mVU);

// Flag pass.
int findFlagInstance(s32 cycle, const s32 ready[4]);
MicroVUFlagCycles mVUflagPass(MicroVUState& mVU);
void mVUflagScanTarget(MicroVUState& mVU, u32 target);
void mVUalignFlagsForLink(MicroVUState& mVU, const MicroVUFlagCycles& fc);

// Block ends. wordPos is at the branch pair's lower word for the branch ends.
enum MicroVUEndMode : int
{
    mVUendEarlyExit = 0,
    mVUendProgram = 1,
    mVUendWriteBack = 2,
};
void mVUemitProgramEnd(MicroVUState& mVU, const MicroVUFlagCycles* fc, int mode);
void mVUlinkBlock(MicroVUState& mVU, u32 target);
void mVUemitDynamicJump(MicroVUState& mVU, const MicroVUFlagCycles& fc, bool useDelayTarget);
void mVUemitBranchEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc);
void mVUemitCondBranchEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc, int condition);
void mVUemitJumpRegEnd(MicroVUState& mVU, const MicroVUFlagCycles& fc);

// A successor not compiled yet: the rel32 jump at slot is aimed at it once it is compiled. The
// successors of a block are compiled after it from a work list, never by recursion, so a long
// chain of blocks cannot exhaust the stack.
void mVUqueueSuccessor(MicroVUState& mVU, u32 target, const MicroVUPipeState& state, u32* slot,
                       bool unconditional);

// The host registers of the four status instances.
inline int mVUstatusReg(int instance)
{
    static constexpr int regs[4] = {3, 5, 6, 7}; // ebx, ebp, esi, edi
    return regs[instance & 3];
}
