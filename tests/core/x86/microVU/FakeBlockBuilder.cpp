/*
 * Builds blocks without emitting code: the range is tracked from the first pair to the last, and
 * the block is filled in before it joins its list.
 */
#include "FakeBlockBuilder.h"

#include "x86/microVU/MicroVuState.h"

FakeBlockBuilder fakeBlockBuilder;

void* mVUbuildBlock(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state)
{
    mVUtrackRange(mVU, startPC, true);
    mVU.block.entryState = state;
    mVU.block.code = fakeBlockCode(fakeBlockBuilder.builds++);
    mVU.curBlock = addBlock(mVUblockList(mVU, startPC), mVU.block);
    mVUtrackRange(mVU, startPC + (fakeBlockBuilder.pairsPerBlock - 1) * 8, false);
    return mVU.block.code;
}
bool mVUblockCompilerBuilt = false;
