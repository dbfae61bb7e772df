// The lower instructions of both vector units that feed the divider (Q) and the elementary-function
// unit (P), drive the random register R, read the VIF's TOP registers, and VU1's XGKICK, which
// hands a GS packet from its data memory to the GS ring. Results are computed at once; the pair
// step carries Q and P to their registers after the instruction's latency.
#include <cmath>
#include <cstring>

#include "GS/GifPath.h"
#include "Hw/Hw.h"
#include "GS/MTGS.h"
#include "VU/VuFloat.h"
#include "VU/VuLower.h"
#include "VU/VuPairStep.h"

using namespace VuField;

namespace VuLower
{
namespace
{
constexpr u32 SignBit = 0x80000000;
constexpr u32 LargestMagnitude = 0x7F7FFFFF;
// The function unit's reciprocal of zero (before its sign).
constexpr u32 ZeroReciprocal = 0x7FFFFFFF;
constexpr u32 StatusI = 0x10;
constexpr u32 StatusD = 0x20;
constexpr u32 Vif0Regs = 0x10003800;
constexpr u32 Vif1Regs = 0x10003C00;
constexpr u32 VifItop = 0xD0;
constexpr u32 VifTop = 0xE0;
constexpr u32 Vu1DataQwc = 1024;

double valueOf(u32 pattern)
{
    float f;
    std::memcpy(&f, &pattern, 4);
    return f;
}

u32 bitsOf(double d)
{
    const float f = static_cast<float>(d);
    u32 u;
    std::memcpy(&u, &f, 4);
    return u;
}

bool isZero(u32 pattern)
{
    return (pattern & ~SignBit) == 0;
}

bool belowZero(u32 pattern)
{
    return (pattern & SignBit) && !isZero(pattern);
}

// A divide's I and D are its own; IS and DS gather them as it issues.
struct DivideFlags
{
    explicit DivideFlags(VURegisters& unit) : u(unit) { u.statusFlag &= ~0x30u; }
    ~DivideFlags() { u.statusFlag |= (u.statusFlag & 0x30) << 6; }
    DivideFlags(const DivideFlags&) = delete;
    DivideFlags& operator=(const DivideFlags&) = delete;
    VURegisters& u;
};

// Divider results pass the operand clamp on their way to Q, so no infinity or denormal reaches it;
// no flag records that.
void setQ(VURegisters& u, u32 pattern)
{
    u.pendingQ.UL[0] = vuClampFloat(pattern);
}

void setP(VURegisters& u, u32 (*result)(const VURegisters&))
{
    VuDefaultRounding rounding;
    u.pendingP.UL[0] = result(u);
}

// A result as it reaches P: no host infinity, NaN or denormal, as for Q.
u32 inRange(double d)
{
    return vuClampFloat(bitsOf(d));
}

// Of x, y and z of VF[fs]: the three products are exact in double; each addition rounds to double,
// the sum once to single. An overflowing sum stays infinite here.
u32 sumOfSquares(const VURegisters& u)
{
    double v[3];
    for (int f = 0; f < 3; ++f)
        v[f] = valueOf(vuClampFloat(u.VF[fs(u)].UL[f]));
    const double sum = (v[0] * v[0] + v[1] * v[1]) + v[2] * v[2];
    return bitsOf(sum);
}

// 1 / r; the reciprocal of an r with exponent 0 (a zero, or a denormal read as zero) is the unit's
// own largest value with r's sign.
u32 reciprocal(u32 r)
{
    return (r & 0x7F800000) ? inRange(1.0 / valueOf(r)) : (r & SignBit) | ZeroReciprocal;
}

// The root of the magnitude, rounded to single.
u32 rootOfMagnitude(u32 t)
{
    return bitsOf(std::sqrt(valueOf(t & ~SignBit)));
}

u32 clampedFsField(const VURegisters& u)
{
    return vuClampFloat(fsField(u));
}

u32 arctangentOf(const VURegisters& u, int yField)
{
    const double x = valueOf(vuClampFloat(u.VF[fs(u)].UL[0]));
    const double y = valueOf(vuClampFloat(u.VF[fs(u)].UL[yField]));
    return x != 0 ? inRange(std::atan2(y, x)) : 0;
}

u32 vifRegister(u32 block, u32 offset)
{
    return eeHwWord(block + offset);
}

// Every write of R keeps it a number in [1.0, 2.0).
void setR(VURegisters& u, u32 value)
{
    u.VI[VuRegR].UL[0] = (value & 0x007FFFFF) | 0x3F800000;
}
} // namespace

void DIV(VURegisters& u)
{
    VuDefaultRounding rounding;
    const DivideFlags flags(u);
    const u32 rawT = ftField(u);
    const u32 rawS = fsField(u);
    const u32 t = vuClampFloat(rawT);
    const u32 s = vuClampFloat(rawS);
    if (isZero(t))
    {
        u.statusFlag |= isZero(s) ? StatusI : StatusD;
        setQ(u, LargestMagnitude | ((rawT ^ rawS) & SignBit));
        return;
    }
    setQ(u, bitsOf(valueOf(s) / valueOf(t)));
}

void SQRT(VURegisters& u)
{
    VuDefaultRounding rounding;
    const DivideFlags flags(u);
    const u32 t = vuClampFloat(ftField(u));
    if (belowZero(t))
        u.statusFlag |= StatusI;
    setQ(u, bitsOf(std::sqrt(valueOf(t & ~SignBit))));
}

void RSQRT(VURegisters& u)
{
    VuDefaultRounding rounding;
    const DivideFlags flags(u);
    const u32 rawT = ftField(u);
    const u32 rawS = fsField(u);
    const u32 t = vuClampFloat(rawT);
    const u32 s = vuClampFloat(rawS);
    const u32 sign = (rawT ^ rawS) & SignBit;
    if (isZero(t))
    {
        u.statusFlag |= StatusD;
        if (isZero(s))
        {
            u.statusFlag |= StatusI;
            setQ(u, sign);
        }
        else
            setQ(u, LargestMagnitude | sign);
        return;
    }
    if (belowZero(t))
        u.statusFlag |= StatusI;
    const u32 root = bitsOf(std::sqrt(valueOf(t & ~SignBit)));
    setQ(u, bitsOf(valueOf(s) / valueOf(root)));
}

// Each elementary function is one expression of its clamped operands, evaluated with the default
// rounding and brought into the unit's range; no flag changes.
void ESADD(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return vuClampFloat(sumOfSquares(v)); });
}
void ERSADD(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return reciprocal(sumOfSquares(v)); });
}
// The sum is never below zero.
void ELENG(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return inRange(std::sqrt(valueOf(sumOfSquares(v)))); });
}
void ERLENG(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return reciprocal(rootOfMagnitude(sumOfSquares(v))); });
}
void EATANxy(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return arctangentOf(v, 1); });
}
void EATANxz(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return arctangentOf(v, 2); });
}
void ESUM(VURegisters& u)
{
    setP(u,
         [](const VURegisters& v)
         {
             double f[4];
             for (int i = 0; i < 4; ++i)
                 f[i] = valueOf(vuClampFloat(v.VF[fs(v)].UL[i]));
             return inRange(((f[0] + f[1]) + f[2]) + f[3]);
         });
}
void ERCPR(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return reciprocal(clampedFsField(v)); });
}
// The roots take the operand's magnitude (-0 has the root +0).
void ESQRT(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return vuClampFloat(rootOfMagnitude(clampedFsField(v))); });
}
void ERSQRT(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return reciprocal(rootOfMagnitude(clampedFsField(v))); });
}
void ESIN(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return inRange(std::sin(valueOf(clampedFsField(v)))); });
}
void EATAN(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return inRange(std::atan(valueOf(clampedFsField(v)))); });
}
void EEXP(VURegisters& u)
{
    setP(u, [](const VURegisters& v) { return inRange(std::exp(-valueOf(clampedFsField(v)))); });
}

// P as it stands: a result still in the EFU is not waited for.
void MFP(VURegisters& u)
{
    setVfFields(u, ft(u), u.VI[VuRegP].UL[0]);
}

void RINIT(VURegisters& u)
{
    setR(u, fsField(u));
}

void RXOR(VURegisters& u)
{
    setR(u, fsField(u) ^ u.VI[VuRegR].UL[0]);
}

// One step of the generator, whose feedback taps are bits 22 and 4. The generator steps also when
// the write goes to VF0 and is lost.
void RNEXT(VURegisters& u)
{
    const u32 r = u.VI[VuRegR].UL[0];
    setR(u, (r << 1) ^ (((r >> 22) ^ (r >> 4)) & 1));
    setVfFields(u, ft(u), u.VI[VuRegR].UL[0]);
}

void RGET(VURegisters& u)
{
    setVfFields(u, ft(u), u.VI[VuRegR].UL[0]);
}

void XTOP(VURegisters& u)
{
    if (&u == &VU1)
        setVi(u, ft(u), vifRegister(Vif1Regs, VifTop));
}

void XITOP(VURegisters& u)
{
    setVi(u, ft(u), vifRegister(&u == &VU1 ? Vif1Regs : Vif0Regs, VifItop));
}

// The packet goes to the GS at once; what runs past the end of data memory is the parser's to
// wrap or stop. A full ring blocks here until the GS thread has made room.
void XGKICK(VURegisters& u)
{
    if (&u != &VU1)
        return;
    vuCompletePipelines(u);
    const u32 q = viValue(u, fs(u)) % Vu1DataQwc;
    mtgsThread.PrepDataPacket(Vu1DataQwc, GsRingPath1);
    gifPathCopy(u.dataMemory + q * 16, Vu1DataQwc - q);
    mtgsThread.CommitDataPacket();
}
} // namespace VuLower
