// SuperVU's loads and stores of VU data memory. Addresses count quadwords: VU1 wraps at 1024, VU0
// at 256, except that VU0 quadwords with bit 10 set reach VU1's registers (0x400-0x41F its VF
// registers, 0x420-0x43F its VI slots).

#include "x86/SuperVU/SuperVuEmitShared.h"
#include "x86/SuperVU/SuperVuLower.h"
#include "x86emitter.h"

using namespace SvuLower;

namespace
{
// Turns VU loads and stores into host code: the emitters at the end take base, offset and lane
// mask from the instruction, the address helpers build a MemOperand from base and offset, and the
// lane helpers emit the moves the mask needs. With VI0 as base the address is a compile-time
// constant; with another base the emitted code computes it in EAX, so nothing emitted between that
// and the last access may change EAX. Stores from VU0 finish by restoring VU1's constant
// registers, since they can land on them.
constexpr u32 One = 0x3F800000;

// A data-memory operand: a fixed host address, or [EAX + at] with EAX the byte offset.
struct MemOperand
{
    bool dynamic;
    uptr at;

    // Only the displacement moves and EAX stays as it is, so one computed address serves every
    // lane of an access.
    MemOperand operator+(u32 offset) const { return {dynamic, at + offset}; }
};

bool onVu1()
{
    return svuCompilingVU != 0;
}

uptr dataMem()
{
    return svuAddr(svuCurrentVU->dataMemory);
}

MemOperand fixedAddress(u32 byteOffset)
{
    // The mask also wraps negative offsets: quadword -1 is byte 0xFFFFFFF0, which becomes 0x3FF0,
    // the last quadword of VU1.
    if (onVu1())
        return {false, dataMem() + (byteOffset & 0x3FFF)};
    // Quadword 0x400 is byte 0x4000, so this tests the window bit. Quadword 0x405 gives byte
    // 0x4050, masked to 0x50, which is VF5.
    if (byteOffset & 0x4000)
        return {false, svuAddr(&VU1.VF[0]) + (byteOffset & 0x3FF)};
    return {false, dataMem() + (byteOffset & 0xFFF)};
}

// EAX = the byte offset of quadword base + imm, wrapped as the unit wraps it.
MemOperand registerAddress(int base, s32 imm)
{
    if (imm)
        xLEA_R32_BaseDisp(SvuEax, base, imm);
    else
        xMOV_R32_R32(SvuEax, base);
    if (onVu1())
        xAND_R32_Imm(SvuEax, 0x3FF);
    else
    {
        // The base is known only at run time, so both VU0 paths are emitted and the forward jumps
        // are patched once their targets exist.
        xTEST_R32_Imm32(SvuEax, 0x400);
        u8* ownMemory = xJE_Rel8(0);
        xAND_R32_Imm(SvuEax, 0x3F);
        // Adds the distance from VU0's data memory to VU1's registers, counted in quadwords, so
        // that both paths can share the shift and the displacement below. The distance must be a
        // multiple of 16 bytes or the division would lose part of it.
        xADD_R32_Imm(SvuEax, s32(svuAddr(&VU1.VF[0]) - dataMem()) / 16);
        u8* done = xJMP_Rel8(0);
        xPatchRel8(ownMemory);
        xAND_R32_Imm(SvuEax, 0xFF);
        xPatchRel8(done);
    }
    xSHL_R32_Imm8(SvuEax, 4);
    return {true, dataMem()};
}

// The base VI register for a fixed offset; VI0 makes the address a constant.
MemOperand address(int base, s32 imm)
{
    if (!base)
        return fixedAddress(u32(imm) * 16);
    _markNeededX86reg(base, viKind());
    return registerAddress(bindViSource(base), imm);
}

s32 disp(const MemOperand& m)
{
    return s32(m.at);
}

void loadSS(int x, const MemOperand& m)
{
    m.dynamic ? xMOVSS_Xmm_BaseDisp(x, SvuEax, disp(m)) : xMOVSS_Xmm_M32(x, m.at);
}
void storeSS(const MemOperand& m, int x)
{
    m.dynamic ? xMOVSS_BaseDisp_Xmm(SvuEax, x, disp(m)) : xMOVSS_M32_Xmm(m.at, x);
}
void loadLPS(int x, const MemOperand& m)
{
    m.dynamic ? xMOVLPS_Xmm_BaseDisp(x, SvuEax, disp(m)) : xMOVLPS_Xmm_M64(x, m.at);
}
void storeLPS(const MemOperand& m, int x)
{
    m.dynamic ? xMOVLPS_BaseDisp_Xmm(SvuEax, x, disp(m)) : xMOVLPS_M64_Xmm(m.at, x);
}
void loadHPS(int x, const MemOperand& m)
{
    m.dynamic ? xMOVHPS_Xmm_BaseDisp(x, SvuEax, disp(m)) : xMOVHPS_Xmm_M64(x, m.at);
}
void storeHPS(const MemOperand& m, int x)
{
    m.dynamic ? xMOVHPS_BaseDisp_Xmm(SvuEax, x, disp(m)) : xMOVHPS_M64_Xmm(m.at, x);
}
void shufFrom(int x, const MemOperand& m, s32 imm)
{
    m.dynamic ? xSHUFPS_Xmm_BaseDisp_Imm8(x, SvuEax, imm, disp(m)) : xSHUFPS_Xmm_M128_Imm8(x, m.at, imm);
}
// VU1's memory is always reached aligned; VU0's whole-quadword moves take the unaligned form.
void loadWhole(int x, const MemOperand& m)
{
    if (onVu1())
        m.dynamic ? xMOVAPS_Xmm_BaseDisp(x, SvuEax, disp(m)) : xMOVAPS_Xmm_M128(x, m.at);
    else
        m.dynamic ? xMOVUPS_Xmm_BaseDisp(x, SvuEax, disp(m)) : xMOVUPS_Xmm_M128(x, m.at);
}
void storeWhole(const MemOperand& m, int x)
{
    // A fixed address shows its alignment at compile time, so VU0 can use the aligned move for it
    // as well.
    if (onVu1() || (!m.dynamic && !(m.at & 15)))
        m.dynamic ? xMOVAPS_BaseDisp_Xmm(SvuEax, x, disp(m)) : xMOVAPS_M128_Xmm(m.at, x);
    else
        m.dynamic ? xMOVUPS_BaseDisp_Xmm(SvuEax, x, disp(m)) : xMOVUPS_M128_Xmm(m.at, x);
}
void storeImm(const MemOperand& m, u32 value)
{
    m.dynamic ? xMOV_BaseDisp_Imm32(SvuEax, s32(value), disp(m)) : xMOV_M32_Imm32(m.at, s32(value));
}
void storeReg(const MemOperand& m, int r)
{
    m.dynamic ? xMOV_BaseDisp_R32(SvuEax, r, disp(m)) : xMOV_M32_R32(m.at, r);
}
void loadHalfword(int r, const MemOperand& m)
{
    m.dynamic ? xMOVZX_R32_BaseDisp16(r, SvuEax, disp(m)) : xMOVZX_R32_M16(r, m.at);
}

// T receives only the masked lanes of the quadword.
void loadLanes(const MemOperand& m, int mask, u32 info)
{
    const int t = infoT(info), temp = svuInfoTemp(info);
    // Mask bits run from 8 for x down to 1 for w. T's unmasked lanes must survive, so the cases
    // without a merge use moves that leave them alone or shuffles that put them back.
    switch (mask)
    {
        case 0:
            return;
        case 3:
            loadHPS(t, m + 8);
            return;
        case 6:
            // SHUFPS takes two lanes from T and two from memory: 0x9C gives (T.x, T.w, m.y, m.z),
            // and 0x78 reorders that to (T.x, m.y, m.z, T.w). Its memory operand must be the
            // aligned start of the quadword.
            shufFrom(t, m, 0x9C);
            xSHUFPS_Xmm_Xmm_Imm8(t, t, 0x78);
            return;
        case 8:
            // MOVSS from memory clears the upper three lanes, so the word goes through temp; the
            // register form then replaces x alone.
            loadSS(temp, m);
            xMOVSS_Xmm_Xmm(t, temp);
            return;
        case 9:
            // 0xC9 gives (T.y, T.z, m.x, m.w), and 0xD2 turns that into (m.x, T.y, T.z, m.w).
            shufFrom(t, m, 0xC9);
            xSHUFPS_Xmm_Xmm_Imm8(t, t, 0xD2);
            return;
        case 12:
            loadLPS(t, m);
            return;
        case 15:
            loadWhole(t, m);
            return;
        default:
            loadWhole(temp, m);
            svuMergeXYZW(mask, temp, t);
            return;
    }
}

// VU1's VF0 and VI0 keep their constants when a VU0 store through the window may have reached them.
void keepVu1Constants(const MemOperand& m)
{
    const uptr regs = svuAddr(&VU1.VF[0]);
    const uptr vi0 = svuAddr(&VU1.VI[0]);
    // A fixed address can be checked now, and only one in the quadword of VF0 or VI0 needs the
    // repair. A computed VU0 address could be anywhere, so the repair is emitted after each such
    // store.
    if (onVu1() || (!m.dynamic && (m.at & ~15u) != regs && (m.at & ~15u) != vi0))
        return;
    for (u32 f = 0; f < 3; ++f)
        xMOV_M32_Imm32(regs + 4 * f, 0);
    xMOV_M32_Imm32(regs + 12, s32(One));
    xMOV_M32_Imm32(vi0, 0);
}

// Only the masked lanes of fs are written; VF0 is stored as its constants.
void storeLanes(const MemOperand& m, int mask, u32 info)
{
    if (!fsReg())
    {
        for (int i = 0; i < 4; ++i)
            if (mask & fieldBit(i))
                storeImm(m + 4 * i, i == 3 ? One : 0);
        keepVu1Constants(m);
        return;
    }
    const int s = infoS(info), temp = svuInfoTemp(info);
    // Memory is never read back to merge: each case stores just the masked lanes, after moving
    // them to where MOVSS, MOVLPS or MOVHPS can reach them.
    switch (mask)
    {
        case 0:
            return;
        case 1:
            xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0x27);
            storeSS(m + 12, temp);
            break;
        case 2:
            xMOVHLPS_Xmm_Xmm(temp, s);
            storeSS(m + 8, temp);
            break;
        case 3:
            storeHPS(m + 8, s);
            break;
        case 4:
            xPSHUFLW_Xmm_Xmm_Imm8(temp, s, 0x4E);
            storeSS(m + 4, temp);
            break;
        case 5:
            // 0xB1 swaps neighbours, giving (y, x, w, z), so y can be stored from s and w from
            // temp. The same shuffle afterwards undoes the swap, because s still holds the VF
            // register's value.
            xSHUFPS_Xmm_Xmm_Imm8(s, s, 0xB1);
            xMOVHLPS_Xmm_Xmm(temp, s);
            storeSS(m + 4, s);
            storeSS(m + 12, temp);
            xSHUFPS_Xmm_Xmm_Imm8(s, s, 0xB1);
            break;
        case 6:
            xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0xC9);
            storeLPS(m + 4, temp);
            break;
        case 7:
            // Gives (w, x, y, z): the high half stores y and z together, and the low lane stores
            // w.
            xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0x93);
            storeHPS(m + 4, temp);
            storeSS(m + 12, temp);
            break;
        case 8:
            storeSS(m, s);
            break;
        case 9:
            storeSS(m, s);
            xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0xFF);
            storeSS(m + 12, temp);
            break;
        case 10:
            xMOVHLPS_Xmm_Xmm(temp, s);
            storeSS(m, s);
            storeSS(m + 8, temp);
            break;
        case 11:
            storeSS(m, s);
            storeHPS(m + 8, s);
            break;
        case 12:
            storeLPS(m, s);
            break;
        case 13:
            // Gives (w, z, x, y), so the high half holds x and y and the low lane w.
            xPSHUFD_Xmm_Xmm_Imm8(temp, s, 0x4B);
            storeHPS(m, temp);
            storeSS(m + 12, temp);
            break;
        case 14:
            xMOVHLPS_Xmm_Xmm(temp, s);
            storeLPS(m, s);
            storeSS(m + 8, temp);
            break;
        default:
            storeWhole(m, s);
            break;
    }
    keepVu1Constants(m);
}

// Steps a base register by delta when it lives in a host register, else its word in memory.
void stepBaseOnly(int base, s32 delta)
{
    if (!base)
        return;
    // A load into VF0 is dropped, but its base must still step. The add is 16 bits wide, so 0xFFFF
    // + 1 wraps to 0.
    const int r = _findX86reg(base, viKind(), RM_READ | RM_WRITE);
    if (r >= 0)
        xADD_R16_Imm(r, delta);
    else
        xADD_M16_Imm(viHome(base), delta);
}

// LQD, LQI, SQD and SQI: the access at the base before (delta 1) or after (delta -1) the step.
template <bool Load>
void steppedAccess(int base, s32 delta, u32 info)
{
    const int mask = destMask();
    if (!base)
    {
        const MemOperand m = fixedAddress(0);
        Load ? loadLanes(m, mask, info) : storeLanes(m, mask, info);
        return;
    }
    const int r = _bindX86reg(-1, viKind(), base, RM_READ | RM_WRITE);
    // With a base of 5, LQD accesses quadword 4 and leaves 4, while LQI accesses 5 and leaves 6. A
    // base of 0 steps down to 0xFFFF, which VU1 wraps to quadword 0x3FF.
    if (delta < 0)
        xSUB_R16_Imm(r, 1);
    const MemOperand m = registerAddress(r, 0);
    Load ? loadLanes(m, mask, info) : storeLanes(m, mask, info);
    // The address is already a copy in EAX, so this step doesn't move the access. It is emitted
    // even for an empty mask.
    if (delta > 0)
        xADD_R16_Imm(r, 1);
}

// The offset of the first masked lane of the integer loads and stores.
u32 firstLaneOffset(int mask)
{
    // A mask of 6 (y and z) gives 4. An empty mask would give 12, so loadInteger returns before
    // asking.
    return (mask & 8) ? 0 : (mask & 4) ? 4 : (mask & 2) ? 8 : 12;
}

void loadInteger(s32 imm)
{
    const int it = itReg(), is = isReg(), mask = destMask();
    if (!it || !mask)
        return;
    const u32 offset = firstLaneOffset(mask);
    const MemOperand m = is ? address(is, imm) + offset : fixedAddress(u32(imm) * 16 + offset);
    // The destination is bound after the base has been read into EAX, so a load whose destination
    // is its own base still uses the old value. The halfword is zero-extended to fill the host
    // register.
    loadHalfword(bindViDest(it), m);
}

void storeInteger(s32 imm)
{
    const int it = itReg(), is = isReg(), mask = destMask();
    if (it)
        _markNeededX86reg(it, viKind());
    // -1 stands for VI0, which is stored as an immediate 0. Otherwise storeReg writes all 32 bits
    // of the host register to each masked lane.
    const int value = it ? bindViSource(it) : -1;
    const MemOperand m = address(is, imm);
    for (int i = 0; i < 4; ++i)
    {
        if (!(mask & fieldBit(i)))
            continue;
        if (value >= 0)
            storeReg(m + 4 * i, value);
        else
            storeImm(m + 4 * i, 0);
    }
    if (mask)
        keepVu1Constants(m);
}
} // namespace

void svuOpLQ(VURegisters&, u32 info)
{
    if (!ftReg())
        return;
    loadLanes(address(isReg(), imm11()), destMask(), info);
}

void svuOpLQD(VURegisters&, u32 info)
{
    if (!ftReg())
        stepBaseOnly(isReg(), -1);
    else
        steppedAccess<true>(isReg(), -1, info);
}

void svuOpLQI(VURegisters&, u32 info)
{
    if (!ftReg())
        stepBaseOnly(isReg(), 1);
    else
        steppedAccess<true>(isReg(), 1, info);
}

void svuOpSQ(VURegisters&, u32 info)
{
    // Stores take their base from the it field and their data from fs, whereas loads take the base
    // from is.
    storeLanes(address(itReg(), imm11()), destMask(), info);
}

void svuOpSQD(VURegisters&, u32 info)
{
    steppedAccess<false>(itReg(), -1, info);
}

void svuOpSQI(VURegisters&, u32 info)
{
    steppedAccess<false>(itReg(), 1, info);
}

void svuOpILW(VURegisters&, u32)
{
    loadInteger(imm11());
}

void svuOpILWR(VURegisters&, u32)
{
    loadInteger(0);
}

void svuOpISW(VURegisters&, u32)
{
    storeInteger(imm11());
}

void svuOpISWR(VURegisters&, u32)
{
    storeInteger(0);
}
