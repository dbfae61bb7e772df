#pragma once

// SEAMS: what the EE reset, the interpreter loop and the event test need of units that other
// issues write. Each member names the unit that fills it; a null member is skipped (a null
// predicate passes), so the EE runs on its own until those units exist. The boot-hook members
// start filled (R5900.cpp).

#include "Utilities/Types.h"

// A periodic phase of the counters: due once cycle - start >= length (signed).
struct EeEventPhase
{
    u32 start;
    s32 length;
};

struct R5900Seams
{
    // --- cpuReset, in the order it calls them ---
    // GS thread: when it runs and is not suspended, waits until its ring has drained.
    void (*gsWaitUntilIdle)();
    // Memory set (application shell): resets every emulated memory, rebuilding the EE address
    // translation and reloading the BIOS.
    void (*resetVmMemory)();
    // EE hardware registers.
    void (*eeHwReset)();
    // EE counters.
    void (*eeCounterReset)();
    // IOP processor.
    void (*iopCpuReset)();
    // Boot hooks: clears deci2Handler, deci2Addr and deci2Buffer.
    void (*deci2Reset)();
    // ELF loader: clears gameCrc, discSerial and lastElfName.
    void (*resetElfState)();

    // --- interpreter loop ---
    // Boot hooks: the OSDSYS hook (clears eeFastBootPending) and the entry-point hook.
    void (*eeOsdsysHook)();
    void (*eeEntryPointHook)();
    // Emulation thread: the machine is active and ExecMode is below SuspendRequested.
    bool (*coreThreadMayRun)();
    // GS thread: its thread object holds a pending exception.
    bool (*gsExceptionPending)();

    // --- event test ---
    // EE hardware registers: INTC_STAT, INTC_MASK, D_STAT, D_CTRL and D_ENABLER.
    u32 (*readIntcStat)();
    u32 (*readIntcMask)();
    u32 (*readDmacStat)();
    u32 (*readDmacCtrl)();
    u32 (*readDmacEnabler)();
    // EE counters: counters 0 and 1 latch their count into their hold registers (SBUS interrupt).
    void (*countersLatchHold)();
    // EE counters: the counter update with its phase (last update cycle, next-event distance),
    // and the horizontal-blank step with its phase (start cycle, length).
    void (*countersUpdate)();
    EeEventPhase (*countersPhase)();
    void (*hblankStep)();
    EeEventPhase (*hblankPhase)();
    // COP0: brings the performance counters up to date.
    void (*cop0UpdatePerfCounters)();
    // DMA: the completion of each event id (VIF, GIF, IPU, SIF, SPR and MFIFO channels).
    void (*dmaEventCompletion[12])();
    // IOP: its event test, the current IOP back end's ExecuteBlock and its cycle counter.
    void (*iopEventTest)();
    s32 (*iopExecuteBlock)(s32 eeCycles);
    u32 (*iopCycle)();
    // VU back ends: vu0Cpu's ExecuteBlock.
    void (*vu0ExecuteBlock)(bool startUp);
};

extern R5900Seams r5900Seams;

// STAND-INS for globals that other units own; each moves to its unit's files with it.
// ELF loader: the loaded program's entry point, 0xFFFFFFFF when none is known.
extern u32 elfEntryPoint;
// IOP scheduling: run request, next event, running budget and the budget handed back.
extern u8 iopRunRequested;
extern u32 iopNextEventCycle;
extern s32 iopCycleBudget;
extern s32 iopBreakCycles;
