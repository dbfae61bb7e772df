// Lower translators of the branches and jumps, XGKICK, and the run-time kick of a GS packet over
// GIF PATH1.

#include <algorithm>
#include <cstring>

#include "DMA/Dmac.h"
#include "DMA/GifDma.h"
#include "GS/GS.h"
#include "GS/GifPath.h"
#include "GS/MTGS.h"
#include "Hw/Hw.h"
#include "System/Config.h"
#include "Utilities/Console.h"
#include "x86/GeneratedCodeGate.h"
#include "x86/microVU/MicroVuLower.h"
#include "x86emitter.h"

using namespace MicroVuLower;

namespace
{
// VU1 data memory in quadwords: 0x400 times 16 bytes is 16 KB. mVUkickPath1 also uses this value
// minus one as an address mask, so it has to stay a power of two.
constexpr u32 Vu1DataQwc = 0x400;
constexpr u32 StatIp3 = 1u << 5, StatP1q = 1u << 8, StatOph = 1u << 9, StatApath = 3u << 10;

u32 gifStat()
{
    return eeHwWord(GIF_STAT);
}

void setGifStat(u32 set, u32 clear)
{
    // Clearing comes before setting, so a bit named in both arguments ends up set.
    setEeHwWord(GIF_STAT, (gifStat() & ~clear) | set);
}

bool path1Held()
{
    return gifPath1Queue.writePos > gifPath1Queue.readPos;
}

// The quadwords of the packet at data: its GIF tags are walked on a copy of PATH1's state, so the
// path itself only moves when the packet is sent. A packet may wrap once to the start of memory.
u32 packetLength(const u8* data, u32 toEnd)
{
    GifPathState st = gifPathStates[GIF_PATH_1];
    u32 left = toEnd, total = toEnd;
    const u8* p = data;
    // The packet ends when the loops of a tag with its end-of-packet bit (bit 15) are used up. A
    // tag without that bit is followed by another tag.
    auto finished = [&] { return (st.tag[1] & 0x80) && st.loopsLeft == 0; };
    while (left > 0)
    {
        if (st.loopsLeft == 0)
        {
            gifTagLoad(st, p);
            p += 16;
            left -= 1;
        }
        else
        {
            // A register count of 0 in the tag means 16: (0 - 1) & 15 is 15, plus 1 is 16, while a
            // count of 3 stays 3.
            const u32 n = ((u32(st.tag[7] >> 4) - 1) & 15) + 1;
            const u32 flg = (st.tag[7] >> 2) & 3;
            u32 take;
            if (flg <= 1)
            {
                // PACKED takes one quadword per register, REGLIST one per two.
                const u32 perQw = flg == 0 ? 1 : 2;
                // Rounded up, since a REGLIST packet may leave half a quadword unused: 3 registers
                // times 5 loops is 15 values, so (15 + 1) / 2 = 8 quadwords.
                const u32 need = (n * st.loopsLeft - st.curReg + perQw - 1) / perQw;
                if (left < need)
                {
                    // Memory ends inside the loops, so the position is kept for the part after the
                    // wrap. With 4 PACKED quadwords left, 3 registers and 5 loops from register 0,
                    // one loop is done (4 left) and curReg becomes 1.
                    st.loopsLeft -= perQw * left / n;
                    st.curReg += perQw * left % n;
                    if (st.curReg >= n)
                    {
                        st.loopsLeft -= 1;
                        st.curReg -= n;
                    }
                    take = left;
                }
                else
                {
                    st.curReg = st.loopsLeft = 0;
                    take = need;
                }
            }
            else
            {
                take = std::min(left, st.loopsLeft);
                st.loopsLeft -= take;
            }
            p += take * 16;
            left -= take;
        }
        if (left == 0 && !finished())
        {
            // The walk has reached the end of memory with the packet unfinished. From address
            // 0x3F0 total was 0x10, so 0x3F0 quadwords remain and p steps back to the start. Once
            // total is 0x400 all memory has been read, and the packet is ended by force so that
            // the loop stops.
            if (total < Vu1DataQwc)
            {
                left = Vu1DataQwc - total;
                p -= Vu1DataQwc * 16;
                total = Vu1DataQwc;
            }
            else
            {
                Console.WriteWarning("GIFTAG error, size exceeded VU memory size %x", total);
                st.loopsLeft = 0;
                st.tag[1] |= 0x80;
            }
        }
        if (finished())
            break;
    }
    return total - left;
}

// Queues the packet behind the ones already held; P1Q stays set while any are.
void holdPacket(const u8* data, u32 toEnd)
{
    GifPath1Queue& q = gifPath1Queue;
    const u32 count = packetLength(data, toEnd);
    // Moving the held packets to the front joins all free space behind them, so the room check
    // below needs only writePos. The two ranges can overlap, hence memmove.
    if (q.readPos > 0)
    {
        const u32 held = q.writePos - q.readPos;
        std::memmove(q.data, q.data + size_t(q.readPos) * 16, size_t(held) * 16);
        q.readPos = 0;
        q.writePos = held;
    }
    if (count > GifPath1QueueQwc - q.writePos)
    {
        Console.WriteError("microVU1: the PATH1 queue is full; a GS packet of %u quadwords is dropped",
                           count);
        return;
    }
    // A packet that wraps is stored in one piece: 0x20 quadwords from address 0x3F0 are 0x10 from
    // the end of memory and 0x10 from its start. Without a wrap the second copy has length 0.
    const u32 first = std::min(count, toEnd);
    u8* to = q.data + size_t(q.writePos) * 16;
    std::memcpy(to, data, size_t(first) * 16);
    std::memcpy(to + size_t(first) * 16, VU1.dataMemory, size_t(count - first) * 16);
    q.writePos += count;
    setGifStat(StatP1q, 0);
}

void sendPacket(const u8* data, u32 toEnd)
{
    // The length is not known before the copy, so room is reserved for a whole VU1 data memory,
    // the most one packet can span.
    mtgsThread.PrepDataPacket(Vu1DataQwc, GsRingPath1);
    gifPathCopy(data, toEnd);
    mtgsThread.CommitDataPacket();
    if ((gifArbitrationState & 0xF) == 5)
        setGifStat(0, StatOph | StatApath);
}

// ---- branches ----------------------------------------------------------------------------------

bool isRelative(u32 kind)
{
    // Relies on the order of the branch kinds: the register jumps must be numbered from
    // mVUbranchJr upwards, after all the relative ones.
    return kind < mVUbranchJr;
}

// imm11 = 1 aims at the pair after the delay slot: without a link the branch changes nothing.
bool branchIsNop(const MicroVUState& mVU, u32 kind, u32 linkReg)
{
    return isRelative(kind) && !linkReg && (mVU.code & 0x7FF) == 1;
}

// Pass 0: the pair before is a branch, so this one sits in its delay slot.
bool checkBranchInDelay(MicroVUState& mVU)
{
    if (!mVU.instrCount)
        return false;
    MicroVUOpInfo& prev = mVU.opInfo[((mVU.wordPos - 2) & mVU.progWordMask) / 2];
    // A branch that was optimized away never had its kind recorded, so it does not count as a
    // predecessor here. The earlier pair's record is changed after its own analysis, which works
    // because its code is emitted in a later pass.
    if (!prev.branchKind)
        return false;
    prev.hasBranchInDelay = true;
    mVUinfo(mVU).isBranchInDelay = true;
    mVUcurState(mVU).flagsExact |= 7;
    mVUcurState(mVU).blockKind = 2;
    if (DevConsoleEnabled)
        DevConsole.WriteWarning("microVU%d Warning: Branch in Branch delay slot! [%04x]", mVU.index,
                                mVUpairAddress(mVU, mVU.wordPos));
    return true;
}

u32 linkValue(const MicroVUState& mVU)
{
    // The link is the address of the pair after the delay slot, in units of 8-byte pairs. A BAL at
    // 0x100 gives 0x110 / 8 = 0x22; the mask wraps a link past the end of micro memory to its
    // start.
    return ((mVUpairAddress(mVU, mVU.wordPos) + 16) & (mVU.microMemBytes - 8)) / 8;
}

u32 targetOf(const MicroVUState& mVU)
{
    return mVUbranchTarget(mVU, mVU.wordPos, mVU.code);
}

void analyzeLink(MicroVUState& mVU, u32 reg)
{
    analyzeViWrite(mVU, reg, 1);
    if (reg)
        mVU.viConst[reg] = {1, linkValue(mVU)};
}

void emitLink(MicroVUState& mVU, u32 reg)
{
    xMOV_R32_Imm32(Eax, s32(linkValue(mVU)));
    storeVi(mVU, reg);
}

void emitBranchStores(MicroVUState& mVU)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const u32 target = targetOf(mVU);
    // Two separate tests, because the middle one of three branches in a row both has a branch in
    // its delay slot and sits in one. The first pair at the target serves as the second branch's
    // delay slot, so execution resumes at target + 8.
    if (info.hasBranchInDelay)
        xMOV_M32_Imm32(wordAddress(mVU.delayBranchNext), s32(target + 8));
    if (info.isBranchInDelay)
        xMOV_M32_Imm32(wordAddress(mVU.delayBranchTarget), s32(target));
}

template <u32 Kind>
void unconditional(MicroVUState& mVU, int pass)
{
    const u32 link = Kind == mVUbranchBal ? it(mVU.code) : 0;
    if (pass == mVUpassAnalyze)
    {
        mVUsetBranchKind(Kind, link, mVU, pass);
        if (mVUinfo(mVU).lowerIsNop)
            return;
        checkBranchInDelay(mVU);
        if (Kind == mVUbranchBal)
            analyzeLink(mVU, link);
        return;
    }
    mVUsetBranchKind(Kind, link, mVU, pass);
    if (pass != mVUpassEmit)
        return;
    if (Kind == mVUbranchBal)
        emitLink(mVU, link);
    emitBranchStores(mVU);
}

// The compared value into eax: the saved old value when the register was written just before.
void loadBranchOperand(MicroVUState& mVU, int x86reg, u32 reg, bool fromBackup)
{
    if (fromBackup)
        xMOV_R32_M32(x86reg, wordAddress(mVU.viSavedValue));
    else
        loadVi(mVU, x86reg, reg);
}

template <u32 Kind, int Condition>
void conditional(MicroVUState& mVU, int pass)
{
    constexpr bool twoRegs = Kind == mVUbranchIbeq || Kind == mVUbranchIbne;
    const u32 code = mVU.code;
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(code));
        if (twoRegs)
            analyzeViRead(mVU, 1, it(code));
        mVUsetBranchKind(Kind, 0, mVU, pass);
        if (info.lowerIsNop)
            return;
        if (info.stallCycles == 0 && checkBranchInDelay(mVU))
            return;
        bool backup = false;
        mVUcheckBranchViDelay(mVU, is(code), backup);
        info.readIsFromBackup = backup;
        if (twoRegs)
        {
            backup = false;
            mVUcheckBranchViDelay(mVU, it(code), backup);
            info.readItFromBackup = backup;
        }
        return;
    }
    mVUsetBranchKind(Kind, 0, mVU, pass);
    if (pass != mVUpassEmit)
        return;
    loadBranchOperand(mVU, Eax, is(code), info.readIsFromBackup);
    if (twoRegs)
    {
        loadBranchOperand(mVU, Ecx, it(code), info.readItFromBackup);
        // The XOR turns equality into a test against zero: 5 and 5 give 0, 5 and 4 give 1. IBEQ
        // and IBNE can then share the compare with zero that the one-register branches use.
        xXOR_R32_R32(Eax, Ecx);
    }
    if (!info.hasBranchInDelay && !info.isBranchInDelay)
        xMOV_M32_R32(wordAddress(mVU.branchResult), Eax);
    else
        mVUemitDelaySlotBranch(mVU, Condition);
}

template <bool Link>
void jumpRegister(MicroVUState& mVU, int pass)
{
    const u32 code = mVU.code;
    mVU.branchKind = Link ? mVUbranchJalr : mVUbranchJr;
    if (pass == mVUpassAnalyze)
    {
        mVUinfo(mVU).branchKind = mVU.branchKind;
        analyzeViRead(mVU, 0, is(code));
        checkBranchInDelay(mVU);
        if (Link)
            analyzeLink(mVU, it(code));
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // The target has to be read before the link is written: a JALR whose Is and It are the same
    // register would otherwise jump to its own link. emitLink also overwrites eax.
    mVUemitJumpTarget(mVU);
    if (Link)
        emitLink(mVU, it(code));
}
} // namespace

void TAVRO_FASTCALL mVUkickPath1(u32 address)
{
    // Only the low 10 bits count, so 0x405 addresses quadword 5 and toEnd is at least 1.
    address &= Vu1DataQwc - 1;
    const u8* data = VU1.dataMemory + address * 16;
    const u32 toEnd = Vu1DataQwc - address;
    const u32 stat = gifStat();
    const u32 apath = (stat >> 10) & 3;
    // The packet may go when the GIF is idle (0) or already on PATH1 (1). PATH3 (3) gives way only
    // while it is marked interrupted and no GS signal is pending; PATH2 (2) makes the kick wait.
    const bool mayGo = apath <= 1 || (apath == 3 && (stat & StatIp3) && gsSignalPending == 0);
    if (!mayGo)
    {
        holdPacket(data, toEnd);
        return;
    }
    // Held packets go first; while the GIF is paused they stay, and this one waits behind them.
    if (path1Held())
    {
        gifFlushPath1Queue();
        if (path1Held())
        {
            holdPacket(data, toEnd);
            return;
        }
    }
    sendPacket(data, toEnd);
}

void mVUemitKick(MicroVUState& mVU)
{
    // The called function may change xmm registers, so the allocator's values are written back
    // first. xmm7 is saved and restored by hand because it holds the Q and P results. The address
    // goes in ecx, the first fastcall argument.
    mVU.regAllocator.writeBackAll();
    xMOVAPS_M128_Xmm(reinterpret_cast<uptr>(mVU.xmmSave[7]), QpReg);
    xMOV_R32_M32(Ecx, wordAddress(mVU.kickAddress));
    xCALL_Func(reinterpret_cast<const void*>(genCodeBoundary<&mVUkickPath1>));
    xMOVAPS_Xmm_M128(QpReg, reinterpret_cast<uptr>(mVU.xmmSave[7]));
}

void mVUsetBranchKind(u32 kind, u32 linkReg, MicroVUState& mVU, int pass)
{
    // Worked out again from the instruction in each pass, so that the later passes agree with the
    // analysis. A removed branch leaves branchKind untouched in all of them.
    const bool nop = branchIsNop(mVU, kind, linkReg);
    if (pass == mVUpassAnalyze)
    {
        if (nop)
        {
            if (DevConsoleEnabled)
                DevConsole.WriteLine(ConsoleColor(1), "microVU%d: Branch Optimization", mVU.index);
            mVUinfo(mVU).lowerIsNop = true;
            return;
        }
        mVU.branchKind = u8(kind);
        mVUinfo(mVU).branchKind = kind;
        return;
    }
    if ((pass == mVUpassEmit || pass == mVUpassFlagScan) && !nop)
        mVU.branchKind = u8(kind);
}

void mVUcheckBranchViDelay(MicroVUState& mVU, u32 reg, bool& readFromBackup)
{
    if (!reg)
        return;
    // mVUinfo looks up the pair at wordPos, so the walk moves wordPos itself. Each way out after
    // this point has to put the saved value back, or the compiler would go on at the wrong pair.
    const u32 saved = mVU.wordPos;
    const u32 branchAddress = mVUpairAddress(mVU, saved);
    auto back = [&] { mVU.wordPos = (mVU.wordPos - 2) & mVU.progWordMask; };
    back();
    u32 i = 0, j = 0;
    for (; i <= 3; back(), ++i)
    {
        if (i == mVU.instrCount)
        {
            bool warn = i == 1;
            // The walk has reached the start of the block. If the entry state says the register's
            // old value was already saved, the branch reads that one and no pair of this block is
            // marked.
            if (mVU.curBlock->block.entryState.viSavedReg == reg)
            {
                readFromBackup = true;
                j = i;
                warn = i < 2;
                ++i;
            }
            if (warn && DevConsoleEnabled)
                DevConsole.WriteLine("microVU%d: Warning Branch VI-Delay with small block (%d) [%04x]",
                                     mVU.index, int(i), mVUpairAddress(mVU, mVU.wordPos));
            break;
        }
        const MicroVUOpInfo& pair = mVUinfo(mVU);
        const bool writes = pair.lowerViWrite.reg == reg && pair.lowerViWrite.used;
        if (!writes || pair.readsFlags)
        {
            if (i == 0)
            {
                mVU.wordPos = saved;
                return;
            }
            // The run of pairs writing the register ends here: an older write is complete.
            if (writes && DevConsoleEnabled)
                DevConsole.WriteLine("microVU%d: Warning Branch VI-Delay with Read Flags Set (%d) [%04x]",
                                     mVU.index, int(i), mVUpairAddress(mVU, mVU.wordPos));
            break;
        }
        j = i;
    }
    if (i > 0 && !readFromBackup)
    {
        // The oldest pair of the unbroken run of writes does the saving, so the branch sees the
        // value from before the run. If the three pairs before the branch write the register, the
        // walk stops with j = 2 and the pair 6 words back is marked.
        mVU.opInfo[((saved - 2 * (j + 1)) & mVU.progWordMask) / 2].saveViForBranch = true;
        readFromBackup = true;
        if (DevConsoleEnabled)
            DevConsole.WriteLine(ConsoleColor(1), "microVU%d: Branch VI-Delay (%d) [%04x]", mVU.index,
                                 int(j + 1), branchAddress);
    }
    mVU.wordPos = saved;
}

void mVUemitDelaySlotBranch(MicroVUState& mVU, int condition)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    const u32 target = targetOf(mVU);
    if (info.hasBranchInDelay)
    {
        xMOV_M32_R32(wordAddress(mVU.branchResult), Eax);
        xMOV_M32_Imm32(wordAddress(mVU.delayBranchNext), s32(target + 8));
        // The compare is 16 bits wide because VI registers are: 0x8000 was zero-extended on
        // loading but must count as negative for IBLTZ. When the branch is not taken, the stored
        // address is replaced by that of the pair after the delay slot.
        xCMP_R16_Imm(Eax, 0);
        u8* taken = xEmitJccRel8(condition, 0);
        xMOV_M32_Imm32(wordAddress(mVU.delayBranchNext), s32(mVUpairAddress(mVU, mVU.wordPos + 4)));
        xPatchRel8(taken);
        return;
    }
    // Stored as if taken. When not taken, the address left in delayBranchNext by the earlier
    // branch replaces it, so that branch's code has to run first.
    xMOV_M32_Imm32(wordAddress(mVU.delayBranchTarget), s32(target));
    xCMP_R16_Imm(Eax, 0);
    u8* taken = xEmitJccRel8(condition, 0);
    xMOV_R32_M32(Eax, wordAddress(mVU.delayBranchNext));
    xMOV_M32_R32(wordAddress(mVU.delayBranchTarget), Eax);
    xPatchRel8(taken);
}

void mVUemitJumpTarget(MicroVUState& mVU)
{
    const MicroVUOpInfo& info = mVUinfo(mVU);
    loadVi(mVU, Eax, is(mVU.code));
    // The register counts 8-byte pairs. With 16 KB of micro memory, 0x801 becomes 0x4008 and the
    // mask 0x3FF8 wraps it to 8. The target is stored before 8 is added below, since only
    // delayBranchNext wants the pair after it.
    xSHL_R32_Imm8(Eax, 3);
    xAND_R32_Imm(Eax, s32(mVU.microMemBytes - 8));
    xMOV_M32_R32(wordAddress(mVU.branchResult), Eax);
    if (info.isBranchInDelay)
        xMOV_M32_R32(wordAddress(mVU.delayBranchTarget), Eax);
    if (info.hasBranchInDelay)
    {
        xADD_R32_Imm(Eax, 8);
        xAND_R32_Imm(Eax, s32(mVU.microMemBytes - 8));
        xMOV_M32_R32(wordAddress(mVU.delayBranchNext), Eax);
    }
}

void mVUlowerB(MicroVUState& mVU, int pass)
{
    unconditional<mVUbranchB>(mVU, pass);
}

void mVUlowerBAL(MicroVUState& mVU, int pass)
{
    unconditional<mVUbranchBal>(mVU, pass);
}

void mVUlowerIBEQ(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIbeq, xCC_E>(mVU, pass);
}

void mVUlowerIBNE(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIbne, xCC_NE>(mVU, pass);
}

void mVUlowerIBLTZ(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIbltz, xCC_L>(mVU, pass);
}

void mVUlowerIBGTZ(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIbgtz, xCC_G>(mVU, pass);
}

void mVUlowerIBLEZ(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIblez, xCC_LE>(mVU, pass);
}

void mVUlowerIBGEZ(MicroVUState& mVU, int pass)
{
    conditional<mVUbranchIbgez, xCC_GE>(mVU, pass);
}

void mVUlowerJR(MicroVUState& mVU, int pass)
{
    jumpRegister<false>(mVU, pass);
}

void mVUlowerJALR(MicroVUState& mVU, int pass)
{
    jumpRegister<true>(mVU, pass);
}

void mVUlowerXGKICK(MicroVUState& mVU, int pass)
{
    MicroVUOpInfo& info = mVUinfo(mVU);
    if (pass == mVUpassAnalyze)
    {
        analyzeViRead(mVU, 0, is(mVU.code));
        info.stallCycles = std::max(info.stallCycles, mVUcurState(mVU).kickStall);
        mVU.stallScratch.kickStall = emuConfig.Gamefixes.XgKickHack ? 3 : 1;
        return;
    }
    if (pass != mVUpassEmit)
        return;
    // An earlier kick due at this pair goes before this one replaces its address.
    if (info.kickNow)
    {
        // There is a single kickAddress, so the earlier packet must be sent before the new address
        // is stored.
        mVUemitKick(mVU);
        info.kickNow = false;
    }
    // Only the address is stored here. The packet itself goes when mVUemitKick is emitted for a
    // later pair, and mVUkickPath1 reduces the address to the memory size.
    loadVi(mVU, Eax, is(mVU.code));
    xMOV_M32_R32(wordAddress(mVU.kickAddress), Eax);
}
