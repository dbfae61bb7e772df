// The interpreter back end: fetch, decode and dispatch through the opcode tables, cycle accounting
// in eighths, branches with their delay slots, and the execution loop.
#include <cstring>

#include "R5900.h"
#include "R5900CpuProvider.h"
#include "R5900Events.h"
#include "R5900Exceptions.h"
#include "R5900OpcodeTables.h"
#include "Boot/ElfLoader.h"
#include "GS/MTGS.h"
#include "R5900BootHooks.h"
#include "System/SysCoreThread.h"
#include "Utilities/Exceptions.h"
#include "Memory/vtlb.h"

u32 eeCycleRemainder = 0;

namespace
{
[[noreturn, gnu::noinline, gnu::cold]] void throwFetchAddressError(u32 pc)
{
    throw R5900Exception::AddressError(pc, false);
}

// A fetch from a page served by a handler, or a TLB miss (cpuTlbMissTaken then tells).
[[gnu::noinline]] u32 fetchFromHandler(u32 entry, u32 sum)
{
    const u32 id = entry & 0xFF;
    cpuTlbMissTaken = 0;
    return vtlbHandlerTable.read32[id](sum - id - VTLB_HANDLER_FLAG);
}

// One instruction: fetch, decode, charge and run. Inlined into the run loops, so the only call an
// ordinary instruction makes is to its own routine.
[[gnu::always_inline]] inline void executeOne()
{
    const u32 pc = cpuRegs.pc;
    // A jump to an odd address must not read a word that straddles the end of a host block.
    if (pc & 3) [[unlikely]]
        throwFetchAddressError(pc);
    // pc moves past the word before the fetch, as it does before every load: a fetch that misses
    // then reports its own address as EPC, like a load of the same instruction would.
    cpuRegs.pc = pc + 4;

    const u32 entry = static_cast<u32>(vtlbVirtualMap->entries[pc >> VTLB_PAGE_BITS]);
    const u32 sum = pc + entry;
    u32 code;
    if (static_cast<s32>(sum) >= 0) [[likely]]
        std::memcpy(&code, reinterpret_cast<const void*>(static_cast<uptr>(sum)), sizeof(code));
    else
    {
        code = fetchFromHandler(entry, sum);
        // The refill handler runs next; the word that was not fetched must not run.
        if (cpuTlbMissTaken)
            return;
    }

    cpuRegs.code = code;
    const R5900OpcodeInfo& op = r5900DecodeFast(code);
    eeCycleRemainder += op.costEighths;
    op.interpreterEntry();
}
} // namespace

void intExecuteInstruction()
{
    executeOne();
}

void intDoBranch(u32 target)
{
    cpuRegs.branchFlag = 1;
    executeOne();
    // An exception in the slot, or a branch there that committed its own target, cleared the flag.
    if (cpuRegs.branchFlag)
    {
        cpuRegs.pc = target;
        cpuRegs.branchFlag = 0;
    }
    cpuRegs.cycle += eeCycleRemainder >> 3;
    eeCycleRemainder &= 7;
    eeEventTest();
}

// ---------------------------------------------------------------------------------------------
// Jumps and branches. pc holds the delay-slot address when they run.

namespace
{
GprRegister& gprRs()
{
    return cpuRegs.GPR[(cpuRegs.code >> 21) & 0x1F];
}

GprRegister& gprRt()
{
    return cpuRegs.GPR[(cpuRegs.code >> 16) & 0x1F];
}

u32 branchTarget()
{
    return cpuRegs.pc + (static_cast<u32>(static_cast<s32>(static_cast<s16>(cpuRegs.code))) << 2);
}

// The link value is the address after the delay slot; the upper 64 bits are left alone.
void link(u32 reg)
{
    cpuRegs.GPR[reg].UD[0] = cpuRegs.pc + 4;
}

enum class Cond
{
    Eq,
    Ne,
    Lez,
    Gtz,
    Ltz,
    Gez,
};

template <Cond c>
bool condition()
{
    const s64 rs = gprRs().SD[0];
    switch (c)
    {
        case Cond::Eq:
            return gprRs().UD[0] == gprRt().UD[0];
        case Cond::Ne:
            return gprRs().UD[0] != gprRt().UD[0];
        case Cond::Lez:
            return rs <= 0;
        case Cond::Gtz:
            return rs > 0;
        case Cond::Ltz:
            return rs < 0;
        case Cond::Gez:
            return rs >= 0;
    }
    return false;
}

enum class Form
{
    Plain,
    Link,
    Likely,
    LinkLikely,
};

template <Cond c, Form f>
void conditionalBranch()
{
    const bool taken = condition<c>();
    if (f == Form::Link || f == Form::LinkLikely)
        link(31);
    if (taken)
        intDoBranch(branchTarget());
    else if (f == Form::Likely || f == Form::LinkLikely)
    {
        cpuRegs.pc += 4; // the delay slot runs only when the branch is taken
        eeEventTest();
    }
    else if (c == Cond::Eq || c == Cond::Ne)
        eeEventTest();
}

u32 jumpTarget()
{
    return (cpuRegs.pc & 0xF0000000) | ((cpuRegs.code & 0x03FFFFFF) << 2);
}
} // namespace

namespace R5900Interp
{
void J()
{
    intDoBranch(jumpTarget());
}

void JAL()
{
    link(31);
    intDoBranch(jumpTarget());
}

void JR()
{
    intDoBranch(gprRs().UL[0]);
}

void JALR()
{
    const u32 target = gprRs().UL[0];
    if (const u32 rd = (cpuRegs.code >> 11) & 0x1F)
        link(rd);
    intDoBranch(target);
}

void BEQ()
{
    conditionalBranch<Cond::Eq, Form::Plain>();
}
void BNE()
{
    conditionalBranch<Cond::Ne, Form::Plain>();
}
void BLEZ()
{
    conditionalBranch<Cond::Lez, Form::Plain>();
}
void BGTZ()
{
    conditionalBranch<Cond::Gtz, Form::Plain>();
}
void BLTZ()
{
    conditionalBranch<Cond::Ltz, Form::Plain>();
}
void BGEZ()
{
    conditionalBranch<Cond::Gez, Form::Plain>();
}
void BLTZAL()
{
    conditionalBranch<Cond::Ltz, Form::Link>();
}
void BGEZAL()
{
    conditionalBranch<Cond::Gez, Form::Link>();
}
void BEQL()
{
    conditionalBranch<Cond::Eq, Form::Likely>();
}
void BNEL()
{
    conditionalBranch<Cond::Ne, Form::Likely>();
}
void BLEZL()
{
    conditionalBranch<Cond::Lez, Form::Likely>();
}
void BGTZL()
{
    conditionalBranch<Cond::Gtz, Form::Likely>();
}
void BLTZL()
{
    conditionalBranch<Cond::Ltz, Form::Likely>();
}
void BGEZL()
{
    conditionalBranch<Cond::Gez, Form::Likely>();
}
void BLTZALL()
{
    conditionalBranch<Cond::Ltz, Form::LinkLikely>();
}
void BGEZALL()
{
    conditionalBranch<Cond::Gez, Form::LinkLikely>();
}
} // namespace R5900Interp

// ---------------------------------------------------------------------------------------------
// The back end.

namespace
{
constexpr u32 OsdsysEntry = 0x00082000;
constexpr u32 NoEntryPoint = 0xFFFFFFFF;

void runUntil(u32 pc)
{
    do
        executeOne();
    while (cpuRegs.pc != pc);
}

void intExecute()
{
    try
    {
        if (eeFastBootPending)
        {
            runUntil(OsdsysEntry);
            eeOsdsysHook();
        }
        if (elfEntryPoint == NoEntryPoint)
            for (;;)
                executeOne();
        runUntil(elfEntryPoint);
        eeEntryPointHook();
    }
    catch (Exception::ExitCpuExecute&)
    {
    }
}

void intCheckExecutionState()
{
    if (!coreThread->IsExecuting() || mtgsThread.HasPendingException() ||
        coreThread->GetExecutionMode() >= SysSuspendableThread::SuspendRequested)
        throw Exception::ExitCpuExecute();
}

void intNothing() {}

// The fraction of a cycle is the machine's, not the back end's: a settings change resets the back
// ends, and dropping it there would move the guest's timing. A machine reset clears it.
void intReset()
{
    cpuRegs.branchFlag = 0;
}

void intRethrowException(const Exception::BaseException& ex)
{
    ex.Rethrow();
}

void intRethrowCpuException(const BaseR5900Exception& ex)
{
    ex.Rethrow();
}

void intClear(u32, u32) {}

u32 intGetCacheReserve()
{
    return 0;
}

void intSetCacheReserve(u32) {}
} // namespace

R5900CpuProvider eeInterpreter = {
    .Reserve = intNothing,
    .Shutdown = intNothing,
    .Reset = intReset,
    .Step = intExecuteInstruction,
    .Execute = intExecute,
    .CheckExecutionState = intCheckExecutionState,
    .RethrowException = intRethrowException,
    .RethrowCpuException = intRethrowCpuException,
    .Clear = intClear,
    .GetCacheReserve = intGetCacheReserve,
    .SetCacheReserve = intSetCacheReserve,
};

R5900CpuProvider* eeCpu = &eeInterpreter;

bool eeAskedToLeave()
{
    try
    {
        eeCpu->CheckExecutionState();
    }
    catch (Exception::ExitCpuExecute&)
    {
        return true;
    }
    return false;
}
