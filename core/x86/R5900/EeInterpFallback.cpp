// Instructions the EE recompiler runs through their interpreter routines: every record without a
// translator of its own, the traps, SYSCALL and BREAK, the TLB and exception-return instructions,
// and the records that compile to nothing.
#include "EE/R5900.h"
#include "EE/R5900Events.h"
#include "Utilities/Console.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/R5900/CodegenDrivers.h"
#include "x86/R5900/EeRecompiler.h"
#include "x86/RegisterAllocator.h"
#include "x86emitter.h"

namespace
{
using Routine = void (*)();

void TAVRO_FASTCALL runInterpreterRoutine(u32 routine)
{
    reinterpret_cast<Routine>(static_cast<uptr>(routine))();
}

void emitRoutineCall(Routine routine)
{
    xMOV_R32_Imm32(1, static_cast<u32>(reinterpret_cast<uptr>(routine)));
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&runInterpreterRoutine>));
}

s32 chargedCycles()
{
    const u32 cycles = recScaleBlockCycles();
    return static_cast<s32>(cycles ? cycles : 1);
}

// The routine may write any guest register: nothing cached survives it.
void forgetCachedState(u32 flags = FLUSH_INTERPRETER)
{
    for (int r = 0; r < 8; ++r)
        if (x86RegSlots[r].inUse && x86RegSlots[r].kind == X86K_EE_GPR)
            _spillX86reg(r);
    recFlushForCall(flags);
}

void dropConstants()
{
    recConstMask = 1;
    recConstFlushed = 1;
}

// The routine ran; when it moved the pc elsewhere (an exception, a system call that returns
// elsewhere) the block is left through exit, else it goes on.
void emitContinueUnlessPcMoved(const void* exit)
{
    xCMP_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(recCompilePc));
    u8* const stay = xJE_Rel8(0);
    xADD_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.cycle), chargedCycles());
    xEmitJumpTo(xCC_Always, exit, false);
    xPatchRel8(stay);
}

// A branch or jump without a translator: the interpreter runs it with its delay slot and its
// event test, so the block's cycles must reach the counter first.
void interpretBranch(Routine routine)
{
    forgetCachedState();
    xADD_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.cycle), chargedCycles());
    emitRoutineCall(routine);
    xEmitJumpTo(xCC_Always, eeRecDispatcher, false);
    recBranchState = 1;
}

void interpretOther(Routine routine)
{
    forgetCachedState();
    emitRoutineCall(routine);
    dropConstants();
    emitContinueUnlessPcMoved(eeRecEventTestStub);
}
} // namespace

u32 recInterpretedCount;

void recEmitInterpCall(Routine routine)
{
    forgetCachedState();
    // The event test at the block end must run: the routine may have changed what is due.
    xMOV_R32_M32(0, reinterpret_cast<uptr>(&cpuRegs.cycle));
    xMOV_M32_R32(reinterpret_cast<uptr>(&eeNextEventCycle), 0);
    emitRoutineCall(routine);
    dropConstants();
    recBranchState = 2;
}

void recEmitInterpCallInline(Routine routine)
{
    forgetCachedState();
    emitRoutineCall(routine);
    dropConstants();
}

void recInterpretDelaySlotBranch(Routine routine)
{
    // Cause.BD is the interpreter's to set, from the branch flag, should the slot fault.
    forgetCachedState(FLUSH_INTERPRETER & ~(FLUSH_PC | FLUSH_BD));
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&cpuRegs.pc), static_cast<s32>(recCompilePc + 4));
    const uptr flag = reinterpret_cast<uptr>(&cpuRegs.branchFlag);
    if (recDelaySlotTaken)
        xMOV_M32_Imm32(flag, 1);
    xADD_M32_Imm(reinterpret_cast<uptr>(&cpuRegs.cycle), chargedCycles());
    recBlockCycles = 0;
    emitRoutineCall(routine);
    dropConstants();
    if (!recDelaySlotTaken)
    {
        // An ordinary instruction here: the pc it left is where the guest goes on.
        xEmitJumpTo(xCC_Always, eeRecEventTestStub, false);
        return;
    }
    // A target it committed (after its own slot and event test) replaces the outer branch's; one
    // not taken leaves the outer branch to finish.
    xCMP_M32_Imm(flag, 0);
    xEmitJumpTo(xCC_E, eeRecDispatcher, false);
    xMOV_M32_Imm32(flag, 0);
}

void recInterpretInstruction()
{
    ++recInterpretedCount;
    const Routine routine = recCurrentOp->interpreterEntry;
    const u32 w = cpuRegs.code;
    if (recIsConditionalBranch(w) || recIsJump(w))
        interpretBranch(routine);
    else
        interpretOther(routine);
}

// Traps end the block whether they are taken or not.
#define EE_REC_TRAP(name)                                                                                    \
    void rec##name()                                                                                         \
    {                                                                                                        \
        recEmitInterpCall(R5900Interp::name);                                                                \
    }
EE_REC_TRAP(TGE)
EE_REC_TRAP(TGEU)
EE_REC_TRAP(TLT)
EE_REC_TRAP(TLTU)
EE_REC_TRAP(TEQ)
EE_REC_TRAP(TNE)
EE_REC_TRAP(TGEI)
EE_REC_TRAP(TGEIU)
EE_REC_TRAP(TLTI)
EE_REC_TRAP(TLTIU)
EE_REC_TRAP(TEQI)
EE_REC_TRAP(TNEI)
#undef EE_REC_TRAP

void recSYSCALL()
{
    forgetCachedState();
    emitRoutineCall(R5900Interp::SYSCALL);
    emitContinueUnlessPcMoved(eeRecDispatcher);
}

void recBREAK()
{
    forgetCachedState();
    emitRoutineCall(R5900Interp::BREAK);
    emitContinueUnlessPcMoved(eeRecEventTestStub);
}

// Nothing is cached and memory is always ordered: only the cycles count.
void recCACHE() {}
void recPREF() {}
void recSYNC() {}

// Reported once per compilation; the block goes on with the next instruction.
void recUnknown()
{
    Console.WriteError("EE: Unrecognized op %x", cpuRegs.code);
}
void recMMI_Unknown()
{
    Console.WriteError("EE: Unrecognized MMI op %x", cpuRegs.code);
}
void recCOP0_Unknown()
{
    Console.WriteError("EE: Unrecognized COP0 op %x", cpuRegs.code);
}
void recCOP1_Unknown()
{
    Console.WriteError("EE: Unrecognized FPU/COP1 op %x", cpuRegs.code);
}
