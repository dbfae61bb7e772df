// A handful of VU lower instructions in place of the lower table, so the tests can run micro
// programs through the pair step: IADDIU, B, FMAND, FCSET, FCAND, MOVE and DIV.
// Every other entry (NOP and WAITQ among them) does nothing.
#include "VU/VuFloat.h"
#include "VU/VuInstrFields.h"
#include "VU/VuTables.h"

namespace
{
using namespace VuField;

void doNothing(VURegisters&) {}

void fcset(VURegisters& u)
{
    u.clipFlag = u.code & 0xFFFFFF;
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag;
}

void fcand(VURegisters& u)
{
    u.VI[1].UL[0] = (u.VI[VuRegClipFlag].UL[0] & u.code & 0xFFFFFF) != 0;
}

void setVi(VURegisters& u, u32 reg, u32 value)
{
    if (reg & 15)
        u.VI[reg & 15].UL[0] = value & 0xFFFF;
}

void iaddiu(VURegisters& u)
{
    const u32 imm = ((u.code >> 10) & 0x7800) | (u.code & 0x7FF);
    setVi(u, ft(u), u.VI[fs(u) & 15].UL[0] + imm);
}

void branch(VURegisters& u)
{
    const s32 offset = s32(u.code << 21) >> 21;
    u.branchTarget = (u.VI[VuRegTpc].UL[0] + u32(offset) * 8) & 0x3FFF;
    u.branchCountdown = 2;
}

void fmand(VURegisters& u)
{
    setVi(u, ft(u), u.VI[VuRegMacFlag].UL[0] & u.VI[fs(u) & 15].UL[0]);
}

// The lower-2 forms used here: MOVE (0x33C), DIV (0x3BC), WAITQ (0x3BF).
u32 lower2(const VURegisters& u)
{
    return u.code & 0x7FF;
}

void special(VURegisters& u)
{
    switch (lower2(u))
    {
        case 0x33C:
            for (int f = 0; f < 4; ++f)
                if (dest(u) & (8 >> f) && ft(u))
                    u.VF[ft(u)].UL[f] = u.VF[fs(u)].UL[f];
            break;
        case 0x3BC:
        {
            const u32 fsf = (u.code >> 21) & 3;
            const u32 ftf = (u.code >> 23) & 3;
            float a, b;
            const u32 pa = vuClampFloat(u.VF[fs(u)].UL[fsf]);
            const u32 pb = vuClampFloat(u.VF[ft(u)].UL[ftf]);
            __builtin_memcpy(&a, &pa, 4);
            __builtin_memcpy(&b, &pb, 4);
            const float q = a / b;
            __builtin_memcpy(&u.pendingQ.UL[0], &q, 4);
            break;
        }
        default:
            break;
    }
}

constexpr std::array<VuInstruction, 128> lower()
{
    auto t = vuFilledTable<VuInstruction, 128>(doNothing);
    t[0x08] = iaddiu;
    t[0x20] = branch;
    t[0x1A] = fmand;
    t[0x11] = fcset;
    t[0x12] = fcand;
    t[0x40] = special;
    return t;
}

} // namespace

constexpr std::array<VuInstruction, 128> vuLowerTable = lower();
