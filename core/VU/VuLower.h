#pragma once

// The lower-instruction handlers of both vector units: the register rules they share, and the
// handlers of the divider, the elementary-function unit, the random register and the transfers,
// which the lower tables reach from another file.

#include "VU/VuInstrFields.h"

namespace VuLower
{
// A VI field selects VI0-VI15 by its low four bits; an integer operand is the low 16 bits.
inline u32 viValue(const VURegisters& u, u32 field)
{
    return u.VI[field & 15].UL[0] & 0xFFFF;
}

// An integer result replaces the low 16 bits of the register and leaves the rest; VI0 stays 0.
inline void setVi(VURegisters& u, u32 field, u32 value)
{
    if (!(field & 15))
        return;
    u32& word = u.VI[field & 15].UL[0];
    word = (word & 0xFFFF0000) | (value & 0xFFFF);
}

// Each field of dest (x = 8) in the order x, y, z, w receives the value; VF0 is never written.
inline void setVfFields(VURegisters& u, u32 reg, u32 value)
{
    if (reg == 0)
        return;
    for (int f = 0; f < 4; ++f)
        if (VuField::dest(u) & (8 >> f))
            u.VF[reg].UL[f] = value;
}

// The single fields fsf (bits 21-22) and ftf (bits 23-24) of VF[fs] and VF[ft].
inline u32 fsField(const VURegisters& u)
{
    return u.VF[VuField::fs(u)].UL[(u.code >> 21) & 3];
}
inline u32 ftField(const VURegisters& u)
{
    return u.VF[VuField::ft(u)].UL[(u.code >> 23) & 3];
}

void DIV(VURegisters& u);
void SQRT(VURegisters& u);
void RSQRT(VURegisters& u);

void ESADD(VURegisters& u);
void ERSADD(VURegisters& u);
void ELENG(VURegisters& u);
void ERLENG(VURegisters& u);
void EATANxy(VURegisters& u);
void EATANxz(VURegisters& u);
void ESUM(VURegisters& u);
void ERCPR(VURegisters& u);
void ESQRT(VURegisters& u);
void ERSQRT(VURegisters& u);
void ESIN(VURegisters& u);
void EATAN(VURegisters& u);
void EEXP(VURegisters& u);
void MFP(VURegisters& u);

void RINIT(VURegisters& u);
void RXOR(VURegisters& u);
void RNEXT(VURegisters& u);
void RGET(VURegisters& u);

void XTOP(VURegisters& u);
void XITOP(VURegisters& u);
void XGKICK(VURegisters& u);
} // namespace VuLower
