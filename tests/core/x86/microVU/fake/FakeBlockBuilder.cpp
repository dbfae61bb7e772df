/*
 * Stands in for the block compiler: it tracks a block's range, stores its entry state and adds it
 * to the cache's list, with a placeholder address or a short piece of runnable code.
 */
#include "FakeBlockBuilder.h"

#include "Utilities/Exceptions.h"
#include "x86/microVU/MicroVuState.h"
#include "x86emitter.h"

FakeBlockBuilder fakeBlockBuilder;

namespace
{
void* emitProgramEnd(MicroVUState& mVU, const FakeBlockBuilder& fake)
{
    void* code = xGetPtr();
    if (fake.probe)
    {
        // Register numbers 3, 5, 6 and 7 are ebx, ebp, esi and edi, where the entry stub puts the
        // four status instances.
        for (int i = 0; i < 4; ++i)
            xMOV_M32_R32(reinterpret_cast<uptr>(&fakeBlockBuilder.probedStatus[i]), i ? 4 + i : 3);
        xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(fakeBlockBuilder.probedXmm7), 7);
    }
    xSUB_M32_Imm(reinterpret_cast<uptr>(&mVU.cyclesLeft), fake.emitCycles);
    xMOV_R32_Imm32(0, reinterpret_cast<uptr>(mVU.exitStub));
    xJMP_R32(0);
    xAdvancePtr(fake.padBytes);
    return code;
}
} // namespace

void* mVUbuildBlock(MicroVUState& mVU, u32 startPC, const MicroVUPipeState& state)
{
    if (fakeBlockBuilder.throwOnBuild)
        throw Exception::RuntimeError();
    mVUtrackRange(mVU, startPC, true);
    mVU.block.entryState = state;
    const u32 n = fakeBlockBuilder.builds++;
    mVU.block.code =
        fakeBlockBuilder.emitCycles < 0 ? fakeBlockCode(n) : emitProgramEnd(mVU, fakeBlockBuilder);
    mVU.curBlock = addBlock(mVUblockList(mVU, startPC), mVU.block);
    // A range closes on the address of its last pair: two pairs from 0x10 end at 0x18.
    mVUtrackRange(mVU, startPC + (fakeBlockBuilder.pairsPerBlock - 1) * 8, false);
    return mVU.block.code;
}
