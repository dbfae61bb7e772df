// The lane moves, masked merges, float clamps and the MAC and status update shared by the SuperVU
// op emitters.

#include "x86/SuperVU/SuperVuEmitShared.h"

#include <array>
#include <utility>

#include "System/Config.h"
#include "Utilities/Console.h"
#include "cpudetect.h"
#include "x86/SuperVU/SuperVuCodeGen.h"
#include "x86emitter.h"

namespace
{
constexpr SvuVector splat(u32 v)
{
    return {{v, v, v, v}};
}

// Lane mask bit of lane i (0 = x).
constexpr u32 laneBit(int i)
{
    return 8u >> i;
}

// Entry m holds inMask in the lanes that m selects and outside in the rest: m = 9 gives {inMask,
// outside, outside, inMask}. One memory operand per mask then clamps some lanes without a blend.
constexpr std::array<SvuVector, 16> boundTable(u32 inMask, u32 outside)
{
    std::array<SvuVector, 16> t{};
    for (u32 m = 0; m < 16; ++m)
        for (int i = 0; i < 4; ++i)
            t[m].lane[i] = (m & laneBit(i)) ? inMask : outside;
    return t;
}

bool hasSse41()
{
    return hostCpuInfo.HostCpuFeatureBits & HostSse41Bit;
}

// The address goes into the emitted code as a fixed operand, so v has to be static data that lives
// as long as that code. The packed forms also rely on its 16-byte alignment.
uptr addr(const SvuVector& v)
{
    return reinterpret_cast<uptr>(&v);
}

// Exchanges lane 0 with lane i; its own inverse.
void swapLane(int reg, int i)
{
    // 0x4E picks words 2, 3, 0, 1 and so swaps the two low floats; 0xC6 picks lanes 2, 1, 0, 3 and
    // 0x27 picks lanes 3, 1, 2, 0. Lane 0 needs no code.
    switch (i)
    {
        case 1:
            xPSHUFLW_Xmm_Xmm_Imm8(reg, reg, 0x4E);
            break;
        case 2:
            xSHUFPS_Xmm_Xmm_Imm8(reg, reg, 0xC6);
            break;
        case 3:
            xSHUFPS_Xmm_Xmm_Imm8(reg, reg, 0x27);
            break;
        default:
            break;
    }
}

void plainScalar(int reg)
{
    // The minimum has to come first. MINSS returns its second operand when either one is a NaN, so
    // a NaN of either sign leaves here as +FLT_MAX; with the maximum first it would become
    // -FLT_MAX.
    xMINSS_Xmm_M32(reg, addr(svuMaxFloat));
    xMAXSS_Xmm_M32(reg, addr(svuMinFloat));
}

void plainPacked(int reg)
{
    xMINPS_Xmm_M128(reg, addr(svuMaxFloat));
    xMAXPS_Xmm_M128(reg, addr(svuMinFloat));
}

// Without a spare register each selected lane is swapped down to lane 0, clamped by the scalar
// pair, which leaves the upper lanes alone, and swapped back. Mask 5 does this for lanes 1 and 3.
template <int Mask>
void clampInPlace(int reg, int)
{
    if (Mask == 15)
    {
        plainPacked(reg);
        return;
    }
    for (int i = 0; i < 4; ++i)
        if (Mask & laneBit(i))
        {
            swapLane(reg, i);
            plainScalar(reg);
            swapLane(reg, i);
        }
}

// The clamped copy in temp, merged back into the masked lanes.
template <int Mask>
void clampWithTemp(int reg, int temp)
{
    if (Mask == 15 || temp < 0)
    {
        clampInPlace<Mask>(reg, temp);
        return;
    }
    xMOVAPS_Xmm_Xmm(temp, reg);
    plainPacked(temp);
    svuMergeXYZW(Mask, temp, reg);
}

template <int Mask>
void clampSignWithTemp(int reg, int temp)
{
    // Compared as integers, positive infinities and NaNs lie above 0x7F7FFFFF, and negative
    // patterns are below zero, so the signed minimum touches only the former. The unsigned minimum
    // then caps negative patterns above 0xFF7FFFFF: 0xFFC00000 passes the first step and becomes
    // 0xFF7FFFFF in the second. This route leaves temp alone; the other one writes it, so it needs
    // a real register there.
    if (hasSse41())
    {
        xPMINSD_Xmm_M128(reg, addr(svuClampSignedBound[Mask]));
        xPMINUD_Xmm_M128(reg, addr(svuClampUnsignedBound[Mask]));
        return;
    }
    // A NaN becomes +FLT_MAX under the plain clamp; its sign put back makes it -FLT_MAX when negative.
    xMOVAPS_Xmm_Xmm(temp, reg);
    xANDPS_Xmm_M128(temp, addr(svuSignMask));
    clampInPlace<Mask>(reg, -1);
    // Lanes outside the mask still hold their own sign, so the OR changes nothing in them.
    xORPS_Xmm_Xmm(reg, temp);
}

void none(int, int) {}

template <int... M>
constexpr std::array<SvuClampRoutine, 16> inPlaceTable(std::integer_sequence<int, M...>)
{
    return {{(M == 0 ? none : clampInPlace<M>)...}};
}
template <int... M>
constexpr std::array<SvuClampRoutine, 16> withTempTable(std::integer_sequence<int, M...>)
{
    return {{(M == 0 ? none : clampWithTemp<M>)...}};
}
template <int... M>
constexpr std::array<SvuClampRoutine, 16> signTable(std::integer_sequence<int, M...>)
{
    return {{(M == 0 ? none : clampSignWithTemp<M>)...}};
}

// The merges of hosts without SSE4.1 (d destination, s source, which they may overwrite).
void mergeW(int d, int s)
{
    // The low half of s takes lanes 2 and 3 of d, so s is {d2, d3, s2, s3}. 0xC4 then picks d0, d1
    // from d and lanes 0 and 3 of s, which gives {d0, d1, d2, s3}.
    xMOVHLPS_Xmm_Xmm(s, d);
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0xC4);
}
void mergeZ(int d, int s)
{
    xMOVHLPS_Xmm_Xmm(s, d);
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0x64);
}
void mergeZW(int d, int s)
{
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0xE4);
}
void mergeY(int d, int s)
{
    xMOVSS_Xmm_Xmm(s, d);
    xMOVSD_Xmm_Xmm(d, s);
}
void mergeYW(int d, int s)
{
    // The first shuffle gathers {d0, d2, s1, s3}, the second puts them in order as {d0, s1, d2,
    // s3}. The other merges with two SHUFPS work the same way and leave s intact.
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0xD8);
    xSHUFPS_Xmm_Xmm_Imm8(d, d, 0xD8);
}
void mergeYZ(int d, int s)
{
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0x9C);
    xSHUFPS_Xmm_Xmm_Imm8(d, d, 0x78);
}
void mergeYZW(int d, int s)
{
    xMOVSS_Xmm_Xmm(s, d);
    xMOVAPS_Xmm_Xmm(d, s);
}
void mergeX(int d, int s)
{
    xMOVSS_Xmm_Xmm(d, s);
}
void mergeXW(int d, int s)
{
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0xC9);
    xSHUFPS_Xmm_Xmm_Imm8(d, d, 0xD2);
}
void mergeXZ(int d, int s)
{
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0x8D);
    xSHUFPS_Xmm_Xmm_Imm8(d, d, 0x72);
}
void mergeXZW(int d, int s)
{
    xMOVSS_Xmm_Xmm(d, s);
    xSHUFPS_Xmm_Xmm_Imm8(d, s, 0xE4);
}
void mergeXY(int d, int s)
{
    xMOVSD_Xmm_Xmm(d, s);
}
void mergeXYW(int d, int s)
{
    // The result is built in s, because SHUFPS takes its low lanes from its destination: d becomes
    // {s2, s3, d2, d3}, s becomes {s0, s1, d2, s3}, and s is copied back.
    xMOVHLPS_Xmm_Xmm(d, s);
    xSHUFPS_Xmm_Xmm_Imm8(s, d, 0x64);
    xMOVAPS_Xmm_Xmm(d, s);
}
void mergeXYZ(int d, int s)
{
    xMOVHLPS_Xmm_Xmm(d, s);
    xSHUFPS_Xmm_Xmm_Imm8(s, d, 0xC4);
    xMOVAPS_Xmm_Xmm(d, s);
}
void mergeXYZW(int d, int s)
{
    xMOVAPS_Xmm_Xmm(d, s);
}
void mergeNone(int, int) {}

// VU masks have x in bit 3, while the BLENDPS immediate has lane 0 in bit 0. Mask 12 (x and y)
// becomes 3.
constexpr int reverse4(int m)
{
    return ((m & 1) << 3) | ((m & 2) << 1) | ((m & 4) >> 1) | ((m & 8) >> 3);
}

// Holds the register that svuUpdateMacStatus borrows while its emitted code runs.
alignas(16) SvuVector svuFlagSave;
// Scratch copies of clamped memory floats; an instruction clamps at most a few.
alignas(16) u32 clampedFloats[4];
// Counts while code is emitted, not while it runs; the slot is this value modulo 4, so a fifth
// clamp shares the word of the first.
unsigned nextClampedFloat = 0;
} // namespace

alignas(16) const SvuVector svuMaxFloat = splat(0x7F7FFFFF);
alignas(16) const SvuVector svuMinFloat = splat(0xFF7FFFFF);
alignas(16) const SvuVector svuSignMask = splat(0x80000000);
alignas(16) const SvuVector svuAbsMask = splat(0x7FFFFFFF);
alignas(16) const SvuVector svuMantissaMask = splat(0x007FFFFF);
alignas(16) const SvuVector svuOneX = {{0x3F800000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
alignas(16) const SvuVector svuOnes = splat(0x3F800000);
alignas(16) const SvuVector svuMinusOnes = splat(0xBF800000);
alignas(16) const SvuVector svuIntOnes = splat(1);

namespace
{
// 0x7FFFFFFF and 0xFFFFFFFF are the largest signed and unsigned values, so the integer minimum
// leaves unselected lanes as they were.
constexpr auto signedBounds = boundTable(0x7F7FFFFF, 0x7FFFFFFF);
constexpr auto unsignedBounds = boundTable(0xFF7FFFFF, 0xFFFFFFFF);
} // namespace

alignas(16) const SvuVector svuClampSignedBound[16] = {
    signedBounds[0],  signedBounds[1],  signedBounds[2],  signedBounds[3], signedBounds[4],  signedBounds[5],
    signedBounds[6],  signedBounds[7],  signedBounds[8],  signedBounds[9], signedBounds[10], signedBounds[11],
    signedBounds[12], signedBounds[13], signedBounds[14], signedBounds[15]};
alignas(16) const SvuVector svuClampUnsignedBound[16] = {
    unsignedBounds[0],  unsignedBounds[1],  unsignedBounds[2],  unsignedBounds[3],
    unsignedBounds[4],  unsignedBounds[5],  unsignedBounds[6],  unsignedBounds[7],
    unsignedBounds[8],  unsignedBounds[9],  unsignedBounds[10], unsignedBounds[11],
    unsignedBounds[12], unsignedBounds[13], unsignedBounds[14], unsignedBounds[15]};

// The index is the lane mask, w = 1, z = 2, y = 4, x = 8, so the order of the entries matters.
const SvuMergeRoutine svuMergeTable[16] = {mergeNone, mergeW,   mergeZ,   mergeZW,  mergeY,  mergeYW,
                                           mergeYZ,   mergeYZW, mergeX,   mergeXW,  mergeXZ, mergeXZW,
                                           mergeXY,   mergeXYW, mergeXYZ, mergeXYZW};

namespace
{
constexpr auto inPlace = inPlaceTable(std::make_integer_sequence<int, 16>{});
constexpr auto withTemp = withTempTable(std::make_integer_sequence<int, 16>{});
constexpr auto withSign = signTable(std::make_integer_sequence<int, 16>{});
} // namespace

const SvuClampRoutine svuClampInPlace[16] = {
    inPlace[0], inPlace[1], inPlace[2],  inPlace[3],  inPlace[4],  inPlace[5],  inPlace[6],  inPlace[7],
    inPlace[8], inPlace[9], inPlace[10], inPlace[11], inPlace[12], inPlace[13], inPlace[14], inPlace[15]};
const SvuClampRoutine svuClampWithTemp[16] = {withTemp[0],  withTemp[1],  withTemp[2],  withTemp[3],
                                              withTemp[4],  withTemp[5],  withTemp[6],  withTemp[7],
                                              withTemp[8],  withTemp[9],  withTemp[10], withTemp[11],
                                              withTemp[12], withTemp[13], withTemp[14], withTemp[15]};
const SvuClampRoutine svuClampSignWithTemp[16] = {withSign[0],  withSign[1],  withSign[2],  withSign[3],
                                                  withSign[4],  withSign[5],  withSign[6],  withSign[7],
                                                  withSign[8],  withSign[9],  withSign[10], withSign[11],
                                                  withSign[12], withSign[13], withSign[14], withSign[15]};

int svuTakeExtraXmm(u32 info)
{
    if (!_anyFreeXMMreg())
        return -1;
    const int temp = svuInfoTemp(info);
    auto take = []
    {
        // The slot is marked as taken at once, so that a second call cannot be handed the same
        // register.
        const int r = _getFreeXMMreg();
        if (r >= 0)
        {
            XMMRegSlot& s = xmmRegSlots[r];
            s.inUse = 1;
            s.kind = XMMK_TEMP;
            s.mode = 0;
            s.needed = 1;
            s.stamp = xmmUseClock++;
        }
        return r;
    };
    int r = take();
    // TEMP itself may come up as the free register. It stays marked while a second one is looked
    // for and is released only afterwards; with no second one free the result is -1.
    if (r == temp)
    {
        const int second = _anyFreeXMMreg() ? take() : -1;
        xmmRegSlots[temp].inUse = 0;
        r = second;
    }
    return r;
}

void svuBroadcastLane(int src, int dest, int field)
{
    static constexpr u8 imm[4] = {0x00, 0x55, 0xAA, 0xFF};
    xPSHUFD_Xmm_Xmm_Imm8(dest, src, imm[field & 3]);
}

// Only lane 0 of dest is defined for callers. The upper lanes differ by route: MOVSS and INSERTPS
// keep those of dest, while PSHUFLW brings in those of src.
void svuUnpackLaneSS(int src, int field, int dest)
{
    switch (field & 3)
    {
        case 0:
            xMOVSS_Xmm_Xmm(dest, src);
            break;
        case 1:
            if (hasSse41())
                xINSERTPS_Xmm_Xmm_Imm8(dest, src, 0x40);
            else
                xPSHUFLW_Xmm_Xmm_Imm8(dest, src, 0xEE);
            break;
        case 2:
            xMOVHLPS_Xmm_Xmm(dest, src);
            break;
        default:
            if (hasSse41())
                xINSERTPS_Xmm_Xmm_Imm8(dest, src, 0xC0);
            else
            {
                // MOVHLPS leaves lane 3 of src in lane 1, and 0xEE copies lane 1 down to lane 0.
                xMOVHLPS_Xmm_Xmm(dest, src);
                xPSHUFLW_Xmm_Xmm_Imm8(dest, dest, 0xEE);
            }
            break;
    }
}

namespace
{
// Meant for ops with a single destination lane. With several bits set y wins over z and z over w;
// x is the answer when none of those three is set.
int destField()
{
    const u32 dest = (svuCurrentVU->code >> 21) & 15;
    return (dest & 4) ? 1 : (dest & 2) ? 2 : (dest & 1) ? 3 : 0;
}
} // namespace

void svuFlipLane(int field, int reg)
{
    swapLane(reg, field & 3);
}

void svuFlipDestLane(int reg)
{
    swapLane(reg, destField());
}

void svuUnpackDestLaneSS(int src, int dest)
{
    svuUnpackLaneSS(src, destField(), dest);
}

void svuMergeXYZW(int mask, int src, int dest)
{
    mask &= 15;
    if (mask == 0 || src == dest)
        return;
    // Masks 8 and 15 go to the table even with SSE4.1, since a plain MOVSS or MOVAPS does them,
    // and neither changes src.
    if (hasSse41() && mask != 8 && mask != 15)
    {
        xBLENDPS_Xmm_Xmm_Imm8(dest, src, reverse4(mask));
        return;
    }
    svuMergeTable[mask](dest, src);
}

void svuClampReg(int reg, int mask)
{
    if (emuConfig.Cpu.Recompiler.vuOverflow)
        svuClampInPlace[mask & 15](reg, -1);
}

// temp may be -1 for the plain clamp, which then works in place. The sign-keeping clamp has no
// such fallback on a host without SSE4.1.
void svuClampOperand(int mask, int temp, int reg)
{
    if (!emuConfig.Cpu.Recompiler.vuOverflow)
        return;
    (emuConfig.Cpu.Recompiler.vuSignOverflow ? svuClampSignWithTemp : svuClampWithTemp)[mask & 15](reg, temp);
}

uptr svuClampMemFloat(uptr address)
{
    if (!emuConfig.Cpu.Recompiler.vuOverflow)
        return address;
    u32* copy = &clampedFloats[nextClampedFloat++ % 4];
    const uptr c = reinterpret_cast<uptr>(copy);
    xMOV_R32_M32(SvuEax, address);
    xMOV_M32_R32(c, SvuEax);
    // The signed compare catches +infinity and positive NaNs, as negative patterns count as less.
    // The unsigned one below catches everything from 0xFF800000 up, so here a NaN keeps its sign
    // whatever vuSignOverflow says. The emitted code overwrites SvuEax.
    xCMP_M32_Imm(c, 0x7F800000);
    u8* notInfinite = xJL_Rel8(0);
    xMOV_M32_Imm32(c, 0x7F7FFFFF);
    xPatchRel8(notInfinite);
    xCMP_M32_Imm(c, s32(0xFF800000u));
    u8* notNegInfinite = xJB_Rel8(0);
    xMOV_M32_Imm32(c, s32(0xFF7FFFFFu));
    xPatchRel8(notNegInfinite);
    return c;
}

void svuUpdateMacStatus(int result, u32 info)
{
    const auto& rc = emuConfig.Cpu.Recompiler;
    const int field = int((svuCurrentVU->code >> 21) & 15);
    const int temp = svuInfoTemp(info);
    // Without this bit no flags are computed and at most the result is clamped. When the result
    // sits in TEMP there is no second register for the copy, hence the in-place table.
    if (!(info & 0x10))
    {
        if (rc.vuExtraOverflow && rc.vuOverflow)
            (result == temp ? svuClampInPlace : svuClampWithTemp)[field](result, temp);
        return;
    }

    VuRecInstruction& rec = *svuCurrentInst;
    if (!rec.macWrite)
    {
        // The flags would otherwise land in a word an earlier pair wrote.
        Console.WriteLine("VU ALLOCATION WARNING: Using Mac Flag Previous Address!");
        rec.macWrite = svuTakeFlagCell();
    }
    u32* mac = rec.macWrite;
    u32* status = rec.statusWrite ? rec.statusWrite : svuLastStatusCell;
    const u32* previous = svuLastStatusCell;

    const int m = _bindX86reg(-1, X86K_TEMP, 0x7E, RM_WRITE);
    const int f = _bindX86reg(-1, X86K_TEMP, 0x7F, RM_WRITE);

    // The flag tests need a scratch register apart from the result. If TEMP holds the result and
    // no other register is free, xmm0 or xmm1 is borrowed and its value kept in memory.
    int w = temp;
    int extra = -1;
    bool borrowed = false;
    if (result == temp)
    {
        extra = svuTakeExtraXmm(info);
        w = extra;
        if (w < 0)
        {
            w = result == 0 ? 1 : 0;
            xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(&svuFlagSave), w);
            borrowed = true;
        }
    }

    // Reversing the lanes puts x in lane 3, so MOVMSKPS yields x in bit 3, the order of the
    // destination field. The clamp mask has to be reversed to match.
    xSHUFPS_Xmm_Xmm_Imm8(result, result, 0x1B);
    xMOV_R32_M32(f, reinterpret_cast<uptr>(previous));
    // Clears the low four bits, which describe the latest result only, and keeps bits 4 to 11 from
    // the previous status.
    xAND_R32_Imm(f, 0x0FF0);
    if (rc.vuOverflow)
        svuClampWithTemp[reverse4(field)](result, w);

    // The compare also matches -0, and ANDNPS clears the matching lanes before the signs are read,
    // so a zero is never reported as negative.
    xXORPS_Xmm_Xmm(w, w);
    xCMPEQPS_Xmm_Xmm(w, result);
    xMOVMSKPS_R32_Xmm(SvuEax, w);
    xANDNPS_Xmm_Xmm(w, result);
    xMOVMSKPS_R32_Xmm(m, w);

    // Lanes that the op does not write must not set flags. With all four written, {-2, 0, 3, 5}
    // gives sign bits 8 and zero bits 4: the MAC word becomes 0x84 and the status gains 0x82 and
    // 0x41.
    xAND_R32_Imm(m, field);
    u8* noSign = xJE_Rel8(0);
    xOR_R32_Imm(f, 0x82);
    xPatchRel8(noSign);
    xSHL_R32_Imm8(m, 4);
    xAND_R32_Imm(SvuEax, field);
    u8* noZero = xJE_Rel8(0);
    xOR_R32_Imm(f, 0x41);
    xOR_R32_R32(m, SvuEax);
    xPatchRel8(noZero);

    // A result in TEMP stays in reversed order, so callers must not read it after this.
    if (result != temp)
        xSHUFPS_Xmm_Xmm_Imm8(result, result, 0x1B);
    if (borrowed)
        xMOVAPS_Xmm_M128(w, reinterpret_cast<uptr>(&svuFlagSave));
    else if (extra >= 0)
        _spillXMMreg(extra);

    // Sixteen-bit stores leave the upper half of each cell as it was.
    xMOV_M16_R16(reinterpret_cast<uptr>(mac), m);
    xMOV_M16_R16(reinterpret_cast<uptr>(status), f);
    x86RegSlots[m].inUse = 0;
    x86RegSlots[f].inUse = 0;
}
