// The EE side of coprocessor 2: the COP2 dispatch, the transfers between the EE and VU0's
// registers with their interlock, the condition branches on VU1's running bit, the control
// register writes that reset the units or start VU1, and the routines that start, catch up with
// and finish micro programs.
#include "VU/Cop2.h"

#include <algorithm>
#include <cstring>

#include "BaseVuCpuProvider.h"
#include "Hw/Hw.h"
#include "EE/R5900CpuProvider.h"
#include "EE/R5900InstrFields.h"
#include "EE/R5900OpcodeTables.h"
#include "Utilities/Console.h"
#include "VU/VuRegisters.h"
#include "VU/VuTables.h"
#include "Memory/vtlb.h"

using namespace R5900Fields;

namespace
{
constexpr u32 Vif0Stat = 0x10003800;
constexpr u32 Vif1Stat = 0x10003C00;
constexpr u32 VifStatVuBusy = 0x4;
constexpr u32 Vu0Running = 0x1;
constexpr u32 Vu1Running = 0x100;
// FBRST keeps only the D- and T-enable bits of both units.
constexpr u32 FbrstKept = 0xC0C;
constexpr u32 SyncSlice = 6144;
constexpr u32 LongestSlice = 0x7FFFFFFF;
constexpr u32 Vu1Slice = 3000000;
constexpr u32 InterlockBit = 1;
constexpr u32 MBitExecuted = 2;
// What a wait on VU0 charges the EE.
constexpr u32 EeCyclesPerVuCycle = 2;

u32& vi(u32 reg)
{
    return VU0.VI[reg].UL[0];
}

bool vu0Running()
{
    return vi(VuRegVpuStat) & Vu0Running;
}

bool vu1Running()
{
    return vi(VuRegVpuStat) & Vu1Running;
}

u32 fsField()
{
    return (cpuRegs.code >> 11) & 0x1F;
}

void clearVifBusy(u32 stat)
{
    setEeHwWord(stat, eeHwWord(stat) & ~VifStatVuBusy);
}

// The slice between two execution-state checks while an EE instruction or a VIF waits on VU0: a
// guest program that never ends must not keep a suspend or the exit from taking effect.
constexpr u32 WaitCheckSlice = 0x10000;

// The waiting instruction runs again when the EE resumes; everything it does comes after the
// wait, so running it from the start is exact. In a delay slot the branch runs again with it (a
// branch only reads registers its own link write leaves alone).
void leaveWaitIfAsked()
{
    if (!eeAskedToLeave())
        return;
    cpuRegs.pc -= cpuRegs.branchFlag ? 8 : 4;
    cpuRegs.branchFlag = 0;
    throw Exception::ExitCpuExecute();
}

enum class Waiter
{
    Vif, // inside a VIF command: it cannot be left half done
    Ee,  // an EE instruction that is not charged for the wait
    EeCharged,
};

// Runs VU0 in slices while its program runs, or only until a pair with the M bit has run; returns
// the VU cycles that took. A charged EE waiter pays two EE cycles per VU cycle as it goes, so a
// wait left for the execution-state check has paid for what ran; a VIF waiter gives up between
// two slices when the EE is asked to leave and finds VU0 still running.
u64 runVu0(u32 slice, bool untilMBit, Waiter waiter)
{
    if (!vu0Running())
        return 0;
    VU0.stateFlags &= ~MBitExecuted;
    u64 ran = 0;
    slice = std::min(slice, WaitCheckSlice);
    while (vu0Running() && !(untilMBit && (VU0.stateFlags & MBitExecuted)))
    {
        const u32 sliceStart = VU0.cycle;
        vu0Cpu->Execute(slice);
        ran += VU0.cycle - sliceStart;
        if (waiter == Waiter::EeCharged)
            cpuRegs.cycle += EeCyclesPerVuCycle * (VU0.cycle - sliceStart);
        if (!vu0Running() || (untilMBit && (VU0.stateFlags & MBitExecuted)))
            break;
        if (waiter != Waiter::Vif)
            leaveWaitIfAsked();
        else if (eeAskedToLeave())
            break;
    }
    return ran;
}

void interlock()
{
    if (cpuRegs.code & InterlockBit)
        vu0Sync();
}

void writeFbrst(u32 value)
{
    vi(VuRegFbrst) = value & FbrstKept;
    if (value & 0x1)
        Console.WriteError("fixme: VU0 Force Break");
    if (value & 0x2)
        vif0ResetVu0();
    if (value & 0x100)
        Console.WriteError("fixme: VU1 Force Break");
    if (value & 0x200)
        vif1ResetVu1();
}

void branch(bool taken, bool likely)
{
    if (taken)
        Console.WriteLine("VU0 Macro Branch");
    intCoprocessorBranch(taken, likely);
}

u32 quadwordAddress()
{
    return (gprRs().UL[0] + static_cast<u32>(simm())) & ~0xFu;
}

void QMFC2()
{
    interlock();
    if (rt())
        std::memcpy(&gprRt(), &VU0.VF[fsField()], sizeof(GprRegister));
}

void CFC2()
{
    interlock();
    writeUD0(rt(), signExtend32(vi(fsField())));
}

void QMTC2()
{
    interlock();
    if (fsField())
        std::memcpy(&VU0.VF[fsField()], &gprRt(), sizeof(VuVector));
}

void CTC2()
{
    interlock();
    const u32 value = gprRt().UL[0];
    switch (const u32 reg = fsField())
    {
        case 0:
        case VuRegMacFlag:
        case VuRegTpc:
        case VuRegVpuStat:
            break;
        case VuRegFbrst:
            cop2WriteFbrst(value);
            break;
        case VuRegCmsar1:
            cop2WriteCmsar1(value);
            break;
        case VuRegR:
            // R stays a number in [1.0, 2.0), as after every other write of it.
            vi(reg) = (value & 0x007FFFFF) | 0x3F800000;
            break;
        case VuRegStatusFlag:
        case VuRegClipFlag:
            // The working flag takes the value too: the next update (a CLIP's shift included) starts
            // from what was written, and a program that makes none leaves it standing.
            vi(reg) = value;
            cop2WorkingFlag(reg) = value;
            break;
        default:
            vi(reg) = value;
            break;
    }
}

void BC2F()
{
    branch(!vu1Running(), false);
}

void BC2T()
{
    branch(vu1Running(), false);
}

void BC2FL()
{
    branch(!vu1Running(), true);
}

void BC2TL()
{
    branch(vu1Running(), true);
}

constexpr std::array<Cop2Handler, 32> rsTable()
{
    auto t = vuFilledTable<Cop2Handler, 32>(R5900Interp::Unknown);
    t[1] = QMFC2;
    t[2] = CFC2;
    t[5] = QMTC2;
    t[6] = CTC2;
    t[8] = cop2BranchDispatch;
    for (u32 i = 16; i < 32; ++i)
        t[i] = cop2Special1Dispatch;
    return t;
}

constexpr std::array<Cop2Handler, 32> bc2Table()
{
    auto t = vuFilledTable<Cop2Handler, 32>(R5900Interp::Unknown);
    t[0] = BC2F;
    t[1] = BC2T;
    t[2] = BC2FL;
    t[3] = BC2TL;
    return t;
}
} // namespace

constexpr std::array<Cop2Handler, 32> cop2RsTable = rsTable();
constexpr std::array<Cop2Handler, 32> cop2Bc2Table = bc2Table();

namespace R5900Interp
{
// The record's routine: every COP2 word goes by its rs field.
void COP2()
{
    cop2RsTable[rs()]();
}

void LQC2()
{
    alignas(16) u128 value;
    cpuTlbMissTaken = 0;
    vtlbRead128(quadwordAddress(), &value);
    if (cpuTlbMissTaken)
        return;
    // VF0 holds constants; the read still takes place.
    if (rt())
        std::memcpy(&VU0.VF[rt()], &value, sizeof(value));
}

void SQC2()
{
    alignas(16) u128 value;
    std::memcpy(&value, &VU0.VF[rt()], sizeof(value));
    vtlbWrite128(quadwordAddress(), &value);
}
} // namespace R5900Interp

u32& cop2WorkingFlag(u32 reg)
{
    return reg == VuRegStatusFlag ? VU0.statusFlag : VU0.clipFlag;
}

void cop2WriteFbrst(u32 value)
{
    writeFbrst(value);
}

void cop2WriteCmsar1(u32 value)
{
    // The start is taken as a byte address as it stands; CMSAR1 itself keeps its value.
    if (!vu1Running())
        vu1ExecMicro(value & 0xFFFF);
}

void cop2BranchDispatch()
{
    cop2Bc2Table[rt()]();
}

void cop2Special1Dispatch()
{
    cop2Special1Table[cpuRegs.code & 0x3F]();
}

void cop2Special2Dispatch()
{
    cop2Special2Table[((cpuRegs.code >> 6) & 0x1F) * 4 + (cpuRegs.code & 3)]();
}

void cop2CallMicro()
{
    runVu0(LongestSlice, false, Waiter::Ee);
    vu0ExecMicro(((cpuRegs.code >> 6) & 0x7FFF) * 8);
}

void cop2CallMicroReg()
{
    runVu0(LongestSlice, false, Waiter::Ee);
    vu0ExecMicro((vi(VuRegCmsar0) & 0xFFFF) * 8);
}

void vu0Sync()
{
    runVu0(SyncSlice, true, Waiter::EeCharged);
}

void vu0WaitMicro()
{
    runVu0(LongestSlice, false, Waiter::EeCharged);
}

bool vu0Finish(u64* waited)
{
    const u64 ran = runVu0(LongestSlice, false, Waiter::Vif);
    if (waited)
        *waited = ran;
    return !vu0Running();
}

void vu0ExecMicro(u32 address)
{
    if (vu0Running())
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("vu0ExecMicro > Stalling for previous microprogram to finish");
        while (!vu0Finish())
        {
        }
    }
    // VU0's D and T stop bits go with the rest of its status byte.
    vi(VuRegVpuStat) = (vi(VuRegVpuStat) & ~0xFFu) | Vu0Running;
    if (address != NoStartAddress)
        vi(VuRegTpc) = address;
    vu0Cpu->ExecuteBlock(true);
}

bool vu1Finish(u64* waited)
{
    u64 ran = 0;
    bool ended = true;
    while (vu1Running())
    {
        const u32 sliceStart = VU1.cycle;
        vu1Cpu->Execute(Vu1Slice);
        ran += VU1.cycle - sliceStart;
        if (vu1Running() && eeAskedToLeave())
        {
            ended = false;
            break;
        }
    }
    if (waited)
        *waited = ran;
    return ended;
}

void vu1ExecMicro(u32 address)
{
    // Every caller starts VU1 idle (CTC2 tests the running bit, the VIF waits first): one that
    // did not would wait here for the old program without leaving.
    while (!vu1Finish())
    {
    }
    setEeHwWord(Vif1Stat, eeHwWord(Vif1Stat) | VifStatVuBusy);
    vi(VuRegVpuStat) = (vi(VuRegVpuStat) & ~0xFF00u) | Vu1Running;
    if (address != NoStartAddress)
        VU1.VI[VuRegTpc].UL[0] = address;
    vu1Cpu->Execute(Vu1Slice);
}

void vif0ResetVu0()
{
    clearVifBusy(Vif0Stat);
    vi(VuRegVpuStat) &= ~0xFFu;
    vi(VuRegFbrst) &= ~0xFFu;
}

void vif1ResetVu1()
{
    clearVifBusy(Vif1Stat);
    vi(VuRegVpuStat) &= ~0xFF00u;
    vi(VuRegFbrst) &= ~0xFF00u;
}
