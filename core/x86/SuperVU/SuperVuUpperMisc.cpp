// SuperVU's upper instructions outside the multiply-accumulate family: MAX and MINI, ABS, the
// fixed-point conversions and CLIP. None of them sets the MAC or status flag.

#include <array>

#include "System/Config.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86/SuperVU/SuperVuUpper.h"
#include "x86emitter.h"

namespace
{
constexpr SvuVector splat(u32 v)
{
    return {{v, v, v, v}};
}

alignas(16) constexpr SvuVector svuMinMaxLowMask = {{0xFFFFFFFF, 0x80000000, 0xFFFFFFFF, 0x80000000}};
alignas(16) constexpr SvuVector svuMinMaxHighBits = {{0, 0x40000000, 0, 0x40000000}};
alignas(16) constexpr SvuVector svuFtoiScale[4] = {splat(0x3F800000), splat(0x41800000), splat(0x45800000),
                                                   splat(0x47000000)};
alignas(16) constexpr SvuVector svuItofScale[4] = {splat(0x3F800000), splat(0x3D800000), splat(0x39800000),
                                                   splat(0x38000000)};
u32 clipWord; // the newest judgement while CLIP is put together

enum MinMaxSrc
{
    ByVector,
    ByBroadcast,
    ByI,
};

// Each lane pair becomes a double whose low word is the float's pattern and whose high word is
// its sign with a fixed exponent, so the double compare orders the patterns as sign-magnitude
// numbers: +0 above -0, NaNs and infinities by their bits.
void widen(int reg)
{
    xPAND_Xmm_M128(reg, svuAddr(&svuMinMaxLowMask));
    xPOR_Xmm_M128(reg, svuAddr(&svuMinMaxHighBits));
}

template <bool Max, int Src>
void minMax(VURegisters&, u32 info)
{
    const SvuUpperFields f = svuUpperFields();
    if (f.fd == 0 || f.mask == 0)
        return;
    const SvuUpperRegs g = svuUpperRegs(info);
    u32 busy = svuXmmBit(g.temp) | svuXmmBit(g.d);
    if (g.sBound)
        busy |= svuXmmBit(g.s);
    if (Src != ByI && g.tBound)
        busy |= svuXmmBit(g.t);
    SvuUpperScratch pool(info, busy);
    const int a = g.temp, b = pool.take();
    // VF0 operands the analysis left out are loaded into the work registers first.
    int s = g.s, t = g.t;
    if (!g.sBound)
    {
        s = pool.take();
        svuLoadSource(s, 0, false);
    }
    if (Src != ByI && !g.tBound)
    {
        t = pool.take();
        svuLoadSource(t, 0, false);
    }
    // A broadcast or I operand is the same for both halves: taken before the first merge, which may
    // change ft when it is fd.
    if (Src == ByBroadcast)
        xPSHUFD_Xmm_Xmm_Imm8(b, t, 0x55 * f.bc);
    else if (Src == ByI)
    {
        xMOVD_Xmm_M32(b, svuAddr(svuLastIImmediate));
        xPSHUFD_Xmm_Xmm_Imm8(b, b, 0);
    }
    if (Src != ByVector)
        widen(b);
    for (const auto& half : {std::pair<u32, u8>{12, 0x50}, std::pair<u32, u8>{3, 0xFA}})
    {
        const u32 lanes = f.mask & half.first;
        if (!lanes)
            continue;
        xPSHUFD_Xmm_Xmm_Imm8(a, s, half.second);
        if (Src == ByVector)
        {
            xPSHUFD_Xmm_Xmm_Imm8(b, t, half.second);
            widen(b);
        }
        widen(a);
        if (Max)
            xMAXPD_Xmm_Xmm(a, b);
        else
            xMINPD_Xmm_Xmm(a, b);
        xPSHUFD_Xmm_Xmm_Imm8(a, a, 0x88);
        svuMergeXYZW(int(lanes), a, g.d);
    }
}

// ABS, FTOI and ITOF write ft, which the info word names as T.
void absolute(VURegisters&, u32 info)
{
    const SvuUpperFields f = svuUpperFields();
    if (f.ft == 0 || f.mask == 0)
        return;
    const SvuUpperRegs g = svuUpperRegs(info);
    svuLoadSource(g.temp, g.s, g.sBound);
    xANDPS_Xmm_M128(g.temp, svuAddr(&svuAbsMask));
    svuMergeXYZW(int(f.mask), g.temp, g.t);
}

template <int Scale>
void floatToInt(VURegisters&, u32 info)
{
    const SvuUpperFields f = svuUpperFields();
    if (f.ft == 0 || f.mask == 0)
        return;
    const SvuUpperRegs g = svuUpperRegs(info);
    SvuUpperScratch pool(info, svuXmmBit(g.temp) | svuXmmBit(g.t) | (g.sBound ? svuXmmBit(g.s) : 0));
    int s = g.s;
    if (!g.sBound)
    {
        s = pool.take();
        svuLoadSource(s, 0, false);
    }
    const int c = g.temp;
    xMOVAPS_Xmm_Xmm(c, s);
    if (Scale)
        xMULPS_Xmm_M128(c, svuAddr(&svuFtoiScale[Scale]));
    if (emuConfig.Cpu.Recompiler.vuOverflow)
        svuClampInPlace[15](c, -1);
    xCVTTPS2DQ_Xmm_Xmm(c, c);
    // Out-of-range lanes came out as 0x80000000; those of a non-negative fs become 0x7FFFFFFF.
    const int a = pool.take(), b = pool.take();
    xMOVAPS_Xmm_Xmm(a, s);
    xXORPS_Xmm_M128(a, svuAddr(&svuSignMask));
    xPSRAD_Xmm_Imm8(a, 31);
    xMOVAPS_Xmm_Xmm(b, c);
    xPCMPEQD_Xmm_M128(b, svuAddr(&svuSignMask));
    xANDPS_Xmm_Xmm(a, b);
    xPADDD_Xmm_Xmm(c, a);
    svuMergeXYZW(int(f.mask), c, g.t);
}

template <int Scale>
void intToFloat(VURegisters&, u32 info)
{
    const SvuUpperFields f = svuUpperFields();
    if (f.ft == 0 || f.mask == 0)
        return;
    const SvuUpperRegs g = svuUpperRegs(info);
    const int c = g.temp;
    if (g.sBound)
        xCVTDQ2PS_Xmm_Xmm(c, g.s);
    else
    {
        svuLoadSource(c, 0, false);
        xCVTDQ2PS_Xmm_Xmm(c, c);
    }
    if (Scale)
        xMULPS_Xmm_M128(c, svuAddr(&svuItofScale[Scale]));
    if (emuConfig.Cpu.Recompiler.vuOverflow)
        svuClampInPlace[15](c, -1);
    svuMergeXYZW(int(f.mask), c, g.t);
}

// Appends the judgement of fs.x, fs.y and fs.z against +-|ft.w| to the clip flag's history: bit 0
// +x, 1 -x, 2 +y, 3 -y, 4 +z, 5 -z. A NaN lane sets its minus bit alone.
void clip(VURegisters& vu, u32 info)
{
    VuRecInstruction& rec = *svuCurrentInst;
    u32* const home = &vu.VI[VuRegClipFlag].UL[0];
    if (!rec.clipWrite)
    {
        // A CLIP whose pair got no cell still writes the flag: its own cell becomes the latest.
        rec.clipWrite = svuTakeFlagCell();
    }
    u32* const previous = svuLastClipCell;
    if (previous != home)
    {
        // The clip register holds the value before this instruction.
        xMOV_R32_M32(SvuEax, svuAddr(previous));
        xMOV_M32_R32(svuAddr(home), SvuEax);
    }
    const SvuUpperRegs g = svuUpperRegs(info);
    // The info word's D and ACC are two temporaries here.
    const int plus = g.temp, minus = g.d, high = g.acc;
    if (g.tBound)
    {
        xPSHUFD_Xmm_Xmm_Imm8(plus, g.t, 0xFF);
        xANDPS_Xmm_M128(plus, svuAddr(&svuAbsMask));
    }
    else
        xMOVAPS_Xmm_M128(plus, svuAddr(&svuOnes));
    xMOVAPS_Xmm_Xmm(minus, plus);
    xORPS_Xmm_M128(minus, svuAddr(&svuSignMask));
    int s = g.s;
    if (!g.sBound)
    {
        s = high;
        svuLoadSource(s, 0, false);
    }
    xCMPNLEPS_Xmm_Xmm(minus, s); // fs < -|w|, or unordered
    xCMPLTPS_Xmm_Xmm(plus, s);   // fs > +|w|
    xMOVAPS_Xmm_Xmm(high, plus);
    xUNPCKLPS_Xmm_Xmm(plus, minus); // +x -x +y -y
    xUNPCKHPS_Xmm_Xmm(high, minus); // +z -z +w -w
    xMOVMSKPS_R32_Xmm(SvuEax, plus);
    xAND_R32_Imm(SvuEax, 15);
    xMOV_M32_R32(svuAddr(&clipWord), SvuEax);
    xMOVMSKPS_R32_Xmm(SvuEax, high);
    xAND_R32_Imm(SvuEax, 3);
    xSHL_R32_Imm8(SvuEax, 4);
    xOR_M32_R32(svuAddr(&clipWord), SvuEax);
    xMOV_R32_M32(SvuEax, svuAddr(previous));
    xSHL_R32_Imm8(SvuEax, 6);
    xOR_R32_M32(SvuEax, svuAddr(&clipWord));
    xAND_R32_Imm(SvuEax, 0xFFFFFF);
    xMOV_M32_R32(svuAddr(rec.clipWrite), SvuEax);
    svuLastClipCell = rec.clipWrite;
}
} // namespace

void svuOpMAX(VURegisters& vu, u32 info)
{
    minMax<true, ByVector>(vu, info);
}
void svuOpMAXi(VURegisters& vu, u32 info)
{
    minMax<true, ByI>(vu, info);
}
void svuOpMINI(VURegisters& vu, u32 info)
{
    minMax<false, ByVector>(vu, info);
}
void svuOpMINIi(VURegisters& vu, u32 info)
{
    minMax<false, ByI>(vu, info);
}
#define SVU_MINMAX_BC(f)                                                                                     \
    void svuOpMAX##f(VURegisters& vu, u32 info)                                                              \
    {                                                                                                        \
        minMax<true, ByBroadcast>(vu, info);                                                                 \
    }                                                                                                        \
    void svuOpMINI##f(VURegisters& vu, u32 info)                                                             \
    {                                                                                                        \
        minMax<false, ByBroadcast>(vu, info);                                                                \
    }
SVU_MINMAX_BC(x)
SVU_MINMAX_BC(y)
SVU_MINMAX_BC(z)
SVU_MINMAX_BC(w)

#define SVU_CONVERSIONS(bits, scale)                                                                         \
    void svuOpFTOI##bits(VURegisters& vu, u32 info)                                                          \
    {                                                                                                        \
        floatToInt<scale>(vu, info);                                                                         \
    }                                                                                                        \
    void svuOpITOF##bits(VURegisters& vu, u32 info)                                                          \
    {                                                                                                        \
        intToFloat<scale>(vu, info);                                                                         \
    }
SVU_CONVERSIONS(0, 0)
SVU_CONVERSIONS(4, 1)
SVU_CONVERSIONS(12, 2)
SVU_CONVERSIONS(15, 3)

void svuOpABS(VURegisters& vu, u32 info)
{
    absolute(vu, info);
}

void svuOpCLIP(VURegisters& vu, u32 info)
{
    clip(vu, info);
}
