// COP2 transfers between the EE's GPRs and VU0's registers, the control register writes, the BC2
// branches on VU1's running bit and VCALLMS/VCALLMSR, as the EE recompiler compiles them.
#include "EE/R5900.h"
#include "VU/BaseVuCpuProvider.h"
#include "VU/Cop2.h"
#include "VU/VuRegisters.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86/microVU/MicroVuMacro.h"
#include "x86emitter.h"

namespace
{
constexpr int Eax = 0, Ecx = 1;
constexpr u32 InterlockBit = 1;
constexpr s32 Vu1Running = 0x100;

u32 rtField()
{
    return (cpuRegs.code >> 16) & 0x1F;
}

u32 rdField()
{
    return (cpuRegs.code >> 11) & 0x1F;
}

uptr vi(u32 reg)
{
    return reinterpret_cast<uptr>(&VU0.VI[reg].UL[0]);
}

uptr vf(u32 reg)
{
    return reinterpret_cast<uptr>(&VU0.VF[reg]);
}

uptr gprWord(u32 gpr, int word)
{
    return reinterpret_cast<uptr>(&cpuRegs.GPR[gpr].UL[word]);
}

void TAVRO_FASTCALL syncVu0FromCode()
{
    vu0Sync();
}
void TAVRO_FASTCALL writeFbrstFromCode(u32 value)
{
    cop2WriteFbrst(value);
}
void TAVRO_FASTCALL writeCmsar1FromCode(u32 value)
{
    cop2WriteCmsar1(value);
}
void TAVRO_FASTCALL callMicroFromCode()
{
    cop2CallMicro();
}
void TAVRO_FASTCALL callMicroRegFromCode()
{
    cop2CallMicroReg();
}

template <auto Fn>
void emitCall()
{
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<Fn>));
}

// With the I bit, VU0's running program catches up first, as the interpreter's transfers do.
void interlock()
{
    if (!(cpuRegs.code & InterlockBit))
        return;
    cop2MacroFlush(true);
    emitCall<&syncVu0FromCode>();
}

void writtenGpr(u32 rt)
{
    recConstMask &= ~(1u << rt);
}

void branchOnVu1(int notTakenCc, bool likely)
{
    recFlushLiveRegs();
    xTEST_M32_Imm32(vi(VuRegVpuStat), Vu1Running);
    u32* const notTaken = xEmitJccRel32(notTakenCc, 0);
    if (likely)
        recBeginLikelyBranch(notTaken);
    else
        recCompileBranchSides(notTaken);
}

// The routine reads the instruction word and may leave the block while VU0 finishes.
void callMicro(void (*emit)())
{
    for (int r = 0; r < 8; ++r)
        if (x86RegSlots[r].inUse)
            _spillX86reg(r);
    recFlushForCall(FLUSH_INTERPRETER);
    emit();
}
} // namespace

void cop2MacroQMFC2()
{
    interlock();
    const u32 rt = rtField();
    if (!rt)
        return;
    cop2MacroFlush(false);
    writtenGpr(rt);
    xMOVUPS_Xmm_M128(0, vf(rdField()));
    xMOVUPS_M128_Xmm(gprWord(rt, 0), 0);
}

void cop2MacroCFC2()
{
    interlock();
    const u32 rt = rtField(), rd = rdField();
    if (!rt)
        return;
    cop2MacroFlush(false);
    writtenGpr(rt);
    // VI16 holds the VU layout here as everywhere outside a macro operation: read as it stands.
    // Every word is sign-extended, as the interpreter reads it, so that a program reads the same
    // on both back ends.
    xMOV_R32_M32(Eax, vi(rd));
    recStoreEaxToGpr(int(rt), false);
}

void cop2MacroQMTC2()
{
    interlock();
    const u32 rd = rdField();
    if (!rd)
        return;
    cop2MacroFlush(false);
    xMOVUPS_Xmm_M128(0, gprWord(rtField(), 0));
    xMOVUPS_M128_Xmm(vf(rd), 0);
}

void cop2MacroCTC2()
{
    interlock();
    const u32 rt = rtField(), rd = rdField();
    switch (rd)
    {
        case 0:
        case VuRegMacFlag:
        case VuRegTpc:
        case VuRegVpuStat:
            return;
        case VuRegStatusFlag:
            cop2MacroFlush(false);
            recStoreGprLow(int(rt), vi(rd));
            // For the VU interpreter's next update and a program that leaves the flag alone.
            recStoreGprLow(int(rt), reinterpret_cast<uptr>(&cop2WorkingFlag(rd)));
            return;
        case VuRegR:
            // R stays a number in [1.0, 2.0): the fraction is masked before the exponent is set.
            cop2MacroFlush(false);
            xMOV_R32_M32(Eax, gprWord(rt, 0));
            xAND_R32_Imm(Eax, 0x007FFFFF);
            xOR_R32_Imm(Eax, 0x3F800000);
            xMOV_M32_R32(vi(rd), Eax);
            return;
        case VuRegFbrst:
            cop2MacroFlush(true);
            xMOV_R32_M32(Ecx, gprWord(rt, 0));
            emitCall<&writeFbrstFromCode>();
            return;
        case VuRegCmsar1:
            cop2MacroFlush(true);
            xMOV_R32_M32(Ecx, gprWord(rt, 0));
            emitCall<&writeCmsar1FromCode>();
            return;
        default:
            cop2MacroFlush(true);
            recStoreGprLow(int(rt), vi(rd));
            if (rd == VuRegClipFlag)
                recStoreGprLow(int(rt), reinterpret_cast<uptr>(&cop2WorkingFlag(rd)));
            // The back end is read when the code runs: it may change while compiled code stays.
            xMOV_R32_M32(Ecx, reinterpret_cast<uptr>(&vu0Cpu));
            emitCall<&BaseVuCpuProvider::ExecuteBlockFromJit>();
            return;
    }
}

void cop2MacroBC2F()
{
    branchOnVu1(xCC_NE, false);
}

void cop2MacroBC2T()
{
    branchOnVu1(xCC_E, false);
}

void cop2MacroBC2FL()
{
    branchOnVu1(xCC_NE, true);
}

void cop2MacroBC2TL()
{
    branchOnVu1(xCC_E, true);
}

void cop2MacroVCALLMS()
{
    callMicro(emitCall<&callMicroFromCode>);
}

void cop2MacroVCALLMSR()
{
    callMicro(emitCall<&callMicroRegFromCode>);
}
