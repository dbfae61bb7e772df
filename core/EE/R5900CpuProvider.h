#pragma once

// The EE back-end table that the emulation thread and the rest of the system call through eeCpu.
// Its order follows the IOP and VU back ends: life cycle, execution, Clear, cache reserve. Each
// back end fills it by field name.

#include "Utilities/Types.h"

namespace Exception
{
class BaseException;

// Ends an execution slice: thrown by a back end's execution-state check and caught inside that
// back end's Execute. No base and no message, so no other handler mistakes it for a fault.
class ExitCpuExecute
{
};
} // namespace Exception

class BaseR5900Exception;

struct R5900CpuProvider
{
    void (*Reserve)();
    void (*Shutdown)();
    void (*Reset)();
    // One instruction; a branch runs with its delay slot and the event test.
    void (*Step)();
    // Returns only when the slice ends (Exception::ExitCpuExecute) or an exception escapes.
    void (*Execute)();
    // Throws Exception::ExitCpuExecute once a suspend or pause is requested or the machine stops.
    void (*CheckExecutionState)();
    // Both re-throw the object through its own Rethrow; ordinary unwinding carries it out.
    void (*RethrowException)(const Exception::BaseException& ex);
    void (*RethrowCpuException)(const BaseR5900Exception& ex);
    // Discards translated code covering count 32-bit words from the guest address. The RAM
    // page-fault listener calls it inside the SIGSEGV handler, so it must not allocate, lock or
    // throw.
    void (*Clear)(u32 addr, u32 count);
    // Code-cache size in MB.
    u32 (*GetCacheReserve)();
    void (*SetCacheReserve)(u32 reserveInMegs);
};
static_assert(sizeof(R5900CpuProvider) == 11 * sizeof(void*), "eleven operations");

extern R5900CpuProvider eeInterpreter;
extern R5900CpuProvider eeRecompiler;
// The current EE back end.
extern R5900CpuProvider* eeCpu;

// The execution-state check as a question: whether the emulation thread wants the EE to leave.
bool eeAskedToLeave();

// The interpreter's costs in eighths of a cycle not yet moved into cpuRegs.cycle.
extern u32 eeCycleRemainder;

// The interpreter core; the branch and jump routines call them.
void intExecuteInstruction();
void intDoBranch(u32 target);
// The coprocessor condition branches (BC0x, BC1x): a taken branch runs its delay slot through
// intDoBranch; a likely one not taken skips the slot. Defined with COP0.
void intCoprocessorBranch(bool taken, bool likely);
