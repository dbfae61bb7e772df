// The entry and exit stubs of each unit and the routines its generated code calls.

#include <xmmintrin.h>

#include <algorithm>
#include <cstring>

#include "EE/R5900.h"
#include "System/Config.h"
#include "System/SysCoreThread.h"
#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/microVU/MicroVuState.h"
#include "x86emitter.h"

namespace
{
enum HostReg : int
{
    Eax = 0,
    Ecx = 1,
    Edx = 2,
    Ebx = 3,
    Ebp = 5,
    Esi = 6,
    Edi = 7,
};

constexpr u32 MaxStolenRun = 3000;

VURegisters& unitOf(const MicroVUState& mVU)
{
    return mVU.index ? VU1 : VU0;
}

uptr viAddress(const MicroVUState& mVU, u32 reg)
{
    return reinterpret_cast<uptr>(&unitOf(mVU).VI[reg]);
}

template <u32 Index>
MicroVUState& stateOf()
{
    return Index ? microVU1 : microVU0;
}

// The lookup of the first block of a run, before any of the run's code exists on the stack: a
// cache past its limit is restarted here rather than compiled into.
template <u32 Index>
void* TAVRO_FASTCALL mVUenterProgram(u32 startPC, u32 cycles)
{
    MicroVUState& mVU = stateOf<Index>();
    mVU.runBudget = cycles;
    mVU.cyclesLeft = s32(cycles);
    if (mVU.cacheCur < mVU.cacheStart || mVU.cacheCur >= mVU.cacheEnd)
        mVUrestartCache(mVU);
    xSetPtr(mVU.cacheCur);
    return mVUsearchProgram(mVU, startPC, mVU.lastState);
}

template <u32 Index>
void TAVRO_FASTCALL mVUleaveProgram()
{
    MicroVUState& mVU = stateOf<Index>();
    mVU.cacheCur = xGetPtr();
    if (mVU.cacheCur < mVU.cacheStart || mVU.cacheCur >= mVU.cacheEnd)
    {
        Console.WriteLine(Index ? 5 : 4, "microVU%d: Program cache limit reached.", Index);
        // The exit stub that called this is still running: the stubs stay as they are.
        mVUrestartCache(mVU);
    }
    const u32 executed = mVU.runBudget - u32(mVU.cyclesLeft);
    unitOf(mVU).cycle += executed;
    mVU.cyclesLeft = s32(executed);
    cpuRegs.cycle += std::min(executed, MaxStolenRun) * emuConfig.Speedhacks.VUCycleSteal;
}

template <u32 Index>
void generateStubs(MicroVUState& mVU)
{
    xSetPtr(mVU.dispatcherPage);
    mVU.entryStub = xGetPtr();
    for (int r : {Ebp, Ebx, Esi, Edi})
        xPUSH_R32(r);
    // The gate calls the stub without arguments: start and budget come from memory.
    xMOV_R32_M32(Ecx, viAddress(mVU, VuRegTpc));
    xMOV_R32_M32(Edx, reinterpret_cast<uptr>(&mVU.runBudget));
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&mVUenterProgram<Index>>));
    xLDMXCSR_Impl(xPtr32[&vuMxcsr.bitmask]);
    xMOV_R32_M32(Ebx, viAddress(mVU, VuRegStatusFlag));
    for (int r : {Ebp, Esi, Edi})
        xMOV_R32_R32(r, Ebx);
    xMOVAPS_Xmm_M128(0, viAddress(mVU, VuRegMacFlag));
    xSHUFPS_Xmm_Xmm_Imm8(0, 0, 0);
    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.macFlagInst), 0);
    xMOVAPS_Xmm_M128(0, viAddress(mVU, VuRegClipFlag));
    xSHUFPS_Xmm_Xmm_Imm8(0, 0, 0);
    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.clipFlagInst), 0);
    xMOVAPS_Xmm_M128(0, viAddress(mVU, VuRegP));
    xMOVAPS_Xmm_M128(7, viAddress(mVU, VuRegQ));
    xSHUFPS_Xmm_Xmm_Imm8(7, 0, 0);
    xJMP_R32(Eax);

    mVU.exitStub = xGetPtr();
    xLDMXCSR_Impl(xPtr32[&fpuMxcsr.bitmask]);
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&mVUleaveProgram<Index>>));
    for (int r : {Edi, Esi, Ebx, Ebp})
        xEmitPopReg(xReg32(r));
    xEmitRet();
}
} // namespace

u32 mVUstatusToMicro(u32 vu)
{
    return ((vu >> 3) & 0x18) | ((vu << 11) & 0x1800) | ((vu << 14) & 0x03CF0000);
}

u32 mVUstatusToVu(u32 micro)
{
    u32 vu = (micro & 0xF00 ? 0x1 : 0) | (micro & 0xF000 ? 0x2 : 0) | (micro & 0xF ? 0x40 : 0) |
             (micro & 0xF0 ? 0x80 : 0);
    return vu | ((micro & 0x03CF0000) >> 14);
}

void mVUgenerateStubs(MicroVUState& mVU)
{
    if (mVU.index)
        generateStubs<1>(mVU);
    else
        generateStubs<0>(mVU);
}

void mVUrestart(MicroVUState& mVU)
{
    mVUgenerateStubs(mVU);
    mVUrestartCache(mVU);
}

void mVUexecute(MicroVUState& mVU, u32 cycles)
{
    // The status flag is in microVU's layout only while the unit's code runs.
    u32& status = unitOf(mVU).VI[VuRegStatusFlag].UL[0];
    status = mVUstatusToMicro(status);
    mVU.runBudget = cycles;
    GeneratedCodeGate gate;
    try
    {
        gate.Run(mVU.entryStub);
    }
    catch (...)
    {
        _mm_setcsr(fpuMxcsr.bitmask);
        status = mVUstatusToVu(status);
        // A compile that failed half way left a block in its list whose code is not whole.
        mVUrestartCache(mVU);
        throw;
    }
    status = mVUstatusToVu(status);
}

template <u32 Index>
void* TAVRO_FASTCALL mVUfindOrCompileBlock(u32 startPC, const MicroVUPipeState* state)
{
    return mVUsearchProgram(stateOf<Index>(), startPC, *state);
}

template <u32 Index>
void TAVRO_FASTCALL mVUwarnBadStart(u32 progNumber, u32 startPC)
{
    Console.WriteError("microVU%d Warning: Exiting... Block started with illegal opcode. [%04x] [%x]", Index,
                       startPC, progNumber);
}

void TAVRO_FASTCALL mVUclearLastState()
{
    if (!microVU0.cleared)
        std::memset(&microVU0.lastState, 0, sizeof(microVU0.lastState));
}

template void* TAVRO_FASTCALL mVUfindOrCompileBlock<0>(u32, const MicroVUPipeState*);
template void* TAVRO_FASTCALL mVUfindOrCompileBlock<1>(u32, const MicroVUPipeState*);
template void TAVRO_FASTCALL mVUwarnBadStart<0>(u32, u32);
template void TAVRO_FASTCALL mVUwarnBadStart<1>(u32, u32);
