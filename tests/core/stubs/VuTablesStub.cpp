// A handful of upper VU instructions in place of the upper table, so the tests can run micro
// programs through the pair step with the real lower table: ADD, ADDi and CLIP. Every other entry
// (NOP among them) does nothing.
#include "VU/VuFloat.h"
#include "VU/VuInstrFields.h"
#include "VU/VuTables.h"

namespace
{
using namespace VuField;

void doNothing(VURegisters&) {}

void addFields(VURegisters& u, const u32* right)
{
    const VuVector left = u.VF[fs(u)];
    for (int f = 0; f < 4; ++f)
    {
        if (!(dest(u) & (8 >> f)))
        {
            vuMacClear(u, f);
            continue;
        }
        const u32 r = vuMacUpdate(u, f, vuEvalAdd(vuClampFloat(left.UL[f]), vuClampFloat(right[f])));
        if (fd(u))
            u.VF[fd(u)].UL[f] = r;
    }
    vuStatusUpdate(u);
}

void add(VURegisters& u)
{
    const VuVector right = u.VF[ft(u)];
    addFields(u, right.UL);
}

void addi(VURegisters& u)
{
    const u32 i = u.VI[VuRegI].UL[0];
    const u32 right[4] = {i, i, i, i};
    addFields(u, right);
}

// CLIP as a fixed judgement (bit 0, x > +|w|) is enough for the ordering of the halves.
void clip(VURegisters& u)
{
    u.clipFlag = ((u.clipFlag << 6) | 1) & 0xFFFFFF;
    u.VI[VuRegClipFlag].UL[0] = u.clipFlag;
}

void upperSpecial(VURegisters& u)
{
    if ((u.code & 0x7FF) == 0x1FF)
        clip(u);
}

constexpr std::array<VuInstruction, 64> upper()
{
    auto t = vuFilledTable<VuInstruction, 64>(doNothing);
    t[0x28] = add;
    t[0x22] = addi;
    t[0x3F] = upperSpecial;
    return t;
}
} // namespace

constexpr std::array<VuInstruction, 64> vuUpperTable = upper();
