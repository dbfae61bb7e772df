#pragma once

// Translators of the tests' own for the few instructions the block compiler's tests need, written
// against the pass model as the real translators are: NOP (upper 0x3F), a flag-writing upper op
// (0x28, flags recorded, no code), the lower MOVE-of-nothing form (0x40), IADDIU/ISUBIU, FMAND as a
// MAC reader (analysis only), B, BAL, IBEQ, IBNE, JR and JALR. Installed for the life of the object.

#include <array>

#include "VU/VuRegisters.h"
#include "core/VU/VuMicroFixture.h"
#include "x86/microVU/MicroVuCompiler.h"
#include "x86emitter.h"

namespace TestMicroOps
{
inline u32 upperScans = 0; // pass-3 visits of the upper ops

inline VURegisters& unitOf(const MicroVUState& mVU)
{
    return mVU.index ? VU1 : VU0;
}
inline uptr vi(const MicroVUState& mVU, u32 r)
{
    return reinterpret_cast<uptr>(&unitOf(mVU).VI[r]);
}
inline u32 it(u32 code)
{
    return (code >> 16) & 15;
}
inline u32 is(u32 code)
{
    return (code >> 11) & 15;
}
// The pair after the delay slot, as a link value (address / 8).
inline u32 linkValue(const MicroVUState& mVU)
{
    return ((mVU.wordPos + 4) & mVU.progWordMask) / 2;
}

inline void upperNop(MicroVUState&, int pass)
{
    if (pass == mVUpassFlagScan)
        ++upperScans;
}

inline void upperFlagWriter(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).statusFlag.update = true;
        mVUinfo(mVU).macFlag.update = true;
    }
    else if (pass == mVUpassFlagScan)
    {
        ++upperScans;
        mVUcurState(mVU).flagsExact |= 8;
    }
}

inline void lowerNop(MicroVUState&, int) {}

inline void macReader(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).readsFlags = true;
        mVUinfo(mVU).lowerFirst = true;
        if (mVU.instrCount < 4)
            mVU.curBlock->block.entryState.flagsExact |= 2;
    }
    else if (pass == mVUpassFlagScan)
        mVUcurState(mVU).flagsExact |= 2;
}

template <bool Sub>
void addImmediate(MicroVUState& mVU, int pass)
{
    const u32 t = it(mVU.code), s = is(mVU.code);
    const u32 imm = ((mVU.code >> 10) & 0x7800) | (mVU.code & 0x7FF);
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).lowerViWrite = {u8(t), 1};
        mVU.viConst[t].valid = 0;
    }
    if (pass != mVUpassEmit || !t)
        return;
    xMOVZX_R32_M16(0, vi(mVU, s));
    xADD_R32_Imm(0, Sub ? -s32(imm) : s32(imm));
    xAND_R32_Imm(0, 0xFFFF);
    xMOV_M32_R32(vi(mVU, t), 0);
}

template <u32 Kind>
void branch(MicroVUState& mVU, int pass)
{
    if (pass != mVUpassEmit)
    {
        mVUanalyzeBranch(mVU, pass, Kind);
        return;
    }
    const u32 code = mVU.code;
    if (Kind == mVUbranchIbeq || Kind == mVUbranchIbne)
    {
        xMOVZX_R32_M16(0, vi(mVU, is(code)));
        xSUB_R32_M32(0, vi(mVU, it(code)));
        xMOV_M32_R32(reinterpret_cast<uptr>(&mVU.branchResult), 0);
    }
    if (Kind == mVUbranchJr || Kind == mVUbranchJalr)
    {
        xMOVZX_R32_M16(0, vi(mVU, is(code)));
        xSHL_R32_Imm8(0, 3);
        xMOV_M32_R32(reinterpret_cast<uptr>(&mVU.branchResult), 0);
    }
    if ((Kind == mVUbranchBal || Kind == mVUbranchJalr) && it(code))
        xMOV_M32_Imm32(vi(mVU, it(code)), s32(linkValue(mVU)));
}

// Test units at unassigned lower entries: a division (0x30) that starts a Q latency of 7, sets
// both division flags and writes its result into the Q instance it writes, and an
// elementary-function op (0x31) doing the same for P with a latency of 12.
constexpr u32 divResult = 0x40400000, efuResult = 0x40A00000, divFlagBits = 0x000C0000;

template <bool Efu>
void pendingResult(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        if (Efu)
            mVU.stallScratch.pStall = 12;
        else
            mVU.stallScratch.qStall = 7;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const int lane = Efu ? 2 + info.pWriteInst : info.qWriteInst;
    const uptr save = reinterpret_cast<uptr>(mVU.xmmSave[7]);
    xMOVAPS_M128_Xmm(save, 7);
    xMOV_M32_Imm32(save + 4 * u32(lane), s32(Efu ? efuResult : divResult));
    xMOVAPS_Xmm_M128(7, save);
    if (!Efu)
        xMOV_M32_Imm32(reinterpret_cast<uptr>(&mVU.divStatusBits), s32(divFlagBits));
}

class Installed
{
public:
    Installed() : m_upper(mVUupperOps), m_lower(mVUlowerOps)
    {
        mVUupperOps[0x3F] = upperNop;
        mVUupperOps[0x28] = upperFlagWriter;
        mVUlowerOps[0x40] = lowerNop;
        mVUlowerOps[0x08] = addImmediate<false>;
        mVUlowerOps[0x09] = addImmediate<true>;
        mVUlowerOps[0x1A] = macReader;
        mVUlowerOps[0x20] = branch<mVUbranchB>;
        mVUlowerOps[0x21] = branch<mVUbranchBal>;
        mVUlowerOps[0x24] = branch<mVUbranchJr>;
        mVUlowerOps[0x25] = branch<mVUbranchJalr>;
        mVUlowerOps[0x28] = branch<mVUbranchIbeq>;
        mVUlowerOps[0x29] = branch<mVUbranchIbne>;
        mVUlowerOps[0x30] = pendingResult<false>;
        mVUlowerOps[0x31] = pendingResult<true>;
        upperScans = 0;
    }
    ~Installed()
    {
        mVUupperOps = m_upper;
        mVUlowerOps = m_lower;
    }
    Installed(const Installed&) = delete;
    Installed& operator=(const Installed&) = delete;

private:
    std::array<MicroVUOpFn, 64> m_upper;
    std::array<MicroVUOpFn, 128> m_lower;
};
} // namespace TestMicroOps

// Encodings the VU fixture's encoder does not have.
namespace Enc
{
constexpr u32 bal(u32 it, s32 offset)
{
    return lower(0x21, 0, it, 0, u32(offset));
}
constexpr u32 jr(u32 is)
{
    return lower(0x24, 0, 0, is, 0);
}
constexpr u32 jalr(u32 it, u32 is)
{
    return lower(0x25, 0, it, is, 0);
}
constexpr u32 ibeq(u32 it, u32 is, s32 offset)
{
    return lower(0x28, 0, it, is, u32(offset));
}
constexpr u32 ibne(u32 it, u32 is, s32 offset)
{
    return lower(0x29, 0, it, is, u32(offset));
}
constexpr u32 flagWriter = upper(0x28, 15, 1, 1, 1);
} // namespace Enc
