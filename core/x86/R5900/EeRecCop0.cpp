// The COP0 translators: branches on the COP0 condition, the TLB operations, ERET/EI/DI and the
// register moves. Count, the performance counters and Status change through the interpreter's
// own routines or stamps, so both back ends keep them alike.
#include "EE/COP0.h"
#include "EE/R5900.h"
#include "Hw/Hw.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
constexpr int Eax = 0, Ecx = 1;
constexpr u32 D_PCR = 0x1000E020;
constexpr u32 DmacChannelBits = 0x3FF;
// What a read of Status sees, as the interpreter gives it.
constexpr u32 StatusReadMask = 0xF0C79C1F;
constexpr u32 StatusKsu = 0x18;
constexpr u32 StatusEdiExlErl = 0x20006;

int rtField()
{
    return static_cast<int>((cpuRegs.code >> 16) & 0x1F);
}
int rdField()
{
    return static_cast<int>((cpuRegs.code >> 11) & 0x1F);
}
// Register 25's selector: 0 PCCR, 1 PCR0, 3 PCR1.
u32 perfSelector()
{
    return cpuRegs.code & 0x3F;
}

template <typename T>
uptr addressOf(T& field)
{
    return reinterpret_cast<uptr>(&field);
}
uptr hwAddress(u32 reg)
{
    return reinterpret_cast<uptr>(eeHwRegs.image + (reg & 0xFFFF));
}

void TAVRO_FASTCALL writeStatusFromCode(u32 value)
{
    cop0WriteStatus(value);
}
void TAVRO_FASTCALL updatePerfCountersFromCode()
{
    cop0UpdatePerfCounters();
}
void TAVRO_FASTCALL checkPerfModesFromCode()
{
    cop0CheckPerfModes();
}

template <auto Fn>
void emitCall()
{
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<Fn>));
}

// rt = eax sign-extended; its upper 64 bits stay.
void storeEaxToRt(int rt)
{
    recConstMask &= ~(1u << rt);
    _releaseGPRxmm(rt, 2);
    _releaseMMXreg(MMX_GPR + rt, 2);
    recStoreEaxToGpr(rt, false);
}

// A counter write: the stamp takes the cycle counter as this instruction sees it, so the next
// read counts from the write on.
void storeRtStamped(int rt, uptr counter, uptr stamp)
{
    xMOV_R32_M32(Ecx, addressOf(cpuRegs.cycle));
    recStoreGprLow(rt, counter);
    xMOV_M32_R32(stamp, Ecx);
}

// CPCOND0 into the flags, equal when true: every DMA channel PCR selects has its STAT bit set.
void emitCpCond0()
{
    recFlushLiveRegs();
    xMOV_R32_M32(Eax, hwAddress(D_PCR));
    xNOT_R32(Eax);
    xOR_R32_M32(Eax, hwAddress(D_STAT));
    xAND_R32_Imm(Eax, DmacChannelBits);
    xCMP_R32_Imm(Eax, DmacChannelBits);
}

// Both sides run the delay slot; the jump skips to the side that does not branch.
void compileBranch(int notTakenCc)
{
    emitCpCond0();
    recCompileBranchSides(xEmitJccRel32(notTakenCc, 0));
}

void compileLikelyBranch(int notTakenCc)
{
    emitCpCond0();
    recBeginLikelyBranch(xEmitJccRel32(notTakenCc, 0));
}
} // namespace

void recBC0F()
{
    compileBranch(xCC_E);
}
void recBC0T()
{
    compileBranch(xCC_NE);
}
void recBC0FL()
{
    compileLikelyBranch(xCC_E);
}
void recBC0TL()
{
    compileLikelyBranch(xCC_NE);
}

// The block ends after these: they move the pc or change what interrupts are due.
void recEI()
{
    recEmitInterpCall(R5900Interp::EI);
}
void recERET()
{
    recEmitInterpCall(R5900Interp::ERET);
}

// EIE is cleared only where the interpreter permits it: EDI, EXL or ERL set, or kernel mode.
void recDI()
{
    xMOV_R32_M32(Eax, addressOf(cpuRegs.CP0.Status));
    xTEST_R32_Imm32(Eax, StatusEdiExlErl);
    u8* const permitted = xJNE_Rel8(0);
    xTEST_R32_Imm32(Eax, StatusKsu);
    u8* const userMode = xJNE_Rel8(0);
    xPatchRel8(permitted);
    xAND_R32_Imm(Eax, static_cast<s32>(~COP0_STATUS_EIE));
    xMOV_M32_R32(addressOf(cpuRegs.CP0.Status), Eax);
    xPatchRel8(userMode);
}

// The TLB operations change the mapping, not the pc: the block goes on. A write drops the code
// compiled under the pages it maps and unmaps (the TLB's own clear through eeCpu).
void recTLBP()
{
    recEmitInterpCallInline(R5900Interp::TLBP);
}
void recTLBR()
{
    recEmitInterpCallInline(R5900Interp::TLBR);
}
void recTLBWI()
{
    recEmitInterpCallInline(R5900Interp::TLBWI);
}
void recTLBWR()
{
    recEmitInterpCallInline(R5900Interp::TLBWR);
}

void recMFC0()
{
    const int rt = rtField();
    const int rd = rdField();
    if (rd == 9)
    {
        // Count catches up with the cycles since its stamp, and moves by one when none passed.
        xMOV_R32_M32(Ecx, addressOf(cpuRegs.cycle));
        xMOV_R32_R32(Eax, Ecx);
        xSUB_R32_M32(Eax, addressOf(cop0CountStamp));
        u8* const elapsed = xJNE_Rel8(0);
        xINC_R32(Eax);
        xPatchRel8(elapsed);
        xADD_M32_R32(addressOf(cpuRegs.CP0.Count), Eax);
        xMOV_M32_R32(addressOf(cop0CountStamp), Ecx);
        if (rt == 0)
            return;
        xMOV_R32_M32(Eax, addressOf(cpuRegs.CP0.Count));
    }
    else
    {
        if (rt == 0)
            return;
        switch (rd)
        {
            case 24:
                return;
            case 25:
                switch (perfSelector())
                {
                    case 0:
                        xMOV_R32_M32(Eax, addressOf(cpuRegs.PCCR));
                        break;
                    case 1:
                    case 3:
                        recFlushForCall(FLUSH_INTERPRETER);
                        emitCall<updatePerfCountersFromCode>();
                        xMOV_R32_M32(Eax,
                                     perfSelector() == 1 ? addressOf(cpuRegs.PCR0) : addressOf(cpuRegs.PCR1));
                        break;
                    default:
                        return;
                }
                break;
            case 12:
                xMOV_R32_M32(Eax, addressOf(cpuRegs.CP0.Status));
                xAND_R32_Imm(Eax, static_cast<s32>(StatusReadMask));
                break;
            default:
                xMOV_R32_M32(Eax, addressOf(cpuRegs.CP0.r[rd]));
                break;
        }
    }
    storeEaxToRt(rt);
}

void recMTC0()
{
    const int rt = rtField();
    const int rd = rdField();
    switch (rd)
    {
        case 9:
            storeRtStamped(rt, addressOf(cpuRegs.CP0.Count), addressOf(cop0CountStamp));
            break;
        case 12:
            recFlushForCall(FLUSH_INTERPRETER);
            recLoadGprToX86(rt, Ecx);
            emitCall<writeStatusFromCode>();
            break;
        case 24:
            break;
        case 25:
            switch (perfSelector())
            {
                case 0:
                    recFlushForCall(FLUSH_INTERPRETER);
                    emitCall<updatePerfCountersFromCode>();
                    recStoreGprLow(rt, addressOf(cpuRegs.PCCR));
                    emitCall<checkPerfModesFromCode>();
                    break;
                case 1:
                    storeRtStamped(rt, addressOf(cpuRegs.PCR0), addressOf(cop0PerfStamp[0]));
                    break;
                case 3:
                    storeRtStamped(rt, addressOf(cpuRegs.PCR1), addressOf(cop0PerfStamp[1]));
                    break;
            }
            break;
        default:
            recStoreGprLow(rt, addressOf(cpuRegs.CP0.r[rd]));
            break;
    }
}
