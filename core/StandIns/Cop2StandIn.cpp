// STAND-IN for the EE-side COP2 and macro mode (issue 39, VU4): the interpreter routines of COP2,
// LQC2 and SQC2 do nothing; the micro-program starts and waits the VIF needs run the units as that
// issue will. That issue defines these names in its own files and deletes this one.
#include "BaseVuCpuProvider.h"
#include "Hw.h"
#include "StandIns/StandIn.h"
#include "VU/Cop2.h"
#include "VU/VuRegisters.h"
#include "Utilities/Console.h"

namespace R5900Interp
{
// clang-format off
TAVRO_EE_INSTRUCTION_STAND_IN(COP2) TAVRO_EE_INSTRUCTION_STAND_IN(LQC2) TAVRO_EE_INSTRUCTION_STAND_IN(SQC2)
// clang-format on
} // namespace R5900Interp

namespace
{
constexpr u32 Vu0Running = 0x1;
constexpr u32 Vu1Running = 0x100;
constexpr u32 MBitExecuted = 2;

u32& vpuStat()
{
    return VU0.VI[VuRegVpuStat].UL[0];
}
} // namespace

void vu0Finish()
{
    if (!(vpuStat() & Vu0Running))
        return;
    VU0.stateFlags &= ~MBitExecuted;
    while (vpuStat() & Vu0Running)
        vu0Cpu->Execute(0x7FFFFFFF);
}

void vu0ExecMicro(u32 address)
{
    if (vpuStat() & Vu0Running)
    {
        if (DevConsoleEnabled)
            DevConsole.WriteWarning("vu0ExecMicro > Stalling for previous microprogram to finish");
        vu0Finish();
    }
    vpuStat() = (vpuStat() & ~0xFFu) | Vu0Running;
    if (address != NoStartAddress)
        VU0.VI[VuRegTpc].UL[0] = address;
    vu0Cpu->ExecuteBlock(true);
}

void vu1Finish()
{
    while (vpuStat() & Vu1Running)
        vu1Cpu->Execute(3000000);
}

void vu1ExecMicro(u32 address)
{
    vu1Finish();
    setEeHwWord(0x10003C00, eeHwWord(0x10003C00) | 4); // VIF1_STAT.VEW
    vpuStat() = (vpuStat() & ~0xFF00u) | Vu1Running;
    if (address != NoStartAddress)
        VU1.VI[VuRegTpc].UL[0] = address;
    vu1Cpu->Execute(3000000);
}
