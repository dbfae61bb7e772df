// IOP translators of SYSCALL, BREAK, the COP0 moves, RFE and the undefined instructions, and the
// dispatch through the opcode tables.
#include "IOP/IopEvents.h"
#include "Utilities/Console.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R3000A/IopRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
// Target of the call raiseException emits; ecx brings the exception code and edx the delay-slot
// flag as 0 or 1.
void TAVRO_FASTCALL exceptionFromCode(u32 code, u32 inDelaySlot)
{
    iopException(code, inDelaySlot != 0);
}

void TAVRO_FASTCALL testInterruptsFromCode()
{
    iopTestInterrupts();
}

void raiseException(u32 code)
{
    // iopRecCompilePc already points past this instruction: while the one at 0x1000 compiles it
    // holds 0x1004, so 0x1000 is stored as pc.
    const u32 address = iopRecCompilePc - 4;
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&iopRegs.code), static_cast<s32>(iopRegs.code));
    xMOV_M32_Imm32(iopPcAddr(), static_cast<s32>(address));
    // The exception code works on iopRegs in memory, so constants known only to the compiler must
    // be written there before the call.
    iopRecSpillScratch();
    iopRecFlushConsts();
    xMOV_R32_Imm32(1, code);
    xMOV_R32_Imm32(2, iopRecInTakenDelaySlot ? 1 : 0);
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&exceptionFromCode>));
    // An unchanged pc means the call did not redirect execution, and the block carries on at the
    // patch below. Otherwise the rest of the block is skipped, so its cycles are charged here:
    // with 5 block cycles, cycle grows by 5 and iopCycleEE falls by 40.
    xCMP_M32_Imm(iopPcAddr(), static_cast<s32>(address));
    u8* const stayed = xJE_Rel8(0);
    xADD_M32_Imm(reinterpret_cast<uptr>(&iopRegs.cycle), static_cast<s32>(iopRecBlockCycles));
    xSUB_M32_Imm(reinterpret_cast<uptr>(&iopCycleEE), static_cast<s32>(8 * iopRecBlockCycles));
    xEmitJumpTo(xCC_Always, iopRecDispatcher, false);
    xPatchRel8(stayed);
}

uptr cop0Addr(int reg)
{
    return reinterpret_cast<uptr>(&iopRegs.CP0[reg]);
}
} // namespace

// Prints while the block compiles, not when it runs, and emits no code for the instruction.
void iopRecUnknown()
{
    Console.WriteLine("psxUNK: %8.8x", iopRegs.code);
}

void iopRecSPECIAL()
{
    iopRecSpecial[iopRegs.code & 63]();
}

void iopRecREGIMM()
{
    iopRecRegimm[iopRt()]();
}

void iopRecCOP0()
{
    iopRecCop0[iopRs()]();
}

void iopRecSYSCALL()
{
    raiseException(IopExcSyscall);
}

void iopRecBREAK()
{
    raiseException(IopExcBreak);
}

void iopRecMFC0()
{
    const int rt = iopRt();
    if (rt == 0)
        return;
    // Without this, later translators would go on using the constant rt held before the move.
    iopRecClearConst(rt);
    xMOV_R32_M32(0, cop0Addr(iopRd()));
    xMOV_M32_R32(iopGprAddr(rt), 0);
}

void iopRecMTC0()
{
    const int rt = iopRt();
    if (iopRecIsConst(rt))
    {
        xMOV_M32_Imm32(cop0Addr(iopRd()), static_cast<s32>(iopRecConstValues[rt]));
        return;
    }
    iopRecPrepareSource(rt);
    xMOV_R32_M32(0, iopGprAddr(rt));
    xMOV_M32_R32(cop0Addr(iopRd()), 0);
}

// Pops the mode stack of Status; an interrupt held back by it may be due now.
void iopRecRFE()
{
    const uptr status = cop0Addr(IopCop0::Status);
    xMOV_R32_M32(0, status);
    xMOV_R32_R32(1, 0);
    // Bits 2 to 5 are copied down to bits 0 to 3, while bits 4 and up keep their value: low bits
    // 0x14 give 0x10 | 0x05 = 0x15. The result must be in memory before the interrupt test is
    // called.
    xAND_R32_Imm(0, static_cast<s32>(0xFFFFFFF0));
    xAND_R32_Imm(1, 0x3C);
    xSHR_R32_Imm8(1, 2);
    xOR_R32_R32(0, 1);
    xMOV_M32_R32(status, 0);
    iopRecSpillScratch();
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&testInterruptsFromCode>));
}
