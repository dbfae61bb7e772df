/*
 * Holds the EE's register and scheduling globals, gives them their reset values and turns faults
 * into entries to the guest's exception vectors. A reset lets the GS ring drain, resets memory,
 * clears the globals, sets the few nonzero registers and then resets the hardware, counters and
 * IOP. Both exception entries record cause and return address in COP0 and move pc, but expect a
 * different pc: cpuException wants it at the instruction itself, cpuTlbMiss just past it.
 */
#include "R5900.h"

#include <cstring>

#include "COP0.h"
#include "Hw/Counters.h"
#include "Boot/ElfLoader.h"
#include "Hw/Hw.h"
#include "IOP/IopCore.h"
#include "GS/MTGS.h"
#include "R5900BootHooks.h"
#include "R5900CpuProvider.h"
#include "System/Config.h"
#include "System/VmMemorySet.h"
#include "Utilities/Console.h"

// 16-byte aligned so the GPRs can take 128-bit loads and stores in place.
alignas(16) R5900Registers cpuRegs = {};
FpuRegisters fpuRegs = {};
TlbEntry eeTlb[EeTlbEntries] = {};

u32 eeNextEventCycle = 0;
s32 eeToIopCycles = 0;
s32 eeToIopStamp = 0;
u32 cop0CountStamp = 0;

u8 eeFastBootPending = 0;
u8 elfEntryReached = 0;
u8 cpuTlbMissTaken = 0;

namespace
{
constexpr u32 ResetVector = 0xBFC00000;
} // namespace

void cpuClear()
{
    std::memset(&cpuRegs, 0, sizeof(cpuRegs));
    std::memset(&fpuRegs, 0, sizeof(fpuRegs));
    std::memset(eeTlb, 0, sizeof(eeTlb));
    cop0ForgetTlbMappings(); // the memory reset rebuilds the translation
    eeNextEventCycle = 0;
    eeCycleRemainder = 0;
    eeToIopCycles = 0;
    eeToIopStamp = 0;
    cop0CountStamp = 0;
    cop0PerfStamp[0] = cop0PerfStamp[1] = 0;
    eeFastBootPending = 0;
    elfEntryReached = 0;
    cpuTlbMissTaken = 0;
    deci2Reset();
    gameCrc = 0;
    discSerial.clear();
    // eeOsdsysHook reads this value as "no entry point known".
    elfEntryPoint = 0xFFFFFFFF;
    lastElfName.clear();
}

void cpuReset()
{
    // Only a GS thread that runs and is not suspended has a ring to drain (NoThread is below).
    if (mtgsThread.GetExecutionMode() > SysSuspendableThread::Suspended)
        mtgsThread.WaitUntilIdle();
    appVmMemory->ResetMemories();

    // Must precede the assignments below, which it would wipe. It also zeroes cycle, so the next
    // event test falls at cycle 4.
    cpuClear();
    cpuRegs.pc = ResetVector;
    cpuRegs.CP0.Config = 0x440;
    cpuRegs.CP0.Status = 0x70400004; // ERL, BEV, CU0-CU2
    cpuRegs.CP0.PRid = 0x2E20;
    fpuRegs.fprc[0] = 0x2E00;
    fpuRegs.fprc[31] = 0x01000001;
    eeNextEventCycle = cpuRegs.cycle + 4;
    eeToIopStamp = static_cast<s32>(cpuRegs.cycle);

    eeHwReset();
    eeCounterReset();
    iopCpuReset();

    eeFastBootPending = emuConfig.EnableFastBoot;
}

void cpuException(u32 code, u32 bd)
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    cpuRegs.branchFlag = 0;
    cp0.Cause = code & 0xFFFF;

    if (cp0.Status & COP0_STATUS_ERL)
    {
        Console.WriteError("*TAVRO* FIX ME: Level 2 cpuException");
        cpuRegs.pc = ResetVector;
        Console.WriteWarning("Reset request");
        return;
    }

    const u32 excCode = code & 0x7C;
    // Code 0 goes to 0x200, the TLB refill codes 0x08 to 0x0C to 0x000, the rest to 0x180. Code
    // 0x20 with BEV set thus ends at 0xBFC00200 + 0x180 = 0xBFC00380.
    u32 offset = excCode == 0 ? 0x200 : (excCode >= 0x08 && excCode <= 0x0C) ? 0x000 : 0x180;
    // With EXL already set, EPC still belongs to the first exception and must survive for its
    // return, so a nested one changes only Cause and pc.
    if (!(cp0.Status & COP0_STATUS_EXL))
    {
        cp0.Status |= COP0_STATUS_EXL;
        if (bd)
        {
            Console.WriteWarning("branch delay!!");
            // pc is the slot's address here, so the branch is one word back and runs again on
            // return.
            cp0.EPC = cpuRegs.pc - 4;
            cp0.Cause |= COP0_CAUSE_BD;
        }
        else
        {
            cp0.EPC = cpuRegs.pc;
            cp0.Cause &= ~COP0_CAUSE_BD;
        }
    }
    else
        offset = 0x180;

    cpuRegs.pc = ((cp0.Status & COP0_STATUS_BEV) ? 0xBFC00200 : 0x80000000) + offset;
}

void cpuTlbMiss(u32 addr, u32 code, u32 bd)
{
    Cop0Registers& cp0 = cpuRegs.CP0;
    Console.WriteError("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc, cpuRegs.cycle,
                       addr, cp0.Status, code);
    if (bd)
        Console.WriteWarning("branch delay!!");

    cp0.BadVAddr = addr;
    // Puts address bits 31-13 into bits 22-4, one 16-byte step per 8 KB: 0x00402000 gives 0x2010.
    // The bits outside that field are kept.
    cp0.Context = (cp0.Context & ~0x007FFFF0u) | ((addr >> 9) & 0x007FFFF0);
    cp0.EntryHi = (addr & ~0x1FFFu) | (cp0.EntryHi & 0x1FFF);
    cp0.Cause = code;

    // The access was made with pc already past the instruction. In a delay slot the handler must
    // return to the branch, and the branch must not jump once the slot has been abandoned.
    cpuRegs.branchFlag = 0;
    cpuTlbMissTaken = 1;
    if (!(cp0.Status & COP0_STATUS_EXL))
    {
        // With a branch at 0x1000 and its slot at 0x1004, pc is 0x1008 and EPC becomes 0x1000.
        cp0.EPC = cpuRegs.pc - (bd ? 8 : 4);
        if (bd)
            cp0.Cause |= COP0_CAUSE_BD;
        cpuRegs.pc = 0x80000000;
    }
    else
        cpuRegs.pc = 0x80000180;
    // Set last, because the test above needs the value from before this miss.
    cp0.Status |= COP0_STATUS_EXL;
}

bool isEeInterruptEnabled()
{
    const u32 status = cpuRegs.CP0.Status;
    // Comparing with the pair demands both bits; a plain nonzero test would accept either one.
    return (status & (COP0_STATUS_IE | COP0_STATUS_EIE)) == (COP0_STATUS_IE | COP0_STATUS_EIE) &&
           !(status & (COP0_STATUS_EXL | COP0_STATUS_ERL));
}
