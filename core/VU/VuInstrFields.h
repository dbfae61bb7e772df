#pragma once

// The operand fields of the VU instruction word a routine is given in the unit's code.

#include "VU/VuRegisters.h"

namespace VuField
{
inline u32 fd(const VURegisters& u)
{
    return (u.code >> 6) & 31;
}
inline u32 fs(const VURegisters& u)
{
    return (u.code >> 11) & 31;
}
inline u32 ft(const VURegisters& u)
{
    return (u.code >> 16) & 31;
}
// The xyzw write mask, x = 8.
inline u32 dest(const VURegisters& u)
{
    return (u.code >> 21) & 15;
}
// The masks of the broadcast field and of the fs and ft field selectors.
inline u32 bcMask(const VURegisters& u)
{
    return 8 >> (u.code & 3);
}
inline u32 fsfMask(const VURegisters& u)
{
    return 8 >> ((u.code >> 21) & 3);
}
inline u32 ftfMask(const VURegisters& u)
{
    return 8 >> ((u.code >> 23) & 3);
}
} // namespace VuField
