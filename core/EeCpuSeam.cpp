#include "EeCpuSeam.h"

#include "Utilities/Console.h"

cpuRegisters cpuRegs = {};

R5900CpuProvider* eeCpu = &eeInterpreter;

void cpuTlbMiss(u32 addr, u32 cause, u32 branchDelay)
{
    cpuRegisters::Cop0& cp0 = cpuRegs.CP0;
    Console.WriteLine("cpuTlbMiss pc:%x, cycl:%x, addr: %x, status=%x, code=%x", cpuRegs.pc, cpuRegs.cycle,
                      addr, cp0.Status, cause);
    if (branchDelay)
        Console.WriteLine("branch delay!!");

    cp0.BadVAddr = addr;
    cp0.Context = (cp0.Context & 0xFF80000F) | ((addr >> 9) & 0x007FFFF0);
    cp0.EntryHi = (addr & 0xFFFFE000) | (cp0.EntryHi & 0x1FFF);
    cp0.Cause = cause;

    // A miss taken inside another exception keeps the first return address and goes to the
    // general vector instead of the refill one.
    u32 vectorOffset = 0x180;
    if (!(cp0.Status & COP0_STATUS_EXL))
    {
        cp0.EPC = branchDelay ? cpuRegs.pc - 4 : cpuRegs.pc;
        if (branchDelay)
            cp0.Cause |= 0x80000000;
        cp0.Status |= COP0_STATUS_EXL;
        vectorOffset = 0;
    }
    cpuRegs.pc = ((cp0.Status & COP0_STATUS_BEV) ? 0xBFC00200 : 0x80000000) + vectorOffset;
}
