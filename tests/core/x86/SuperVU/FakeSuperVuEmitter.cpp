/*
 * Stands in for the SuperVU code generator with a small stub that can call a hook, counts cycles
 * and leaves through svuLeaveCode, or passes the work on to the real one. It reads the current
 * function, unit and block list, which must be set before the call. A refused start throws before
 * anything is emitted.
 */
#include "FakeSuperVuEmitter.h"

#include "VU/VuRegisters.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86emitter.h"

FakeSuperVuEmitter fakeSuperVuEmitter;
// Off unless a test reserves the real back ends: the rest of the suite keeps the interpreters.
bool svuCodeGenBuilt = false;

void svuEmitProgram()
{
    const FakeSuperVuEmitter& fake = fakeSuperVuEmitter;
    if (svuCurrentFunction->startPc == fake.refuseStart)
        throw SvuCompileRefused{};
    if (fake.real)
    {
        svuEmitGraph();
        ++fakeSuperVuEmitter.programsEmitted;
        fakeSuperVuEmitter.lastBlockCount = u32(svuBlockList.size());
        return;
    }
    VURegisters& vu = *svuCurrentVU;
    u8* code = xGetPtr();
    if (fake.hook)
        xCALL_Func(reinterpret_cast<const void*>(fake.hook));
    xADD_M32_Imm(reinterpret_cast<uptr>(&svuRunCycles), s32(fake.cycles));
    if (fake.endProgram)
    {
        // VU0's register holds the running bits of both units.
        xAND_M32_Imm(reinterpret_cast<uptr>(&VU0.VI[VuRegVpuStat].UL[0]), svuCompilingVU ? ~0x100 : ~0x1);
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&vu.VI[VuRegTpc].UL[0]), svuBlockList.front()->endPc);
    }
    xMOV_R32_Imm32(0, reinterpret_cast<uptr>(&svuLeaveCode));
    xJMP_R32(0);
    // All blocks share the stub's one entry.
    for (const auto& block : svuBlockList)
        block->code = code;
    svuCurrentFunction->code = code;
    ++fakeSuperVuEmitter.programsEmitted;
    fakeSuperVuEmitter.lastBlockCount = u32(svuBlockList.size());
}
