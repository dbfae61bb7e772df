// Lower translators of the integer unit, the register transfers, the data-memory loads and stores,
// the flag readers and setters, the random-number register and the VIF TOP reads.

#include <algorithm>

#include "Hw/Hw.h"
#include "VIF/Vif.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86emitter.h"

using namespace MicroVuLower;

namespace MicroVuLower
{
// Stalls are counted per field, so a read of x does not wait for a pending w. The pair's
// stallCycles is raised to the longest wait found, because several reads of one pair overlap
// rather than add up. VF0 is constant and is skipped.
void analyzeVfRead(MicroVUState& mVU, int slot, u32 reg, int xyzw)
{
    if (!reg)
        return;
    MicroVUOpInfo& info = mVUinfo(mVU);
    MicroVUVfUse& use = info.lowerVfRead[slot];
    use.reg = u8(reg);
    for (u32 f = 0; f < 4; ++f)
    {
        if (!(xyzw & fieldMask(f)))
            continue;
        info.stallCycles = std::max(info.stallCycles, mVUcurState(mVU).vfStall[reg][f]);
        (f == 0 ? use.x : f == 1 ? use.y : f == 2 ? use.z : use.w) = true;
    }
}

// The write goes into stallScratch, while analyzeVfRead looks at mVUcurState, so an op that reads
// and writes the same register does not stall on its own result, whichever call comes first.
void analyzeVfWrite(MicroVUState& mVU, u32 reg, int xyzw)
{
    if (!reg)
        return;
    MicroVUOpInfo& info = mVUinfo(mVU);
    mVU.stallScratch.lowerVfReg = u8(reg);
    info.lowerVfWrite.reg = u8(reg);
    for (u32 f = 0; f < 4; ++f)
    {
        if (!(xyzw & fieldMask(f)))
            continue;
        // A written field is charged four cycles; fields outside the mask keep their scratch entry
        // untouched.
        mVU.stallScratch.lowerVfStall[f] = 4;
        (f == 0   ? info.lowerVfWrite.x
         : f == 1 ? info.lowerVfWrite.y
         : f == 2 ? info.lowerVfWrite.z
                  : info.lowerVfWrite.w) = true;
    }
}

void analyzeViRead(MicroVUState& mVU, int slot, u32 reg)
{
    if (!reg)
        return;
    MicroVUOpInfo& info = mVUinfo(mVU);
    info.stallCycles = std::max(info.stallCycles, mVUcurState(mVU).viStall[reg]);
    info.lowerViRead[slot] = {u8(reg), 1};
}

// Besides recording the latency, this forgets any constant known for the register. A caller that
// wants to record a new constant has to do so after this call, as immediateOp does.
void analyzeViWrite(MicroVUState& mVU, u32 reg, u8 latency)
{
    if (!reg)
        return;
    mVU.viConst[reg].valid = 0;
    mVU.stallScratch.viReg = u8(reg);
    mVU.stallScratch.viStall = latency;
    mVUinfo(mVU).lowerViWrite = {u8(reg), latency};
}

// The result is zero-extended to 32 bits. The flag comparisons and the address arithmetic depend
// on a clear upper half, and MFIR has to sign-extend by itself. VI0 becomes zero without touching
// memory.
void loadVi(const MicroVUState& mVU, int x86reg, u32 reg)
{
    if (reg)
        xMOVZX_R32_M16(x86reg, viAddress(mVU, reg));
    else
        xXOR_R32_R32(x86reg, x86reg);
}

// Stores the low 16 bits of eax, so callers may leave carries above bit 15. Ecx survives, which
// emitStepBase relies on for its address, but edx is overwritten when the old value is saved.
void storeVi(MicroVUState& mVU, u32 reg)
{
    // The old value has to be copied before the store replaces it. This also happens for VI0,
    // where the store itself is dropped.
    if (mVUinfo(mVU).saveViForBranch)
    {
        xMOVZX_R32_M16(Edx, viAddress(mVU, reg));
        xMOV_M32_R32(wordAddress(mVU.viSavedValue), Edx);
    }
    if (reg)
        xMOV_M16_R16(viAddress(mVU, reg), Eax);
}
} // namespace MicroVuLower

namespace
{
bool singleField(int xyzw)
{
    // Mask bits run from x = 8 down to w = 1.
    return xyzw == 8 || xyzw == 4 || xyzw == 2 || xyzw == 1;
}
// The highest field of the mask wins: 6 (y and z) gives 1. An empty mask falls through to 3.
u32 fieldIndex(int xyzw)
{
    return xyzw & 8 ? 0 : xyzw & 4 ? 1 : xyzw & 2 ? 2 : 3;
}

// A lane-0 value spread over every field the write-only register r stores.
void spread(int r, int xyzw)
{
    // A single-field value stays in lane 0, the place where emitLoadQuad also leaves one, so no
    // shuffle is needed.
    if (!singleField(xyzw))
        xPSHUFD_Xmm_Xmm_Imm8(r, r, 0);
}

// The three-register integer ops: analysis, and the nop when Id is VI0.
bool analyzeThreeReg(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    // True comes back in the emit pass alone, so callers need just one early return to cover every
    // other pass.
    if (pass != mVUpassAnalyze)
        return pass == mVUpassEmit;
    // The reads are recorded even when Id is VI0, so the pair still waits for its sources.
    analyzeViRead(mVU, 0, is(code));
    analyzeViRead(mVU, 1, it(code));
    if (!id(code))
        mVUinfo(mVU).lowerIsNop = true;
    analyzeViWrite(mVU, id(code), 1);
    return false;
}

// Adds or subtracts an immediate in 16 bits. With propagate set and VI0 as the source, the result
// is the immediate itself and is remembered as a compile-time constant: -1 is recorded as 0xFFFF.
template <bool Add>
void immediateOp(MicroVUState& mVU, int pass, s32 imm, bool propagate)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        if (!it(code))
            mVUinfo(mVU).lowerIsNop = true;
        analyzeViWrite(mVU, it(code), 1);
        // This has to follow analyzeViWrite, which clears the valid mark of the same entry.
        if (propagate && it(code) && !is(code))
            mVU.viConst[it(code)] = {1, u32(imm) & 0xFFFF};
        return;
    }
    if (pass != mVUpassEmit)
        return;
    loadVi(mVU, Eax, is(code));
    // The 16-bit forms wrap like the register does: 0xFFFF + 1 gives 0.
    if (Add)
        xADD_R16_Imm(Eax, imm);
    else
        xSUB_R16_Imm(Eax, imm);
    storeVi(mVU, it(code));
}

s32 imm15(u32 code)
{
    // Bits 21-24 of the opcode become bits 11-14 above the low eleven, so the result runs from 0
    // to 0x7FFF and is not sign-extended. For 0x01E007FF the parts are 0x7800 and 0x7FF.
    return s32(((code >> 10) & 0x7800) | (code & 0x7FF));
}

// ---- data memory -------------------------------------------------------------------------------

// Where a memory op's quadword is: a compile-time address, or (dynamic) ecx at run time.
struct DataAddress
{
    // When set, the address is in ecx, and no code emitted before the access may overwrite that
    // register.
    bool dynamic;
    // A host byte address, meaningful when dynamic is false; the run-time paths leave it 0.
    uptr at;
};

// ecx holds the quadword address; leaves the host address in ecx.
void emitAddressWrap(const MicroVUState& mVU)
{
    // The host pointer is baked into the emitted code as an immediate, so the data memory must
    // stay where it is for as long as that code can run.
    const uptr data = reinterpret_cast<uptr>(unitOf(mVU).dataMemory);
    if (mVU.index)
    {
        // 0x400 quadwords of 16 bytes: the index wraps first and is then scaled, so 0x401 becomes
        // byte offset 0x10.
        xAND_R32_Imm(Ecx, 0x3FF);
        xSHL_R32_Imm8(Ecx, 4);
        xADD_R32_Imm(Ecx, s32(data));
        return;
    }
    // Quadwords 0x400-0x43F of VU0 are VU1's VF and VI registers.
    xTEST_R32_Imm32(Ecx, 0x400);
    // Bit 10 of the quadword address alone picks the window. An address such as 0x800 has it clear
    // and wraps into VU0's own memory through the 0xFF mask.
    u32* window = xEmitJccRel32(xCC_NE, 0);
    xAND_R32_Imm(Ecx, 0xFF);
    xSHL_R32_Imm8(Ecx, 4);
    xADD_R32_Imm(Ecx, s32(data));
    u32* done = xJMP_Rel32(0);
    xPatchRel32(window);
    // The window is 64 quadwords, counted from VF0. Quadword 0x420 becomes index 0x20, which is
    // the slot of VI0.
    xAND_R32_Imm(Ecx, 0x3F);
    xSHL_R32_Imm8(Ecx, 4);
    xADD_R32_Imm(Ecx, s32(reinterpret_cast<uptr>(&VU1.VF[0])));
    xPatchRel32(done);
}

// VI[base] + offset; for VI0 the address is known at compile time.
DataAddress emitAddress(const MicroVUState& mVU, u32 base, s32 offset)
{
    if (!base)
    {
        // The same VU1 register window as the run-time path.
        const u32 q = u32(offset);
        // A negative offset wraps through the unsigned cast. For VU0 an offset of -1 has bit 0x400
        // set and gives window quadword 0x3F, the same place the emitted code would reach.
        if (!mVU.index && (q & 0x400))
            return {false, reinterpret_cast<uptr>(&VU1.VF[0]) + (q & 0x3F) * 16};
        const u32 mask = mVU.index ? 0x3FF : 0xFF;
        return {false, reinterpret_cast<uptr>(unitOf(mVU).dataMemory) + (q & mask) * 16};
    }
    // The sum is made in 32 bits without a 16-bit wrap. That is harmless, since emitAddressWrap
    // looks at the low eleven bits at most: 0xFFFF + 1 = 0x10000 lands on quadword 0.
    loadVi(mVU, Ecx, base);
    if (offset)
        xADD_R32_Imm(Ecx, offset);
    emitAddressWrap(mVU);
    return {true, 0};
}

// LQI/SQI (Down false) and LQD/SQD: the base register moves by one; the address is ecx's.
DataAddress emitStepBase(MicroVUState& mVU, u32 base, bool down)
{
    if (!base)
    {
        // VI0 does not move, but storeVi is still called because it may have to save the
        // register's value for a branch. The decrementing form then addresses quadword -1, as 0 -
        // 1 would.
        storeVi(mVU, 0);
        return emitAddress(mVU, 0, down ? -1 : 0);
    }
    // The decrementing form uses the new value as its address, so ecx is lowered first and then
    // copied to eax for the store.
    if (down)
    {
        loadVi(mVU, Ecx, base);
        xSUB_R16_Imm(Ecx, 1);
        xMOV_R32_R32(Eax, Ecx);
    }
    else
    {
        // The incrementing form uses the old value: ecx keeps it while eax takes the value plus
        // one.
        loadVi(mVU, Eax, base);
        xMOV_R32_R32(Ecx, Eax);
        xADD_R16_Imm(Eax, 1);
    }
    // The register receives the full 16-bit value from eax; just the copy in ecx is wrapped to the
    // memory size.
    storeVi(mVU, base);
    emitAddressWrap(mVU);
    return {true, 0};
}

// VU0 may store through its window into VU1's registers, but VU1's VF0 and VI0 stay constant: a
// store that may have reached them puts the constants back.
void keepVu1Constants(const MicroVUState& mVU, const DataAddress& a)
{
    const uptr regs = reinterpret_cast<uptr>(&VU1.VF[0]);
    // A compile-time address needs the repair when it is exactly the VF0 or the VI0 slot. For a
    // run-time address there is no test, and the constants are rewritten after the store.
    if (mVU.index || (!a.dynamic && a.at != regs && a.at != regs + 32 * 16))
        return;
    // VF0 is (0, 0, 0, 1.0), and 0x3F800000 is the bit pattern of 1.0. Immediate stores leave ecx
    // and the other registers alone.
    for (u32 f = 0; f < 3; ++f)
        xMOV_M32_Imm32(regs + 4 * f, 0);
    xMOV_M32_Imm32(regs + 12, 0x3F800000);
    xMOV_M32_Imm32(reinterpret_cast<uptr>(&VU1.VI[0]), 0);
}

// For a run-time address ecx must still hold what emitAddress or emitStepBase left there. A single
// field is loaded into lane 0 from its own word, e.g. z from byte 8; otherwise the whole aligned
// quadword is read, and the mask given to bindReg names the fields meant for vf.
void emitLoadQuad(MicroVUState& mVU, const DataAddress& a, u32 vf, int xyzw)
{
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int r = ra.bindReg(-1, int(vf), xyzw);
    if (!a.dynamic)
        mVUloadXYZW(r, a.at, xyzw);
    else if (singleField(xyzw))
        xMOVSS_Xmm_BaseDisp(r, Ecx, s32(4 * fieldIndex(xyzw)));
    else
        xMOVAPS_Xmm_BaseDisp(r, Ecx, 0);
    ra.clearNeeded(r);
}

// Stores the masked fields and leaves the other words of the quadword unwritten. The source is
// bound with the same mask, so a single field is taken from lane 0, while a mask of several fields
// leaves each one in its own lane.
void emitStoreQuad(MicroVUState& mVU, const DataAddress& a, u32 vf, int xyzw)
{
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int r = ra.bindReg(int(vf), 0, xyzw);
    if (!a.dynamic)
        mVUstoreXYZW(r, a.at, xyzw);
    else if (xyzw == 15)
        xMOVAPS_BaseDisp_Xmm(Ecx, r, 0);
    else if (singleField(xyzw))
        xMOVSS_BaseDisp_Xmm(Ecx, r, s32(4 * fieldIndex(xyzw)));
    else
    {
        // The shuffles go to a temporary, since r must keep its lanes for the later turns of the
        // loop.
        const int t = ra.takeTemp();
        for (u32 f = 0; f < 4; ++f)
        {
            if (!(xyzw & fieldMask(f)))
                continue;
            if (f == 0)
                xMOVSS_BaseDisp_Xmm(Ecx, r, 0);
            else
            {
                // f * 0x55 repeats the lane number in all four selectors: for z, 2 * 0x55 = 0xAA
                // copies lane 2 everywhere, so MOVSS can store it. Field x is in lane 0 already.
                xPSHUFD_Xmm_Xmm_Imm8(t, r, s32(f * 0x55));
                xMOVSS_BaseDisp_Xmm(Ecx, t, s32(4 * f));
            }
        }
        ra.clearNeeded(t);
    }
    ra.clearNeeded(r);
    keepVu1Constants(mVU, a);
}

// Loads take the base from Is and stores take it from It. The base is both read and written, so
// the pair waits for it and later pairs see a fresh write.
template <bool Load, bool Down>
void stepMemoryOp(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    const u32 base = Load ? is(code) : it(code);
    if (pass == mVUpassAnalyze)
    {
        MicroVUOpInfo& info = mVUinfo(mVU);
        if (Load)
        {
            analyzeViRead(mVU, 0, base);
            analyzeVfWrite(mVU, ft(code), int(dest(code)));
            // A load into VF0 still has to move the base register, so just the VF write is
            // dropped. With VI0 as the base as well, nothing is left to do and the pair's lower
            // half is a nop.
            if (!ft(code))
            {
                if (base)
                    info.dropLowerVfWrite = true;
                else
                    info.lowerIsNop = true;
            }
        }
        else
        {
            analyzeVfRead(mVU, 0, fs(code), int(dest(code)));
            analyzeViRead(mVU, 0, base);
        }
        analyzeViWrite(mVU, base, 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // Emitted before the drop test below, because the step of the base is needed even when no data
    // is loaded.
    const DataAddress a = emitStepBase(mVU, base, Down);
    if (Load && !mVUinfo(mVU).dropLowerVfWrite)
        emitLoadQuad(mVU, a, ft(code), int(dest(code)));
    else if (!Load)
        emitStoreQuad(mVU, a, fs(code), int(dest(code)));
}

// Byte offset of the field inside its quadword; with several fields in the mask the highest one
// counts, so 0xC reads x at offset 0.
u32 fieldOffset(int xyzw)
{
    return 4 * fieldIndex(xyzw);
}

template <bool Offset>
void integerLoad(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        if (!it(code))
            mVUinfo(mVU).lowerIsNop = true;
        // Loaded integers are recorded with four cycles instead of the one of the arithmetic ops,
        // and analyzeViRead turns that into stalls for an early reader.
        analyzeViWrite(mVU, it(code), 4);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const DataAddress a = emitAddress(mVU, is(code), Offset ? imm11(code) : 0);
    const u32 off = fieldOffset(int(dest(code)));
    if (a.dynamic)
        xMOVZX_R32_BaseDisp16(Eax, Ecx, s32(off));
    else
        xMOVZX_R32_M16(Eax, a.at + off);
    storeVi(mVU, it(code));
}

template <bool Offset>
void integerStore(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        analyzeViRead(mVU, 1, it(code));
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const DataAddress a = emitAddress(mVU, is(code), Offset ? imm11(code) : 0);
    // The upper half of eax is zero, so each selected 32-bit word receives the 16-bit value with
    // its high half cleared.
    loadVi(mVU, Eax, it(code));
    for (u32 f = 0; f < 4; ++f)
    {
        if (!(dest(code) & u32(fieldMask(f))))
            continue;
        if (a.dynamic)
            xMOV_BaseDisp_R32(Ecx, Eax, s32(4 * f));
        else
            xMOV_M32_R32(a.at + 4 * f, Eax);
    }
    keepVu1Constants(mVU, a);
}

// ---- flags -------------------------------------------------------------------------------------

u32 imm12(u32 code)
{
    // Opcode bit 21 supplies bit 11 above the low eleven bits: 0x200001 gives 0x801.
    return ((code >> 21) & 1) << 11 | (code & 0x7FF);
}
u32 imm24(u32 code)
{
    return code & 0xFFFFFF;
}

// The VU status bits of imm in microVU's layout; sticky only for FSSET.
u32 statusImmediate(u32 imm, bool stickyOnly)
{
    // Entry b is the microVU mask for VU status bit b. Bits 0, 1, 6 and 7 stand for groups of four
    // bits, the others for one bit each. An immediate of 0x41 gives 0xF0F, or just 0xF with
    // stickyOnly.
    static constexpr u32 bits[12] = {0xF00, 0xF000, 0x10000,  0x20000,  0x40000,   0x80000,
                                     0xF,   0xF0,   0x400000, 0x800000, 0x1000000, 0x2000000};
    u32 v = 0;
    for (u32 b = stickyOnly ? 6 : 0; b < 12; ++b)
        if (imm & (1u << b))
            v |= bits[b];
    return v;
}

// The nearest earlier status-updating pair at least three cycles back computes what the reader
// needs.
void findStatusProducer(MicroVUState& mVU, bool mac)
{
    // mVUinfo follows wordPos, so the walk moves it back a pair (two words) at a time, wrapping at
    // the program size. It must be restored before returning, or the caller would go on analyzing
    // the wrong pair.
    const u32 saved = mVU.wordPos;
    u32 sum = 0;
    for (u32 i = 0; i < mVU.instrCount; ++i)
    {
        // The distance is one cycle per pair plus the stalls. Without stalls the first pair to
        // reach 3 is the fourth one back; a reader that itself stalls for three cycles can use the
        // pair right before it.
        sum += mVUinfo(mVU).stallCycles;
        mVU.wordPos = (mVU.wordPos - 2) & mVU.progWordMask;
        MicroVUOpInfo& pair = mVUinfo(mVU);
        if (pair.statusFlag.update && sum >= 3)
        {
            (mac ? pair.macFlag.update : pair.statusFlag.updateNonSticky) = true;
            break;
        }
        ++sum;
    }
    mVU.wordPos = saved;
}

void needFlagsExact(MicroVUState& mVU, u8 bit)
{
    // With fewer than four pairs before the reader, the producer may lie ahead of the block, so
    // the block's entry state has to ask for exact flags. The bits are those of the flag scan: 1
    // status, 2 MAC, 4 clip.
    if (mVU.instrCount < 4)
        mVU.curBlock->block.entryState.flagsExact |= bit;
}

// MicroVU status in ecx to the VU layout in eax (eax zero on entry).
void emitStatusToVu()
{
    // Each four-bit group collapses into one VU bit, which is set when any bit of the group is.
    static constexpr struct
    {
        s32 test, set;
    } bits[] = {{0xF00, 1}, {0xF000, 2}, {0xF, 0x40}, {0xF0, 0x80}};
    for (const auto& b : bits)
    {
        xTEST_R32_Imm32(Ecx, b.test);
        u8* skip = xJE_Rel8(0);
        xOR_R32_Imm(Eax, b.set);
        xPatchRel8(skip);
    }
    xMOV_R32_R32(Edx, Ecx);
    // The single-bit flags sit 14 places above their VU positions: 0x10000 becomes 4. The low half
    // is cleared first, or bits 14 and 15 of the 0xF000 group would slide into bits 0 and 1.
    xAND_R32_Imm(Edx, s32(0xFFFF0000));
    xSHR_R32_Imm8(Edx, 14);
    xOR_R32_R32(Eax, Edx);
}

enum FlagOp
{
    FlagAnd,
    FlagOr,
    FlagEq
};

// FSAND and FSOR convert the status to the VU layout and combine it with the immediate. FSEQ goes
// the other way and compares in microVU's layout, with the immediate converted at compile time.
template <FlagOp Op>
void statusReader(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassFlagScan)
    {
        mVUcurState(mVU).flagsExact |= 1;
        return;
    }
    if (pass == mVUpassAnalyze)
    {
        info.readsFlags = true;
        // A VI0 target returns before flagHack is cleared and before a producer is marked, so a
        // reader without a result does not force exact flags here.
        if (!it(code))
        {
            info.lowerIsNop = true;
            return;
        }
        analyzeViWrite(mVU, it(code), 1);
        mVU.flagHack = 0;
        info.lowerFirst = true;
        findStatusProducer(mVU, false);
        needFlagsExact(mVU, 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const int status = mVUstatusReg(info.statusFlag.readInst);
    if (Op == FlagEq)
    {
        // The work is done on a copy, since the status instance lives in a host register that
        // later readers may need.
        xMOV_R32_R32(Eax, status);
        // A partly set group is filled up, 0x300 to 0xF00, because statusImmediate produces whole
        // groups; otherwise equal VU flags would compare as different.
        for (s32 mask : {0xF00, 0xF000, 0xF, 0xF0})
        {
            xTEST_R32_Imm32(Eax, mask);
            u8* skip = xJE_Rel8(0);
            xOR_R32_Imm(Eax, mask);
            xPatchRel8(skip);
        }
        // The XOR is zero on a match, and 0 - 1 has bit 31 set, so the shift gives 1. A small
        // nonzero difference such as 4 becomes 3 and gives 0.
        xXOR_R32_Imm(Eax, s32(statusImmediate(imm12(code), false)));
        xSUB_R32_Imm(Eax, 1);
        xSHR_R32_Imm8(Eax, 31);
    }
    else
    {
        xXOR_R32_R32(Eax, Eax);
        xMOV_R32_R32(Ecx, status);
        emitStatusToVu();
        if (Op == FlagAnd)
            xAND_R32_Imm(Eax, s32(imm12(code)));
        else
            xOR_R32_Imm(Eax, s32(imm12(code)));
    }
    storeVi(mVU, it(code));
}

template <FlagOp Op>
void macReader(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassFlagScan)
    {
        mVUcurState(mVU).flagsExact |= 2;
        return;
    }
    if (pass == mVUpassAnalyze)
    {
        info.readsFlags = true;
        // Recorded ahead of the VI0 exit, so the pair waits for Is even when it turns into a nop.
        analyzeViRead(mVU, 0, is(code));
        if (!it(code))
        {
            info.lowerIsNop = true;
            return;
        }
        analyzeViWrite(mVU, it(code), 1);
        info.lowerFirst = true;
        findStatusProducer(mVU, true);
        needFlagsExact(mVU, 2);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // The MAC flags are kept in memory as four instances, unlike the status instances, which are
    // in host registers; the mask keeps the index within the four.
    xMOVZX_R32_M16(Eax, wordAddress(mVU.macFlagInst[info.macFlag.readInst & 3]));
    loadVi(mVU, Ecx, is(code));
    if (Op == FlagAnd)
        xAND_R32_R32(Eax, Ecx);
    else if (Op == FlagOr)
        xOR_R32_R32(Eax, Ecx);
    else
    {
        // Both operands are zero-extended 16-bit values, so their XOR is at most 0xFFFF, and bit
        // 31 after the subtraction is set for equal values alone.
        xXOR_R32_R32(Eax, Ecx);
        xSUB_R32_Imm(Eax, 1);
        xSHR_R32_Imm8(Eax, 31);
    }
    storeVi(mVU, it(code));
}

// Instances 0-3 are the block's own copies; a higher number selects the clip flag in the VI
// register file. FCSET uses the same choice for its destination.
uptr clipSource(const MicroVUState& mVU, u32 inst)
{
    return inst > 3 ? viAddress(mVU, VuRegClipFlag) : wordAddress(mVU.clipFlagInst[inst]);
}

enum ClipOp
{
    ClipAnd,
    ClipOr,
    ClipEq,
    ClipGet
};

template <ClipOp Op>
void clipReader(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    // The three tests write their 0 or 1 to VI1, whatever the opcode's It field says; FCGET alone
    // uses It.
    const u32 target = Op == ClipGet ? it(code) : 1;
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassFlagScan)
    {
        mVUcurState(mVU).flagsExact |= 4;
        return;
    }
    if (pass == mVUpassAnalyze)
    {
        info.lowerFirst = true;
        info.readsFlags = true;
        needFlagsExact(mVU, 4);
        analyzeViWrite(mVU, target, 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    xMOV_R32_M32(Eax, clipSource(mVU, info.clipFlag.readInst));
    switch (Op)
    {
        case ClipAnd:
            // Any common bit makes the sum carry into bit 24: 1 + 0xFFFFFF = 0x1000000 gives 1,
            // while 0 + 0xFFFFFF gives 0.
            xAND_R32_Imm(Eax, s32(imm24(code)));
            xADD_R32_Imm(Eax, 0xFFFFFF);
            xSHR_R32_Imm8(Eax, 24);
            break;
        case ClipOr:
            // The result is 1 when all 24 bits are set, since just 0xFFFFFF + 1 reaches bit 24.
            // This needs the top byte of the clip value to be zero.
            xOR_R32_Imm(Eax, s32(imm24(code)));
            xADD_R32_Imm(Eax, 1);
            xSHR_R32_Imm8(Eax, 24);
            break;
        case ClipEq:
            xXOR_R32_Imm(Eax, s32(imm24(code)));
            xSUB_R32_Imm(Eax, 1);
            xSHR_R32_Imm8(Eax, 31);
            break;
        case ClipGet:
            xAND_R32_Imm(Eax, 0xFFF);
            break;
    }
    storeVi(mVU, target);
}

// ---- random-number register --------------------------------------------------------------------

uptr rAddress(const MicroVUState& mVU)
{
    return viAddress(mVU, VuRegR);
}

// RINIT and RXOR: the selected field's fraction; false for VF0's x, y and z (zero).
bool loadFraction(MicroVUState& mVU)
{
    const u32 code = mVU.code;
    // In this case no code is emitted and eax holds nothing useful, so the caller must handle a
    // zero fraction itself.
    if (!fs(code) && fsf(code) != 3)
        return false;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int r = ra.bindReg(int(fs(code)), 0, fieldMask(fsf(code)), true);
    xMOVD_R32_Xmm(Eax, r);
    // Keeps the 23 mantissa bits and drops the sign and exponent.
    xAND_R32_Imm(Eax, 0x7FFFFF);
    ra.clearNeeded(r);
    return true;
}

// RINIT and RXOR pass true and have a VF source field; RNEXT and RGET pass false and have a VF
// target. All four record a one-cycle stall for R.
void analyzeRandom(MicroVUState& mVU, bool reads)
{
    const u32 code = mVU.code;
    mVU.stallScratch.rStall = 1;
    if (reads)
        analyzeVfRead(mVU, 0, fs(code), fieldMask(fsf(code)));
    else
        analyzeVfWrite(mVU, ft(code), int(dest(code)));
}

// The value in edx (or eax) into the dest fields of Ft, unless the write is dropped.
void writeRandom(MicroVUState& mVU, int from)
{
    if (mVUinfo(mVU).dropLowerVfWrite || !ft(mVU.code))
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    const int r = ra.bindReg(-1, int(ft(mVU.code)), int(dest(mVU.code)));
    xMOVD_Xmm_R32(r, from);
    spread(r, int(dest(mVU.code)));
    ra.clearNeeded(r);
}

uptr vifWord(const MicroVUState& mVU, u32 reg)
{
    const u32 base = mVU.index ? vif1Regs.base : vif0Regs.base;
    // This is an address and not a value, so the emitted code reads the register when it runs. The
    // mask keeps the offset word-aligned and within 64 KB.
    return reinterpret_cast<uptr>(&eeHwRegs.image[(base + reg) & 0xFFFC]);
}

template <bool Itop>
void vifTop(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        if (!it(code))
            mVUinfo(mVU).lowerIsNop = true;
        analyzeViWrite(mVU, it(code), 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    xMOVZX_R32_M16(Eax, vifWord(mVU, Itop ? VifItop : VifTopReg));
    // ITOP is cut to the unit's data-memory size in quadwords; TOP is passed on as read.
    if (Itop)
        xAND_R32_Imm(Eax, mVU.index ? 0x3FF : 0xFF);
    storeVi(mVU, it(code));
}
} // namespace

// ---- integer unit ------------------------------------------------------------------------------

void mVUlowerIADD(MicroVUState& mVU, int pass)
{
    if (!analyzeThreeReg(mVU, pass))
        return;
    const u32 code = mVU.code;
    loadVi(mVU, Eax, is(code));
    // Doubling eax saves the second load. The 32-bit add may carry into bit 16, which storeVi
    // leaves behind.
    if (it(code) == is(code))
        xADD_R32_R32(Eax, Eax);
    else
    {
        loadVi(mVU, Ecx, it(code));
        xADD_R32_R32(Eax, Ecx);
    }
    storeVi(mVU, id(code));
}

void mVUlowerISUB(MicroVUState& mVU, int pass)
{
    if (!analyzeThreeReg(mVU, pass))
        return;
    const u32 code = mVU.code;
    // A register minus itself is zero, so neither operand is loaded.
    if (it(code) == is(code))
        xXOR_R32_R32(Eax, Eax);
    else
    {
        loadVi(mVU, Eax, is(code));
        loadVi(mVU, Ecx, it(code));
        xSUB_R16_R16(Eax, Ecx);
    }
    storeVi(mVU, id(code));
}

template <bool Or>
void logicOp(MicroVUState& mVU, int pass)
{
    if (!analyzeThreeReg(mVU, pass))
        return;
    const u32 code = mVU.code;
    loadVi(mVU, Eax, is(code));
    // For equal sources both AND and OR return the operand, so the loaded value is already the
    // result.
    if (it(code) != is(code))
    {
        loadVi(mVU, Ecx, it(code));
        if (Or)
            xOR_R32_R32(Eax, Ecx);
        else
            xAND_R32_R32(Eax, Ecx);
    }
    storeVi(mVU, id(code));
}

void mVUlowerIAND(MicroVUState& mVU, int pass)
{
    logicOp<false>(mVU, pass);
}

void mVUlowerIOR(MicroVUState& mVU, int pass)
{
    logicOp<true>(mVU, pass);
}

void mVUlowerIADDI(MicroVUState& mVU, int pass)
{
    // The shifts cut out bits 6-10 and sign-extend them, giving -16 to 15; 0x7C0 yields -1.
    immediateOp<true>(mVU, pass, s32(mVU.code << 21) >> 27, true);
}

void mVUlowerIADDIU(MicroVUState& mVU, int pass)
{
    immediateOp<true>(mVU, pass, imm15(mVU.code), true);
}

void mVUlowerISUBIU(MicroVUState& mVU, int pass)
{
    // No constant is propagated, because immediateOp would record the immediate itself while 0 -
    // imm is its negative.
    immediateOp<false>(mVU, pass, imm15(mVU.code), false);
}

// ---- transfers ---------------------------------------------------------------------------------

void mVUlowerMOVE(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), int(dest(code)));
        analyzeVfWrite(mVU, ft(code), int(dest(code)));
        // A copy onto itself changes nothing, whatever the mask, so it is dropped like a write to
        // VF0.
        if (!ft(code) || ft(code) == fs(code))
            mVUinfo(mVU).lowerIsNop = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // The register allocator does the copy: binding Fs as source and Ft as target with the dest
    // mask is all that is emitted.
    const int r = mVU.regAllocator.bindReg(int(fs(code)), int(ft(code)), int(dest(code)));
    mVU.regAllocator.clearNeeded(r);
}

void mVUlowerMR32(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    const int d = int(dest(code));
    if (pass == mVUpassAnalyze)
    {
        // Each target field reads its right-hand neighbour and w reads x, so the mask is rotated:
        // dest y (4) reads z (2), dest w (1) reads x (8).
        analyzeVfRead(mVU, 0, fs(code), (d >> 1) | ((d & 1) << 3));
        analyzeVfWrite(mVU, ft(code), d);
        if (!ft(code))
            mVUinfo(mVU).lowerIsNop = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    MicroVURegAlloc& ra = mVU.regAllocator;
    // The source is bound whole and apart from the target, since fields change lanes on the way.
    const int src = ra.bindReg(int(fs(code)));
    const int r = ra.bindReg(-1, int(ft(code)), d);
    // A single target field takes the next field of the source, e.g. y takes index 2. For several
    // fields the selector 0x39 rotates the lanes to y, z, w, x.
    if (singleField(d))
        mVUbroadcastField(r, src, int((fieldIndex(d) + 1) & 3));
    else
        xPSHUFD_Xmm_Xmm_Imm8(r, src, 0x39);
    ra.clearNeeded(r);
    ra.clearNeeded(src);
}

void mVUlowerMFIR(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        analyzeVfWrite(mVU, ft(code), int(dest(code)));
        if (!ft(code))
            mVUinfo(mVU).lowerIsNop = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    loadVi(mVU, Eax, is(code));
    // The VF field receives a signed 32-bit integer, not a float: 0xFFFF becomes 0xFFFFFFFF.
    xMOVSX_R32_R16(Eax, Eax);
    const int r = mVU.regAllocator.bindReg(-1, int(ft(code)), int(dest(code)));
    xMOVD_Xmm_R32(r, Eax);
    spread(r, int(dest(code)));
    mVU.regAllocator.clearNeeded(r);
}

void mVUlowerMTIR(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), fieldMask(fsf(code)));
        if (!it(code))
            mVUinfo(mVU).lowerIsNop = true;
        analyzeViWrite(mVU, it(code), 1);
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // The raw bits of the field are moved without conversion, and storeVi keeps the low 16 of
    // them.
    const int r = mVU.regAllocator.bindReg(int(fs(code)), 0, fieldMask(fsf(code)), true);
    xMOVD_R32_Xmm(Eax, r);
    mVU.regAllocator.clearNeeded(r);
    storeVi(mVU, it(code));
}

void mVUlowerXTOP(MicroVUState& mVU, int pass)
{
    vifTop<false>(mVU, pass);
}

void mVUlowerXITOP(MicroVUState& mVU, int pass)
{
    vifTop<true>(mVU, pass);
}

// ---- data memory -------------------------------------------------------------------------------

void mVUlowerLQ(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        analyzeVfWrite(mVU, ft(code), int(dest(code)));
        if (!ft(code))
            mVUinfo(mVU).lowerIsNop = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // The address is emitted while the arguments are evaluated, before the target register is
    // bound.
    emitLoadQuad(mVU, emitAddress(mVU, is(code), imm11(code)), ft(code), int(dest(code)));
}

// Unlike the load, this has no nop case: storing VF0 still writes its constants to memory.
void mVUlowerSQ(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    if (pass == mVUpassAnalyze)
    {
        analyzeVfRead(mVU, 0, fs(code), int(dest(code)));
        analyzeViRead(mVU, 0, it(code));
        return;
    }
    if (pass != mVUpassEmit)
        return;
    emitStoreQuad(mVU, emitAddress(mVU, it(code), imm11(code)), fs(code), int(dest(code)));
}

void mVUlowerLQI(MicroVUState& mVU, int pass)
{
    stepMemoryOp<true, false>(mVU, pass);
}

void mVUlowerLQD(MicroVUState& mVU, int pass)
{
    stepMemoryOp<true, true>(mVU, pass);
}

void mVUlowerSQI(MicroVUState& mVU, int pass)
{
    stepMemoryOp<false, false>(mVU, pass);
}

void mVUlowerSQD(MicroVUState& mVU, int pass)
{
    stepMemoryOp<false, true>(mVU, pass);
}

void mVUlowerILW(MicroVUState& mVU, int pass)
{
    integerLoad<true>(mVU, pass);
}

void mVUlowerILWR(MicroVUState& mVU, int pass)
{
    integerLoad<false>(mVU, pass);
}

void mVUlowerISW(MicroVUState& mVU, int pass)
{
    integerStore<true>(mVU, pass);
}

void mVUlowerISWR(MicroVUState& mVU, int pass)
{
    integerStore<false>(mVU, pass);
}

// ---- flags -------------------------------------------------------------------------------------

void mVUlowerFSAND(MicroVUState& mVU, int pass)
{
    statusReader<FlagAnd>(mVU, pass);
}

void mVUlowerFSOR(MicroVUState& mVU, int pass)
{
    statusReader<FlagOr>(mVU, pass);
}

void mVUlowerFSEQ(MicroVUState& mVU, int pass)
{
    statusReader<FlagEq>(mVU, pass);
}

void mVUlowerFSSET(MicroVUState& mVU, int pass)
{
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassAnalyze)
    {
        info.isFsset = true;
        info.readsFlags = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    const int status = mVUstatusReg(info.statusFlag.writeInst);
    // If neither this pair's status update nor a division result has filled the instance to be
    // written, it starts as a copy of the previous one, so the bits kept below are current.
    if (!info.statusFlag.update && !info.divFlagNow)
        xMOV_R32_R32(status, mVUstatusReg(info.statusFlag.prevWriteInst));
    // Clears the sticky bits, which are 0xFF and those from 0x400000 up, and keeps the non-sticky
    // ones. Immediate bits 0-5 therefore have no effect.
    xAND_R32_Imm(status, 0xFFF00);
    if (const u32 sticky = statusImmediate(imm12(mVU.code), true))
        xOR_R32_Imm(status, s32(sticky));
}

void mVUlowerFMAND(MicroVUState& mVU, int pass)
{
    macReader<FlagAnd>(mVU, pass);
}

void mVUlowerFMOR(MicroVUState& mVU, int pass)
{
    macReader<FlagOr>(mVU, pass);
}

void mVUlowerFMEQ(MicroVUState& mVU, int pass)
{
    macReader<FlagEq>(mVU, pass);
}

void mVUlowerFCAND(MicroVUState& mVU, int pass)
{
    clipReader<ClipAnd>(mVU, pass);
}

void mVUlowerFCOR(MicroVUState& mVU, int pass)
{
    clipReader<ClipOr>(mVU, pass);
}

void mVUlowerFCEQ(MicroVUState& mVU, int pass)
{
    clipReader<ClipEq>(mVU, pass);
}

void mVUlowerFCGET(MicroVUState& mVU, int pass)
{
    clipReader<ClipGet>(mVU, pass);
}

void mVUlowerFCSET(MicroVUState& mVU, int pass)
{
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassAnalyze)
    {
        // Marks the pair as a clip-flag writer; the emit pass stores the immediate in the instance
        // given by writeInst.
        info.clipFlag.update = true;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    xMOV_M32_Imm32(clipSource(mVU, info.clipFlag.writeInst), s32(imm24(mVU.code)));
}

// ---- random-number register --------------------------------------------------------------------

void mVUlowerRINIT(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
        analyzeRandom(mVU, true);
    if (pass != mVUpassEmit)
        return;
    if (loadFraction(mVU))
    {
        // The exponent of 1.0 over the fraction makes R a float in [1, 2). A zero fraction gives
        // exactly 1.0, which the other branch stores directly.
        xOR_R32_Imm(Eax, 0x3F800000);
        xMOV_M32_R32(rAddress(mVU), Eax);
    }
    else
        xMOV_M32_Imm32(rAddress(mVU), 0x3F800000);
}

void mVUlowerRXOR(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
        analyzeRandom(mVU, true);
    if (pass != mVUpassEmit)
        return;
    // A zero fraction would leave R unchanged, so the XOR is left out.
    if (loadFraction(mVU))
        xXOR_M32_R32(rAddress(mVU), Eax);
    // R stays a number in [1, 2) also when it starts from the zero of a reset.
    xOR_M32_Imm(rAddress(mVU), 0x3F800000);
}

void mVUlowerRNEXT(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        analyzeRandom(mVU, false);
        // R still has to advance when the target is VF0, so just the VF write is dropped. RGET
        // changes nothing else and can become a nop.
        if (!ft(mVU.code))
            mVUinfo(mVU).dropLowerVfWrite = true;
    }
    if (pass != mVUpassEmit)
        return;
    // A 23-bit shift register: the new bit 0 is bit 4 XOR bit 22 of the old fraction.
    xMOV_R32_M32(Edx, rAddress(mVU));
    // Traced for R = 0x3F800010: bit 4 is 1 and bit 22 is 0, so the new bit is 1. The fraction
    // shifts to 0x20, becomes 0x21, and R ends as 0x3F800021. A zero fraction stays zero.
    xMOV_R32_R32(Eax, Edx);
    xSHR_R32_Imm8(Eax, 4);
    xAND_R32_Imm(Eax, 1);
    xMOV_R32_R32(Ecx, Edx);
    xSHR_R32_Imm8(Ecx, 22);
    xAND_R32_Imm(Ecx, 1);
    xSHL_R32_Imm8(Edx, 1);
    xXOR_R32_R32(Eax, Ecx);
    xXOR_R32_R32(Edx, Eax);
    // Removes the old exponent and the former bit 22, both moved up by the shift, before the
    // exponent of 1.0 is put back.
    xAND_R32_Imm(Edx, 0x7FFFFF);
    xOR_R32_Imm(Edx, 0x3F800000);
    xMOV_M32_R32(rAddress(mVU), Edx);
    writeRandom(mVU, Edx);
}

void mVUlowerRGET(MicroVUState& mVU, int pass)
{
    if (pass == mVUpassAnalyze)
    {
        analyzeRandom(mVU, false);
        if (!ft(mVU.code))
            mVUinfo(mVU).lowerIsNop = true;
    }
    if (pass != mVUpassEmit)
        return;
    // Reads R without advancing it, so repeated RGETs return the same value.
    xMOV_R32_M32(Eax, rAddress(mVU));
    writeRandom(mVU, Eax);
}
