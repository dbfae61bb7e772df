/*
 * Owns the IOP's register state and its two abrupt changes: reset, which clears the registers
 * before resetting hardware and host, and exception entry, which saves the return address and mode
 * before handler code runs.
 */
#include "IOP/IopCore.h"

#include <cstring>

#include "IOP/IopEvents.h"
#include "IOP/IopHost.h"
#include "IOP/IopHw.h"

IopCpuRegs iopRegs;
s32 iopCycleEE = -1;
s32 iopBreak = 0;

namespace
{
constexpr u32 ResetVector = 0xBFC00000;
constexpr u32 BootExceptionVector = 0xBFC00180;
constexpr u32 ExceptionVector = 0x80000080;
constexpr u32 CauseExcCodeMask = 0x7F;
constexpr u32 CauseBranchDelay = 0x80000000;
// The three (interrupt enable, kernel/user) pairs of Status.
constexpr u32 StatusModeStack = 0x3F;
} // namespace

void iopCpuReset()
{
    std::memset(&iopRegs, 0, sizeof(iopRegs));
    iopRegs.pc = ResetVector;
    iopRegs.CP0[IopCop0::Status] = 0x10900000;
    iopRegs.CP0[IopCop0::PRid] = 0x1F;

    iopBreak = 0;
    iopCycleEE = -1;
    iopNextEventCycle = iopRegs.cycle + 4;

    iopHwReset();
    hostReset();
}

void iopException(u32 code, bool inDelaySlot)
{
    u32* cp0 = iopRegs.CP0;
    cp0[IopCop0::Cause] = (cp0[IopCop0::Cause] & ~CauseExcCodeMask) | code;
    if (inDelaySlot)
    {
        // In a delay slot EPC names the branch one instruction back, so returning runs the branch
        // again.
        cp0[IopCop0::Cause] |= CauseBranchDelay;
        cp0[IopCop0::EPC] = iopRegs.pc - 4;
    }
    else
        cp0[IopCop0::EPC] = iopRegs.pc;

    iopRegs.pc = (cp0[IopCop0::Status] & IopCop0::StatusBev) ? BootExceptionVector : ExceptionVector;
    // Push the mode stack: interrupts off, kernel mode.
    const u32 status = cp0[IopCop0::Status];
    // The two newer pairs move up and the oldest is lost: low bits 0x05 become 0x14.
    cp0[IopCop0::Status] = (status & ~StatusModeStack) | ((status & 0x0F) << 2);
}
